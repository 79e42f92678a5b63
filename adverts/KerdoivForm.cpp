/*
 * Builds a form from its binary description and steps through its pages. Parse reads through
 * Reader and either fills the page list or leaves it empty. NextPage and PrevPage only move the
 * current page and answer which screen comes next; CreatePage then lays that page out and records
 * it as the created one, so the two can differ in between. ValidatePage works on the current page,
 * FindItem and DestroyPage on the created one, and GetAnswers on all pages.
 */
#include <cstring>

#include "adverts/KerdoivForm.h"

#include "platform/base/Charsets.h"
#include "platform/base/Cp1250.h"

namespace {

using namespace KerdoivDescription;

// Lengths and positions of a description are in its own units.
LONG Scale(SHORT v) {
    // Multiplying before dividing keeps the fraction until the end: 90 becomes 160 and 100 becomes
    // 177, cut towards zero. A SHORT times 640 fits easily in a LONG.
    return (LONG)v * 640 / 360;
}

// Description texts are ISO 8859-2; the program keeps Windows-1250.
CString FromDescriptionText(const char* bytes, int n) {
    // ASCII is the same in both character sets, so only texts with higher bytes need converting.
    // If the conversion fails, the bytes are kept as they are.
    bool plain = true;
    for (int i = 0; i < n; ++i)
        if ((BYTE)bytes[i] >= 0x80)
            plain = false;
    if (plain)
        return CString(bytes, n);
    std::string utf8;
    if (!charsets::AppendUtf8("ISO-8859-2", std::string_view(bytes, (size_t)n), utf8))
        return CString(bytes, n);
    return CString(cp1250::FromUtf8(utf8));
}

} // namespace

// Reading past the limit clears ok and yields zero bytes; every loop checks ok.
class CKerdoivForm::Reader {
public:
    // The data is not copied and must outlive the reader.
    Reader(const BYTE* data, int limit) : m_data(data), m_limit(limit) {}

    BYTE Byte() {
        BYTE b = 0;
        Bytes(&b, 1);
        return b;
    }
    // The result is signed, so the bytes FF FF give -1; this lets positions be negative.
    SHORT Word() {
        BYTE b[2];
        Bytes(b, 2);
        return (SHORT)(b[0] | (b[1] << 8));
    }
    DWORD Long() {
        // Without the WORD casts a low half from 0x8000 up would be sign-extended and overwrite
        // the high half. Two statements fix the reading order.
        WORD lo = (WORD)Word();
        WORD hi = (WORD)Word();
        return (DWORD)lo | ((DWORD)hi << 16);
    }
    // A length byte of 255 announces a 16-bit length. That one is signed, so values from 0x8000 up
    // come out negative and are refused.
    CString String() {
        int n = Byte();
        if (n == 255)
            n = Word();
        if (n < 0 || n > kMaxString) {
            m_ok = false;
            return CString();
        }
        if (!m_ok || n > m_limit - m_pos) {
            m_ok = false;
            return CString();
        }
        const char* start = reinterpret_cast<const char*>(m_data + m_pos);
        m_pos += n;
        // The counted bytes are consumed in full, but the text ends at the first zero: a length of
        // 5 over "ab", a zero and "cd" gives "ab", and reading goes on after the "cd".
        int len = 0;
        while (len < n && start[len] != 0)
            ++len;
        return FromDescriptionText(start, len);
    }
    bool ok() const { return m_ok; }
    void Fail() { m_ok = false; }

private:
    // A read is all or nothing: one that does not fit gives zeros and leaves the position alone,
    // and every read after it fails too. Comparing with the bytes left avoids an overflowing sum.
    void Bytes(BYTE* out, int n) {
        if (!m_ok || n > m_limit - m_pos) {
            m_ok = false;
            memset(out, 0, (size_t)n);
            return;
        }
        memcpy(out, m_data + m_pos, (size_t)n);
        m_pos += n;
    }

    const BYTE* m_data;
    int m_limit;
    int m_pos = 0;
    bool m_ok = true;
};

// A length of -1 stands for kDefaultLimit, so the caller's data must then reach its end mark
// before the buffer ends.
BOOL CKerdoivForm::Parse(const BYTE* data, int length) {
    Clear();
    if (length == -1)
        length = kDefaultLimit;
    if (!data || length < 0) {
        Clear();
        return FALSE;
    }
    Reader in(data, length);
    // After a wrong magic number the next reads give 0, the loop is never entered and the form is
    // emptied at the bottom.
    if (in.Long() != kMagic)
        in.Fail();
    m_pageWidth = Scale(in.Word());
    m_pageHeight = Scale(in.Word());

    // A page is open from the start, so that an item before any break has a page.
    bool openPage = true;
    bool radioSeen = false;
    UINT nextId = kFirstItemId;
    CFormRadio* group = nullptr;
    int items = 0;
    bool ended = false;
    while (in.ok()) {
        BYTE type = in.Byte();
        if (!in.ok())
            break;
        if (type == kEnd) {
            ended = true;
            break;
        }
        // A break only sets a flag and the page is made by the next item, so repeated or trailing
        // breaks leave no empty pages.
        if (type == kPageBreak) {
            openPage = true;
            continue;
        }
        if (type < 1 || type > 9) {
            in.Fail();
            break;
        }
        DWORD style = in.Long();
        SHORT x = in.Word(), y = in.Word(), w = in.Word(), h = in.Word();
        if (!in.ok())
            break;
        // Position and size are scaled separately, so equal sizes stay equal wherever they stand:
        // x 1 and w 1 give a right edge of 2, while scaling their sum would give 3.
        RECT rect{Scale(x), Scale(y), Scale(x) + Scale(w), Scale(y) + Scale(h)};
        // Control ids start again on each page, so an id identifies an item only within one page.
        if (openPage) {
            m_pages.emplace_back();
            openPage = false;
            nextId = kFirstItemId;
            radioSeen = false;
            group = nullptr;
        }
        if (++items > kMaxItems || (int)m_pages.back().size() >= kMaxItemsPerPage) {
            in.Fail();
            break;
        }
        // In Windows the group bit starts a new group, so each item after a radio button that is
        // not one itself closes the run of buttons before it. Clearing the pointer does the same
        // for the model.
        if (type == 3)
            radioSeen = true;
        else if (radioSeen)
            style |= formstyle::kGroup;
        if (type != 3)
            group = nullptr;

        UINT id = nextId;
        std::unique_ptr<CFormItem> item;
        switch (type) {
        case 1: {
            auto p = std::make_unique<CFormStatic>(type, id, style, rect);
            p->m_text = in.String();
            item = std::move(p);
            break;
        }
        case 2: {
            auto p = std::make_unique<CFormEdit>(type, id, style, rect);
            p->m_name = in.String();
            p->m_subtype = in.Byte();
            if (p->m_subtype == CFormEdit::kLimited) {
                p->m_maxLength = in.Byte();
            } else if (p->m_subtype == CFormEdit::kRange) {
                p->m_min = (LONG)in.Long();
                p->m_max = (LONG)in.Long();
            } else if (p->m_subtype != CFormEdit::kFree) {
                in.Fail();
            }
            item = std::move(p);
            break;
        }
        case 3: {
            auto p = std::make_unique<CFormRadio>(type, id, style, rect);
            p->m_label = in.String();
            p->m_subtype = in.Byte();
            // The first button carries the answer's name and enters its own list at index 0, so
            // the stored choice counts from there.
            if (p->m_subtype == CFormRadio::kFirst) {
                p->m_style |= formstyle::kGroup;
                p->m_name = in.String();
                group = p.get();
                group->m_group.push_back(group);
            } else if (p->m_subtype == CFormRadio::kFurther) {
                // A further button with no open group is still shown, but belongs to no answer.
                if (group)
                    group->m_group.push_back(p.get());
            } else {
                in.Fail();
            }
            item = std::move(p);
            break;
        }
        case 4: {
            auto p = std::make_unique<CFormCheck>(type, id, style, rect);
            p->m_label = in.String();
            p->m_name = in.String();
            item = std::move(p);
            break;
        }
        case 5: {
            auto p = std::make_unique<CFormGroup>(type, id, style, rect);
            p->m_text = in.String();
            item = std::move(p);
            break;
        }
        case 6: {
            auto p = std::make_unique<CFormDate>(type, id, style, rect);
            p->m_name = in.String();
            p->m_earliest = in.Long();
            p->m_latest = in.Long();
            item = std::move(p);
            break;
        }
        case 7: {
            auto p = std::make_unique<CFormCombo>(type, id, style, rect);
            p->m_name = in.String();
            DWORD count = in.Long();
            in.Long(); // carried by the format, not used
            // Failing here also keeps the loop below from running, since it tests ok first.
            if (count > kMaxOptions)
                in.Fail();
            for (DWORD i = 0; i < count && in.ok(); ++i)
                p->m_options.Add(in.String());
            item = std::move(p);
            break;
        }
        case 8: {
            // A button brings its own command id and uses up none of the running ones;
            // CFormButton::Create asks the host whether to honour it.
            DWORD buttonId = in.Long();
            auto p = std::make_unique<CFormButton>(type, buttonId, style, rect);
            p->m_text = in.String();
            item = std::move(p);
            break;
        }
        case 9: {
            auto p = std::make_unique<CFormText>(type, id, style, rect);
            p->m_text = in.String();
            item = std::move(p);
            break;
        }
        }
        if (type != 8)
            ++nextId;
        // An item cut short by the end of the data is added too; the loop then stops and Clear
        // frees it with the rest.
        m_pages.back().push_back(item.release());
    }
    // A partly read form is never kept.
    if (!in.ok() || !ended) {
        Clear();
        return FALSE;
    }
    m_pageCount = (LONG)m_pages.size();
    // No page is current yet, so NextPage or PrevPage has to choose one before CreatePage does
    // anything.
    m_currentPage = -1;
    m_createdPage = -1;
    return TRUE;
}

// Only the pages and their indexes are reset; names, page size and flags stay. If the host is
// still alive and its controls should go now, call DestroyPage first.
void CKerdoivForm::Clear() {
    // The host owns the controls and may be gone already: a page still laid out is forgotten
    // here, not destroyed through it.
    if (m_createdPage >= 0 && m_createdPage < (LONG)m_pages.size())
        for (CFormItem* item : m_pages[(size_t)m_createdPage]) {
            item->m_control = nullptr;
            item->m_host = nullptr;
        }
    for (auto& page : m_pages)
        for (CFormItem* item : page)
            delete item;
    m_pages.clear();
    m_pageCount = 0;
    m_currentPage = -1;
    m_createdPage = -1;
}

// With no valid current page the laid-out page stays. Otherwise the old page goes before the new
// one is made.
void CKerdoivForm::CreatePage(CFormHost& host) {
    if (m_currentPage < 0 || m_currentPage >= m_pageCount)
        return;
    DestroyPage();
    m_createdPage = m_currentPage;
    for (CFormItem* item : m_pages[(size_t)m_createdPage])
        item->Create(host);
}

void CKerdoivForm::DestroyPage() {
    if (m_createdPage < 0 || m_createdPage >= (LONG)m_pages.size()) {
        m_createdPage = -1;
        return;
    }
    for (CFormItem* item : m_pages[(size_t)m_createdPage])
        item->Destroy();
    m_createdPage = -1;
}

// The loop goes on after a failure so that every item still exchanges its value; only the first
// error is kept. On success the error fields retain their earlier contents.
BOOL CKerdoivForm::ValidatePage(FormExchange& dx) {
    if (m_currentPage < 0 || m_currentPage >= m_pageCount)
        return TRUE;
    BOOL all = TRUE;
    for (CFormItem* item : m_pages[(size_t)m_currentPage]) {
        if (!item->Validate(dx) && all) {
            all = FALSE;
            m_errorText = item->GetError();
            m_errorControl = item->m_id;
        }
    }
    return all;
}

CString CKerdoivForm::GetAnswers() const {
    CString out;
    for (const auto& page : m_pages)
        for (const CFormItem* item : page)
            out += item->GetAnswer();
    return out;
}

// A button's described id may equal another item's; the first in page order is returned.
CFormItem* CKerdoivForm::FindItem(UINT id) const {
    if (m_createdPage < 0 || m_createdPage >= (LONG)m_pages.size())
        return nullptr;
    for (CFormItem* item : m_pages[(size_t)m_createdPage])
        if (item->m_id == id)
            return item;
    return nullptr;
}

// With four pages and no refill the order is 3, 0, 1, 2 and then the finishing screen, the current
// page staying at 2. A refill leaves out the contract: 0, 1, 2.
UINT CKerdoivForm::NextPage() {
    const LONG n = m_pageCount;
    const UINT finished = m_refill ? kHouseScreen : kTransferScreen;
    // The question pages are 0 .. n-2; the last page is the contract. Without question pages
    // the form finishes instead of showing the contract again and again.
    if (n <= 0)
        return finished;
    if (m_currentPage == -1 && !m_refill) {
        m_currentPage = n - 1;
        return kQuestionnaireScreen;
    }
    if (n == 1)
        return finished;
    if (m_currentPage < n - 1) {
        if (m_currentPage == n - 2)
            return finished;
        ++m_currentPage;
        return kQuestionnaireScreen;
    }
    m_currentPage = 0;
    return kQuestionnaireScreen;
}

// Goes back through the question pages, from page 0 to the contract, and from there to the return
// screen with no current page. A refill leaves directly from page 0.
UINT CKerdoivForm::PrevPage() {
    const LONG n = m_pageCount;
    if (n > 0 && m_currentPage > 0 && m_currentPage != n - 1) {
        --m_currentPage;
        return kQuestionnaireScreen;
    }
    if (n > 1 && m_currentPage <= 0 && !m_refill) {
        m_currentPage = n - 1;
        return kQuestionnaireScreen;
    }
    m_currentPage = -1;
    return m_returnScreen;
}

// Skipped pages are neither laid out nor validated, so their items keep the values they had.
UINT CKerdoivForm::SkipAllPages() {
    UINT next = NextPage();
    for (LONG i = 0; next == kQuestionnaireScreen && i <= m_pageCount; ++i)
        next = NextPage();
    return next;
}

CString FormAnswerText(const CString& text) {
    CString out = text;
    for (int i = 0; i < out.GetLength(); ++i) {
        // Without the cast, accented letters would be negative where char is signed and would be
        // blanked as control characters. Each replacement keeps the length.
        BYTE c = (BYTE)out[i];
        if (c == '\'')
            out.SetAt(i, '`');
        else if (c < 0x20 || c == 0x7F)
            out.SetAt(i, ' ');
    }
    return out;
}

/*
 * Puts a folder's mails in order by partner, subject, date or place in the folder file. For
 * partner and subject a sort text is first stored in every mail, so that the sort itself compares
 * finished byte strings instead of working them out at each comparison; mails with equal texts
 * follow by date. The array of pointers is rearranged in place, so indexes into it change while
 * the records stay where they are.
 */
#include <cstring>

#include "core/HuxFolder.h"
#include "core/ShellSort.h"
#include "platform/base/Cp1250.h"

namespace {

// The subject without its reply prefixes and blanks, the first tag kept in front, then 0x01
// and the skipped prefix as written: 'Re: x' sorts right behind 'x'.
CString SubjectSortText(const CString& subject) {
    // For '[list] Re: x' the tag is '[list]' and i stops at 11, so the key is the sort form of
    // '[list]x', then 0x01 and '[list] Re: '. A second tag is skipped without being kept in front.
    const char* s = subject.c_str();
    int n = subject.GetLength(), i = 0;
    CString tag;
    while (i < n) {
        if (s[i] == ' ') {
            ++i;
        } else if (s[i] == '[') {
            const char* close = (const char*)memchr(s + i, ']', (size_t)(n - i));
            if (!close)
                break; // not a tag: the text starts here
            int end = (int)(close - s) + 1;
            if (tag.IsEmpty())
                tag = subject.Mid(i, end - i);
            i = end;
        } else if (strncmp(s + i, "Re:", 3) == 0 || strncmp(s + i, "V\xE1:", 3) == 0) {
            i += 3;
        } else if (strncmp(s + i, "Ant:", 4) == 0) {
            i += 4;
        } else {
            break;
        }
    }
    CString key(cp1250::SortKey((tag + subject.Mid(i)).view()));
    key += '\x01';
    key += subject.Left(i);
    return key;
}

int CompareSortText(const MailRecord* a, const MailRecord* b) {
    const std::string& x = a->m_sortText.str();
    const std::string& y = b->m_sortText.str();
    return x.compare(y);
}

} // namespace

void CHuxFolder::Sort(int key) {
    if (key == -1 || key == -2)
        key = m_sortKey;
    else
        m_sortKey = key;
    // The key is already stored by now, so after an unsupported one a later call with -1 leaves
    // the order alone too.
    if (key != 0 && key != 1 && key != 2 && key != 10)
        return;
    if (m_mailCount < 2)
        return;
    MailRecord* current = GetMail(m_currentMail);
    if (key == 0) {
        for (int i = 0; i < m_mailCount; ++i)
            m_mails[i]->m_sortText = CString(cp1250::SortKey(m_mails[i]->GetPartner().view()));
    } else if (key == 1) {
        for (int i = 0; i < m_mailCount; ++i)
            m_mails[i]->m_sortText = SubjectSortText(m_mails[i]->m_subject);
    }
    auto byDate = [](const MailRecord* a, const MailRecord* b) { return a->m_date.Compare(b->m_date) < 0; };
    if (key == 2) {
        ShellSort(m_mails, m_mailCount, byDate);
    } else if (key == 10) {
        ShellSort(m_mails, m_mailCount,
                  [](const MailRecord* a, const MailRecord* b) { return a->m_fileOffset < b->m_fileOffset; });
    } else {
        ShellSort(m_mails, m_mailCount, [&](const MailRecord* a, const MailRecord* b) {
            int c = CompareSortText(a, b);
            return c < 0 || (c == 0 && byDate(a, b));
        });
    }
    // The mail being shown stays the current one wherever it moved.
    for (int i = 0; current && i < m_mailCount; ++i)
        if (m_mails[i] == current)
            m_currentMail = i;
}

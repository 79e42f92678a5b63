/*
 * Keeps a mail in memory, fetches its body or parts from a folder file when needed, and computes
 * the lengths its record takes there. On file a record has 12 bytes in front, then the header
 * texts, then either the plain body or a part count followed by the parts. ReadBody takes that
 * layout apart and ComputeLengths measures it, so the two must agree. The kBodyLoaded mark links
 * the steps: ReadBody sets it, BuildPartsText requires it, UnloadBody clears it. Records own their
 * parts, and parts own their data.
 */
#include "core/MailRecord.h"

#include <cstring>
#include <vector>

#include "core/CParaFile.h"

int g_initialFocusField = 0;
int g_initialCaretPos = 0;

// Copies one byte more than m_size, because data buffers in this code carry a closing zero behind
// their contents.
AttachmentRecord::AttachmentRecord(const AttachmentRecord& o)
    : m_size(o.m_size), m_partFlags(o.m_partFlags), m_headerLength(o.m_headerLength),
      m_fileName(o.m_fileName), m_description(o.m_description) {
    if (o.m_data) {
        m_data = new BYTE[(size_t)m_size + 1];
        memcpy(m_data, o.m_data, (size_t)m_size + 1);
    }
}

AttachmentRecord::~AttachmentRecord() {
    FreeData();
}

void AttachmentRecord::FreeData() {
    delete[] m_data;
    m_data = nullptr;
}

// The old buffer is freed before the copy, so data must not point into this part's own buffer. The
// extra zero byte lets BuildPartsText append a text part as a C string. With n = 0 the part still
// gets a buffer, holding just that zero.
void AttachmentRecord::SetData(const void* data, DWORD n) {
    FreeData();
    m_data = new BYTE[(size_t)n + 1];
    if (n)
        memcpy(m_data, data, n);
    m_data[n] = 0;
    m_size = n;
}

DWORD AttachmentRecord::StoredSize() {
    // The stored header length is 16 bits: over-long texts are cut so that the record stays
    // readable (the description goes first).
    const int room = 0xFFFF - 2;
    if (m_fileName.GetLength() + m_description.GetLength() > room) {
        // With a 10-character name and a description of 70000, keep is 65533 - 10 = 65523, and the
        // header length becomes 10 + 65523 + 2 = 65535, the largest value a WORD holds. The cut
        // changes the part itself, not just the computed size.
        int keep = room - m_fileName.GetLength();
        if (keep < 0) {
            m_fileName = m_fileName.Left(room);
            keep = 0;
        }
        m_description = m_description.Left(keep);
    }
    m_headerLength = (WORD)(m_fileName.GetLength() + m_description.GetLength() + 2);
    return 8 + (DWORD)m_headerLength + m_size;
}

// m_displayAddress points into this same object, so a copied pointer would still refer to the
// source; Copy therefore sets it anew. Each construction, including the one in Copy, also resets
// the two global start positions.
MailRecord::MailRecord() : m_displayAddress(&m_from) {
    g_initialFocusField = 0;
    g_initialCaretPos = 0;
}

MailRecord::~MailRecord() {
    DeleteParts();
}

// The list holds plain pointers, so the parts are deleted before the list. Setting m_parts to null
// makes a second call harmless.
void MailRecord::DeleteParts() {
    if (!m_parts)
        return;
    POSITION pos = m_parts->GetHeadPosition();
    while (pos)
        delete m_parts->GetNext(pos);
    delete m_parts;
    m_parts = nullptr;
}

// Mails of the new, read and filed kinds show their sender, others their recipient. The pointer
// does not follow a later change of kind, so this has to be called again after one.
void MailRecord::SetDisplayAddress() {
    MailKind k = GetKind();
    m_displayAddress = k == kMailNew || k == kMailRead || k == kMailFiled ? &m_from : &m_to;
}

// Parts are duplicated, so both records can be destroyed independently. File offset and lengths
// are not taken over: the copy has no claim to the source's place in a file.
MailRecord* MailRecord::Copy(MailRecord* source, BOOL keepBody) {
    auto* m = new MailRecord;
    m->m_channel = source->m_channel;
    m->m_color = source->m_color;
    m->m_icon = source->m_icon;
    m->m_body = source->m_body;
    m->m_toLineLength = source->m_toLineLength;
    m->m_from = source->m_from;
    m->m_to = source->m_to;
    m->m_date = source->m_date;
    m->m_subject = source->m_subject;
    if (source->m_parts) {
        m->m_parts = new CAttachmentList;
        POSITION pos = source->m_parts->GetHeadPosition();
        while (pos)
            m->m_parts->AddTail(new AttachmentRecord(*source->m_parts->GetNext(pos)));
    }
    m->m_flags = source->m_flags & ~MailFlags::kDeleted;
    m->SetKind(kMailRead);
    m->m_state = MailState::kBodyLoaded;
    m->m_displayAddress = &m->m_from;
    // Clearing the loaded mark along with the text lets ReadBody fetch the source's body again
    // later.
    if (!keepBody) {
        source->m_body.Empty();
        source->m_state &= ~MailState::kBodyLoaded;
    }
    return m;
}

// Does nothing when the body is already loaded or the mail has no place in a file, so it can be
// called before each use.
void MailRecord::ReadBody(CParaFile& file) {
    if (IsBodyLoaded() || m_fileOffset == -1)
        return;
    m_state |= MailState::kBodyLoaded | MailState::kReading;
    try {
        // At offset 1000 with a header of 94 the contents start at 1000 + 12 + 94 = 1106. The sums
        // are 64-bit so that large offsets do not overflow.
        LONGLONG start = (LONGLONG)m_fileOffset + 12 + m_headerLength;
        // Never more than the file still holds, whatever the record head claims.
        LONGLONG avail = (LONGLONG)file.GetLength() - start;
        // The record length includes the header but not the 12 bytes in front: 294 - 94 leaves 200
        // bytes of contents.
        LONGLONG left = (LONGLONG)m_recordLength - m_headerLength;
        if (left > avail)
            left = avail;
        file.Seek(start, CFile::begin);
        if (!(m_flags & MailFlags::kParts)) {
            m_body.Empty();
            if (left >= 1) {
                char* p = m_body.GetBufferSetLength((int)left);
                UINT got = file.Read(p, (UINT)left);
                // The text ends at the first zero byte, or at what was really read when the file
                // gave less.
                const void* nul = memchr(p, 0, got);
                m_body.ReleaseBuffer(nul ? (int)((const char*)nul - p) : (int)got);
            }
        } else {
            DeleteParts();
            m_parts = new CAttachmentList;
            m_body.Empty();
            BYTE head[8];
            if (left >= 4 && file.Read(head, 4) == 4) {
                left -= 4;
                // Put together byte by byte, lowest first, so the result does not depend on the
                // machine's byte order: 2C 01 00 00 is 300.
                DWORD count =
                    (DWORD)head[0] | (DWORD)head[1] << 8 | (DWORD)head[2] << 16 | (DWORD)head[3] << 24;
                // The stored count is only an upper limit. The loop also ends when fewer than 8
                // bytes remain, and parts read before a break are kept.
                for (DWORD i = 0; i < count && left >= 8; ++i) {
                    if (file.Read(head, 8) != 8)
                        break;
                    DWORD size =
                        (DWORD)head[0] | (DWORD)head[1] << 8 | (DWORD)head[2] << 16 | (DWORD)head[3] << 24;
                    WORD flags = (WORD)(head[4] | head[5] << 8);
                    WORD n = (WORD)(head[6] | head[7] << 8);
                    // A part must lie inside what is left of its record.
                    if ((LONGLONG)8 + n + size > left)
                        break;
                    std::vector<char> texts((size_t)n + 1, 0);
                    if (file.Read(texts.data(), n) != n)
                        break;
                    auto* part = new AttachmentRecord;
                    part->m_partFlags = flags;
                    part->m_headerLength = n;
                    // Both texts lie in one block, each closed by a zero. For "a.txt" and "notes"
                    // n is 5 + 1 + 5 + 1 = 12, and the description starts at position 6.
                    size_t nameLen = strnlen(texts.data(), n);
                    part->m_fileName = CString(texts.data(), (int)nameLen);
                    if (nameLen + 1 < n)
                        part->m_description = CString(texts.data() + nameLen + 1);
                    part->m_data = new BYTE[(size_t)size + 1];
                    part->m_size = size;
                    if (file.Read(part->m_data, size) != size) {
                        delete part;
                        break;
                    }
                    part->m_data[size] = 0;
                    m_parts->AddTail(part);
                    left -= 8 + n + size;
                }
            }
        }
    } catch (...) {
        // Only the reading mark is taken back. The loaded mark stays, so further calls return at
        // once until UnloadBody clears it.
        m_state &= ~MailState::kReading;
        throw;
    }
    m_state &= ~MailState::kReading;
}

// Meant for mails that are stored in a file: at offset -1 ReadBody returns at once, and the
// contents dropped here could not be read again.
void MailRecord::UnloadBody() {
    m_body.Empty();
    m_partsText.Empty();
    DeleteParts();
    m_state &= ~MailState::kBodyLoaded;
    m_flags = MailFlags::TurnBack(m_flags);
}

// Needs ReadBody to have run. For a letter with parts it rewrites m_body from the text parts and
// lists every part, text or not, in m_partsText.
void MailRecord::BuildPartsText() {
    m_partsText.Empty();
    if (!(m_flags & MailFlags::kParts) || !IsBodyLoaded())
        return;
    // The body of a letter with parts is its text parts: built afresh, so that a second run
    // does not repeat them.
    m_body.Empty();
    CString title, shown, hidden, longWord;
    title.LoadString(1108);
    shown.LoadString(1109);
    hidden.LoadString(1110);
    longWord.LoadString(1111);
    m_partsText = "\r\n" + title + "\r\n";
    if (!m_parts)
        return;
    POSITION pos = m_parts->GetHeadPosition();
    while (pos) {
        AttachmentRecord* part = m_parts->GetNext(pos);
        bool text = (part->m_partFlags & AttachmentRecord::kTextPart) != 0;
        if (text && part->m_data)
            m_body += (const char*)part->m_data;
        CString line;
        line.Format(" %s %lu %s", text ? shown.c_str() : hidden.c_str(), (unsigned long)part->m_size,
                    longWord.c_str());
        if (!part->m_fileName.IsEmpty())
            line += ", " + part->m_fileName;
        if (!part->m_description.IsEmpty())
            line += ", \"" + part->m_description + "\"";
        m_partsText += line + "\r\n";
    }
}

// The part sizes must be taken through StoredSize, which also shortens over-long texts and sets
// each part's header length. Header texts of 60 characters give 94; one part with a 5-character
// name and 100 bytes adds 4 + 115, together 213.
void MailRecord::ComputeLengths() {
    m_headerLength = m_from.GetLength() + m_to.GetLength() + m_subject.GetLength() + m_sendError.GetLength() +
                     m_cc.GetLength() + m_bcc.GetLength() + m_replyTo.GetLength() + m_channel.GetLength() +
                     34;
    if (m_flags & MailFlags::kParts) {
        DWORD sum = 0;
        if (m_parts) {
            POSITION pos = m_parts->GetHeadPosition();
            while (pos)
                sum += m_parts->GetNext(pos)->StoredSize();
        }
        m_recordLength = m_headerLength + 4 + (int)sum;
    } else {
        m_recordLength = m_headerLength + m_body.GetLength();
    }
}

// Takes the length up to the first line break, or the whole text if there is none: "Jan\r\nEva"
// gives 3. It is capped at 65535 because the field is a WORD.
void MailRecord::FindToLineEnd() {
    int i = m_to.Find("\r\n");
    int n = i < 0 ? m_to.GetLength() : i;
    m_toLineLength = (WORD)(n > 0xFFFF ? 0xFFFF : n);
}

// Counts contents only, without the part heads and texts that StoredSize includes.
DWORD MailRecord::PartsSize() const {
    if (!(m_flags & MailFlags::kParts))
        return (DWORD)m_body.GetLength();
    DWORD sum = 0;
    if (m_parts) {
        POSITION pos = m_parts->GetHeadPosition();
        while (pos)
            sum += m_parts->GetNext(pos)->m_size;
    }
    return sum;
}

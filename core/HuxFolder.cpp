#include "core/HuxFolder.h"

#include <functional>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/HuxApp.h"
#include "platform/base/Cp1250.h"
#include "platform/base/FileMapping.h"
#include "platform/base/FileSystem.h"

namespace {

// Bytes read ahead while walking a folder file: enough to take many small records per read,
// small enough that a file of large records is not read whole just for its heads.
constexpr int kLoadReadAhead = 128 * 1024;
constexpr int kCompactReadAhead = 1024 * 1024;
constexpr int kCompactChunk = 1024 * 1024;

DWORD GetU32(const BYTE* p) {
    return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}
int GetI32(const BYTE* p) {
    return (int)GetU32(p);
}
void PutU32(std::string& out, DWORD v) {
    char b[4] = {(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
    out.append(b, 4);
}
void PutU16(std::string& out, WORD v) {
    char b[2] = {(char)v, (char)(v >> 8)};
    out.append(b, 2);
}
void PutU32At(BYTE* p, DWORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

// Header texts end at their NUL; a text that carries one inside is stored up to it.
int StoredLength(const CString& s) {
    return (int)strlen(s.c_str());
}
void PutText(std::string& out, const CString& s) {
    out.append(s.c_str(), (size_t)StoredLength(s) + 1);
}

void Log(const CString& text) {
    if (HuxApp())
        HuxApp()->Log(text);
}

// The header part's layout up to the copy drawer and from the channel on, found in the
// stored bytes rather than from texts that may have changed in memory since.
struct StoredLayout {
    int drawer = -1;  // offset of the copy drawer, -1 when the part is too short
    int channel = -1; // offset of the channel text
    int channelLength = 0;
    int tail = -1; // offset of the icon byte
};

int SkipText(const BYTE* p, int h, int pos) {
    if (pos < 0 || pos >= h)
        return -1;
    const void* z = memchr(p + pos, 0, (size_t)(h - pos));
    return z ? (int)((const BYTE*)z - p) + 1 : -1;
}

StoredLayout FindLayout(const BYTE* p, int h) {
    StoredLayout l;
    int pos = 0;
    for (int i = 0; i < 4 && pos >= 0; ++i)
        pos = SkipText(p, h, pos);
    if (pos < 0 || pos + 20 > h)
        return l;
    l.drawer = pos + 18;
    pos += 20;
    for (int i = 0; i < 3 && pos >= 0; ++i)
        pos = SkipText(p, h, pos);
    if (pos < 0)
        return l;
    int end = SkipText(p, h, pos);
    if (end < 0)
        return l;
    l.channel = pos;
    l.channelLength = end - pos - 1;
    if (end + 6 <= h)
        l.tail = end;
    return l;
}

} // namespace

CString FolderFileName(int flat, int folder) {
    CString name;
    char f = (char)('0' + flat);
    if (folder == 1)
        name = "hux_fali.dat";
    else if (folder >= 0 && folder <= 7)
        name.Format("Folder%c%c.dat", f, (char)('0' + folder));
    else
        name.Format("Fldr%c%c%c%c.dat", f, (char)('0' + folder / 100 % 10), (char)('0' + folder / 10 % 10),
                    (char)('0' + folder % 10));
    return name;
}

CHuxFolder::CHuxFolder() = default;

CHuxFolder::~CHuxFolder() {
    CloseLoadFile();
    for (int i = 0; i < m_mailCount; ++i)
        delete m_mails[i];
    delete[] m_mails;
    m_mails = nullptr;
    m_mailCount = 0;
    // Only a folder whose load ran to its end knows where its records end.
    if (m_opened && m_loaded && !m_loadFailed && 5 * m_deletedBytes > m_dataEnd)
        Compact();
}

int CHuxFolder::AddMail(MailRecord* mail) {
    if (m_mailCount == m_mailCapacity) {
        // At least 100 more entries, and a growing share of what is there, so that very large
        // folders do not copy their array over and over.
        int grow = std::max(100, m_mailCapacity / 2);
        auto** bigger = new MailRecord*[(size_t)(m_mailCapacity + grow)];
        if (m_mailCount)
            memcpy(bigger, m_mails, sizeof(MailRecord*) * (size_t)m_mailCount);
        delete[] m_mails;
        m_mails = bigger;
        m_mailCapacity += grow;
    }
    m_mails[m_mailCount] = mail;
    m_sortKey = -1;
    return m_mailCount++;
}

MailRecord* CHuxFolder::RemoveMailAt(int i) {
    if (i < 0 || i >= m_mailCount)
        return nullptr;
    MailRecord* m = m_mails[i];
    memmove(m_mails + i, m_mails + i + 1, sizeof(MailRecord*) * (size_t)(m_mailCount - i - 1));
    --m_mailCount;
    if (m_currentMail == i)
        m_currentMail = -1;
    else if (m_currentMail > i)
        --m_currentMail;
    if (m_listCursor == m)
        m_listCursor = nullptr;
    return m;
}

BOOL CHuxFolder::CreateEmptyFile() {
    CParaFile f(m_key);
    // Never truncating: this runs only for a file that is missing or empty.
    if (!f.Open(m_path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite))
        return FALSE;
    try {
        if (f.GetLength() != 0) {
            f.Abort();
            return FALSE;
        }
        f.WriteLong(kFolderMagic).WriteLong(0);
        f.Flush();
        f.Close();
    } catch (const CFileException&) {
        f.Abort();
        return FALSE;
    }
    m_dataEnd = kFolderHeadSize;
    m_deletedBytes = 0;
    return TRUE;
}

BOOL CHuxFolder::SetDamagedFileAside() {
    // The damaged file is kept under a name of its own, for the user or a later repair.
    for (int i = 0; i < 1000; ++i) {
        CString aside = m_path + ".damaged";
        if (i)
            aside.AppendFormat("%d", i);
        if (FileExists(aside))
            continue;
        try {
            CFile::Rename(m_path, aside);
            CString line = "Damaged folder file " + m_path + " kept as " + aside + "\r\n";
            Log(line);
            return TRUE;
        } catch (const CFileException&) {
            return FALSE;
        }
    }
    return FALSE;
}

int CHuxFolder::LoadMBox(int idle) {
    CString line;
    line.Format("Loading MBox, idle=%d, loaded=%d, id=%d\r\n", idle, (int)m_opened, m_folderNumber);
    Log(line);
    if (m_opened)
        return m_loading ? 1 : 0; // a folder is loaded at most once
    m_file.SetKey(m_key);
    m_opened = 1;
    m_damaged = 0;
    m_copyKept = FALSE;
    m_readPos = kFolderHeadSize;
    CFileException error;
    if (!m_file.Open(m_path, CFile::modeReadWrite, &error)) {
        // Only a file that is not there is made anew; any other failure leaves it alone.
        if (error.m_cause == CFileException::fileNotFound && CreateEmptyFile()) {
            m_loaded = TRUE;
            return 0;
        }
        Log("Nem siker\xe1lt megnyitni a " + m_path + " file-t\r\n");
        m_loadFailed = TRUE;
        return 0;
    }
    try {
        m_fileLength = (LONGLONG)m_file.GetLength();
        if (m_fileLength == 0) {
            // A creation that was cut short: nothing to keep.
            m_file.WriteLong(kFolderMagic).WriteLong(0);
            m_file.Flush();
            m_file.Close();
            m_dataEnd = kFolderHeadSize;
            m_deletedBytes = 0;
            m_loaded = TRUE;
            return 0;
        }
        BYTE head[kFolderHeadSize];
        UINT got = m_file.Read(head, kFolderHeadSize);
        if (got < (UINT)kFolderHeadSize || GetU32(head) != kFolderMagic) {
            m_file.Close();
            if (!SetDamagedFileAside() || !CreateEmptyFile()) {
                Log("Nem siker\xe1lt megnyitni a " + m_path + " file-t\r\n");
                m_loadFailed = TRUE;
                return 0;
            }
            HuxMessageBox(34103, MB_OK, 9);
            m_loaded = TRUE;
            return 0;
        }
        LONGLONG deleted = GetI32(head + 4);
        m_deletedBytes = deleted < 0 || deleted > m_fileLength ? 0 : deleted;
    } catch (const CFileException&) {
        m_file.Abort();
        Log("Nem siker\xe1lt megnyitni a " + m_path + " file-t\r\n");
        m_loadFailed = TRUE;
        return 0;
    }
    MapFile();
    m_readBufferSize = m_map ? 4096 : kLoadReadAhead;
    m_readBuffer = new BYTE[(size_t)m_readBufferSize];
    m_bufferStart = 0;
    m_bufferLength = 0;
    m_loading = 1;
    if (idle)
        return 1;
    while (ReadNextRecord() == 0) {
    }
    return 0;
}

// n plain bytes of the file at offset, or null when the file ends first. Offsets asked for
// only grow while one buffer lasts; bytes are unscrambled as they are asked for, so that
// skipped bodies cost no work.
const BYTE* CHuxFolder::Fetch(LONGLONG offset, int n) {
    if (m_map) {
        // Mapped: only the bytes asked for are touched, copied out and unscrambled in one pass.
        if (offset < 0 || n < 0 || (ULONGLONG)offset + (ULONGLONG)n > m_map->GetLength())
            return nullptr;
        if (n > m_readBufferSize) {
            delete[] m_readBuffer;
            m_readBufferSize = std::max(n, 4096);
            m_readBuffer = new BYTE[(size_t)m_readBufferSize];
        }
        m_file.ScrambleCopy(m_readBuffer, m_map->GetData() + offset, (UINT)n, (DWORD)offset);
        return m_readBuffer;
    }
    if (offset < m_bufferStart || offset < m_plainEnd || offset + n > m_bufferStart + m_bufferLength) {
        LONGLONG left = m_fileLength - offset;
        if (offset < 0 || left < n)
            return nullptr;
        int want = std::max(n, m_readAhead);
        if ((LONGLONG)want > left)
            want = (int)left;
        if (want > m_readBufferSize) {
            delete[] m_readBuffer;
            m_readBuffer = new BYTE[(size_t)want];
            m_readBufferSize = want;
        }
        m_bufferLength = 0;
        m_file.Seek(offset, CFile::begin);
        // Unscrambled below, only where asked for.
        UINT got = m_file.CFile::Read(m_readBuffer, (UINT)want);
        m_bufferStart = offset;
        m_bufferLength = (int)got;
        m_plainEnd = offset;
        if ((LONGLONG)got < n)
            return nullptr;
    }
    BYTE* p = m_readBuffer + (offset - m_bufferStart);
    if (m_key != 0)
        m_file.Scramble(p, (UINT)n, (DWORD)offset);
    m_plainEnd = offset + n;
    return p;
}

int CHuxFolder::ReadNextRecord() {
    if (!m_loading) {
        if (m_opened || LoadMBox(1) == 0)
            return 1;
    }
    try {
        for (int i = 0; i < kIdleLoadStep; ++i) {
            const BYTE* head = Fetch(m_readPos, kRecordHeadSize);
            if (!head) {
                EndLoad(); // the normal end of the file
                return 1;
            }
            BYTE h12[kRecordHeadSize];
            memcpy(h12, head, kRecordHeadSize);
            int L = GetI32(h12), H = GetI32(h12 + 4);
            DWORD flags = GetU32(h12 + 8);
            if (L < 0 || H < 0 || H > L || m_readPos + kRecordHeadSize + L > m_fileLength) {
                // One damaged record costs its own mail: the load goes on at the next record
                // that checks out, and only a tail with none is cut.
                if (!m_damaged)
                    HuxMessageBox(34103, MB_OK, 9);
                m_damaged = 1;
                if (!SkipDamage()) {
                    EndLoad();
                    return 1;
                }
                continue;
            }
            if (!(flags & MailFlags::kDeleted)) {
                const BYTE* header = Fetch(m_readPos + kRecordHeadSize, H);
                if (!header) {
                    Log("Error while reading file " + m_path + ".\r\n");
                    if (!m_damaged)
                        HuxMessageBox(34103, MB_OK, 9);
                    if (!m_copyKept) {
                        m_copyKept = TRUE;
                        KeepDamagedCopy();
                    }
                    m_damaged = 1;
                    EndLoad();
                    return 1;
                }
                ParseRecord(header, H, h12, m_readPos);
            }
            m_readPos += kRecordHeadSize + L;
        }
    } catch (const CFileException&) {
        // A read error is no damage: nothing is cut, but the folder takes no writes either,
        // since its end is not known.
        Log("Error while reading file " + m_path + ".\r\n");
        HuxMessageBox(34103, MB_OK, 9);
        m_loadFailed = TRUE;
        CloseLoadFile();
        return 1;
    }
    return 0;
}

namespace {

// A header part whose eight texts and fixed fields end exactly at its length, as every record
// this program writes has it.
BOOL HeaderChecksOut(const BYTE* p, int h) {
    int pos = 0;
    for (int field = 0; field < 8; ++field) {
        const void* z = pos < h ? memchr(p + pos, 0, (size_t)(h - pos)) : nullptr;
        if (!z)
            return FALSE;
        pos = (int)((const BYTE*)z - p) + 1;
        if (field == 3)
            pos += 20;
    }
    return pos + 6 == h;
}

BOOL HeadIsSane(const BYTE* head, LONGLONG at, LONGLONG fileLength) {
    int L = GetI32(head), H = GetI32(head + 4);
    DWORD flags = GetU32(head + 8);
    return L >= 0 && H >= 34 && H <= L && at + kRecordHeadSize + L <= fileLength &&
           (!(flags & MailFlags::kDeleted) || flags == MailFlags::kDeleted);
}

} // namespace

// n plain bytes at offset, read outside the load's buffer.
BOOL CHuxFolder::ReadPlainAt(LONGLONG offset, BYTE* out, int n) {
    m_file.Seek(offset, CFile::begin);
    return m_file.Read(out, (UINT)n) == (UINT)n;
}

// A record checks out when its head is sane, its header part has exactly the stored layout, and
// the file ends behind it or another sane head follows.
BOOL CHuxFolder::RecordChecksOut(LONGLONG at) {
    BYTE head[kRecordHeadSize];
    if (!ReadPlainAt(at, head, kRecordHeadSize) || !HeadIsSane(head, at, m_fileLength))
        return FALSE;
    int L = GetI32(head), H = GetI32(head + 4);
    std::vector<BYTE> header((size_t)H);
    if (!ReadPlainAt(at + kRecordHeadSize, header.data(), H) || !HeaderChecksOut(header.data(), H))
        return FALSE;
    LONGLONG next = at + kRecordHeadSize + L;
    if (next == m_fileLength)
        return TRUE;
    BYTE after[kRecordHeadSize];
    return m_fileLength - next >= kRecordHeadSize && ReadPlainAt(next, after, kRecordHeadSize) &&
           HeadIsSane(after, next, m_fileLength);
}

// Called at a damaged record head: keeps a copy of the file, finds the next record that checks
// out and turns the bytes in between into one deleted record, so that the file is whole again
// and compaction takes them out. FALSE when no record follows; the file is then cut here.
BOOL CHuxFolder::SkipDamage() {
    if (!m_copyKept) {
        m_copyKept = TRUE;
        KeepDamagedCopy();
    }
    const LONGLONG from = m_readPos;
    const int chunk = 1 << 20;
    std::vector<BYTE> buf((size_t)chunk + kRecordHeadSize);
    LONGLONG found = -1;
    for (LONGLONG start = from + kRecordHeadSize; found < 0 && start + kRecordHeadSize <= m_fileLength;
         start += chunk) {
        LONGLONG want = std::min<LONGLONG>((LONGLONG)buf.size(), m_fileLength - start);
        if (!ReadPlainAt(start, buf.data(), (int)want))
            break;
        for (LONGLONG i = 0; i + kRecordHeadSize <= want && i < chunk; ++i) {
            if (HeadIsSane(buf.data() + i, start + i, m_fileLength) && RecordChecksOut(start + i)) {
                found = start + i;
                break;
            }
        }
    }
    m_bufferLength = 0; // the load's buffer is read afresh
    if (found < 0)
        return FALSE;
    const LONGLONG gap = found - from;
    std::string filler;
    PutU32(filler, (DWORD)(gap - kRecordHeadSize));
    PutU32(filler, 0);
    PutU32(filler, MailFlags::kDeleted);
    std::string deleted;
    PutU32(deleted, (DWORD)(m_deletedBytes + gap));
    m_file.Seek(from, CFile::begin);
    m_file.Write(filler.data(), kRecordHeadSize);
    m_file.Seek(4, CFile::begin);
    m_file.Write(deleted.data(), 4);
    m_file.Flush();
    m_deletedBytes += gap;
    CString line;
    line.Format("Damaged bytes %lld..%lld of %s skipped\r\n", (long long)from, (long long)found,
                m_path.c_str());
    Log(line);
    m_readPos = found;
    return TRUE;
}

// A copy of the whole damaged file, kept before anything in it is changed.
void CHuxFolder::KeepDamagedCopy() {
    CString aside;
    for (int i = 0; i < 1000; ++i) {
        aside = m_path + ".damaged";
        if (i)
            aside.AppendFormat("%d", i);
        if (!FileExists(aside))
            break;
    }
    CFile in, out;
    try {
        if (!in.Open(m_path, CFile::modeRead) || !out.Open(aside, CFile::modeCreate | CFile::modeWrite))
            return;
        std::vector<char> buf(kCompactChunk);
        for (UINT n; (n = in.Read(buf.data(), (UINT)buf.size())) > 0;)
            out.Write(buf.data(), n);
        out.Flush();
        out.Close();
        Log("Damaged folder file " + m_path + " kept as " + aside + "\r\n");
    } catch (const CFileException&) {
        out.Abort();
        DeleteFile(aside);
    }
}

BOOL CHuxFolder::ParseRecord(const BYTE* p, int h, const BYTE* head12, LONGLONG offset) {
    auto* m = new MailRecord;
    int pos = 0;
    // Every field is taken only from inside the header part; what it lacks keeps its default.
    auto text = [&](CString& out) {
        if (pos >= h)
            return;
        const void* z = memchr(p + pos, 0, (size_t)(h - pos));
        int len = z ? (int)((const BYTE*)z - (p + pos)) : h - pos;
        out = CString((const char*)p + pos, len);
        pos += len + (z ? 1 : 0);
    };
    text(m->m_from);
    text(m->m_to);
    m->FindToLineEnd();
    text(m->m_subject);
    text(m->m_sendError);
    if (pos + 18 <= h) {
        short* fields[9] = {&m->m_date.m_second,   &m->m_date.m_minute,     &m->m_date.m_hour,
                            &m->m_date.m_day,      &m->m_date.m_month,      &m->m_date.m_year,
                            &m->m_date.m_zoneHour, &m->m_date.m_zoneMinute, &m->m_date.m_weekday};
        for (int i = 0; i < 9; ++i)
            *fields[i] = (short)(p[pos + 2 * i] | p[pos + 2 * i + 1] << 8);
        pos += 18;
    } else {
        pos = h;
    }
    m->m_date.Normalize();
    if (pos + 2 <= h) {
        m->m_copyDrawer = (WORD)(p[pos] | p[pos + 1] << 8);
        pos += 2;
    } else {
        pos = h;
    }
    text(m->m_cc);
    text(m->m_bcc);
    text(m->m_replyTo);
    text(m->m_channel);
    if (pos + 6 <= h) {
        m->m_icon = (int)p[pos] - 1;
        m->m_color = p[pos + 1] ? GetI32(p + pos + 2) : -1;
    }
    m->m_recordLength = GetI32(head12);
    m->m_headerLength = GetI32(head12 + 4);
    m->m_flags = GetU32(head12 + 8);
    m->m_fileOffset = (int)offset;
    m->SetDisplayAddress();
    AddMail(m);
    return TRUE;
}

// The file mapped for a walk over it, when the length the walk expects is the file's.
void CHuxFolder::MapFile(BOOL everyPage) {
    m_map.reset(new CFileMapping);
    if (!m_map->Open(m_path, everyPage) || (LONGLONG)m_map->GetLength() != m_fileLength)
        m_map.reset();
}

void CHuxFolder::EndLoad() {
    m_map.reset();
    delete[] m_readBuffer;
    m_readBuffer = nullptr;
    m_readBufferSize = 0;
    m_bufferLength = 0;
    m_dataEnd = m_readPos;
    m_loading = 0;
    m_file.Abort();
    if (m_damaged) {
        // The file ends after the last good record, so that later appends follow it.
        CParaFile f(m_key);
        if (f.Open(m_path, CFile::modeReadWrite)) {
            try {
                f.SetLength((ULONGLONG)m_readPos);
                f.Flush();
                f.Close();
            } catch (const CFileException&) {
                f.Abort();
            }
        }
    }
    m_loaded = TRUE;
    m_sortKey = -1;
}

void CHuxFolder::CloseLoadFile() {
    if (!m_loading)
        return;
    m_map.reset();
    delete[] m_readBuffer;
    m_readBuffer = nullptr;
    m_readBufferSize = 0;
    m_bufferLength = 0;
    m_loading = 0;
    m_file.Abort();
}

// Appends and deletes need the folder's real end: a folder not loaded yet is loaded first,
// one that is loading finishes now.
BOOL CHuxFolder::EnsureLoaded() {
    if (!m_opened)
        LoadMBox(0);
    while (m_loading && ReadNextRecord() == 0) {
    }
    return m_loaded && !m_loadFailed;
}

CHuxFolder::FullNotice CHuxFolder::s_fullNotice;

void CHuxFolder::BeginFullNotice() {
    s_fullNotice.period = TRUE;
    s_fullNotice.told = FALSE;
}

void CHuxFolder::EndFullNotice() {
    s_fullNotice.period = FALSE;
    s_fullNotice.told = FALSE;
}

BOOL CHuxFolder::WriteMail(MailRecord* mail) {
    BOOL stored = FALSE;
    return WriteMails(&mail, 1, &stored) == 1;
}

// The mail's record as it goes to the file; FALSE (with the user told) when its lengths do not
// match what it holds. flags are the flags the record carries.
BOOL CHuxFolder::BuildRecord(MailRecord* mail, std::string& rec, DWORD& flags) {
    mail->ComputeLengths();
    flags = mail->m_flags;
    if (flags & MailFlags::kDecoded) {
        // What is in memory is the decoded content: it is stored as what it is, so that the
        // record never claims an S/MIME body it does not hold.
        Log("WARNING! Storing the decoded content of a secure mail.\r\n");
        flags &= ~(MailFlags::kDecoded | MailFlags::kSmime);
    }
    rec.clear();
    rec.reserve((size_t)kRecordHeadSize + (size_t)mail->m_recordLength);
    PutU32(rec, (DWORD)mail->m_recordLength);
    PutU32(rec, (DWORD)mail->m_headerLength);
    PutU32(rec, flags);
    PutText(rec, mail->m_from);
    PutText(rec, mail->m_to);
    PutText(rec, mail->m_subject);
    PutText(rec, mail->m_sendError);
    const MailDate& d = mail->m_date;
    for (short v : {d.m_second, d.m_minute, d.m_hour, d.m_day, d.m_month, d.m_year, d.m_zoneHour,
                    d.m_zoneMinute, d.m_weekday})
        PutU16(rec, (WORD)v);
    PutU16(rec, mail->m_copyDrawer);
    PutText(rec, mail->m_cc);
    PutText(rec, mail->m_bcc);
    PutText(rec, mail->m_replyTo);
    PutText(rec, mail->m_channel);
    rec += (char)(BYTE)(mail->m_icon + 1);
    rec += (char)(mail->m_color != -1 ? 1 : 0);
    PutU32(rec, (DWORD)mail->m_color);
    if (flags & MailFlags::kParts) {
        PutU32(rec, mail->m_parts ? (DWORD)mail->m_parts->GetCount() : 0);
        if (mail->m_parts) {
            POSITION pos = mail->m_parts->GetHeadPosition();
            while (pos) {
                AttachmentRecord* part = mail->m_parts->GetNext(pos);
                PutU32(rec, part->m_size);
                PutU16(rec, part->m_partFlags);
                PutU16(rec, part->m_headerLength);
                PutText(rec, part->m_fileName);
                PutText(rec, part->m_description);
                if (part->m_size)
                    rec.append((const char*)part->m_data, part->m_size);
            }
        }
    } else {
        rec.append(mail->m_body.c_str(), (size_t)mail->m_body.GetLength());
    }
    if (rec.size() != (size_t)kRecordHeadSize + (size_t)mail->m_recordLength) {
        Log("ERROR: record length does not match its content\r\n");
        HuxMessageBox(34104, MB_OK, 9);
        return FALSE;
    }
    return TRUE;
}

int CHuxFolder::WriteMails(MailRecord* const* mails, int count, BOOL* stored) {
    BOOL any = FALSE;
    for (int i = 0; i < count; ++i) {
        stored[i] = FALSE;
        if (!(mails[i]->m_state & MailState::kBodyLoaded))
            Log("WARNING! Trying to concat unloaded mail!\r\n");
        else
            any = TRUE;
    }
    if (!any)
        return 0;
    if (!EnsureLoaded()) {
        HuxMessageBox(34104, MB_OK, 9);
        return 0;
    }
    CParaFile f(m_key);
    if (!f.Open(m_path, CFile::modeWrite)) {
        HuxMessageBox(34104, MB_OK, 9);
        return 0;
    }
    BOOL toldFull = FALSE;
    // Where each written record begins and the flags it carries, -1 for a mail left out.
    std::vector<LONGLONG> offsets((size_t)count, -1);
    std::vector<DWORD> flags((size_t)count, 0);
    LONGLONG end = m_dataEnd;
    std::string rec;
    try {
        f.Seek(end, CFile::begin);
        for (int i = 0; i < count; ++i) {
            MailRecord* mail = mails[i];
            if (!(mail->m_state & MailState::kBodyLoaded) || !BuildRecord(mail, rec, flags[(size_t)i]))
                continue;
            // Record offsets are 32-bit in memory and in callers: a file never grows past them.
            if (end + (LONGLONG)rec.size() > 0x7FFFFFFF) {
                if (!toldFull) {
                    Log("ERROR: folder file " + m_path + " is full\r\n");
                    if (!(s_fullNotice.period && s_fullNotice.told))
                        HuxMessageBox(34104, MB_OK, 9);
                    s_fullNotice.told = TRUE;
                    toldFull = TRUE;
                }
                continue;
            }
            // Scrambled in place and written whole: one system call a record, not one per
            // piece of the file's own write buffer.
            f.Scramble(rec.data(), (UINT)rec.size(), (DWORD)end);
            f.CFile::Write(rec.data(), (UINT)rec.size());
            offsets[(size_t)i] = end;
            end += (LONGLONG)rec.size();
        }
        if (end == m_dataEnd) {
            f.Close();
            return 0;
        }
        // One flush for the whole batch: none of it counts as stored before it is on the disk.
        f.Flush();
        f.Close();
    } catch (const CFileException&) {
        // Nothing of a failed batch stays behind the last record.
        try {
            f.SetLength((ULONGLONG)m_dataEnd);
        } catch (const CFileException&) {
        }
        f.Abort();
        HuxMessageBox(34104, MB_OK, 9);
        return 0;
    }
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (offsets[(size_t)i] < 0)
            continue;
        mails[i]->m_fileOffset = (int)offsets[(size_t)i];
        mails[i]->m_flags = flags[(size_t)i];
        stored[i] = TRUE;
        ++n;
    }
    m_dataEnd = end;
    return n;
}

// The head at the mail's offset must still be the mail's: a stale offset must never let a
// rewrite, a mark or a cut hit another record.
BOOL CHuxFolder::VerifyHead(CParaFile& f, const MailRecord* mail, BOOL forDelete) {
    LONGLONG at = forDelete ? mail->m_deleteOffset : mail->m_fileOffset;
    BYTE head[kRecordHeadSize];
    f.Seek(at, CFile::begin);
    if (f.Read(head, kRecordHeadSize) != (UINT)kRecordHeadSize)
        return FALSE;
    if (GetI32(head) != mail->m_recordLength || GetI32(head + 4) != mail->m_headerLength)
        return FALSE;
    return GetU32(head + 8) != MailFlags::kDeleted;
}

// Opens the folder file, checks the mail's head on disk and runs the rewrite; every failure
// tells the user once and leaves the file as the checks found it.
BOOL CHuxFolder::RewriteRecord(MailRecord* mail, const char* what,
                               const std::function<BOOL(CParaFile&)>& rewrite) {
    if (mail->m_fileOffset == -1)
        return TRUE;
    CParaFile f(m_key);
    if (!f.Open(m_path, CFile::modeReadWrite)) {
        HuxMessageBox(34104, MB_OK, 9);
        return FALSE;
    }
    try {
        if (!VerifyHead(f, mail, FALSE)) {
            f.Abort();
            CString line;
            line.Format("ERROR: record head does not match the mail, %s not written\r\n", what);
            Log(line);
            HuxMessageBox(34104, MB_OK, 9);
            return FALSE;
        }
        if (!rewrite(f)) {
            f.Abort();
            HuxMessageBox(34104, MB_OK, 9);
            return FALSE;
        }
        f.Flush();
        f.Close();
    } catch (const CFileException&) {
        f.Abort();
        HuxMessageBox(34104, MB_OK, 9);
        return FALSE;
    }
    return TRUE;
}

static void WriteHeadWords(CParaFile& f, const MailRecord* mail) {
    f.Seek(mail->m_fileOffset, CFile::begin);
    f.WriteLong((DWORD)mail->m_recordLength)
        .WriteLong((DWORD)mail->m_headerLength)
        .WriteLong(MailFlags::TurnBack(mail->m_flags));
}

BOOL CHuxFolder::WriteRecordFlags(MailRecord* mail) {
    return RewriteRecord(mail, "flags", [mail](CParaFile& f) {
        WriteHeadWords(f, mail);
        return TRUE;
    });
}

BOOL CHuxFolder::WriteRecordHead(MailRecord* mail) {
    return RewriteRecord(mail, "head", [mail](CParaFile& f) {
        int h = mail->m_headerLength;
        std::vector<BYTE> header((size_t)h);
        if (f.Read(header.data(), (UINT)h) != (UINT)h)
            return FALSE;
        StoredLayout l = FindLayout(header.data(), h);
        WriteHeadWords(f, mail);
        LONGLONG base = (LONGLONG)mail->m_fileOffset + kRecordHeadSize;
        // The channel is rewritten only where it fits its stored place exactly.
        if (l.channel >= 0 && l.channelLength == StoredLength(mail->m_channel) && l.channelLength > 0) {
            f.Seek(base + l.channel, CFile::begin);
            f.Write(mail->m_channel.c_str(), (UINT)l.channelLength);
        }
        if (l.tail >= 0) {
            BYTE tail[6] = {(BYTE)(mail->m_icon + 1), (BYTE)(mail->m_color != -1 ? 1 : 0)};
            PutU32At(tail + 2, (DWORD)mail->m_color);
            f.Seek(base + l.tail, CFile::begin);
            f.Write(tail, 6);
        }
        return TRUE;
    });
}

BOOL CHuxFolder::DeleteRecord(MailRecord* mail) {
    LONGLONG D = mail->m_deleteOffset;
    if (D == -1)
        return TRUE;
    if (!EnsureLoaded() || D < kFolderHeadSize || D >= m_dataEnd) {
        HuxMessageBox(34105, MB_OK, 9);
        return FALSE;
    }
    CParaFile f(m_key);
    if (!f.Open(m_path, CFile::modeReadWrite)) {
        HuxMessageBox(34105, MB_OK, 9);
        return FALSE;
    }
    LONGLONG size = kRecordHeadSize + (LONGLONG)mail->m_recordLength;
    try {
        if (!VerifyHead(f, mail, TRUE)) {
            f.Abort();
            Log("ERROR: record head does not match the mail, nothing deleted\r\n");
            HuxMessageBox(34105, MB_OK, 9);
            return FALSE;
        }
        if (D + size < m_dataEnd) {
            f.Seek(D + 8, CFile::begin);
            f.WriteLong(MailFlags::kDeleted);
            f.Seek(4, CFile::begin);
            f.WriteLong((DWORD)(m_deletedBytes + size));
            f.Flush();
            f.Close();
            m_deletedBytes += size;
        } else {
            if (D + size > m_dataEnd)
                Log("Level tulnyulik a file-on!\r\n");
            f.SetLength((ULONGLONG)D);
            f.Flush();
            f.Close();
            m_dataEnd = D;
        }
    } catch (const CFileException&) {
        f.Abort();
        HuxMessageBox(34105, MB_OK, 9);
        return FALSE;
    }
    return TRUE;
}

BOOL CHuxFolder::LoadBody(MailRecord* mail) {
    CParaFile f(m_key);
    if (!f.Open(m_path, CFile::modeRead)) {
        HuxMessageBox(34106, MB_OK, 9);
        return FALSE;
    }
    try {
        mail->ReadBody(f);
        f.Close();
    } catch (const CFileException&) {
        f.Abort();
        mail->UnloadBody();
        HuxMessageBox(34106, MB_OK, 9);
        return FALSE;
    }
    return TRUE;
}

void CHuxFolder::SelectMail(int index) {
    if (MailRecord* cur = GetMail(m_currentMail))
        cur->UnloadBody();
    m_currentMail = index;
    if (MailRecord* m = GetMail(index)) {
        LoadBody(m);
        m->BuildPartsText();
    }
}

void CHuxFolder::ShiftDrawerNumbers(int row, int insert) {
    CParaFile f(m_key);
    if (!f.Open(m_path, CFile::modeReadWrite))
        return;
    int threshold = insert ? (row + 1) * 4 : row * 4;
    for (int i = 0; i < m_mailCount; ++i) {
        MailRecord* m = m_mails[i];
        int c = (short)m->m_copyDrawer;
        if (c < threshold)
            continue;
        int n = insert ? c + 4 : (c >= row * 4 + 4 ? c - 4 : 0);
        m->m_copyDrawer = (WORD)n;
        if (m->m_fileOffset == -1)
            continue;
        try {
            if (!VerifyHead(f, m, FALSE))
                continue;
            int h = m->m_headerLength;
            std::vector<BYTE> header((size_t)h);
            if (f.Read(header.data(), (UINT)h) != (UINT)h)
                continue;
            StoredLayout l = FindLayout(header.data(), h);
            if (l.drawer < 0 || l.drawer > h - 2)
                continue;
            f.Seek((LONGLONG)m->m_fileOffset + kRecordHeadSize + l.drawer, CFile::begin);
            f.WriteWord((WORD)n);
        } catch (const CFileException&) {
            Log("ERROR: could not renumber a copy drawer in " + m_path + "\r\n");
        }
    }
    try {
        f.Flush();
        f.Close();
    } catch (const CFileException&) {
        f.Abort();
    }
}

void CHuxFolder::Compact() {
    CString tempPath = m_path + ".tmp";
    int error = 0;
    LONGLONG w = 0;
    CParaFile out(m_key);
    m_file.SetKey(m_key);
    if (!m_file.Open(m_path, CFile::modeRead)) {
        error = 1;
    } else if (!out.Open(tempPath, CFile::modeCreate | CFile::modeWrite)) {
        m_file.Abort();
        error = 1;
    } else {
        std::vector<BYTE> buf((size_t)kCompactChunk);
        size_t used = 0;
        // A failure while writing says the disk is full; one while reading, that the file ended.
        bool writing = false;
        // Writes go out in large pieces, scrambled here for their new offsets.
        auto flushOut = [&]() {
            if (!used)
                return;
            if (m_key)
                out.Scramble(buf.data(), (UINT)used, (DWORD)(w - (LONGLONG)used));
            writing = true;
            out.CFile::Write(buf.data(), (UINT)used);
            writing = false;
            used = 0;
        };
        auto put = [&](const BYTE* p, size_t n) {
            while (n) {
                size_t k = std::min(n, buf.size() - used);
                memcpy(buf.data() + used, p, k);
                used += k;
                w += (LONGLONG)k;
                p += k;
                n -= k;
                if (used == buf.size())
                    flushOut();
            }
        };
        try {
            m_fileLength = (LONGLONG)m_file.GetLength();
            LONGLONG limit = std::min(m_fileLength, m_dataEnd);
            m_readAhead = kCompactReadAhead;
            m_readBufferSize = kCompactReadAhead;
            m_readBuffer = new BYTE[(size_t)m_readBufferSize];
            m_bufferStart = m_bufferLength = 0;
            m_plainEnd = 0;
            BYTE head[kFolderHeadSize];
            PutU32At(head, kFolderMagic);
            PutU32At(head + 4, 0);
            put(head, kFolderHeadSize);
            LONGLONG r = kFolderHeadSize;
            while (r < limit && !error) {
                const BYTE* h = Fetch(r, kRecordHeadSize);
                if (!h) {
                    error = 2;
                    break;
                }
                BYTE h12[kRecordHeadSize];
                memcpy(h12, h, kRecordHeadSize);
                int L = GetI32(h12);
                if (L < 0 || r + kRecordHeadSize + L > limit) {
                    error = 3;
                    break;
                }
                LONGLONG p = r + kRecordHeadSize;
                r = p + L;
                if (GetU32(h12 + 8) & MailFlags::kDeleted)
                    continue;
                put(h12, kRecordHeadSize);
                LONGLONG left = L;
                while (left > 0) {
                    int k = (int)std::min<LONGLONG>(left, kCompactChunk);
                    const BYTE* data = Fetch(p, k);
                    if (!data) {
                        error = 2;
                        break;
                    }
                    put(data, (size_t)k);
                    p += k;
                    left -= k;
                }
            }
            if (!error) {
                flushOut();
                writing = true;
                out.Flush();
                out.Close();
                writing = false;
            }
        } catch (const CFileException& e) {
            error = e.m_cause == CFileException::diskFull || writing ? 6 : (error ? error : 2);
        }
        delete[] m_readBuffer;
        m_readBuffer = nullptr;
        m_readBufferSize = 0;
        m_readAhead = kLoadReadAhead;
        m_file.Abort();
        out.Abort();
        if (!error) {
            // The old file is replaced only by a complete new one.
            try {
                CFile::Rename(tempPath, m_path);
            } catch (const CFileException&) {
                error = 1;
            }
            if (!error && m_dataEnd - m_deletedBytes != w)
                Log("Folderben a 'deleted' hamis ertek volt!\r\n");
        }
        if (error)
            DeleteFile(tempPath);
    }
    if (error) {
        CString reason, text, format;
        reason.LoadString(35499 + error);
        format.LoadString(34113);
        text.Format(format.c_str(), reason.c_str());
        HuxMessageBoxText(text, MB_OK, 9);
    }
}

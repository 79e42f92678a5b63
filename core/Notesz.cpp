/*
 * Keeps an address book in a file and a list of its entries in memory, and turns typed nicknames
 * into full addresses. The file is a head of 8 bytes, a magic number and a count of deleted bytes,
 * then records of mark, length, id and data. Loading comes first, since it finds the end of the
 * data where new records are appended. To change a stored entry, its record is deleted and a new
 * one written. Deleted records are marked, or cut off at the file's end, and the destructor
 * rewrites the file when marked ones exceed a fifth.
 */
#include "core/Notesz.h"
#include "platform/base/Resource.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <climits>
#include <vector>

#include <openssl/x509.h>

#include "core/AddressList.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/InstallSettings.h"
#include "core/ProfileKey.h"
#include "core/ShellSort.h"
#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"

namespace {

constexpr UINT kMsgDamaged = 34108;
constexpr UINT kMsgNotDeleted = 34109;
constexpr UINT kMsgNotSaved = 34110;
constexpr UINT kMsgNotClosed = 34111;
constexpr UINT kCloseErrorBase = 35499;
constexpr UINT kInfoNickname = 1141;
constexpr UINT kInfoName = 1142;
constexpr UINT kInfoNote = 1144;
constexpr int kMessagePicture = 9;

struct InformationService {
    BOOL known = FALSE; // given, or read from the installation settings
    CString mailbox;
    CString domain;
    std::unique_ptr<NoteszEntry> entry;
};

// The counter's start: the key table's default for its record.
LONG FirstLastId() {
    return (LONG)ProfileKey::MissingNumber(ProfileKey::Flat(1, FlatField::AddressBookLastId));
}
constexpr LONG kMaxEntryId = INT32_MAX;

// The counter has a profile field of its own, apart from the flat's posted-letter count.
DWORD LastIdKey(UINT flat) {
    return ProfileKey::Flat((int)flat, FlatField::AddressBookLastId);
}

LONG LoadNoteszLastId(UINT flat) {
    try {
        return (LONG)ProfileKey::ReadInt(HuxProfile(), LastIdKey(flat));
    } catch (const CFileException&) {
        return FirstLastId();
    }
}

void SaveNoteszLastId(UINT flat, LONG id) {
    try {
        HuxProfile().SetInt(LastIdKey(flat), (DWORD)id);
    } catch (const CFileException&) {
        // The ids stay unique without it: loading raises the counter to the largest id found.
    }
}

InformationService& Information() {
    static InformationService info;
    if (!info.known) {
        // Read once: the built-in entry is made once and kept.
        const CInstallSettings& settings = InstallSettings();
        info.mailbox = settings.Get(InstallKey::kInfoMailbox);
        info.domain = settings.Get(InstallKey::kInfoDomain);
        // A mailbox given without its domain lies in the service's domain.
        if (!info.mailbox.IsEmpty() && info.mailbox.Find('@') < 0 && !info.domain.IsEmpty())
            info.mailbox += "@" + info.domain;
        info.known = TRUE;
    }
    return info;
}

// The caller owns the result: CreateNewFile puts it in the book's list, InformationEntry keeps one
// apart for the whole program.
NoteszEntry* MakeInformationEntry() {
    auto* e = new NoteszEntry(LoadResourceString(kInfoName), Information().mailbox,
                              LoadResourceString(kInfoNickname), LoadResourceString(kInfoNote));
    e->m_entryId = 1;
    return e;
}

DWORD GetLong(const BYTE* p) {
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

void PutLong(std::string& out, DWORD v) {
    out += (char)(v & 0xFF);
    out += (char)((v >> 8) & 0xFF);
    out += (char)((v >> 16) & 0xFF);
    out += (char)(v >> 24);
}

// Reads the fields of one record's data. Past the end every byte reads as 0, as the NUL padding
// behind the data did for records of earlier versions, but nothing is ever read outside it.
class RecordReader {
public:
    RecordReader(const BYTE* data, size_t length) : m_p(data), m_n(length) {}
    BYTE Byte() {
        BYTE b = m_pos < m_n ? m_p[m_pos] : 0;
        ++m_pos;
        return b;
    }
    DWORD Long() {
        BYTE b[4];
        for (BYTE& x : b)
            x = Byte();
        return GetLong(b);
    }
    CString Text() {
        size_t begin = std::min(m_pos, m_n), end = begin;
        while (end < m_n && m_p[end] != 0)
            ++end;
        // A text without its NUL takes all that is left, and the position then lies past the end,
        // where Byte gives 0 and Left gives 0.
        m_pos = end + 1;
        return CString((const char*)m_p + begin, (int)(end - begin));
    }
    size_t Left() const { return m_pos < m_n ? m_n - m_pos : 0; }
    // Past the end this pointer lies outside the data, so compare the wanted length with Left()
    // before reading through it.
    const BYTE* Here() const { return m_p + m_pos; }
    void Skip(size_t n) { m_pos += n; }

private:
    const BYTE* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

bool InInformationDomain(const CString& email) {
    int at = email.Find('@');
    return at >= 0 && !Information().domain.IsEmpty() &&
           EqualsNoCaseAscii(email.Mid(at + 1), Information().domain);
}

} // namespace

// --- NoteszEntry

NoteszEntry::NoteszEntry(const char* name, const char* email, const char* nickname, const char* note)
    : m_name(name), m_email(email), m_nickname(nickname), m_note(note) {
    // A name in quotes loses them, so "Anna" with its quotes becomes Anna; the length test keeps a
    // single quote mark from counting as both ends.
    int n = m_name.GetLength();
    if (n >= 2 && m_name[0] == '"' && m_name[n - 1] == '"')
        m_name = m_name.Mid(1, n - 2);
}

NoteszEntry::~NoteszEntry() {
    X509_free(m_certificate);
}

void NoteszEntry::SetCertificate(X509* certificate) {
    // The entry owns its certificate: the old one is freed, except when the same pointer comes
    // again, which would leave a freed one in the field. X509_free takes null.
    if (certificate != m_certificate)
        X509_free(m_certificate);
    m_certificate = certificate;
}

CString NoteszEntry::FormatAddress() const {
    return FormatNameAddress(m_name, m_email);
}

// --- CNotesz

CNotesz::CNotesz(UINT flat, DWORD key, const char* path) : m_flat(flat), m_key(key) {
    if (path)
        m_path = path;
    else if (HuxApp())
        m_path = HuxApp()->MakePath(FileName(flat));
    else
        m_path = FileName(flat);
    // Despite its name the field holds the last id given out; NextEntryId steps it before
    // returning it.
    m_nextId = LoadNoteszLastId(flat);
}

CNotesz::~CNotesz() {
    // With data ending at 1000, more than 200 deleted bytes start the rewrite. The product is
    // worked out in 64 bits so that it cannot overflow.
    if (m_loaded && !m_unusable && (LONGLONG)m_deletedBytes * 5 > m_dataEnd)
        Compact();
    for (NoteszEntry* e : m_entries)
        delete e;
    m_entries.RemoveAll();
}

CString CNotesz::FileName(UINT flat) {
    CString name("Notesz");
    name += (char)('0' + flat);
    return name + ".Dat";
}

void CNotesz::SetInformationService(const char* mailbox, const char* domain) {
    InformationService& info = Information();
    // The built-in entry is dropped so that the next call of InformationEntry makes it from the
    // new values; references handed out before are no longer valid. A null mailbox clears known,
    // and the installation settings are then read again.
    info.entry.reset();
    info.known = mailbox != nullptr;
    info.mailbox = mailbox ? mailbox : "";
    info.domain = domain ? domain : "";
}

const NoteszEntry& CNotesz::InformationEntry() {
    if (!Information().entry)
        Information().entry.reset(MakeInformationEntry());
    return *Information().entry;
}

void CNotesz::LogText(const CString& text) const {
    if (HuxApp())
        HuxApp()->Log(text);
}

// The list owns the entry from here on. Standing at the end it may break the order, so the
// remembered key goes; Sort(-1) then does nothing until a real key is given.
void CNotesz::AddEntry(NoteszEntry* entry) {
    m_entries.Add(entry);
    m_sortKey = -1;
}

void CNotesz::Sort(int key) {
    if (key == -1 || key == -2)
        key = m_sortKey;
    else
        m_sortKey = key;
    if (key < 0 || key > 3)
        return;
    auto field = [key](const NoteszEntry* e) -> const CString& {
        return key == 0 ? e->m_nickname : key == 1 ? e->m_name : key == 2 ? e->m_email : e->m_note;
    };
    ShellSort(m_entries.GetData(), m_entries.GetSize(), [&](const NoteszEntry* a, const NoteszEntry* b) {
        return cp1250::CollateNoCase(field(a).view(), field(b).view()) < 0;
    });
}

// Frees the entry in memory but leaves the file alone. DeleteEntry needs the entry's offset and
// id, so it has to run before this.
void CNotesz::RemoveAt(int i) {
    delete m_entries[i];
    m_entries.RemoveAt(i);
}

LONG CNotesz::NextEntryId() {
    // Past the top of the range (a damaged file's id took it) ids start again from the bottom,
    // skipping every id an entry holds.
    auto inUse = [this](LONG id) {
        for (int i = 0; i < m_entries.GetSize(); ++i)
            if (m_entries[i]->m_entryId == id)
                return true;
        return false;
    };
    do {
        // As Load raises the counter to the largest id in the book, a step up gives an unused id
        // and needs no search. Only after the counter has started again at the bottom can an id be
        // taken, and from then on each one is tested.
        if (m_nextId >= kMaxEntryId || m_nextId < FirstLastId()) {
            m_nextId = FirstLastId() + 1;
            m_idsWrapped = TRUE;
        } else {
            ++m_nextId;
        }
    } while (m_idsWrapped && inUse(m_nextId));
    SaveNoteszLastId(m_flat, m_nextId);
    return m_nextId;
}

BOOL CNotesz::CreateNewFile() {
    CParaFile f(m_key);
    BOOL ok = f.Open(m_path, CFile::modeCreate | CFile::modeWrite);
    if (ok) {
        try {
            f.WriteLong(kMagic).WriteLong(0);
            f.Flush();
            f.Close();
        } catch (const CFileException&) {
            f.Abort();
            ok = FALSE;
        }
    }
    if (!ok) {
        LogText("Nem sikerült megnyitni a " + m_path + " file-t\r\n");
        // From now on neither WriteEntry nor DeleteEntry opens the file, and the destructor does
        // not compact it.
        m_unusable = TRUE;
        return FALSE;
    }
    // The data end must be set before WriteEntry, which puts the first record there, right behind
    // the 8-byte head.
    m_dataEnd = 8;
    m_deletedBytes = 0;
    NoteszEntry* info = MakeInformationEntry();
    AddEntry(info);
    WriteEntry(info);
    return TRUE;
}

// Keeps the damaged file beside the book, renamed when it is to be replaced, else copied.
void CNotesz::SaveDamagedCopy(BOOL moveAside) {
    CString aside = m_path + ".bad";
    for (int n = 2; FileExists(aside) && n < 1000; ++n)
        aside.Format("%s.bad%d", m_path.c_str(), n);
    try {
        if (moveAside) {
            CFile::Rename(m_path, aside);
            return;
        }
        CFile in, out;
        if (!in.Open(m_path, CFile::modeRead) || !out.Open(aside, CFile::modeCreate | CFile::modeWrite))
            return;
        std::vector<char> buf(65536);
        for (UINT n; (n = in.Read(buf.data(), (UINT)buf.size())) > 0;)
            out.Write(buf.data(), n);
        out.Flush();
        out.Close();
    } catch (const CFileException&) {
        // Load has to know that the move failed, because it would otherwise create a new file over
        // the old one. A failed copy is merely removed again.
        if (moveAside)
            throw;
        DeleteFile(aside);
    }
}

void CNotesz::Load() {
    if (m_loaded)
        return;
    // Set before anything is read: CreateNewFile calls WriteEntry, which refuses while the book is
    // not loaded. It also means that a failed load is not tried again.
    m_loaded = 1;
    m_file.SetKey(m_key);
    m_sortKey = -1;
    CFileException openError;
    if (!m_file.Open(m_path, CFile::modeRead, &openError)) {
        // Only a missing book is made anew; any other failure must leave the file alone.
        if (openError.m_cause == CFileException::fileNotFound) {
            CreateNewFile();
        } else {
            LogText("Nem sikerült megnyitni a " + m_path + " file-t\r\n");
            m_unusable = TRUE;
        }
        return;
    }
    // The offset of the record being read. It moves on only when a record is complete, so after
    // damage it marks the end of the good part.
    LONGLONG pos = 8;
    BOOL badHead = FALSE;
    try {
        LONGLONG fileLength = (LONGLONG)m_file.GetLength();
        BYTE head[8];
        if (m_file.Read(head, 8) < 8 || GetLong(head) != kMagic) {
            badHead = TRUE;
        } else {
            // A count beyond the file is damage; at most the whole file, so that the next
            // close compacts the book and writes the true count.
            DWORD deleted = GetLong(head + 4);
            m_deletedBytes = (LONG)((LONGLONG)deleted > fileLength ? fileLength : (LONGLONG)deleted);
            std::vector<BYTE> data;
            for (;;) {
                BYTE rec[9];
                // Fewer than 9 bytes left end the book without counting as damage. m_dataEnd is
                // then set before them, so the next record written covers them.
                if (m_file.Read(rec, 9) < 9)
                    break;
                BYTE mark = rec[0];
                LONG length = (LONG)GetLong(rec + 1);
                LONG id = (LONG)GetLong(rec + 5);
                // 9 is the mark, the length and the id: a record at 8 with length 40 ends at 57.
                // The sum is in 64 bits, so a wrong length cannot wrap round before it is tested.
                LONGLONG end = pos + 9 + length;
                if (length < 0 || length > kMaxRecordLength || (mark != kLiveMark && mark != kDeletedMark) ||
                    end > fileLength || end > 0x7FFFFFFF) {
                    m_damaged = TRUE;
                    break;
                }
                if (mark == kDeletedMark) {
                    m_file.Seek(end, CFile::begin);
                    pos = end;
                    continue;
                }
                data.assign((size_t)length, 0);
                if (m_file.Read(data.data(), (UINT)length) < (UINT)length) {
                    LogText("Error while reading file " + m_path + ".\r\n");
                    m_damaged = TRUE;
                    break;
                }
                RecordReader r(data.data(), data.size());
                CString nickname = r.Text(), name = r.Text(), email = r.Text(), note = r.Text();
                auto* entry = new NoteszEntry(name, email, nickname, note);
                DWORD certLength = r.Long();
                if (certLength != 0) {
                    X509* cert = nullptr;
                    const unsigned char* p = r.Here();
                    if (certLength <= r.Left())
                        cert = d2i_X509(nullptr, &p, (long)certLength);
                    if (!cert) {
                        LogText("Error while reading file " + m_path + ". (invalid X509)\r\n");
                        delete entry;
                        m_damaged = TRUE;
                        break;
                    }
                    entry->SetCertificate(cert);
                    // d2i_X509 has moved p behind the certificate. For a block of 802 bytes with a
                    // certificate of 800, used is 800: byte 800 is the strong flag and byte 801
                    // the AES flag. A block of 801 has no AES byte and that setting keeps its
                    // default.
                    size_t used = (size_t)(p - r.Here());
                    if (used < certLength)
                        entry->m_strongEncryption = r.Here()[used] != 0;
                    if (used + 1 < certLength)
                        entry->m_aesEncryption = r.Here()[used + 1] != 0;
                    r.Skip(certLength);
                }
                // 1 and 2 are a stored choice. 0 also comes back when the record ends before this
                // byte; then the address decides, and one in the service's domain is not
                // encrypted.
                BYTE choice = r.Byte();
                if (choice == 1)
                    entry->m_doNotEncrypt = 1;
                else if (choice == 2)
                    entry->m_doNotEncrypt = 0;
                else if (choice == 0)
                    entry->m_doNotEncrypt = InInformationDomain(email) ? 1 : 0;
                entry->m_storedLength = length;
                entry->m_entryId = id;
                entry->m_fileOffset = (LONG)pos;
                if (id > m_nextId)
                    m_nextId = id;
                AddEntry(entry);
                pos = end;
            }
        }
    } catch (const CFileException&) {
        LogText("Error while reading file " + m_path + ".\r\n");
        m_damaged = TRUE;
    }
    m_file.Abort();
    m_sortKey = -1;
    if (badHead) {
        // The bad file is kept aside for the user; only then an empty book takes its place.
        BOOL keptAside = TRUE;
        try {
            SaveDamagedCopy(TRUE);
        } catch (const CFileException&) {
            keptAside = FALSE;
        }
        HuxMessageBox(kMsgDamaged, MB_OK, kMessagePicture);
        if (keptAside) {
            CreateNewFile();
        } else {
            LogText("Nem sikerült megnyitni a " + m_path + " file-t\r\n");
            m_unusable = TRUE;
        }
        return;
    }
    m_dataEnd = (LONG)pos;
    if (m_damaged) {
        HuxMessageBox(kMsgDamaged, MB_OK, kMessagePicture);
        // The copy comes before the cut: SetLength removes the first unreadable record and all
        // that follows it.
        SaveDamagedCopy(FALSE);
        try {
            m_file.Open(m_path, CFile::modeReadWrite);
            m_file.SetLength((ULONGLONG)m_dataEnd);
            m_file.Close();
        } catch (const CFileException&) {
            m_file.Abort();
        }
    }
}

BOOL CNotesz::WriteEntry(NoteszEntry* entry) {
    // A record that is still in the file would be read back twice.
    if (!m_loaded || m_unusable || entry->m_fileOffset >= 0) {
        HuxMessageBox(kMsgNotSaved, MB_OK, kMessagePicture);
        return FALSE;
    }
    std::string der;
    if (entry->m_certificate) {
        // The first call with a null pointer only gives the size. The second writes the bytes and
        // moves p, which is why p is a separate variable.
        int n = i2d_X509(entry->m_certificate, nullptr);
        if (n > 0) {
            der.resize((size_t)n);
            auto* p = (unsigned char*)der.data();
            n = i2d_X509(entry->m_certificate, &p);
        }
        if (n <= 0) {
            HuxMessageBox(kMsgNotSaved, MB_OK, kMessagePicture);
            return FALSE;
        }
    }
    // Texts end at their first NUL, as the reader will see them.
    const char* texts[4] = {entry->m_nickname, entry->m_name, entry->m_email, entry->m_note};
    std::string data;
    for (const char* t : texts)
        data.append(t, strlen(t) + 1);
    // The AES byte only when announced: every other record keeps the block of the old form.
    const bool aes = !der.empty() && entry->m_aesEncryption;
    // The length covers the certificate and the flag bytes behind it: 800 bytes give 801, or 802
    // with the AES byte. Load tells the two forms apart by this count.
    PutLong(data, der.empty() ? 0 : (DWORD)der.size() + (aes ? 2 : 1));
    if (!der.empty()) {
        data += der;
        data += (char)(entry->m_strongEncryption ? 1 : 0);
        if (aes)
            data += (char)1;
    }
    // Never 0, which would make Load choose by the address's domain instead.
    data += (char)(entry->m_doNotEncrypt ? 1 : 2);
    // A longer record would make the reader stop here and lose every entry behind it.
    if ((LONG)data.size() > kMaxRecordLength) {
        HuxMessageBox(kMsgNotSaved, MB_OK, kMessagePicture);
        return FALSE;
    }
    std::string record;
    record += (char)kLiveMark;
    PutLong(record, (DWORD)data.size());
    PutLong(record, (DWORD)entry->m_entryId);
    record += data;

    m_file.SetKey(m_key);
    if (!m_file.Open(m_path, CFile::modeWrite)) {
        HuxMessageBox(kMsgNotSaved, MB_OK, kMessagePicture);
        return FALSE;
    }
    try {
        m_file.Seek(m_dataEnd, CFile::begin);
        m_file.Write(record.data(), (UINT)record.size());
        m_file.Flush();
        m_file.Close();
    } catch (const CFileException&) {
        // Whatever part of the record reached the disk is taken back.
        try {
            m_file.SetLength((ULONGLONG)m_dataEnd);
        } catch (const CFileException&) {
        }
        m_file.Abort();
        HuxMessageBox(kMsgNotSaved, MB_OK, kMessagePicture);
        return FALSE;
    }
    // These change only after the file was closed without error. After a failure the offset stays
    // negative, and the entry can be written again. With m_dataEnd 57 and 40 bytes of data the
    // offset is 57 and the new end 106.
    entry->m_fileOffset = m_dataEnd;
    entry->m_storedLength = (LONG)data.size();
    m_dataEnd += (LONG)record.size();
    return TRUE;
}

BOOL CNotesz::DeleteEntry(NoteszEntry* entry) {
    LONG offset = entry->m_fileOffset, length = entry->m_storedLength;
    if (offset < 0)
        return TRUE;
    if (!m_loaded || m_unusable) {
        HuxMessageBox(kMsgNotDeleted, MB_OK, kMessagePicture);
        return FALSE;
    }
    m_file.SetKey(m_key);
    if (!m_file.Open(m_path, CFile::modeReadWrite)) {
        HuxMessageBox(kMsgNotDeleted, MB_OK, kMessagePicture);
        return FALSE;
    }
    try {
        // Only the entry's own live record may be marked or cut.
        BYTE head[9];
        m_file.Seek(offset, CFile::begin);
        LONGLONG end = (LONGLONG)offset + 9 + length;
        // Mark, length and id must all match what the entry remembers; a stale offset would
        // otherwise change another entry's record.
        if (length < 0 || m_file.Read(head, 9) < 9 || head[0] != kLiveMark ||
            (LONG)GetLong(head + 1) != length || (LONG)GetLong(head + 5) != entry->m_entryId ||
            end > (LONGLONG)m_file.GetLength()) {
            m_file.Abort();
            LogText("NoteszNev: a bejegyzes nem talalhato a file-ban!\r\n");
            HuxMessageBox(kMsgNotDeleted, MB_OK, kMessagePicture);
            return FALSE;
        }
        if (end < m_dataEnd) {
            BYTE mark = kDeletedMark;
            m_file.Seek(offset, CFile::begin);
            m_file.Write(&mark, 1);
            // The count of deleted bytes lies at offset 4, behind the magic number. m_deletedBytes
            // follows only after the close, so a failed write leaves it as it was.
            m_file.Seek(4, CFile::begin);
            m_file.WriteLong((DWORD)(m_deletedBytes + 9 + length));
            m_file.Flush();
            m_file.Close();
            m_deletedBytes += 9 + length;
        } else {
            if (end > m_dataEnd)
                LogText("NoteszNev tulnyulik a file-on!\r\n");
            // The last record is cut off instead of marked, so it leaves no deleted bytes and the
            // next record takes its place.
            m_file.SetLength((ULONGLONG)offset);
            m_file.Flush();
            m_file.Close();
            m_dataEnd = offset;
        }
    } catch (const CFileException&) {
        m_file.Abort();
        HuxMessageBox(kMsgNotDeleted, MB_OK, kMessagePicture);
        return FALSE;
    }
    // -1 lets WriteEntry accept the entry again, for instance with changed fields.
    entry->m_fileOffset = -1;
    return TRUE;
}

// The live records go to a new file beside the book, which replaces it only when complete, so
// that a failure part-way leaves the old file as it was.
void CNotesz::Compact() {
    // The number picks the message: 1 is a file that cannot be opened, 2 and 3 are trouble reading
    // or a bad record, 6 is a failed write. Added to kCloseErrorBase, 1 gives string 35500.
    int error = 0;
    CString tmpPath = m_path + ".tmp";
    CParaFile in(m_key), out(m_key);
    LONGLONG written = 8;
    if (!in.Open(m_path, CFile::modeRead) || !out.Open(tmpPath, CFile::modeCreate | CFile::modeWrite))
        error = 1;
    auto write = [&](const void* p, UINT n) {
        try {
            out.Write(p, n);
            return true;
        } catch (const CFileException&) {
            error = 6;
            return false;
        }
    };
    auto read = [&](void* p, UINT n) {
        try {
            return in.Read(p, n);
        } catch (const CFileException&) {
            return 0u;
        }
    };
    BYTE fileHead[8] = {};
    // Lowest byte first, as GetLong reads it. The last four bytes stay 0, the count of deleted
    // bytes in the new file.
    for (int i = 0; i < 4; ++i)
        fileHead[i] = (BYTE)(kMagic >> (8 * i));
    if (!error && write(fileHead, 8)) {
        std::vector<BYTE> data;
        LONGLONG r = 8;
        try {
            in.Seek(8, CFile::begin);
        } catch (const CFileException&) {
            error = 2;
        }
        // Stops at the known end of the data, so bytes that Load left out are not copied.
        while (!error && r < m_dataEnd) {
            BYTE head[9];
            if (read(head, 9) < 9) {
                error = 2;
                break;
            }
            LONG length = (LONG)GetLong(head + 1);
            if (length < 0 || length > kMaxRecordLength ||
                (head[0] != kLiveMark && head[0] != kDeletedMark)) {
                error = 3;
                break;
            }
            r += 9 + length;
            if (head[0] == kDeletedMark) {
                try {
                    in.Seek(r, CFile::begin);
                } catch (const CFileException&) {
                    error = 2;
                }
                continue;
            }
            data.resize((size_t)length);
            if (read(data.data(), (UINT)length) < (UINT)length) {
                error = 3;
                break;
            }
            if (!write(head, 9) || !write(data.data(), (UINT)length))
                break;
            written += 9 + length;
        }
    }
    in.Abort();
    if (!error) {
        try {
            out.Flush();
            out.Close();
            CFile::Rename(tmpPath, m_path);
        } catch (const CFileException&) {
            error = 6;
        }
    }
    if (error) {
        out.Abort();
        DeleteFile(tmpPath);
        CString text = LoadResourceString(kMsgNotClosed);
        text.Replace("%s", LoadResourceString(kCloseErrorBase + error));
        HuxMessageBoxText(text, MB_OK, kMessagePicture);
        return;
    }
    // The old length less the deleted bytes should be what was written; a difference means the
    // stored count was wrong, and the values just counted replace it.
    if ((LONGLONG)m_dataEnd - m_deletedBytes != written)
        LogText("Noteszben a 'deleted' hamis ertek volt!\r\n");
    // The entries keep their old offsets, which no longer fit the new file. That suits the
    // destructor, which deletes them next; another caller would have to set them anew.
    m_dataEnd = (LONG)written;
    m_deletedBytes = 0;
}

// --- ResolveRecipients

CString CNotesz::ResolveRecipients(const CString& item) const {
    // For 'cc: anna ' s ends at 4 and e at 7: 'anna' is looked up, and the result is 'cc: ', the
    // full address and the last blank. An empty result means that nothing was found.
    int n = item.GetLength();
    int s = 0;
    while (s < n && IsListBlank((unsigned char)item[s]))
        ++s;
    int e = n - 1;
    while (e >= s && IsListBlank((unsigned char)item[e]))
        --e;
    if (s <= e) {
        if (EqualsNoCaseAscii(item.Mid(s, 3), "cc:"))
            s += 3;
        else if (EqualsNoCaseAscii(item.Mid(s, 4), "bcc:"))
            s += 4;
        while (s <= e && IsListBlank((unsigned char)item[s]))
            ++s;
    }
    if (s > e)
        return CString();
    CString name = item.Mid(s, e - s + 1);
    CString expanded;
    // The first match in the present order of the list wins, so with a nickname used twice the
    // result depends on the last sort.
    for (NoteszEntry* entry : m_entries) {
        if (EqualsNoCaseAscii(entry->m_nickname, name)) {
            expanded = entry->FormatAddress();
            break;
        }
    }
    if (expanded.IsEmpty() && EqualsNoCaseAscii(item, "info"))
        expanded = InformationEntry().FormatAddress();
    if (expanded.IsEmpty())
        return CString();
    return item.Left(s) + expanded + item.Mid(e + 1);
}

#include "core/CProfileStore.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/base/FileSystem.h"
#include "platform/base/Time.h"

namespace {

DWORD GetLong(const BYTE* p) {
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

void PutLong(BYTE* p, DWORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

// The journal: magic, total size, the file's length before and after, the number of writes, then
// each write as offset, length and bytes, and a check sum over everything before it.
constexpr DWORD kJournalMagic = 0x4A50524Fu;
constexpr DWORD kJournalHead = 20;
// One write() into one page of the file is never torn by a kill, so it needs no journal.
constexpr DWORD kPageSize = 4096;

DWORD CheckSum(const BYTE* p, size_t n) {
    DWORD h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

} // namespace

// Opens the file for one operation unless it is open already, and closes it again afterwards.
class CProfileStore::FileUse {
public:
    FileUse(CProfileStore& store, BOOL readOnly) : m_store(store), m_opened(store.m_mode == modeClosed) {
        CFileException e;
        if (!m_store.OpenFile(readOnly, &e))
            throw e;
    }
    ~FileUse() {
        if (m_opened && m_store.m_mode != modeClosed) {
            m_store.m_file.Abort();
            m_store.m_mode = modeClosed;
        }
    }
    // Closes on the normal path, where an error of the close still reaches the caller.
    void Done() {
        if (m_opened)
            m_store.CloseFile();
    }

private:
    CProfileStore& m_store;
    BOOL m_opened;
};

CProfileStore& HuxProfile() {
    static CProfileStore store;
    return store;
}

CString CProfileStore::JournalPath() const {
    return m_path + ".jnl";
}

BOOL CProfileStore::OpenFile(BOOL readOnly, CFileException* error) {
    if (m_mode == modeWriting || (m_mode == modeReading && readOnly))
        return TRUE;
    if (m_mode == modeReading)
        CloseFile();
    m_mode = modeClosed;
    if (readOnly) {
        if (!m_file.Open(m_path, CFile::modeRead, error))
            return FALSE;
        m_mode = modeReading;
        return TRUE;
    }
    if (!m_file.Open(m_path, CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate, error))
        return FALSE;
    m_mode = modeWriting;
    // A new file gets its head. A file cut short inside the head (it passed Open with its magic)
    // gets the head completed, so that records written now start where the scan looks for them.
    try {
        if (m_file.GetLength() < 8) {
            BYTE head[8];
            PutLong(head, kMagic);
            PutLong(head + 4, m_version);
            m_file.Seek(0, CFile::begin);
            m_file.Write(head, 8);
        }
    } catch (const CFileException& e) {
        m_file.Abort();
        m_mode = modeClosed;
        if (error)
            *error = e;
        return FALSE;
    }
    return TRUE;
}

void CProfileStore::CloseFile() {
    if (m_mode == modeClosed)
        return;
    m_mode = modeClosed;
    try {
        m_file.Close();
    } catch (...) {
        m_file.Abort();
        throw;
    }
}

BOOL CProfileStore::Open(const char* path) {
    m_file.Abort();
    m_mode = modeClosed;
    m_entries.clear();
    m_version = 0;
    m_errorKind = errorNotOpened;
    m_created = FALSE;
    m_keptCopy.Empty();
    m_path = path ? path : "";
    m_file.SetKey(kProfileFileKey);

    if (!OpenFile(TRUE)) {
        m_created = TRUE;
        if (!OpenFile(FALSE))
            return FALSE;
    }
    BOOL ok = FALSE;
    try {
        m_errorKind = errorNone;
        // An update that a kill or a full disk interrupted is completed before anything is read.
        if (FileExists(JournalPath())) {
            CloseFile();
            if (!OpenFile(FALSE)) {
                m_errorKind = errorNotOpened;
                return FALSE;
            }
            ReplayJournal();
        }
        ok = Scan();
        CloseFile();
    } catch (const CFileException&) {
        // A read error says nothing about the content: the file is not called damaged.
        m_file.Abort();
        m_mode = modeClosed;
        m_errorKind = errorNotOpened;
        ok = FALSE;
    }
    if (!ok)
        m_entries.clear();
    return ok;
}

BOOL CProfileStore::Scan() {
    ULONGLONG fileLength = m_file.GetLength();
    if (fileLength < 4)
        return FALSE;
    // Offsets in the directory are 32-bit.
    if (fileLength > 0xFFFFFFFFull)
        return FALSE;
    std::unique_ptr<BYTE[]> image(new BYTE[(size_t)fileLength]);
    m_file.Seek(0, CFile::begin);
    UINT got = m_file.Read(image.get(), (UINT)fileLength);
    if (got < fileLength)
        return FALSE;
    if (GetLong(image.get()) != kMagic)
        return FALSE;
    BYTE version[4] = {};
    memcpy(version, image.get() + 4, fileLength < 8 ? (size_t)fileLength - 4 : 4);
    m_version = GetLong(version);

    // Every good record is kept; the scan stops at the first one that fails its test, and the
    // file is cut there once a copy of it is kept aside.
    ULONGLONG offset = 8;
    ULONGLONG damagedAt = 0, wholeEnd = fileLength;
    while (offset < fileLength) {
        if (fileLength - offset < kHeadSize) {
            damagedAt = offset;
            break;
        }
        const BYTE* head = image.get() + offset;
        DWORD key = GetLong(head);
        LONG length = (LONG)GetLong(head + 4);
        WORD type = (WORD)(head[8] | (head[9] << 8));
        // A number is always 4 bytes; any other length would be read or rewritten past its end.
        if (length < 0 || (ULONGLONG)length + kHeadSize > fileLength || type > typeBlob ||
            (type == typeInt && length != 4)) {
            damagedAt = offset;
            break;
        }
        m_entries.push_back({type, key, (DWORD)(offset + kHeadSize), (DWORD)length});
        offset += kHeadSize + (ULONGLONG)length;
        // A last record whose data runs past the end is taken; its missing bytes read as zeros.
        if (offset > fileLength)
            wholeEnd = offset;
    }
    if (damagedAt != 0 && m_entries.empty())
        return FALSE;
    if (damagedAt == 0 && wholeEnd == fileLength)
        return TRUE;
    // The file is mended in place, so that new records go behind the last good one.
    if (damagedAt != 0)
        KeepCopy(image.get(), (size_t)fileLength);
    CloseFile();
    CFileException e;
    if (!OpenFile(FALSE, &e))
        throw e;
    if (damagedAt != 0) {
        m_file.SetLength(damagedAt);
    } else {
        // Written as scrambled zeros, so that the missing bytes read as zeros.
        std::vector<BYTE> zeros((size_t)(wholeEnd - fileLength));
        try {
            m_file.Seek((LONGLONG)fileLength, CFile::begin);
            m_file.Write(zeros.data(), (UINT)zeros.size());
        } catch (const CFileException&) {
            // No room for it: the record that was never whole goes instead.
            m_file.SetLength(m_entries.back().dataOffset - kHeadSize);
            m_entries.pop_back();
        }
    }
    return TRUE;
}

void CProfileStore::KeepCopy(const BYTE* image, size_t length) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    CString kept;
    kept.Format("%s.%04u%02u%02u-%02u%02u%02u.bad", m_path.c_str(), t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
    for (int n = 2; FileExists(kept) && n < 1000; ++n)
        kept.Format("%s.%04u%02u%02u-%02u%02u%02u-%d.bad", m_path.c_str(), t.wYear, t.wMonth, t.wDay, t.wHour,
                    t.wMinute, t.wSecond, n);
    // The copy holds the file's bytes as they are on disk, scrambled.
    std::vector<BYTE> raw(image, image + length);
    m_file.Scramble(raw.data(), (UINT)length, 0);
    if (!WriteFileAtomically(kept, raw.data(), length))
        throw CFileException(CFileException::diskFull, 0, kept);
    m_keptCopy = kept;
}

BOOL CProfileStore::DeleteFile() {
    m_file.Abort();
    m_mode = modeClosed;
    m_entries.clear();
    m_errorKind = errorNotOpened;
    try {
        CFile::Remove(m_path);
    } catch (const CFileException&) {
        return FALSE;
    }
    // A journal left behind belongs to the old file.
    ::DeleteFile(JournalPath());
    return TRUE;
}

int CProfileStore::Find(DWORD key, WORD type) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key == key && m_entries[i].type == type)
            return (int)i;
    return -1;
}

std::unique_ptr<BYTE[]> CProfileStore::LoadData(const ProfileEntry& entry) {
    // Zero-filled, so that bytes missing from a file shortened behind our back read as zeros.
    std::unique_ptr<BYTE[]> data(new BYTE[entry.length > 0 ? entry.length : 1]());
    m_file.Seek(entry.dataOffset, CFile::begin);
    m_file.Read(data.get(), entry.length);
    return data;
}

DWORD CProfileStore::GetInt(DWORD key, DWORD missing) {
    int i = Find(key, typeInt);
    if (i < 0)
        return missing;
    FileUse use(*this, TRUE);
    std::unique_ptr<BYTE[]> data = LoadData(m_entries[(size_t)i]);
    use.Done();
    return GetLong(data.get());
}

CString CProfileStore::GetString(DWORD key, const char* missing) {
    int i = Find(key, typeString);
    if (i < 0)
        return CString(missing);
    FileUse use(*this, TRUE);
    DWORD length = m_entries[(size_t)i].length;
    std::unique_ptr<BYTE[]> data = LoadData(m_entries[(size_t)i]);
    use.Done();
    const void* nul = memchr(data.get(), 0, length);
    return CString((const char*)data.get(), nul ? (int)((const BYTE*)nul - data.get()) : (int)length);
}

std::unique_ptr<CMemStream> CProfileStore::GetBlob(DWORD key) {
    int i = Find(key, typeBlob);
    if (i < 0)
        return nullptr;
    FileUse use(*this, TRUE);
    DWORD length = m_entries[(size_t)i].length;
    std::unique_ptr<BYTE[]> data = LoadData(m_entries[(size_t)i]);
    use.Done();
    return std::make_unique<CMemStream>(data.get(), length);
}

void CProfileStore::SetInt(DWORD key, DWORD value) {
    BYTE data[4];
    PutLong(data, value);
    Set(key, typeInt, data, 4);
}

void CProfileStore::SetString(DWORD key, const CString& text) {
    Set(key, typeString, text.c_str(), (DWORD)text.GetLength());
}

void CProfileStore::SetBlob(DWORD key, const CMemStream& stream) {
    Set(key, typeBlob, stream.GetData(), stream.GetLength());
}

void CProfileStore::Set(DWORD key, WORD type, const void* data, DWORD length) {
    // The scan takes lengths as signed.
    if (length > 0x7FFFFFFFu - kHeadSize)
        throw CFileException(CFileException::diskFull, 0, m_path);
    FileUse use(*this, FALSE);
    BeginUpdate();
    int i = Find(key, type);
    if (i >= 0 && m_entries[(size_t)i].length == length) {
        // In place: the directory does not change.
        Put(m_entries[(size_t)i].dataOffset, data, length);
        try {
            Commit();
        } catch (...) {
            m_patches.clear();
            throw;
        }
        use.Done();
        return;
    }
    std::vector<ProfileEntry> before = m_entries;
    try {
        if (i >= 0)
            FreeRecord(i);
        WriteRecord({type, key, kUnplaced, length}, data);
        Commit();
    } catch (...) {
        m_entries = std::move(before);
        m_patches.clear();
        throw;
    }
    use.Done();
}

void CProfileStore::Delete(DWORD key) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // Free space has key 0 too but is no record of anyone's.
        if (m_entries[i].key != key || m_entries[i].type == typeFree)
            continue;
        FileUse use(*this, FALSE);
        BeginUpdate();
        std::vector<ProfileEntry> before = m_entries;
        try {
            FreeRecord((int)i);
            Commit();
        } catch (...) {
            m_entries = std::move(before);
            m_patches.clear();
            throw;
        }
        use.Done();
        return;
    }
}

void CProfileStore::BeginUpdate() {
    m_patches.clear();
    m_oldEnd = m_file.GetLength();
    m_newEnd = m_oldEnd;
}

void CProfileStore::Put(DWORD offset, const void* data, DWORD length) {
    if (length == 0)
        return;
    Patch p;
    p.offset = offset;
    p.bytes.assign((const BYTE*)data, (const BYTE*)data + length);
    if ((ULONGLONG)offset + length > m_newEnd)
        m_newEnd = (ULONGLONG)offset + length;
    m_patches.push_back(std::move(p));
}

void CProfileStore::WriteHead(DWORD place, DWORD key, DWORD length, WORD type) {
    BYTE head[kHeadSize];
    PutLong(head, key);
    PutLong(head + 4, length);
    head[8] = (BYTE)type;
    head[9] = (BYTE)(type >> 8);
    Put(place, head, kHeadSize);
}

// Writes the collected changes so that a kill or a full disk at any moment leaves the old or the
// new state. A change that is one write inside one page of the file goes straight to it; any other
// is first written whole to the journal, which the next open replays when it is still there.
void CProfileStore::Commit() {
    if (m_patches.empty())
        return;
    if (m_patches.size() == 1) {
        const Patch& p = m_patches[0];
        ULONGLONG end = (ULONGLONG)p.offset + p.bytes.size();
        if (end <= m_oldEnd && p.bytes.size() <= 2048 && p.offset / kPageSize == (end - 1) / kPageSize) {
            m_file.Seek(p.offset, CFile::begin);
            m_file.Write(p.bytes.data(), (UINT)p.bytes.size());
            m_patches.clear();
            return;
        }
    }
    std::vector<BYTE> journal(kJournalHead);
    for (const Patch& p : m_patches) {
        size_t at = journal.size();
        journal.resize(at + 8 + p.bytes.size());
        PutLong(journal.data() + at, p.offset);
        PutLong(journal.data() + at + 4, (DWORD)p.bytes.size());
        memcpy(journal.data() + at + 8, p.bytes.data(), p.bytes.size());
    }
    journal.resize(journal.size() + 4);
    PutLong(journal.data(), kJournalMagic);
    PutLong(journal.data() + 4, (DWORD)journal.size());
    PutLong(journal.data() + 8, (DWORD)m_oldEnd);
    PutLong(journal.data() + 12, (DWORD)m_newEnd);
    PutLong(journal.data() + 16, (DWORD)m_patches.size());
    PutLong(journal.data() + journal.size() - 4, CheckSum(journal.data(), journal.size() - 4));

    CParaFile jnl(kProfileFileKey);
    CFileException e;
    if (!jnl.Open(JournalPath(), CFile::modeCreate | CFile::modeReadWrite, &e))
        throw e;
    try {
        jnl.Write(journal.data(), (UINT)journal.size());
    } catch (...) {
        // Not written whole, so never replayed; the store itself is untouched.
        jnl.Abort();
        ::DeleteFile(JournalPath());
        throw;
    }
    jnl.Close();
    ApplyPatches(m_patches, m_oldEnd);
    ::DeleteFile(JournalPath());
    m_patches.clear();
}

// New bytes behind the old end go first: when the disk is full there, the file is cut back to
// its old length before any record inside it has changed.
void CProfileStore::ApplyPatches(const std::vector<Patch>& patches, ULONGLONG oldEnd) {
    for (int pass = 0; pass < 2; ++pass) {
        for (const Patch& p : patches) {
            if ((p.offset >= oldEnd) != (pass == 0))
                continue;
            try {
                m_file.Seek(p.offset, CFile::begin);
                m_file.Write(p.bytes.data(), (UINT)p.bytes.size());
            } catch (...) {
                if (pass == 0) {
                    try {
                        m_file.SetLength(oldEnd);
                        ::DeleteFile(JournalPath());
                    } catch (...) {
                    }
                }
                throw;
            }
        }
    }
}

void CProfileStore::ReplayJournal() {
    std::vector<Patch> patches;
    ULONGLONG oldEnd = 0, newEnd = 0;
    {
        CParaFile jnl(kProfileFileKey);
        if (!jnl.Open(JournalPath(), CFile::modeRead))
            return;
        ULONGLONG size = jnl.GetLength();
        std::vector<BYTE> journal(size < kJournalHead + 4 || size > 0x7FFFFFFF ? 0 : (size_t)size);
        if (!journal.empty() && jnl.Read(journal.data(), (UINT)journal.size()) != journal.size())
            journal.clear();
        jnl.Abort();
        // A journal not written whole was written before the store was touched: nothing to do.
        if (journal.size() < kJournalHead + 4 || GetLong(journal.data()) != kJournalMagic ||
            GetLong(journal.data() + 4) != journal.size() ||
            GetLong(journal.data() + journal.size() - 4) != CheckSum(journal.data(), journal.size() - 4)) {
            ::DeleteFile(JournalPath());
            return;
        }
        oldEnd = GetLong(journal.data() + 8);
        newEnd = GetLong(journal.data() + 12);
        DWORD count = GetLong(journal.data() + 16);
        size_t at = kJournalHead, stop = journal.size() - 4;
        for (DWORD i = 0; i < count; ++i) {
            if (stop - at < 8 || stop - at - 8 < GetLong(journal.data() + at + 4)) {
                ::DeleteFile(JournalPath());
                return;
            }
            Patch p;
            p.offset = GetLong(journal.data() + at);
            DWORD n = GetLong(journal.data() + at + 4);
            p.bytes.assign(journal.data() + at + 8, journal.data() + at + 8 + n);
            at += 8 + n;
            patches.push_back(std::move(p));
        }
    }
    // The file may have reached any length between the two; what lies behind the new end is not ours.
    ULONGLONG now = m_file.GetLength();
    if (now < oldEnd || now > std::max(oldEnd, newEnd)) {
        ::DeleteFile(JournalPath());
        return;
    }
    ApplyPatches(patches, now >= newEnd ? newEnd : oldEnd);
    ::DeleteFile(JournalPath());
}

void CProfileStore::WriteRecord(ProfileEntry entry, const void* data) {
    const ULONGLONG needed = entry.length;
    int fit = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const ProfileEntry& e = m_entries[i];
        if (e.type == typeFree && (e.length == needed || e.length >= needed + kHeadSize)) {
            fit = (int)i;
            break;
        }
    }
    if (fit < 0) {
        ULONGLONG end = m_newEnd;
        if (end + kHeadSize + needed > 0xFFFFFFFFull)
            throw CFileException(CFileException::diskFull, 0, m_path);
        WriteHead((DWORD)end, entry.key, entry.length, entry.type);
        Put((DWORD)end + kHeadSize, data, entry.length);
        entry.dataOffset = (DWORD)(end + kHeadSize);
        m_entries.push_back(entry);
        return;
    }
    ProfileEntry& space = m_entries[(size_t)fit];
    const DWORD place = space.dataOffset - kHeadSize;
    if (space.length == needed) {
        WriteHead(place, entry.key, entry.length, entry.type);
        Put(place + kHeadSize, data, entry.length);
        m_entries.erase(m_entries.begin() + fit);
    } else {
        DWORD restOffset = space.dataOffset + entry.length + kHeadSize;
        DWORD restLength = space.length - entry.length - kHeadSize;
        WriteHead(restOffset - kHeadSize, 0, restLength, typeFree);
        WriteHead(place, entry.key, entry.length, entry.type);
        Put(place + kHeadSize, data, entry.length);
        space.dataOffset = restOffset;
        space.length = restLength;
        space.key = 0;
    }
    entry.dataOffset = place + kHeadSize;
    m_entries.push_back(entry);
}

void CProfileStore::FreeRecord(int index) {
    const ProfileEntry gone = m_entries[(size_t)index];
    const DWORD start = gone.dataOffset - kHeadSize;
    const DWORD end = gone.dataOffset + gone.length;
    int prev = -1, next = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const ProfileEntry& e = m_entries[i];
        if ((int)i == index || e.type != typeFree)
            continue;
        if (prev < 0 && e.dataOffset + e.length == start)
            prev = (int)i;
        else if (next < 0 && e.dataOffset - kHeadSize == end)
            next = (int)i;
    }
    if (prev < 0 && next < 0) {
        WriteHead(start, 0, gone.length, typeFree);
        m_entries[(size_t)index] = {typeFree, 0, gone.dataOffset, gone.length};
        return;
    }
    if (prev >= 0) {
        ProfileEntry& p = m_entries[(size_t)prev];
        DWORD grown = p.length + gone.length + kHeadSize;
        if (next >= 0)
            grown += m_entries[(size_t)next].length + kHeadSize;
        WriteHead(p.dataOffset - kHeadSize, 0, grown, typeFree);
        p.length = grown;
        p.key = 0;
    } else {
        ProfileEntry& n = m_entries[(size_t)next];
        DWORD grown = n.length + gone.length + kHeadSize;
        WriteHead(start, 0, grown, typeFree);
        n.length = grown;
        n.dataOffset = gone.dataOffset;
        n.key = 0;
    }
    // Take out the later index first, so that the earlier one still names its entry.
    int drop[2] = {index, prev >= 0 ? next : -1};
    if (drop[1] > drop[0])
        std::swap(drop[0], drop[1]);
    for (int d : drop)
        if (d >= 0)
            m_entries.erase(m_entries.begin() + d);
}

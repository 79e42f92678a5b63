#include "core/CProfileStore.h"

#include <cstring>
#include <utility>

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

    ULONGLONG offset = 8;
    while (offset < fileLength) {
        // Every record must lie wholly inside the file: a record cut off at the end would
        // otherwise have new records appended inside it.
        if (fileLength - offset < kHeadSize)
            return FALSE;
        const BYTE* head = image.get() + offset;
        DWORD key = GetLong(head);
        LONG length = (LONG)GetLong(head + 4);
        WORD type = (WORD)(head[8] | (head[9] << 8));
        if (length < 0 || offset + kHeadSize + (ULONGLONG)length > fileLength || type > typeBlob)
            return FALSE;
        // A number is always 4 bytes; any other length would be read or rewritten past its end.
        if (type == typeInt && length != 4)
            return FALSE;
        m_entries.push_back({type, key, (DWORD)(offset + kHeadSize), (DWORD)length});
        offset += kHeadSize + (ULONGLONG)length;
    }
    return TRUE;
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
    int i = Find(key, type);
    if (i >= 0 && m_entries[(size_t)i].length == length) {
        m_file.Seek(m_entries[(size_t)i].dataOffset, CFile::begin);
        m_file.Write(data, length);
    } else {
        if (i >= 0)
            FreeRecord(i);
        WriteRecord({type, key, kUnplaced, length}, data);
    }
    use.Done();
}

void CProfileStore::Delete(DWORD key) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // Free space has key 0 too but is no record of anyone's.
        if (m_entries[i].key != key || m_entries[i].type == typeFree)
            continue;
        FileUse use(*this, FALSE);
        FreeRecord((int)i);
        use.Done();
        return;
    }
}

void CProfileStore::WriteHead(DWORD place, DWORD key, DWORD length, WORD type) {
    BYTE head[kHeadSize];
    PutLong(head, key);
    PutLong(head + 4, length);
    head[8] = (BYTE)type;
    head[9] = (BYTE)(type >> 8);
    m_file.Seek(place, CFile::begin);
    m_file.Write(head, kHeadSize);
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
        ULONGLONG end = m_file.GetLength();
        if (end + kHeadSize + needed > 0xFFFFFFFFull)
            throw CFileException(CFileException::diskFull, 0, m_path);
        try {
            WriteHead((DWORD)end, entry.key, entry.length, entry.type);
            m_file.Write(data, entry.length);
        } catch (...) {
            // Cut a half-written record off again: left behind it would make the file damaged.
            try {
                m_file.SetLength(end);
            } catch (...) {
            }
            throw;
        }
        entry.dataOffset = (DWORD)(end + kHeadSize);
        m_entries.push_back(entry);
        return;
    }
    ProfileEntry& space = m_entries[(size_t)fit];
    const DWORD place = space.dataOffset - kHeadSize;
    if (space.length == needed) {
        WriteHead(place, entry.key, entry.length, entry.type);
        m_file.Write(data, entry.length);
        m_entries.erase(m_entries.begin() + fit);
    } else {
        DWORD restOffset = space.dataOffset + entry.length + kHeadSize;
        DWORD restLength = space.length - entry.length - kHeadSize;
        WriteHead(restOffset - kHeadSize, 0, restLength, typeFree);
        WriteHead(place, entry.key, entry.length, entry.type);
        m_file.Write(data, entry.length);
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

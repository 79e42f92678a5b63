/*
 * Packs the folder files of a flat into one archive and puts them back. CreateArchive writes a
 * header with a table of folder numbers, lets DeflateFolder append one entry for each, then
 * corrects the table and renames the finished file into place. ReadArchiveHeader fills the
 * ArchiveInfo that ArchiveRows turns into a list to choose from and that RestoreArchive needs to
 * find the entries. Restoring has two phases: Restorer first unpacks the entries into temporary
 * files, and the folders are touched only when the whole archive has been read without error.
 * Scrambling depends on byte position, so offsets are tracked throughout.
 */
#include "core/FolderArchive.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <zlib.h>

#include "core/CParaFile.h"
#include "core/HuxFolder.h"
#include "platform/base/FileSystem.h"

namespace {

// Larger than a folder record on average, small enough that memory stays constant.
constexpr UINT kChunk = 64 * 1024;
// The wall folder is scrambled with a key common to all flats instead of the user id, so its bytes
// go into an archive as stored and can be restored by another user.
constexpr int kWall = 1;

// Least significant byte first, whatever the machine: 0x0102 becomes 02 01 00 00. GetU32 is the
// reverse.
void PutU32(std::string& b, DWORD v) {
    for (int i = 0; i < 4; ++i)
        b.push_back((char)(BYTE)(v >> (8 * i)));
}

DWORD GetU32(const BYTE* p) {
    return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}

BOOL ReadExact(CFile& f, void* buf, UINT n) {
    try {
        // A short read counts as a failure just like an exception, so callers have one case to
        // test.
        return f.Read(buf, n) == n;
    } catch (const CFileException&) {
        return FALSE;
    }
}

BOOL ReadU32(CFile& f, DWORD& v) {
    BYTE b[4];
    if (!ReadExact(f, b, 4))
        return FALSE;
    v = GetU32(b);
    return TRUE;
}

DWORD KeyOf(const ArchiveFlat& flat, int folder) {
    return folder == kWall ? kWallNewspaperKey : flat.userId;
}

void Note(const ArchiveNotify& notify, UINT id, const CString& suffix = CString()) {
    if (notify)
        notify(id, suffix);
}

// -1 when the file could not be read at all (or is too short to hold a head), else an error.
int DeflateFolder(CFile& out, const ArchiveFlat& flat, int folder) {
    // An entry is a length word, the folder's head as stored, and a deflate stream of the rest. In
    // a keyed folder the rest is unscrambled before compression and the compressed bytes are
    // scrambled again.
    CFile in;
    if (!in.Open(flat.FolderPath(folder), CFile::modeRead))
        return -1;
    BYTE head[kFolderHeadSize];
    if (!ReadExact(in, head, sizeof head))
        return -1;
    const BOOL keyed = folder != kWall;
    CParaFile key(flat.userId);

    ULONGLONG lengthAt = out.GetPosition();
    std::string start;
    // A placeholder; the length is known only when the stream is complete and is filled in at the
    // end.
    PutU32(start, 0);
    start.append((const char*)head, sizeof head);
    out.Write(start.data(), (UINT)start.size());

    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK)
        return kArchiveDeflateStart;
    std::unique_ptr<BYTE[]> inBuf(new BYTE[kChunk]), outBuf(new BYTE[kChunk]);
    // Two positions are needed: filePos undoes the scrambling of the folder, which continues
    // behind the head, and streamPos scrambles the compressed bytes, counted from 0.
    DWORD filePos = kFolderHeadSize, streamPos = 0;
    int result = kArchiveOk;
    // Runs deflate until it leaves output space unused, or for Z_FINISH until the end mark is out.
    // Z_BUF_ERROR is no failure here: it comes when the previous call filled the buffer exactly
    // and nothing is left to do.
    auto drain = [&](int flush) -> BOOL {
        int r;
        do {
            zs.next_out = outBuf.get();
            zs.avail_out = kChunk;
            r = deflate(&zs, flush);
            if (r == Z_STREAM_ERROR)
                return FALSE;
            UINT n = kChunk - zs.avail_out;
            if (keyed)
                key.Scramble(outBuf.get(), n, streamPos);
            out.Write(outBuf.get(), n);
            streamPos += n;
        } while (zs.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
        return flush != Z_FINISH || r == Z_STREAM_END;
    };
    try {
        for (;;) {
            UINT n = in.Read(inBuf.get(), kChunk);
            if (n == 0)
                break;
            if (keyed)
                key.Scramble(inBuf.get(), n, filePos);
            filePos += n;
            zs.next_in = inBuf.get();
            zs.avail_in = n;
            if (!drain(Z_NO_FLUSH)) {
                result = kArchiveDeflateError;
                break;
            }
        }
        // A folder holding only its head still gets a complete, empty stream, which the restoring
        // side requires.
        if (result == kArchiveOk && !drain(Z_FINISH))
            result = kArchiveDeflateError;
    } catch (const CFileException& e) {
        // A failed read of the folder is as bad as a failed write: the entry would be short.
        result = e.m_strFileName == in.GetFilePath() ? kArchiveReadError : kArchiveWriteError;
    }
    deflateEnd(&zs);
    if (result != kArchiveOk)
        return result;
    ULONGLONG end = out.GetPosition();
    std::string len;
    // The word does not count itself: an entry from offset 100 to 350 stores 246.
    PutU32(len, (DWORD)(end - lengthAt - 4));
    out.Seek((LONGLONG)lengthAt, CFile::begin);
    out.Write(len.data(), 4);
    // Returns to the end so that the next entry is appended and does not overwrite this one.
    out.Seek(0, CFile::end);
    return kArchiveOk;
}

} // namespace

CString ArchiveFlat::FolderPath(int folder) const {
    return dataDir + FolderFileName(flatNumber, folder);
}

CString ArchiveTitle(const CString& userName, int year, int month, int day) {
    CString tail, date;
    tail.LoadString(1175);
    // The casts match %ld. 2024, 3, 7 gives "2024.03.07." and a line end.
    date.Format("%4ld.%02ld.%02ld.\r\n", (long)year, (long)month, (long)day);
    return userName + tail + date;
}

CString ArchiveFolderName(const ArchiveFlat& flat, int folder) {
    // A number without a name here, such as 2 or a drawer beyond the list, gives an empty text.
    CString s;
    if (folder == 0)
        s.LoadString(1172);
    else if (folder == kWall)
        s.LoadString(34007);
    else if (folder == 3)
        s.LoadString(1174);
    else if (folder >= 4 && folder - 4 < (int)flat.drawerNames.size())
        s = flat.drawerNames[(size_t)(folder - 4)];
    return s;
}

int CreateArchive(const char* path, const ArchiveFlat& flat, const std::vector<int>& folders,
                  const CString& title, const ArchiveNotify& notify) {
    // The work goes to a temporary file beside the target, so an archive already at path stays
    // intact until the new one is complete.
    CString temp = CString(path) + ".new~";
    CFile out;
    // ReadArchiveHeader accepts the same range of 1 to kArchiveMaxEntries. The list is tested
    // before Open, so a refused list creates no file.
    if (folders.empty() || (int)folders.size() > kArchiveMaxEntries ||
        !out.Open(temp, CFile::modeCreate | CFile::modeWrite)) {
        Note(notify, 1179);
        return kArchiveWriteError;
    }
    // A copy, because folders that cannot be read are struck out of it below.
    std::vector<int> table = folders;
    int result = kArchiveOk;
    ULONGLONG tableAt = 0;
    try {
        std::string h = title.str();
        // A reader takes the first 0x1A as the end of the title, so the title itself must not
        // contain one.
        h.push_back('\x1A');
        PutU32(h, flat.userId);
        PutU32(h, flat.installNumber);
        // These two zero bytes stand where the reader expects the folder mask; zero tells it that
        // a magic number and a table follow.
        h.append(2, '\0');
        PutU32(h, kArchiveMagic);
        PutU32(h, (DWORD)table.size());
        tableAt = h.size();
        for (int f : table)
            PutU32(h, (DWORD)f);
        // The names of all drawers are stored, not only of those packed, because table number 4 +
        // k refers to name k.
        PutU32(h, (DWORD)flat.drawerNames.size());
        for (const CString& name : flat.drawerNames) {
            // A reader takes at most 30 bytes a name; a longer one would make the archive unreadable.
            int n = name.GetLength() < kArchiveNameLimit ? name.GetLength() : kArchiveNameLimit;
            PutU32(h, (DWORD)n);
            h.append(name.c_str(), (size_t)n);
        }
        out.Write(h.data(), (UINT)h.size());

        int written = 0;
        for (size_t i = 0; i < table.size() && result == kArchiveOk; ++i) {
            ULONGLONG at = out.GetPosition();
            int r = DeflateFolder(out, flat, table[i]);
            if (r < 0) {
                Note(notify, 1180, flat.FolderPath(table[i]));
                // The slot stays in the table as -1, which readers skip, so the table keeps its
                // size and no entry bytes belong to the slot.
                table[i] = -1;
                out.SetLength(at);
                out.Seek((LONGLONG)at, CFile::begin);
            } else if (r != kArchiveOk) {
                result = r;
            } else {
                ++written;
            }
        }
        if (result == kArchiveOk && written == 0)
            result = kArchiveNothing;
        if (result == kArchiveOk) {
            std::string t;
            // The table has the same length as before, so writing it again over the old one moves
            // nothing behind it.
            for (int f : table)
                PutU32(t, (DWORD)f);
            out.Seek((LONGLONG)tableAt, CFile::begin);
            out.Write(t.data(), (UINT)t.size());
            out.Flush();
            // Closed before the rename, so that path receives only a file whose contents have been
            // written out.
            out.Close();
            CFile::Rename(temp, path);
        }
    } catch (const CFileException&) {
        result = kArchiveWriteError;
    }
    if (result != kArchiveOk) {
        out.Abort();
        Note(notify, result == kArchiveNothing ? 1185 : 1184);
        if (FileExists(temp) && !DeleteFile(temp))
            Note(notify, 1181);
        return result;
    }
    Note(notify, 1182);
    return kArchiveOk;
}

// On FALSE info may be partly filled and must not be used. On TRUE the folder numbers in the table
// have been checked, and ArchiveRows and RestoreArchive rely on that.
BOOL ReadArchiveHeader(CFile& file, ArchiveInfo& info) {
    info = ArchiveInfo();
    try {
        file.SeekToBegin();
        // The title runs up to the first 0x1A.
        BYTE buf[512];
        ULONGLONG pos = 0;
        BOOL found = FALSE;
        while (!found) {
            UINT n = file.Read(buf, sizeof buf);
            if (n == 0)
                return FALSE;
            const void* end = memchr(buf, 0x1A, n);
            if (end) {
                // pos is counted from the start of the file. A mark at offset 600 is found at
                // index 88 of the second block: 512 + 88 + 1 = 601, the first byte behind it.
                pos += (ULONGLONG)((const BYTE*)end - buf) + 1;
                found = TRUE;
            } else {
                pos += n;
            }
        }
        // The last block usually reaches past the mark, so the file goes back to the byte after
        // it.
        file.Seek((LONGLONG)pos, CFile::begin);
        BYTE fixed[10];
        if (!ReadExact(file, fixed, sizeof fixed))
            return FALSE;
        info.userId = GetU32(fixed);
        info.installNumber = GetU32(fixed + 4);
        info.mask = (WORD)(fixed[8] | fixed[9] << 8);
        auto readNames = [&](DWORD count) {
            for (DWORD i = 0; i < count; ++i) {
                DWORD n;
                // The length is checked before the buffer is made, so a damaged word cannot ask
                // for a huge one. An empty name is valid.
                if (!ReadU32(file, n) || n > (DWORD)kArchiveNameLimit)
                    return FALSE;
                CString name;
                if (n && !ReadExact(file, name.GetBufferSetLength((int)n), n))
                    return FALSE;
                info.names.push_back(name);
            }
            return TRUE;
        };
        if (info.mask != 0) {
            if (!readNames(4))
                return FALSE;
            // In this layout the set bits are the folder numbers, in rising order: mask 0x0019
            // gives 0, 3 and 4.
            for (int bit = 0; bit < 16; ++bit)
                if (info.mask & (1u << bit))
                    info.table.push_back(bit);
        } else {
            DWORD magic, count;
            if (!ReadU32(file, magic) || (magic != kArchiveMagic && magic != kArchiveMagicPlain))
                return FALSE;
            info.compressed = magic == kArchiveMagic;
            if (!ReadU32(file, count) || count < 1 || count > (DWORD)kArchiveMaxEntries)
                return FALSE;
            for (DWORD i = 0; i < count; ++i) {
                DWORD f;
                if (!ReadU32(file, f))
                    return FALSE;
                info.table.push_back((int)f);
            }
            DWORD names;
            if (!ReadU32(file, names) || (int)names < 0 || names > 4u * 250u || !readNames(names))
                return FALSE;
        }
        // The entries begin directly behind the names; RestoreArchive seeks to this place.
        info.entriesStart = file.GetPosition();
    } catch (const CFileException&) {
        return FALSE;
    }
    // Only the folders a flat has; the outbox never travels in an archive.
    for (int f : info.table) {
        // A drawer number needs a stored name, because ArchiveRows indexes the names without a
        // further test.
        BOOL fits = f == -1 || f == 0 || f == kWall || f == 3 || (f >= 4 && f - 4 < (int)info.names.size());
        if (!fits)
            return FALSE;
    }
    return TRUE;
}

// foreign tells why rows are lacking: 0 when none were dropped for their owner, 1 when only
// another user's wall is left to offer, 2 when nothing is.
std::vector<ArchiveRow> ArchiveRows(const ArchiveInfo& info, const ArchiveFlat& flat, int& foreign) {
    foreign = 0;
    BOOL other = FALSE, wall = FALSE;
    for (int f : info.table) {
        if (f == kWall)
            wall = TRUE;
        else if (f != -1)
            other = TRUE;
    }
    // The other folders are scrambled with their owner's id, while Restorer works with the id of
    // this flat, so they could not be read here.
    const BOOL dropOthers = info.userId != flat.userId && other;
    if (dropOthers)
        foreign = wall ? 1 : 2;
    std::vector<ArchiveRow> rows;
    for (size_t i = 0; i < info.table.size(); ++i) {
        int f = info.table[i];
        if (f == -1 || (dropOthers && f != kWall))
            continue;
        ArchiveRow row;
        // The index in the full table, skipped slots included, since the targets of the restore
        // plan are looked up by it.
        row.entry = (int)i;
        row.folder = f;
        if (f < 4) {
            row.name = ArchiveFolderName(flat, f);
            row.target = f;
        } else {
            row.name = info.names[(size_t)(f - 4)];
            // Exact matches in all drawers come before case-blind ones: with drawers "Work" and
            // "work", an archived "work" goes to the second, target 5.
            for (size_t d = 0; d < flat.drawerNames.size() && row.target < 0; ++d)
                if (flat.drawerNames[d] == row.name)
                    row.target = 4 + (int)d;
            for (size_t d = 0; d < flat.drawerNames.size() && row.target < 0; ++d)
                if (flat.drawerNames[d].CompareNoCase(row.name) == 0)
                    row.target = 4 + (int)d;
        }
        rows.push_back(row);
    }
    return rows;
}

namespace {

// What a target file holds once the entries before have been put in place.
struct TargetState {
    BOOL known = FALSE;
    BOOL exists = FALSE;
    ULONGLONG length = 0;
    DWORD deleted = 0; // plain
};

// A finished temporary file waiting for Commit. For an extend it holds only the bytes to append,
// otherwise a whole folder file with its head.
struct Pending {
    int target;
    CString temp;
    BOOL extend;
    DWORD deleted; // the new deleted-bytes word, plain; for an extend only
};

// kStop goes with m_error set and ends the whole restore; kSkipTarget gives up one entry and lets
// the others go on.
enum class Outcome { kDone, kStop, kSkipTarget };

// Entry is called for the chosen entries first, then Commit for the finished ones in the same
// order. Both use the buffer m_in, and m_states carries the expected state of each target from one
// entry to the next.
class Restorer {
public:
    Restorer(CFile& file, const ArchiveInfo& info, const ArchiveFlat& flat, const ArchiveNotify& notify)
        : m_file(file), m_info(info), m_flat(flat), m_notify(notify), m_in(new BYTE[kChunk]),
          m_out(new BYTE[kChunk]) {}

    // The file is looked at once; afterwards Entry keeps the state current although the disk is
    // unchanged. If a target of 100 bytes gets 41 more, the next entry sees 141.
    TargetState& State(int target) {
        TargetState& s = m_states[target];
        if (!s.known) {
            s.known = TRUE;
            CParaFile f(KeyOf(m_flat, target));
            if (f.Open(m_flat.FolderPath(target), CFile::modeRead)) {
                s.length = f.GetLength();
                DWORD word = 0;
                // A file too short for a head counts as absent, so it is replaced and not
                // extended.
                if (s.length >= (ULONGLONG)kFolderHeadSize) {
                    f.Seek(4, CFile::begin);
                    f.ReadLong(word);
                    s.exists = TRUE;
                    s.deleted = word;
                }
            }
        }
        return s;
    }

    // Reads entry bytes; m_error is set when the archive is short.
    BOOL Take(void* buf, UINT n) {
        if (ReadExact(m_file, buf, n))
            return TRUE;
        m_error = kArchiveReadError;
        return FALSE;
    }

    Outcome Entry(int folder, int target, BOOL extendWanted, DWORD length, Pending& pending) {
        // Without this test the subtraction below would wrap to a huge number of bytes left.
        if (length < (DWORD)kFolderHeadSize) {
            m_error = kArchiveDamaged;
            return Outcome::kStop;
        }
        BYTE head[kFolderHeadSize];
        if (!Take(head, sizeof head))
            return Outcome::kStop;
        DWORD left = length - kFolderHeadSize;
        const DWORD key = KeyOf(m_flat, target);
        CParaFile keyer(key);
        TargetState& state = State(target);
        const BOOL extend = extendWanted && state.exists;
        // The key repeats every four bytes, so only the remainder matters: appending to a file of
        // 1002 bytes starts at phase 2. A new file keeps the entry's own positions, phase 0.
        const DWORD phase = extend ? (DWORD)(state.length % 4) : 0;

        CString temp;
        // The running number keeps names apart when several entries go to the same target.
        temp.Format("%s.%d.arc~", m_flat.FolderPath(target).c_str(), ++m_temps);
        pending = Pending{target, temp, extend, 0};
        CFile out;
        if (!out.Open(pending.temp, CFile::modeCreate | CFile::modeWrite)) {
            Note(m_notify, 1193, m_flat.FolderPath(target));
            return Outcome::kSkipTarget;
        }
        // Inflated bytes of a keyed folder are plain; every other output is as stored at
        // offset 8 on, so it moves only when the target's phase differs.
        const BOOL plainOut = m_info.compressed && folder != kWall;
        DWORD outPos = 0;
        BOOL writeFailed = FALSE;
        // Brings the bytes to the scrambling of their final place. Plain bytes are scrambled once;
        // bytes scrambled for their old position are first unscrambled there and then scrambled
        // for the new one. After a failed write it still accepts data, so that damage later in the
        // entry is found.
        auto emit = [&](BYTE* p, UINT n) {
            if (plainOut) {
                keyer.Scramble(p, n, phase + outPos);
            } else if (phase != 0) {
                keyer.Scramble(p, n, outPos);
                keyer.Scramble(p, n, phase + outPos);
            }
            outPos += n;
            if (writeFailed)
                return;
            try {
                out.Write(p, n);
            } catch (const CFileException&) {
                writeFailed = TRUE;
            }
        };
        // When extending, the target keeps its own head.
        if (!extend) {
            try {
                out.Write(head, sizeof head);
            } catch (const CFileException&) {
                writeFailed = TRUE;
            }
        }

        if (m_info.compressed) {
            z_stream zs{};
            if (inflateInit(&zs) != Z_OK) {
                m_error = kArchiveInflateStart;
                out.Abort();
                DeleteFile(pending.temp);
                return Outcome::kStop;
            }
            // The compressed stream was scrambled with the user id from position 0, as
            // DeflateFolder does it.
            CParaFile streamKey(m_flat.userId);
            DWORD streamPos = 0;
            int r = Z_OK;
            while (r != Z_STREAM_END) {
                if (zs.avail_in == 0) {
                    if (left == 0)
                        break; // the stream ends before its end mark: damage
                    UINT n = left < kChunk ? left : kChunk;
                    if (!Take(m_in.get(), n))
                        break;
                    if (folder != kWall)
                        streamKey.Scramble(m_in.get(), n, streamPos);
                    streamPos += n;
                    left -= n;
                    zs.next_in = m_in.get();
                    zs.avail_in = n;
                }
                zs.next_out = m_out.get();
                zs.avail_out = kChunk;
                r = inflate(&zs, Z_NO_FLUSH);
                // Z_BUF_ERROR with no input left only asks for more. Other errors leave the loop,
                // and the test behind it turns them into kArchiveInflateError.
                if (r != Z_OK && r != Z_STREAM_END && !(r == Z_BUF_ERROR && zs.avail_in == 0))
                    break;
                emit(m_out.get(), kChunk - zs.avail_out);
            }
            // Bytes behind the stream's end within the entry are damage too.
            if (m_error == kArchiveOk && (r != Z_STREAM_END || zs.avail_in != 0 || left != 0))
                m_error = kArchiveInflateError;
            inflateEnd(&zs);
        } else {
            while (left > 0 && m_error == kArchiveOk) {
                UINT n = left < kChunk ? left : kChunk;
                if (!Take(m_in.get(), n))
                    break;
                left -= n;
                emit(m_in.get(), n);
            }
        }
        if (m_error != kArchiveOk) {
            out.Abort();
            DeleteFile(pending.temp);
            return Outcome::kStop;
        }
        try {
            if (!writeFailed) {
                out.Flush();
                out.Close();
            }
        } catch (const CFileException&) {
            writeFailed = TRUE;
        }
        if (writeFailed) {
            out.Abort();
            if (FileExists(pending.temp) && !DeleteFile(pending.temp))
                Note(m_notify, 1191);
            Note(m_notify, 1189);
            return Outcome::kSkipTarget;
        }
        // The head's deleted-bytes word is scrambled at offsets 4..7, key bytes 0..3.
        DWORD entryDeleted = GetU32(head + 4);
        keyer.Scramble(&entryDeleted, 4, 0);
        // The state changes only here, past the last possible failure, so a skipped entry does not
        // shift the positions of later ones.
        if (extend) {
            // The appended records bring their own deleted bytes: 120 in the target and 30 in the
            // entry make 150.
            pending.deleted = state.deleted + entryDeleted;
            state.length += outPos;
            state.deleted = pending.deleted;
        } else {
            state.exists = TRUE;
            state.length = kFolderHeadSize + (ULONGLONG)outPos;
            state.deleted = entryDeleted;
        }
        return Outcome::kDone;
    }

    // Puts one finished entry in place; FALSE when the target could not take it.
    BOOL Commit(const Pending& p) {
        // Commits must follow the order of the entries, because the phase and deleted count of a
        // later extend assume that the earlier ones are in place.
        const CString target = m_flat.FolderPath(p.target);
        if (!p.extend) {
            try {
                CFile::Rename(p.temp, target);
                return TRUE;
            } catch (const CFileException&) {
                DeleteFile(p.temp);
                return FALSE;
            }
        }
        CFile in, out;
        if (!in.Open(p.temp, CFile::modeRead) || !out.Open(target, CFile::modeReadWrite)) {
            DeleteFile(p.temp);
            return FALSE;
        }
        // Kept so that a failed append can be cut off again.
        ULONGLONG oldLength = out.GetLength();
        BOOL ok = TRUE;
        try {
            out.Seek(0, CFile::end);
            for (;;) {
                UINT n = in.Read(m_in.get(), kChunk);
                if (n == 0)
                    break;
                out.Write(m_in.get(), n);
            }
            // The records first, the word that counts them last.
            out.Flush();
            BYTE word[4];
            // This is the new total, not an increment, so it simply replaces the old word at
            // offset 4.
            DWORD d = p.deleted;
            CParaFile keyer(KeyOf(m_flat, p.target));
            for (int i = 0; i < 4; ++i)
                word[i] = (BYTE)(d >> (8 * i));
            keyer.Scramble(word, 4, 0);
            out.Seek(4, CFile::begin);
            out.Write(word, 4);
            out.Flush();
        } catch (const CFileException&) {
            ok = FALSE;
            // A half-appended record would be cut when the folder is next read; cut it now.
            try {
                out.SetLength(oldLength);
            } catch (const CFileException&) {
            }
        }
        // Both files are closed before the temporary one is deleted; on success the target was
        // already flushed.
        out.Abort();
        in.Abort();
        DeleteFile(p.temp);
        return ok;
    }

    // These are references, so the file, info, flat and callback must outlive the Restorer.
    CFile& m_file;
    const ArchiveInfo& m_info;
    const ArchiveFlat& m_flat;
    const ArchiveNotify& m_notify;
    std::unique_ptr<BYTE[]> m_in, m_out;
    std::map<int, TargetState> m_states;
    int m_error = kArchiveOk;
    int m_temps = 0;
};

} // namespace

// The result speaks for the archive, not for each folder: a target that could not be written is
// reported through notify, and kArchiveOk is still returned.
int RestoreArchive(CFile& file, const ArchiveInfo& info, const ArchiveFlat& flat,
                   const ArchiveRestorePlan& plan, const ArchiveNotify& notify) {
    Restorer r(file, info, flat, notify);
    std::vector<Pending> done;
    ULONGLONG fileLength = 0;
    try {
        fileLength = file.GetLength();
        file.Seek((LONGLONG)info.entriesStart, CFile::begin);
    } catch (const CFileException&) {
        r.m_error = kArchiveReadError;
    }
    ULONGLONG pos = info.entriesStart;
    for (size_t i = 0; i < info.table.size() && r.m_error == kArchiveOk; ++i) {
        int folder = info.table[i];
        if (folder == -1)
            continue;
        DWORD length;
        // The sum is formed in 64 bits and cannot wrap. With pos 1000 and length 500 the file must
        // have at least 1504 bytes.
        if (!ReadU32(file, length) || (LONG)length < 0 || pos + 4 + length > fileLength) {
            r.m_error = kArchiveDamaged;
            break;
        }
        ULONGLONG next = pos + 4 + length;
        // A plan shorter than the table leaves the remaining entries out.
        int target = i < plan.targets.size() ? plan.targets[i] : -1;
        BOOL valid = target == 0 || target == kWall || target == 3 ||
                     (target >= 4 && target - 4 < (int)flat.drawerNames.size());
        if (valid && ArchiveTargetFits(folder, target)) {
            // Mode 1 appends to whatever target is chosen; in other modes only the wall is
            // appended to, unless the plan asks to overwrite it.
            BOOL extend = plan.mode == 1 || (target == kWall && !plan.overwriteWall);
            Pending p{};
            if (r.Entry(folder, target, extend, length, p) == Outcome::kDone)
                done.push_back(p);
        }
        if (r.m_error != kArchiveOk)
            break;
        // The next entry is found from the length word and not from where Entry stopped reading,
        // so skipped entries need no reading at all.
        pos = next;
        try {
            file.Seek((LONGLONG)pos, CFile::begin);
        } catch (const CFileException&) {
            r.m_error = kArchiveReadError;
        }
    }
    if (r.m_error != kArchiveOk) {
        // No folder has been changed yet, so removing the temporary files leaves the flat as it
        // was.
        for (const Pending& p : done)
            DeleteFile(p.temp);
        Note(notify, 1190);
        return r.m_error;
    }
    for (const Pending& p : done)
        if (!r.Commit(p))
            Note(notify, 1189);
    Note(notify, 1192);
    return kArchiveOk;
}

/*
 * Writes mail folders through the folder store, packs them with CreateArchive, restores them with
 * RestoreArchive and compares the folder files byte for byte or by their subjects. Archives are
 * also read by an independent Python script, damaged on purpose, or put together by hand to cover
 * the older forms. A restore goes through ReadArchiveHeader first, whose table of folder numbers
 * decides which target belongs to which entry. Progress arrives as message numbers in a callback,
 * and the tests check these as well as the return value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../TestSupport.h"
#include "FolderFixture.h"
#include "core/FolderArchive.h"
#include "core/HuxFolder.h"
#include "platform/base/Cp1250.h"

using namespace folderfx;

namespace {

// Serves both as the user id in the archive header and as the key of the folder files. Its four
// bytes differ from one another, so data scrambled at a wrong offset cannot pass for correct.
const DWORD kUser = 0x1B2C3D4E;

CString W(const char* utf8) {
    return CString(cp1250::FromUtf8(utf8));
}

std::string Slurp(const std::string& path) {
    return testsupport::ReadFile(path);
}

// Describes one user's set of folders in a scratch directory. Folder 1 is the wall newspaper with
// its own file and key; the four drawer names belong to folders 4 to 7, so the first name is that
// of folder 4.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = TempDir("archive");
        m_flat.flatNumber = 2;
        m_flat.userId = kUser;
        m_flat.installNumber = 4711;
        m_flat.userName = W("Kovács Árpád");
        m_flat.dataDir = m_dir.c_str();
        for (const char* n : {"Munka", "Család", "Hírlevél", "Régi"})
            m_flat.drawerNames.push_back(W(n));
        m_archive = m_dir + "proba.arc";
    }
    std::string Path(int folder) const { return m_flat.FolderPath(folder).str(); }

    // A folder file written by the folder store itself, with mails of varied sizes.
    void MakeFolder(int folder, int mails, const char* tag, int deletedOne = -1) {
        // An existing file is loaded first, so a second call for the same folder adds mails behind
        // those already there. Tests that need a fresh file unlink it beforehand.
        CHuxFolder f;
        f.m_path = m_flat.FolderPath(folder);
        // The wall newspaper has a fixed key of its own, the other folders that of the user.
        // Subjects must choose in the same way or it would read scrambled records.
        f.SetKey(folder == 1 ? kWallNewspaperKey : kUser);
        f.m_folderNumber = folder;
        ASSERT_EQ(f.LoadMBox(0), 0);
        for (int i = 0; i < mails; ++i) {
            auto* m = new MailRecord;
            m->m_from = W("Szőke Tünde <tunde@example.hu>");
            m->m_to = "arpad@example.hu";
            m->m_subject.Format("%s %d", tag, i);
            m->m_body = W("Árvíztűrő tükörfúrógép\r\n");
            // Gives bodies of 0 to 22 extra lines in an uneven sequence: mail 3 gets 21 of them,
            // mail 4 gets 28 % 23 = 5.
            for (int k = 0; k < i * 7 % 23; ++k)
                m->m_body += "sor szoveg ismetlodik\r\n";
            m->SetKind(kMailRead);
            m->m_state = MailState::kBodyLoaded;
            m->m_date.Parse("Thu, 4 May 2000 10:20:30 +0100");
            f.AddMail(m);
            ASSERT_TRUE(f.WriteMail(m));
        }
        // The default of -1 deletes nothing, and the last mail written is never deleted either.
        if (deletedOne >= 0 && deletedOne < mails - 1) {
            MailRecord* m = f.GetMail(deletedOne);
            // The record to delete is identified by its place in the file, which WriteMail has set
            // by now.
            m->m_deleteOffset = m->m_fileOffset;
            ASSERT_TRUE(f.DeleteRecord(m));
        }
        f.m_opened = 0; // keep the dead bytes: no compaction on the way out
    }

    // Loads the folder through the store, so deleted records are left out and the order is that of
    // the mailbox.
    std::vector<CString> Subjects(int folder) {
        CHuxFolder f;
        f.m_path = m_flat.FolderPath(folder);
        f.SetKey(folder == 1 ? kWallNewspaperKey : kUser);
        f.m_folderNumber = folder;
        EXPECT_EQ(f.LoadMBox(0), 0);
        std::vector<CString> out;
        for (int i = 0; i < f.GetCount(); ++i)
            out.push_back(f.GetMail(i)->m_subject);
        // As in MakeFolder, this keeps the destructor from compacting the file, so looking at a
        // folder does not change the bytes a test compares later.
        f.m_opened = 0;
        return out;
    }

    // The callback refers to the fixture and appends to its lists. A test that checks the messages
    // of a second operation has to clear m_notes before it.
    ArchiveNotify Collect() {
        return [this](UINT id, const CString& suffix) {
            m_notes.push_back(id);
            m_suffixes.push_back(suffix.str());
        };
    }
    // The date is fixed, so the title line at the start of the archive is the same on every run.
    int Create(const std::vector<int>& folders) {
        return CreateArchive(m_archive.c_str(), m_flat, folders, ArchiveTitle(m_flat.userName, 2001, 3, 5),
                             Collect());
    }
    // Returns -1 if the archive cannot be opened, -2 if its header is refused, and otherwise the
    // result of RestoreArchive. The targets run parallel to the entries of the archive's table; -1
    // skips an entry. Mode 0 replaces the target folder and mode 1 appends to it.
    int Restore(const std::vector<int>& targets, int mode, BOOL overwriteWall = FALSE) {
        CFile f;
        if (!f.Open(m_archive.c_str(), CFile::modeRead))
            return -1;
        ArchiveInfo info;
        if (!ReadArchiveHeader(f, info))
            return -2;
        ArchiveRestorePlan plan;
        plan.targets = targets;
        plan.mode = mode;
        plan.overwriteWall = overwriteWall;
        return RestoreArchive(f, info, m_flat, plan, Collect());
    }

    MessageCatcher m_boxes;
    std::string m_dir, m_archive;
    ArchiveFlat m_flat;
    std::vector<UINT> m_notes;
    std::vector<std::string> m_suffixes;
};

TEST_F(ArchiveTest, HeaderLayoutAndPythonZlibReadsEveryEntry) {
    MakeFolder(3, 40, "cab", 5);
    MakeFolder(4, 12, "work");
    MakeFolder(1, 6, "wall");
    // Folder 0 has no file: message 1180 names it and its entry becomes -1.
    ASSERT_EQ(Create({0, 1, 3, 4}), kArchiveOk);
    // 1180 reports the folder that could not be archived and 1182 the finished archive; one
    // missing folder does not make the whole operation fail.
    EXPECT_EQ(m_notes, (std::vector<UINT>{1180, 1182}));
    EXPECT_EQ(m_suffixes[0], Path(0));
    struct stat st;
    ASSERT_EQ(stat(m_archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string a = Slurp(m_archive);
    // The title is readable text ended by 0x1A, and the binary header begins directly behind that
    // byte.
    std::string title = W("Kovács Árpád HUX archívuma, 2001.03.05.\r\n\x1A").str();
    ASSERT_EQ(a.compare(0, title.size(), title), 0);

    // An independent reader: unscramble and inflate with Python's zlib, and compare with the
    // folder files as the format defines them.
    std::string script = m_dir + "check.py";
    // The fixed header part takes 4 + 4 + 2 + 4 + 4 = 18 bytes; the folder table and the names
    // with their lengths follow. An entry is a length, the first 8 bytes of the folder file as
    // stored, and a zlib stream of the unscrambled rest. Except for folder 1 the stream is XORed
    // with the user key, counting from the start of the stream and not of the file. The closing
    // assertion makes sure that nothing follows the last entry.
    std::ofstream(script) << R"(import sys, struct, zlib
a = open(sys.argv[1], 'rb').read()
p = a.index(b'\x1a') + 1
uid, inst, mask, magic, count = struct.unpack_from('<IIHII', a, p); p += 18
table = struct.unpack_from('<%di' % count, a, p); p += 4 * count
n, = struct.unpack_from('<I', a, p); p += 4
names = []
for i in range(n):
    l, = struct.unpack_from('<I', a, p); p += 4
    names.append(a[p:p+l]); p += l
key = struct.pack('<I', uid)
wall = struct.pack('<I', int(sys.argv[2], 16))
def xor(b, k, start):
    return bytes(c ^ k[(start + i) % 4] for i, c in enumerate(b))
out = [hex(uid), str(inst), hex(magic), ','.join(map(str, table)), str(len(names))]
for f in table:
    if f == -1: continue
    l, = struct.unpack_from('<I', a, p); p += 4
    e = a[p:p+l]; p += l
    head, stream = e[:8], e[8:]
    fk = wall if f == 1 else key
    if f != 1: stream = xor(stream, key, 0)
    d = zlib.decompressobj(); body = d.decompress(stream)
    assert d.eof and not d.unused_data
    stored = open(sys.argv[3] + ('hux_fali.dat' if f == 1 else 'Folder2%d.dat' % f), 'rb').read()
    plain = stored if f == 1 else xor(stored, key, 0)
    out.append(str(f) + ':' + ('ok' if head == stored[:8] and body == plain[8:] else 'DIFF'))
assert p == len(a)
print(' '.join(out))
)";
    int status = 0;
    char wallKey[16];
    // Written in hex because the script parses its second argument with int(..., 16).
    snprintf(wallKey, sizeof wallKey, "%08x", kWallNewspaperKey);
    std::string got =
        testsupport::RunCommand("python3 " + script + " " + m_archive + " " + wallKey + " " + m_dir, status);
    EXPECT_EQ(status, 0);
    // Folder 0 keeps its place in the table as -1 but has no entry behind the names, so only three
    // folders are compared.
    EXPECT_EQ(got, "0x1b2c3d4e 4711 0xcc22dbed -1,1,3,4 4 1:ok 3:ok 4:ok\n");
}

TEST_F(ArchiveTest, OverwriteRestoreGivesIdenticalFolderFiles) {
    MakeFolder(3, 60, "cab", 7);
    MakeFolder(5, 9, "fam");
    MakeFolder(1, 4, "wall");
    // The bytes are saved before anything else is done. They include the deleted record of folder
    // 3, which an archive has to carry along unchanged.
    std::string cab = Slurp(Path(3)), fam = Slurp(Path(5)), wall = Slurp(Path(1));
    ASSERT_EQ(Create({1, 3, 5}), kArchiveOk);
    // Folder 3 now holds two mails more than the archive and folder 5 has no file, so the restore
    // must both replace a differing file and create a missing one.
    MakeFolder(3, 2, "later");
    unlink(Path(5).c_str());
    m_notes.clear();
    // The wall newspaper is replaced only when the user agreed to it.
    ASSERT_EQ(Restore({1, 3, 5}, 0, TRUE), kArchiveOk);
    EXPECT_EQ(m_notes, (std::vector<UINT>{1192}));
    EXPECT_EQ(Slurp(Path(3)), cab);
    EXPECT_EQ(Slurp(Path(5)), fam);
    EXPECT_EQ(Slurp(Path(1)), wall);
    // The cabinet's entry restored into another drawer keeps the same records.
    ASSERT_EQ(Restore({-1, 6, -1}, 0), kArchiveOk);
    // The skipped entries have to be passed over correctly for the middle one to arrive intact in
    // folder 6.
    EXPECT_EQ(Subjects(6), Subjects(3));
}

TEST_F(ArchiveTest, ExtendAppendsAtAnyPhaseAndSumsTheDeletedBytes) {
    MakeFolder(4, 15, "src", 3);
    ASSERT_EQ(Create({4}), kArchiveOk);
    std::vector<CString> src = Subjects(4);
    // The key of four bytes repeats along the file, so the position at which appended data begins
    // decides which key byte applies first. Each remainder of the target's length modulo 4 is
    // therefore tried.
    for (int phase = 0; phase < 4; ++phase) {
        SCOPED_TRACE(phase);
        // A target whose length ends at the wanted phase, with one deleted record of its own.
        std::string tag = "t";
        // A longer tag makes longer subjects and so changes the file length, until the wanted
        // remainder comes up. The file is removed between attempts because MakeFolder would
        // otherwise add to it.
        for (;;) {
            MakeFolder(7, 3, tag.c_str(), 0);
            if (Slurp(Path(7)).size() % 4 == (size_t)phase)
                break;
            unlink(Path(7).c_str());
            tag += "x";
        }
        // ReadPlain gives the unscrambled bytes, which the comparison of the head fields below
        // needs.
        Bytes before = ReadPlain(Path(7), kUser);
        std::vector<CString> want = Subjects(7);
        want.insert(want.end(), src.begin(), src.end());
        ASSERT_EQ(Restore({7}, 1), kArchiveOk);
        EXPECT_EQ(Subjects(7), want);
        Bytes after = ReadPlain(Path(7), kUser);
        Bytes source = ReadPlain(Path(4), kUser);
        // The number at offset 4 of the head counts the bytes of deleted records. Appending brings
        // in those of the source too, so the two counts must be added.
        EXPECT_EQ(GetU32(after, 4), GetU32(before, 4) + GetU32(source, 4));
        // Without deleted bytes in the source, the sum above would hold even if its count were
        // dropped.
        EXPECT_GT(GetU32(source, 4), 0u);
        // The next phase needs a target built from nothing.
        unlink(Path(7).c_str());
    }
}

TEST_F(ArchiveTest, WallNewspaperIsExtendedUnlessReplacingWasConfirmed) {
    MakeFolder(1, 3, "old");
    ASSERT_EQ(Create({1}), kArchiveOk);
    MakeFolder(1, 2, "new");
    // Mode 0 asks for replacing, but for folder 1 that counts only together with overwriteWall;
    // otherwise the entry is appended.
    ASSERT_EQ(Restore({1}, 0, FALSE), kArchiveOk);
    EXPECT_EQ(Subjects(1).size(), 8u); // 3 old and 2 new, then the archive's 3 again
}

TEST_F(ArchiveTest, CrossRestoresBetweenWallNewspaperAndOtherFoldersAreRefused) {
    MakeFolder(1, 2, "wall");
    MakeFolder(3, 2, "cab");
    std::string wall = Slurp(Path(1)), cab = Slurp(Path(3));
    ASSERT_EQ(Create({1, 3}), kArchiveOk);
    // The targets are swapped: the wall newspaper's entry is aimed at folder 3 and folder 3's at
    // the wall newspaper. Both are passed over without failing the restore, and even the consent
    // to overwrite does not change that.
    ASSERT_EQ(Restore({3, 1}, 0, TRUE), kArchiveOk);
    EXPECT_EQ(Slurp(Path(1)), wall);
    EXPECT_EQ(Slurp(Path(3)), cab);
}

TEST_F(ArchiveTest, DamagedAndTruncatedArchivesChangeNothing) {
    MakeFolder(3, 80, "cab");
    MakeFolder(4, 30, "work");
    ASSERT_EQ(Create({3, 4}), kArchiveOk);
    const std::string good = Slurp(m_archive);
    // The targets already hold a mail each, so a partial restore would be visible as a change in
    // their bytes.
    MakeFolder(5, 1, "keep");
    MakeFolder(6, 1, "keep");
    const std::string t5 = Slurp(Path(5)), t6 = Slurp(Path(6));
    CFile f;
    ASSERT_TRUE(f.Open(m_archive.c_str(), CFile::modeRead));
    ArchiveInfo info;
    ASSERT_TRUE(ReadArchiveHeader(f, info));
    f.Close();
    // Where the header ends and the length of the first entry begins; the damage below is placed
    // relative to it.
    size_t firstEntry = (size_t)info.entriesStart;
    struct Case {
        const char* what;
        std::string bytes;
        bool headerDamaged;
    };
    std::string flipped = good;
    // Skips the 4 bytes of the length and the 8 of the folder head, then goes 40 bytes into the
    // compressed stream.
    flipped[firstEntry + 4 + 8 + 40] ^= 0x55;
    std::string trailer = good;
    // The scrambling is a plain XOR, so a bit flipped in the stored byte is the same bit flipped
    // in the checksum.
    trailer[good.size() - 2] ^= 0x01; // the last entry's Adler-32
    std::vector<Case> cases = {
        {"cut in the header", good.substr(0, firstEntry - 3), true},
        {"cut in the first stream", good.substr(0, firstEntry + 200), false},
        {"cut in the last stream", good.substr(0, good.size() - 5), false},
        {"flipped deflate byte", flipped, false},
        {"broken checksum", trailer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(m_archive, std::ios::binary | std::ios::trunc) << c.bytes;
        m_notes.clear();
        int r = Restore({5, 6}, 0);
        if (c.headerDamaged) {
            EXPECT_EQ(r, -2);
        } else {
            EXPECT_NE(r, kArchiveOk);
            // The single 1190 also shows that no message of success, 1192, came before it.
            EXPECT_EQ(m_notes, (std::vector<UINT>{1190}));
        }
        // In two of the cases only the last entry is damaged, yet the target of the sound first
        // entry must stay unchanged too: no folder is replaced until the whole archive has proved
        // readable.
        EXPECT_EQ(Slurp(Path(5)), t5);
        EXPECT_EQ(Slurp(Path(6)), t6);
    }
}

// Header fields a restore must not trust.
TEST_F(ArchiveTest, HeaderChecks) {
    // Builds an archive that ends after its header. A mask other than 0 selects the oldest form,
    // in which the names follow the mask directly, with no magic, table or count of names.
    auto header = [](uint32_t magic, std::vector<int32_t> table, std::vector<std::string> names,
                     uint16_t mask = 0) {
        Bytes b = {'x', '\r', '\n', 0x1A};
        U32(b, kUser);
        U32(b, 1);
        U16(b, mask);
        if (mask) {
            for (auto& n : names) {
                U32(b, (uint32_t)n.size());
                b.insert(b.end(), n.begin(), n.end());
            }
            return b;
        }
        U32(b, magic);
        U32(b, (uint32_t)table.size());
        for (int32_t t : table)
            U32(b, (uint32_t)t);
        U32(b, (uint32_t)names.size());
        for (auto& n : names) {
            U32(b, (uint32_t)n.size());
            b.insert(b.end(), n.begin(), n.end());
        }
        return b;
    };
    std::vector<std::string> four = {"a", "b", "c", "d"};
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    };
    // Four names cover folders 4 to 7, so 7 is accepted and 8 has no name. The outbox, folder 2,
    // may not appear in any form. In the oldest form the set bits of the mask are the folder
    // numbers: 0x0B stands for folders 0, 1 and 3, and 0x04 for folder 2. A name of 31 characters
    // is too long.
    std::vector<Case> cases = {
        {"current form", header(kArchiveMagic, {0, 1, 3, 4, 7}, four), true},
        {"older magic", header(kArchiveMagicPlain, {3}, four), true},
        {"other magic", header(0x12345678, {3}, four), false},
        {"no entries", header(kArchiveMagic, {}, four), false},
        {"outbox entry", header(kArchiveMagic, {2}, four), false},
        {"drawer without name", header(kArchiveMagic, {8}, four), false},
        {"negative folder", header(kArchiveMagic, {-7}, four), false},
        {"name too long", header(kArchiveMagic, {3}, {std::string(31, 'n')}), false},
        {"oldest form", header(0, {}, four, 0x0B), true},
        {"oldest form with outbox", header(0, {}, four, 0x04), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(m_archive, std::ios::binary | std::ios::trunc)
            .write((const char*)c.bytes.data(), (std::streamsize)c.bytes.size());
        CFile f;
        ASSERT_TRUE(f.Open(m_archive.c_str(), CFile::modeRead));
        ArchiveInfo info;
        EXPECT_EQ(ReadArchiveHeader(f, info), c.ok);
    }
}

TEST_F(ArchiveTest, OlderFormsRestoreAsCopies) {
    MakeFolder(3, 5, "cab");
    MakeFolder(1, 2, "wall");
    std::string cab = Slurp(Path(3)), wall = Slurp(Path(1));
    // Describes the same two folders in both older forms: once by a table holding 1 and 3, once by
    // the mask 0x0A, whose bits 1 and 3 are set.
    for (uint16_t mask : {(uint16_t)0, (uint16_t)0x0A}) {
        SCOPED_TRACE(mask);
        Bytes b = {'t', 0x1A};
        U32(b, kUser);
        U32(b, 0);
        U16(b, mask);
        if (!mask) {
            // The magic, then a count of 2 with folders 1 and 3, then the number of names, which
            // the mask form leaves out because it has always four.
            U32(b, kArchiveMagicPlain);
            U32(b, 2);
            U32(b, 1);
            U32(b, 3);
            U32(b, 4);
        }
        // Four names of length zero, needed in either form to reach the first entry.
        for (int i = 0; i < 4; ++i)
            U32(b, 0);
        // Entries of these forms are the folder files exactly as stored, preceded by their length;
        // nothing is compressed or scrambled a second time.
        for (const std::string* s : {&wall, &cab}) {
            U32(b, (uint32_t)s->size());
            b.insert(b.end(), s->begin(), s->end());
        }
        std::ofstream(m_archive, std::ios::binary | std::ios::trunc)
            .write((const char*)b.data(), (std::streamsize)b.size());
        // Both files are removed so that folder 6 can only come from the archive, and not from the
        // previous round.
        unlink(Path(3).c_str());
        unlink(Path(6).c_str());
        ASSERT_EQ(Restore({1, 6}, 0, TRUE), kArchiveOk);
        EXPECT_EQ(Slurp(Path(6)), cab);
        EXPECT_EQ(Slurp(Path(1)), wall);
    }
}

TEST_F(ArchiveTest, RowsOfOwnAndForeignArchives) {
    ArchiveInfo info;
    info.userId = kUser;
    // Six entries, of which the -1 gives no row, so five rows are expected. The names belong to
    // folders 4 to 7 in order, which makes folder 6 "Ismeretlen", a name this user has no drawer
    // for.
    info.table = {0, 1, -1, 4, 5, 6};
    info.names = {W("MUNKA"), W("Család"), W("Ismeretlen"), W("x")};
    int foreign = -1;
    auto rows = ArchiveRows(info, m_flat, foreign);
    EXPECT_EQ(foreign, 0);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].target, 0);
    EXPECT_EQ(rows[1].target, 1);
    EXPECT_EQ(rows[2].target, 4); // only the case differs
    EXPECT_EQ(rows[3].target, 5);
    // A drawer without a match is still offered, but with no target chosen. Its entry is 5 because
    // the index counts the -1 in the table as well.
    EXPECT_EQ(rows[4].target, -1);
    EXPECT_EQ(rows[4].entry, 5);

    // From another user's archive only the wall newspaper can be restored. The output is 1 if
    // other folders had to be left out, 2 if no row remains, and 0 if the archive held nothing but
    // the wall newspaper.
    info.userId = kUser + 1;
    rows = ArchiveRows(info, m_flat, foreign);
    EXPECT_EQ(foreign, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].folder, 1);
    info.table = {0};
    rows = ArchiveRows(info, m_flat, foreign);
    EXPECT_EQ(foreign, 2);
    EXPECT_TRUE(rows.empty());
    info.table = {1};
    rows = ArchiveRows(info, m_flat, foreign);
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(ArchiveTest, NothingToWriteLeavesNoFileAndKeepsAnOlderOne) {
    std::ofstream(m_archive) << "older";
    EXPECT_EQ(Create({3}), kArchiveNothing);
    // The missing folder is reported first, then 1185 says that nothing was left to archive.
    EXPECT_EQ(m_notes, (std::vector<UINT>{1180, 1185}));
    // The older archive under the same name survives because an attempt without any entry must not
    // replace it.
    EXPECT_EQ(Slurp(m_archive), "older");
    // A file too small to hold the 8 bytes of a folder head is treated like a missing one and
    // gives the same two messages.
    std::ofstream(Path(4)) << "short"; // shorter than a head
    m_notes.clear();
    EXPECT_EQ(Create({4}), kArchiveNothing);
    EXPECT_EQ(m_notes, (std::vector<UINT>{1180, 1185}));
}

} // namespace

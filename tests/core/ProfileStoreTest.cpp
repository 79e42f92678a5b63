/*
 * Pins down the profile store's file format byte for byte, together with its placement of records,
 * its treatment of damaged files and its errors. A file is a magic number and a version, 8 bytes
 * together, followed by records with a 10-byte head (key, length, type) and their data, the whole
 * XORed by position. The tests either change a CProfileStore and compare the unscrambled file with
 * contents built by Image, or write a scrambled image first and open a store on it. Opening a
 * second store on the same path checks that what the first one kept in memory matches the disk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/CProfileStore.h"

namespace {

typedef std::vector<BYTE> Bytes;

// The returned pointer refers to the local array, so the conversion to std::string has to happen
// here, before the array goes away.
std::string TempDir() {
    char dir[] = "/tmp/profXXXXXX";
    return mkdtemp(dir);
}

// The file's bytes with the position-keyed XOR undone by hand.
Bytes Unscrambled(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    Bytes raw((std::istreambuf_iterator<char>(f)), {});
    // The key byte depends on the offset in the file, lowest byte first: offset 5 uses 5 % 4 = 1
    // and so bits 8 to 15. XOR is its own inverse, so WriteScrambled runs the same loop.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] ^= (BYTE)(kProfileFileKey >> (8 * (i % 4)));
    return raw;
}

void WriteScrambled(const std::string& path, Bytes plain) {
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] ^= (BYTE)(kProfileFileKey >> (8 * (i % 4)));
    // Truncating matters because a path is reused for contents of different lengths; a longer
    // predecessor would otherwise leave its tail behind. The stream closes on return, so a store
    // opened next sees the complete file.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char*)plain.data(), (std::streamsize)plain.size());
}

// Builds expected file contents.
struct Image {
    Bytes b;
    // Numbers go lowest byte first, so 0x01020304 becomes 04 03 02 01. Returning the object itself
    // lets calls be chained in file order.
    Image& Long(DWORD v) {
        for (int i = 0; i < 4; ++i)
            b.push_back((BYTE)(v >> (8 * i)));
        return *this;
    }
    Image& Word(WORD v) {
        b.push_back((BYTE)v);
        b.push_back((BYTE)(v >> 8));
        return *this;
    }
    Image& Text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Writes the 10 bytes of a head and no data. The length is taken as given, so a test can claim
    // more or fewer bytes than it then appends.
    Image& Head(DWORD key, DWORD length, WORD type) { return Long(key).Long(length).Word(type); }
    // Takes 14 bytes: a head of 10 with type 2, and the value in 4.
    Image& Int(DWORD key, DWORD value) { return Head(key, 4, 2).Long(value); }
    // No terminator is stored; the length in the head alone marks where the text ends.
    Image& Str(DWORD key, const std::string& s) { return Head(key, (DWORD)s.size(), 3).Text(s); }
};

// The head of a newly created file, with version 0. A test for another version has to build its
// own head.
Image Header() {
    return Image().Long(0x19770313).Long(0);
}

// Needs n to be no larger than the size of b, since the end iterator is formed without a check.
Bytes Prefix(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + (long)n);
}

// Gives each test a newly created store in a directory of its own. A failed ASSERT in SetUp keeps
// the test body from running on a store that did not open.
class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TempDir();
        path = dir + "/hux_prof.dat";
        ASSERT_TRUE(store.Open(path.c_str()));
    }
    // The results are ignored on purpose: some tests have already removed the file or the
    // directory themselves.
    void TearDown() override {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
    // Reads the file while the store object is still alive, so comparisons with it rely on a
    // change being on disk by the time the setter returns.
    Bytes OnDisk() const { return Unscrambled(path); }
    std::vector<ProfileEntry> Directory() const {
        std::vector<ProfileEntry> v;
        for (int i = 0; i < store.GetEntryCount(); ++i)
            v.push_back(store.GetEntry(i));
        return v;
    }

    std::string dir, path;
    CProfileStore store;
};

// The head is 8 bytes and a number adds 10 + 4, which makes 22. Setting the same key again must
// leave the size at 22. The mode check expects read and write for the owner and nothing for
// others.
TEST_F(ProfileStoreTest, NewFileIsItsHeadAndTheFirstNumberAppendsFourteenBytes) {
    EXPECT_TRUE(store.IsCreated());
    EXPECT_EQ(store.GetErrorKind(), CProfileStore::errorNone);
    EXPECT_EQ(OnDisk(), Header().b);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    store.SetInt(0x20001, 0x01020304);
    EXPECT_EQ(OnDisk(), Header().Int(0x20001, 0x01020304).b);
    store.SetInt(0x20001, 77);
    EXPECT_EQ(OnDisk(), Header().Int(0x20001, 77).b) << "a number is rewritten in place";
    EXPECT_EQ(store.GetInt(0x20001, 5), 77u);
    EXPECT_EQ(store.GetInt(0x20002, 5), 5u);
}

TEST_F(ProfileStoreTest, DeletingBetweenTwoFreeRecordsMergesAllThree) {
    store.SetInt(1, 0xA);
    store.SetInt(2, 0xB);
    store.SetInt(3, 0xC);
    // Record 2 lies between the two freed ones, so they cannot merge yet. Freeing only rewrites
    // the head to key 0 and type 1; the value bytes stay, and a free record at the end does not
    // shorten the file.
    store.Delete(1);
    store.Delete(3);
    EXPECT_EQ(OnDisk(), Header().Head(0, 4, 1).Long(0xA).Int(2, 0xB).Head(0, 4, 1).Long(0xC).b);
    store.Delete(2);
    // One free record of 3 x 14 - 10 bytes; the old bytes stay inside it.
    EXPECT_EQ(OnDisk(), Header().Head(0, 32, 1).Long(0xA).Int(2, 0xB).Head(0, 4, 1).Long(0xC).b);
    ASSERT_EQ(store.GetEntryCount(), 1);
    EXPECT_EQ(store.GetEntry(0).type, CProfileStore::typeFree);
    EXPECT_EQ(store.GetEntry(0).length, 32u);

    // A new number takes the first 14 bytes; the rest stays free behind it.
    store.SetInt(4, 0xD);
    // The free record held 32 bytes; the number uses 4 of them and a new free head 10, which
    // leaves 18. That head lands exactly on the old head of record 2.
    EXPECT_EQ(OnDisk(), Header().Int(4, 0xD).Head(0, 18, 1).Long(0xB).Head(0, 4, 1).Long(0xC).b);
    EXPECT_EQ(store.GetInt(2, 0), 0u);

    CProfileStore again;
    ASSERT_TRUE(again.Open(path.c_str()));
    EXPECT_FALSE(again.IsCreated());
    EXPECT_EQ(again.GetInt(4, 0), 0xDu);
    // Opening steps from record to record by length, so the stale head still lying inside the free
    // data is not taken for a record.
    ASSERT_EQ(again.GetEntryCount(), 2);
    EXPECT_EQ(again.GetEntry(1).type, CProfileStore::typeFree);
    EXPECT_EQ(again.GetEntry(1).length, 18u);
}

TEST_F(ProfileStoreTest, FreeingMergesWithTheNeighbourOnEitherSide) {
    // A free record in front grows over the deleted one.
    store.SetString(1, "aaaa");
    // The first record runs from offset 8 to 22 and this one to 34. Once both are free, the data
    // length is 4 + 10 + 2 = 16, starting at offset 18 behind the first head.
    store.SetString(2, "bb");
    store.Delete(1);
    store.Delete(2);
    EXPECT_EQ(OnDisk(), Header().Head(0, 16, 1).Text("aaaa").Str(2, "bb").b);
    ASSERT_EQ(store.GetEntryCount(), 1);
    EXPECT_EQ(store.GetEntry(0).dataOffset, 18u);

    // A free record behind grows backwards to start where the deleted one started.
    // 16 bytes hold 6 and a head with nothing left: a free record of 0 bytes.
    store.SetString(3, "cccccc");
    EXPECT_EQ(OnDisk(), Header().Str(3, "cccccc").Head(0, 0, 1).b);
    store.SetString(4, "dd"); // a free record of 0 bytes fits only an empty one: to the end
    // The freed 6 bytes, the 10 of the empty free head and its 0 data bytes add up to 16 again.
    store.Delete(3);
    EXPECT_EQ(OnDisk(), Header().Head(0, 16, 1).Text("cccccc").Head(0, 0, 1).Str(4, "dd").b);
    ASSERT_EQ(store.GetEntryCount(), 2);
    EXPECT_EQ(store.GetEntry(0).length, 16u);
    EXPECT_EQ(store.GetEntry(0).dataOffset, 18u);
}

// Space is reused if the data fits exactly or leaves at least 10 bytes for the head of a free
// remainder. With 8 bytes to place, 8, 18 and 22 freed bytes will do, but 17 leaves 9, too few for
// a head, and 7 is too short.
TEST_F(ProfileStoreTest, PlacementReusesExactFitsAndSpaceWithRoomForAHead) {
    struct Case {
        const char* what;
        std::string freed, placed;
        bool reused;
    } cases[] = {
        {"exact fit", "12345678", "ABCDEFGH", true},
        {"ten bytes to spare", "123456789012345678", "ABCDEFGH", true},
        {"more to spare", "1234567890123456789012", "ABCDEFGH", true},
        {"too little to spare", "12345678901234567", "ABCDEFGH", false},
        {"too short", "1234567", "ABCDEFGH", false},
    };
    DWORD key = 100;
    for (const Case& c : cases) {
        CProfileStore s;
        std::string p = dir + "/placement.dat";
        std::remove(p.c_str());
        ASSERT_TRUE(s.Open(p.c_str()));
        s.SetString(key, c.freed.c_str());
        // This record keeps the freed space away from the end of the file, so an appended record
        // can be told from one that reuses the gap.
        s.SetInt(key + 1, 9);
        s.Delete(key);
        s.SetString(key + 2, c.placed.c_str());
        Image expected = Header();
        // For the too short case 7 - 8 wraps round to a huge value, so spare may be looked at only
        // after reused has been found true.
        size_t spare = c.freed.size() - c.placed.size();
        if (!c.reused) {
            expected.Head(0, (DWORD)c.freed.size(), 1).Text(c.freed).Int(key + 1, 9).Str(key + 2, c.placed);
        } else if (spare == 0) {
            expected.Str(key + 2, c.placed).Int(key + 1, 9);
        } else {
            // The remainder's head overwrites 10 of the old bytes and the rest stay: of 22 freed
            // bytes, 8 go to the text and 10 to the head, leaving the last four, 9012.
            expected.Str(key + 2, c.placed)
                .Head(0, (DWORD)(spare - 10), 1)
                .Text(c.freed.substr(c.placed.size() + 10))
                .Int(key + 1, 9);
        }
        EXPECT_EQ(Unscrambled(p), expected.b) << c.what;
        EXPECT_EQ(s.GetString(key + 2, "").str(), c.placed) << c.what;
        int free = 0;
        for (int i = 0; i < s.GetEntryCount(); ++i)
            free += s.GetEntry(i).type == CProfileStore::typeFree;
        // An exact fit uses up the free record. A split leaves the remainder, and an append leaves
        // the whole gap, so there is one either way.
        EXPECT_EQ(free, c.reused && spare == 0 ? 0 : 1) << c.what;
        std::remove(p.c_str());
    }
}

TEST_F(ProfileStoreTest, ChangedStringLengthFreesTheOldPlace) {
    store.SetString(7, "abc");
    store.SetInt(8, 1);
    store.SetString(7, "xyz");
    EXPECT_EQ(OnDisk(), Header().Str(7, "xyz").Int(8, 1).b) << "same length: in place";
    store.SetString(7, "abcd");
    EXPECT_EQ(OnDisk(), Header().Head(0, 3, 1).Text("xyz").Int(8, 1).Str(7, "abcd").b)
        << "longer: to the end";
    // An empty string is a record of its own with length 0, so reading it gives the empty text and
    // not the default. It goes to the end because the gaps of 3 and 4 bytes have no room for
    // another head.
    store.SetString(7, "");
    EXPECT_EQ(OnDisk(),
              Header().Head(0, 3, 1).Text("xyz").Int(8, 1).Head(0, 4, 1).Text("abcd").Head(7, 0, 3).b);
    EXPECT_EQ(store.GetString(7, "missing"), "");
    CProfileStore again;
    ASSERT_TRUE(again.Open(path.c_str()));
    EXPECT_EQ(again.GetString(7, "missing"), "");
}

// A value that grows can land in the space it frees once that space is merged with a free
// neighbour.
TEST_F(ProfileStoreTest, GrownValueReusesItsOwnMergedSpace) {
    store.SetString(1, "abc");
    store.SetString(2, "0123456789");
    store.SetInt(3, 3);
    store.Delete(2);
    // The old place has to be freed before a new one is looked for, or the merged space would not
    // be on offer. The new record ends at offset 28, the free head at 38, and the last three old
    // bytes, 789, remain as its data.
    store.SetString(1, "ABCDEFGHIJ");
    // The freed 13 bytes and the free 20 behind them make 33; the new record takes 20.
    EXPECT_EQ(OnDisk(), Header().Str(1, "ABCDEFGHIJ").Head(0, 3, 1).Text("789").Int(3, 3).b);
    CProfileStore again;
    ASSERT_TRUE(again.Open(path.c_str()));
    EXPECT_EQ(again.GetString(1, ""), "ABCDEFGHIJ");
    EXPECT_EQ(again.GetInt(3, 0), 3u);
}

// A record is found by key and type together, so setting one type leaves the others alone. Delete
// takes no type and removes one record per call, here the string, then the number, then the blob.
TEST_F(ProfileStoreTest, OneKeyCarriesOneRecordPerType) {
    store.SetString(0x650010, "text");
    store.SetInt(0x650010, 42);
    CMemStream blob;
    blob.WriteLong(0xCAFE);
    store.SetBlob(0x650010, blob);
    EXPECT_EQ(store.GetString(0x650010, ""), "text");
    EXPECT_EQ(store.GetInt(0x650010, 0), 42u);
    store.SetInt(0x650010, 43);
    EXPECT_EQ(store.GetString(0x650010, ""), "text");
    ASSERT_NE(store.GetBlob(0x650010), nullptr);

    store.Delete(0x650010);
    EXPECT_EQ(store.GetString(0x650010, "gone"), "gone") << "the first in directory order goes";
    EXPECT_EQ(store.GetInt(0x650010, 0), 43u);
    store.Delete(0x650010);
    EXPECT_EQ(store.GetInt(0x650010, 0), 0u);
    ASSERT_NE(store.GetBlob(0x650010), nullptr);
    store.Delete(0x650010);
    EXPECT_EQ(store.GetBlob(0x650010), nullptr);
    store.Delete(0x650010); // nothing left: no effect
}

TEST_F(ProfileStoreTest, BlobsStoreTheWholeStreamAndComeBackAtPositionZero) {
    CMemStream s;
    s.WriteString("name");
    s.WriteLong(1234);
    // The position is moved off the start to show that SetBlob saves from the first byte and not
    // from here. The 9 bytes are 5 for the name and 4 for the number.
    s.SetPosition(2);
    store.SetBlob(0x20017, s);
    std::unique_ptr<CMemStream> back = store.GetBlob(0x20017);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetLength(), 9u);
    EXPECT_EQ(back->GetPosition(), 0u);
    CString name;
    DWORD n = 0;
    back->ReadString(name);
    back->ReadLong(n);
    EXPECT_EQ(name, "name");
    EXPECT_EQ(n, 1234u);
    EXPECT_FALSE(back->IsOverrun());

    // An empty blob comes back as a stream of length 0, which a caller can tell from a missing
    // one, returned as null.
    CMemStream empty;
    store.SetBlob(0x2000c, empty);
    back = store.GetBlob(0x2000c);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetLength(), 0u);
    EXPECT_EQ(store.GetBlob(0x2000d), nullptr);
}

TEST_F(ProfileStoreTest, ANulByteEndsAStoredString) {
    // The record keeps all 5 bytes on disk with length 5; the cut at the NUL shows only when the
    // string is read back.
    store.SetString(5, CString("ab\0cd", 5));
    EXPECT_EQ(store.GetString(5, ""), "ab");
    EXPECT_EQ(OnDisk(), Header().Head(5, 5, 3).Text(std::string("ab\0cd", 5)).b);
}

// A long run of sets and deletes against a plain map: the reopened store must agree.
TEST_F(ProfileStoreTest, ManyChangesSurviveReopening) {
    std::map<DWORD, DWORD> ints;
    std::map<DWORD, std::string> texts;
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    // Unsigned arithmetic wraps, as the generator needs.
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 3000; ++step) {
        // Sixty keys for 3000 steps make the same key come up often, so that overwriting, freeing
        // and merging get exercised.
        DWORD key = 0x650000 + next(60);
        switch (next(4)) {
        case 0:
            store.SetInt(key, (DWORD)step);
            ints[key] = (DWORD)step;
            break;
        case 1:
        case 2: {
            std::string t(next(40), (char)('a' + next(26)));
            store.SetString(key, CString(t));
            texts[key] = t;
            break;
        }
        case 3:
            // Removes the first record with the key: the older of number and text.
            store.Delete(key);
            // The maps still show the state before the delete. With both types present exactly one
            // record has gone; otherwise there was at most one, and erasing from both maps is
            // right because erasing an absent key does nothing.
            if (ints.count(key) && texts.count(key)) {
                int first = -1;
                for (int i = 0; i < store.GetEntryCount(); ++i)
                    if (store.GetEntry(i).key == key && store.GetEntry(i).type != CProfileStore::typeFree)
                        first = store.GetEntry(i).type;
                // What is left tells which one went.
                if (first == CProfileStore::typeInt)
                    texts.erase(key);
                else
                    ints.erase(key);
            } else {
                ints.erase(key);
                texts.erase(key);
            }
            break;
        }
    }
    CProfileStore again;
    ASSERT_TRUE(again.Open(path.c_str()));
    for (DWORD key = 0x650000; key < 0x650000 + 60; ++key) {
        // The defaults cannot be mistaken for stored values: 0xDEAD is far above the highest step,
        // 2999, and the texts consist of lower-case letters.
        EXPECT_EQ(again.GetInt(key, 0xDEAD), ints.count(key) ? ints[key] : 0xDEADu) << key;
        EXPECT_EQ(again.GetString(key, "?").str(), texts.count(key) ? texts[key] : "?") << key;
    }
    // Adding 10 per entry for its head and 8 for the file's head must give the file size, which
    // fails if records overlap or leave a gap.
    ULONGLONG live = 0, free = 0;
    for (int i = 0; i < again.GetEntryCount(); ++i)
        (again.GetEntry(i).type == CProfileStore::typeFree ? free : live) += again.GetEntry(i).length + 10;
    EXPECT_EQ(8 + live + free, OnDisk().size()) << "the records tile the file";
}

TEST_F(ProfileStoreTest, DeleteFileRemovesItAndOpenMakesItAnew) {
    store.SetInt(1, 1);
    EXPECT_TRUE(store.DeleteFile());
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // Deleting the file also empties the directory in memory, and the same object can then be
    // opened again on the same path.
    EXPECT_EQ(store.GetEntryCount(), 0);
    EXPECT_FALSE(store.DeleteFile()) << "nothing left to delete";
    ASSERT_TRUE(store.Open(path.c_str()));
    EXPECT_TRUE(store.IsCreated());
    EXPECT_EQ(OnDisk(), Header().b);
}

TEST_F(ProfileStoreTest, FileErrorsReachTheCaller) {
    store.SetInt(1, 1);
    std::remove(path.c_str());
    rmdir(dir.c_str());
    // A try block is used instead of EXPECT_THROW because the cause inside the exception is
    // checked too. Key 1 is still known in memory, so GetInt goes to the file and finds it gone.
    try {
        store.GetInt(1, 0);
        ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
    EXPECT_THROW(store.SetInt(2, 2), CFileException);
    EXPECT_EQ(store.GetInt(3, 9), 9u) << "a missing key needs no file";
}

// A file with bad content makes Open return FALSE with errorNone, while one that cannot be opened
// at all gives errorNotOpened, so a caller can tell the two apart. An existing empty file is
// refused and does not count as created.
TEST(ProfileStoreOpen, KeepsEveryGoodRecordAndRejectsOnlyAFileWithNone) {
    // These 22 bytes, a head and one number, are what must survive when damage follows them. The
    // record cut short instead grows the file by its full 10 + 20 bytes, to 52.
    const Bytes good = Header().Int(1, 2).b;
    struct Case {
        const char* what;
        Bytes content;
        BOOL opens;
        int entries;
        size_t sizeAfter; // 0: unchanged
        bool keptAside;
    } cases[] = {
        {"empty file", {}, FALSE, 0, 0, false},
        {"3 bytes", Bytes{0x13, 0x03, 0x77}, FALSE, 0, 0, false},
        {"7 bytes with the magic", Prefix(Header().b, 7), TRUE, 0, 0, false},
        {"head only", Header().b, TRUE, 0, 0, false},
        {"wrong magic", Image().Long(0x19770314).Long(0).b, FALSE, 0, 0, false},
        {"good records", Header().Int(1, 2).Str(3, "x").Head(0, 2, 1).Text("..").Head(9, 0, 4).b, TRUE, 4, 0,
         false},
        {"type 0 is accepted", Header().Head(5, 1, 0).Text("?").b, TRUE, 1, 0, false},
        {"length -1 first", Header().Head(1, 0xFFFFFFFF, 3).b, FALSE, 0, 0, false},
        {"type 5 first", Header().Head(1, 1, 5).Text("a").b, FALSE, 0, 0, false},
        {"length past the end first", Header().Head(1, 0x7FFFFFF0, 4).Text("abc").b, FALSE, 0, 0, false},
        {"number of 2 bytes first", Header().Head(1, 2, 2).Word(7).b, FALSE, 0, 0, false},
        // Behind a good record only the damaged tail goes, and the whole file is kept aside first.
        {"length -1 behind", Image(Image{good}).Head(1, 0xFFFFFFFF, 3).b, TRUE, 1, good.size(), true},
        {"type 5 behind", Image{good}.Head(1, 1, 5).Text("a").b, TRUE, 1, good.size(), true},
        {"length past the end behind", Image{good}.Head(1, 0x7FFFFFF0, 4).Text("abc").b, TRUE, 1, good.size(),
         true},
        {"number of 8 bytes behind", Image{good}.Head(1, 8, 2).Long(1).Long(2).b, TRUE, 1, good.size(), true},
        {"head cut short", Image{good}.Long(7).b, TRUE, 1, good.size(), true},
        // Its own length fits in the file: taken, and the file grows to hold it whole.
        {"last record cut short", Image{good}.Head(2, 20, 3).Text("abcde").b, TRUE, 2, good.size() + 30,
         false},
    };
    std::string dir = TempDir();
    std::string path = dir + "/p.dat";
    for (const Case& c : cases) {
        WriteScrambled(path, c.content);
        CProfileStore s;
        EXPECT_EQ(s.Open(path.c_str()), c.opens) << c.what;
        EXPECT_EQ(s.GetErrorKind(), CProfileStore::errorNone) << c.what;
        EXPECT_FALSE(s.IsCreated()) << c.what;
        EXPECT_EQ(s.GetEntryCount(), c.entries) << c.what;
        EXPECT_EQ(Unscrambled(path).size(), c.sizeAfter ? c.sizeAfter : c.content.size()) << c.what;
        EXPECT_EQ(!s.GetKeptCopy().IsEmpty(), c.keptAside) << c.what;
        // The copy is compared through Unscrambled, so it has to hold the same scrambled bytes as
        // the damaged file. It is removed here because a leftover would make the final rmdir fail.
        if (!s.GetKeptCopy().IsEmpty()) {
            EXPECT_EQ(Unscrambled(s.GetKeptCopy().c_str()), c.content)
                << c.what << ": the copy is the whole file";
            std::remove(s.GetKeptCopy().c_str());
        }
        // Applies to files that Open has changed. The added number and the second opening show
        // that the repair reached the disk: no further copy is made, and both old and new records
        // can be read.
        if (c.keptAside || c.sizeAfter) {
            EXPECT_EQ(s.GetInt(1, 0), 2u) << c.what;
            s.SetInt(77, 5);
            CProfileStore again;
            ASSERT_TRUE(again.Open(path.c_str())) << c.what << ": a mended file opens clean";
            EXPECT_TRUE(again.GetKeptCopy().IsEmpty()) << c.what;
            EXPECT_EQ(again.GetInt(77, 0), 5u) << c.what;
        }
    }
    {
        // The head claims 20 bytes but only 5 follow. c_str stops the comparison at the first of
        // the 15 zeros that fill the rest.
        WriteScrambled(path, Image{good}.Head(2, 20, 3).Text("abcde").b);
        CProfileStore s;
        ASSERT_TRUE(s.Open(path.c_str()));
        EXPECT_EQ(std::string(s.GetString(2, "-").c_str()), "abcde") << "the missing bytes read as zeros";
    }
    // An unscrambled file does not pass as a profile.
    {
        // The bytes are valid apart from not being XORed; Open applies the key to them, so the
        // magic number no longer matches.
        Bytes plain = Header().Int(1, 2).b;
        std::ofstream(path, std::ios::binary | std::ios::trunc).write((const char*)plain.data(), 22);
        CProfileStore s;
        EXPECT_FALSE(s.Open(path.c_str()));
    }
    std::remove(path.c_str());

    // Open creates a missing file but not the folders leading to it.
    CProfileStore nowhere;
    EXPECT_FALSE(nowhere.Open((dir + "/missing/folder/p.dat").c_str()));
    EXPECT_EQ(nowhere.GetErrorKind(), CProfileStore::errorNotOpened);
    rmdir(dir.c_str());
}

// A file cut inside its head still opens; the head is completed before the first record, so
// that the record is found again.
TEST(ProfileStoreOpen, ShortHeadIsCompletedBeforeTheFirstRecord) {
    // Only the last byte of the version is missing. If the record were appended at offset 7, the
    // next opening would look for it at offset 8 and read a shifted head.
    std::string dir = TempDir();
    std::string path = dir + "/p.dat";
    WriteScrambled(path, Prefix(Header().b, 7));
    {
        CProfileStore s;
        ASSERT_TRUE(s.Open(path.c_str()));
        s.SetInt(0x20001, 5);
    }
    EXPECT_EQ(Unscrambled(path), Header().Int(0x20001, 5).b);
    CProfileStore again;
    ASSERT_TRUE(again.Open(path.c_str()));
    EXPECT_EQ(again.GetInt(0x20001, 0), 5u);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

// The second number in the head is the version. A store that adds a record must keep the 300 it
// found and not put back the 0 of a new file.
TEST(ProfileStoreOpen, VersionWordIsReadAndKept) {
    std::string dir = TempDir();
    std::string path = dir + "/p.dat";
    WriteScrambled(path, Image().Long(0x19770313).Long(300).b);
    {
        CProfileStore s;
        ASSERT_TRUE(s.Open(path.c_str()));
        EXPECT_EQ(s.GetVersion(), 300u);
        s.SetInt(1, 1);
    }
    EXPECT_EQ(Unscrambled(path), Image().Long(0x19770313).Long(300).Int(1, 1).b);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

// Both calls must yield the same object. As it lives on after this test, DeleteFile also leaves it
// without records for whatever uses it next.
TEST(ProfileStoreOpen, TheProcessHasOneStore) {
    EXPECT_EQ(&HuxProfile(), &HuxProfile());
    std::string dir = TempDir();
    std::string path = dir + "/hux_prof.dat";
    ASSERT_TRUE(HuxProfile().Open(path.c_str()));
    HuxProfile().SetString(0x20002, "secret");
    EXPECT_EQ(HuxProfile().GetString(0x20002, ""), "secret");
    EXPECT_TRUE(HuxProfile().DeleteFile());
    rmdir(dir.c_str());
}

} // namespace

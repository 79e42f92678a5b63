/*
 * Checks that a file class XORs every byte with one byte of a 32-bit key, chosen by the byte's
 * position in the file modulo 4. Data is written through one object and then examined raw through
 * RawBytes, with Expected as an independent model, or read back through a second object with the
 * same key. Because the key phase hangs on file position, the tests vary start offset, length and
 * call sizes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/CParaFile.h"

namespace {

std::string TempPath(const char* name) {
    // mkdtemp fills in the X characters in place, so the template must be a writable array. Every
    // call makes a new directory, so equal names in different tests do not collide.
    char dir[] = "/tmp/paraXXXXXX";
    std::string d = mkdtemp(dir);
    return d + "/" + name;
}

std::vector<unsigned char> RawBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// The scramble as a reader of the file format would compute it by hand.
unsigned char Expected(unsigned char plain, size_t offset, DWORD key) {
    // With kKey, offsets 0, 1, 2 and 3 take the key bytes D4, C3, B2 and A1, and offset 4 starts
    // again at D4.
    return plain ^ (unsigned char)(key >> (8 * (offset % 4)));
}

const DWORD kKey = 0xA1B2C3D4;

TEST(CParaFile, BytesOnDiskAreXoredByFilePosition) {
    struct Case {
        long offset;
        size_t length;
    } cases[] = {{0, 4},    {1, 4},    {2, 7},    {3, 1},      {0, 5000},
                 {5, 5000}, {0, 2048}, {1, 4097}, {3, 600001}, {2, 262145}};
    for (const Case& c : cases) {
        std::string path = TempPath("f.dat");
        std::vector<unsigned char> plain(c.length);
        for (size_t i = 0; i < c.length; ++i)
            plain[i] = (unsigned char)(i * 7 + 3);
        {
            CParaFile f(kKey);
            ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
            std::vector<unsigned char> pad((size_t)c.offset, 0);
            // The padding moves the file position to c.offset, so the next Write starts in the
            // middle of a key cycle. With offset 1 the four data bytes meet C3, B2, A1 and D4.
            f.Write(pad.data(), (UINT)pad.size());
            std::vector<unsigned char> copy = plain;
            f.Write(copy.data(), (UINT)copy.size());
            EXPECT_EQ(copy, plain) << "caller's buffer must stay unchanged";
            f.Close();
        }
        std::vector<unsigned char> raw = RawBytes(path);
        ASSERT_EQ(raw.size(), c.offset + c.length);
        for (size_t i = 0; i < c.length; ++i)
            ASSERT_EQ(raw[c.offset + i], Expected(plain[i], c.offset + i, kKey)) << "offset " << c.offset + i;

        CParaFile r(kKey);
        ASSERT_TRUE(r.Open(path.c_str(), CFile::modeRead));
        // Reading starts after a jump, so the key phase has to come from the file position and not
        // from a count of bytes read so far.
        r.Seek(c.offset, CFile::begin);
        std::vector<unsigned char> back(c.length);
        EXPECT_EQ(r.Read(back.data(), (UINT)back.size()), c.length);
        EXPECT_EQ(back, plain) << "offset " << c.offset << " length " << c.length;
    }
}

// The letter a (0x61) becomes 0xB5 at offset 0 but 0xA2 at offset 1, so equal texts do not show as
// equal bytes.
TEST(CParaFile, SameTextAtOffsetZeroAndOneDiffersOnDisk) {
    std::string a = TempPath("a.dat"), b = TempPath("b.dat");
    {
        CParaFile f(kKey);
        ASSERT_TRUE(f.Open(a.c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("abcd", 4);
    }
    {
        CParaFile f(kKey);
        ASSERT_TRUE(f.Open(b.c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("xabcd", 5);
    }
    std::vector<unsigned char> ra = RawBytes(a), rb = RawBytes(b);
    EXPECT_NE(std::vector<unsigned char>(ra.begin(), ra.end()),
              std::vector<unsigned char>(rb.begin() + 1, rb.end()));
}

TEST(CParaFile, KeyZeroIsPlain) {
    std::string path = TempPath("plain.dat");
    {
        CParaFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("hello", 5);
        f.WriteLong(0x01020304).WriteWord(0x0506);
    }
    std::vector<unsigned char> raw = RawBytes(path);
    std::vector<unsigned char> want = {'h', 'e', 'l', 'l', 'o', 4, 3, 2, 1, 6, 5};
    EXPECT_EQ(raw, want);
}

TEST(CParaFile, LittleEndianHelpersAreScrambledLikeOtherBytes) {
    std::string path = TempPath("le.dat");
    {
        CParaFile f(kKey);
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        // The long starts at offset 2, right behind the word, so its low byte 0xEF meets key byte
        // B2 and is stored as 0x5D.
        f.WriteWord(0x1234).WriteLong(0xDEADBEEF);
    }
    std::vector<unsigned char> raw = RawBytes(path);
    unsigned char plain[] = {0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE};
    ASSERT_EQ(raw.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(raw[i], Expected(plain[i], i, kKey));
    CParaFile r(kKey);
    ASSERT_TRUE(r.Open(path.c_str(), CFile::modeRead));
    WORD w;
    DWORD d;
    r.ReadWord(w).ReadLong(d);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(d, 0xDEADBEEFu);
}

TEST(CParaFile, ShortReadUnscramblesOnlyWhatWasRead) {
    std::string path = TempPath("short.dat");
    {
        CParaFile f(kKey);
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("xyz", 3);
    }
    CParaFile r(kKey);
    ASSERT_TRUE(r.Open(path.c_str(), CFile::modeRead));
    char buf[8];
    // The filler shows how far Read touches the buffer. Had all 8 bytes been unscrambled, buf[3]
    // would change from 0x23 to 0x82.
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(r.Read(buf, 8), 3u);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    EXPECT_EQ(buf[3], '#');
}

TEST(CParaFile, ScrambleOnBuffersUsesLowBitsOfStart) {
    CParaFile f(kKey);
    unsigned char buf[9] = {0};
    // Start 6 has the same phase as start 2 (6 % 4 = 2). The zero buffer first takes on the bare
    // key bytes, and the second call with start 2 XORs them away again.
    f.Scramble(buf, 9, 6);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(buf[i], Expected(0, 6 + i, kKey));
    f.Scramble(buf, 9, 2);
    for (unsigned char c : buf)
        EXPECT_EQ(c, 0);
}

TEST(CParaFile, MissingFileReportsFileNotFound) {
    CParaFile f(kKey);
    CFileException e;
    EXPECT_FALSE(f.Open("/nonexistent-dir/x.dat", CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
}

} // namespace

/*
 * Checks the byte format and bounds handling of CMemStream by writing values, reading them back
 * from the start, and comparing contents, length, position and the overrun flag. A single position
 * serves reading and writing, so a test that reads what it wrote has to seek back first. Reads
 * beyond the end are expected to deliver what is there, set the flag and leave the position at the
 * end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/CMemStream.h"

namespace {

std::vector<BYTE> Content(const CMemStream& s) {
    return std::vector<BYTE>(s.GetData(), s.GetData() + s.GetLength());
}

// The prefix grows with the length: below 255 it is one byte, from 255 to 65534 it is 0xFF and two
// bytes, from 65535 on it is three 0xFF bytes and four more, low byte first. 70000 is 0x00011170,
// hence 70 11 01 00. The cases sit on both sides of each switch.
TEST(CMemStream, StringPrefixFormsByLength) {
    struct Case {
        UINT length;
        std::vector<BYTE> prefix;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {256, {0xFF, 0x00, 0x01}},
        {65534, {0xFF, 0xFE, 0xFF}},
        {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'a');
        for (UINT i = 0; i < c.length; ++i)
            text[i] = (char)('a' + i % 26);
        CMemStream s;
        s.WriteString(CString(text));
        ASSERT_EQ(s.GetLength(), c.prefix.size() + c.length) << c.length;
        std::vector<BYTE> bytes = Content(s);
        EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + (long)c.prefix.size()), c.prefix)
            << c.length;
        EXPECT_EQ(0, memcmp(bytes.data() + c.prefix.size(), text.data(), c.length)) << c.length;

        // A marker behind the string shows that ReadString stops exactly at its end; one byte too
        // many or too few would garble the number.
        s.WriteLong(0xA5A5A5A5);
        s.SeekToBegin();
        CString back("old content");
        s.ReadString(back);
        EXPECT_EQ(back.str(), text) << c.length;
        DWORD after = 0;
        s.ReadLong(after);
        EXPECT_EQ(after, 0xA5A5A5A5u) << c.length;
        EXPECT_FALSE(s.IsOverrun()) << c.length;
    }
}

TEST(CMemStream, ReadPastTheEndZeroFillsAndFlags) {
    const BYTE data[] = {1, 2, 3, 4, 5, 6, 7};
    CMemStream s(data, sizeof data);
    BYTE head[4];
    EXPECT_EQ(s.Read(head, 4), 4u);
    EXPECT_FALSE(s.IsOverrun());
    BYTE rest[8];
    // The filler makes the zeros after the three real bytes provably the work of Read.
    memset(rest, 0xEE, sizeof rest);
    EXPECT_EQ(s.Read(rest, 8), 3u);
    EXPECT_TRUE(s.IsOverrun());
    const BYTE expected[8] = {5, 6, 7, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(rest, expected, 8));
    DWORD number = 0xFFFFFFFF;
    s.ReadLong(number);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(s.GetPosition(), 7u);
}

// A damaged blob or a hostile session item may announce more than it holds.
TEST(CMemStream, ReadStringTakesNoMoreThanTheStreamHolds) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        std::string expected;
        bool overrun;
        // Where the stream must stand afterwards: at its end after an overrun, or just behind the
        // announced length, 1 + 5 = 6 in the NUL case.
        UINT position;
    } cases[] = {
        {"u32 length of 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}, "abc", true, 10},
        {"u16 length past the end", {0xFF, 0x00, 0x10, 'x', 'y'}, "xy", true, 5},
        {"u8 length past the end", {0x09, 'q'}, "q", true, 2},
        {"prefix cut short", {0xFF, 0x05}, "", true, 2},
        {"empty stream", {}, "", true, 0},
        {"NUL ends the string but not the read", {0x05, 'a', 'b', 0, 'c', 'd', 0x01, 'z'}, "ab", false, 6},
    };
    for (const Case& c : cases) {
        CMemStream s(c.bytes.data(), (UINT)c.bytes.size());
        CString text("previous");
        s.ReadString(text);
        EXPECT_EQ(text.str(), c.expected) << c.what;
        EXPECT_EQ((bool)s.IsOverrun(), c.overrun) << c.what;
        EXPECT_EQ(s.GetPosition(), c.position) << c.what;
    }
}

TEST(CMemStream, WriteOverwritesInsideAndExtendsAtTheEnd) {
    CMemStream s;
    s.WriteLong(0x11111111).WriteLong(0x22222222);
    s.SetPosition(2);
    s.WriteWord(0xABCD);
    EXPECT_EQ(s.GetLength(), 8u);
    // Two of the four bytes fall on old data and two lie beyond it, so the length goes from 8 to
    // 10.
    s.SetPosition(6);
    s.WriteLong(0x33333333);
    EXPECT_EQ(s.GetLength(), 10u);
    std::vector<BYTE> expected = {0x11, 0x11, 0xCD, 0xAB, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33};
    EXPECT_EQ(Content(s), expected);
}

// Many small writes must not copy the whole stream again every hundred bytes.
TEST(CMemStream, ManySmallWritesReallocateRarely) {
    CMemStream s;
    const BYTE* data = nullptr;
    int moves = 0;
    std::vector<BYTE> expected;
    for (UINT i = 0; i < 1000000; ++i) {
        // 31 is odd, so 256 writes in a row give 256 different bytes, and a shifted or lost block
        // shows up in the comparison.
        s.WriteByte((BYTE)(i * 31));
        expected.push_back((BYTE)(i * 31));
        if (s.GetData() != data) {
            data = s.GetData();
            ++moves;
        }
    }
    EXPECT_LT(moves, 40);
    EXPECT_EQ(Content(s), expected);
}

TEST(CMemStream, ConstructedCopyIsIndependent) {
    BYTE data[] = {9, 8, 7};
    CMemStream s(data, 3);
    data[0] = 0;
    BYTE out[3];
    s.Read(out, 3);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(s.GetPosition(), 3u);
    EXPECT_FALSE(s.IsOverrun());
}

} // namespace

/*
 * Tries the file classes, the wildcard search, the atomic write and the collections on real files
 * in fresh temporary folders. Opening reports failure by its return value and an optional
 * exception object, whereas the static removal throws.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/CFile.h"
#include "platform/base/Collections.h"
#include "platform/base/FileSystem.h"

namespace {

// mkdtemp needs a writable array, as it fills in the name in place. The result ends in a slash so
// that names can be appended directly.
std::string TempDir() {
    char dir[] = "/tmp/filesXXXXXX";
    return std::string(mkdtemp(dir)) + "/";
}

TEST(CFile, OpenModesAndCauses) {
    std::string d = TempDir();
    CString name = (d + "a.dat").c_str();
    CFile f;
    CFileException e;
    EXPECT_FALSE(f.Open(name, CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    ASSERT_TRUE(f.Open(name, CFile::modeCreate | CFile::modeReadWrite | CFile::modeNoTruncate));
    f.Write("abcdef", 6);
    EXPECT_EQ(f.GetLength(), 6u);
    f.SetLength(3);
    EXPECT_EQ(f.GetLength(), 3u);
    // Cutting six bytes to three leaves the position at 6, beyond the new end.
    EXPECT_EQ(f.GetPosition(), 6u) << "setting the length leaves the position";
    f.Close();
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    // New files are readable and writable by their owner alone; the mask strips the file type
    // bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(f.Open(name, CFile::modeCreate | CFile::modeReadWrite | CFile::modeNoTruncate));
    EXPECT_EQ(f.GetLength(), 3u) << "modeNoTruncate keeps the content";
    f.Close();
    // Without modeNoTruncate, modeCreate empties the existing file.
    ASSERT_TRUE(f.Open(name, CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(f.GetLength(), 0u);
    f.Close();
    EXPECT_THROW(CFile::Remove((d + "missing").c_str()), CFileException);
    CFile::Rename(name, (d + "b.dat").c_str());
    EXPECT_TRUE(FileExists((d + "b.dat").c_str()));
    EXPECT_FALSE(f.Open(d.c_str(), CFile::modeRead, &e)) << "a folder is no file";
}

TEST(CFileFind, PatternsMatchWithoutCase) {
    std::string d = TempDir();
    for (const char* n : {"huxa0001.dat", "HUXA0002.DAT", "huxa001.dat", "other.txt"}) {
        CFile f;
        ASSERT_TRUE(f.Open((d + n).c_str(), CFile::modeCreate | CFile::modeWrite));
    }
    CFileFind ff;
    std::vector<std::string> found;
    // FindFile() only tells whether there is a match. FindNextFile() steps onto it and tells
    // whether another follows, so the name is read after the step, and the last match is not lost.
    BOOL more = ff.FindFile((d + "huxa*.dat").c_str());
    while (more) {
        more = ff.FindNextFile();
        found.push_back(ff.GetFileName().c_str());
    }
    // A folder lists its files in no fixed order. Sorting by bytes puts capitals first.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"HUXA0002.DAT", "huxa0001.dat", "huxa001.dat"}));
    EXPECT_TRUE(MatchWildcardNoCase("*.*", "a.b"));
    EXPECT_TRUE(MatchWildcardNoCase("a?c*", "ABCdef"));
    // Each "?" stands for one character and the pattern must cover the whole name, so the "d" is
    // left over.
    EXPECT_FALSE(MatchWildcardNoCase("a?c", "abcd"));
}

TEST(CStdioFile, LinesLoseTheirEnds) {
    std::string d = TempDir();
    CString name = (d + "t.txt").c_str();
    {
        CFile f;
        ASSERT_TRUE(f.Open(name, CFile::modeCreate | CFile::modeWrite));
        // The count is 5 + 4 + 1 + 4 = 14 bytes. The last line has no line end and must still be
        // returned.
        f.Write("one\r\ntwo\n\nlast", 14);
    }
    CStdioFile f;
    ASSERT_TRUE(f.Open(name, CFile::modeRead));
    CString line;
    std::vector<std::string> lines;
    while (f.ReadString(line))
        lines.push_back(line.c_str());
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
}

TEST(FileSystem, AtomicWriteReplacesWholeOrNothing) {
    std::string d = TempDir();
    CString name = (d + "x.dat").c_str();
    ASSERT_TRUE(WriteFileAtomically(name, "first", 5));
    ASSERT_TRUE(WriteFileAtomically(name, "second", 6));
    CFile f;
    ASSERT_TRUE(f.Open(name, CFile::modeRead));
    char buf[16] = {};
    // Asking for more than the file holds gives the bytes that exist: 6, with nothing left of the
    // first content.
    EXPECT_EQ(f.Read(buf, 16), 6u);
    EXPECT_STREQ(buf, "second");
    EXPECT_FALSE(WriteFileAtomically((d + "no/such/dir").c_str(), "x", 1));
}

TEST(Collections, ListPositionsSurviveOtherRemovals) {
    CPtrList list;
    int a = 1, b = 2, c = 3;
    list.AddTail(&a);
    POSITION pb = list.AddTail(&b);
    list.AddTail(&c);
    // Removing the head must not disturb the position kept for the second element, which is used
    // again below.
    list.RemoveAt(list.GetHeadPosition());
    EXPECT_EQ(list.GetAt(pb), &b);
    list.InsertBefore(pb, &a);
    std::vector<int> seen;
    for (POSITION p = list.GetHeadPosition(); p;)
        seen.push_back(*(int*)list.GetNext(p));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.Find(&c), list.GetTailPosition());
    CStringArray arr;
    // Setting index 3 of an empty array grows it to four elements; the insertion at the front then
    // moves "d" to index 4.
    arr.SetAtGrow(3, "d");
    EXPECT_EQ(arr.GetSize(), 4);
    arr.InsertAt(0, "z");
    EXPECT_EQ(arr[4], "d");
}

} // namespace

/*
 * Prints sample letters to PDF through the view's print command and reads the files back with the
 * poppler tools. PrintTo must queue an answer for the print dialog before OnFilePrint runs; the
 * view then measures and wraps its text in OnBeginPrinting and draws one page per OnPrint call.
 * The view keeps its wrapped lines and lines per page, and the tests derive from them what each
 * PDF page should hold. A separate test checks tab stops on a bitmap, with no printer involved.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Cp1250.h"
#include "platform/gui/Print.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A view that prints a text as a reading screen does: 10-point Arial in the printer's
// resolution, margins from the font, lines wrapped at spaces to the usable width, a fixed
// number of lines per page.
class TextView : public CView {
public:
    CString text;
    std::vector<CString> lines;
    int linesPerPage = 0, lineHeight = 0, left = 0, top = 0, dpi = 0;
    std::vector<UINT> printed;
    bool began = false, ended = false;
    CFont font;

    // Does the whole layout before the first page is drawn, since the page count depends on it.
    // The font has to be selected before the metrics are read, or the margins and wrapping would
    // follow another font.
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override {
        began = true;
        dpi = dc->GetDeviceCaps(LOGPIXELSY);
        // A negative height asks for the character height without internal leading. At 1200 dpi
        // this is -12000 / 72 = -166 units.
        font.CreateFont(-(10 * dpi) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
        dc->SelectObject(&font);
        TEXTMETRIC tm;
        dc->GetTextMetrics(&tm);
        lineHeight = tm.tmHeight;
        // Four lines are given up as margins: two above the text, through top, and two below it.
        linesPerPage = dc->GetDeviceCaps(VERTRES) / lineHeight - 4;
        top = 2 * lineHeight;
        left = 2 * tm.tmMaxCharWidth;
        // Two widest characters are kept free on each side; left covers the first pair.
        int width = dc->GetDeviceCaps(HORZRES) - 4 * tm.tmMaxCharWidth;
        Wrap(dc, width);
        // Rounds up, so a part-filled last page counts: 130 lines at 60 a page give 189 / 60 = 3.
        info->SetMaxPage((UINT)((lines.size() + linesPerPage - 1) / linesPerPage));
    }
    void OnPrint(CDC* dc, CPrintInfo* info) override {
        printed.push_back(info->m_nCurPage);
        dc->SelectObject(&font);
        size_t first = (info->m_nCurPage - 1) * (size_t)linesPerPage;
        for (size_t k = 0; k < (size_t)linesPerPage && first + k < lines.size(); ++k)
            dc->TabbedTextOut(left, top + (int)k * lineHeight, lines[first + k], 0, nullptr, left);
    }
    void OnEndPrinting(CDC*, CPrintInfo*) override { ended = true; }

private:
    // Breaks the text greedily, measuring the line afresh with each added character. With room for
    // five equal characters, "aaa bbb" stops at index 5, goes back to the space at 3, stores "aaa"
    // and goes on from index 4.
    void Wrap(CDC* dc, int width) {
        const char* s = text.c_str();
        int n = text.GetLength(), start = 0;
        while (start < n) {
            int end = start, lastSpace = -1;
            while (end < n && s[end] != '\n') {
                if (dc->GetTextExtent(s + start, end - start + 1).cx > width)
                    break;
                if (s[end] == ' ')
                    lastSpace = end;
                ++end;
            }
            // Steps over the newline that ended the line; the two cases below replace this when
            // the width ended it.
            int next = end + 1;
            if (end < n && s[end] != '\n' && lastSpace > start) {
                end = lastSpace;
                next = lastSpace + 1;
            } else if (end < n && s[end] != '\n') {
                // No space to break at, so the word is cut and the character that did not fit
                // opens the next line.
                next = end;
            }
            int len = end - start;
            // Drops the \r of a line end. A blank line becomes an empty entry and still takes up a
            // row on the page.
            while (len > 0 && (s[start + len - 1] == '\r' || s[start + len - 1] == ' '))
                --len;
            lines.emplace_back(s + start, len);
            start = next;
        }
    }
};

// Turns each run of blanks into one space and drops those at the ends, because -layout pads
// columns with a varying number of spaces. "Sor 1\toszlop" becomes "Sor 1 oszlop".
std::string Normalised(const std::string& line) {
    std::string out;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The printed pages as pdftotext reads them: pages split at form feeds, blank lines dropped.
std::vector<std::vector<std::string>> ReadBack(const std::string& pdf) {
    int status = 0;
    std::string text = testsupport::RunCommand("pdftotext -layout -enc UTF-8 '" + pdf + "' -", status);
    EXPECT_EQ(status, 0) << "pdftotext (poppler-utils) must be installed";
    std::vector<std::vector<std::string>> pages(1);
    std::string line;
    for (char c : text) {
        if (c == '\f') {
            pages.emplace_back();
            continue;
        }
        if (c == '\n') {
            std::string n = Normalised(line);
            if (!n.empty())
                pages.back().push_back(n);
            line.clear();
            continue;
        }
        line += c;
    }
    // A form feed also follows the last page and opens an empty entry, which is removed here.
    while (!pages.empty() && pages.back().empty())
        pages.pop_back();
    return pages;
}

// Gives -1 when the tool fails or prints no page count, which no expected count can equal.
int PdfPages(const std::string& pdf) {
    int status = 0;
    std::string info = testsupport::RunCommand("pdfinfo '" + pdf + "'", status);
    std::smatch m;
    if (status != 0 || !std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")))
        return -1;
    return std::stoi(m[1]);
}

class Printing : public ::testing::Test {
protected:
    fs::path dir;
    CScriptedDialogs script;
    void SetUp() override {
        // A writable array, because mkdtemp puts the real name in place of the X's.
        char tmpl[] = "/tmp/sirkanto-print-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Pdf(const char* name) const { return (dir / name).string(); }
    void PrintTo(const std::string& pdf, DWORD range = PD_ALLPAGES, WORD from = 1, WORD to = 1) {
        PrintDialogAnswer a;
        a.result = IDOK;
        a.outputFile = pdf.c_str();
        a.range = range;
        a.fromPage = from;
        a.toPage = to;
        script.printers.push_back(a);
    }
};

// Makes four header lines, the last one blank, then one long paragraph and the numbered lines. The
// text is converted to CP1250 so that each letter is one byte; the wrapping works byte by byte and
// could otherwise split a letter.
CString LetterText(int bodyLines) {
    std::string t = "Feladó: Kiss Anna\r\nDátum: 2026.12.19.\r\nTéma: árvíztűrő tükörfúrógép\r\n\r\n";
    t += "Ez egy hosszú bekezdés, amelynek több sorba kell törnie a papír szélén, mert sokkal szélesebb, "
         "mint a nyomtatható terület, így a szóközöknél törik új sorba, ahogy egy levél olvasásakor is, és "
         "a szók végig egészben maradnak, mert egyik sem hosszabb egy sornál, ezért egyik sem vágódik "
         "kettévé.\r\n";
    for (int i = 1; i <= bodyLines; ++i)
        t += "Sor " + std::to_string(i) + "\toszlop\r\n";
    return CString(cp1250::FromUtf8(t).c_str());
}

std::string Utf8(const CString& s) {
    return cp1250::ToUtf8(s.view());
}

TEST_F(Printing, ALetterPrintsToPdfWithItsLineBreaksAndPageCount) {
    TextView view;
    view.text = LetterText(120);
    std::string pdf = Pdf("level.pdf");
    PrintTo(pdf);
    view.OnFilePrint();

    ASSERT_TRUE(view.began && view.ended);
    EXPECT_EQ(view.dpi, 1200) << "fonts and units in the printer's resolution";
    EXPECT_GT(view.lineHeight, 150) << "10 points at 1200 dpi";
    // Taking off the four header lines and the 120 numbered ones leaves the rows of the paragraph.
    size_t wrapped = view.lines.size() - 4 - 120;
    EXPECT_GE(wrapped, 3u) << "the long paragraph wraps at the page width";
    EXPECT_LE(wrapped, 5u);
    int expectedPages = (int)((view.lines.size() + view.linesPerPage - 1) / view.linesPerPage);
    // With a single page the check of page breaks below would prove nothing.
    ASSERT_GE(expectedPages, 2);
    EXPECT_EQ(view.printed.size(), (size_t)expectedPages);
    ASSERT_EQ(script.printersSeen.size(), 1u);
    EXPECT_TRUE(script.printersSeen[0].flags & PD_NOSELECTION);

    EXPECT_EQ(PdfPages(pdf), expectedPages);
    auto pages = ReadBack(pdf);
    ASSERT_EQ(pages.size(), (size_t)expectedPages);
    // Runs through the view's lines across all pages. Blank ones are skipped because ReadBack
    // drops them, but they still count in the index, so dividing it by the lines per page gives
    // the right page.
    size_t i = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        for (const std::string& got : pages[p]) {
            ASSERT_LT(i, view.lines.size());
            while (view.lines[i].IsEmpty())
                ++i;
            EXPECT_EQ(got, Normalised(Utf8(view.lines[i]))) << "page " << p + 1 << " line " << i;
            EXPECT_EQ((int)(i / view.linesPerPage), (int)p) << "line " << i << " on its page";
            ++i;
        }
    }
    EXPECT_EQ(i, view.lines.size());
    EXPECT_EQ(pages[0][2], "Téma: árvíztűrő tükörfúrógép");
    EXPECT_EQ(pages.back().back(), "Sor 120 oszlop");

    fs::create_directories(std::string(SIRKANTO_BINARY_DIR) + "/screenshots");
    int status = 0;
    testsupport::RunCommand("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + pdf + "' '" +
                                SIRKANTO_BINARY_DIR + "/screenshots/print_letter_page1'",
                            status);
    EXPECT_EQ(status, 0);
}

TEST_F(Printing, APageRangePrintsOnlyThosePagesAndCancelPrintsNothing) {
    TextView view;
    view.text = LetterText(200);
    std::string pdf = Pdf("range.pdf");
    PrintTo(pdf, PD_PAGENUMS, 2, 2);
    view.OnFilePrint();
    EXPECT_EQ(view.printed, (std::vector<UINT>{2}));
    EXPECT_EQ(PdfPages(pdf), 1);
    auto pages = ReadBack(pdf);
    ASSERT_EQ(pages.size(), 1u);
    // The whole text is laid out even for a range, so page 2 begins at the same line as in a full
    // print.
    EXPECT_EQ(pages[0].front(), Normalised(Utf8(view.lines[view.linesPerPage])));

    // A range past the end stops at the last page.
    TextView past;
    // Short enough for one page, so of the range 1 to 9 only page 1 exists.
    past.text = LetterText(10);
    PrintTo(Pdf("past.pdf"), PD_PAGENUMS, 1, 9);
    past.OnFilePrint();
    EXPECT_EQ(past.printed, (std::vector<UINT>{1}));

    TextView cancelled;
    cancelled.text = LetterText(3);
    cancelled.OnFilePrint(); // the script has no answer: the dialog is cancelled
    EXPECT_FALSE(cancelled.began);
    EXPECT_TRUE(cancelled.printed.empty());
}

TEST(TabbedText, TabsGoToTheNextStopFromTheOrigin) {
    CBitmap bmp;
    bmp.CreateBitmap(400, 40, 1, 32, nullptr);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bmp);
    TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);
    int a = dc.GetTextExtent("a").cx;
    CSize fixed = dc.TabbedTextOut(10, 0, "a\tb", 0, nullptr, 10);
    // The width runs from the starting x: the tab carries "b" to the first stop, whatever the
    // width of "a".
    EXPECT_EQ(fixed.cx, 8 * tm.tmAveCharWidth + dc.GetTextExtent("b").cx)
        << "default stops every 8 characters";
    int step = 50;
    CSize one = dc.TabbedTextOut(10, 0, "a\ta\ta", 1, &step, 10);
    // A single stop is repeated as an interval: the tabs lead to 50 and 100, and the last letter
    // adds its own width.
    EXPECT_EQ(one.cx, 100 + a);
    int stops[] = {30, 120};
    CSize many = dc.TabbedTextOut(0, 0, "a\ta\ta", 2, stops, 0);
    // Several stops are distances from the origin, not from each other, so the second tab ends at
    // 120 and not at 150.
    EXPECT_EQ(many.cx, 120 + a);
}

} // namespace

/*
 * Drives a real edit control with spelling marks and holds its marks against what the hunspell
 * command reports for the same text. The fixture opens a window with the control under test and a
 * plain edit that can take the focus; Start loads a text and waits until checking is idle.
 * Checking runs in slices from the message loop, so after typing or pasting WaitChecked comes
 * before the marks are read. Marked and Oracle both return sets of UTF-8 words, while positions in
 * the control count bytes of code page 1250.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"
#include "platform/gui/App.h"
#include "platform/gui/GuiTest.h"
#include "res/ProgramResources.h"
#include "screens/SpellEdit.h"
#include "screens/Speller.h"
#include "tests/TestSupport.h"
#include "tests/TestPopup.h"

namespace {

// Initialised before main runs, so the platform is chosen before Qt's application object reads the
// variable. The last argument replaces a value that is already set.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// Code page 1250 has one byte per character, so lengths and offsets of a converted word fit the
// control's text: "szóó" is 4 bytes here and 6 in UTF-8.
std::string Cp(const char* utf8) {
    return cp1250::FromUtf8(utf8);
}

std::string ShotPath(const char* name) {
    std::string d = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(d);
    return d + "/" + name;
}

// Six misspellings stand among correct words, brackets, a slash, abbreviations and line breaks, so
// that word boundaries are tried as well.
const char* kLetter = "Kedves Anna!\r\n"
                      "Köszönöm a levelet, nagyon örültem neki. Holnap elmegyek a piacra almát venni, "
                      "de az asztall túl nehéz lessz.\r\n"
                      "Ez egy hibás szóó, a másik pedig a kutyám (Bodri) ugatt minden reggel/este. "
                      "Dr. Kovács u. 12. szám alatt lakik.\r\n"
                      "A gyerekek az iskolábann tanulnak, a tanár pedig magyaráz. Jövő héten "
                      "meglátogatunk titeket Szegeden.\r\n"
                      "Üdvözlettel: Péter, és a csalad\r\n";

struct SpellEditTest : ::testing::Test {
    void SetUp() override {
        SetResourceModules({&ProgramResources()});
        // The process number keeps test runs that go on at the same time out of each other's
        // dictionary file.
        dir = std::filesystem::temp_directory_path() / ("spelledit-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        speller = CreateSpeller(1038, (dir / "Szotar1.dic").string().c_str());
        ASSERT_TRUE(speller) << "hunspell-hu is installed";
        ASSERT_TRUE(top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 620, 300, nullptr,
                                 nullptr));
        // Takes the focus away from the control under test, so that no word there counts as still
        // being typed.
        ASSERT_TRUE(other.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, RECT{10, 262, 300, 286}, &top, 102));
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL | ES_WANTRETURN | WS_BORDER,
                                RECT{10, 10, 600, 250}, &top, 101));
        font.CreatePointFont(100, "Arial");
        edit.SetFont(&font);
        TestPump();
    }
    void TearDown() override {
        // The window goes first, while the speller handed to the control still exists.
        top.DestroyWindow();
        SetResourceModules({});
        std::filesystem::remove_all(dir);
    }
    void Start(const std::string& text) {
        edit.SetWindowText(text.c_str());
        edit.SetSpeller(speller.get());
        edit.EnableChecking(TRUE);
        WaitChecked();
    }
    void WaitChecked() {
        // Waits for the checker itself rather than for a fixed time; the limit turns a check that
        // never ends into a failure. The further pump lets remaining events, such as repainting,
        // be handled before pixels are read.
        ASSERT_TRUE(AfxPumpUntil([&] { return !edit.IsCheckScheduled(); }, 30000));
        TestPump();
    }
    CString Text() {
        CString t;
        edit.GetWindowText(t);
        return t;
    }
    // The marked words, in UTF-8.
    std::set<std::string> Marked() {
        std::set<std::string> out;
        CString t = Text();
        // The word is cut out first and converted afterwards, because converting the whole text
        // would shift the offsets behind each accented letter. The set folds repeated words into
        // one, so a count tells whether a word is marked, not how often.
        for (auto [s, l] : edit.MarkedWords())
            out.insert(cp1250::ToUtf8(std::string(t.c_str() + s, (size_t)l)));
        return out;
    }
    // What hunspell -l says of the text, less the words the edit leaves alone by rule (no small
    // letter, an "@", 30 characters or more); a trailing dot is the abbreviation's, not the word's.
    std::set<std::string> Oracle(const CString& text) {
        std::string path = (dir / "oracle.txt").string();
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // and closed before the command reads it.
        std::ofstream(path, std::ios::binary) << cp1250::ToUtf8(text.c_str());
        int status = 0;
        std::string out = testsupport::RunCommand("hunspell -d hu_HU -l " + path, status);
        EXPECT_EQ(status, 0) << "the hunspell command is installed";
        std::set<std::string> words;
        size_t pos = 0;
        // The output has one word per line. A last line without a newline is taken too, and pos
        // then jumps to the end to stop the loop.
        while (pos < out.size()) {
            size_t nl = out.find('\n', pos);
            std::string w = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            pos = nl == std::string::npos ? out.size() : nl + 1;
            while (!w.empty() && w.back() == '.')
                w.pop_back();
            // The limit of 30 is to count letters, so the size is taken in code page 1250; in
            // UTF-8 an accented letter would count twice.
            std::string cp = cp1250::FromUtf8(w);
            bool small = false;
            // unsigned char keeps accented letters, whose codes lie above 127, from turning
            // negative.
            for (unsigned char c : cp)
                small = small || cp1250::IsLower(c);
            if (!w.empty() && small && cp.find('@') == std::string::npos && cp.size() < 30)
                words.insert(w);
        }
        return words;
    }
    void ExpectAgreesWithOracle(const char* step) {
        // Comparing whole sets catches a missed word as well as a mark too many.
        std::set<std::string> ours = Marked(), theirs = Oracle(Text());
        EXPECT_EQ(ours, theirs) << step;
    }
    // Offset of the first occurrence, or -1. Capitals and small letters are told apart.
    int Find(const char* utf8) { return Text().Find(Cp(utf8).c_str()); }
    void CaretAtEnd() {
        edit.SetFocus();
        int n = Text().GetLength();
        edit.SetSel(n, n);
    }

    std::filesystem::path dir;
    // Declared before the control and so destroyed after it, as members go in reverse order; the
    // control is given only a raw pointer.
    std::unique_ptr<CSpeller> speller;
    CWnd top;
    CEdit other;
    CSpellEdit edit;
    CFont font;
};

TEST_F(SpellEditTest, MarksAgreeWithHunspellOnAHungarianLetter) {
    Start(Cp(kLetter));
    std::set<std::string> expected = {"asztall", "lessz", "szóó", "ugatt", "iskolábann", "csalad"};
    EXPECT_EQ(Marked(), expected);
    ExpectAgreesWithOracle("the letter as set");

    // The red line lies under the word, at its baseline.
    int at = Find("asztall");
    CPoint p = edit.PosFromChar((UINT)at);
    CPoint end = edit.PosFromChar((UINT)at + 7);
    int red = 0;
    // The baseline depends on the font, so 24 rows from the top of the word are searched. For a
    // word 40 pixels wide, 39 columns are looked at and 38 red pixels are enough.
    for (int y = p.y; y < p.y + 24; ++y)
        for (int x = p.x + 1; x < end.x; ++x)
            red += TestPixel(&edit, POINT{x, y}) == RGB(255, 0, 0);
    EXPECT_GE(red, end.x - p.x - 2) << "one red line across the word";
    int at2 = Find("almát");
    CPoint q = edit.PosFromChar((UINT)at2);
    int none = 0;
    // A line would run under the whole word, so one column three pixels in is enough to show it.
    for (int y = q.y; y < q.y + 24; ++y)
        none += TestPixel(&edit, POINT{q.x + 3, y}) == RGB(255, 0, 0);
    EXPECT_EQ(none, 0) << "a correct word has none";
    EXPECT_TRUE(TestGrab(&top, ShotPath("spell_edit_marks.png").c_str()));
}

TEST_F(SpellEditTest, MarksFollowTypingPastingUndoAndReplaceAll) {
    Start(Cp(kLetter));

    // Typing: the word at the caret waits until the caret leaves it.
    CaretAtEnd();
    TestType(Cp("Ma reggel hibáss"));
    WaitChecked();
    EXPECT_EQ(Marked().count("hibáss"), 0u) << "still being typed";
    TestType(" ");
    WaitChecked();
    EXPECT_EQ(Marked().count("hibáss"), 1u);
    ExpectAgreesWithOracle("after typing");
    // Backspace into the word and mend it.
    TestKey(VK_BACK);
    TestKey(VK_BACK);
    TestKey(VK_BACK);
    TestType("s. ");
    WaitChecked();
    EXPECT_EQ(Marked().count("hibáss"), 0u);
    ExpectAgreesWithOracle("after mending by backspace");

    // Pasting in the middle of a line shifts the marks after it.
    int at = Find("Holnap");
    // Equal ends make an empty selection, so the paste adds text and replaces none.
    edit.SetSel(at, at);
    QApplication::clipboard()->setText(QString::fromUtf8("Tegnapp esett az eső. "));
    edit.Paste();
    WaitChecked();
    EXPECT_EQ(Marked().count("Tegnapp"), 1u);
    ExpectAgreesWithOracle("after pasting");

    // Undo takes the pasted text away again, and its mark with it.
    ASSERT_TRUE(edit.Undo());
    WaitChecked();
    EXPECT_EQ(Marked().count("Tegnapp"), 0u);
    ExpectAgreesWithOracle("after undo");

    // Replace all, as the find dialog does it: each match selected and replaced undoably.
    edit.SetFocus();
    for (auto [from, to] : {std::pair{"asztall", "asztal"}, std::pair{"reggel", "regel"}}) {
        // The loop ends because neither replacement contains the text searched for, so each pass
        // leaves one occurrence fewer. Searching afresh also avoids correcting offsets for the
        // changed length.
        for (int p = Find(from); p >= 0; p = Find(from)) {
            edit.SetSel(p, p + (int)Cp(from).size());
            edit.InsertText(Cp(to).c_str(), TRUE);
        }
    }
    // The caret still stands right behind the last replacement, so the focus moves away to have
    // that word checked too.
    other.SetFocus();
    WaitChecked();
    EXPECT_EQ(Marked().count("asztall"), 0u);
    EXPECT_EQ(Marked().count("regel"), 1u);
    ExpectAgreesWithOracle("after replace all");

    // Typing over a selection of the same length.
    int z = Find("szóó");
    edit.SetFocus();
    // Turns "szóó" into "szzó". The length stays the same, so the size of the text alone does not
    // reveal the change.
    edit.SetSel(z + 2, z + 3);
    TestType("z");
    other.SetFocus();
    WaitChecked();
    ExpectAgreesWithOracle("after typing over a selection");
    EXPECT_EQ(Marked().count("szóó"), 0u);
}

TEST_F(SpellEditTest, SomeWordsAreNeverChecked) {
    // One character above the limit of 30. The plain "asztall" behind it shows that checking ran
    // and went on past the skipped words.
    std::string longWord(31, 'x');
    Start(Cp("ASZTALL és kovacs@pelda meg ") + longWord + Cp(" de asztall igen. Kft. rendben"));
    EXPECT_EQ(Marked(), (std::set<std::string>{"asztall"}));
}

TEST_F(SpellEditTest, TheContextMenuOffersSuggestionsAndReplacesTheWord) {
    Start(Cp(kLetter));
    int at = Find("asztall");
    // On the word's last letter, right of its middle.
    CPoint p = edit.PosFromChar((UINT)at + 6);
    // One pixel right of the letter's middle, the nearest caret position is the one behind the
    // word, yet the word must still be found.
    p.x = (p.x + edit.PosFromChar((UINT)at + 7).x) / 2 + 1;
    std::vector<std::string> items;
    // Has to be in place before the click, since it acts on the menu that the click opens.
    WhenPopup([&](QMenu* m) {
        TestPump();
        EXPECT_TRUE(m->grab().save(QString::fromStdString(ShotPath("spell_context_menu.png"))));
        for (QAction* a : m->actions())
            items.push_back(a->isSeparator() ? "-"
                                             : a->text().toStdString() + (a->isEnabled() ? "" : " (x)"));
        // Actions carry their command number as data. Return chooses the first suggestion as a
        // user would; if there is none, the menu is closed below instead of staying open.
        for (QAction* a : m->actions())
            if (a->data().toUInt() == CSpellEdit::kFirstSuggestion) {
                m->setActiveAction(a);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(m, &press);
                return;
            }
        m->close();
    });
    TestMouseDown(&edit, POINT{p.x, p.y + 5}, TestButton::Right);
    TestPump();
    // Stops here if no menu came up, as the indexing below needs a filled list.
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(items[0], "asztall (x)") << "the word itself, greyed";
    EXPECT_EQ(items[1], "asztal") << "the best suggestion first";
    EXPECT_EQ(items[items.size() - 2], "Szótárba felvétel");
    EXPECT_EQ(items.back(), "-");
    EXPECT_NE(Text().Find(Cp("az asztal túl").c_str()), -1) << "the suggestion replaced the word";
    WaitChecked();
    EXPECT_EQ(Marked().count("asztall"), 0u);
    ExpectAgreesWithOracle("after the suggestion");
    ASSERT_TRUE(edit.Undo()) << "the replacement is undoable";
    EXPECT_NE(Text().Find(Cp("asztall").c_str()), -1);
}

TEST_F(SpellEditTest, AddingAWordUnmarksItsOccurrencesByTheCapitalRule) {
    Start(Cp("Zurrog zurrog és zurrog, de zurrogó. Hakkapeli és hakkapeli."));
    EXPECT_EQ(Marked(), (std::set<std::string>{"Zurrog", "zurrog", "zurrogó", "Hakkapeli", "hakkapeli"}));
    // A word in small letters unmarks its capitalised occurrences too.
    CMenu menu;
    menu.CreatePopupMenu();
    int edge = 0;
    edit.SetSel(edge, edge);
    // The search skips the capitalised word and finds the one at 7, so position 9 lies inside it.
    // This call comes first because OnSuggestion receives only a command number, not the word.
    edit.AddSuggestionItems(menu, Find("zurrog ") + 2);
    edit.OnSuggestion(CSpellEdit::kAddWordCommand);
    // Read without waiting: the marks must be right when OnSuggestion returns. "zurrogó" stays
    // marked, since whole words are compared and not their beginnings.
    EXPECT_EQ(Marked(), (std::set<std::string>{"zurrogó", "Hakkapeli", "hakkapeli"}));
    // A capitalised one only its exact occurrences.
    CMenu menu2;
    menu2.CreatePopupMenu();
    edit.AddSuggestionItems(menu2, Find("Hakkapeli"));
    edit.OnSuggestion(CSpellEdit::kAddWordCommand);
    EXPECT_EQ(Marked(), (std::set<std::string>{"zurrogó", "hakkapeli"}));
    EXPECT_EQ(testsupport::ReadFile((dir / "Szotar1.dic").string()), Cp("zurrog\r\nHakkapeli\r\n"));
}

TEST_F(SpellEditTest, WithoutASpellerNothingIsMarkedAndTheMenuHasNoSuggestion) {
    edit.SetWindowText(Cp(kLetter).c_str());
    edit.SetSpeller(nullptr);
    edit.EnableChecking(TRUE);
    TestPump();
    EXPECT_FALSE(edit.IsCheckScheduled());
    EXPECT_TRUE(edit.MarkedWords().empty());
    CMenu menu;
    menu.CreatePopupMenu();
    edit.SetSel(0, 0);
    edit.AddSuggestionItems(menu, Find("asztall"));
    ASSERT_EQ(menu.GetMenuItemCount(), 2u);
    EXPECT_EQ(menu.Items()[0].text, Cp("(nincs javaslat)"));
    EXPECT_TRUE(menu.Items()[0].flags & MF_GRAYED);
    EXPECT_TRUE(menu.Items()[1].flags & MF_SEPARATOR);
}

TEST_F(SpellEditTest, AFullMarkListIsRebuiltRatherThanLeftDrifting) {
    // More misspelt words than the list can hold runs for.
    std::string text;
    // Each word needs a marked run and a gap, so 6000 words ask for about 12000 runs.
    for (int i = 0; i < 6000; ++i)
        text += "qx ";
    Start(text);
    std::vector<std::pair<int, int>> marks = edit.MarkedWords();
    ASSERT_GT(marks.size(), 4000u);
    // Every mark is a whole word of the text as it is.
    auto wholeWords = [&](const char* step) {
        CString t = Text();
        for (auto [s, l] : edit.MarkedWords()) {
            int wl = 0;
            // FindWord returns s only if a word starts there. A mark left at 3 after a letter went
            // into the first word would lie on the space, and the forward search would answer 4.
            ASSERT_EQ(FindWord(t.c_str(), t.GetLength(), s, &wl, TRUE), s) << step;
            ASSERT_EQ(wl, l) << step;
        }
    };
    wholeWords("filled");
    // Typing inside a marked word needs a split the full list has no room for.
    edit.SetFocus();
    // Between the two letters, so "qx" becomes "qzx" and the words after it move up by one.
    edit.SetSel(1, 1);
    TestType("z");
    other.SetFocus();
    WaitChecked();
    EXPECT_EQ(Text().Left(4), CString("qzx "));
    wholeWords("after the edit");
    // An emptied list would pass the whole-word test as well, so the number of marks is checked
    // again.
    EXPECT_GT(edit.MarkedWords().size(), 4000u) << "checked again from scratch";
}

TEST(SpellEditLifetime, AControlDestroyedWhileCheckingIsNotTouchedAgain) {
    SetResourceModules({&ProgramResources()});
    std::unique_ptr<CSpeller> speller = CreateSpeller(1038);
    ASSERT_TRUE(speller);
    std::string big;
    while (big.size() < 300000)
        big += Cp("Ez egy hoszabb levél sok szóval, amelyben hibák is vannak, példáull ez. ");
    for (int round = 0; round < 3; ++round) {
        CWnd top;
        ASSERT_TRUE(top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                 nullptr));
        // On the heap, because the task below deletes it while the message loop runs.
        auto* edit = new CSpellEdit;
        ASSERT_TRUE(
            edit->Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, RECT{0, 0, 380, 280}, &top, 101));
        edit->SetWindowText(big.c_str());
        edit->SetSpeller(speller.get());
        edit->EnableChecking(TRUE);
        // Without a pending check the round would prove nothing.
        ASSERT_TRUE(edit->IsCheckScheduled());
        // None, one or more slices run, then the window goes while the next one may be posted.
        for (int i = 0; i < round; ++i)
            AfxPumpMessages();
        // Something the user did in between destroys the control.
        AfxPostTask([&top, edit] {
            edit->DestroyWindow();
            delete edit;
            top.DestroyWindow();
        });
        // Also lets a slice posted earlier come up after the control has gone; one that still used
        // the pointer would reach freed memory.
        TestPump(10);
    }
    // Released only after the last control that was given it.
    speller.reset();
    SetResourceModules({});
}

} // namespace

/*
 * Checks the file, colour, print and message dialogs through the classes the program calls. Most
 * tests create a CScriptedDialogs, which becomes the dialog service: answers are queued in it
 * before DoModal, and the requests it received are read back afterwards from its Seen lists. When
 * the queue is empty a file or colour dialog is cancelled, so no test waits for a user. The last
 * test has no script, so real Qt dialogs open; since DoModal blocks, the step that operates each
 * one is scheduled beforehand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QLineEdit>
#include <QPrintDialog>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/base/Cp1250.h"
#include "platform/gui/App.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/QtBridge.h"

namespace fs = std::filesystem;

namespace {

// Pairs of label and pattern parted by bars, with a double bar at the end. The filter index counts
// the pairs from 1: 1 is *.txt, 2 is *.eml.
const char* kLetterFilter = "Sz\xF6vegf\xE1jl (*.txt)|*.txt|Lev\xE9lf\xE1jl (*.eml)|*.eml||";

// Gives each test a fresh folder of its own, so that whether a file exists depends on nothing but
// the test's own Touch calls.
class CommonDialogs : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // mkdtemp writes the name it chose over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/sirkanto-dlg-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    CString Path(const std::string& name) const { return CString((dir / name).string().c_str()); }
    // The stream is a temporary that closes at the end of the statement, so the file is on disk
    // when this returns.
    void Touch(const std::string& name) const { std::ofstream(dir / name) << "x"; }
    // An answer as if the user had pressed OK with these full paths. The filter index counts from
    // 1, as nFilterIndex does.
    static FileDialogAnswer Ok(std::vector<CString> paths, int filterIndex = 1) {
        FileDialogAnswer a;
        a.result = IDOK;
        a.paths = std::move(paths);
        a.filterIndex = filterIndex;
        return a;
    }
};

TEST_F(CommonDialogs, OpenWithMultiSelectGivesTheFolderThenTheNames) {
    Touch("a.ldif");
    Touch("b.ldif");
    CScriptedDialogs script;
    script.files.push_back(Ok({Path("a.ldif"), Path("b.ldif")}));
    CFileDialog dlg(TRUE, nullptr, nullptr,
                    OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                        OFN_HIDEREADONLY,
                    "LDIF (*.ldif)|*.ldif|Minden f\xE1jl (*.*)|*.*||");
    // The caller's own buffer takes the place of the dialog's. It has to outlive DoModal, and
    // nMaxFile must give its size.
    std::vector<char> names(40000);
    dlg.m_ofn.lpstrFile = names.data();
    dlg.m_ofn.nMaxFile = (DWORD)names.size();
    dlg.m_ofn.lpstrTitle = "Import\xE1l\xE1s";
    ASSERT_EQ(dlg.DoModal(), IDOK);

    ASSERT_EQ(script.filesSeen.size(), 1u);
    const FileDialogRequest& r = script.filesSeen[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.title, "Import\xE1l\xE1s");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[1].first, "Minden f\xE1jl (*.*)");
    EXPECT_EQ(r.filters[1].second, "*.*");
    EXPECT_TRUE(r.flags & OFN_ALLOWMULTISELECT);

    std::string folder = dir.string();
    // The NULs are added as single characters because a literal converted to a string would end at
    // its first NUL. For the same reason the buffer is compared by length and not as a C string.
    std::string expected = folder + '\0' + "a.ldif" + '\0' + "b.ldif" + '\0' + '\0';
    EXPECT_EQ(std::string(names.data(), expected.size()), expected) << "folder NUL names NUL NUL";
    // The first name starts after the folder and its one NUL.
    EXPECT_EQ(dlg.m_ofn.nFileOffset, folder.size() + 1);
    std::vector<std::string> got;
    // GetNextPathName moves pos on and makes it null after the last file, which ends the loop. It
    // also joins folder and name again.
    for (POSITION pos = dlg.GetStartPosition(); pos;)
        got.push_back(dlg.GetNextPathName(pos).c_str());
    EXPECT_EQ(got, (std::vector<std::string>{folder + "/a.ldif", folder + "/b.ldif"}));
}

TEST_F(CommonDialogs, ALinuxPathLongerThanTheCallersBufferIsKeptWhole) {
    fs::path deep = dir;
    // Eight folders of 40 letters with a separator each give 8 * 41 = 328 characters even before
    // the base folder, which takes the path past the 300 checked below.
    for (int i = 0; i < 8; ++i)
        deep /= std::string(40, char('a' + i));
    fs::create_directories(deep);
    std::ofstream(deep / "level.txt") << "x";
    CString full((deep / "level.txt").string().c_str());
    ASSERT_GT(full.GetLength(), 300);
    CScriptedDialogs script;
    script.files.push_back(Ok({full}));
    // No buffer is set here, so the path meets the dialog's own short one.
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    // The full path comes back although lpstrFile stays empty, so code that reads the buffer must
    // be ready for an empty string where GetPathName has the answer.
    EXPECT_EQ(dlg.GetPathName(), full);
    EXPECT_EQ(dlg.GetFileName(), "level.txt");
    EXPECT_EQ(dlg.GetFileExt(), "txt");
    EXPECT_EQ(dlg.GetFileTitle(), "level");
    EXPECT_STREQ(dlg.m_ofn.lpstrFile, "") << "a buffer too short gets nothing rather than a cut path";
    POSITION pos = dlg.GetStartPosition();
    EXPECT_EQ(dlg.GetNextPathName(pos), full);
    EXPECT_EQ(pos, nullptr);
}

TEST_F(CommonDialogs, AMissingFileIsRefusedAndTheDialogAsksAgain) {
    Touch("van.txt");
    CScriptedDialogs script;
    // The first answer names a file that was never made. It costs one message box and a second
    // request, which takes the next answer.
    script.files.push_back(Ok({Path("nincs.txt")}));
    script.files.push_back(Ok({Path("van.txt")}));
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), Path("van.txt"));
    ASSERT_EQ(script.boxesSeen.size(), 1u);
    EXPECT_NE(script.boxesSeen[0].text.Find("nincs.txt"), -1);
    EXPECT_EQ(script.filesSeen.size(), 2u);
    EXPECT_EQ(script.filesSeen[1].fileName, "nincs.txt") << "asked again with the name typed";

    // Once the script runs out the dialog is cancelled: nothing ever waits.
    CFileDialog again(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST);
    script.files.push_back(Ok({Path("nincs.txt")}));
    // The one answer is refused, the second request finds the queue empty, and that counts as
    // Cancel.
    EXPECT_EQ(again.DoModal(), IDCANCEL);
    // The refused path does not linger in the dialog after the cancel.
    EXPECT_EQ(again.GetPathName(), "");
}

// The save dialog completes a bare name from the chosen file type, else the default extension.
TEST_F(CommonDialogs, SaveCompletesTheNameFromTheChosenTypeAndReadsTheIndexBack) {
    // Row by row: type 1 adds .txt; type 2 adds .eml, ahead of the default .txt; a name with its
    // own extension keeps it whatever the type; *.* offers no extension, so the default is used,
    // here written without its dot; with neither, the name stays bare.
    struct Case {
        const char* defExt;
        const char* filter;
        const char* typed;
        int index;
        const char* saved;
    } cases[] = {
        {".txt", kLetterFilter, "level", 1, "level.txt"},
        {".txt", kLetterFilter, "level", 2, "level.eml"},
        {".txt", kLetterFilter, "level.dat", 2, "level.dat"},
        {"pdf", "B\xE1rmilyen f\xE1jl (*.*)|*.*||", "szamla", 1, "szamla.pdf"},
        {nullptr, "B\xE1rmilyen f\xE1jl (*.*)|*.*||", "nevtelen", 1, "nevtelen"},
    };
    for (const Case& c : cases) {
        // A new script for each case, so filesSeen[0] is the request of this case.
        CScriptedDialogs script;
        script.files.push_back(Ok({Path(c.typed)}, c.index));
        CFileDialog dlg(FALSE, c.defExt, nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
                        c.filter);
        ASSERT_EQ(dlg.DoModal(), IDOK) << c.typed;
        EXPECT_EQ(dlg.GetPathName(), Path(c.saved)) << c.typed << " " << c.index;
        EXPECT_EQ(dlg.m_ofn.nFilterIndex, (DWORD)c.index);
        EXPECT_FALSE(script.filesSeen[0].open);
        // The folder holds none of these names, so the overwrite flag has nothing to ask about.
        EXPECT_TRUE(script.boxesSeen.empty());
    }
}

TEST_F(CommonDialogs, SavingOverAnExistingFileAsksFirst) {
    Touch("level.txt");
    {
        CScriptedDialogs script;
        script.files.push_back(Ok({Path("level.txt")}));
        // Files and boxes are separate queues. The order of events is level.txt, the question
        // answered No, then a second request answered with uj.txt.
        script.boxes.push_back(IDNO);
        script.files.push_back(Ok({Path("uj.txt")}));
        CFileDialog dlg(FALSE, ".txt", "level.txt", OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, kLetterFilter);
        dlg.m_ofn.lpstrTitle = "Ment\xE9s";
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetPathName(), Path("uj.txt")) << "No: the dialog stays for another name";
        ASSERT_EQ(script.boxesSeen.size(), 1u);
        // The mask leaves the button set and drops icon and default button bits, which the test
        // does not prescribe.
        EXPECT_EQ(script.boxesSeen[0].type & MB_TYPEMASK, (UINT)MB_YESNO);
        EXPECT_EQ(script.boxesSeen[0].caption, "Ment\xE9s");
        EXPECT_NE(script.boxesSeen[0].text.Find("level.txt"), -1);
        EXPECT_EQ(script.filesSeen[0].fileName, "level.txt") << "the proposed name";
    }
    {
        CScriptedDialogs script;
        script.files.push_back(Ok({Path("level.txt")}));
        script.boxes.push_back(IDYES);
        CFileDialog dlg(FALSE, ".txt", nullptr, OFN_OVERWRITEPROMPT, kLetterFilter);
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetPathName(), Path("level.txt"));
    }
    {
        CScriptedDialogs script;
        // The nincs folder was not created. The refusal is a plain OK box, and the next request
        // finds no answer left and ends as Cancel.
        script.files.push_back(Ok({Path("nincs/level.txt")}));
        CFileDialog dlg(FALSE, ".txt", nullptr, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, kLetterFilter);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "a folder that does not exist is refused";
        ASSERT_EQ(script.boxesSeen.size(), 1u);
        EXPECT_EQ(script.boxesSeen[0].type & MB_TYPEMASK, (UINT)MB_OK);
    }
}

TEST_F(CommonDialogs, ColourDialogStartsFromTheColourAndGivesTheChoice) {
    CScriptedDialogs script;
    ColorDialogAnswer a;
    a.result = IDOK;
    a.color = RGB(12, 34, 56);
    script.colors.push_back(a);
    CColorDialog dlg(RGB(0, 0, 255), CC_FULLOPEN | CC_RGBINIT);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetColor(), RGB(12, 34, 56));
    ASSERT_EQ(script.colorsSeen.size(), 1u);
    EXPECT_EQ(script.colorsSeen[0].initial, RGB(0, 0, 255));
    EXPECT_EQ(script.colorsSeen[0].flags, CC_FULLOPEN | CC_RGBINIT);
    // The single colour answer was used up above, so this dialog is cancelled.
    CColorDialog cancelled(RGB(1, 2, 3), CC_RGBINIT);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.GetColor(), RGB(1, 2, 3)) << "cancel keeps the colour";
}

TEST_F(CommonDialogs, TheStandardMessageBoxAsksTheSameService) {
    CScriptedDialogs script;
    script.boxes.push_back(IDYES);
    EXPECT_EQ(MessageBox(nullptr, "K\xE9rd\xE9s?", "Sirkanto", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(MessageBox(nullptr, "M\xE9g egy?", "Sirkanto", MB_YESNO), IDNO) << "an empty script answers No";
    ASSERT_EQ(script.boxesSeen.size(), 2u);
    EXPECT_EQ(script.boxesSeen[0].text, "K\xE9rd\xE9s?");
    // While the script lives it is the current service, which is how a plain MessageBox reaches it
    // as well.
    EXPECT_EQ(&AfxGetDialogService(), &script);
}

// ---- the toolkit's own dialogs, driven as a user would and shown in screenshots

std::string ShotPath(const char* name) {
    std::string d = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    fs::create_directories(d);
    return d + "/" + name;
}

// Runs the step on the toolkit's modal dialog once it is up; a dialog still up 20 s later is
// closed, so that a failing step never leaves the test waiting.
void WhenToolkitDialog(std::function<void(QWidget*)> step) {
    auto* guard = new QTimer;
    guard->setSingleShot(true);
    QObject::connect(guard, &QTimer::timeout, [guard] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
        guard->deleteLater();
    });
    guard->start(20000);
    auto* timer = new QTimer;
    // The step is captured by value because this function has long returned when the timer fires.
    QObject::connect(timer, &QTimer::timeout, [timer, guard, step] {
        QWidget* w = QApplication::activeModalWidget();
        // Until the dialog is up and visible, the timer just tries again at its next tick.
        if (!w || !w->isVisible())
            return;
        // Stopped before events are processed and the step runs; otherwise another tick during
        // either could start the step a second time.
        timer->stop();
        timer->deleteLater();
        guard->stop();
        guard->deleteLater();
        QApplication::processEvents();
        step(w);
    });
    timer->start(20);
}

TEST_F(CommonDialogs, TheToolkitDialogsAnswerThroughTheSameClasses) {
    EnsureApplication();
    Touch("egy.txt");
    Touch("ketto.txt");
    WhenToolkitDialog([this](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_TRUE(fd);
        fd->resize(640, 420);
        EXPECT_TRUE(w->grab().save(QString::fromStdString(ShotPath("dialog_open_file.png"))));
        // The toolkit's own dialogs speak Hungarian too.
        bool hungarian = false;
        // The button's text is compared as UTF-8, since Qt's strings do not use the program's code
        // page.
        for (QPushButton* b : fd->findChildren<QPushButton*>())
            hungarian = hungarian || b->text() == QString::fromUtf8("M\xc3\xa9gse");
        EXPECT_TRUE(hungarian) << "qtbase_hu from qt6-translations-l10n";
        auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        // Several names are typed in quotes with spaces between, the form in which the Qt dialog
        // takes more than one file.
        name->setText(QStringLiteral("\"egy.txt\" \"ketto.txt\""));
        // accept is protected in QFileDialog but public in QDialog. Being virtual, the call
        // through the base still runs the file dialog's version.
        static_cast<QDialog*>(fd)->accept();
    });
    CFileDialog open(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                     "Sz\xF6vegf\xE1jl (*.txt)|*.txt|B\xE1rmilyen f\xE1jl (*.*)|*.*||");
    // m_ofn keeps just a pointer to the text, so the string must live until DoModal is over.
    CString folder(dir.string().c_str());
    open.m_ofn.lpstrInitialDir = folder;
    open.m_ofn.lpstrTitle = "Megnyit\xE1s";
    ASSERT_EQ(open.DoModal(), IDOK);
    std::vector<CString> got;
    for (POSITION pos = open.GetStartPosition(); pos;)
        got.push_back(open.GetNextPathName(pos));
    EXPECT_EQ(got.size(), 2u);

    WhenToolkitDialog([](QWidget* w) {
        auto* cd = qobject_cast<QColorDialog*>(w);
        ASSERT_TRUE(cd);
        EXPECT_EQ(cd->currentColor(), QColor(250, 205, 110)) << "starts from the colour given";
        EXPECT_TRUE(w->grab().save(QString::fromStdString(ShotPath("dialog_colour.png"))));
        // A different colour from the starting one, so that the result below can only come from
        // the choice made in the dialog.
        cd->setCurrentColor(QColor(205, 160, 55));
        cd->accept();
    });
    CColorDialog colour(RGB(250, 205, 110), CC_FULLOPEN | CC_RGBINIT);
    ASSERT_EQ(colour.DoModal(), IDOK);
    EXPECT_EQ(colour.GetColor(), RGB(205, 160, 55));

    WhenToolkitDialog([](QWidget* w) {
        ASSERT_TRUE(qobject_cast<QPrintDialog*>(w));
        EXPECT_TRUE(w->grab().save(QString::fromStdString(ShotPath("dialog_print.png"))));
        static_cast<QDialog*>(w)->reject();
    });
    // FALSE asks for the print dialog rather than the page for printer setup.
    CPrintDialog print(FALSE);
    EXPECT_EQ(print.DoModal(), IDCANCEL);
}

} // namespace

// The program's help file as the help window shows it: every topic the built screens and dialogs
// open has a page of its own, links lead from page to page, and Escape closes the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>
#include <cstdlib>
#include <string>

#include "platform/gui/App.h"
#include "platform/gui/CWnd.h"
#include "platform/gui/GuiTest.h"
#include "tests/ui/SkinFixture.h"

namespace {

const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

QTextBrowser* HelpWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("help") && w->isVisible())
            return qobject_cast<QTextBrowser*>(w);
    return nullptr;
}

class HelpFile : public ::testing::Test {
protected:
    void SetUp() override { AfxSetHelpFile(SIRKANTO_BINARY_DIR "/app/sirkanto.hlp"); }
    void TearDown() override {
        AfxWinHelp(0, HELP_QUIT);
        TestPump();
        AfxSetHelpFile(nullptr);
    }
};

TEST_F(HelpFile, EveryTopicOfTheBuiltScreensAndDialogsHasItsPage) {
    struct Topic {
        DWORD id;
        const char* page;
    } topics[] = {
        // F1 over the frame and the message boxes, and the contents.
        {0x20080, "tartalom"},
        {0, "tartalom"},
        // The house's areas (string id + 0x50000) and the flats' lamps, doors and letterboxes.
        {0x50000 + 1303, "kilepes"},
        {0x50000 + 1312, "zurrog"},
        {0x50000 + 1313, "nevjegy"},
        {0x50000 + 1315, "tippek"},
        {0x50000 + 1319, "postalada"},
        {0x50000 + 1399, "segitseg"},
        {0x50000 + 1450, "tippek"},
        {0x50000 + 1401, "ureslakas"},
        {0x50000 + 1402, "felkesz"},
        {0x50000 + 1421, "lampa"},
        {0x50000 + 1425, "lampa"},
        {0x50000 + 1431, "ajto"},
        {0x50000 + 1435, "ajto"},
        {0x50000 + 1441, "levelszekreny"},
        {0x50000 + 1445, "levelszekreny"},
        // The transfer screen: help mode over it, and its door.
        {0x50000 + 1835, "atvitel"},
        {0x50000 + 1309, "vissza"},
        // The dialogs (template id + 0x20000) and their help buttons.
        {0x20000 + 136, "bejelentkezes"},
        {0x20000 + 232, "elfelejtett"},
        {0x50700, "elfelejtett"},
        {0x20000 + 209, "ujkulcs"},
        {0x20000 + 210, "nevtabla"},
        {0x20000 + 105, "tippek"},
        {0x20000 + 345, "tovabbicimek"},
        {0x20000 + 288, "tekerdocim"},
        {0x50940, "tekerdocim"},
        {0x20000 + 199, "varakozas"},
        {0x20000 + 212, "varakozas"},
        // The address book: its list, buttons and header, its way out, and its dialogs.
        {0x50000 + 1351, "notesz"},
        {0x50000 + 1380, "notesz"},
        {0x50000 + 1390, "notesz"},
        {0x50000 + 1306, "noteszki"},
        {0x50000 + 1383, "noteszki"},
        {0x20000 + 142, "bejegyzes"},
        {0x20000 + 336, "noteszfajl"},
    };
    for (const Topic& t : topics) {
        SCOPED_TRACE(t.id);
        AfxWinHelp(t.id, t.id ? HELP_CONTEXT : HELP_CONTENTS);
        TestPump();
        HelpView v = AfxGetHelpView();
        ASSERT_TRUE(v.shown);
        EXPECT_EQ(v.page, CString(t.page));
        EXPECT_FALSE(v.title.IsEmpty());
    }
}

TEST_F(HelpFile, LinksLeadToTheirPagesAndEscapeClosesTheWindow) {
    // The program's window, for the help to stand over.
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, "Sirkanto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 800, 600,
                              nullptr, nullptr));
    CWinApp* app = AfxGetApp();
    CWinApp own;
    if (!app)
        app = &own;
    app->m_pMainWnd = &main;
    AfxWinHelp(0x50000 + 1312);
    TestPump();
    HelpView v = AfxGetHelpView();
    ASSERT_TRUE(v.shown);
    EXPECT_EQ(v.page, CString("zurrog"));
    CRect mine, over;
    main.GetWindowRect(&over);
    mine = v.rect;
    EXPECT_TRUE(over.PtInRect(mine.CenterPoint())) << "over the program's window";
    QTextBrowser* help = HelpWidget();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->toHtml().contains(QStringLiteral("help:atvitel"))) << "the page links the transfer";
    help->grab().save(QString::fromStdString(ShotPath("help_zurrog.png")));

    emit help->anchorClicked(QUrl(QStringLiteral("help:atvitel")));
    TestPump();
    EXPECT_EQ(AfxGetHelpView().page, CString("atvitel"));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(help, &escape);
    TestPump();
    EXPECT_FALSE(AfxGetHelpView().shown) << "Escape closes the help";
    app->m_pMainWnd = nullptr;
    main.DestroyWindow();
}

} // namespace

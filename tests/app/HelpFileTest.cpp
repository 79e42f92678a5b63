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
        // After a program update the house opens the page about the new version.
        {0x50901, "ujvaltozat"},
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
        // The folder screen: the strip, the header, the list, the chest and its row buttons.
        {0x50000 + 1330, "kijaratlakas"},
        {0x50000 + 1331, "olvasasgomb"},
        {0x50000 + 1332, "iras"},
        {0x50000 + 1333, "notesz"},
        {0x50000 + 1334, "kereses"},
        {0x50000 + 1335, "infoszolgalat"},
        {0x50000 + 1320, "sorbarendezes"},
        {0x50000 + 1323, "sorbarendezes"},
        {0x50000 + 1350, "levellista"},
        {0x50000 + 1410, "levellista"},
        {0x50000 + 1414, "levellista"},
        {0x50000 + 1416, "levellista"},
        {0x50000 + 1631, "levellista"},
        {0x50000 + 1340, "fiokok"},
        {0x50000 + 1347, "fiokok"},
        {0x50000 + 1470, "fioksorok"},
        {0x50000 + 1473, "fioksorok"},
        {0x20000 + 177, "atnevezes"},
        {0x20000 + 202, "kereses"},
        {0x20000 + 203, "infoszolgalat"},
        {0x20000 + 318, "fontoslevelek"},
        // The key and certificate dialogs and their help buttons.
        {0x20000 + 295, "tanusitvany"},
        {0x20000 + 296, "titkositas"},
        {0x20030, "titkositas"},
        {0x20000 + 297, "ujjelmondat"},
        {0x20000 + 298, "jelmondat"},
        {0x20000 + 299, "kulcskiadok"},
        {0x20033, "kulcskiadok"},
        {0x20000 + 300, "biztonsagi"},
        {0x2003A, "biztonsagi"},
        {0x20000 + 301, "kulcslista"},
        {0x20035, "kulcslista"},
        {0x20000 + 302, "kulcsmentes"},
        {0x20000 + 303, "nincskulcs"},
        {0x2003C, "nincskulcs"},
        {0x20000 + 304, "nincstanusitvanykulcs"},
        {0x20000 + 346, "kulcsgeneralas"},
        // The reading screen's areas and its find bar.
        {0x50000 + 1304, "olvasas_vissza"},
        {0x50000 + 1360, "olvasas_lepes"},
        {0x50000 + 1361, "olvasas_lepes"},
        {0x50000 + 1368, "olvasas_lepes"},
        {0x50000 + 1369, "olvasas_lepes"},
        {0x50000 + 1362, "olvasas_masolas"},
        {0x50000 + 1363, "olvasas_nyomtatas"},
        {0x50000 + 1364, "olvasas_notesz"},
        {0x50000 + 1365, "olvasas_valasz"},
        {0x50000 + 1366, "olvasas_tovabb"},
        {0x50000 + 1367, "olvasas_mentes"},
        {0x50000 + 1465, "olvasas_mentes"},
        {0x50000 + 1630, "olvasas_megnyitas"},
        {0x50000 + 1632, "olvasas_fiok"},
        {0x50000 + 1633, "olvasas_kereses"},
        {0x20000 + 334, "olvasas_kereses"},
        {0x50000 + 1600, "olvasas_biztonsag"},
        {0x50000 + 1601, "olvasas_biztonsag"},
        {0x50000 + 1602, "olvasas_biztonsag"},
        {0x50000 + 1603, "olvasas_biztonsag"},
        {0x50000 + 1604, "olvasas_biztonsag"},
        {0x50000 + 1605, "olvasas_biztonsag"},
        {0x50000 + 1613, "olvasas_biztonsag"},
        {0x50000 + 1460, "mellekletek"},
        {0x50000 + 1461, "mellekletek"},
        {0x50000 + 1462, "mellekletek"},
        {0x50000 + 1463, "mellekletek"},
        {0x50000 + 1464, "mellekletek"},
        // The other services of a flat's door, its archives and mail files.
        {0x20000 + 280, "egyeb"},
        {0x50900, "egyeb"},
        {0x20000 + 281, "archivum"},
        {0x20000 + 282, "archivum"},
        {0x20000 + 283, "levelfile"},
        {0x20000 + 284, "levelfile"},
        // The writing screen and its dialogs.
        {0x50000 + 1455, "leveliras"},
        {0x50000 + 1452, "leveliras"},
        {0x50000 + 1482, "leveliras"},
        {0x50000 + 1305, "leveliras"},
        {0x50000 + 1370, "levelgombok"},
        {0x50000 + 1634, "levelgombok"},
        {0x50000 + 1608, "alairastitkositas"},
        {0x50000 + 1612, "alairastitkositas"},
        {0x50000 + 1457, "csatolas"},
        {0x20000 + 242, "csatolas"},
        {0x20000 + 184, "alairas"},
        {0x20000 + 178, "kilepeslevelirasbol"},
        {0x20000 + 335, "keresescsere"},
        // Moving in: its dialogs, pages and the questionnaire.
        {0x20000 + 211, "bekoltozes"},
        {0x50701, "bekoltozes"},
        {0x20000 + 181, "cimvalasztas"},
        {0x20000 + 182, "cimvalasztas"},
        {0x20000 + 183, "cimvalasztas"},
        {0x20000 + 206, "folytatas"},
        {0x20000 + 179, "cimjavaslat"},
        {0x20000 + 180, "sajatcim"},
        {0x20000 + 342, "masodikotthon"},
        {0x20000 + 343, "kerdoiv"},
        {0x50000 + 1308, "kerdoiv"},
        // The address book: its list, buttons and header, its way out, and its dialogs.
        {0x50000 + 1351, "notesz"},
        {0x50000 + 1380, "notesz"},
        {0x50000 + 1390, "notesz"},
        {0x50000 + 1306, "noteszki"},
        {0x50000 + 1383, "noteszki"},
        {0x20000 + 142, "bejegyzes"},
        {0x20000 + 336, "noteszfajl"},
        // The advert banner, the advert screen and the reply dialog.
        {0x50000 + 1311, "hirdetes"},
        {0x50000 + 1316, "hirdetes"},
        {0x50000 + 1307, "hirdetes"},
        {0x50000 + 1314, "hirdetes"},
        {0x20000 + 205, "hirdetesvalasz"},
        // The filter rules of a flat.
        {0x20000 + 312, "szurok"},
        {0x20000 + 310, "szuroszabaly"},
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

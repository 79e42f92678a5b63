#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "adverts/KerdoivForm.h"
#include "core/FlatKey.h"
#include "core/UserSlot.h"
#include "platform/gui/App.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/GuiTest.h"
#include "screens/KerdoivView.h"
#include "screens/MoveInPages.h"
#include "screens/MoveInRules.h"
#include "screens/Welcome.h"
#include "tests/core/HouseFixture.h"
#include "tests/ui/FrameFixture.h"
#include "ui/DibBitmap.h"

namespace {

const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// ---- names and proposals

TEST(MoveInNames, ProposalsFoldAccentsAndKeepDigraphsTogether) {
    // The first proposal is last name, dot, first name; the second is the initial and the last
    // name in small letters. Only the first word of each name is used, but a hyphenated name stays
    // whole. The Hungarian digraphs gy, zs and cs count as one initial, so Gyula Nagy gives gynagy
    // and not gnagy.
    const struct {
        const char* last;
        const char* first;
        const char* a;
        const char* b;
    } cases[] = {
        {"Szab\xf3", "\xc9va", "Szabo.Eva", "eszabo"},
        {"Nagy", "Gyula", "Nagy.Gyula", "gynagy"},
        {"Kov\xe1"
         "cs-T\xf3th",
         "Anna", "Kovacs-Toth.Anna", "akovacs-toth"},
        // A dropped first character gives way to the next one for the initial.
        {"Kiss",
         "'\xd6"
         "d\xf6n",
         "Kiss.Odon", "okiss"},
        {"  \xd5ri Kert\xe9sz", "zsolt p\xe9ter", "Ori.Zsolt", "zsori"},
        {"F\xfcl\xf6p", "Csaba", "Fulop.Csaba", "csfulop"},
    };
    for (const auto& c : cases) {
        CString a, b;
        MakeProposals(c.last, c.first, a, b);
        EXPECT_EQ(a, CString(c.a)) << c.last;
        EXPECT_EQ(b, CString(c.b)) << c.last;
    }
    // Only plain letters are raised at the start of a word, so the small \xe9 stays small. The
    // apostrophe becomes a backquote, and the letter after it does not count as the start of a
    // word.
    EXPECT_EQ(MoveIn::NormalizeName("kiss anna o'brien \xe9va"), CString("Kiss Anna O`brien \xe9va"));
}

// ---- the pages' checks and records

struct MoveInRulesTest : HouseTest {
    // The document is created after the base fixture is ready and released in TearDown before the
    // base is taken down, so it never outlives the test profile.
    void SetUp() override {
        HouseTest::SetUp();
        doc = std::make_unique<CHuxDoc>();
        doc->m_domains.RemoveAll();
        doc->m_domains.Add("pelda.hu");
        // The order matters to the tests: domain index 0 is pelda.hu and index 1 is masik.hu.
        doc->m_domains.Add("masik.hu");
        form.m_lastName = "Szab\xf3";
        form.m_firstName = "\xc9va";
        form.m_securityPassword = form.m_passwordAgain = "Titok12";
        form.m_namePlate = "Szab\xf3 \xc9va";
        // The pages only pass this value on, so any text will do. The tests look for it unchanged
        // in the record.
        form.m_storedFlatKey = "$p1$stored";
    }
    void TearDown() override {
        doc.reset();
        HouseTest::TearDown();
    }
    std::unique_ptr<CHuxDoc> doc;
    CKerdoivForm form;
    std::unique_ptr<RegistrationRecord> record;
};

TEST_F(MoveInRulesTest, TheProposalPageRefusesWhatCannotRegister) {
    // Each row breaks one rule and leaves the rest in order, so the answer can only come from that
    // rule. A strange name or a missing tick leads to a question, while a bad password keeps the
    // user on the page. The missing tick has no message of its own here, hence the 0.
    const struct {
        const char* last;
        const char* password;
        const char* again;
        DWORD tick1, tick2;
        MoveInStep::Kind kind;
        UINT message;
    } cases[] = {
        {"Li", "Titok12", "Titok12", 1, 0, MoveInStep::kAskName, kMsgStrangeName},
        {"Szab\xf3", "Titok12", "Titok12", 0, 0, MoveInStep::kAskNoTick, 0},
        {"Szab\xf3", "titok", "titok", 1, 0, MoveInStep::kStay, kMsgWeakPassword},
        {"Szab\xf3", "Tit]ok12", "Tit]ok12", 1, 0, MoveInStep::kStay, kMsgPasswordBracket},
        {"Szab\xf3", "Titok12", "Titok13", 1, 1, MoveInStep::kStay, kMsgRegPasswordsDiffer},
    };
    for (const auto& c : cases) {
        form.m_lastName = c.last;
        form.m_securityPassword = c.password;
        form.m_passwordAgain = c.again;
        form.m_firstProposalChosen = c.tick1;
        form.m_secondProposalChosen = c.tick2;
        const MoveInStep step = ProposalNext(form, *doc, record);
        EXPECT_EQ(step.m_kind, c.kind) << c.last << " " << c.password;
        EXPECT_EQ(step.m_message, c.message) << c.last << " " << c.password;
        // No refusal may leave a half-filled record behind, since a record on a flat stands for a
        // registration.
        EXPECT_FALSE(record);
        EXPECT_EQ(form.m_securityPassword, CString(c.password)) << "a refusal keeps what was typed";
    }
    // A ticked proposal shorter than four characters is not usable: the apostrophe drops out.
    form.m_lastName = "Ab'";
    // The initial and the last name give eab, three characters, which is one too few. With Abc the
    // same rule gives eabc, which passes.
    form.m_firstName = "Ede";
    form.m_securityPassword = form.m_passwordAgain = "Titok12";
    // Only the second proposal is ticked, because the first one, with both names in full, would be
    // long enough.
    form.m_firstProposalChosen = 0;
    form.m_secondProposalChosen = 1;
    EXPECT_EQ(ProposalNext(form, *doc, record).m_message, (UINT)kMsgAddressTooShort);
    form.m_lastName = "Abc";
    EXPECT_EQ(ProposalNext(form, *doc, record).m_kind, MoveInStep::kRegister) << "eabc has four letters";
}

TEST_F(MoveInRulesTest, BothProposalsWithAnIdGiveFourAddressesAndTheFormForgetsThePassword) {
    form.m_firstProposalChosen = 1;
    form.m_secondProposalChosen = 1;
    // The id is added after a dot to each chosen proposal. The two plain addresses come first and
    // the two with .x7 after them, which fills all four places.
    form.m_supplementaryId = "x7";
    form.m_domainIndex = 1;
    ASSERT_EQ(ProposalNext(form, *doc, record).m_kind, MoveInStep::kRegister);
    ASSERT_TRUE(record);
    const char* expected[4] = {"Szabo.Eva@masik.hu", "eszabo@masik.hu", "Szabo.Eva.x7@masik.hu",
                               "eszabo.x7@masik.hu"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(record->m_addresses[i], CString(expected[i]));
    EXPECT_EQ(record->m_fullName, CString("Szab\xf3 \xc9va"));
    EXPECT_EQ(record->GetSecurityPassword(), CString("Titok12"));
    // The record keeps the password sealed: it can be got back through GetSecurityPassword, but
    // the stored text must not contain it.
    EXPECT_EQ(record->m_sealedSecurityPassword.Find("Titok12"), -1);
    EXPECT_EQ(record->m_flatKey, CString("$p1$stored"));
    EXPECT_EQ(record->m_kind, RegistrationRecord::kNewUser);
    EXPECT_FALSE(record->m_pending) << "pending only once the questionnaire is done";
    // Once the record holds the password, the form drops both copies. A refusal keeps them, so
    // that the user need not type them again.
    EXPECT_TRUE(form.m_securityPassword.IsEmpty());
    EXPECT_TRUE(form.m_passwordAgain.IsEmpty());
}

TEST_F(MoveInRulesTest, OwnChoiceFillsTheNextFreePlaces) {
    form.m_wished[0] = "kati";
    // Two letters are too short for an address. The page asks about the unusable wish instead of
    // dropping it silently.
    form.m_wished[1] = "ab";
    EXPECT_EQ(OwnChoiceNext(form, *doc, record).m_kind, MoveInStep::kAskUnusable);
    // An empty wish is no error. It is passed over and the later ones close up, so the third wish
    // becomes the second address.
    form.m_wished[1] = "";
    form.m_wished[2] = "katalin";
    // Each wish has its own domain: this index belongs to the third one, which is why only katalin
    // goes to masik.hu.
    form.m_domainIndex3 = 1;
    form.m_firstName = "";
    EXPECT_EQ(OwnChoiceNext(form, *doc, record).m_message, (UINT)kMsgNamesRequired);
    form.m_firstName = "Kati";
    ASSERT_EQ(OwnChoiceNext(form, *doc, record).m_kind, MoveInStep::kRegister);
    EXPECT_EQ(record->m_addresses[0], CString("kati@pelda.hu"));
    EXPECT_EQ(record->m_addresses[1], CString("katalin@masik.hu"));
    EXPECT_TRUE(record->m_addresses[2].IsEmpty());
}

TEST_F(MoveInRulesTest, AnImportIsAFreshPendingRecordForAChosenFlatOnly) {
    // The obstacles are cleared one at a time, first the short address, then the weak password,
    // then the missing flat, so each message has a single cause.
    form.m_wished[0] = "abc";
    EXPECT_EQ(ImportNext(form, *doc, TRUE, record).m_message, (UINT)kMsgImportTooShort);
    form.m_wished[0] = "anna.kiss";
    form.m_securityPassword = form.m_passwordAgain = "rovid";
    EXPECT_EQ(ImportNext(form, *doc, TRUE, record).m_message, (UINT)kMsgImportWeakPassword);
    form.m_securityPassword = form.m_passwordAgain = "Titok12";
    EXPECT_EQ(ImportNext(form, *doc, FALSE, record).m_message, (UINT)kMsgImportNoFlat);
    EXPECT_FALSE(record);
    ASSERT_EQ(ImportNext(form, *doc, TRUE, record).m_kind, MoveInStep::kTransfer);
    EXPECT_EQ(record->m_addresses[0], CString("anna.kiss@pelda.hu"));
    EXPECT_TRUE(record->m_addresses[1].IsEmpty());
    EXPECT_TRUE(record->m_fullName.IsEmpty());
    EXPECT_TRUE(record->m_answers.IsEmpty());
    EXPECT_EQ(record->m_kind, RegistrationRecord::kImport);
    // Unlike a new user's record, an import is pending at once, because no questionnaire follows
    // that could complete it.
    EXPECT_TRUE(record->m_pending && record->m_changed);
}

// ---- the whole flow on the screen

// A transfer screen that only shows that it was reached.
class TransferStub : public CIDOwner {};

// Opens the real frame and plays the user. WhenDialogs queues the answers to modal dialogs, MoveIn
// uses it to get from the house to a page, and Screen fetches the view that is shown after each
// step. A view pointer is good only until the next change of screen, so the tests fetch it again
// after each press that moves on.
class MoveInFlow : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        RegisterHouseScreen();
        RegisterMoveInScreens();
        CMainFrame::RegisterScreen(kScreenOnline, [] { return (CView*)new TransferStub; });
        // The handler captures this fixture, so TearDown must remove it. A box shown later would
        // otherwise write into a destroyed object.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            m_boxes.push_back(text);
            return m_answer;
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        CMainFrame::RegisterScreen(kScreenOnline, nullptr);
        FrameTest::TearDown();
    }
    CMainFrame* OpenHouse() {
        CMainFrame* frame = Open();
        EXPECT_TRUE(frame);
        if (frame) {
            frame->GetHuxDoc()->m_domains.RemoveAll();
            frame->GetHuxDoc()->m_domains.Add("pelda.hu");
            frame->GetHuxDoc()->m_domains.Add("masik.hu");
        }
        TestPump();
        // Messages shown while the house opens are dropped, so that Last and the checks for no
        // message see only what the test causes.
        m_boxes.clear();
        return frame;
    }
    // Steps for the modal dialogs to come, each run when the dialog of its template is up.
    void WhenDialogs(std::vector<std::pair<UINT, std::function<void(CDialog&)>>> steps) {
        // A modal dialog holds up the code that opens it, so the steps must be queued beforehand
        // and run from inside the dialog's own message loop. The queue is shared because the
        // polling goes on after this function has returned.
        auto queue = std::make_shared<std::deque<std::pair<UINT, std::function<void(CDialog&)>>>>(
            steps.begin(), steps.end());
        auto poll = std::make_shared<std::function<void(int)>>();
        // The function must not own itself, or it would never be freed. It holds a weak pointer,
        // and m_polls keeps it alive for the length of the test.
        std::weak_ptr<std::function<void(int)>> weak = poll;
        *poll = [queue, weak](int left) {
            auto self = weak.lock();
            // Polling ends when the steps are used up or after 20000 turns, so a dialog that never
            // comes cannot keep it going for ever.
            if (!self || queue->empty() || left <= 0)
                return;
            CDialog* d = AfxGetModalDialog();
            // Only the first step in the queue is compared, so the dialogs must come in the order
            // given. A dialog with another template is left alone.
            if (d && d->IsModalRunning() && d->m_nIDHelp == queue->front().first) {
                // The step is copied out first because pop_front destroys the queued one.
                auto step = queue->front().second;
                queue->pop_front();
                step(*d);
            }
            AfxPostTask([self, left] { (*self)(left - 1); });
        };
        m_polls.push_back(poll);
        AfxPostTask([poll] { (*poll)(20000); });
    }
    template <class T> T* Screen(CMainFrame* frame) {
        // Pending messages are handled first, as a change of screen may still be among them. The
        // result is null when the active view is of another type.
        TestPump();
        return dynamic_cast<T*>(frame->GetActiveView());
    }
    static void Shot(CWnd* wnd, const std::string& name) {
        EXPECT_TRUE(TestGrab(wnd, ShotPath(name.c_str()).c_str()));
    }
    // SendMessage returns only when the command has been handled, so the result can be checked on
    // the next line. By then the page may already have been replaced.
    static void Press(CWnd* wnd, UINT id) { wnd->SendMessage(WM_COMMAND, id, 0); }
    // What a user sees of a page: labels, ticks and group boxes stand on the silver panel rather
    // than as boxes of their own on the sky; Next and Back show the skin's strip (Back from
    // cell backX) and lie wholly in the bottom band, clear of its stripe.
    static void ExpectPageLooks(CWnd* page, int backX) {
        const COLORREF silver = RGB(0xC0, 0xC0, 0xC0);
        std::vector<CRect> fields, others;
        for (CWnd* c = page->GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
            const int id = c->GetDlgCtrlID();
            // Next (1014) and Back (32780) are left out here, as they stand in the bottom band and
            // are checked against the strip below.
            if (!c->IsWindowVisible() || id == 1014 || id == 32780)
                continue;
            CRect r;
            c->GetWindowRect(&r);
            page->ScreenToClient(&r);
            const CString cls = c->GetClassName();
            (cls == "Static" || cls == "Button" ? others : fields).push_back(r);
        }
        ASSERT_FALSE(others.empty());
        for (const CRect& r : others) {
            // Two points are tested at half height, each the second pixel outside the control. The
            // right edge of a rectangle is itself already outside, hence right + 1 against left -
            // 2.
            const int mid = (r.top + r.bottom) / 2;
            for (POINT p : {POINT{r.left - 2, mid}, POINT{r.right + 1, mid}}) {
                if (std::any_of(fields.begin(), fields.end(), [p](CRect f) {
                        // A point that falls on a neighbouring entry field or its border says
                        // nothing about the panel. The rectangle came by value, so growing it
                        // changes only a copy.
                        f.InflateRect(1, 1);
                        return f.PtInRect(p) != 0;
                    }))
                    continue;
                EXPECT_EQ(TestPixel(page, p), silver) << "beside the control at " << r.left << "," << r.top;
            }
        }
        CRect client;
        page->GetClientRect(&client);
        // The stripe's colour is taken from the top right corner of the page, so no colour value
        // of the skin is fixed here.
        const COLORREF stripe = TestPixel(page, POINT{client.right - 3, 3});
        int stripeRows = 0;
        // Looks down column 2 over the lowest 80 rows. Each matching row adds 1, and none at all
        // would make the later check on the buttons worthless.
        for (int y = client.bottom - 80; y < client.bottom; ++y)
            stripeRows += TestPixel(page, POINT{2, y}) == stripe;
        EXPECT_GT(stripeRows, 0) << "the bottom band has its stripe";
        CDibBitmap strip;
        ASSERT_TRUE(strip.LoadFromResource(279));
        // Next has its cell at the left end of the strip. Back is passed in by the caller: 76 on
        // the address pages, 152 in the questionnaire.
        for (auto [id, cellX] : {std::pair<UINT, int>{1014, 0}, {32780, backX}}) {
            CWnd* button = page->GetDlgItem((int)id);
            ASSERT_TRUE(button);
            CRect r;
            button->GetWindowRect(&r);
            page->ScreenToClient(&r);
            EXPECT_TRUE(r.left >= 0 && r.right <= client.right && r.bottom <= client.bottom) << id;
            int crossed = 0;
            // Goes over the rows that the button covers, again in column 2, where the stripe would
            // show beside the button.
            for (int y = r.top; y < r.bottom; ++y)
                crossed += TestPixel(page, POINT{2, y}) == stripe;
            EXPECT_EQ(crossed, 0) << "rows of the stripe across button " << id;
            // The same spot is compared in both: point (4, 12) of the button with the strip's
            // pixel at cellX + 4, so 80 for a Back cell at 76.
            EXPECT_EQ(TestPixel(page, POINT{r.left + 4, r.top + 12}), strip.GetPixel(cellX + 4, 12))
                << "button " << id << " shows its cell of the strip";
        }
    }
    // The moving-in dialog and the way of getting an address.
    void MoveIn(CMainFrame* frame, int flat, UINT way, const char* shotPrefix = nullptr) {
        // A missing prefix becomes an empty one, which means that no pictures are taken. The steps
        // below keep their own copies of it, as they run later.
        const std::string prefix = shotPrefix ? shotPrefix : "";
        // The steps must be queued before OnFlat, which does not return until both dialogs are
        // closed.
        WhenDialogs({{211,
                      [this, prefix](CDialog& d) {
                          // The dialog is pressed three times. Without a key it asks for one, with
                          // kulcs and kulcz it reports the difference, and only two equal keys
                          // close it.
                          d.SetDlgItemText(1273, "Szab\xf3 \xc9va");
                          Press(&d, IDOK);
                          EXPECT_EQ(Last(), Str(2346));
                          d.SetDlgItemText(1015, "kulcs");
                          d.SetDlgItemText(1016, "kulcz");
                          Press(&d, IDOK);
                          EXPECT_EQ(Last(), Str(1030));
                          d.SetDlgItemText(1015, "kulcs");
                          d.SetDlgItemText(1016, "kulcs");
                          if (!prefix.empty())
                              Shot(&d, prefix + "dialog.png");
                          Press(&d, IDOK);
                      }},
                     {181, [way, prefix](CDialog& d) {
                          if (!prefix.empty())
                              Shot(&d, prefix + "choice.png");
                          // The button decides what follows: 1027 leads to the proposals, 1028 to
                          // the user's own choice, 2354 to the import, and 1029 gives up.
                          Press(&d, way);
                      }}});
        dynamic_cast<CWelcome*>(frame->GetActiveView())->OnFlat(flat);
        TestPump();
    }
    static CString Str(UINT id) {
        // The expected texts are read from the resources by number, so a test does not depend on
        // their wording.
        CString s;
        LoadStringAnyModule(s, id);
        return s;
    }
    CString Last() const { return m_boxes.empty() ? CString() : m_boxes.back(); }
    // Gives every item of the shown page a value that passes its checks.
    static void FillPage(CKerdoivForm& form) {
        for (CFormItem* item : form.GetPage((int)form.m_currentPage)) {
            // An item may have no control on the page, and then there is nothing to fill in.
            if (!item->m_host || !item->m_control)
                continue;
            if (auto* e = dynamic_cast<CFormEdit*>(item)) {
                if (e->m_subtype == CFormEdit::kRange) {
                    CString v;
                    // Takes the smallest allowed value, but nothing below zero: a minimum of 1000
                    // gives 1000, a minimum of -5 gives 0.
                    v.Format("%ld", (long)(e->m_min > 0 ? e->m_min : 0));
                    e->m_host->SetText(e->m_control, v);
                }
            } else if (auto* d = dynamic_cast<CFormDate*>(item)) {
                d->m_host->SetDate(d->m_control, 1980, 5, 17);
            } else if (auto* r = dynamic_cast<CFormRadio*>(item)) {
                // One button per group is enough. Ticking each in turn would leave the last one
                // chosen.
                if (r->m_subtype == CFormRadio::kFirst)
                    r->m_host->SetCheck(r->m_control, 1);
            } else if (auto* c = dynamic_cast<CFormCombo*>(item)) {
                c->m_host->SetCurSel(c->m_control, 1);
            }
        }
    }
    static CFormEdit* EditNamed(CKerdoivForm& form, const char* name) {
        // Searches the current page only, so it returns null for a question on another page. The
        // page has to be reached first.
        for (CFormItem* item : form.GetPage((int)form.m_currentPage))
            if (auto* e = dynamic_cast<CFormEdit*>(item))
                if (e->m_name == name)
                    return e;
        return nullptr;
    }
    std::vector<CString> m_boxes;
    int m_answer = IDOK;
    std::vector<std::shared_ptr<std::function<void(int)>>> m_polls;
};

TEST_F(MoveInFlow, ProposedAddressThroughEveryQuestionnairePageToAPendingRecord) {
    CMainFrame* frame = OpenHouse();
    ASSERT_TRUE(frame);
    CHuxDoc* doc = frame->GetHuxDoc();
    MoveIn(frame, 1, 1027, "movein_");
    auto* page = Screen<CQFormB>(frame);
    ASSERT_TRUE(page);
    EXPECT_EQ(doc->m_currentFlat, &doc->m_flats[0]);
    page->SetDlgItemText(1273, "szab\xf3");
    page->SetDlgItemText(1015, "\xc9va");
    // Setting the texts does not work out the addresses by itself here, so the page is told to do
    // so before the label is read.
    page->ProposeAddresses();
    CString label;
    page->GetDlgItemText(1032, label);
    EXPECT_EQ(label, CString("eszabo@pelda.hu"));
    // Only the second proposal is ticked here, yet the stored record has addresses from both, so
    // the first one must come ticked already.
    page->GetDlgItem(1032)->SendMessage(BM_SETCHECK, BST_CHECKED);
    page->SetDlgItemText(1016, "x7");
    page->SetDlgItemText(1035, "Titok12");
    page->SetDlgItemText(2371, "Titok13");
    // The two passwords differ in their last digit. The page stays, and correcting the second one
    // is enough to go on.
    Press(page, 1014);
    EXPECT_EQ(Last(), Str(1123));
    page->SetDlgItemText(2371, "Titok12");
    Shot(page, "movein_proposal.png");
    ExpectPageLooks(page, 76);
    {
        // With the keyboard focus, Next shows the strip's focused look.
        CWnd* next = page->GetDlgItem(1014);
        next->SetFocus();
        TestPump();
        CRect r;
        next->GetWindowRect(&r);
        page->ScreenToClient(&r);
        CDibBitmap strip;
        ASSERT_TRUE(strip.LoadFromResource(279));
        // The strip has rows of cells 24 pixels high, and the focused look is in the third: 2 * 24
        // + 12 = 60 is the row of the button's row 12.
        EXPECT_EQ(TestPixel(page, POINT{r.left + 1, r.top + 12}), strip.GetPixel(1, 2 * 24 + 12));
        EXPECT_NE(strip.GetPixel(1, 2 * 24 + 12), strip.GetPixel(1, 12)) << "the strip has a focused look";
    }
    Press(page, 1014);

    // The contract first, with the introduction over it; back to the proposal page and again.
    auto* kerdoiv = Screen<CKerdoiv>(frame);
    ASSERT_TRUE(kerdoiv);
    CKerdoivForm& form = *doc->GetForm();
    // The contract is shown first but is the last page of the form. The questions run from page 0
    // to the one before it.
    EXPECT_EQ(form.m_currentPage, form.m_pageCount - 1);
    EXPECT_EQ(Last(), Str(1170));
    Shot(kerdoiv, "movein_contract.png");
    ExpectPageLooks(kerdoiv, 152);
    Press(kerdoiv, 32780);
    // Coming back creates the page anew, so its fields show what the form and the record kept, not
    // what the old controls held.
    page = Screen<CQFormB>(frame);
    ASSERT_TRUE(page);
    CString typed;
    page->GetDlgItemText(1273, typed);
    // The name was typed as szab\xf3. It comes back with a capital because the page normalised it
    // on the way out.
    EXPECT_EQ(typed, CString("Szab\xf3"));
    page->GetDlgItemText(1035, typed);
    EXPECT_EQ(typed, CString("Titok12")) << "the password comes back from the sealed record";
    EXPECT_EQ(page->GetDlgItem(1032)->SendMessage(BM_GETCHECK), BST_CHECKED);
    Press(page, 1014);
    kerdoiv = Screen<CKerdoiv>(frame);
    ASSERT_TRUE(kerdoiv);
    // Emptied so that a second introduction, on passing the contract again, would be noticed.
    m_boxes.clear();
    Press(kerdoiv, 1014);

    // Page 0: a wrong postcode is shown and corrected; Back keeps what was typed.
    kerdoiv = Screen<CKerdoiv>(frame);
    ASSERT_TRUE(kerdoiv);
    ASSERT_EQ(form.m_currentPage, 0);
    EXPECT_TRUE(m_boxes.empty()) << "the introduction shows once";
    CFormEdit* postcode = EditNamed(form, "IRSZ");
    ASSERT_TRUE(postcode);
    // A postcode of 12 is below the range. The message names the limit 1000, the page stays, and
    // the focus goes to the faulty field.
    postcode->m_host->SetText(postcode->m_control, "12");
    Press(kerdoiv, 1014);
    EXPECT_EQ(Screen<CKerdoiv>(frame), kerdoiv);
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_NE(Last().Find("1000"), -1) << Last().c_str();
    EXPECT_EQ(CWnd::GetFocus(), kerdoiv->GetDlgItem(postcode->m_id));
    Shot(kerdoiv, "movein_page0_error.png");
    postcode->m_host->SetText(postcode->m_control, "9021");
    CFormEdit* town = EditNamed(form, "HELYSEG");
    ASSERT_TRUE(town);
    town->m_host->SetText(town->m_control, "Gy\xf5r");
    Press(kerdoiv, 1014);
    kerdoiv = Screen<CKerdoiv>(frame);
    ASSERT_TRUE(kerdoiv);
    EXPECT_EQ(form.m_currentPage, 1);
    Press(kerdoiv, 32780);
    kerdoiv = Screen<CKerdoiv>(frame);
    ASSERT_EQ(form.m_currentPage, 0);
    CString shown;
    // The edit is looked up again, because the page was rebuilt after going forward and back.
    kerdoiv->GetDlgItemText(EditNamed(form, "HELYSEG")->m_id, shown);
    EXPECT_EQ(shown, CString("Gy\xf5r"));
    Press(kerdoiv, 1014);

    // The contract at the end of the form has been passed already, so it is not counted. Page 0
    // was answered above, and the loop starts at 1.
    const int questionPages = (int)form.m_pageCount - 1;
    for (int p = 1; p < questionPages; ++p) {
        kerdoiv = Screen<CKerdoiv>(frame);
        ASSERT_TRUE(kerdoiv);
        ASSERT_EQ(form.m_currentPage, p);
        FillPage(form);
        m_boxes.clear();
        Shot(kerdoiv, "movein_page" + std::to_string(p) + ".png");
        ExpectPageLooks(kerdoiv, 152);
        Press(kerdoiv, 1014);
        EXPECT_TRUE(m_boxes.empty()) << "page " << p << ": " << Last().c_str();
    }
    ASSERT_TRUE(Screen<TransferStub>(frame));

    // The record is pending and in the profile, with the answers as typed.
    UserSlot& flat = doc->m_flats[0];
    ASSERT_TRUE(flat.HasPendingRegistration());
    RegistrationRecord stored;
    // Profile records are numbered from 1 like the flats, while m_flats counts from 0: record 1
    // belongs to m_flats[0].
    ASSERT_TRUE(stored.Load(1));
    const char* addresses[4] = {"Szabo.Eva@pelda.hu", "eszabo@pelda.hu", "Szabo.Eva.x7@pelda.hu",
                                "eszabo.x7@pelda.hu"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stored.m_addresses[i], CString(addresses[i]));
    EXPECT_EQ(stored.m_namePlate, CString("Szab\xf3 \xc9va"));
    EXPECT_TRUE(FlatKeyMatches(stored.m_flatKey, "kulcs"));
    EXPECT_EQ(stored.GetSecurityPassword(), CString("Titok12"));
    EXPECT_TRUE(form.m_securityPassword.IsEmpty());
    std::vector<std::string> lines;
    // Takes the answers apart at each line end. The last line must have one too, or the search
    // fails and stops the test. The two characters of the line end are stepped over with end + 2.
    for (int at = 0; at < stored.m_answers.GetLength();) {
        int end = stored.m_answers.Find("\r\n", at);
        ASSERT_NE(end, -1);
        lines.push_back(stored.m_answers.Mid(at, end - at).str());
        at = end + 2;
    }
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "keresztnev='\xc9va'");
    EXPECT_EQ(lines[1], "vezeteknev='Szab\xf3'");
    // A number stands bare, while texts and dates are put in quotes. The date below is the one
    // FillPage entered.
    EXPECT_EQ(lines[2], "IRSZ=9021");
    EXPECT_EQ(lines[3], "HELYSEG='Gy\xf5r'");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SZULIDO='1980-05-17'"), lines.end());

    // The house shows the pending flat; its click offers to go on, and Back changes nothing.
    frame->SwitchView(kScreenHouse);
    auto* house = Screen<CWelcome>(frame);
    ASSERT_TRUE(house);
    Shot(house, "movein_house_pending.png");
    std::vector<std::string> texts;
    WhenDialogs({{206, [&texts](CDialog& d) {
                      Shot(&d, "movein_continue.png");
                      CString t;
                      d.GetWindowText(t);
                      texts.push_back(t.str());
                      // The window title has been stored already. The buttons follow in this
                      // order, which the expected list repeats.
                      for (int id : {(int)IDOK, 1029, 1028, (int)IDCANCEL}) {
                          d.GetDlgItemText(id, t);
                          texts.push_back(t.str());
                      }
                      Press(&d, IDCANCEL);
                  }}});
    // Returns only after the queued step has pressed Cancel, so the list of texts is complete when
    // it is compared.
    house->OnFlat(1);
    EXPECT_TRUE(doc->m_flats[0].HasPendingRegistration());
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Bek\xf6lt\xf6z\xe9s folytat\xe1sa", "&Felcsatlakozik",
                                        "&Kik\xf6lt\xf6zik", "\xdaj &bek\xf6lt\xf6z\xe9s", "&Vissza"}));
}

TEST_F(MoveInFlow, WishedAddressesAndSkippingTheQuestionnaire) {
    CMainFrame* frame = OpenHouse();
    ASSERT_TRUE(frame);
    CHuxDoc* doc = frame->GetHuxDoc();
    MoveIn(frame, 2, 1028);
    auto* page = Screen<CQFormC>(frame);
    ASSERT_TRUE(page);
    page->SetDlgItemText(1015, "T\xf3th");
    page->SetDlgItemText(1016, "katalin");
    page->SetDlgItemText(1273, "kati");
    // Too short to be an address. It brings up dialog 182, whose button 1027 returns to the same
    // page with the entries kept.
    page->SetDlgItemText(1293, "ab");
    page->SetDlgItemText(1299, "katalin.toth");
    // Chooses the second domain for the third wish, which is why katalin.toth goes to masik.hu and
    // kati stays at pelda.hu.
    page->GetDlgItem(2302)->SendMessage(CB_SETCURSEL, 1);
    page->SetDlgItemText(1035, "Tit]ok12");
    page->SetDlgItemText(2371, "Tit]ok12");
    WhenDialogs({{182, [](CDialog& d) {
                      Shot(&d, "movein_unusable.png");
                      Press(&d, 1027);
                  }}});
    Press(page, 1014);
    TestPump();
    EXPECT_EQ(Screen<CQFormC>(frame), page);
    page->SetDlgItemText(1293, "");
    Press(page, 1014);
    EXPECT_EQ(Last(), Str(34015)) << "a bracket is refused, never changed";
    page->SetDlgItemText(1035, "Titok.12");
    page->SetDlgItemText(2371, "Titok.12");
    Shot(page, "movein_ownchoice.png");
    ExpectPageLooks(page, 76);
    Press(page, 1014);
    auto* kerdoiv = Screen<CKerdoiv>(frame);
    ASSERT_TRUE(kerdoiv);
    // The contract comes first here as well. Only the page after it is left by the skip-all
    // button.
    Press(kerdoiv, 1014);
    kerdoiv = Screen<CKerdoiv>(frame);
    ASSERT_TRUE(kerdoiv);
    // A description's skip-all button ends the questionnaire with the starting values.
    Press(kerdoiv, CKerdoiv::kSkipAll);
    ASSERT_TRUE(Screen<TransferStub>(frame));
    const RegistrationRecord& r = *doc->m_flats[1].m_registration;
    EXPECT_TRUE(r.m_pending);
    EXPECT_EQ(r.m_addresses[0], CString("kati@pelda.hu"));
    EXPECT_EQ(r.m_addresses[1], CString("katalin.toth@masik.hu"));
    // The full name puts the last name first, and the first name typed in small letters gets its
    // capital.
    EXPECT_EQ(r.m_fullName, CString("T\xf3th Katalin"));
    EXPECT_EQ(doc->m_connectionType, 3);
}

TEST_F(MoveInFlow, AnAddressFromTheSecondHomeGoesStraightToTheTransfer) {
    CMainFrame* frame = OpenHouse();
    ASSERT_TRUE(frame);
    CHuxDoc* doc = frame->GetHuxDoc();
    MoveIn(frame, 3, 2354);
    auto* page = Screen<CImportView>(frame);
    ASSERT_TRUE(page);
    page->SetDlgItemText(1273, "abc");
    Press(page, 1014);
    EXPECT_EQ(Last(), Str(34013));
    page->SetDlgItemText(1273, "anna.kiss");
    page->SetDlgItemText(1035, "Titok12");
    page->SetDlgItemText(2371, "Titok12");
    Shot(page, "movein_import.png");
    ExpectPageLooks(page, 76);
    // In a larger window the buttons stay in the band at the bottom.
    frame->MoveWindow(0, 0, 1024 + 16, 768 + 40);
    TestPump(6);
    Shot(page, "movein_import_1024x768.png");
    ExpectPageLooks(page, 76);
    Press(page, 1014);
    ASSERT_TRUE(Screen<TransferStub>(frame));
    RegistrationRecord stored;
    ASSERT_TRUE(stored.Load(3));
    EXPECT_EQ(stored.m_kind, RegistrationRecord::kImport);
    EXPECT_EQ(stored.m_addresses[0], CString("anna.kiss@pelda.hu"));
    EXPECT_EQ(doc->m_connectionType, 3);
    EXPECT_EQ(doc->GetForm()->m_currentPage, -1) << "an import fills in no questionnaire";

    // Moving out of the pending flat forgets the record, also in the profile.
    frame->SwitchView(kScreenHouse);
    auto* house = Screen<CWelcome>(frame);
    ASSERT_TRUE(house);
    // On a pending flat, button 1029 of this dialog is moving out, not the giving up that 1029
    // means in the choice dialog.
    WhenDialogs({{206, [](CDialog& d) { Press(&d, 1029); }}});
    house->OnFlat(3);
    EXPECT_FALSE(doc->m_flats[2].m_registration);
    RegistrationRecord gone;
    // Load returns false when the profile holds no record. A record left there would bring the
    // pending flat back at the next start.
    EXPECT_FALSE(gone.Load(3));
}

TEST_F(MoveInFlow, EveryScreenLetsTheUserLeave) {
    CMainFrame* frame = OpenHouse();
    ASSERT_TRUE(frame);
    for (UINT way : {1027u, 1028u, 2354u}) {
        MoveIn(frame, 4, way);
        CView* page = Screen<CMoveInPage>(frame);
        ASSERT_TRUE(page) << way;
        EXPECT_EQ(dynamic_cast<CMoveInPage*>(page)->HitTest(10, 10, 0), 1308);
        // The command is posted, not sent, and is handled when Screen pumps the messages. The view
        // is replaced by then, so page must not be used again.
        page->PostMessage(WM_COMMAND, 1215, 0);
        ASSERT_TRUE(Screen<CWelcome>(frame)) << way;
    }
    // Cancel in the choice dialog ends moving in on the house.
    MoveIn(frame, 4, 1029);
    EXPECT_TRUE(Screen<CWelcome>(frame));
    // Cancelling at the choice leaves no form in the document, so callers of GetForm must expect
    // null on the house screen.
    EXPECT_EQ(frame->GetHuxDoc()->GetForm(), nullptr);

    // The questionnaire asks first; No stays, Yes goes home.
    MoveIn(frame, 4, 1028);
    auto* page = Screen<CQFormC>(frame);
    ASSERT_TRUE(page);
    page->SetDlgItemText(1015, "Kiss");
    page->SetDlgItemText(1016, "Anna");
    page->SetDlgItemText(1273, "anna");
    page->SetDlgItemText(1035, "Titok12");
    page->SetDlgItemText(2371, "Titok12");
    Press(page, 1014);
    auto* kerdoiv = Screen<CKerdoiv>(frame);
    ASSERT_TRUE(kerdoiv);
    // Set before the command is handled, because the handler reads the answer when the question
    // comes up.
    m_answer = IDNO;
    kerdoiv->PostMessage(WM_COMMAND, 1215, 0);
    EXPECT_EQ(Screen<CKerdoiv>(frame), kerdoiv);
    EXPECT_EQ(Last(), Str(2319));
    m_answer = IDYES;
    kerdoiv->PostMessage(WM_COMMAND, 1215, 0);
    EXPECT_TRUE(Screen<CWelcome>(frame));
    // Leaving halfway may not leave a pending flat, or the next transfer would register an
    // unfinished user.
    EXPECT_FALSE(frame->GetHuxDoc()->m_flats[3].HasPendingRegistration());

    // Moving in again starts clean: nothing typed the last time shows.
    MoveIn(frame, 4, 1028);
    page = Screen<CQFormC>(frame);
    ASSERT_TRUE(page);
    CString password;
    page->GetDlgItemText(1035, password);
    EXPECT_TRUE(password.IsEmpty());
    // This is the first page after the choice dialog, so Back has no page to return to and leads
    // to the house.
    page->PostMessage(WM_COMMAND, 32780, 0);
    EXPECT_TRUE(Screen<CWelcome>(frame));
}

TEST_F(MoveInFlow, WithoutTheSkinsStripNextAndBackStillShowTheirTexts) {
    CMainFrame* frame = OpenHouse();
    ASSERT_TRUE(frame);
    // Only the program's own resources stay, without the skin that holds the strip. It must be
    // done before the page is opened.
    SetResourceModules({&ProgramResources()});
    MoveIn(frame, 1, 2354);
    auto* page = Screen<CImportView>(frame);
    ASSERT_TRUE(page);
    for (UINT id : {1014u, 32780u}) {
        CRect r;
        page->GetDlgItem((int)id)->GetWindowRect(&r);
        page->ScreenToClient(&r);
        // Counts dark pixels, those whose three channels add up to less than 200. The silver panel
        // gives 3 * 192 = 576, so only dark text or edges count.
        int ink = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF c = TestPixel(page, POINT{x, y});
                ink += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200;
            }
        EXPECT_GT(ink, 20) << "button " << id << " shows its text";
    }
    Shot(page, "movein_import_without_strip.png");
    // The resource modules are shared by the whole program, so the skin is put back for the tests
    // that follow.
    SetResourceModules({TestSkin().module.get(), &ProgramResources()});
}

TEST_F(MoveInFlow, ARefillSkipsTheContractAndAsksBeforeGoingBackFromItsFirstPage) {
    CMainFrame* frame = OpenHouse();
    ASSERT_TRUE(frame);
    CHuxDoc* doc = frame->GetHuxDoc();
    // A refill does not pass through the moving-in dialogs, so the flat and the form are set up by
    // hand.
    doc->m_currentFlat = &doc->m_flats[1];
    doc->LoadForm();
    CKerdoivForm& form = *doc->GetForm();
    form.m_refill = 1;
    form.m_returnScreen = kScreenHouse;
    // NextPage gives the screen to show. The refill mark must be set by now, as it makes the form
    // start at page 0 instead of the contract.
    frame->SwitchView(form.NextPage());
    auto* kerdoiv = Screen<CKerdoiv>(frame);
    ASSERT_TRUE(kerdoiv);
    EXPECT_EQ(form.m_currentPage, 0);
    EXPECT_TRUE(m_boxes.empty()) << "no introduction in a refill";
    m_answer = IDNO;
    // Back on the first page would throw the answers away, so it asks. No keeps the same view, Yes
    // goes to m_returnScreen.
    Press(kerdoiv, 32780);
    EXPECT_EQ(Last(), Str(1223));
    EXPECT_EQ(Screen<CKerdoiv>(frame), kerdoiv);
    m_answer = IDYES;
    Press(kerdoiv, 32780);
    EXPECT_TRUE(Screen<CWelcome>(frame));
    EXPECT_FALSE(doc->m_flats[1].m_registration) << "a refill registers nobody";
}

} // namespace

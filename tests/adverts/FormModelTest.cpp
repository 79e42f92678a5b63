// The form model over descriptions from the tests' own writer: pages, checks, answers, paging.
#include <ctime>

#include "tests/adverts/FormFixture.h"
#include "adverts/KerdoivMail.h"
#include "core/CProfileStore.h"
#include "core/FlatRecords.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "core/ProfileKey.h"
#include "tests/core/HouseFixture.h"

namespace {

// Forms built through Form share this page size. Scaled by 640 / 360 it becomes 177 by 88, which
// the rectangle test relies on.
const char* kHead = R"(["head", 100, 50])";
const DWORD kVis = 0x50000000;

// The records are JSON arrays joined by commas, with no comma at the end. The end mark ["q"] is
// left to the caller, so that a test can leave it out or put bytes after it.
std::string Form(const std::string& records) {
    return WriteForm(std::string("[") + kHead + "," + records + "]");
}

class FormModelTest : public HouseTest {};

// A page opens when an item follows a break, not at the break itself. Breaks in a row therefore
// count once, and breaks at the end add no page. Bytes after the end mark are not read, so the raw
// ff bytes of the last case do no harm.
TEST_F(FormModelTest, PagesOpenWhereItemsFollowBreaks) {
    struct Case {
        const char* records;
        int pages;
        std::vector<int> items;
    } cases[] = {
        // No break before the first item: it still has a page.
        {R"(["static",0,0,0,1,1,"a"],["q"])", 1, {1}},
        {R"(["p"],["static",0,0,0,1,1,"a"],["q"])", 1, {1}},
        {R"(["p"],["p"],["static",0,0,0,1,1,"a"],["p"],["p"],["q"])", 1, {1}},
        {R"(["static",0,0,0,1,1,"a"],["p"],["static",0,0,0,1,1,"b"],["static",0,0,0,1,1,"c"],["q"])",
         2,
         {1, 2}},
        {R"(["p"],["q"])", 0, {}},
        {R"(["q"],["raw","ff ff ff"])", 0, {}},
    };
    for (const Case& c : cases) {
        CKerdoivForm form;
        ASSERT_TRUE(ParseForm(form, Form(c.records))) << c.records;
        // The count has to be right before the loop runs, because it indexes both the pages and
        // the expected items by it.
        ASSERT_EQ(c.pages, form.GetPageCount()) << c.records;
        for (int p = 0; p < c.pages; ++p)
            EXPECT_EQ((size_t)c.items[(size_t)p], form.GetPage(p).size()) << c.records;
        // Parsing selects and builds nothing; -1 stands for no page in both fields.
        EXPECT_EQ(-1, form.m_currentPage);
        EXPECT_EQ(-1, form.m_createdPage);
    }
}

TEST_F(FormModelTest, DamagedDescriptionsLeaveAnEmptyForm) {
    // Both long lists are built of well-formed entries, so nothing but their number can make Parse
    // refuse them. The item list ends in a comma so that the end mark can be appended directly.
    std::string opts;
    for (int i = 0; i < 1001; ++i)
        opts += std::string(i ? "," : "") + "\"o\"";
    std::string manyItems;
    for (int i = 0; i < 401; ++i)
        manyItems += R"(["static",0,0,0,1,1,"a"],)";
    const std::string cases[] = {
        WriteForm(R"([["head",100,50,3517776130],["q"]])"), // another magic
        Form(R"(["raw","00"],["q"])"),                      // type 0
        Form(R"(["raw","0a"],["q"])"),                      // type 10
        Form(R"(["edit",0,0,0,1,1,"N","sub",3],["q"])"),
        Form(R"(["radio",0,0,0,1,1,"L","sub",0],["q"])"),
        Form(R"(["static",0,0,0,1,1,["len",-1,""]],["q"])"),
        Form(R"(["static",0,0,0,1,1,["len",20001,""]],["q"])"),
        Form(R"(["static",0,0,0,1,1,["len",40,"short"]],["q"])"), // runs past the end
        Form(R"(["static",0,0,0,1,1,"a"])"),                      // no end mark
        Form(R"(["combo",0,0,0,1,1,"C",[],4294967295],["q"])"),   // a count that never ends
        Form(R"(["combo",0,0,0,1,1,"C",[)" + opts + "]],[\"q\"]"),
        Form(manyItems + R"(["q"])"),
    };
    CKerdoivForm good;
    std::string ok = Form(R"(["static",0,0,0,1,1,"a"],["q"])");
    for (size_t i = 0; i < std::size(cases); ++i) {
        CKerdoivForm form;
        // The form first takes a good description with one page. The failed parse that follows
        // must clear that page too, not merely add nothing to an empty form.
        ASSERT_TRUE(ParseForm(form, ok));
        EXPECT_FALSE(ParseForm(form, cases[i])) << "case " << i;
        EXPECT_EQ(0, form.GetPageCount()) << "case " << i;
        EXPECT_EQ("", form.GetAnswers()) << "case " << i;
    }
    // The given length bounds the reading even when the bytes go on.
    std::string whole = Form(R"(["static",0,0,0,1,1,"abc"],["q"])");
    // The buffer is complete and only the length is one short, so reading past the given length
    // would wrongly succeed. The same form then takes the full length, which shows that a failed
    // parse does not spoil the next one.
    CKerdoivForm form;
    EXPECT_FALSE(form.Parse(reinterpret_cast<const BYTE*>(whole.data()), (int)whole.size() - 1));
    EXPECT_TRUE(form.Parse(reinterpret_cast<const BYTE*>(whole.data()), (int)whole.size()));
}

TEST_F(FormModelTest, ItemsCarryScaledRectanglesIdsGroupsAndTexts) {
    std::string longText(255, 'x');
    std::string bytes =
        Form(std::string(R"(["static",1,-9,18,36,9,"Árvíztűrő"],)") +
             R"(["radio",2,0,0,1,1,"A","first","G"],["radio",3,0,0,1,1,"B"],)" +
             R"(["button",4,0,0,1,1,2418,"Skip"],["check",5,0,0,1,1,"C","CH"],)" + R"(["text",6,0,0,1,1,")" +
             longText + R"("],)" + R"(["p"],["edit",7,0,0,1,1,"E","free"],["q"])");
    // The marker byte ff is followed by the length as two bytes, low byte first: ff 00 is 255. A
    // length of 255 cannot stand in the single byte, as that value is the marker.
    EXPECT_NE(std::string::npos, bytes.find(std::string("\xff\xff\x00", 3) + longText))
        << "255 bytes take the escape";
    CKerdoivForm form;
    ASSERT_TRUE(ParseForm(form, bytes));
    // 100 * 640 / 360 is 177.8 and 50 * 640 / 360 is 88.9; the integer division drops the
    // fractions.
    EXPECT_EQ(177, form.m_pageWidth);
    EXPECT_EQ(88, form.m_pageHeight);
    const auto& page = form.GetPage(0);
    ASSERT_EQ(6u, page.size());
    // The record gives left, top, width and height, here -9, 18, 36 and 9, and each is scaled by
    // 640 / 360 to -16, 32, 64 and 16. Right and bottom are the scaled position plus the scaled
    // size.
    const RECT r = page[0]->m_rect;
    EXPECT_EQ(-16, r.left); // truncated towards zero
    EXPECT_EQ(32, r.top);
    EXPECT_EQ(-16 + 64, r.right);
    EXPECT_EQ(32 + 16, r.bottom);
    // The program keeps Windows-1250; the description's ISO 8859-2 letters arrive as such.
    EXPECT_EQ("\xc1rv\xedzt\xfbr\xf5", static_cast<CFormStatic*>(page[0])->m_text);
    EXPECT_EQ(longText, static_cast<CFormText*>(page[5])->m_text.str());
    std::vector<UINT> ids, styles;
    for (CFormItem* item : page) {
        ids.push_back(item->m_id);
        styles.push_back(item->m_style);
    }
    // Items are numbered from 110 in record order. The button keeps the id 2418 of its record and
    // uses up no number, so the check box after it gets 113.
    EXPECT_EQ((std::vector<UINT>{110, 111, 112, 2418, 113, 114}), ids);
    // 0x20000 is WS_GROUP. The first radio button opens its group and the second lacks the bit, so
    // it stays inside. Items after the radio buttons carry the bit to close the group, while the
    // static before them needs none.
    EXPECT_EQ((std::vector<UINT>{1, 2 | 0x20000, 3, 4 | 0x20000, 5 | 0x20000, 6 | 0x20000}), styles);
    // A new page counts from 110 again and forgets the radio buttons of the last.
    EXPECT_EQ(110u, form.GetPage(1)[0]->m_id);
    EXPECT_EQ(7u, form.GetPage(1)[0]->m_style);
}

// One page of every answering kind, for the checks and the answers.
std::string AnsweringPage() {
    // Ids follow the record order from 110: FREE 110, LIM 111, NUM 112, the radio buttons 113 to
    // 115, CHK 116, DAT 117, CMB 118 and the static 119. The tests below address controls by these
    // numbers, so a record inserted here shifts them.
    return Form(R"(["edit",0,0,0,1,1,"FREE","free"],)"
                R"(["edit",0,0,0,1,1,"LIM","limit",3],)"
                R"(["edit",0,0,0,1,1,"NUM","range",0,9],)"
                R"(["radio",0,0,0,1,1,"a","first","RAD"],["radio",0,0,0,1,1,"b"],["radio",0,0,0,1,1,"c"],)"
                R"(["check",0,0,0,1,1,"k","CHK"],)"
                R"(["date",0,0,0,1,1,"DAT",[1900,1,1],[2030,12,31]],)"
                R"(["combo",0,0,0,1,1,"CMB",["x","y"]],)"
                R"(["static",0,0,0,1,1,"s"],["p"],)"
                R"(["radio",0,0,0,1,1,"a","first","LATER"],["radio",0,0,0,1,1,"b"],["q"])");
}

TEST_F(FormModelTest, AnswersFollowTheDescriptionLineByLine) {
    CKerdoivForm form;
    ASSERT_TRUE(ParseForm(form, AnsweringPage()));
    // Nothing shown yet: every item answers its starting value.
    EXPECT_EQ((std::vector<std::string>{"FREE=''", "LIM=''", "NUM=0", "RAD=-1", "CHK=0", "DAT='0000-00-00'",
                                        "CMB=-1", "LATER=-1"}),
              AnswerLines(form.GetAnswers()));

    FakeFormHost host;
    // CreatePage builds the page that m_currentPage names, so it is set first. Setting it directly
    // avoids NextPage, which would begin with the last page.
    form.m_currentPage = 0;
    form.CreatePage(host);
    EXPECT_EQ(10, host.LiveCount());
    // The quote comes out as a backtick, and CR, LF and the byte 01 as one space each. That keeps
    // the answer within its quotes and on its own line.
    host.Find(110)->text = "it's\r\nb=1\x01";
    // Exactly as long as the limit of 3, so the bound itself is still accepted.
    host.Find(111)->text = "abc";
    // A leading blank and a minus sign are tolerated as long as the value lies in the range; this
    // one is answered as plain 0.
    host.Find(112)->text = " -0";
    // The answer is the zero-based place in the group, so button 115 gives RAD=2 and no checked
    // button gives -1.
    host.Find(115)->check = 1; // the third button of the group
    host.Find(116)->check = 1;
    host.Find(117)->y = 2000, host.Find(117)->m = 2, host.Find(117)->d = 29;
    host.Find(118)->sel = 1;
    // TRUE moves the values from the controls into the items and checks them; FALSE, used further
    // down, moves them from the items into new controls.
    FormExchange save{TRUE, &host};
    EXPECT_TRUE(form.ValidatePage(save)) << form.m_errorText.c_str();
    // Saving has to come before this, because the typed values live in the controls until then.
    // The answers are read afterwards and so come from the items alone. LATER keeps -1, as its
    // page was not built.
    form.DestroyPage();
    EXPECT_EQ(0, host.LiveCount());
    // A value can never start a forged line of its own.
    EXPECT_EQ((std::vector<std::string>{"FREE='it`s  b=1 '", "LIM='abc'", "NUM=0", "RAD=2", "CHK=1",
                                        "DAT='2000-02-29'", "CMB=1", "LATER=-1"}),
              AnswerLines(form.GetAnswers()));

    // Shown again, the stored values go back into the new controls.
    FakeFormHost again;
    // m_currentPage is still 0 after DestroyPage, so the same page is built again, this time on a
    // host whose controls start out empty.
    form.CreatePage(again);
    FormExchange load{FALSE, &again};
    EXPECT_TRUE(form.ValidatePage(load));
    EXPECT_EQ("abc", again.Find(111)->text);
    EXPECT_EQ(1, again.Find(115)->check);
    EXPECT_EQ(0, again.Find(113)->check);
    EXPECT_EQ(1, again.Find(118)->sel);
    EXPECT_EQ(2000, again.Find(117)->y);
}

TEST_F(FormModelTest, TheFirstInvalidItemNamesTheError) {
    // Each case spoils one value on a page that is otherwise valid, so the error can come from
    // that item alone. The number of twenty digits fits no 64-bit integer and must give the range
    // message, not wrap round to a value that passes.
    struct Case {
        const char* what;
        std::function<void(FakeFormHost&)> type;
        // The id that m_errorControl must name. For a radio group it is the first button, 113,
        // although the case unchecks 115.
        UINT control;
        const char* error;
    } cases[] = {
        {"too long", [](FakeFormHost& h) { h.Find(111)->text = "abcd"; }, 111,
         "A mez\xf5 nem lehet 3 le\xfct\xe9sn\xe9l hosszabb!"},
        {"number above", [](FakeFormHost& h) { h.Find(112)->text = "10"; }, 112,
         "Az adatnak 0 \xe9s 9 k\xf6z\xe9 kell esnie!"},
        {"huge number", [](FakeFormHost& h) { h.Find(112)->text = "99999999999999999999"; }, 112,
         "Az adatnak 0 \xe9s 9 k\xf6z\xe9 kell esnie!"},
        {"no radio", [](FakeFormHost& h) { h.Find(115)->check = 0; }, 113,
         "K\xe9rj\xfck, v\xe1lasszon a felk\xedn\xe1lt lehet\xf5s\xe9gek k\xf6z\xfcl!"},
        {"31 April", [](FakeFormHost& h) { h.Find(117)->m = 4, h.Find(117)->d = 31; }, 117,
         "Ilyen d\xe1tum nem l\xe9tezik!"},
        {"out of range", [](FakeFormHost& h) { h.Find(117)->y = 2031; }, 117,
         "A d\xe1tumnak 1900.01.01. \xe9s 2030.12.31. k\xf6z\xe9 kell esnie!"},
        {"no option", [](FakeFormHost& h) { h.Find(118)->sel = -1; }, 118,
         "K\xe9rj\xfck, v\xe1lasszon a leg\xf6rd\xfcl\xf5 list\xe1"
         "b\xf3l!"},
    };
    SetResourceModules({&ProgramResources()});
    for (const Case& c : cases) {
        CKerdoivForm form;
        ASSERT_TRUE(ParseForm(form, AnsweringPage()));
        FakeFormHost host;
        form.m_currentPage = 0;
        form.CreatePage(host);
        // These values make the page pass: a number in 0 to 9, one radio button, a date in range
        // and a chosen option. FREE and LIM may stay empty. The case's own change has to come
        // after them, or it would be overwritten.
        host.Find(112)->text = "5";
        host.Find(115)->check = 1;
        host.Find(117)->y = 1990, host.Find(117)->m = 5, host.Find(117)->d = 1;
        host.Find(118)->sel = 0;
        c.type(host);
        FormExchange save{TRUE, &host};
        EXPECT_FALSE(form.ValidatePage(save)) << c.what;
        EXPECT_EQ(c.control, form.m_errorControl) << c.what;
        EXPECT_EQ(c.error, form.m_errorText) << c.what;
    }
}

TEST_F(FormModelTest, LeapYearsFollowTheGregorianRule) {
    // 1900 divides by 100 but not by 400 and has no 29 February, while 2000 divides by 400 and has
    // one. Month 0, month 13, day 0 and day 32 test both ends of the calendar.
    struct Case {
        int y, m, d;
        bool valid;
    } cases[] = {{2000, 2, 29, true}, {2004, 2, 29, true},  {1900, 2, 29, false}, {2001, 2, 29, false},
                 {2001, 2, 28, true}, {2001, 4, 31, false}, {2001, 12, 31, true}, {2001, 13, 1, false},
                 {2001, 0, 1, false}, {2001, 1, 0, false},  {2001, 1, 32, false}};
    for (const Case& c : cases) {
        // The item stands alone, without form or host, because Check needs just the fields set
        // here. The bounds from 1900 to 2100 take in all the years used, so a refusal comes from
        // the calendar and not from the range.
        CFormDate date(6, 110, 0, RECT{});
        date.m_earliest = PackFormDate(1900, 1, 1);
        date.m_latest = PackFormDate(2100, 1, 1);
        date.m_year = c.y, date.m_month = c.m, date.m_day = c.d;
        EXPECT_EQ(c.valid, (bool)date.Check()) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST_F(FormModelTest, ControlsGetMaskedStylesLimitsAndOnlyAllowedCommands) {
    CKerdoivForm form;
    // The styles are decimal because JSON has no hex numbers. 2415919104 is 0x90000000, a visible
    // pop-up; 1342242816 is 0x50010000, a visible child with a tab stop; 2147483906 is 0x80000102,
    // a pop-up combo box with sorting.
    ASSERT_TRUE(ParseForm(form, Form(R"(["button",2415919104,0,0,1,1,32772,"Haza"],)"
                                     R"(["button",1342242816,0,0,1,1,1,"OK"],)"
                                     R"(["combo",2147483906,0,0,1,1,"C",["a"]],)"
                                     R"(["edit",0,0,0,1,1,"N","range",0,9],)"
                                     R"(["edit",0,0,0,1,1,"M","range",-5,5],["q"])")));
    FakeFormHost host;
    form.m_currentPage = 0;
    form.CreatePage(host);
    // Controls are made in record order, so the indexes below match the records above.
    ASSERT_EQ(5u, host.m_controls.size());
    // A command the host does not handle never leaves the page.
    EXPECT_EQ(0u, host.m_controls[0]->req.id);
    // The mask keeps the top five bits. The result is child, visible and disabled: the pop-up bit
    // of the record is gone, and the button whose command is not allowed cannot be pressed.
    EXPECT_EQ(0x58000000u, host.m_controls[0]->req.style & 0xF8000000u);
    EXPECT_EQ(1u, host.m_controls[1]->req.id);
    EXPECT_EQ(0x50010000u, host.m_controls[1]->req.style);
    // No pop-up, and no sorting that would change the answered index.
    EXPECT_EQ(0x40000003u, host.m_controls[2]->req.style);
    EXPECT_EQ(FormControlRequest::kNumberEdit, host.m_controls[3]->req.kind);
    // The widest value in 0 to 9 has one digit, hence the limit of 1. For the range -5 to 5 below,
    // the limit stays 0 and a minus sign may be typed.
    EXPECT_EQ(1, host.m_controls[3]->req.textLimit);
    EXPECT_FALSE(host.m_controls[3]->req.allowMinus);
    EXPECT_EQ(0, host.m_controls[4]->req.textLimit);
    EXPECT_TRUE(host.m_controls[4]->req.allowMinus);
}

// On a first filling the last page, the contract, comes first, then the others from 0, and the
// transfer screen ends it. With three pages the order is 2, 0, 1. A refill leaves the contract
// out, shows 0 and 1 and returns to the house screen. A single page is the contract itself, so a
// refill then has nothing to show.
TEST_F(FormModelTest, PagingShowsTheContractFirstAndAlwaysFinishes) {
    const UINT Q = CKerdoivForm::kQuestionnaireScreen, H = CKerdoivForm::kHouseScreen,
               T = CKerdoivForm::kTransferScreen;
    struct Step {
        char op; // n next, b back, s skip all
        UINT screen;
        // The value of m_currentPage after the step. Going on to another screen keeps the page
        // last reached, while stepping back out of the questionnaire sets -1.
        LONG page;
    };
    struct Case {
        int pages;
        DWORD refill;
        std::vector<Step> steps;
    } cases[] = {
        {3, 0, {{'n', Q, 2}, {'n', Q, 0}, {'n', Q, 1}, {'n', T, 1}}},
        {3, 0, {{'n', Q, 2}, {'n', Q, 0}, {'b', Q, 2}, {'b', H, -1}}},
        {3, 1, {{'n', Q, 0}, {'n', Q, 1}, {'n', H, 1}}},
        {3, 1, {{'n', Q, 0}, {'b', H, -1}}},
        {3, 0, {{'n', Q, 2}, {'s', T, 1}}},
        {1, 0, {{'n', Q, 0}, {'n', T, 0}}},
        {1, 0, {{'n', Q, 0}, {'s', T, 0}}},
        {1, 0, {{'n', Q, 0}, {'b', H, -1}}},
        {1, 1, {{'n', H, -1}}},
        {0, 0, {{'n', T, -1}, {'s', T, -1}, {'b', H, -1}}},
        {0, 1, {{'n', H, -1}}},
    };
    for (const Case& c : cases) {
        std::string records;
        // Every page gets a single static, so the number of live controls at the end tells whether
        // a page was built.
        for (int p = 0; p < c.pages; ++p)
            records += R"(["p"],["static",0,0,0,1,1,"a"],)";
        CKerdoivForm form;
        ASSERT_TRUE(ParseForm(form, Form(records + R"(["q"])")));
        form.m_refill = c.refill;
        int i = 0;
        // The steps share one form and each starts from the state the one before left, so their
        // order is part of the case.
        for (const Step& s : c.steps) {
            UINT got = s.op == 'n' ? form.NextPage() : s.op == 'b' ? form.PrevPage() : form.SkipAllPages();
            EXPECT_EQ(s.screen, got) << c.pages << " pages, refill " << c.refill << ", step " << i;
            EXPECT_EQ(s.page, form.m_currentPage)
                << c.pages << " pages, refill " << c.refill << ", step " << i;
            ++i;
        }
        // Whatever the steps did, a page that does not exist is never laid out.
        FakeFormHost host;
        form.CreatePage(host);
        // At -1 CreatePage must make no control at all, which also covers the form without pages.
        EXPECT_EQ(form.m_currentPage >= 0 ? 1 : 0, host.LiveCount());
    }
}

TEST_F(FormModelTest, TheDefaultQuestionnaireHasItsPagesNamesAndLimits) {
    CKerdoivForm form;
    ASSERT_TRUE(LoadFormFromResource(form, "id_default_kerdoiv"));
    ASSERT_EQ(7, form.GetPageCount());
    EXPECT_EQ(328 * 640 / 360, form.m_pageWidth);
    EXPECT_EQ(226 * 640 / 360, form.m_pageHeight);
    std::vector<std::string> names;
    // Just the part before the equals sign is compared, so the starting values play no part here.
    for (const std::string& line : AnswerLines(form.GetAnswers()))
        names.push_back(line.substr(0, line.find('=')));
    std::vector<std::string> expected = {"IRSZ",    "HELYSEG", "UTCAHSZ",  "TELMH",    "TELOTTH", "FAX",
                                         "NEME",    "SZULIDO", "SZULHELY", "GYERMEK",  "VEGZETT", "DOLGOZ",
                                         "MJELLEG", "FBEOSZT", "ALAREND",  "HAZTFO",   "BEVASAR", "JOVEDELEM",
                                         "SZGEP",   "MODEM",   "INTERNET", "MIREHASZN"};
    // The numbers have gaps: 1 and 8 are left out on purpose, since the default form has no items
    // of those names.
    for (int i : {0, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24})
        expected.push_back("OSZT" + std::to_string(i));
    EXPECT_EQ(expected, names);

    std::map<std::string, const CFormItem*> byName;
    std::map<std::string, int> radios;
    for (int p = 0; p < form.GetPageCount(); ++p)
        for (const CFormItem* item : form.GetPage(p)) {
            if (auto* e = dynamic_cast<const CFormEdit*>(item))
                byName[e->m_name.str()] = e;
            if (auto* d = dynamic_cast<const CFormDate*>(item))
                byName[d->m_name.str()] = d;
            if (auto* c = dynamic_cast<const CFormCombo*>(item))
                byName[c->m_name.str()] = c;
            // A group counts once, through its first button, which is the one that carries the
            // name.
            if (auto* r = dynamic_cast<const CFormRadio*>(item); r && r->m_subtype == CFormRadio::kFirst)
                radios[r->m_name.str()] = (int)r->m_group.size();
        }
    // at() throws for a name that was not collected, so a missing item fails the test. The cast
    // itself is unchecked: the name has to belong to an edit item, just as options needs a combo.
    auto edit = [&](const char* n) { return static_cast<const CFormEdit*>(byName.at(n)); };
    EXPECT_EQ(1000, edit("IRSZ")->m_min);
    EXPECT_EQ(9999, edit("IRSZ")->m_max);
    EXPECT_EQ(70, edit("HELYSEG")->m_maxLength);
    EXPECT_EQ(80, edit("UTCAHSZ")->m_maxLength);
    for (const char* n : {"TELMH", "TELOTTH", "FAX", "SZULHELY"})
        EXPECT_EQ(20, edit(n)->m_maxLength) << n;
    EXPECT_EQ(20, edit("GYERMEK")->m_max);
    EXPECT_EQ(10000, edit("ALAREND")->m_max);
    EXPECT_EQ(CFormEdit::kFree, edit("SZGEP")->m_subtype);
    EXPECT_EQ(6, edit("OSZT24")->m_max);
    EXPECT_EQ(1, edit("OSZT24")->m_min);
    EXPECT_EQ(
        (std::map<std::string, int>{
            {"NEME", 2}, {"VEGZETT", 4}, {"DOLGOZ", 8}, {"HAZTFO", 2}, {"BEVASAR", 2}, {"JOVEDELEM", 4}}),
        radios);
    auto options = [&](const char* n) {
        return static_cast<const CFormCombo*>(byName.at(n))->m_options.GetSize();
    };
    EXPECT_EQ(6, options("MJELLEG"));
    EXPECT_EQ(12, options("FBEOSZT"));
    EXPECT_EQ(3, options("INTERNET"));
    EXPECT_EQ(5, options("MIREHASZN"));
    // Anyone born up to today can pass the birth date.
    auto* birth = static_cast<const CFormDate*>(byName.at("SZULIDO"));
    EXPECT_EQ(PackFormDate(1900, 1, 1), birth->m_earliest);
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    // struct tm counts years from 1900 and months from 0, hence the additions. The date is taken
    // in UTC, and subtracting 1 lets the bound lie one packed step lower.
    EXPECT_GE(birth->m_latest, PackFormDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) - 1);
    // The last page is the contract, one read-only text.
    const auto& contract = form.GetPage(6);
    ASSERT_EQ(2u, contract.size());
    auto* text = dynamic_cast<const CFormText*>(contract[1]);
    ASSERT_NE(nullptr, text);
    EXPECT_GT(text->m_text.GetLength(), 2000);
    EXPECT_NE(-1, text->m_text.Find("\r\n"));
}

TEST_F(FormModelTest, TheDefaultReplyFormAsksByMailAndByPost) {
    CKerdoivForm form;
    ASSERT_TRUE(LoadFormFromResource(form, "ID_DEFAULT_REKLAM_KERDOIV"));
    ASSERT_EQ(1, form.GetPageCount());
    EXPECT_EQ(253 * 640 / 360, form.m_pageWidth);
    // Two items share the name 1, so answers cannot be looked up by name here; their order tells
    // them apart.
    EXPECT_EQ((std::vector<std::string>{"1=0", "1=0", "COMMENT=''"}), AnswerLines(form.GetAnswers()));
    std::vector<UINT> buttons;
    for (const CFormItem* item : form.GetPage(0))
        if (item->m_type == 8)
            buttons.push_back(item->m_id);
    EXPECT_EQ((std::vector<UINT>{1, 2}), buttons);
}

TEST_F(FormModelTest, AServerSentFormReplacesTheDefaultAndADamagedOneFallsBack) {
    CHuxDoc doc;
    doc.LoadForm();
    // Nothing has been stored in the profile by this test yet, so the built-in form with its seven
    // pages is loaded.
    ASSERT_NE(nullptr, doc.GetForm());
    EXPECT_EQ(7, doc.GetForm()->GetPageCount());

    std::string sent = Form(R"(["p"],["edit",0,0,0,1,1,"SERVER","free"],["q"])");
    CMemStream blob(sent.data(), (UINT)sent.size());
    HuxProfile().SetBlob(ProfileKey::QuestionnaireForm, blob);
    Restart();
    // The same document loads a second time, so the stored form has to take the place of the one
    // it already holds.
    doc.LoadForm();
    EXPECT_EQ(1, doc.GetForm()->GetPageCount());
    EXPECT_EQ("SERVER=''\r\n", doc.GetForm()->GetAnswers());

    // One byte short, as in the damaged descriptions above, so parsing fails. The built-in form
    // must come back, not the one-page form that was loaded before.
    CMemStream damaged(sent.data(), (UINT)sent.size() - 1);
    HuxProfile().SetBlob(ProfileKey::QuestionnaireForm, damaged);
    doc.LoadForm();
    EXPECT_EQ(7, doc.GetForm()->GetPageCount());
}

TEST_F(FormModelTest, NamesInAnswerMailsReadBackAsTyped) {
    struct Case {
        // Names are in Windows-1250. Some literals are split because a hex escape swallows every
        // hex digit after it: in \xe1cs the c would become part of the number.
        const char* name;
        const char* readBack; // UTF-8, as Python's email package decodes the header
    } cases[] = {
        {"Kiss Anna", "Kiss Anna"},
        {"Kov\xe1"
         "cs \xc1rp\xe1"
         "d",
         "Kovács Árpád"},
        {"Evil\r\nBcc: all@example.org", "EvilBcc: all@example.org"},
        {"Nagy, \"Pista\" \xd6"
         "d\xf6n \xdbrhaj\xf3s",
         "Nagy, \"Pista\" Ödön Űrhajós"},
    };
    for (const Case& c : cases) {
        // The address ends in CR LF as well, so both parts are tested for line breaks. Here they
        // are dropped, while in the answers they turn into spaces.
        CString from = ProfileReenterFrom(c.name, "anna@example.org\r\n");
        EXPECT_EQ(-1, from.FindOneOf("\r\n"));
        // The header is read by an independent parser, which undoes quoting and encoding. It
        // travels as a shell argument in single quotes, so the test names must not contain one.
        std::string py = "python3 -c \"import sys,email;from email import policy;"
                         "m=email.message_from_string('From: '+sys.argv[1]+'\\n\\n',policy=policy.default);"
                         "a=m['From'].addresses[0];print(a.display_name+'|'+a.addr_spec)\" '" +
                         from.str() + "'";
        int status = 0;
        std::string out = testsupport::RunCommand(py, status);
        EXPECT_EQ(0, status);
        EXPECT_EQ(std::string(c.readBack) + "|anna@example.org\n", out) << from.c_str();
    }
}

} // namespace

namespace {

TEST_F(FormModelTest, AnswersLeaveInTheRegistrationAndTheReenterMail) {
    CHuxDoc doc;
    // The registration and the sender's address belong to the current flat, so one has to be
    // chosen before the calls below.
    doc.m_currentFlat = &doc.m_flats[0];
    doc.m_currentFlat->m_userName = "Kiss \xc1gnes\r\nBcc: x@y.hu";
    doc.m_currentFlat->m_mailAddress = "agnes@szolg.example";
    doc.LoadForm();
    CKerdoivForm& form = *doc.GetForm();
    form.m_firstName = "\xc1gnes'\r\nvezeteknev='X";
    form.m_lastName = "Kiss";
    // The value is put straight into the item, as a saved page would leave it, so no host is
    // needed.
    for (CFormItem* item : form.GetPage(0))
        if (auto* e = dynamic_cast<CFormEdit*>(item); e && e->m_name == "HELYSEG")
            e->m_text = "P\xe9"
                        "cs";

    // Puts the two name lines in front of the form's answers and stores the whole in the flat's
    // registration. The form must be loaded by now.
    doc.BuildNameText();
    ASSERT_TRUE(doc.m_currentFlat->m_registration);
    const RegistrationRecord& reg = *doc.m_currentFlat->m_registration;
    EXPECT_TRUE(reg.m_pending);
    EXPECT_TRUE(reg.m_changed);
    std::vector<std::string> lines = AnswerLines(reg.m_answers);
    ASSERT_GT(lines.size(), 3u);
    // The same replacements as in the form's own answers apply: both quotes become backticks, and
    // CR and LF two spaces.
    EXPECT_EQ("keresztnev='\xc1gnes`  vezeteknev=`X'", lines[0]) << "a typed name can forge no line";
    EXPECT_EQ("vezeteknev='Kiss'", lines[1]);
    EXPECT_EQ("IRSZ=0", lines[2]);
    EXPECT_EQ("HELYSEG='P\xe9"
              "cs'",
              lines[3]);
    // Everything from the first form item on equals GetAnswers, so the name lines are the sole
    // addition.
    EXPECT_EQ(reg.m_answers.Mid(reg.m_answers.Find("IRSZ=")), form.GetAnswers());

    doc.SendProfile();
    CHuxFolder* folder = doc.GetSystemFolder();
    ASSERT_EQ(1, folder->GetCount());
    MailRecord* mail = folder->GetMail(0);
    EXPECT_EQ(6u, mail->m_flags);
    EXPECT_EQ("profiler", mail->m_to);
    EXPECT_EQ("Profile reenter v1.0", mail->m_subject);
    // The mail carries the form's answers without the name lines, unlike the registration.
    EXPECT_EQ(form.GetAnswers(), mail->m_body);
    EXPECT_EQ(-1, mail->m_from.FindOneOf("\r\n"));
    EXPECT_NE(-1, mail->m_from.Find("<agnes@szolg.example>"));
    // The folder is already on disk when SendProfile returns, so the mail does not depend on a
    // later save.
    EXPECT_TRUE(Exists(kSystemFolderFileName));
}

} // namespace

/*
 * Checks the house screen's free functions by running them against a scripted host that stands in
 * for the dialogs, sounds and views. A test sets the host's answer fields, makes a call and
 * compares the log with the exact sequence expected, then looks at the document for the lasting
 * effects. The log keeps growing until a test clears it, so order and leftovers both count. Calls
 * number the flats from 1 while m_flats is indexed from 0, so flat 2 is m_flats[1]. Tests that
 * care about saved state build another document or load the record again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FlatKey.h"
#include "core/HuxDoc.h"
#include "core/ProfileKey.h"
#include "screens/HouseRules.h"
#include "screens/WelcomeFlow.h"
#include "tests/core/HouseFixture.h"

namespace {

// Plays the user: answers the dialogs from a script and writes down what the house did.
class ScriptedHost : public WelcomeHost {
public:
    // The entrance is logged before the key is checked, so a refused key still leaves its line. A
    // refusal returns without touching chosen, whereas a cancel sets it and returns FALSE, so the
    // caller has to go by the return value.
    BOOL RunEntrance(UserSlot& flat, const CString& notice, int& chosen) override {
        log.push_back("entrance " + flat.m_userName.str());
        shownNotice = notice.str();
        // The dialog ends only with a key it accepts.
        if (!EntranceKeyAccepted(flat.m_flatKey, typedKey, function))
            return FALSE;
        chosen = function;
        return !cancel;
    }
    UINT Message(UINT id, int, int) override {
        log.push_back("message " + std::to_string(id));
        return answer;
    }
    BOOL RunForgotKey(CString& password) override {
        // The hex escape ends here only because g is not a hex digit; a letter from a to f
        // straight after it would be read as part of the character code.
        password = "biztons\xe1gi";
        return TRUE;
    }
    // Not logged, so an interrupted wait shows only in what fails to follow it.
    int RunLoadWait() override { return waitResult; }
    void PlaySound(UINT id) override { log.push_back("sound " + std::to_string(id)); }
    BOOL SwitchView(UINT screen) override {
        log.push_back("view " + std::to_string(screen));
        return screenMade;
    }
    void RepaintHouse() override { log.push_back("repaint"); }
    BOOL RunMoreAddresses(CString& replyTo) override {
        replyTo = "valasz@pelda.hu";
        return TRUE;
    }
    int RunOtherServices(UserSlot&) override { return otherServices; }
    BOOL RunCryptOptions(UserSlot&) override { return FALSE; }
    void RunMailFilter(UserSlot&) override { log.push_back("filters"); }
    BOOL CertificateNeedsNewKey(UserSlot&) override { return needsNewKey; }
    BOOL ConfirmNewKey(UserSlot&) override { return FALSE; }
    void StartRefill() override { log.push_back("refill"); }
    void StartKeyRenewal() override { log.push_back("renewal"); }
    // Both outputs are filled even when moveInOk is FALSE, which lets a test show that the caller
    // drops them on a refusal.
    BOOL RunMoveIn(CString& namePlate, CString& key) override {
        log.push_back("move in");
        namePlate = "\xdaj Lak\xf3";
        key = "\xfaj kulcs";
        return moveInOk;
    }
    void StartMoveIn(const CString& namePlate, const CString& storedKey) override {
        log.push_back("pages " + namePlate.str());
        // The parameter hides the field of the same name, hence this->. The key stays out of the
        // log and is checked separately.
        this->storedKey = storedKey;
    }
    int RunContinueMoveIn() override {
        log.push_back("continue?");
        return choice;
    }
    void RepaintFlat(int n) override { log.push_back("repaint " + std::to_string(n)); }
    void CloseProgram() override { log.push_back("close"); }
    void ShowAbout() override { log.push_back("about"); }
    void ShowTips() override { log.push_back("tips"); }
    void ContextHelp() override { log.push_back("help"); }

    // The defaults describe an undisturbed visit: right key, plain entry, yes to questions,
    // loading finished. The text must stay equal to the key SetUp stores for flat 2.
    CString typedKey = "titok";
    int function = kEnterFlat;
    BOOL cancel = FALSE;
    // One answer serves all message ids, so a test cannot reply differently to two messages within
    // one call.
    UINT answer = IDYES;
    int waitResult = 1;
    int otherServices = 1;
    BOOL needsNewKey = FALSE;
    BOOL moveInOk = TRUE;
    BOOL screenMade = TRUE;
    int choice = kChoiceBack;
    CString storedKey;
    std::string shownNotice;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// Stores flat 2 as occupied before a test body constructs its CHuxDoc, which shows the flat as
// occupied straight after construction.
class WelcomeFlowTest : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        FlatKey key;
        key.SetText("titok");
        HuxProfile().SetInt(ProfileKey::Flat(2, FlatField::UserId), 4242);
        HuxProfile().SetString(ProfileKey::Flat(2, FlatField::UserName), "Kiss Anna");
        HuxProfile().SetString(ProfileKey::Flat(2, FlatField::FlatKey), key.m_text);
    }
    // Puts the record both in the store and in the document, because the tests check the two
    // separately. Save has to precede the move, which leaves record null.
    void PendingMoveIn(CHuxDoc& doc, int n) {
        auto record = std::make_unique<RegistrationRecord>();
        record->m_pending = 1;
        record->m_changed = 1;
        record->m_fullName = "V\xe1r\xf3 Vera";
        record->Save(n);
        doc.m_flats[n - 1].m_registration = std::move(record);
    }
    ScriptedHost host;
};

TEST_F(WelcomeFlowTest, TheRightKeyEntersTheFlat) {
    CHuxDoc doc;
    // Stops the test here if the flat is empty, since the call would then take the moving-in path
    // instead.
    ASSERT_TRUE(doc.m_flats[1].IsOccupied());
    RunFlatEntrance(doc, 2, host);
    EXPECT_EQ(host.log, (Log{"entrance Kiss Anna", "sound 57838", "view 32771"}));
    EXPECT_EQ(doc.m_currentFlat, &doc.m_flats[1]);
}

TEST_F(WelcomeFlowTest, AWrongKeyOrACancelLeavesTheHouseAsItWas) {
    CHuxDoc doc;
    host.typedKey = "rossz";
    RunFlatEntrance(doc, 2, host);
    host.typedKey = "titok";
    host.cancel = TRUE;
    RunFlatEntrance(doc, 2, host);
    // One entrance line per call and nothing more: neither attempt got as far as the sound or the
    // view.
    EXPECT_EQ(host.log, (Log{"entrance Kiss Anna", "entrance Kiss Anna"}));
    EXPECT_EQ(doc.m_currentFlat, nullptr);
}

TEST_F(WelcomeFlowTest, InterruptedLoadingStaysInTheHouse) {
    CHuxDoc doc;
    host.waitResult = 0;
    RunFlatEntrance(doc, 2, host);
    // No sound is logged, so the wait is over before the sound and the view have their turn.
    EXPECT_EQ(host.log, (Log{"entrance Kiss Anna"}));
    EXPECT_EQ(doc.m_currentFlat, nullptr);
}

TEST_F(WelcomeFlowTest, AFolderScreenThatCannotBeShownClosesTheFlatAgain) {
    CHuxDoc doc;
    host.screenMade = FALSE;
    RunFlatEntrance(doc, 2, host);
    EXPECT_EQ(host.log, (Log{"entrance Kiss Anna", "sound 57838", "view 32771"}));
    EXPECT_EQ(doc.m_currentFlat, nullptr);
    EXPECT_EQ(doc.m_flats[1].m_folders.GetSize(), 0) << "the folders were closed again";
}

TEST_F(WelcomeFlowTest, ForgottenKeyRequestAndItsCancelling) {
    CHuxDoc doc;
    host.function = kForgotKey;
    host.typedKey = "akarmi"; // any key will do for a forgotten one
    RunFlatEntrance(doc, 2, host);
    EXPECT_EQ(host.log, (Log{"entrance Kiss Anna", "message 1056"}));
    // Contains takes the index, so 1 means flat 2.
    EXPECT_TRUE(doc.m_forgotKeys.Contains(1));
    EXPECT_EQ(doc.m_forgotKeys.GetPassword(0), CString("biztons\xe1gi"));

    host.log.clear();
    host.function = kMoveOut;
    host.typedKey = "titok";
    host.answer = IDNO;
    RunFlatEntrance(doc, 2, host); // moving out keeps the request
    EXPECT_FALSE(host.shownNotice.empty());
    EXPECT_TRUE(doc.m_forgotKeys.Contains(1));

    host.log.clear();
    host.function = kMailFilter;
    RunFlatEntrance(doc, 2, host);
    // The answer is still IDNO from the step before, yet the filters open. Entering with the right
    // key for this function also drops the request.
    EXPECT_EQ(host.log, (Log{"entrance Kiss Anna", "message 1058", "filters"}));
    // A new document shows that the request is gone from the store too, not just from memory.
    CHuxDoc restarted;
    EXPECT_FALSE(restarted.m_forgotKeys.Contains(1));
}

TEST_F(WelcomeFlowTest, MovingOutEmptiesTheFlatOnlyWhenConfirmed) {
    CHuxDoc doc;
    host.function = kMoveOut;
    host.answer = IDNO;
    RunFlatEntrance(doc, 2, host);
    EXPECT_TRUE(doc.m_flats[1].IsOccupied());
    host.answer = IDYES;
    RunFlatEntrance(doc, 2, host);
    EXPECT_FALSE(doc.m_flats[1].IsOccupied());
    EXPECT_EQ(host.log.back(), "repaint");
}

TEST_F(WelcomeFlowTest, FunctionsWithTheFlatCurrent) {
    CHuxDoc doc;
    host.function = kMoreAddresses;
    RunFlatEntrance(doc, 2, host);
    // The flat is no longer current once this function returns, unlike the refill further down,
    // which leaves it current.
    EXPECT_EQ(doc.m_currentFlat, nullptr);
    Restart();
    CHuxDoc again;
    EXPECT_EQ(again.m_flats[1].m_replyTo, CString("valasz@pelda.hu"));

    host.function = kOtherServices;
    host.otherServices = kOtherServicesRefill;
    RunFlatEntrance(again, 2, host);
    EXPECT_EQ(host.log.back(), "refill");
    EXPECT_EQ(again.m_currentFlat, &again.m_flats[1]);

    host.log.clear();
    host.function = kEncryption;
    host.needsNewKey = TRUE;
    RunFlatEntrance(again, 2, host);
    // The default IDYES answers message 1085 and leads on to the renewal.
    EXPECT_EQ(host.log, (Log{"entrance Kiss Anna", "message 1085", "renewal"}));
}

TEST_F(WelcomeFlowTest, AnEmptyFlatStartsMovingInWithTheKeyStoredSalted) {
    CHuxDoc doc;
    RunFlatEntrance(doc, 1, host);
    EXPECT_EQ(host.log, (Log{"move in", "pages \xdaj Lak\xf3"}));
    // The stored text is checked by its prefix and by matching the typed key, not against a fixed
    // string.
    EXPECT_EQ(host.storedKey.Left(4), CString(kFlatKeyHashPrefix));
    EXPECT_TRUE(FlatKeyMatches(host.storedKey, "\xfaj kulcs"));

    host.log.clear();
    host.moveInOk = FALSE;
    RunFlatEntrance(doc, 1, host);
    EXPECT_EQ(host.log, (Log{"move in"}));
}

TEST_F(WelcomeFlowTest, AWaitingMovingInIsContinuedOrDropped) {
    struct {
        int choice;
        Log log;
        bool recordStays;
        DWORD connectionType;
    } cases[] = {
        {kChoiceBack, {"continue?"}, true, 0},
        {kChoiceConnect, {"continue?", "view 32779"}, true, 3},
        {kChoiceMoveOut, {"continue?", "repaint"}, false, 0},
        {kChoiceNewMoveIn, {"continue?", "repaint", "move in", "pages \xdaj Lak\xf3"}, false, 0},
    };
    for (const auto& c : cases) {
        CHuxDoc doc;
        PendingMoveIn(doc, 4);
        host.log.clear();
        host.choice = c.choice;
        RunFlatEntrance(doc, 4, host);
        EXPECT_EQ(host.log, c.log) << c.choice;
        EXPECT_EQ(doc.m_flats[3].m_registration != nullptr, c.recordStays) << c.choice;
        EXPECT_EQ(doc.m_connectionType, c.connectionType) << c.choice;
        // Loading afresh checks the store, independently of the pointer held by the document.
        RegistrationRecord stored;
        EXPECT_EQ(stored.Load(4) != FALSE, c.recordStays) << c.choice;
        if (!c.recordStays)
            continue;
        // A kept record outlives its document, so it is erased before the next row builds a new
        // one.
        stored.Erase(4);
    }
}

TEST_F(WelcomeFlowTest, KeysAndClicksOfTheHouse) {
    CHuxDoc doc;
    // The rows share one document and run in order. Being handled and having an effect are
    // separate: Shift+3 returns TRUE with an empty log.
    struct {
        UINT key;
        BOOL shift, handled;
        Log log;
    } keys[] = {
        {'2', FALSE, TRUE, {"entrance Kiss Anna", "sound 57838", "view 32771"}},
        {'2', TRUE, TRUE, {"repaint 2"}}, // the lamp goes out
        {'3', TRUE, TRUE, {}},            // an empty flat has no lamp to change
        {'6', FALSE, FALSE, {}},
        {0x61, FALSE, FALSE, {}}, // the numeric keypad's 1
    };
    for (const auto& k : keys) {
        host.log.clear();
        EXPECT_EQ(OnHouseKey(doc, k.key, k.shift, host), k.handled) << k.key;
        EXPECT_EQ(host.log, k.log) << k.key;
    }
    EXPECT_EQ(doc.m_flats[1].m_lamp, 0u);
    EXPECT_EQ(doc.m_flats[2].m_lamp, 1u);

    host.log.clear();
    OnFlatClick(doc, 2, kSpotLamp, host); // lit again
    OnFlatClick(doc, 2, 0, host);
    OnFlatClick(doc, 2, 1422, host); // the scene's tooltip id for the same lamp
    OnFlatClick(doc, 2, 1421, host); // the first flat's lamp id is nothing in the second
    OnFlatClick(doc, 2, 1422, host);
    OnFlatClick(doc, 1, kSpotEmptyFlat, host);
    // The lamp starts at 0. kSpotLamp makes it 1, spot 0 does nothing, 1422 makes it 0, 1421 does
    // nothing and 1422 makes it 1, which gives three repaints.
    EXPECT_EQ(host.log, (Log{"repaint 2", "repaint 2", "repaint 2", "move in", "pages \xdaj Lak\xf3"}));
    EXPECT_EQ(doc.m_flats[1].m_lamp, 1u);

    host.log.clear();
    for (int spot : {kSpotExit, kSpotAbout, kSpotTips, kSpotTipsCat, kSpotHelp, kSpotMailbox})
        OnHouseSpot(doc, spot, host);
    // Six spots give five entries: both tips spots open the tips, and the mailbox logs nothing.
    EXPECT_EQ(host.log, (Log{"close", "about", "tips", "tips", "help"}));
}

TEST_F(WelcomeFlowTest, TheZurrogFliesOnlyWithWorkToDo) {
    CHuxDoc doc;
    doc.m_flats[1].m_lamp = 0;
    OnHouseSpot(doc, kSpotZurrog, host);
    EXPECT_EQ(host.log, (Log{"message 1157"}));
    EXPECT_EQ(doc.m_connectionType, 0u);

    host.log.clear();
    // The lamp is still out, so posted mail alone is enough to start a transfer.
    doc.m_flats[1].m_postedCount = 2;
    StartTransfer(doc, host);
    EXPECT_EQ(host.log, (Log{"view 32779"}));
    // The view is the same one that continuing a move-in opens; the connection type tells them
    // apart, 5 here and 3 there.
    EXPECT_EQ(doc.m_connectionType, 5u);
}

} // namespace

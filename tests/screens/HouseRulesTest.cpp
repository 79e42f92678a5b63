/*
 * Checks the rules behind the house screen: the state bits of a flat's door, its lamp, the
 * entrance key, doubly typed keys and passwords, the scrolling notice and the waiting
 * forgotten-key requests. The flat tests put a flat into the test profile, often with MoveIn, and
 * read it back into a fresh UserSlot with Load. Where a value has to survive the program's end,
 * Restart stands between the saving and the second Load. The rules for typed texts and the notice
 * need no profile and run without the fixture.
 */
#include <gtest/gtest.h>

#include "core/DocLists.h"
#include "core/FlatKey.h"
#include "core/ProfileKey.h"
#include "screens/HouseRules.h"
#include "tests/core/HouseFixture.h"

namespace {

class HouseRulesTest : public HouseTest {
protected:
    // A flat as the profile holds it, read afresh.
    void Load(UserSlot& flat, int n) {
        // The two loads take no argument, so the slot must know its number before they run.
        flat.SetFlatNumber(n);
        flat.LoadSettings();
        flat.LoadRegistration();
    }
    void MoveIn(int n, const char* name, const char* key) {
        UserSlot flat;
        Load(flat, n);
        // The id is derived from the number, 1003 for flat 3, so that two flats moved in by one
        // test never share an id.
        flat.m_userId = 1000 + n;
        flat.m_occupied = 1;
        flat.m_userName = name;
        flat.m_namePlate = name;
        flat.m_flatKey.SetText(key);
        flat.SaveIdentity();
    }
};

TEST_F(HouseRulesTest, StateBitsOfTheDoors) {
    UserSlot empty, occupied, pending;
    Load(empty, 1);
    EXPECT_EQ(FlatStateBits(empty), kFlatLampLit); // an empty flat's lamp reads as lit
    EXPECT_EQ(EmptyFlatSpot(empty), kSpotEmptyFlat);

    Load(occupied, 2);
    occupied.m_occupied = 1;
    occupied.m_lamp = 0;
    occupied.m_inboxCount = 3;
    // The comparison is exact: three waiting letters set one bit, and the lamp put out takes the
    // lit bit away.
    EXPECT_EQ(FlatStateBits(occupied), kFlatHasMail | kFlatOccupied);

    Load(pending, 3);
    pending.m_registration = std::make_unique<RegistrationRecord>();
    EXPECT_EQ(EmptyFlatSpot(pending), kSpotEmptyFlat); // not complete yet
    pending.m_registration->m_pending = 1;
    EXPECT_EQ(EmptyFlatSpot(pending), kSpotUnfinishedFlat);
    EXPECT_EQ(FlatStateBits(pending), kFlatLampLit | kFlatPendingMoveIn);
}

TEST_F(HouseRulesTest, FlatWindowsStepAlongTheHouse) {
    // The ids run against the flat numbers, as 2905 - n: flat 1 has 2904 and flat 5 has 2900.
    EXPECT_EQ(FlatWindowId(1), 2904);
    EXPECT_EQ(FlatWindowId(5), 2900);
    // Flat 1 stands at the origin itself, so flat 4 lies three steps on: 40 + 3 * 115 = 385.
    POINT p = FlatWindowOrigin(POINT{40, 200}, 115, 4);
    EXPECT_EQ(p.x, 385);
    EXPECT_EQ(p.y, 200);
}

TEST_F(HouseRulesTest, LampsOfOccupiedFlatsOnlyAndKeptAcrossARestart) {
    MoveIn(3, "Kiss Anna", "titok");
    UserSlot empty, flat;
    Load(empty, 1);
    EXPECT_FALSE(ToggleLamp(empty));
    EXPECT_EQ(empty.m_lamp, 1u);

    Load(flat, 3);
    ASSERT_TRUE(flat.IsOccupied());
    EXPECT_TRUE(ToggleLamp(flat));
    EXPECT_EQ(flat.m_lamp, 0u);
    flat.SaveSettings(); // as the document does when the program ends
    Restart();
    UserSlot again;
    Load(again, 3);
    // An unsaved lamp would read 1, as in the empty flat above, so 0 here shows that the setting
    // was stored.
    EXPECT_EQ(again.m_lamp, 0u);
    EXPECT_TRUE(ToggleLamp(again));
    EXPECT_EQ(FlatStateBits(again) & kFlatLampLit, kFlatLampLit);
}

TEST_F(HouseRulesTest, TheEntranceOpensWithTheRightKeyOnly) {
    MoveIn(2, "Nagy P\xe9ter", "ajt\xf3kulcs");
    UserSlot flat;
    Load(flat, 2);
    // The key is compared without regard to the case of its plain letters. Moving out and the mail
    // filter need it as much as entering does, while the forgotten-key function must let a user in
    // with a wrong key or none.
    struct {
        const char* typed;
        int function;
        BOOL accepted;
    } cases[] = {
        {"ajt\xf3kulcs", kEnterFlat, TRUE}, {"AJT\xf3KULCS", kEnterFlat, TRUE},
        {"rossz", kEnterFlat, FALSE},       {"", kEnterFlat, FALSE},
        {"rossz", kMoveOut, FALSE},         {"rossz", kMailFilter, FALSE},
        {"rossz", kForgotKey, TRUE},        {"", kForgotKey, TRUE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntranceKeyAccepted(flat.m_flatKey, c.typed, c.function), c.accepted)
            << c.typed << " " << c.function;

    for (int f : {kEnterFlat, kMoreAddresses, kOtherServices, kEncryption, kMailFilter})
        EXPECT_TRUE(FunctionCancelsForgotKey(f)) << f;
    EXPECT_FALSE(FunctionCancelsForgotKey(kMoveOut));
    EXPECT_FALSE(FunctionCancelsForgotKey(kForgotKey));
}

TEST_F(HouseRulesTest, AKeyFromAnEarlierVersionStillOpensAndANewOneIsStoredSalted) {
    HuxProfile().SetString(ProfileKey::Flat(4, FlatField::FlatKey), "3ea0316"); // "titok", old form
    HuxProfile().SetInt(ProfileKey::Flat(4, FlatField::UserId), 77);
    UserSlot flat;
    Load(flat, 4);
    EXPECT_TRUE(EntranceKeyAccepted(flat.m_flatKey, "titok", kEnterFlat));

    // Neither call is followed by a save, so what is read after the restart is what these two
    // wrote themselves.
    StoreNewFlatKey(flat, "\xfaj kulcs");
    // The literal is split because a hex escape takes in every hex digit after it, and the c would
    // become part of \xe1.
    StoreNamePlate(flat, "Kov\xe1"
                         "cs\xe9k");
    Restart();
    UserSlot again;
    Load(again, 4);
    EXPECT_EQ(again.m_flatKey.m_text.Left(4), CString(kFlatKeyHashPrefix));
    EXPECT_TRUE(EntranceKeyAccepted(again.m_flatKey, "\xfaj kulcs", kEnterFlat));
    EXPECT_FALSE(EntranceKeyAccepted(again.m_flatKey, "titok", kEnterFlat));
    EXPECT_EQ(again.m_namePlate, CString("Kov\xe1"
                                         "cs\xe9k"));
    // The key may stand in the profile only in its hashed form, so the typed text must not be
    // found anywhere in it.
    EXPECT_EQ(PlainProfile().find("\xfaj kulcs"), std::string::npos);
}

} // namespace

namespace {

TEST(HouseDialogRulesTest, TextsTypedTwice) {
    // One pair of texts runs through both checks. A missing first text is reported before a
    // difference, case counts here, and the closing bracket is refused in a password but allowed
    // in a flat key.
    struct {
        const char *a, *b;
        UINT key, password;
    } cases[] = {
        {"", "", kMsgKeyRequired, kMsgPasswordRequired},
        {"", "x", kMsgKeyRequired, kMsgPasswordRequired},
        {"abc", "abd", kMsgKeysDiffer, kMsgPasswordsDiffer},
        {"abc", "ABC", kMsgKeysDiffer, kMsgPasswordsDiffer},
        {"abc", "abc", 0, 0},
        {"a]c", "a]c", 0, kMsgPasswordBracket},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckNewFlatKey(c.a, c.b), c.key) << c.a << "/" << c.b;
        EXPECT_EQ(CheckSecurityPassword(c.a, c.b), c.password) << c.a << "/" << c.b;
    }
}

TEST(HouseDialogRulesTest, TheNoticeMovesOnOneCharacterAndRefills) {
    const CString notice('n', 120);
    CString shown = notice;
    // Twenty ticks take one character each, 120 - 20 = 100, and at 100 the notice is not yet
    // refilled.
    for (int tick = 0; tick < 20; ++tick)
        shown = ScrollNotice(shown, notice);
    EXPECT_EQ(shown.GetLength(), 100);
    shown = ScrollNotice(shown, notice); // 99 left: refilled
    EXPECT_EQ(shown.GetLength(), 99 + 9 + 120);
    EXPECT_EQ(shown.Mid(99, 9), CString("         "));
}

} // namespace

TEST_F(HouseRulesTest, RememberingTheKeyCancelsAWaitingRequest) {
    ForgotKeyList list;
    list.Load();
    list.Set(2, "biztons\xe1gi");
    struct {
        int function;
        BOOL cancels;
    } cases[] = {{kMoveOut, FALSE}, {kForgotKey, FALSE}, {kMailFilter, TRUE}};
    for (const auto& c : cases) {
        // Puts the request back after a case that cancelled it, so that the cases may stand in any
        // order.
        if (!list.Contains(2))
            list.Set(2, "biztons\xe1gi");
        EXPECT_EQ(CancelForgotKeyRequest(list, 2, c.function), c.cancels) << c.function;
        // A second list read from the profile shows that the cancelling was stored and did not
        // only change the list in memory.
        ForgotKeyList stored;
        stored.Load();
        EXPECT_EQ(stored.Contains(2), !c.cancels) << c.function;
    }
    EXPECT_FALSE(CancelForgotKeyRequest(list, 2, kEnterFlat)); // nothing waits any more
}

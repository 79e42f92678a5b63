/*
 * Tests the typing rules of a three-part date without any window. The logic reaches its fields
 * only through the host interface, which Fields implements with a map of texts, a focus number and
 * a beep counter. Type plays the part of the edit controls: OnChar decides whether a character is
 * inserted, and AutoAdvance then learns the new length and may move the focus on.
 */
#include <gtest/gtest.h>

#include <map>

#include "ui/DateEditLogic.h"

namespace {

// Three fields as edits would hold them; typing goes to the focused one.
class Fields : public DateEditHost {
public:
    CString GetFieldText(int id) override { return text[id]; }
    void SetFieldText(int id, const CString& t) override { text[id] = t; }
    int GetFocusId() override { return focus; }
    void SetFocusId(int id) override { focus = id; }
    void Beep() override { ++beeps; }
    void Type(DateEditLogic& logic, const char* keys) {
        for (const char* k = keys; *k; ++k) {
            // Kept from before the call, because OnChar may move the focus while the character
            // still concerns the old field.
            int id = focus;
            if (logic.OnChar(id, (BYTE)*k)) {
                text[id] += *k;
                logic.AutoAdvance(id, text[id].GetLength());
            }
        }
    }
    std::map<int, CString> text;
    int focus = kDateYearId;
    int beeps = 0;
};

TEST(DateEditLogicTest, TypingFillsTheFieldsInTurn) {
    struct {
        const char* typed;
        const char *year, *month, *day;
        int focus, beeps;
    } cases[] = {
        {"98.", "1998", "", "", kDateMonthId, 0},
        {"2001", "2001", "", "", kDateMonthId, 0},
        {"2001.5.", "2001", "5", "", kDateDayId, 0},
        {"2001125", "2001", "12", "5", kDateDayId, 0},
        {".", "", "", "", kDateYearId, 0}, // a point in an empty field does nothing
        {"5.", "5", "", "", kDateMonthId, 0},
        {"1x9", "19", "", "", kDateYearId, 1},
        {"2001/03-0", "2001", "03", "0", kDateDayId, 0},
        {"2001.03.04.", "2001", "03", "04", kDateDayId, 0}, // nothing after the day
    };
    for (const auto& c : cases) {
        Fields f;
        DateEditLogic logic(f);
        f.Type(logic, c.typed);
        EXPECT_EQ(f.text[kDateYearId], CString(c.year)) << c.typed;
        EXPECT_EQ(f.text[kDateMonthId], CString(c.month)) << c.typed;
        EXPECT_EQ(f.text[kDateDayId], CString(c.day)) << c.typed;
        EXPECT_EQ(f.focus, c.focus) << c.typed;
        EXPECT_EQ(f.beeps, c.beeps) << c.typed;
    }
}

TEST(DateEditLogicTest, ArrowsLeaveAFieldOnlyAtItsEdges) {
    Fields f;
    DateEditLogic logic(f);
    f.focus = kDateMonthId;
    // The arguments are the field, forward or not, the caret, whether text is selected, and the
    // length. FALSE leaves the key to the field: at caret 1 of 2 it still has room to move.
    EXPECT_FALSE(logic.OnArrow(kDateMonthId, FALSE, 1, FALSE, 2));
    EXPECT_FALSE(logic.OnArrow(kDateMonthId, FALSE, 0, TRUE, 2)); // a selection keeps the key
    EXPECT_TRUE(logic.OnArrow(kDateMonthId, FALSE, 0, FALSE, 2));
    EXPECT_EQ(f.focus, kDateYearId);
    EXPECT_TRUE(logic.OnArrow(kDateYearId, FALSE, 0, FALSE, 0)); // nothing before the year
    EXPECT_EQ(f.focus, kDateYearId);
    EXPECT_TRUE(logic.OnArrow(kDateYearId, TRUE, 2, FALSE, 2));
    EXPECT_EQ(f.focus, kDateMonthId);

    // Only the field that has the focus moves it.
    logic.MoveFocus(kDateDayId, FALSE);
    EXPECT_EQ(f.focus, kDateMonthId);
}

} // namespace

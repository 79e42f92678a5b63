#include <gtest/gtest.h>

#include <QKeyEvent>

#include "platform/gui/GuiInternal.h"
#include "platform/gui/QtBridge.h"

namespace {

// The house takes Shift and a digit as a lamp switch; on a Hungarian keyboard Shift+2 types a
// quotation mark, so the digit must come from the physical key.
TEST(KeyMapping, DigitRowKeysGiveTheirDigitsWhateverTheyType) {
    // Key events belong to the application's keyboard device.
    EnsureApplication();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        quint32 scanCode;
        UINT vk;
    } cases[] = {
        {Qt::Key_1, Qt::NoModifier, 10, '1'},
        {Qt::Key_QuoteDbl, Qt::ShiftModifier, 11, '2'}, // Hungarian Shift+2
        {Qt::Key_Exclam, Qt::ShiftModifier, 10, '1'},   // US Shift+1
        {Qt::Key_Percent, Qt::ShiftModifier, 14, '5'},
        {Qt::Key_5, Qt::NoModifier, 0, '5'}, // no native code: from the key
        {Qt::Key_A, Qt::NoModifier, 38, 'A'},
        {Qt::Key_Escape, Qt::NoModifier, 9, VK_ESCAPE},
    };
    for (const Case& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.scanCode, 0, 0);
        EXPECT_EQ(VkFromKeyEvent(&e), c.vk) << "scan code " << c.scanCode;
    }
}

} // namespace

/*
 * Paints the house and its five flat doors through the canvas layer in real windows, without a
 * display, and saves a picture at 640x480 and 1024x768. HouseView paints the background and is the
 * parent of five FlatWindow children, which are placed by the same rules as the program's flats.
 * After the messages are pumped, the picture is grabbed and one lit and one dark lamp are compared
 * by colour.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gui/GuiTest.h"
#include "screens/DcHouseCanvas.h"
#include "screens/HouseRules.h"

namespace {

// Set while the globals are initialised, before main runs, so that Qt finds the platform name when
// it starts.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

std::string ShotPath(const std::string& name) {
    std::string dir = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

// A flat's window painting its door through the layer.
class FlatWindow : public CWnd {
public:
    FlatWindow(unsigned state, const char* plate) : m_state(state), m_plate(plate) {}
    void OnPaint() override {
        CPaintDC dc(this);
        // The canvas draws on dc, so it is declared after it and destroyed before it.
        DcHouseCanvas canvas(dc);
        house::PaintFlat(canvas, m_state, m_plate);
    }
    unsigned m_state;
    // Not owned: the text must outlive the window, as the literals used here do. It is null for a
    // flat without a name plate.
    const char* m_plate;
};

// The house view: the house around the five flat windows.
class HouseView : public CWnd {
public:
    void OnPaint() override {
        CPaintDC dc(this);
        RECT client;
        GetClientRect(&client);
        DcHouseCanvas canvas(dc);
        house::PaintHouse(canvas, client.right - house::kDesignWidth, client.bottom - house::kDesignHeight,
                          3);
    }
    // TRUE reports the background as erased, which leaves the whole client area to OnPaint.
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
};

TEST(HouseWindowTest, TheHouseThroughTheLayerAtBothSizes) {
    for (auto size : {std::pair{640, 480}, std::pair{1024, 768}}) {
        HouseView view;
        ASSERT_TRUE(view.CreateEx(0, nullptr, "Sirkanto", WS_POPUP | WS_VISIBLE, 0, 0, size.first,
                                  size.second, nullptr, nullptr));
        const int extraW = size.first - house::kDesignWidth, extraH = size.second - house::kDesignHeight;
        const struct {
            unsigned state;
            const char* plate;
        } looks[5] = {{house::kLampLit, nullptr},
                      {house::kOccupied, "Kiss Anna"},
                      {house::kOccupied | house::kLampLit, "Nagy P\xe9ter"},
                      {house::kOccupied | house::kLampLit | house::kHasMail, "Kov\xe1"
                                                                             "cs \xc9va"},
                      {house::kLampLit | house::kPendingMoveIn, nullptr}};
        std::unique_ptr<FlatWindow> flats[5];
        for (int n = 1; n <= 5; ++n) {
            // The room beyond the design size is shared out differently: half of the extra width
            // goes to the left, which keeps the row centred, and all of the extra height goes
            // above it, which keeps it at the bottom.
            POINT at = FlatWindowOrigin(POINT{house::kFirstFlat.x + extraW / 2, house::kFirstFlat.y + extraH},
                                        house::kFlatStep, n);
            flats[n - 1] = std::make_unique<FlatWindow>(looks[n - 1].state, looks[n - 1].plate);
            RECT r{at.x, at.y, at.x + house::kFlatSize.cx, at.y + house::kFlatSize.cy};
            ASSERT_TRUE(
                flats[n - 1]->Create(nullptr, "", WS_CHILD | WS_VISIBLE, r, &view, (UINT)FlatWindowId(n)));
        }
        TestPump();
        std::string path = ShotPath("house_window_" + std::to_string(size.first) + "x" +
                                    std::to_string(size.second) + ".png");
        EXPECT_TRUE(TestGrab(&view, path.c_str()));
        // The third flat's lamp is lit, the second's is out.
        COLORREF lit = TestPixel(flats[2].get(), POINT{50, 13}),
                 out = TestPixel(flats[1].get(), POINT{50, 13});
        // Red plus green less twice the blue measures yellow: a grey pixel gives 0, pure yellow
        // gives 510.
        EXPECT_GT(GetRValue(lit) + GetGValue(lit) - 2 * GetBValue(lit), 200);
        // Red and blue nearly equal mean that the pixel has no warm tint left.
        EXPECT_LT(std::abs(GetRValue(out) - GetBValue(out)), 20);
        // The flats are children of the view, so they go first, while their parent still exists.
        for (auto& f : flats)
            f->DestroyWindow();
        view.DestroyWindow();
    }
}

} // namespace

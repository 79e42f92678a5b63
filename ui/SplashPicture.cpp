/*
 * Draws the start-up picture and the tips bulb from plain shapes on a PictureCanvas. Most
 * coordinates are fixed pixels chosen for kPictureSize and kBulbSize, so a change of either size
 * does not scale the drawing. Later shapes cover earlier ones, which makes the order of the calls
 * matter.
 */
#include "ui/SplashPicture.h"

namespace splash {
namespace {

RECT Rect(int l, int t, int r, int b) {
    return RECT{l, t, r, b};
}

} // namespace

void PaintPicture(PictureCanvas& c) {
    const int w = kPictureSize.cx, h = kPictureSize.cy;
    // Both edges come from the same formula, so each band starts where the last one ended. At
    // height 260 a band is 20 high; the last, 240 to 260, disappears under the ground filled from
    // 236.
    for (int i = 0; i < 13; ++i)
        c.FillRect(Rect(0, h * i / 13, w, h * (i + 1) / 13), RGB(30 + 4 * i, 60 + 6 * i, 130 + 5 * i));
    c.FillRect(Rect(0, 236, w, h), RGB(70, 130, 60));

    // The house in small, with its five lit windows.
    POINT roof[] = {{220, 110}, {404, 110}, {382, 70}, {242, 70}};
    c.Polygon(roof, 4, RGB(168, 52, 36), RGB(110, 30, 20));
    c.FillRect(Rect(228, 110, 396, 236), RGB(238, 218, 178));
    c.FrameRect(Rect(228, 110, 396, 236), RGB(150, 120, 90), 1);
    for (int n = 0; n < 5; ++n) {
        // x runs 236, 268, 300, 332, 364; the last window ends at 386, inside the wall's right
        // edge of 396.
        int x = 236 + n * 32;
        c.FillRect(Rect(x + 4, 122, x + 22, 146), n % 2 ? RGB(255, 230, 120) : RGB(150, 200, 235));
        c.FillRect(Rect(x + 4, 176, x + 22, 236), RGB(132, 74, 36));
        c.Ellipse(Rect(x + 9, 164, x + 17, 172), RGB(255, 222, 40), RGB(200, 150, 20));
    }
    // The bird that carries the mail.
    c.Ellipse(Rect(262, 30, 302, 58), RGB(70, 110, 200), RGB(30, 50, 110));
    c.Ellipse(Rect(292, 18, 314, 40), RGB(70, 110, 200), RGB(30, 50, 110));
    POINT beak[] = {{312, 26}, {320, 30}, {312, 34}};
    c.Polygon(beak, 3, RGB(250, 170, 40), RGB(200, 120, 20));
    c.FillRect(Rect(246, 44, 266, 58), RGB(255, 255, 255));
    c.FrameRect(Rect(246, 44, 266, 58), RGB(30, 30, 30), 1);
    c.Text(Rect(16, 18, 220, 70), "Sirkanto", RGB(255, 240, 180), 40, true);
    c.Text(Rect(16, 70, 220, 96), "levelek a h\xe1zban", RGB(230, 236, 250), 16, false);
    // Drawn last so that sky and ground do not cover the border.
    c.FrameRect(Rect(0, 0, w, h), RGB(20, 30, 60), 2);
}

void PaintBulb(PictureCanvas& c) {
    c.FillRect(Rect(0, 0, kBulbSize.cx, kBulbSize.cy), RGB(255, 255, 255));
    c.Ellipse(Rect(6, 6, 34, 34), RGB(255, 238, 120), RGB(200, 160, 40));
    c.FillRect(Rect(14, 32, 26, 42), RGB(160, 160, 170));
    c.Line(POINT{14, 36}, POINT{26, 36}, RGB(100, 100, 110), 1);
    c.Line(POINT{14, 39}, POINT{26, 39}, RGB(100, 100, 110), 1);
    c.Line(POINT{38, 10}, POINT{44, 6}, RGB(240, 190, 40), 2);
    c.Line(POINT{40, 20}, POINT{46, 20}, RGB(240, 190, 40), 2);
    c.Line(POINT{2, 20}, POINT{0, 20}, RGB(240, 190, 40), 2);
}

} // namespace splash

/*
 * Draws the house scene and the single flats from plain shapes, and tells which spot a point lies
 * on. The scene has a fixed design size; extra width and height become a Place that moves the
 * house, while some figures keep to the picture's corners. Drawing and hit testing take their
 * rectangles from the same small functions, so moving a spot there moves both. Within each picture
 * later shapes cover earlier ones, so the order of the calls matters. A flat is drawn and tested
 * in its own coordinates, starting at 0, 0.
 */
#include "screens/HousePicture.h"

#include <cstdio>
#include <initializer_list>

namespace house {
namespace {

constexpr COLORREF kWall = RGB(238, 218, 178);
constexpr COLORREF kWallLine = RGB(150, 120, 90);
constexpr COLORREF kRoof = RGB(168, 52, 36);
constexpr COLORREF kRoofLine = RGB(110, 30, 20);
constexpr COLORREF kGlass = RGB(150, 200, 235);
constexpr COLORREF kFrame = RGB(250, 250, 245);
constexpr COLORREF kGrass = RGB(96, 164, 72);
constexpr COLORREF kPath = RGB(196, 180, 150);
constexpr COLORREF kDoor = RGB(132, 74, 36);
constexpr COLORREF kDoorLine = RGB(80, 42, 18);
constexpr COLORREF kBlack = RGB(30, 30, 30);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Spots of the house (string ids) and of a flat.
enum : int {
    kLampSpot = 1301,
    kDoorSpot = 1302,
    kExitSpot = 1303,
    kZurrogSpot = 1312,
    kAboutSpot = 1313,
    kLetterboxSpot = 1318,
    kMailboxSpot = 1319,
    kHelpSpot = 1399,
    kCatSpot = 1450,
};

RECT Rect(int l, int t, int r, int b) {
    return RECT{l, t, r, b};
}

// Left and top belong to the rectangle, right and bottom do not: for the exit, from 8 to 60, x =
// 59 is inside and x = 60 outside. Rectangles that share an edge thus never both claim a point.
bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Where the house and its street lie: centred across, standing on the bottom edge.
struct Place {
    // dx and dy lead from design to picture coordinates; width and height are those of the whole
    // picture. Shift must be applied just once to a point.
    int dx, dy, width, height;
    RECT Shift(const RECT& r) const { return Rect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy); }
    POINT Shift(POINT p) const { return POINT{p.x + dx, p.y + dy}; }
};
// Half of the extra width goes to the left, all of the extra height above: 100 and 40 give dx 50
// and dy 40, with the picture 100 wider and 40 higher.
Place PlaceFor(int extraWidth, int extraHeight) {
    return Place{extraWidth / 2, extraHeight, kDesignWidth + extraWidth, kDesignHeight + extraHeight};
}

// Spots in design coordinates; the corner figures are placed by their corners.
RECT ExitRect() {
    return Rect(8, 8, 60, 92);
}
RECT ZurrogRect() {
    return Rect(68, 18, 140, 76);
}
// Measured from the right edge, so the figure stays 10 away from it, and not shifted down with the
// house.
RECT HelpRect(const Place& p) {
    return Rect(p.width - 66, 10, p.width - 10, 104);
}
RECT AboutRect(const Place& p) {
    return p.Shift(Rect(256, 92, 348, 126));
}
RECT MailboxRect(const Place& p) {
    return p.Shift(Rect(594, 338, 638, 432));
}
RECT CatRect(const Place& p) {
    return p.Shift(Rect(14, 436, 84, 480));
}

void PaintSky(PictureCanvas& c, const Place& p) {
    // The ground line goes down with the house, so extra height becomes sky.
    const int groundTop = 430 + p.dy;
    const int bands = 16;
    for (int i = 0; i < bands; ++i) {
        // Each band ends where the next begins, so rounding leaves no gaps: with groundTop 430 the
        // first runs from 0 to 26, the second from 26 to 53, and the last ends at 430 exactly.
        int top = groundTop * i / bands, bottom = groundTop * (i + 1) / bands;
        // The sky gets lighter downwards, from 112, 168, 228 to 187, 213, 243 in the last band.
        // More than 28 bands would push blue past 255, where RGB cuts it to a byte.
        c.FillRect(Rect(0, top, p.width, bottom), RGB(112 + 5 * i, 168 + 3 * i, 228 + i));
    }
    // The sun and two clouds.
    c.Ellipse(Rect(p.width / 2 + 96, 12, p.width / 2 + 142, 58), RGB(255, 226, 90), RGB(240, 190, 60));
    for (POINT at : {POINT{p.width / 2 - 190, 34}, POINT{p.width / 2 - 40, 24}}) {
        c.Ellipse(Rect(at.x, at.y, at.x + 60, at.y + 24), kWhite, kWhite);
        c.Ellipse(Rect(at.x + 18, at.y - 12, at.x + 58, at.y + 18), kWhite, kWhite);
        c.Ellipse(Rect(at.x + 40, at.y - 2, at.x + 86, at.y + 24), kWhite, kWhite);
    }
    c.FillRect(Rect(0, groundTop, p.width, p.height), kGrass);
    c.FillRect(Rect(0, groundTop + 14, p.width, groundTop + 30), kPath);
}

void PaintBody(PictureCanvas& c, const Place& p) {
    // Chimney behind the roof.
    c.FillRect(p.Shift(Rect(462, 40, 494, 100)), RGB(150, 70, 50));
    // The chimney reaches down to 100 and the roof starts at 70, so the roof, painted after it,
    // hides the lower part.
    c.FrameRect(p.Shift(Rect(462, 40, 494, 100)), kRoofLine, 1);
    c.FillRect(p.Shift(Rect(456, 34, 500, 44)), RGB(120, 56, 40));
    POINT roof[] = {p.Shift(POINT{2, 142}), p.Shift(POINT{602, 142}), p.Shift(POINT{552, 70}),
                    p.Shift(POINT{52, 70})};
    c.Polygon(roof, 4, kRoof, kRoofLine);
    // Rows of tiles, lengthened to meet the sloping edges, which go out 50 over a drop of 72. At y
    // = 88 the offset is 18 * 50 / 72 = 12, so the line runs from 40 to 564; the rows at 106 and
    // 124 use 25 and 37.
    for (int y = 88; y < 142; y += 18)
        c.Line(p.Shift(POINT{52 - (y - 70) * 50 / 72, y}), p.Shift(POINT{552 + (y - 70) * 50 / 72, y}),
               kRoofLine, 1);
    c.FillRect(p.Shift(Rect(14, 142, 590, 432)), kWall);
    c.FrameRect(p.Shift(Rect(14, 142, 590, 432)), kWallLine, 2);
    // The name of the house on the roof.
    RECT sign = AboutRect(p);
    c.FillRect(sign, RGB(40, 70, 140));
    c.FrameRect(sign, RGB(250, 220, 120), 2);
    c.Text(sign, "HUX", RGB(250, 220, 120), 24, true);
    // Upper windows above each flat.
    for (int n = 0; n < 5; ++n) {
        // 22 plus half the window's 56 puts its middle 50 from the flat's left edge, in line with
        // the door, which spans 20 to 80.
        int x = kFirstFlat.x + n * kFlatStep + 22;
        RECT w = p.Shift(Rect(x, 160, x + 56, 226));
        c.FillRect(w, kGlass);
        c.FrameRect(w, kFrame, 4);
        // w is already shifted, so the bars use its edges directly.
        c.Line(POINT{(w.left + w.right) / 2, w.top}, POINT{(w.left + w.right) / 2, w.bottom}, kFrame, 3);
        c.Line(POINT{w.left, (w.top + w.bottom) / 2}, POINT{w.right, (w.top + w.bottom) / 2}, kFrame, 3);
        c.FillRect(p.Shift(Rect(x - 4, 226, x + 60, 232)), RGB(180, 160, 130));
    }
    // Steps in front of the doors.
    for (int n = 0; n < 5; ++n) {
        int x = kFirstFlat.x + n * kFlatStep;
        // From 10 to 90, the step is centred on 50 too; it is painted after the wall and covers
        // its lower edge.
        c.FillRect(p.Shift(Rect(x + 10, 424, x + 90, 434)), RGB(170, 170, 165));
    }
}

void PaintExit(PictureCanvas& c) {
    RECT r = ExitRect();
    c.FillRect(r, RGB(90, 60, 40));
    c.FillRect(Rect(r.left + 6, r.top + 6, r.right - 6, r.bottom), RGB(60, 120, 60));
    c.FrameRect(r, kBlack, 1);
    // The knob's height and the arrow's points below are fixed picture coordinates, not taken from
    // r: if ExitRect moves, they must be changed with it.
    c.Ellipse(Rect(r.right - 18, 48, r.right - 11, 55), RGB(230, 200, 80), kBlack);
    c.Text(Rect(r.left, r.top + 14, r.right, r.top + 34), "KI", kWhite, 16, true);
    POINT arrow[] = {{18, 64}, {36, 64}, {36, 58}, {48, 68}, {36, 78}, {36, 72}, {18, 72}};
    c.Polygon(arrow, 7, kWhite, kWhite);
}

void PaintZurrog(PictureCanvas& c) {
    // A bird on a branch, ready to fly with the letters.
    RECT r = ZurrogRect();
    // Everything here is measured from r, so the bird moves with ZurrogRect. The tip of its beak,
    // at 72, just reaches the right edge.
    c.Line(POINT{r.left, r.bottom - 6}, POINT{r.right, r.bottom - 10}, RGB(100, 70, 40), 4);
    c.Ellipse(Rect(r.left + 14, r.top + 16, r.left + 58, r.top + 48), RGB(70, 110, 200), RGB(30, 50, 110));
    c.Ellipse(Rect(r.left + 44, r.top + 4, r.left + 68, r.top + 28), RGB(70, 110, 200), RGB(30, 50, 110));
    POINT beak[] = {{r.left + 66, r.top + 14}, {r.left + 72, r.top + 18}, {r.left + 66, r.top + 21}};
    c.Polygon(beak, 3, RGB(250, 170, 40), RGB(200, 120, 20));
    c.Ellipse(Rect(r.left + 56, r.top + 10, r.left + 61, r.top + 15), kBlack, kBlack);
    POINT wing[] = {{r.left + 22, r.top + 24}, {r.left + 46, r.top + 22}, {r.left + 30, r.top + 40}};
    c.Polygon(wing, 3, RGB(110, 150, 230), RGB(30, 50, 110));
    // The letter it carries.
    c.FillRect(Rect(r.left, r.top + 28, r.left + 20, r.top + 42), kWhite);
    c.FrameRect(Rect(r.left, r.top + 28, r.left + 20, r.top + 42), kBlack, 1);
    c.Line(POINT{r.left, r.top + 28}, POINT{r.left + 10, r.top + 36}, kBlack, 1);
    c.Line(POINT{r.left + 20, r.top + 28}, POINT{r.left + 10, r.top + 36}, kBlack, 1);
}

void PaintHelper(PictureCanvas& c, const Place& p) {
    RECT r = HelpRect(p);
    // The figure is built evenly around this middle line; the body reaches 20 to each side and so
    // stays within the 56 of the rectangle.
    int cx = (r.left + r.right) / 2;
    c.Ellipse(Rect(cx - 14, r.top + 4, cx + 14, r.top + 32), RGB(250, 214, 170), RGB(120, 80, 50));
    POINT body[] = {
        {cx - 20, r.bottom - 4}, {cx + 20, r.bottom - 4}, {cx + 12, r.top + 34}, {cx - 12, r.top + 34}};
    c.Polygon(body, 4, RGB(220, 60, 60), RGB(120, 30, 30));
    c.Ellipse(Rect(cx - 7, r.top + 14, cx - 3, r.top + 18), kBlack, kBlack);
    c.Ellipse(Rect(cx + 3, r.top + 14, cx + 7, r.top + 18), kBlack, kBlack);
    c.Ellipse(Rect(cx - 12, r.top + 40, cx + 12, r.top + 64), kWhite, RGB(120, 30, 30));
    c.Text(Rect(cx - 12, r.top + 40, cx + 12, r.top + 64), "?", RGB(200, 40, 40), 18, true);
}

void PaintMailbox(PictureCanvas& c, const Place& p, int posted) {
    RECT r = MailboxRect(p);
    // The post is 6 wide around the middle of the 44 wide rectangle and runs down to its bottom
    // edge.
    c.FillRect(Rect(r.left + 19, r.top + 36, r.left + 25, r.bottom), RGB(90, 90, 90));
    RECT box = Rect(r.left + 2, r.top + 8, r.right - 2, r.top + 40);
    c.FillRect(box, RGB(240, 190, 30));
    c.FrameRect(box, RGB(150, 110, 10), 2);
    c.FillRect(Rect(box.left + 8, box.top + 8, box.right - 8, box.top + 11), kBlack);
    // Zero or a negative count leaves the box plain, without letter, flag or number.
    if (posted > 0) {
        // A letter sticks out and the flag is up, with the number of letters on it.
        c.FillRect(Rect(box.left + 10, box.top, box.right - 10, box.top + 9), kWhite);
        c.FrameRect(Rect(box.left + 10, box.top, box.right - 10, box.top + 9), kBlack, 1);
        // The flag starts 10 above the mailbox rectangle, so its upper part does not react to the
        // mouse.
        RECT flag = Rect(box.right - 4, r.top - 10, box.right + 2, box.top + 10);
        c.FillRect(flag, RGB(200, 30, 30));
        // The number goes on the box itself, beneath the slot, which ends at 11.
        RECT count = Rect(box.left, box.top + 14, box.right, box.bottom - 1);
        char number[16];
        // Even the lowest 32-bit int needs 11 characters and the closing zero, which fits in 16.
        snprintf(number, sizeof number, "%d", posted);
        c.Text(count, number, RGB(160, 20, 20), 14, true);
    }
}

void PaintCat(PictureCanvas& c, const Place& p) {
    RECT r = CatRect(p);
    COLORREF fur = RGB(90, 90, 96), line = RGB(40, 40, 44);
    // Drawn first, so that the body hides where the tail begins.
    c.Line(POINT{r.left + 8, r.bottom - 12}, POINT{r.left, r.top + 8}, fur, 5); // tail
    c.Ellipse(Rect(r.left + 6, r.top + 16, r.left + 50, r.bottom - 2), fur, line);
    c.Ellipse(Rect(r.left + 38, r.top + 4, r.left + 66, r.top + 30), fur, line);
    // The tips of the ears stand 2 above the cat's rectangle and lie outside its spot.
    POINT ear1[] = {{r.left + 40, r.top + 10}, {r.left + 44, r.top - 2}, {r.left + 50, r.top + 6}};
    POINT ear2[] = {{r.left + 54, r.top + 6}, {r.left + 61, r.top - 2}, {r.left + 64, r.top + 12}};
    c.Polygon(ear1, 3, fur, line);
    c.Polygon(ear2, 3, fur, line);
    c.Ellipse(Rect(r.left + 45, r.top + 13, r.left + 50, r.top + 18), RGB(160, 220, 80), kBlack);
    c.Ellipse(Rect(r.left + 55, r.top + 13, r.left + 60, r.top + 18), RGB(160, 220, 80), kBlack);
}

} // namespace

// The sky and grass cover the whole picture, so they must come first; the rest is painted over
// them. The flats are not drawn here but by PaintFlat.
void PaintHouse(PictureCanvas& canvas, int extraWidth, int extraHeight, int postedLetters) {
    Place p = PlaceFor(extraWidth, extraHeight);
    PaintSky(canvas, p);
    PaintBody(canvas, p);
    PaintExit(canvas);
    PaintZurrog(canvas);
    PaintHelper(canvas, p);
    PaintMailbox(canvas, p, postedLetters);
    PaintCat(canvas, p);
}

// Needs the same extra sizes as PaintHouse, or the spots will not lie where the figures are seen.
// The first rectangle that holds the point decides, and 0 means none does.
int HouseHitTest(int x, int y, int extraWidth, int extraHeight) {
    Place p = PlaceFor(extraWidth, extraHeight);
    struct {
        RECT r;
        int id;
    } spots[] = {{ExitRect(), kExitSpot},    {ZurrogRect(), kZurrogSpot},    {HelpRect(p), kHelpSpot},
                 {AboutRect(p), kAboutSpot}, {MailboxRect(p), kMailboxSpot}, {CatRect(p), kCatSpot}};
    for (const auto& s : spots)
        if (Inside(s.r, x, y))
            return s.id;
    return 0;
}

namespace {

RECT LampRect() {
    return Rect(38, 2, 62, 24);
}
RECT PlateRect() {
    return Rect(4, 26, 96, 46);
}
RECT DoorRect() {
    return Rect(20, 50, 80, 172);
}
// This lies wholly inside the door, which affects both the painting order and the order of the
// tests in FlatHitTest.
RECT LetterboxRect() {
    return Rect(30, 104, 70, 124);
}

} // namespace

// Paints one flat from its state bits. Lamp and mail show only when it is occupied, and the bit
// for a pending move-in counts only when it is not.
void PaintFlat(PictureCanvas& c, unsigned state, const char* namePlate) {
    const bool occupied = (state & kOccupied) != 0;
    c.FillRect(Rect(0, 0, kFlatSize.cx, kFlatSize.cy), kWall);

    // The lamp over the door: lit, it glows; out, it is grey glass.
    RECT lamp = LampRect();
    // The holder reaches down to 6 and the glass begins at 5, so the glass, painted next, covers
    // its end.
    c.FillRect(Rect(48, 0, 52, 6), RGB(60, 60, 60));
    if (occupied && (state & kLampLit)) {
        // The glow is larger than the lamp and reaches down to 28. The name plate starts at 26 and
        // is painted afterwards, so it stays clear of the glow.
        c.Ellipse(Rect(lamp.left - 6, lamp.top - 2, lamp.right + 6, lamp.bottom + 4), RGB(255, 244, 190),
                  RGB(255, 244, 190));
        c.Ellipse(Rect(lamp.left + 3, lamp.top + 3, lamp.right - 3, lamp.bottom - 1), RGB(255, 222, 40),
                  RGB(200, 150, 20));
    } else {
        c.Ellipse(Rect(lamp.left + 3, lamp.top + 3, lamp.right - 3, lamp.bottom - 1), RGB(170, 170, 170),
                  RGB(100, 100, 100));
    }

    RECT plate = PlateRect();
    c.FillRect(plate, occupied ? RGB(250, 244, 220) : RGB(220, 210, 190));
    c.FrameRect(plate, RGB(170, 130, 50), 2);
    // A null or empty name leaves the plate blank; a given name is written even if the flat is not
    // occupied.
    if (namePlate && *namePlate)
        c.Text(Rect(plate.left + 3, plate.top + 1, plate.right - 3, plate.bottom - 1), namePlate, kBlack, 14,
               false);

    RECT door = DoorRect();
    if (occupied) {
        c.FillRect(door, kDoor);
        c.FrameRect(door, kDoorLine, 2);
        // The upper panel ends at 98 and the lower one starts at 130, which leaves room for the
        // letterbox from 104 to 124.
        c.FrameRect(Rect(door.left + 8, door.top + 8, door.right - 8, door.top + 48), kDoorLine, 1);
        c.FrameRect(Rect(door.left + 8, door.top + 80, door.right - 8, door.bottom - 8), kDoorLine, 1);
        c.Ellipse(Rect(door.right - 14, 134, door.right - 6, 142), RGB(230, 200, 80), kDoorLine);
    } else {
        // An empty flat's door is boarded up; one being moved into is half painted.
        c.FillRect(door, RGB(176, 164, 150));
        c.FrameRect(door, RGB(110, 100, 90), 2);
        if (state & kPendingMoveIn) {
            // The door spans 50 to 172, so the paint starts at 111, inside the frame.
            c.FillRect(Rect(door.left + 2, (door.top + door.bottom) / 2, door.right - 2, door.bottom - 2),
                       kDoor);
            // A barrier tape, 4 wider than the door on both sides. Its black strokes are 16 apart,
            // starting at the left end.
            c.FillRect(Rect(door.left - 4, door.top + 14, door.right + 4, door.top + 20), RGB(240, 200, 40));
            c.Line(POINT{door.left - 4, door.top + 14}, POINT{door.left + 4, door.top + 20}, kBlack, 2);
            c.Line(POINT{door.left + 12, door.top + 14}, POINT{door.left + 20, door.top + 20}, kBlack, 2);
            c.Line(POINT{door.left + 28, door.top + 14}, POINT{door.left + 36, door.top + 20}, kBlack, 2);
            c.Line(POINT{door.left + 44, door.top + 14}, POINT{door.left + 52, door.top + 20}, kBlack, 2);
        } else {
            // Two planks that cross: one falls from 70 to 106, the other rises from 120 to 90.
            c.Line(POINT{door.left + 2, door.top + 20}, POINT{door.right - 2, door.top + 56},
                   RGB(130, 100, 70), 6);
            c.Line(POINT{door.left + 2, door.top + 70}, POINT{door.right - 2, door.top + 40},
                   RGB(130, 100, 70), 6);
        }
    }

    // The letterbox on the door; a letter shows in it when mail has come.
    RECT box = LetterboxRect();
    c.FillRect(box, RGB(60, 60, 64));
    c.FrameRect(box, RGB(20, 20, 20), 1);
    c.FillRect(Rect(box.left + 6, box.top + 7, box.right - 6, box.top + 10), kBlack);
    if (occupied && (state & kHasMail)) {
        // The letter's upper corner stands 2 above the box, so it seems to stick out; the red dot
        // is painted over that end.
        POINT letter[] = {{box.left + 8, box.top + 8},
                          {box.right - 6, box.top - 2},
                          {box.right - 2, box.top + 6},
                          {box.left + 12, box.top + 10}};
        c.Polygon(letter, 4, kWhite, kBlack);
        c.Ellipse(Rect(box.right - 8, box.top - 1, box.right - 2, box.top + 5), RGB(220, 30, 30),
                  RGB(220, 30, 30));
    }
}

// Mode 1 returns an id that differs for each flat, any other mode the plain spot id, for which
// flat is not used. For flat 3, mode 1 gives 1423 for the lamp, 1433 for the door and 1443 for the
// letterbox. The ranges are 10 apart, so flat must stay from 0 to 9. The state plays no part: an
// empty flat has the same spots.
int FlatHitTest(int x, int y, int mode, int flat) {
    const bool tip = mode == 1;
    if (Inside(LampRect(), x, y))
        return tip ? 1420 + flat : kLampSpot;
    // Must be tested before the door, which surrounds it and would otherwise take every hit.
    if (Inside(LetterboxRect(), x, y))
        return tip ? 1440 + flat : kLetterboxSpot;
    // The name plate counts as part of the door.
    if (Inside(DoorRect(), x, y) || Inside(PlateRect(), x, y))
        return tip ? 1430 + flat : kDoorSpot;
    return 0;
}

} // namespace house

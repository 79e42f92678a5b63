#pragma once
// The drawn house: the "Welcome" scene paints the house, its street and its figures and answers
// which spot lies under a point; the "Ajto" scene paints one flat's lamp, name plate, door and
// letterbox. Both draw on a canvas, so that the scene entry points can hand them a device
// context. Coordinates follow the design size 642 x 482 grown by the extra width and height:
// the house stays centred on the ground, the figures keep to their corners.
#include "platform/base/types.h"

class HouseCanvas {
public:
    virtual ~HouseCanvas() = default;
    virtual void FillRect(const RECT& r, COLORREF color) = 0;
    virtual void FrameRect(const RECT& r, COLORREF color, int width) = 0;
    virtual void Polygon(const POINT* points, int count, COLORREF fill, COLORREF outline) = 0;
    virtual void Ellipse(const RECT& r, COLORREF fill, COLORREF outline) = 0;
    virtual void Line(POINT from, POINT to, COLORREF color, int width) = 0;
    // One line of text (Windows-1250) centred in the rectangle, cut with "..." when too long.
    virtual void Text(const RECT& r, const char* text, COLORREF color, int pixelHeight, bool bold) = 0;
};

namespace house {

inline constexpr int kDesignWidth = 642;
inline constexpr int kDesignHeight = 482;
// The flat windows: the first one's corner in the design (it moves with half the extra width
// and the whole extra height), their size and step.
inline constexpr POINT kFirstFlat = {30, 250};
inline constexpr SIZE kFlatSize = {100, 172};
inline constexpr int kFlatStep = 112;

// State bits of a flat.
enum : unsigned { kLampLit = 1, kHasMail = 2, kOccupied = 4, kPendingMoveIn = 8 };

void PaintHouse(HouseCanvas& canvas, int extraWidth, int extraHeight, int postedLetters);
// The spot's string id under the point of the view, or 0.
int HouseHitTest(int x, int y, int extraWidth, int extraHeight);

// namePlate: null for an empty flat.
void PaintFlat(HouseCanvas& canvas, unsigned state, const char* namePlate);
// The spot's string id under the point of flat n's window; mode 1 asks for the tooltip ids that
// carry the flat's number (1420 + n lamp, 1430 + n door, 1440 + n letterbox).
int FlatHitTest(int x, int y, int mode, int flat);

} // namespace house

#pragma once
// The drawn house, for the house screen when the skin's scenes cannot be had: the house, its
// street and its figures with the spots under a point, and one flat's lamp, name plate, door and
// letterbox. They draw on a canvas, a device context of a window or an image. Coordinates
// follow the design size 642 x 482 grown by the extra width and height: the house stays centred
// on the ground, the figures keep to their corners.
#include "ui/PictureCanvas.h"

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

void PaintHouse(PictureCanvas& canvas, int extraWidth, int extraHeight, int postedLetters);
// The spot's string id under the point of the view, or 0.
int HouseHitTest(int x, int y, int extraWidth, int extraHeight);

// namePlate: null for an empty flat.
void PaintFlat(PictureCanvas& canvas, unsigned state, const char* namePlate);
// The spot's string id under the point of flat n's window; mode 1 asks for the tooltip ids that
// carry the flat's number (1420 + n lamp, 1430 + n door, 1440 + n letterbox).
int FlatHitTest(int x, int y, int mode, int flat);

} // namespace house

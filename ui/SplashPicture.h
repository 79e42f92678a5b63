#pragma once
// The start-up picture (also the about box's background) and the tips dialog's light bulb.
#include "ui/PictureCanvas.h"

namespace splash {

inline constexpr SIZE kPictureSize = {420, 260};
inline constexpr SIZE kBulbSize = {48, 48};
// Where the about box writes its lines (skin points 57362, 57363, 57945) and in which colour
// (57364).
inline constexpr POINT kVersionOrigin = {24, 196};
inline constexpr POINT kIdentifierOrigin = {24, 176};
inline constexpr POINT kSkinOrigin = {24, 216};
inline constexpr COLORREF kTextColor = RGB(255, 255, 255);

void PaintPicture(PictureCanvas& canvas);
void PaintBulb(PictureCanvas& canvas);

} // namespace splash

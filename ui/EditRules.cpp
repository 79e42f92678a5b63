/*
 * Works out character filtering, date field rules and scroll bar geometry as functions without
 * state, so a result follows from the arguments alone. ThumbSpan and PositionForThumbTop share
 * ThumbLength, which keeps drawing and dragging on the same scale. ScrollPartAt takes the thumb
 * relative to the track, which begins one cell below the top of the bar.
 */
#include "ui/EditRules.h"

#include <algorithm>
#include <cmath>

BOOL NumberEditAccepts(UINT ch) {
    // Codes below 32 pass so that Backspace still reaches the edit.
    return ch < 32 || (ch >= '0' && ch <= '9');
}

BOOL FilterEditAccepts(UINT ch) {
    return ch < 32 || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '.' || ch == '_' || ch == '-';
}

DateChar ClassifyDateChar(UINT ch) {
    // Separators are sorted out first, as all five also lie in the range rejected below.
    if (ch == '.' || ch == ',' || ch == '/' || ch == '-' || ch == ' ')
        return DateChar::Separator;
    if (ch >= 31 && ch <= 255 && !(ch >= '0' && ch <= '9'))
        return DateChar::Rejected;
    return DateChar::Typed;
}

BOOL DateFieldFull(int fieldId, int length) {
    return length >= (fieldId == kDateYearId ? 4 : 2);
}

int CompleteYear(int year) {
    return year >= 11 && year <= 99 ? year + 1900 : year;
}

POINT ClampToScreen(int x, int y, int screenWidth, int screenHeight) {
    // On a screen 800 wide x is held to 0 to 750; the inner max keeps the upper bound from
    // dropping below 0, which std::clamp does not allow.
    return POINT{std::clamp(x, 0, std::max(0, screenWidth - 50)),
                 std::clamp(y, 0, std::max(0, screenHeight - 50))};
}

namespace {

// A page larger than the range would give a thumb longer than its track.
int ThumbLength(const ScrollState& s, int track, int range) {
    // With min 0, max 99, page 10 and a track of 100, 90 * 100 / 99 gives 90, so the thumb is 10
    // long. The range must be at least 1.
    return std::min(track, track - ((s.max - s.page + 1) * track) / range);
}

} // namespace

void ThumbSpan(const ScrollState& s, int track, int& top, int& bottom) {
    const int range = s.max - s.min;
    if (range < 1) {
        top = 0;
        bottom = track;
        return;
    }
    const int length = ThumbLength(s, track, range);
    if (length < 6) {
        // The 6 pixel thumb takes its extra length from the travel: length 2 on a track of 100
        // scales the position over 96.
        top = ((length + track - 6) * s.pos) / range;
        bottom = top + 6;
    } else {
        top = (s.pos * track) / range;
        bottom = top + length;
    }
}

int PositionForThumbTop(const ScrollState& s, int track, int y) {
    const int range = s.max - s.min;
    if (range < 1)
        return 0;
    const int length = ThumbLength(s, track, range);
    const int travel = length < 6 ? length + track - 6 : track;
    if (travel == 0)
        return 0;
    // Rounded to the nearest position: range 99, y 10 and travel 100 give 9.9 and so 10, where
    // integer division would give 9.
    return (int)std::lround((double)range * y / travel);
}

int ScrollPartAt(int y, int height, int cell, int thumbTop, int thumbBottom) {
    if (y < cell)
        return kPartUp;
    if (y > height - cell)
        return kPartDown;
    if (y <= cell + thumbTop)
        return kPartPageUp;
    if (y >= cell + thumbBottom)
        return kPartPageDown;
    return kPartThumb;
}

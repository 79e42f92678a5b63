#pragma once
// The rules of the special edits that do not depend on their windows: which characters the
// filtering edits take, how the date fields move on, and the geometry of the self-drawn scroll
// bar of the online edit.
#include "platform/base/types.h"

// Digits and control characters.
BOOL NumberEditAccepts(UINT ch);
// Control characters, a to z, A to Z, digits, ".", "_" and "-": a mail address's local part.
BOOL FilterEditAccepts(UINT ch);

enum : int { kDateYearId = 361, kDateMonthId = 362, kDateDayId = 363 };
enum class DateChar { Separator, Rejected, Typed };
DateChar ClassifyDateChar(UINT ch);
// The month and day fields are full at two characters, the year at four.
BOOL DateFieldFull(int fieldId, int length);
// A two-digit year 11 to 99 means 1911 to 1999; every other value stays as typed.
int CompleteYear(int year);

// A point moved so that at least 50 pixels of the window stay on the screen.
POINT ClampToScreen(int x, int y, int screenWidth, int screenHeight);

// The self-drawn scroll bar: parts, and the thumb on a track of T pixels.
enum : int { kPartNone = 0, kPartUp = 1, kPartDown = 2, kPartPageUp = 3, kPartPageDown = 4, kPartThumb = 5 };
struct ScrollState {
    int min = 0;
    int max = 0;
    int page = 0;
    int pos = 0;
};
// Thumb top and bottom relative to the track; the thumb is never shorter than 6 pixels.
void ThumbSpan(const ScrollState& s, int track, int& top, int& bottom);
// The scroll position that puts the thumb's top at y of the track.
int PositionForThumbTop(const ScrollState& s, int track, int y);
// The part under y (window coordinates) of a bar H high with cells of c pixels.
int ScrollPartAt(int y, int height, int cell, int thumbTop, int thumbBottom);

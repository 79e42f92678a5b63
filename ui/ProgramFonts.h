#pragma once
// The program's fonts, all "Arial" (cell heights in pixels): the application makes them at
// start-up; a caller before that, or without an application, gets the same fonts made here.
#include "platform/gui/Gdi.h"

enum ProgramFontIndex {
    kFontNormal = 0,
    kFontBold = 1,
    kFontLarge = 2,
    kFontLargeBold = 3,
    kFontMessage = 4
};
constexpr int kProgramFontCount = 5;

// Makes font i of the program's table into the object.
void CreateProgramFont(CFont& font, int index);
CFont* ProgramFont(int index);

#pragma once
// The one text search of the program: find dialogs and the folder search. Texts are
// Windows-1250; without match case, bytes are folded with the Hungarian tables, and the
// whole-word test counts accented letters as letters.
#include "platform/base/CString.h"

bool MatchTextAt(const char* text, int textLength, const char* pattern, int patternLength, int position,
                 bool matchCase, bool wholeWords);
// The first match starting at or after from, or -1.
int FindTextForward(const CString& text, const CString& pattern, int from, bool matchCase, bool wholeWords);
// The last match that ends at or before the position before, or -1.
int FindTextBackward(const CString& text, const CString& pattern, int before, bool matchCase,
                     bool wholeWords);

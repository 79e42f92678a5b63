#pragma once
// The charsets of mail in both directions: what received mail declares, turned into the
// program's Windows-1250, and the label that a text of the program goes out under.
#include <cstddef>
#include <string>
#include <string_view>

namespace mimecharset {

// Appends the bytes, read in the named charset, to out as Windows-1250; characters that it
// lacks become '?'. False, and out unchanged, for a charset it does not know.
bool AppendAsCp1250(std::string_view charset, std::string_view bytes, std::string& out);

// The same in place: the length may only shrink. False, and the bytes unchanged, for a charset
// it does not know.
bool ConvertToCp1250(std::string_view charset, char* data, size_t& length);

// The label for a Windows-1250 text: "us-ascii" for 7-bit text (no 0 byte either),
// "iso-8859-2" when every character has a place there (the bytes are then turned into
// ISO-8859-2), "windows-1250" otherwise (the bytes stay).
const char* LabelText(std::string& text);

// The ISO-8859-2 byte of a Windows-1250 byte, or -1 for a character that ISO-8859-2 lacks.
int ToIso8859_2(unsigned char c);

} // namespace mimecharset

#pragma once
// Text in any charset that ICU knows, read into UTF-8: for the charsets of received mail that
// have no table of their own. Converters stay open for the life of the process.
#include <string>
#include <string_view>

namespace charsets {

// Appends the bytes, read in the named charset, to utf8; malformed input becomes U+FFFD. False,
// and utf8 unchanged, for a charset ICU does not know.
bool AppendUtf8(std::string_view charset, std::string_view bytes, std::string& utf8);

} // namespace charsets

#pragma once
// The charsets that received mail declares, turned into the program's Windows-1250.
#include <string>
#include <string_view>

namespace mimecharset {

// Appends the bytes, read in the named charset, to out as Windows-1250; characters that it
// lacks become '?'. False, and out unchanged, for a charset it does not know.
bool AppendAsCp1250(std::string_view charset, std::string_view bytes, std::string& out);

} // namespace mimecharset

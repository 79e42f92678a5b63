#pragma once
// Advert files as the service sends them, written byte by byte for tests.
#include <string>

namespace advertfx {

inline std::string U32(unsigned v) {
    return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF), (char)(v >> 24)};
}

// Version, id, banner (length, type, bytes), large picture (length, type, bytes), reply form.
inline std::string AdvertFile(unsigned id, const std::string& banner = "BANNER", char bannerType = 2,
                              const std::string& large = "LARGE", char largeType = 2,
                              const std::string& form = "", unsigned version = 0x00AD0097) {
    return U32(version) + U32(id) + U32((unsigned)banner.size()) + std::string(1, bannerType) + banner +
           U32((unsigned)large.size()) + std::string(1, largeType) + large + U32((unsigned)form.size()) +
           form;
}

} // namespace advertfx

#pragma once
// Windows-1250 text: the program's own byte encoding, with the Hungarian character classes and
// case mapping of the "hun" locale. Conversions to UTF-8 are for the layer's edges only.
#include <cstdint>
#include <string>
#include <string_view>

namespace cp1250 {

extern const uint16_t kToUnicode[256];
extern const uint8_t kClass[256];
extern const uint8_t kUpper[256];
extern const uint8_t kLower[256];

enum : uint8_t {
    kAlpha = 1,
    kUpperCase = 2,
    kLowerCase = 4,
    kDigit = 8,
    kSpace = 16,
    kXDigit = 32,
    kControl = 64,
    kPunct = 128
};

inline bool IsAlpha(int c) {
    return (kClass[(uint8_t)c] & kAlpha) != 0;
}
inline bool IsUpper(int c) {
    return (kClass[(uint8_t)c] & kUpperCase) != 0;
}
inline bool IsLower(int c) {
    return (kClass[(uint8_t)c] & kLowerCase) != 0;
}
inline bool IsDigit(int c) {
    return (kClass[(uint8_t)c] & kDigit) != 0;
}
inline bool IsAlnum(int c) {
    return (kClass[(uint8_t)c] & (kAlpha | kDigit)) != 0;
}
inline bool IsSpace(int c) {
    return (kClass[(uint8_t)c] & kSpace) != 0;
}
inline bool IsXDigit(int c) {
    return (kClass[(uint8_t)c] & kXDigit) != 0;
}
inline bool IsPunct(int c) {
    return (kClass[(uint8_t)c] & kPunct) != 0;
}
inline int ToUpper(int c) {
    return kUpper[(uint8_t)c];
}
inline int ToLower(int c) {
    return kLower[(uint8_t)c];
}

// Case-insensitive comparisons fold to lower case, as the C library's stricmp does.
int StrICmp(const char* a, const char* b);
int StrNICmp(const char* a, const char* b, size_t n);

// Hungarian collation (ICU's "hu" collator) over Windows-1250 text.
int Collate(std::string_view a, std::string_view b);
int CollateNoCase(std::string_view a, std::string_view b);
// A sort key: comparing two keys bytewise orders as Collate does.
std::string SortKey(std::string_view text);

std::string ToUtf8(std::string_view text);
// Appends one code point below 0x10000 in UTF-8.
void AppendUtf8(uint32_t code, std::string& out);
// Characters that Windows-1250 lacks become '?'.
std::string FromUtf8(std::string_view utf8);

} // namespace cp1250

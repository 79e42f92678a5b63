/*
 * Turns bytes of a named charset into UTF-8 by way of UTF-16, using ICU, and appends them to the
 * caller's text. Opened converters are kept by name and reused. A converter carries state, so one
 * lock covers both the table and the conversion.
 */
#include "platform/base/Charsets.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

namespace charsets {

namespace {

struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

std::mutex g_lock;
// By name as the mail wrote it; a null converter remembers a name ICU does not know.
std::map<std::string, std::unique_ptr<UConverter, Closer>, std::less<>> g_open;

} // namespace

bool AppendUtf8(std::string_view charset, std::string_view bytes, std::string& utf8) {
    if (charset.empty() || charset.size() > 64 || bytes.size() > (1u << 30))
        return false;
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_open.find(charset);
    if (it == g_open.end()) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* c = ucnv_open(std::string(charset).c_str(), &err);
        if (U_FAILURE(err)) {
            if (c)
                ucnv_close(c);
            c = nullptr;
        }
        // Emptying the table here keeps it at 65 names at most, however many different ones
        // arrive.
        if (g_open.size() > 64)
            g_open.clear();
        it = g_open.emplace(std::string(charset), std::unique_ptr<UConverter, Closer>(c)).first;
    }
    UConverter* c = it->second.get();
    if (!c)
        return false;
    // Clears what an earlier text may have left behind, such as a shift state or half a character.
    ucnv_reset(c);
    std::vector<UChar> wide(bytes.size() + 4);
    UErrorCode err = U_ZERO_ERROR;
    int32_t n =
        ucnv_toUChars(c, wide.data(), (int32_t)wide.size(), bytes.data(), (int32_t)bytes.size(), &err);
    // On overflow n already holds the full length, so one retry with room for the terminator is
    // enough.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        wide.resize((size_t)n + 1);
        err = U_ZERO_ERROR;
        n = ucnv_toUChars(c, wide.data(), (int32_t)wide.size(), bytes.data(), (int32_t)bytes.size(), &err);
    }
    if (U_FAILURE(err))
        return false;
    int32_t need = 0;
    err = U_ZERO_ERROR;
    // This pass only measures and reports an overflow by design, hence the reset of err before the
    // real one. Unpaired surrogates become U+FFFD.
    u_strToUTF8WithSub(nullptr, 0, &need, wide.data(), n, 0xFFFD, nullptr, &err);
    size_t at = utf8.size();
    utf8.resize(at + (size_t)need);
    err = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data() + at, need, &need, wide.data(), n, 0xFFFD, nullptr, &err);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
        // Restores the caller's text to its earlier length.
        utf8.resize(at);
        return false;
    }
    return true;
}

} // namespace charsets

// The stored form of a flat key or a security password. Stored keys in existing profiles were
// made with this transformation, so it is reproduced exactly, generator included.
#include "core/FlatRecords.h"

void FlatKey::SetText(const CString& text) {
    if (text == "*") {
        m_text = text;
        return;
    }
    // The generator of the C library the keys were first made with, on a state of its own so
    // that the program's random numbers are left as they were.
    auto draw = [](uint32_t& state) {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    };
    CString result;
    for (int start = 0; start < text.GetLength(); start += 3) {
        uint32_t v = 0;
        for (int i = start; i < start + 3 && i < text.GetLength(); ++i) {
            int b = (signed char)text[i];
            if (b >= 'a' && b <= 'z')
                b -= 'a' - 'A';
            v = v * 256u + (uint32_t)b;
        }
        uint32_t state = v;
        uint32_t r = draw(state) % 16777215u;
        result.AppendFormat("%lx", (unsigned long)r);
    }
    m_text = result;
}

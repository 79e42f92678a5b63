/*
 * Hands out the program's fonts by index: the application's own where it exists, otherwise one
 * made from the table here on first request and kept in a static array. An index out of range
 * gives font 0.
 */
#include "ui/ProgramFonts.h"

#include "core/HuxApp.h"

void CreateProgramFont(CFont& font, int index) {
    struct Spec {
        int height, weight;
        BYTE pitch;
    } specs[kProgramFontCount] = {{14, FW_NORMAL, VARIABLE_PITCH | FF_ROMAN},
                                  {14, FW_BOLD, 0},
                                  {19, FW_NORMAL, VARIABLE_PITCH | FF_ROMAN},
                                  {19, FW_BOLD, VARIABLE_PITCH | FF_ROMAN},
                                  {16, FW_NORMAL, 0}};
    const Spec& s = specs[index < 0 || index >= kProgramFontCount ? 0 : index];
    font.CreateFont(s.height, 0, 0, 0, s.weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, s.pitch, "Arial");
}

CFont* ProgramFont(int index) {
    if (index < 0 || index >= kProgramFontCount)
        index = 0;
    if (CHuxApp* app = HuxApp())
        if (app->m_fonts[index])
            return app->m_fonts[index];
    // The caller does not own the returned font; it belongs to the application or to this array.
    static CFont fallback[kProgramFontCount];
    if (!fallback[index].IsCreated())
        CreateProgramFont(fallback[index], index);
    return &fallback[index];
}

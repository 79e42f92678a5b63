/*
 * Reads the skin's values from string resources, draws skin bitmaps widened to the window, and
 * connects the scenes of the skin library to the program. Coordinates are parsed into plain or
 * flagged numbers and only later resolved against the extra width and height. A scene is found by
 * name, gets a table of callbacks for drawing, bitmaps and timers, and is then driven through
 * CScreenPlugin with a block of words. Bitmaps and windows pass through the callbacks as untyped
 * pointers, so each one must come back as the kind it was handed out.
 */
#include "ui/SkinReader.h"

#include <cstdlib>
#include <cstring>

#include "core/HuxApp.h"
#include "platform/base/Resource.h"
#include "platform/gui/CWnd.h"
#include "platform/gui/Module.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"

// ---- coordinates

// A "c" coordinate keeps its flag even when its number is negative, so "c-10" is centred too.
LONG SkinResolveCoord(LONG v, int extra) {
    // With 200 extra, "c-10" resolves to -10 + 100 = 90, half of the extra being added.
    if (v >= kSkinCentred / 2 && v < kSkinCentred + kSkinCentred / 2)
        return (v - kSkinCentred) + extra / 2;
    // A negative number moves by the whole extra: -30 with 200 extra gives 230. Plain numbers, 0
    // among them, stay where they are.
    if (v < 0)
        return extra - v;
    return v;
}

RECT SkinResolveRect(const RECT& r, int ew, int eh) {
    return RECT{SkinResolveCoord(r.left, ew), SkinResolveCoord(r.top, eh), SkinResolveCoord(r.right, ew),
                SkinResolveCoord(r.bottom, eh)};
}

POINT SkinResolvePoint(const POINT& p, int ew, int eh) {
    return POINT{SkinResolveCoord(p.x, ew), SkinResolveCoord(p.y, eh)};
}

RECT SkinResolveRect(const RECT& r) {
    return SkinResolveRect(r, g_extraWidth, g_extraHeight);
}

POINT SkinResolvePoint(const POINT& p) {
    return SkinResolvePoint(p, g_extraWidth, g_extraHeight);
}

// ---- values

CSkinReader::~CSkinReader() = default;

CString CSkinReader::GetString(UINT id) {
    CString s;
    LoadStringAnyModule(s, id);
    if (s.GetLength() > 2000)
        s = s.Left(2000);
    return s;
}

COLORREF CSkinReader::ParseNumber(const char* t) {
    while (*t == ' ' || *t == '\t')
        ++t;
    if (strncmp(t, "RGB(", 4) == 0 || strncmp(t, "rgb(", 4) == 0) {
        LONG v[3] = {0, 0, 0};
        const char* p = t + 4;
        for (LONG& c : v) {
            while (*p == ' ' || *p == ',' || *p == '\t')
                ++p;
            // strtol moves p past the number it read; where there is no number, the component is 0
            // and p stays.
            c = strtol(p, const_cast<char**>(&p), 10);
        }
        return RGB(v[0], v[1], v[2]);
    }
    // A plain decimal is the COLORREF itself, with red in the low byte, so 255 is pure red.
    return (COLORREF)strtoul(t, nullptr, 10);
}

void CSkinReader::ParseCoords(const char* t, LONG* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = 0;
        while (*t == ' ' || *t == '\t' || *t == ',')
            ++t;
        // Once the text has ended, the remaining numbers become 0: "10,20" read as four gives 10,
        // 20, 0, 0.
        if (!*t)
            continue;
        bool centred = false;
        if (*t == 'c' || *t == 'C') {
            centred = true;
            ++t;
        }
        char* end = nullptr;
        long v = strtol(t, &end, 10);
        if (end == t)
            break;
        t = end;
        // The flag is added to the number, so one LONG carries both until SkinResolveCoord
        // separates them.
        out[i] = (LONG)v + (centred ? kSkinCentred : 0);
    }
}

std::vector<int> CSkinReader::ParseIntList(const char* t) {
    std::vector<int> out;
    while (*t) {
        char* end = nullptr;
        long v = strtol(t, &end, 10);
        // A character that starts no number is skipped, so any separator will do. A minus belongs
        // to the number after it: "5-3" gives 5 and -3.
        if (end == t) {
            ++t;
            continue;
        }
        out.push_back((int)v);
        t = end;
    }
    return out;
}

std::vector<int> CSkinReader::GetIntList(UINT id) {
    return ParseIntList(GetString(id));
}

RECT CSkinReader::GetRect(UINT id) {
    LONG v[4];
    ParseCoords(GetString(id), v, 4);
    return RECT{v[0], v[1], v[2], v[3]};
}

POINT CSkinReader::GetPoint(UINT id) {
    LONG v[2];
    ParseCoords(GetString(id), v, 2);
    return POINT{v[0], v[1]};
}

COLORREF CSkinReader::GetColor(UINT id) {
    return ParseNumber(GetString(id));
}

CSkinReader& SkinValues() {
    if (CHuxApp* app = HuxApp())
        if (app->m_pSkinReader)
            return *app->m_pSkinReader;
    // GetString does not use m_module, so this reader can still look up values when the
    // application has none.
    static CSkinReader modulesOnly;
    return modulesOnly;
}

// ---- widening bitmaps

BOOL CSkinBitmap::LoadHorz(UINT id, int column) {
    // The sign of the column chooses how Draw widens: a positive one is repeated at one place, a
    // negative one gives two gaps, counted from both edges, with the middle part kept between
    // them. Column 0 means no widening.
    if (!LoadFromResource(id))
        return FALSE;
    m_width = GetWidth();
    m_height = GetHeight();
    m_splitColumn = column;
    m_splitRow = 0;
    return TRUE;
}

BOOL CSkinBitmap::LoadVert(UINT id, int row) {
    if (!LoadFromResource(id))
        return FALSE;
    m_width = GetWidth();
    m_height = GetHeight();
    m_splitColumn = 0;
    m_splitRow = row;
    return TRUE;
}

// Paints the bitmap extra pixels wider or taller by repeating its split line, leaving the parts on
// either side unscaled. For a column split, offset and size choose the rows to copy; for a row
// split, the columns. A size of -1 takes the full height or width. A tile of -1 means 10, and 1
// stretches a single line instead of tiling.
void CSkinBitmap::Draw(CDC* dc, int x, int y, int extra, int offset, int size, int tile) {
    if (IsEmpty() || !dc)
        return;
    if (tile == -1)
        tile = 10;
    if (tile < 1)
        tile = 1;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(this);
    CPalette* oldPal = dc->SelectPalette(GetPalette(), FALSE);
    dc->RealizePalette();
    const int w = m_width, h = m_height, c = m_splitColumn, r = m_splitRow;
    if (c != 0) {
        if (size == -1)
            size = h;
        if (extra == 0) {
            dc->BitBlt(x, y, w, size, &mem, 0, offset, SRCCOPY);
        } else if (c > 0) {
            // With a width of 100, a split at 40 and 30 extra, the parts are 40, 31 and 59 wide,
            // together 130. The split column itself accounts for the one added to extra.
            dc->BitBlt(x, y, c, size, &mem, 0, offset, SRCCOPY);
            if (tile == 1) {
                dc->StretchBlt(x + c, y, extra + 1, size, &mem, c, offset, 1, size, SRCCOPY);
            } else {
                // The last tile may run past the gap: 31 pixels in tiles of 10 paint 40. The right
                // part is therefore drawn afterwards and covers the excess.
                for (int px = 0; px < extra + 1; px += tile)
                    dc->BitBlt(x + c + px, y, tile, size, &mem, c, offset, SRCCOPY);
            }
            dc->BitBlt(x + c + extra + 1, y, w - c - 1, size, &mem, c + 1, offset, SRCCOPY);
        } else {
            // An odd pixel goes to the right gap: width 100, column -20 and 31 extra give 20 + 16
            // + 58 + 17 + 20 = 131.
            const int k = -c, half = extra / 2;
            dc->BitBlt(x, y, k, size, &mem, 0, offset, SRCCOPY);
            dc->StretchBlt(x + k, y, half + 1, size, &mem, k, offset, 1, size, SRCCOPY);
            int mid = x + k + half + 1;
            dc->BitBlt(mid, y, w - 2 * k - 2, size, &mem, k + 1, offset, SRCCOPY);
            dc->StretchBlt(mid + w - 2 * k - 2, y, extra - half + 1, size, &mem, w - k, offset, 1, size,
                           SRCCOPY);
            dc->BitBlt(x + w + extra - k, y, k, size, &mem, w - k, offset, SRCCOPY);
        }
    } else {
        if (size == -1)
            size = w;
        if (extra == 0 || r == 0) {
            dc->BitBlt(x, y, size, h, &mem, offset, 0, SRCCOPY);
        } else {
            int oldMode = dc->SetStretchBltMode(COLORONCOLOR);
            dc->BitBlt(x, y, size, r, &mem, offset, 0, SRCCOPY);
            if (tile == 1) {
                dc->StretchBlt(x, y + r, size, extra + 1, &mem, offset, r, size, 1, SRCCOPY);
            } else {
                for (int py = 0; py < extra + 1; py += tile)
                    dc->BitBlt(x, y + r + py, size, tile, &mem, offset, r, SRCCOPY);
            }
            // As with the columns, the lower part comes after the tiles so that it covers their
            // overrun.
            dc->BitBlt(x, y + r + extra + 1, size, h - r - 1, &mem, offset, r + 1, SRCCOPY);
            dc->SetStretchBltMode(oldMode);
        }
    }
    dc->SelectPalette(oldPal, FALSE);
    // The bitmap is taken out of the memory context before that goes away, so that it can be
    // selected again at the next draw.
    mem.SelectObject(old);
}

// ---- scenes

CScreenPlugin::~CScreenPlugin() {
    // The terminate entry is optional; where it exists, it receives the context that the scene's
    // init returned.
    if (m_terminate)
        m_terminate(m_context);
}

static CPalette* ProgramPalette() {
    CHuxApp* app = HuxApp();
    return app && app->m_palette ? app->m_palette : CDibBitmap::GetDefaultPalette();
}

void CScreenPlugin::Paint(SceneWord* block) {
    if (!m_paint)
        return;
    // Only these four words are filled in here; the rest of the block is the caller's, who must
    // supply it large enough for the indices used.
    block[kSceneExtraWidth] = g_extraWidth;
    block[kSceneExtraHeight] = g_extraHeight;
    block[kScenePalette] = reinterpret_cast<SceneWord>(ProgramPalette());
    block[kSceneFont] = reinterpret_cast<SceneWord>(ProgramFont(kFontNormal));
    m_paint(m_context, block);
}

SceneWord CScreenPlugin::Command(SceneWord id, SceneWord wParam, SceneWord lParam, SceneWord extra1) {
    if (!m_command)
        return 0;
    // Unlike Paint, this builds its own block, zeroed so that words not set below read as 0.
    SceneWord block[kSceneBlockWords] = {};
    block[kSceneExtraWidth] = g_extraWidth;
    block[kSceneExtraHeight] = g_extraHeight;
    block[kScenePalette] = reinterpret_cast<SceneWord>(ProgramPalette());
    block[kSceneId] = id;
    block[kSceneWParam] = wParam;
    block[kSceneLParam] = lParam;
    block[kSceneExtra1] = extra1;
    block[kSceneFont] = reinterpret_cast<SceneWord>(ProgramFont(kFontNormal));
    return m_command(m_context, block);
}

namespace {

void* CbLoadBitmap(UINT id) {
    // The scene receives the bitmap as its own and gives it back through CbFree.
    auto* b = new CDibBitmap;
    if (!b->LoadFromResource(id)) {
        delete b;
        return nullptr;
    }
    return b;
}

// Drawn with the colour of its top-left pixel left out.
void CbDrawTrans(void* bitmap, void* dcp, int x, int y) {
    auto* b = static_cast<CDibBitmap*>(bitmap);
    auto* dc = static_cast<CDC*>(dcp);
    if (!b || !dc || b->IsEmpty())
        return;
    int w = b->GetWidth(), h = b->GetHeight();
    CDC image;
    image.CreateCompatibleDC(dc);
    image.SelectObject(b);
    CBitmap maskBits;
    maskBits.CreateBitmap(w, h, 1, 1, nullptr);
    CDC mask;
    mask.CreateCompatibleDC(dc);
    mask.SelectObject(&maskBits);
    // Copying colour to a one-bit bitmap turns pixels of the background colour into 1 and the
    // others into 0, so the mask is 1 where the picture is transparent.
    image.SetBkColor(b->GetPixel(0, 0));
    mask.BitBlt(0, 0, w, h, &image, 0, 0, SRCCOPY);
    // A one-bit source is painted with the text colour for 0 and the background colour for 1, so
    // black and white are needed for the mask to work in SRCAND.
    COLORREF oldBk = dc->SetBkColor(RGB(255, 255, 255));
    COLORREF oldText = dc->SetTextColor(RGB(0, 0, 0));
    // Where the mask is 1, the two XORs cancel out and the old pixel returns. Where it is 0, the
    // AND clears the pixel and the second XOR puts the picture's own there.
    dc->BitBlt(x, y, w, h, &image, 0, 0, SRCINVERT);
    dc->BitBlt(x, y, w, h, &mask, 0, 0, SRCAND);
    dc->BitBlt(x, y, w, h, &image, 0, 0, SRCINVERT);
    dc->SetBkColor(oldBk);
    dc->SetTextColor(oldText);
}

void* CbLoadSkinBitmap(UINT id, int vertical, int split) {
    auto* b = new CSkinBitmap;
    BOOL ok = vertical ? b->LoadVert(id, split) : b->LoadHorz(id, split);
    if (!ok) {
        delete b;
        return nullptr;
    }
    return b;
}

void CbDrawSkinBitmap(void* bitmap, void* dc, int x, int y, int extra, int offset, int size, int tile) {
    if (bitmap)
        static_cast<CSkinBitmap*>(bitmap)->Draw(static_cast<CDC*>(dc), x, y, extra, offset, size, tile);
}

void CbFree(void* bitmap) {
    // Serves the bitmaps of both loaders, so it relies on CSkinBitmap being deletable as a
    // CDibBitmap.
    delete static_cast<CDibBitmap*>(bitmap);
}

void CbText(void* dcp, int x, int y, const char* text, void* font, COLORREF color) {
    auto* dc = static_cast<CDC*>(dcp);
    if (!dc || !text)
        return;
    // A null font means the normal program font. Font, mode and colour are put back afterwards,
    // because the scene goes on using the same context.
    CFont* old = dc->SelectObject(font ? static_cast<CFont*>(font) : ProgramFont(kFontNormal));
    int mode = dc->SetBkMode(TRANSPARENT);
    COLORREF c = dc->SetTextColor(color);
    dc->TextOut(x, y, CString(text));
    dc->SetTextColor(c);
    dc->SetBkMode(mode);
    dc->SelectObject(old);
}

void CbTextBox(void* dcp, int l, int t, int r, int b, const char* text, void* font, COLORREF color,
               UINT format) {
    auto* dc = static_cast<CDC*>(dcp);
    if (!dc || !text)
        return;
    CFont* old = dc->SelectObject(font ? static_cast<CFont*>(font) : ProgramFont(kFontNormal));
    int mode = dc->SetBkMode(TRANSPARENT);
    COLORREF c = dc->SetTextColor(color);
    RECT box{l, t, r, b};
    // DT_NOCLIP is removed so that the text stays inside the box, and DT_NOPREFIX shows an
    // ampersand as written.
    dc->DrawText(CString(text), &box, (format & ~DT_NOCLIP) | DT_NOPREFIX);
    dc->SetTextColor(c);
    dc->SetBkMode(mode);
    dc->SelectObject(old);
}

void CbFill(void* dcp, int l, int t, int r, int b, COLORREF color) {
    // The scene passes right and bottom edges, but FillSolidRect takes a size: 10 to 50 becomes a
    // width of 40.
    if (auto* dc = static_cast<CDC*>(dcp))
        dc->FillSolidRect(l, t, r - l, b - t, color);
}

void CbSetTimer(void* owner, UINT id, UINT ms) {
    if (auto* w = static_cast<CWnd*>(owner))
        w->SetTimer(id, ms);
}

void CbKillTimer(void* owner, UINT id) {
    if (auto* w = static_cast<CWnd*>(owner))
        w->KillTimer(id);
}

void CbInvalidate(void* owner) {
    // FALSE leaves the background unerased before the repaint.
    if (auto* w = static_cast<CWnd*>(owner))
        w->Invalidate(FALSE);
}

void CbSize(void* bitmap, int* width, int* height) {
    auto* b = static_cast<CDibBitmap*>(bitmap);
    *width = b ? b->GetWidth() : 0;
    *height = b ? b->GetHeight() : 0;
}

} // namespace

const SceneCallbacks& SceneProgramCallbacks() {
    // The entries are matched to SceneCallbacks by position, so their order must follow that
    // structure. The table is static because scenes receive its address and may use it after init.
    static const SceneCallbacks callbacks = {
        &CbLoadBitmap, &CbLoadBitmap, &CbDrawTrans, &CbLoadSkinBitmap, &CbDrawSkinBitmap, &CbFree,   &CbText,
        &CbFill,       &CbSetTimer,   &CbKillTimer, &CbInvalidate,     &CbSize,           &CbTextBox};
    return callbacks;
}

CScreenPlugin* CSkinReader::LoadScreenPlugin(const char* name, CWnd* owner) {
    if (!m_module || !name)
        return nullptr;
    CString n(name);
    // For a scene named X the entries are Init_X, Paint_X, Command_X and Terminate_X; the first
    // two are required, the others may be missing.
    auto init = reinterpret_cast<SceneInitFn>(GetProcAddress(m_module, CString("Init_") + n));
    if (!init)
        return nullptr;
    SceneWord context = init(owner, &SceneProgramCallbacks(), this);
    auto paint = reinterpret_cast<ScenePaintFn>(GetProcAddress(m_module, CString("Paint_") + n));
    auto command = reinterpret_cast<SceneCommandFn>(GetProcAddress(m_module, CString("Command_") + n));
    auto terminate = reinterpret_cast<SceneTerminateFn>(GetProcAddress(m_module, CString("Terminate_") + n));
    // A context of 0 counts as a failed init. Terminate is called even then, so a scene must
    // accept 0 there.
    if (context == 0 || !paint) {
        if (terminate)
            terminate(context);
        return nullptr;
    }
    // The caller owns the plugin and must delete it before the library is unloaded, since its
    // destructor calls into that library.
    return new CScreenPlugin(context, paint, command, terminate);
}

#pragma once
// Skin values by string id over the resource modules (skin first, then the program): texts,
// numbers and colours, points, rectangles and lists; the coordinate rules that make layouts follow
// the window; bitmaps that widen; and the scenes of the skin library.
#include <vector>

#include "platform/gui/SceneInterface.h"
#include "ui/DibBitmap.h"

class CWnd;
class CScreenPlugin;

// A coordinate against the extra size of its axis: negative ones are anchored to the right or
// bottom edge, "c" ones (flag 0x40000000) are centred, others stay.
constexpr LONG kSkinCentred = 0x40000000;
LONG SkinResolveCoord(LONG v, int extra);
RECT SkinResolveRect(const RECT& r, int extraWidth, int extraHeight);
POINT SkinResolvePoint(const POINT& p, int extraWidth, int extraHeight);
// The same against the main frame's extras.
RECT SkinResolveRect(const RECT& r);
POINT SkinResolvePoint(const POINT& p);

class CSkinReader {
public:
    // module: the skin library (null: only the resource modules).
    explicit CSkinReader(void* module = nullptr) : m_module(module) {}
    virtual ~CSkinReader();
    CSkinReader(const CSkinReader&) = delete;
    CSkinReader& operator=(const CSkinReader&) = delete;

    // Every number of the text; a value with fewer than the caller needs reads as zeros there.
    virtual std::vector<int> GetIntList(UINT id);
    virtual RECT GetRect(UINT id);
    virtual POINT GetPoint(UINT id);
    // "RGB(r, g, b)" as a colour word, else the decimal number.
    virtual COLORREF GetColor(UINT id);
    virtual CString GetString(UINT id);

    CScreenPlugin* LoadScreenPlugin(const char* name, CWnd* owner);

    static COLORREF ParseNumber(const char* text);
    // n coordinates of the text, with the flag of "c" ones; missing ones are 0.
    static void ParseCoords(const char* text, LONG* out, int n);
    static std::vector<int> ParseIntList(const char* text);

    void* m_module;
};

// The reader of the application, or one over the resource modules alone.
CSkinReader& SkinValues();

class CSkinBitmap : public CDibBitmap {
public:
    BOOL LoadHorz(UINT id, int column);
    BOOL LoadVert(UINT id, int row);
    // Copies the bitmap to (x, y), widened (split column) or heightened (split row) by extra
    // pixels; size -1 is the whole other side, tile -1 is 10.
    void Draw(CDC* dc, int x, int y, int extra, int offset = 0, int size = -1, int tile = -1);
    int m_width = 0;
    int m_height = 0;
    int m_splitColumn = 0;
    int m_splitRow = 0;
};

class CScreenPlugin {
public:
    CScreenPlugin(SceneWord context, ScenePaintFn paint, SceneCommandFn command, SceneTerminateFn terminate)
        : m_context(context), m_paint(paint), m_command(command), m_terminate(terminate) {}
    ~CScreenPlugin();
    CScreenPlugin(const CScreenPlugin&) = delete;
    CScreenPlugin& operator=(const CScreenPlugin&) = delete;
    // block holds kSceneBlockWords words; the program fills the extras, palette and font.
    void Paint(SceneWord* block);
    SceneWord Command(SceneWord id, SceneWord wParam, SceneWord lParam, SceneWord extra1 = 0);

    SceneWord m_context;
    ScenePaintFn m_paint;
    SceneCommandFn m_command;
    SceneTerminateFn m_terminate;
};

// The functions scenes draw with.
const SceneCallbacks& SceneProgramCallbacks();

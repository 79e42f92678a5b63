#pragma once
// The binding between the program and the animated scenes of the skin library: the entry points
// "Init_", "Paint_", "Command_" and "Terminate_" followed by the scene's name, the table of
// program functions a scene draws with, and the parameter blocks. Every word of a block is
// pointer-sized, since words carry object pointers; so is a scene's context.
#include <cstdint>

#include "platform/base/types.h"

typedef intptr_t SceneWord;
constexpr int kSceneBlockWords = 24;

// Words of a block. The program fills the extras, the palette, the font and (for commands) the
// id and its two values; each screen fills the words its scenes read.
enum SceneBlockWord : int {
    kSceneDc = 0,          // paint: the drawing context (CDC*)
    kSceneExtraWidth = 1,  // client width beyond 642
    kSceneExtraHeight = 2, // client height beyond 482
    kScenePalette = 3,     // the program palette (CPalette*)
    kSceneId = 4,          // command: its id
    kSceneWParam = 5,      // command: first value
    kSceneLParam = 6,      // command: second value
    kSceneValue = 4,       // paint: the screen's value word (posted letters, a flat's state bits ...)
    kSceneText = 5,        // paint: a text (const char*, Windows-1250) or 0
    kSceneExtra1 = 8,      // paint and command: further values of a screen (progress per mille ...)
    kSceneExtra2 = 9,
    kSceneExtra3 = 10,
    kSceneFont = 16, // the program's normal font (CFont*)
};

// Format flags a scene passes to drawTextBox: the same values as the layer's DT_ flags.
enum : UINT {
    kSceneTextCentre = 0x1,
    kSceneTextRight = 0x2,
    kSceneTextVCentre = 0x4,
    kSceneTextSingleLine = 0x20,
    kSceneTextEllipsis = 0x8000,
};

// The program functions a scene draws with, in this order; bitmaps are the program's objects,
// which the scene hands back to be freed.
struct SceneCallbacks {
    void* (*loadBitmap)(UINT id);
    void* (*loadTransBitmap)(UINT id);
    void (*drawTransBitmap)(void* bitmap, void* dc, int x, int y);
    void* (*loadSkinBitmap)(UINT id, int vertical, int split);
    void (*drawSkinBitmap)(void* bitmap, void* dc, int x, int y, int extra, int offset, int size, int tile);
    // Beyond the five: freeing a bitmap, text, filled rectangles and the owner window's timers
    // and repainting.
    void (*freeBitmap)(void* bitmap);
    void (*drawText)(void* dc, int x, int y, const char* text, void* font, COLORREF color);
    void (*fillRect)(void* dc, int left, int top, int right, int bottom, COLORREF color);
    void (*setTimer)(void* owner, UINT id, UINT ms);
    void (*killTimer)(void* owner, UINT id);
    void (*invalidate)(void* owner);
    // Size of a bitmap loaded above.
    void (*bitmapSize)(void* bitmap, int* width, int* height);
    // Text inside a box, kept to it, with the DT_ format flags of the layer's DrawText.
    void (*drawTextBox)(void* dc, int left, int top, int right, int bottom, const char* text, void* font,
                        COLORREF color, UINT format);
};

typedef SceneWord (*SceneInitFn)(void* owner, const SceneCallbacks* callbacks, void* reader);
typedef void (*ScenePaintFn)(SceneWord context, SceneWord* block);
typedef SceneWord (*SceneCommandFn)(SceneWord context, SceneWord* block);
typedef void (*SceneTerminateFn)(SceneWord context);

// The skin library's resources: the string table and the resources of the program's format.
struct ResourceString;
struct ResourceBlob;
typedef void (*SkinTablesFn)(const ResourceString** strings, size_t* nStrings, const ResourceBlob** blobs,
                             size_t* nBlobs);
#define SKIN_TABLES_ENTRY "SkinResourceTables"

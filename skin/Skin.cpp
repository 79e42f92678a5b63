// The skin's scenes: "Welcome" draws the house and answers for its spots, "Ajto" draws a flat's
// door, name plate, lamp and letterbox, "Online" the transfer's progress. They draw only through
// the program's functions they are given.
#include <initializer_list>
#include <new>

#include "platform/gui/SceneInterface.h"

#define SKIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Spot {
    int left, top, right, bottom;
    int id;
};

int SpotAt(const Spot* spots, int n, int x, int y) {
    for (int i = 0; i < n; ++i)
        if (x >= spots[i].left && x < spots[i].right && y >= spots[i].top && y < spots[i].bottom)
            return spots[i].id;
    return 0;
}

const COLORREF kSky = RGB(153, 204, 255), kGrass = RGB(102, 204, 51);

// ---- the house

struct House {
    const SceneCallbacks* cb;
    void* owner;
    void* background;
    void* flag;
};

// The spots of the house picture, in its own coordinates (642 x 482).
const Spot kHouseSpots[] = {
    {14, 14, 64, 110, 1303},    // the exit door
    {78, 24, 146, 80, 1312},    // the zurrog
    {474, 34, 550, 74, 1313},   // the "HUX" sign: about the program
    {568, 22, 620, 118, 1399},  // the help figure
    {300, 400, 342, 472, 1319}, // the mailbox
    {440, 410, 480, 456, 1315}, // the tips bulb
    {506, 400, 586, 466, 1450}, // the cat: tips
};

} // namespace

SKIN_EXPORT SceneWord Init_Welcome(void* owner, const SceneCallbacks* cb, void*) {
    if (!cb)
        return 0;
    auto* h =
        new (std::nothrow) House{cb, owner, cb->loadSkinBitmap(3000, 0, 0), cb->loadSkinBitmap(3001, 0, 0)};
    return reinterpret_cast<SceneWord>(h);
}

SKIN_EXPORT void Paint_Welcome(SceneWord context, SceneWord* block) {
    auto* h = reinterpret_cast<House*>(context);
    void* dc = reinterpret_cast<void*>(block[kSceneDc]);
    if (!h || !dc)
        return;
    int ew = (int)block[kSceneExtraWidth], eh = (int)block[kSceneExtraHeight];
    int ox = ew / 2, oy = eh / 2;
    // Sky above and grass below whatever the window's size.
    h->cb->fillRect(dc, 0, 0, 642 + ew + 2, oy + 392, kSky);
    h->cb->fillRect(dc, 0, oy + 392, 642 + ew + 2, 482 + eh + 2, kGrass);
    h->cb->drawSkinBitmap(h->background, dc, ox, oy, 0, 0, -1, -1);
    if (block[kSceneValue] > 0)
        h->cb->drawSkinBitmap(h->flag, dc, ox + 342, oy + 384, 0, 0, -1, -1);
}

SKIN_EXPORT SceneWord Command_Welcome(SceneWord context, SceneWord* block) {
    auto* h = reinterpret_cast<House*>(context);
    if (!h)
        return 0;
    switch (block[kSceneId]) {
    case 3: {
        const int* xym = reinterpret_cast<const int*>(block[kSceneWParam]);
        if (!xym)
            return 0;
        int x = xym[0] - (int)block[kSceneExtraWidth] / 2, y = xym[1] - (int)block[kSceneExtraHeight] / 2;
        return SpotAt(kHouseSpots, (int)(sizeof(kHouseSpots) / sizeof(kHouseSpots[0])), x, y);
    }
    default:
        return 0;
    }
}

SKIN_EXPORT void Terminate_Welcome(SceneWord context) {
    auto* h = reinterpret_cast<House*>(context);
    if (!h)
        return;
    h->cb->freeBitmap(h->background);
    h->cb->freeBitmap(h->flag);
    delete h;
}

// ---- a flat

namespace {

struct Flat {
    const SceneCallbacks* cb;
    void* doorEmpty;
    void* doorOccupied;
    void* lamp;
    void* letterbox;
};

enum : SceneWord { kLampLit = 1, kHasMail = 2, kOccupied = 4, kPending = 8 };

} // namespace

SKIN_EXPORT SceneWord Init_Ajto(void*, const SceneCallbacks* cb, void*) {
    if (!cb)
        return 0;
    auto* f = new (std::nothrow) Flat{cb, cb->loadSkinBitmap(3010, 0, 0), cb->loadSkinBitmap(3011, 0, 0),
                                      cb->loadSkinBitmap(3012, 0, 1), cb->loadSkinBitmap(3013, 0, 1)};
    return reinterpret_cast<SceneWord>(f);
}

SKIN_EXPORT void Paint_Ajto(SceneWord context, SceneWord* block) {
    auto* f = reinterpret_cast<Flat*>(context);
    void* dc = reinterpret_cast<void*>(block[kSceneDc]);
    if (!f || !dc)
        return;
    SceneWord state = block[kSceneValue];
    bool occupied = (state & kOccupied) != 0;
    f->cb->drawSkinBitmap(occupied ? f->doorOccupied : f->doorEmpty, dc, 0, 0, 0, 0, -1, -1);
    if (occupied) {
        f->cb->drawSkinBitmap(f->lamp, dc, 35, 2, 0, (state & kLampLit) ? 30 : 0, 30, -1);
        f->cb->drawSkinBitmap(f->letterbox, dc, 33, 118, 0, (state & kHasMail) ? 20 : 0, 20, -1);
        // The name stays on the plate drawn on the door (6, 40, 88 x 18); a long one is cut short.
        const char* plate = reinterpret_cast<const char*>(block[kSceneText]);
        if (plate && f->cb->drawTextBox)
            f->cb->drawTextBox(
                dc, 9, 41, 91, 57, plate, reinterpret_cast<void*>(block[kSceneFont]), RGB(0, 0, 0),
                kSceneTextCentre | kSceneTextVCentre | kSceneTextSingleLine | kSceneTextEllipsis);
    } else if (state & kPending) {
        f->cb->fillRect(dc, 40, 44, 60, 56, RGB(255, 255, 102));
    }
}

SKIN_EXPORT SceneWord Command_Ajto(SceneWord context, SceneWord* block) {
    auto* f = reinterpret_cast<Flat*>(context);
    if (!f || block[kSceneId] != 3)
        return 0;
    const int* xym = reinterpret_cast<const int*>(block[kSceneWParam]);
    int flat = (int)block[kSceneExtra1];
    if (!xym || flat < 1 || flat > 5)
        return 0;
    const Spot spots[] = {
        {35, 2, 65, 32, 1420 + flat}, {33, 118, 67, 138, 1440 + flat}, {18, 34, 82, 158, 1430 + flat}};
    return SpotAt(spots, 3, xym[0], xym[1]);
}

SKIN_EXPORT void Terminate_Ajto(SceneWord context) {
    auto* f = reinterpret_cast<Flat*>(context);
    if (!f)
        return;
    for (void* b : {f->doorEmpty, f->doorOccupied, f->lamp, f->letterbox})
        f->cb->freeBitmap(b);
    delete f;
}

// ---- the transfer

namespace {

struct Transfer {
    const SceneCallbacks* cb;
    void* owner;
    int state;
    int progress[3];
};

// The door back to the house and the help figure, in the band along the top.
const Spot kTransferSpots[] = {
    {14, 4, 44, 38, 1309},   // the exit door
    {596, 4, 628, 38, 1399}, // the help figure
};

} // namespace

SKIN_EXPORT SceneWord Init_Online(void* owner, const SceneCallbacks* cb, void*) {
    if (!cb)
        return 0;
    return reinterpret_cast<SceneWord>(new (std::nothrow) Transfer{cb, owner, 0, {0, 0, 0}});
}

// Three bars, one per progress value (0 to 1000), right of the lamps and below the banner, each
// with its name:
// sending the letters, receiving the adverts, fetching the mail (Windows-1250 text).
const char* const kBarNames[3] = {"Levelek k\xfcld\xe9se", "Rekl\xe1mok fogad\xe1sa",
                                  "Levelek let\xf6lt\xe9se"};

SKIN_EXPORT void Paint_Online(SceneWord context, SceneWord* block) {
    auto* t = reinterpret_cast<Transfer*>(context);
    void* dc = reinterpret_cast<void*>(block[kSceneDc]);
    if (!t || !dc)
        return;
    const int extraW = (int)block[kSceneExtraWidth], extraH = (int)block[kSceneExtraHeight];
    int ox = extraW / 2, oy = extraH / 2;
    // Beside the tall background piece the same bands run on to the window's edges: the navy
    // band along the top, the sky, and the grass above the bottom piece.
    const int width = 642 + extraW, bottom = 482 + extraH - 60;
    for (int side = 0; side < 2; ++side) {
        int l = side ? ox + 642 : 0, r = side ? width : ox;
        if (l >= r)
            continue;
        t->cb->fillRect(dc, l, 0, r, 40, RGB(0, 0, 102));
        t->cb->fillRect(dc, l, 40, r, bottom - 40, RGB(153, 204, 255));
        t->cb->fillRect(dc, l, bottom - 40, r, bottom, RGB(102, 204, 51));
    }
    // The door in the top band's left corner, the help figure's "?" in its right one.
    t->cb->fillRect(dc, 14, 4, 44, 38, RGB(153, 102, 51));
    t->cb->fillRect(dc, 36, 20, 40, 24, RGB(255, 204, 0));
    t->cb->fillRect(dc, extraW + 596, 4, extraW + 628, 38, RGB(255, 204, 0));
    if (t->cb->drawText)
        t->cb->drawText(dc, extraW + 607, 12, "?", reinterpret_cast<void*>(block[kSceneFont]),
                        RGB(0, 0, 102));
    static const COLORREF colours[3] = {RGB(0, 102, 204), RGB(0, 153, 51), RGB(204, 102, 0)};
    for (int i = 0; i < 3; ++i) {
        int value = (int)block[kSceneExtra1 + i];
        if (value < 0)
            value = 0;
        if (value > 1000)
            value = 1000;
        int left = ox + 300, top = oy + 78 + i * 22, width = 280;
        if (t->cb->drawTextBox)
            t->cb->drawTextBox(dc, ox + 160, top - 2, left - 8, top + 16, kBarNames[i],
                               reinterpret_cast<void*>(block[kSceneFont]), RGB(0, 0, 102),
                               kSceneTextRight | kSceneTextVCentre | kSceneTextSingleLine |
                                   kSceneTextEllipsis);
        t->cb->fillRect(dc, left - 1, top - 1, left + width + 1, top + 15, RGB(0, 0, 51));
        t->cb->fillRect(dc, left, top, left + width, top + 14, RGB(255, 255, 255));
        t->cb->fillRect(dc, left, top, left + width * value / 1000, top + 14, colours[i]);
    }
}

SKIN_EXPORT SceneWord Command_Online(SceneWord context, SceneWord* block) {
    auto* t = reinterpret_cast<Transfer*>(context);
    if (!t)
        return 0;
    switch (block[kSceneId]) {
    case 4:
        t->progress[0] = (int)block[kSceneWParam];
        t->progress[1] = (int)block[kSceneLParam];
        t->progress[2] = (int)block[kSceneExtra1];
        if (t->cb->invalidate)
            t->cb->invalidate(t->owner);
        return 0;
    case 5:
        t->state = (int)block[kSceneWParam];
        return 0;
    case 2: {
        const int* xym = reinterpret_cast<const int*>(block[kSceneWParam]);
        if (!xym)
            return 0;
        // The door keeps to the left corner, the help figure to the right one.
        const int extraW = (int)block[kSceneExtraWidth];
        if (int id = SpotAt(kTransferSpots, 1, xym[0], xym[1]))
            return id;
        return SpotAt(kTransferSpots + 1, 1, xym[0] - extraW, xym[1]);
    }
    default:
        return 0;
    }
}

SKIN_EXPORT void Terminate_Online(SceneWord context) {
    delete reinterpret_cast<Transfer*>(context);
}

#pragma once
// Cursors: the standard shapes (IDC_...), cursors from the resources (the images of a drag),
// the cursor a window shows while it holds the mouse, and the wait cursor.
#include "platform/gui/CWnd.h"

// A "Cursor" resource: image bytes (PNG or BMP) with the hot spot at their centre, or where a
// PNG's "HotSpot" text ("x y") puts it; null when no module has it or it is no image. Loaded
// cursors live as long as the process.
HCURSOR LoadCursorResource(UINT id);
// The cursor of the window that holds the mouse (or else of the window under it) until the
// next call; the one it replaces.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The number of wait cursors begun and not yet ended.
int AfxWaitCursorDepth();

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore();
};

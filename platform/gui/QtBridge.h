#pragma once
// Inside the layer only: the toolkit side of windows, drawing and text. Nothing above
// platform/gui includes this header.
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <map>
#include <vector>

#include "platform/gui/CWnd.h"
#include "platform/gui/Gdi.h"

class CMenu;

QString ToQString(const CString& text);
QString ToQString(const char* text, int count);
CString FromQString(const QString& text);
inline QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline COLORREF FromQColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}
inline QRect ToQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
inline RECT FromQRect(const QRect& r) {
    return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}
// The toolkit font for a font object; a null font gives the system font.
QFont ToQFont(const CFont* font);
QFont DefaultGuiFont();

// Widget kinds behind the window classes.
enum class WidgetKind {
    Generic,
    Static,
    PushButton,
    OwnerDraw,
    CheckBox,
    RadioButton,
    GroupBox,
    LineEdit,
    TextEdit,
    ComboBox,
    ListBox,
    Header,
    ListView,
    DateTime,
    UpDown,
    Progress,
    ScrollBar
};

class WidgetLink;

struct WndImpl {
    CWnd* wnd = nullptr;
    QWidget* widget = nullptr;
    WidgetLink* link = nullptr;
    HWND handle = nullptr;
    WidgetKind kind = WidgetKind::Generic;
    CString className;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    bool topLevel = false;
    bool destroying = false;
    bool inPaintEvent = false;
    bool quiet = false; // no notifications while the control is being made
    WNDPROC proc = nullptr;
    UINT classStyle = 0;
    bool hasBackground = false;
    COLORREF background = 0;
    // Drawing: the client area's image, the part still to paint and whether to erase it.
    QImage backing;
    QRegion invalid;
    bool erase = false;
    bool drawnOutsidePaint = false;
    bool paintedThisCycle = false;
    std::map<UINT_PTR, int> timers;   // id -> toolkit timer id
    std::map<UINT_PTR, UINT> timerMs; // id -> its interval
    CFont* font = nullptr;
    QSize lastSize{-1, -1};
    QPoint lastPos{-100000, -100000};
    CMenu* systemMenu = nullptr;
    int droppedHeight = 0;
    int textLimit = 0;
    CString text; // generic windows keep their text themselves
    // The non-client strip on the right that WM_NCCALCSIZE asked for (0: none), its widget and
    // the image a window context draws on.
    int frameRight = 0;
    QPointer<QWidget> frame;
    QImage frameImage;
    bool framePainting = false;
    QImage& FrameImage();

    QImage& Backing();
    void ResizeBacking();
    void Invalidate(const QRegion& r, bool eraseToo);
    QRect ClientQRect() const;
    // Client origin relative to the window's own widget (top-level frames have none).
    static WndImpl* Of(const CWnd* wnd) { return wnd ? wnd->Impl() : nullptr; }
};

// The part every widget of a window has: its window and the toolkit's own handling.
class WidgetLink {
public:
    virtual ~WidgetLink();
    virtual bool BaseEvent(QEvent* e) = 0;
    WndImpl* impl = nullptr;
    QWidget* self = nullptr;
};

WndImpl* ImplOfWidget(QWidget* w);
// The nearest window at or above a toolkit widget (for the toolkit's inner parts of a control).
CWnd* WindowOfWidget(QObject* o);
// Runs an event through the window's procedure; false when it is not a window event.
bool DispatchWidgetEvent(WidgetLink* link, QEvent* e);

template <class Base> class WndWidget : public Base, public WidgetLink {
public:
    template <class... A> explicit WndWidget(A&&... args) : Base(std::forward<A>(args)...) { self = this; }
    ~WndWidget() override;
    bool BaseEvent(QEvent* e) override { return Base::event(e); }

protected:
    bool event(QEvent* e) override {
        if (impl && DispatchWidgetEvent(this, e))
            return true;
        return Base::event(e);
    }
};

void WidgetGone(WidgetLink* link);
template <class Base> WndWidget<Base>::~WndWidget() {
    WidgetGone(this);
}

// Drawing target of a device context.
struct BitmapData {
    QImage image;
    bool mono = false;
};
struct RegionData {
    QRegion region;
};
QImage& TargetImageOf(CDC* dc);
// Makes the context draw with a painter that is already drawing (a print job's page, an edit's
// text area) on a device of that size and resolution.
void AttachPainter(CDC* dc, QPainter* painter, QSize page, int dpiX, int dpiY);
void ApplyCtlColor(WndImpl* impl);

// The layer's application: made when first needed.
void EnsureApplication();

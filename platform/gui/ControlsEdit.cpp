// Edits: single-line and multi-line, the latter with CR LF line ends in the program's text.
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

#include "platform/gui/ControlsEdit.h"
#include "platform/gui/ControlsInternal.h"

namespace {

class LineEditWidget : public WndWidget<QLineEdit> {
public:
    using WndWidget<QLineEdit>::WndWidget;
};
class TextEditWidget : public WndWidget<QPlainTextEdit> {
public:
    using WndWidget<QPlainTextEdit>::WndWidget;
    void SetRightMargin(int right) { setViewportMargins(0, 0, right, 0); }

protected:
    // A transparent edit lets its window draw the background (WM_ERASEBKGND) under the text.
    void paintEvent(QPaintEvent* e) override {
        if (impl && impl->wnd && (impl->exStyle & WS_EX_TRANSPARENT) && ::IsWindow(impl->handle)) {
            CClientDC dc(impl->wnd);
            if (impl->wnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0)) {
                QPainter p(viewport());
                QRect v = viewport()->geometry();
                p.drawImage(QPoint(0, 0), impl->Backing(), QRect(v.topLeft(), v.size()));
            }
        }
        QPlainTextEdit::paintEvent(e);
    }
};

QString ToEditText(const CString& text) {
    QString s = ToQString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}
CString FromEditText(const QString& s) {
    QString t = s;
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return FromQString(t);
}
// A position in the program's text (CR LF counts 2) to one in the widget's text, and back.
int ToEditPos(const QString& qtext, int pos) {
    int bytes = 0;
    for (int i = 0; i < qtext.size(); ++i) {
        int w = qtext[i] == QLatin1Char('\n') ? 2 : 1;
        if (bytes + w > pos)
            return i;
        bytes += w;
    }
    return (int)qtext.size();
}
int FromEditPos(const QString& qtext, int pos) {
    int bytes = 0;
    for (int i = 0; i < pos && i < qtext.size(); ++i)
        bytes += qtext[i] == QLatin1Char('\n') ? 2 : 1;
    return bytes;
}

QWidget* Create(WndImpl* impl, QWidget* parent, Qt::FocusPolicy focus) {
    if (impl->kind == WidgetKind::LineEdit) {
        auto* e = new LineEditWidget(parent);
        e->setFocusPolicy(focus);
        QObject::connect(e, &QLineEdit::textChanged, e, [e] {
            if (e->impl)
                GuiInternal::NotifyParent(e->impl, EN_CHANGE);
        });
        return e;
    }
    auto* e = new TextEditWidget(parent);
    e->setFocusPolicy(focus);
    e->setTabChangesFocus(!(impl->style & ES_WANTRETURN));
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [e] {
        if (e->impl)
            GuiInternal::NotifyParent(e->impl, EN_CHANGE);
    });
    // Scrolls that follow the caret move the bar with its signals blocked, so the view's
    // own update request is watched too; each new top line is told once.
    auto scrolled = [e] {
        int top = e->verticalScrollBar()->value();
        if (top == e->property("notifiedTop").toInt())
            return;
        e->setProperty("notifiedTop", top);
        if (e->impl)
            GuiInternal::NotifyParent(e->impl, EN_VSCROLL);
    };
    QObject::connect(e->verticalScrollBar(), &QScrollBar::valueChanged, e, scrolled);
    QObject::connect(e, &QPlainTextEdit::updateRequest, e, [scrolled](const QRect&, int dy) {
        if (dy)
            scrolled();
    });
    return e;
}

void ApplyStyle(WndImpl* impl) {
    DWORD s = impl->style;
    if (impl->kind == WidgetKind::LineEdit) {
        auto* e = static_cast<QLineEdit*>(impl->widget);
        e->setAlignment((s & ES_RIGHT) ? Qt::AlignRight : (s & ES_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft);
        e->setReadOnly((s & ES_READONLY) != 0);
        e->setEchoMode((s & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
        if (s & ES_NUMBER)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        e->setFrame((impl->exStyle & WS_EX_CLIENTEDGE) || (s & WS_BORDER));
        return;
    }
    auto* e = static_cast<QPlainTextEdit*>(impl->widget);
    e->setReadOnly((s & ES_READONLY) != 0);
    // A window that draws its own bar in a non-client strip keeps the scroll range only.
    bool ownBar = impl->frameRight > 0;
    e->setVerticalScrollBarPolicy((s & WS_VSCROLL) && !ownBar ? Qt::ScrollBarAsNeeded
                                                              : Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy((s & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    e->setLineWrapMode((s & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                           : QPlainTextEdit::WidgetWidth);
    if (ownBar || (!(impl->exStyle & WS_EX_CLIENTEDGE) && !(s & WS_BORDER)))
        e->setFrameShape(QFrame::NoFrame);
    static_cast<TextEditWidget*>(e)->SetRightMargin(impl->frameRight);
}

CString GetText(WndImpl* impl) {
    if (impl->kind == WidgetKind::LineEdit)
        return FromQString(static_cast<QLineEdit*>(impl->widget)->text());
    return FromEditText(static_cast<QPlainTextEdit*>(impl->widget)->toPlainText());
}

void SetText(WndImpl* impl, const CString& text) {
    if (impl->kind == WidgetKind::LineEdit) {
        auto* e = static_cast<QLineEdit*>(impl->widget);
        QString s = ToQString(text);
        if (e->maxLength() < s.size())
            s = s.left(e->maxLength());
        e->setText(s);
        return;
    }
    static_cast<QPlainTextEdit*>(impl->widget)->setPlainText(ToEditText(text));
}

void Focus(WndImpl* impl, bool gotFocus) {
    GuiInternal::NotifyParent(impl, gotFocus ? EN_SETFOCUS : EN_KILLFOCUS);
}

bool DefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    QWidget* widget = impl->widget;
    auto* line = impl->kind == WidgetKind::LineEdit ? static_cast<QLineEdit*>(widget) : nullptr;
    auto* text = impl->kind == WidgetKind::TextEdit ? static_cast<QPlainTextEdit*>(widget) : nullptr;
    switch (m) {
    case WM_VSCROLL: {
        if (!text)
            return false;
        QScrollBar* bar = text->verticalScrollBar();
        int page = std::max(1, bar->pageStep());
        switch (LOWORD(w)) {
        case SB_LINEUP:
            bar->setValue(bar->value() - 1);
            break;
        case SB_LINEDOWN:
            bar->setValue(bar->value() + 1);
            break;
        case SB_PAGEUP:
            bar->setValue(bar->value() - page);
            break;
        case SB_PAGEDOWN:
            bar->setValue(bar->value() + page);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            bar->setValue((int)HIWORD(w));
            break;
        case SB_TOP:
            bar->setValue(bar->minimum());
            break;
        case SB_BOTTOM:
            bar->setValue(bar->maximum());
            break;
        default:
            break;
        }
        return true;
    }

    case EM_SETSEL:
        if (line) {
            int len = (int)line->text().size();
            int a = (int)(INT_PTR)w, b = (int)l;
            if (a < 0) {
                line->deselect();
                return true;
            }
            if (b < 0 || b > len)
                b = len;
            a = std::min(a, len);
            line->setSelection(a, b - a);
        } else if (text) {
            QString all = text->toPlainText();
            int a = (int)(INT_PTR)w, b = (int)l;
            QTextCursor c = text->textCursor();
            if (a < 0) {
                c.clearSelection();
            } else {
                int qa = ToEditPos(all, a);
                int qb = b < 0 ? (int)all.size() : ToEditPos(all, b);
                c.setPosition(qa);
                c.setPosition(qb, QTextCursor::KeepAnchor);
            }
            text->setTextCursor(c);
        }
        return true;
    case EM_GETSEL: {
        int a = 0, b = 0;
        if (line) {
            if (line->hasSelectedText()) {
                a = line->selectionStart();
                b = a + (int)line->selectedText().size();
            } else {
                a = b = line->cursorPosition();
            }
        } else if (text) {
            QString all = text->toPlainText();
            QTextCursor c = text->textCursor();
            a = FromEditPos(all, c.selectionStart());
            b = FromEditPos(all, c.selectionEnd());
        }
        if (w)
            *reinterpret_cast<DWORD*>(w) = (DWORD)a;
        if (l)
            *reinterpret_cast<DWORD*>(l) = (DWORD)b;
        *r = MAKELONG(a, b);
        return true;
    }
    case EM_REPLACESEL: {
        QString s = ToQString(TextArg(l));
        if (line)
            line->insert(s);
        else if (text)
            text->insertPlainText(s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        return true;
    }
    case EM_LIMITTEXT:
        impl->textLimit = (int)w;
        if (line)
            line->setMaxLength(w ? (int)w : 32767);
        return true;
    case EM_GETLIMITTEXT:
        *r = impl->textLimit ? impl->textLimit : (line ? 32767 : 30000);
        return true;
    case EM_SETREADONLY:
        impl->style = w ? (impl->style | ES_READONLY) : (impl->style & ~ES_READONLY);
        if (line)
            line->setReadOnly(w != 0);
        if (text)
            text->setReadOnly(w != 0);
        *r = TRUE;
        return true;
    case EM_GETLINECOUNT:
        *r = text ? text->document()->blockCount() : 1;
        return true;
    case EM_LINEINDEX: {
        if (!text) {
            *r = 0;
            return true;
        }
        int lineNo = (int)(INT_PTR)w;
        QString all = text->toPlainText();
        if (lineNo < 0)
            lineNo = text->textCursor().blockNumber();
        QTextBlock blk = text->document()->findBlockByNumber(lineNo);
        *r = blk.isValid() ? FromEditPos(all, blk.position()) : -1;
        return true;
    }
    case EM_LINELENGTH: {
        if (line) {
            *r = line->text().size();
            return true;
        }
        if (!text)
            return true;
        QString all = text->toPlainText();
        int pos = (int)(INT_PTR)w;
        QTextBlock blk =
            pos < 0 ? text->textCursor().block() : text->document()->findBlock(ToEditPos(all, pos));
        *r = blk.isValid() ? blk.length() - 1 : 0;
        return true;
    }
    case EM_LINEFROMCHAR: {
        if (!text)
            return true;
        QString all = text->toPlainText();
        int pos = (int)(INT_PTR)w;
        QTextBlock blk =
            pos < 0 ? text->textCursor().block() : text->document()->findBlock(ToEditPos(all, pos));
        *r = blk.isValid() ? blk.blockNumber() : 0;
        return true;
    }
    case EM_GETMODIFY:
        *r = line ? line->isModified() : text ? text->document()->isModified() : 0;
        return true;
    case EM_SETMODIFY:
        if (line)
            line->setModified(w != 0);
        if (text)
            text->document()->setModified(w != 0);
        return true;
    case EM_SETPASSWORDCHAR:
        if (line)
            line->setEchoMode(w ? QLineEdit::Password : QLineEdit::Normal);
        return true;
    case EM_CANUNDO:
        *r = line ? line->isUndoAvailable() : text ? text->document()->isUndoAvailable() : 0;
        return true;
    case EM_UNDO:
    case WM_UNDO:
        if (line)
            line->undo();
        if (text)
            text->undo();
        *r = TRUE;
        return true;
    case WM_CUT:
        if (line)
            line->cut();
        if (text)
            text->cut();
        return true;
    case WM_COPY:
        if (line)
            line->copy();
        if (text)
            text->copy();
        return true;
    case WM_PASTE:
        if (line)
            line->paste();
        if (text)
            text->paste();
        return true;
    case WM_CLEAR:
        if (line)
            line->del();
        if (text)
            text->textCursor().removeSelectedText();
        return true;
    case EM_SCROLLCARET:
        if (text)
            text->ensureCursorVisible();
        return true;
    default:
        return false;
    }
}

} // namespace

const ControlFamily& EditFamily() {
    static const ControlFamily f{Create, ApplyStyle, GetText, SetText, DefProc, Focus};
    return f;
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Edit", nullptr, style, rect, parent, id);
}
void CEdit::SetSel(int start, int end, BOOL) {
    SendMessage(EM_SETSEL, (WPARAM)(INT_PTR)start, end);
}
void CEdit::GetSel(int& start, int& end) const {
    DWORD a = 0, b = 0;
    const_cast<CEdit*>(this)->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a),
                                          reinterpret_cast<LPARAM>(&b));
    start = (int)a;
    end = (int)b;
}
DWORD CEdit::GetSel() const {
    return (DWORD) const_cast<CEdit*>(this)->SendMessage(EM_GETSEL);
}
void CEdit::ReplaceSel(LPCTSTR text, BOOL canUndo) {
    SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
}
void CEdit::LimitText(int max) {
    SendMessage(EM_LIMITTEXT, (WPARAM)max);
}
UINT CEdit::GetLimitText() const {
    return (UINT) const_cast<CEdit*>(this)->SendMessage(EM_GETLIMITTEXT);
}
BOOL CEdit::SetReadOnly(BOOL readOnly) {
    return (BOOL)SendMessage(EM_SETREADONLY, readOnly);
}
int CEdit::GetLineCount() const {
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_GETLINECOUNT);
}
int CEdit::LineIndex(int line) const {
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_LINEINDEX, (WPARAM)(INT_PTR)line);
}
int CEdit::LineLength(int index) const {
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_LINELENGTH, (WPARAM)(INT_PTR)index);
}
int CEdit::LineFromChar(int index) const {
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_LINEFROMCHAR, (WPARAM)(INT_PTR)index);
}
BOOL CEdit::GetModify() const {
    return (BOOL) const_cast<CEdit*>(this)->SendMessage(EM_GETMODIFY);
}
void CEdit::SetModify(BOOL modified) {
    SendMessage(EM_SETMODIFY, modified);
}
void CEdit::SetPasswordChar(char ch) {
    SendMessage(EM_SETPASSWORDCHAR, (WPARAM)(uint8_t)ch);
}
BOOL CEdit::CanUndo() const {
    return (BOOL) const_cast<CEdit*>(this)->SendMessage(EM_CANUNDO);
}
BOOL CEdit::Undo() {
    return (BOOL)SendMessage(EM_UNDO);
}
void CEdit::Copy() {
    SendMessage(WM_COPY);
}
void CEdit::Cut() {
    SendMessage(WM_CUT);
}
void CEdit::Paste() {
    SendMessage(WM_PASTE);
}
void CEdit::Clear() {
    SendMessage(WM_CLEAR);
}

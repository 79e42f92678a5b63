// Edits: single-line and multi-line, the latter with CR LF line ends in the program's text.
#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gui/ControlsEdit.h"
#include "platform/gui/ControlsInternal.h"

namespace {

// What the layer keeps beside the toolkit's edit: the one-step undo, the text as it was before
// the last change (to see what a change took away), and the soft-break and rectangle settings.
struct UndoStep {
    // While false, the other fields mean nothing; a default-built UndoStep is how the code says
    // there is nothing to undo.
    bool valid = false;
    int pos = 0; // in the widget's text
    // The step is undone by putting removed back where inserted now stands, so a pure insertion
    // has an empty removed and a pure deletion an empty inserted.
    QString removed, inserted;
};
struct EditExtra {
    UndoStep undo;
    // NoteChange compares this with the widget's present text, so it must match the text as it
    // stood after the last change, including changes that are not recorded.
    QString shadow;
    // False while ReplaceQuietly works: NoteChange then refreshes shadow but leaves the undo step
    // alone.
    bool recording = true;
    // Set by SetText on a multi-line edit to hold back EN_CHANGE; it does not stop NoteChange.
    bool quietChange = false;
    // Makes GetText write soft line breaks; set through EM_FMTLINES.
    bool fmtLines = false;
    bool hasRect = false;
    // In the edit's own coordinates, not the viewport's, and meaningful while hasRect is true.
    QRect formatRect;
    // Width kept free at the right edge of the viewport, copied from WndImpl by ApplyStyle; a
    // formatting rectangle can widen this gap but not narrow it.
    int frameRight = 0;
    int ownMargin = -1; // the toolkit's document margin, before a formatting rectangle changed it
};

bool Undo(WndImpl* impl);

// Ctrl+Z is the edit's own one-step undo; the toolkit's redo has no place in it.
bool UndoKey(QKeyEvent* e, WndImpl* impl) {
    if (e->matches(QKeySequence::Undo)) {
        // Undo's result is ignored and the key is accepted either way, so a Ctrl+Z with nothing to
        // undo does not travel on to the toolkit or a parent widget.
        if (impl)
            Undo(impl);
        e->accept();
        return true;
    }
    if (e->matches(QKeySequence::Redo)) {
        e->accept();
        return true;
    }
    return false;
}

// Joins the toolkit's single-line edit to the layer's undo state; the one key handling it changes
// is undo and redo, which must not reach QLineEdit's own history.
class LineEditWidget : public WndWidget<QLineEdit>, public EditExtra {
public:
    using WndWidget<QLineEdit>::WndWidget;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!UndoKey(e, impl))
            QLineEdit::keyPressEvent(e);
    }
};
// The multi-line counterpart, which also places the viewport for a formatting rectangle and gives
// CEdit a chance to draw over the text. Its text lives in a viewport inside the frame, so points
// have to be shifted by ViewportOrigin between the viewport's coordinates and those the program
// uses.
class TextEditWidget : public WndWidget<QPlainTextEdit>, public EditExtra {
public:
    using WndWidget<QPlainTextEdit>::WndWidget;
    void SetRightMargin(int right) {
        frameRight = right;
        ApplyMargins();
    }
    // The viewport goes where the formatting rectangle asks, less the document's own margin.
    void ApplyMargins() {
        // Read once, before the first SetDocumentMargin call; reading it again later could pick up
        // a margin already shrunk for a rectangle, and dropping the rectangle would no longer
        // restore the original.
        if (ownMargin < 0)
            ownMargin = (int)document()->documentMargin();
        if (!hasRect) {
            SetDocumentMargin(ownMargin);
            setViewportMargins(0, 0, frameRight, 0);
            return;
        }
        int fw = frameWidth();
        // The area inside the frame. Example: a frameless edit of 100 by 20 gives 0..99 by 0..19.
        // With an own margin of 4 and a rectangle of 2..97 by 1..18, the gaps are 2, 1, 2 and 1,
        // so dm becomes 1, want is 1..98 by 0..19, and the viewport margins are 1 left, 0 top, at
        // least 1 right and 0 bottom.
        QRect full = rect().adjusted(fw, fw, -fw, -fw);
        // A formatting rectangle may reach closer to the edges than the toolkit's own margin
        // (a one-row field whose text fills its row): the margin shrinks to fit it.
        int dm =
            std::max(0, std::min({ownMargin, formatRect.left() - full.left(), formatRect.top() - full.top(),
                                  full.right() - formatRect.right(), full.bottom() - formatRect.bottom()}));
        SetDocumentMargin(dm);
        // Grown by the document margin because the text starts that far inside the viewport; the
        // two cancel out and the text lands on formatRect itself.
        QRect want = formatRect.adjusted(-dm, -dm, dm, dm);
        setViewportMargins(std::max(0, want.left() - full.left()), std::max(0, want.top() - full.top()),
                           std::max(frameRight, full.right() - want.right()),
                           std::max(0, full.bottom() - want.bottom()));
    }
    // Add this to a viewport point to get a point in the edit, subtract it to go the other way.
    QPoint ViewportOrigin() const { return viewport()->geometry().topLeft(); }
    void SetDocumentMargin(int margin) {
        if ((int)document()->documentMargin() != margin)
            document()->setDocumentMargin(margin);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!UndoKey(e, impl))
            QPlainTextEdit::keyPressEvent(e);
    }
    // Works in layers whose order matters: the parent's colours, the background of a transparent
    // edit, the toolkit's text, then the CEdit hook on top.
    void paintEvent(QPaintEvent* e) override {
        // The viewport's paint never passes the window's own paint path, so the parent's
        // colours are asked here, as for every other control.
        if (impl && ::IsWindow(impl->handle))
            ApplyCtlColor(impl);
        // A transparent edit lets its window draw the background (WM_ERASEBKGND) under the text.
        if (impl && impl->wnd && (impl->exStyle & WS_EX_TRANSPARENT) && ::IsWindow(impl->handle)) {
            CClientDC under(impl->wnd);
            // WPARAM carries the address of the CClientDC object. A non-zero answer means the
            // background was drawn, and the part of the backing image behind the viewport is then
            // copied under the text.
            if (impl->wnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&under), 0)) {
                // This painter must be gone before the base paintEvent runs, since that opens its
                // own on the same viewport and a widget takes one painter at a time; the enclosing
                // block ends it.
                QPainter p(viewport());
                QRect v = viewport()->geometry();
                p.drawImage(QPoint(0, 0), impl->Backing(), QRect(v.topLeft(), v.size()));
            }
        }
        QPlainTextEdit::paintEvent(e);
        auto* edit = impl ? dynamic_cast<CEdit*>(impl->wnd) : nullptr;
        if (!edit)
            return;
        QPainter painter(viewport());
        QPoint origin = ViewportOrigin();
        // Set before the translation because the event's region is in viewport coordinates; set
        // afterwards it would be shifted along with the drawing.
        painter.setClipRegion(e->region());
        // Lets the hook draw in the edit's coordinates: with the viewport at (3, 2), a point drawn
        // at (3, 2) lands on the viewport's (0, 0). The update rectangle is moved the opposite way
        // to match.
        painter.translate(-origin);
        CDC dc;
        AttachPainter(&dc, &painter, size(), logicalDpiX(), logicalDpiY());
        edit->OnPaintAfterDefault(&dc, FromQRect(e->rect().translated(origin)));
    }
};

// EditExtra is a second base class of both widgets, so its address differs from the QWidget's and
// the casts have to go through the concrete class. Null means no widget or one of another class,
// and callers test for it.
EditExtra* ExtraOf(WndImpl* impl) {
    if (!impl || !impl->widget)
        return nullptr;
    if (auto* t = dynamic_cast<TextEditWidget*>(impl->widget))
        return t;
    return dynamic_cast<LineEditWidget*>(impl->widget);
}

// The text in the widget's form, with a single LF between paragraphs; undo positions and the
// shadow are counted in this form.
QString WidgetText(WndImpl* impl) {
    if (impl->kind == WidgetKind::LineEdit)
        return static_cast<QLineEdit*>(impl->widget)->text();
    return static_cast<QPlainTextEdit*>(impl->widget)->toPlainText();
}

// A change the user or the program made: what went and what came at one place, joined to the
// step before while it continues a run of typing or deleting.
void NoteChange(WndImpl* impl) {
    EditExtra* x = ExtraOf(impl);
    if (!x)
        return;
    QString now = WidgetText(impl);
    const QString& old = x->shadow;
    if (x->recording) {
        // The change is found by comparison, not taken from the event: skip the common start, then
        // the common end, and what is left between them is the change. For "abcd" to "abXd", p is
        // 2 and s is 1, giving removed "c" and inserted "X".
        int p = 0, n = (int)std::min(old.size(), now.size());
        while (p < n && old[p] == now[p])
            ++p;
        int s = 0;
        // The n - p limit stops the common end from overlapping the common start. For "aa" to
        // "aaa", p is 2 and s stays 0, so one "a" counts as inserted at 2; without the limit the
        // same letters would be matched twice.
        while (s < n - p && old[old.size() - 1 - s] == now[now.size() - 1 - s])
            ++s;
        QString removed = old.mid(p, old.size() - p - s), inserted = now.mid(p, now.size() - p - s);
        UndoStep& u = x->undo;
        // A change signal can come without a text change, for example when only formatting was
        // altered; the existing step must survive that.
        if (removed.isEmpty() && inserted.isEmpty()) {
            // nothing changed
        } else if (u.valid && removed.isEmpty() && p == u.pos + u.inserted.size()) {
            // With a step at 3 holding "ab", a "c" arriving at 5 makes it "abc". The step's
            // removed text is kept, so typing over a selection and typing on stay one step.
            u.inserted += inserted; // typing on
        } else if (u.valid && inserted.isEmpty() && !u.inserted.isEmpty() &&
                   p + removed.size() == u.pos + u.inserted.size() && u.inserted.endsWith(removed)) {
            // The insertion simply gets shorter: with "abc" typed at 3, losing the "c" at 5 leaves
            // "ab". Undo then has nothing to restore for that letter.
            u.inserted.chop(removed.size()); // backspace over what was just typed
        } else if (u.valid && inserted.isEmpty() && u.inserted.isEmpty() && p + removed.size() == u.pos) {
            // Deletion runs leftwards, so the new piece goes in front and the step moves with it:
            // after "c" went from 5, losing "b" at 4 gives "bc" at 4.
            u.removed = removed + u.removed; // backspace on
            u.pos = p;
        } else if (u.valid && inserted.isEmpty() && u.inserted.isEmpty() && p == u.pos) {
            // Deletion runs rightwards from a fixed place, so the piece goes behind and pos stays.
            u.removed += removed; // delete on
        } else {
            // Anything that does not continue the run replaces the step, and the earlier one is
            // lost: there is a single level of undo.
            u = UndoStep{true, p, removed, inserted};
        }
    }
    x->shadow = now;
}

void ResetUndo(WndImpl* impl) {
    if (EditExtra* x = ExtraOf(impl)) {
        // Both must be renewed together; an old shadow would make the next keystroke look like a
        // change of the whole text.
        x->undo = UndoStep{};
        x->shadow = WidgetText(impl);
    }
}

QString ToEditText(const CString& text) {
    QString s = ToQString(text);
    // A lone LF is left in place and is a line end to the widget too, so FromEditText later hands
    // it back as CR LF.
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
    // For "a", LF, "b" in the widget, program position 3 gives 2. Position 2, between CR and LF,
    // gives 1, the place before the line end. Negative positions give 0 and those past the end
    // give the text's length.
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
    // The reverse: for "a", LF, "b", widget position 2 gives 3. A position past the end is cut to
    // the length of the program's text.
    for (int i = 0; i < pos && i < qtext.size(); ++i)
        bytes += qtext[i] == QLatin1Char('\n') ? 2 : 1;
    return bytes;
}

// The lines as shown: a paragraph wrapped at the edit's width is several lines.
struct ShownLine {
    int start;  // in the widget's text
    int length; // without the line end
};
// Lists the lines in text order, with starts that ShownLineOf can search. The line messages all
// number lines through this list, so wrapping changes their answers whenever the width changes.
std::vector<ShownLine> ShownLines(QPlainTextEdit* e) {
    std::vector<ShownLine> out;
    QTextDocument* doc = e->document();
    bool wraps = e->lineWrapMode() != QPlainTextEdit::NoWrap;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextLayout* layout = b.layout();
        if (wraps && layout) {
            // Called for its effect, not its result: without it the line count could be that of a
            // block not yet laid out at the present width.
            doc->documentLayout()->blockBoundingRect(b); // lays the block out
            if (layout->lineCount() > 1) {
                for (int i = 0; i < layout->lineCount(); ++i) {
                    QTextLine l = layout->lineAt(i);
                    int len = l.textLength();
                    // The last line takes all that remains of the block. Block length counts the
                    // paragraph separator, hence the 1 taken off: "hello world" at 10, wrapped
                    // after 6 characters, gives {10, 6} and {16, 5}, the latter from 12 - 1 - 6.
                    if (i == layout->lineCount() - 1)
                        len = b.length() - 1 - l.textStart();
                    out.push_back({b.position() + l.textStart(), std::max(0, len)});
                }
                continue;
            }
        }
        out.push_back({b.position(), b.length() - 1});
    }
    // Callers index the result without testing it for emptiness, so there must be at least one
    // line.
    if (out.empty())
        out.push_back({0, 0});
    return out;
}
int ShownLineOf(const std::vector<ShownLine>& lines, int qpos) {
    int i = 0;
    while (i + 1 < (int)lines.size() && lines[(size_t)i + 1].start <= qpos)
        ++i;
    return i;
}

// Replaces a span of the widget's text without taking it as the user's change.
void ReplaceQuietly(WndImpl* impl, int pos, int length, const QString& with) {
    // The replacement still raises textChanged, so the parent is told EN_CHANGE as usual; only the
    // recording of an undo step is held back. Callers that want a step store it themselves
    // afterwards.
    EditExtra* x = ExtraOf(impl);
    if (x)
        x->recording = false;
    if (impl->kind == WidgetKind::LineEdit) {
        auto* e = static_cast<QLineEdit*>(impl->widget);
        e->setSelection(pos, length);
        e->insert(with);
    } else {
        auto* e = static_cast<QPlainTextEdit*>(impl->widget);
        QTextCursor c(e->document());
        c.setPosition(pos);
        c.setPosition(pos + length, QTextCursor::KeepAnchor);
        c.insertText(with);
    }
    if (x) {
        x->recording = true;
        // Taken from the widget again rather than computed, since the widget may not have accepted
        // the text as given and may have raised no signal.
        x->shadow = WidgetText(impl);
    }
}

// Positions are in the widget's text. The anchor goes to a and the caret to b; equal values leave
// just a caret.
void SelectQt(WndImpl* impl, int a, int b) {
    if (impl->kind == WidgetKind::LineEdit) {
        static_cast<QLineEdit*>(impl->widget)->setSelection(a, b - a);
        return;
    }
    auto* e = static_cast<QPlainTextEdit*>(impl->widget);
    QTextCursor c = e->textCursor();
    c.setPosition(a);
    c.setPosition(b, QTextCursor::KeepAnchor);
    e->setTextCursor(c);
}

// Serves both the key and the messages. Returns false, with the text untouched, when there is no
// step, the edit is read-only or the step no longer fits the text.
bool Undo(WndImpl* impl) {
    EditExtra* x = ExtraOf(impl);
    if (!x || !x->undo.valid)
        return false;
    if (impl->style & ES_READONLY)
        return false;
    // A copy, because the replacement below notifies the parent, and a handler there may set the
    // text and so clear the stored step.
    UndoStep u = x->undo;
    QString now = WidgetText(impl);
    // The inserted text must still stand where the step says; otherwise the replacement would
    // overwrite something else, so the step is dropped.
    if (now.mid(u.pos, u.inserted.size()) != u.inserted) {
        x->undo = UndoStep{};
        return false;
    }
    ReplaceQuietly(impl, u.pos, (int)u.inserted.size(), u.removed);
    SelectQt(impl, u.pos, u.pos + (int)u.removed.size());
    // Undoing again takes the undo back.
    x->undo = UndoStep{true, u.pos, u.inserted, u.removed};
    return true;
}

QWidget* Create(WndImpl* impl, QWidget* parent, Qt::FocusPolicy focus) {
    if (impl->kind == WidgetKind::LineEdit) {
        auto* e = new LineEditWidget(parent);
        e->setFocusPolicy(focus);
        // The program's right-button handling shows its own menus; the toolkit's would follow.
        e->setContextMenuPolicy(Qt::PreventContextMenu);
        // The change is noted before the parent hears of it, so a handler of EN_CHANGE that asks
        // about undo sees the step for this very change.
        QObject::connect(e, &QLineEdit::textChanged, e, [e] {
            if (!e->impl)
                return;
            NoteChange(e->impl);
            GuiInternal::NotifyParent(e->impl, EN_CHANGE);
        });
        return e;
    }
    auto* e = new TextEditWidget(parent);
    e->setFocusPolicy(focus);
    e->setContextMenuPolicy(Qt::PreventContextMenu);
    // Without ES_WANTRETURN the Tab key moves to the next control instead of entering a tab.
    e->setTabChangesFocus(!(impl->style & ES_WANTRETURN));
    // The layer keeps the undo step itself.
    e->document()->setUndoRedoEnabled(false);
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [e] {
        if (!e->impl)
            return;
        NoteChange(e->impl);
        if (!e->quietChange)
            GuiInternal::NotifyParent(e->impl, EN_CHANGE);
    });
    // Scrolls that follow the caret move the bar with its signals blocked, so the view's
    // own update request is watched too; each new top line is told once.
    auto scrolled = [e] {
        // Both signals below can report the same scroll, so the last top told is kept as a
        // property of the widget. Before the first scroll the property is unset and reads as 0,
        // which matches an edit at its top.
        int top = e->verticalScrollBar()->value();
        if (top == e->property("notifiedTop").toInt())
            return;
        e->setProperty("notifiedTop", top);
        if (e->impl)
            GuiInternal::NotifyParent(e->impl, EN_VSCROLL);
    };
    QObject::connect(e->verticalScrollBar(), &QScrollBar::valueChanged, e, scrolled);
    QObject::connect(e, &QPlainTextEdit::updateRequest, e, [scrolled](const QRect&, int dy) {
        // dy is zero for a plain repaint, such as a blinking caret, and those are passed over.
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
        // Frame and border styles both end up as the toolkit's single frame.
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
    // Either style turns wrapping off; lines then run on to the right and each paragraph is one
    // shown line.
    e->setLineWrapMode((s & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                           : QPlainTextEdit::WidgetWidth);
    // A multi-line edit aligns its lines as the style asks (the date control's fields are
    // right-aligned).
    const Qt::Alignment align = (s & ES_RIGHT)    ? Qt::AlignRight
                                : (s & ES_CENTER) ? Qt::AlignHCenter
                                                  : Qt::AlignLeft;
    QTextOption option = e->document()->defaultTextOption();
    if (option.alignment() != align) {
        option.setAlignment(align);
        e->document()->setDefaultTextOption(option);
    }
    if (ownBar || (!(impl->exStyle & WS_EX_CLIENTEDGE) && !(s & WS_BORDER)))
        e->setFrameShape(QFrame::NoFrame);
    // Comes after the frame shape, because ApplyMargins measures from frameWidth, which that shape
    // decides.
    static_cast<TextEditWidget*>(e)->SetRightMargin(impl->frameRight);
}

CString GetText(WndImpl* impl) {
    if (impl->kind == WidgetKind::LineEdit)
        return FromQString(static_cast<QLineEdit*>(impl->widget)->text());
    auto* e = static_cast<TextEditWidget*>(impl->widget);
    QString all = e->toPlainText();
    // Without wrapping there are no soft breaks to write, so the plain conversion is enough.
    if (!e->fmtLines || e->lineWrapMode() == QPlainTextEdit::NoWrap)
        return FromEditText(all);
    // Soft breaks: a wrapped line ends in CR CR LF, a paragraph in CR LF.
    QString out;
    // With "hello world" wrapped after 6 characters the result is "hello ", CR CR LF, "world". The
    // last line gets no line end.
    std::vector<ShownLine> lines = ShownLines(e);
    for (size_t i = 0; i < lines.size(); ++i) {
        out += all.mid(lines[i].start, lines[i].length);
        int end = lines[i].start + lines[i].length;
        if (i + 1 == lines.size())
            break;
        if (end < all.size() && all[end] == QLatin1Char('\n'))
            out += QStringLiteral("\r\n");
        else {
            // Characters lying between the end of one shown line and the start of the next are
            // kept, so the soft break adds to the text and loses nothing from it.
            out += all.mid(end, lines[i + 1].start - end);
            out += QStringLiteral("\r\r\n");
        }
    }
    return FromQString(out);
}

void SetText(WndImpl* impl, const CString& text) {
    if (impl->kind == WidgetKind::LineEdit) {
        auto* e = static_cast<QLineEdit*>(impl->widget);
        QString s = ToQString(text);
        if (e->maxLength() < s.size())
            s = s.left(e->maxLength());
        // A single-line edit does tell EN_CHANGE here if the text differs, since textChanged is
        // not silenced. That signal also records a step, which is why the undo is reset
        // afterwards.
        e->setText(s);
        ResetUndo(impl);
        return;
    }
    // Setting the whole text of a multi-line edit tells no change and cannot be undone.
    auto* e = static_cast<TextEditWidget*>(impl->widget);
    e->quietChange = true;
    // NoteChange still runs during this call and records the whole replacement as a step;
    // ResetUndo then throws it away, so it has to come last.
    e->setPlainText(ToEditText(text));
    e->quietChange = false;
    ResetUndo(impl);
}

void Focus(WndImpl* impl, bool gotFocus) {
    GuiInternal::NotifyParent(impl, gotFocus ? EN_SETFOCUS : EN_KILLFOCUS);
}

// True means the message was dealt with, its answer being in *r where the case sets one; false
// leaves it to the caller. At most one of line and text is non-null, and it picks the branch in
// each case.
bool DefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    QWidget* widget = impl->widget;
    auto* line = impl->kind == WidgetKind::LineEdit ? static_cast<QLineEdit*>(widget) : nullptr;
    auto* text = impl->kind == WidgetKind::TextEdit ? static_cast<QPlainTextEdit*>(widget) : nullptr;
    switch (m) {
    case WM_VSCROLL: {
        if (!text)
            return false;
        QScrollBar* bar = text->verticalScrollBar();
        // The bar of a plain-text edit counts lines, so a step of 1 is one line. A page is at
        // least one line, so paging still moves in a very low edit; values outside the range are
        // clamped by the bar.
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
            // WPARAM is unsigned, so the start goes through INT_PTR to come back as a negative
            // number. A negative start clears the selection, and a negative end means the end of
            // the text: 0 and -1 select everything.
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
                // For "a", CR LF, "b", a selection of 0 to 3 becomes 0 to 2 in the widget.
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
                // Start and end are reported in ascending order, wherever the caret is; with no
                // selection both are the caret's position.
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
        // The pointers are optional and carry the full values, while the packed result below has
        // just 16 bits for each end.
        if (w)
            *reinterpret_cast<DWORD*>(w) = (DWORD)a;
        if (l)
            *reinterpret_cast<DWORD*>(l) = (DWORD)b;
        *r = MAKELONG(a, b);
        return true;
    }
    case EM_REPLACESEL: {
        QString s = ToQString(TextArg(l));
        if (text)
            s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        int a = 0, b = 0;
        if (line) {
            // Here a and b stay in the widget's text, as the undo step and ReplaceQuietly expect;
            // no conversion to the program's positions is wanted.
            a = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
            b = a + (int)line->selectedText().size();
        } else if (text) {
            a = text->textCursor().selectionStart();
            b = text->textCursor().selectionEnd();
        }
        EditExtra* x = ExtraOf(impl);
        // Read before the replacement, as it is what a later undo has to put back.
        QString removed = WidgetText(impl).mid(a, b - a);
        ReplaceQuietly(impl, a, b - a, s);
        SelectQt(impl, a + (int)s.size(), a + (int)s.size());
        // Undoable only when asked; otherwise nothing before it can be undone either.
        if (x)
            x->undo = w ? UndoStep{true, a, removed, s} : UndoStep{};
        return true;
    }
    case EM_LIMITTEXT:
        // Zero stands for the default, which EM_GETLIMITTEXT reports as 32767 for a single line
        // and 30000 for several.
        impl->textLimit = (int)w;
        if (line)
            line->setMaxLength(w ? (int)w : 32767);
        return true;
    case EM_GETLIMITTEXT:
        *r = impl->textLimit ? impl->textLimit : (line ? 32767 : 30000);
        return true;
    case EM_SETREADONLY:
        // The style bit must follow the widget's state, because Undo tests the style and not the
        // widget.
        impl->style = w ? (impl->style | ES_READONLY) : (impl->style & ~ES_READONLY);
        if (line)
            line->setReadOnly(w != 0);
        if (text)
            text->setReadOnly(w != 0);
        *r = TRUE;
        return true;
    case EM_GETLINECOUNT:
        *r = text ? (LRESULT)ShownLines(text).size() : 1;
        return true;
    case EM_LINEINDEX: {
        if (!text) {
            *r = 0;
            return true;
        }
        int lineNo = (int)(INT_PTR)w;
        QString all = text->toPlainText();
        std::vector<ShownLine> lines = ShownLines(text);
        if (lineNo < 0)
            lineNo = ShownLineOf(lines, text->textCursor().position());
        *r = lineNo < (int)lines.size() ? FromEditPos(all, lines[(size_t)lineNo].start) : -1;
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
        // A character position, not a line number: the answer is the length of the shown line that
        // holds it, or of the caret's line when negative.
        int pos = (int)(INT_PTR)w;
        std::vector<ShownLine> lines = ShownLines(text);
        int q = pos < 0 ? text->textCursor().position() : ToEditPos(all, pos);
        const ShownLine& sl = lines[(size_t)ShownLineOf(lines, q)];
        *r = FromEditPos(all, sl.start + sl.length) - FromEditPos(all, sl.start);
        return true;
    }
    case EM_LINEFROMCHAR: {
        if (!text) {
            *r = 0;
            return true;
        }
        QString all = text->toPlainText();
        int pos = (int)(INT_PTR)w;
        // A negative position means the start of the selection, which can be on a different line
        // from the caret.
        int q = pos < 0 ? text->textCursor().selectionStart() : ToEditPos(all, pos);
        *r = ShownLineOf(ShownLines(text), q);
        return true;
    }
    case EM_GETLINE: {
        auto* buffer = reinterpret_cast<char*>(l);
        if (!buffer) {
            *r = 0;
            return true;
        }
        // The caller puts the buffer's size in its first two bytes, low byte first, so it has to
        // be read before the text is copied over it.
        int max = (unsigned char)buffer[0] | ((unsigned char)buffer[1] << 8);
        QString piece;
        if (line) {
            piece = line->text();
        } else if (text) {
            std::vector<ShownLine> lines = ShownLines(text);
            // A negative number becomes huge as size_t, fails the test below and yields an empty
            // line.
            size_t n = (size_t)(INT_PTR)w;
            if (n < lines.size())
                piece = text->toPlainText().mid(lines[n].start, lines[n].length);
        }
        CString bytes = FromQString(piece);
        // Limited after conversion, as the size is in bytes of the program's text. No terminating
        // zero is written; the caller must go by the returned count.
        int count = std::min(max, bytes.GetLength());
        memcpy(buffer, bytes.c_str(), (size_t)count);
        *r = count;
        return true;
    }
    case EM_GETFIRSTVISIBLELINE:
        *r = text ? text->verticalScrollBar()->value() : 0;
        return true;
    case EM_LINESCROLL:
        if (text) {
            text->verticalScrollBar()->setValue(text->verticalScrollBar()->value() + (int)l);
            text->horizontalScrollBar()->setValue(text->horizontalScrollBar()->value() + (int)(INT_PTR)w);
        }
        *r = text ? TRUE : FALSE;
        return true;
    case EM_FMTLINES:
        if (EditExtra* x = ExtraOf(impl))
            x->fmtLines = w != 0;
        *r = w ? TRUE : FALSE;
        return true;
    case EM_POSFROMCHAR: {
        *r = -1;
        QString all = WidgetText(impl);
        int index = (int)(INT_PTR)w;
        int length = FromEditPos(all, (int)all.size());
        // The position just past the last character also answers -1, and so does any position in
        // an empty text.
        if (index < 0 || index >= length)
            return true;
        QPoint p;
        if (text) {
            QTextCursor c(text->document());
            c.setPosition(ToEditPos(all, index));
            // The toolkit gives the caret rectangle in viewport coordinates, and the program
            // expects the edit's.
            p = text->cursorRect(c).topLeft() + static_cast<TextEditWidget*>(text)->ViewportOrigin();
        } else if (line) {
            QMargins m = line->textMargins();
            p = QPoint(m.left() + 2 + line->fontMetrics().horizontalAdvance(all.left(index)), m.top() + 2);
        }
        *r = MAKELONG((WORD)(short)p.x(), (WORD)(short)p.y());
        return true;
    }
    case EM_CHARFROMPOS: {
        QPoint pt(GET_X_LPARAM(l), GET_Y_LPARAM(l));
        QString all = WidgetText(impl);
        if (text) {
            // The reverse shift of EM_POSFROMCHAR. The character goes into the low word and its
            // shown line into the high word.
            QPoint vp = pt - static_cast<TextEditWidget*>(text)->ViewportOrigin();
            int q = text->cursorForPosition(vp).position();
            int lineNo = ShownLineOf(ShownLines(text), q);
            *r = MAKELONG((WORD)FromEditPos(all, q), (WORD)lineNo);
        } else if (line) {
            *r = MAKELONG((WORD)line->cursorPositionAt(pt), 0);
        }
        return true;
    }
    case EM_GETRECT: {
        auto* out = reinterpret_cast<RECT*>(l);
        if (!out)
            return true;
        if (text) {
            auto* t = static_cast<TextEditWidget*>(text);
            // Without a set rectangle the answer is where the text really lies: the viewport less
            // the document margin on each side.
            int dm = (int)text->document()->documentMargin();
            *out = FromQRect(t->hasRect ? t->formatRect
                                        : text->viewport()->geometry().adjusted(dm, dm, -dm, -dm));
        } else {
            *out = FromQRect(widget->rect().adjusted(2, 2, -2, -2));
        }
        return true;
    }
    case EM_SETRECT:
    case EM_SETRECTNP: {
        auto* in = reinterpret_cast<const RECT*>(l);
        if (text) {
            auto* t = static_cast<TextEditWidget*>(text);
            // A null rectangle returns the edit to its default layout. Both messages act alike
            // here.
            t->hasRect = in != nullptr;
            if (in)
                t->formatRect = ToQRect(*in);
            t->ApplyMargins();
        }
        return true;
    }
    case EM_EMPTYUNDOBUFFER:
        // The shadow stays, as it still matches the text.
        if (EditExtra* x = ExtraOf(impl))
            x->undo = UndoStep{};
        return true;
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
    case EM_CANUNDO: {
        EditExtra* x = ExtraOf(impl);
        *r = x && x->undo.valid;
        return true;
    }
    case EM_UNDO:
    case WM_UNDO:
        *r = Undo(impl);
        return true;
    case WM_CUT:
        // Cutting and pasting change the text through the widget, so they raise textChanged and,
        // unlike EM_REPLACESEL, are recorded by NoteChange without further help.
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
    // One table serves all edits, since each function is handed the WndImpl it is to work on and
    // finds its state there. It is built on the first call and lives until the program ends.
    static const ControlFamily f{Create, ApplyStyle, GetText, SetText, DefProc, Focus};
    return f;
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Edit", nullptr, style, rect, parent, id);
}
void CEdit::SetSel(int start, int end, BOOL) {
    // The cast through INT_PTR keeps a start of -1 negative on its way to DefProc.
    SendMessage(EM_SETSEL, (WPARAM)(INT_PTR)start, end);
}
void CEdit::GetSel(int& start, int& end) const {
    DWORD a = 0, b = 0;
    // Passes pointers to get both ends in full; the form without arguments returns them packed,
    // start in the low word and end in the high one.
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
    // Through uint8_t, so that a character above 127 is not sign-extended into a huge WPARAM.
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
void CEdit::EmptyUndoBuffer() {
    SendMessage(EM_EMPTYUNDOBUFFER);
}
int CEdit::GetFirstVisibleLine() const {
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_GETFIRSTVISIBLELINE);
}
void CEdit::LineScroll(int lines, int chars) {
    // The message takes them the other way round: characters in WPARAM, lines in LPARAM.
    SendMessage(EM_LINESCROLL, (WPARAM)(INT_PTR)chars, lines);
}
int CEdit::GetLine(int line, LPTSTR buffer, int max) const {
    // The size sent to EM_GETLINE takes up the first two bytes, so a smaller buffer cannot be
    // used.
    if (!buffer || max < 2)
        return 0;
    // A size of 300 is stored as 44 and 1, which DefProc reads back as 44 + 256.
    buffer[0] = (char)(max & 0xFF);
    buffer[1] = (char)((max >> 8) & 0xFF);
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_GETLINE, (WPARAM)(INT_PTR)line,
                                                      reinterpret_cast<LPARAM>(buffer));
}
BOOL CEdit::FmtLines(BOOL addSoftBreaks) {
    return (BOOL)SendMessage(EM_FMTLINES, addSoftBreaks);
}
CPoint CEdit::PosFromChar(UINT index) const {
    LRESULT r = const_cast<CEdit*>(this)->SendMessage(EM_POSFROMCHAR, index);
    if (r == -1)
        return CPoint(-1, -1);
    // Through short, because a character scrolled out above or to the left has negative
    // coordinates: -5 travels as 65531 and comes back as -5.
    return CPoint((short)LOWORD(r), (short)HIWORD(r));
}
int CEdit::CharFromPos(CPoint pt) const {
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_CHARFROMPOS, 0, MAKELPARAM(pt.x, pt.y));
}
void CEdit::GetRect(LPRECT rect) const {
    const_cast<CEdit*>(this)->SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(rect));
}
void CEdit::SetRect(LPCRECT rect) {
    SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(rect));
}
void CEdit::SetRectNP(LPCRECT rect) {
    SendMessage(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(rect));
}
// Does nothing by default. The multi-line widget calls it at the end of each paint, with the DC
// and the rectangle in the edit's coordinates.
void CEdit::OnPaintAfterDefault(CDC*, const RECT&) {}

// The help window: the pages of the program's help file, opened by context id over the program.
// The help file (UTF-8) holds one page after another; a page starts with a line
// "@<id>,<id>...<TAB><name><TAB><title>" and its HTML follows. Links name pages as "help:<name>".
#include <QApplication>
#include <QScreen>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "platform/gui/App.h"
#include "platform/gui/CWnd.h"
#include "platform/gui/Module.h"
#include "platform/gui/QtBridge.h"

namespace {

// One page of the help file. Several context ids may lead to it, while links reach it by name.
struct HelpPage {
    std::vector<DWORD> ids;
    QString name;
    QString title;
    QString html;
};

HelpRequest g_lastHelp;
CString g_helpFile;

// Reads the whole file anew on each call, and returns no pages when it cannot be opened. Lines
// before the first "@" line are dropped; any later line starting with "@" begins a new page, even
// in the middle of HTML.
std::vector<HelpPage> ReadHelpFile() {
    std::vector<HelpPage> pages;
    QFile f(ToQString(g_helpFile.IsEmpty() ? GetModuleDirectory() + "sirkanto.hlp" : g_helpFile));
    if (!f.open(QIODevice::ReadOnly))
        return pages;
    const QString all = QString::fromUtf8(f.readAll());
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('@'))) {
            QStringList head = line.mid(1).split(QLatin1Char('\t'));
            HelpPage page;
            // value() yields an empty string for a missing field, so a header holding only ids
            // still makes a page.
            for (const QString& id : head.value(0).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                // Base 0 follows C notation: "16" and "0x10" both give 16, and "010" gives 8.
                // Entries that do not parse are skipped.
                DWORD v = id.trimmed().toUInt(&ok, 0);
                if (ok)
                    page.ids.push_back(v);
            }
            page.name = head.value(1).trimmed();
            page.title = head.value(2).trimmed();
            pages.push_back(std::move(page));
        } else if (!pages.empty()) {
            pages.back().html += line + QLatin1Char('\n');
        }
    }
    return pages;
}

// The page for a context id; the first page (the contents) for an id the file does not know.
const HelpPage* FindPage(const std::vector<HelpPage>& pages, DWORD id, const QString* name) {
    // When a name is given the id is ignored, and an unknown name also ends at the first page. The
    // result points into pages, so the vector must outlive it.
    for (const HelpPage& p : pages) {
        if (name ? p.name == *name : std::find(p.ids.begin(), p.ids.end(), id) != p.ids.end())
            return &p;
    }
    return pages.empty() ? nullptr : &pages.front();
}

class HelpWindow : public QTextBrowser {
public:
    explicit HelpWindow(QWidget* over) : QTextBrowser(over) {
        // Qt::Window keeps this a separate top-level window although it has a parent; without it
        // the browser would be embedded in the program's window.
        setWindowFlags(Qt::Window | Qt::Dialog);
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("help"));
        // Stops the browser from loading a clicked link itself. The handler below opens "help:"
        // links through Show and ignores other schemes.
        setOpenLinks(false);
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
            if (url.scheme() == QLatin1String("help"))
                Show(0, url.path());
        });
        resize(560, 460);
    }
    // Looks the page up by name if there is one, else by id. The pages live only for this call, so
    // m_page keeps a copy of the name for AfxGetHelpView.
    void Show(DWORD id, const QString& name = QString()) {
        std::vector<HelpPage> pages = ReadHelpFile();
        const HelpPage* page = FindPage(pages, id, name.isEmpty() ? nullptr : &name);
        if (!page) {
            setPlainText(QString());
            setWindowTitle(QStringLiteral("Sirkanto"));
            m_page.clear();
            return;
        }
        // The title is escaped as plain text, while the body goes in as HTML. The body is appended
        // after arg(), so a "%1" inside it is left alone.
        setHtml(QStringLiteral("<h2>%1</h2>").arg(page->title.toHtmlEscaped()) + page->html);
        setWindowTitle(page->title);
        m_page = page->name;
    }
    QString m_page;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QTextBrowser::keyPressEvent(e);
    }
};

// Becomes null by itself once the window is destroyed, whether after closing or along with its
// parent.
QPointer<HelpWindow> g_helpWindow;

// Null when there is no main window or it has no widget yet; the help window then opens without a
// parent.
QWidget* MainWidget() {
    CWnd* main = AfxGetMainWnd();
    return main && main->Impl() ? main->Impl()->widget : nullptr;
}

} // namespace

// Takes effect with the next page shown; a page already on display stays as it is.
void AfxSetHelpFile(const char* path) {
    g_helpFile = path ? path : "";
}

HelpRequest AfxGetLastHelpRequest() {
    return g_lastHelp;
}

void AfxWinHelp(DWORD data, UINT command) {
    // Recorded before anything else, so HELP_QUIT requests are counted too, even when no help
    // window is open.
    g_lastHelp.data = data;
    g_lastHelp.command = command;
    ++g_lastHelp.count;
    if (command == HELP_QUIT) {
        if (g_helpWindow)
            g_helpWindow->close();
        return;
    }
    // Qt needs the application object before any widget is created.
    EnsureApplication();
    QWidget* over = MainWidget();
    if (g_helpWindow && g_helpWindow->parentWidget() != over)
        g_helpWindow->close();
    const bool fresh = !g_helpWindow;
    if (fresh)
        g_helpWindow = new HelpWindow(over);
    // Commands other than HELP_CONTEXT ask for id 0, which gives the first page unless some page
    // lists 0.
    g_helpWindow->Show(command == HELP_CONTEXT ? data : 0);
    // Only a new window is placed, so one the user has moved keeps its position.
    if (fresh) {
        // Over the middle of the program's window, else of the screen.
        QRect area = over ? over->frameGeometry() : QApplication::primaryScreen()->availableGeometry();
        QRect mine(QPoint(0, 0), g_helpWindow->size());
        mine.moveCenter(area.center());
        g_helpWindow->move(mine.topLeft());
    }
    g_helpWindow->show();
    g_helpWindow->raise();
    g_helpWindow->activateWindow();
}

HelpView AfxGetHelpView() {
    HelpView v;
    if (!g_helpWindow || !g_helpWindow->isVisible())
        return v;
    v.shown = TRUE;
    v.page = FromQString(g_helpWindow->m_page);
    v.title = FromQString(g_helpWindow->windowTitle());
    QRect g = g_helpWindow->frameGeometry();
    // QRect's right() and bottom() are the last pixels inside, while RECT's edges lie one past
    // them: left 100 and width 560 give right() 659, stored as 660.
    v.rect = RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    return v;
}

/*
 * Builds a frame window with its document and view, routes commands between them and takes them
 * down again. OpenDocumentFile makes the document, then the frame, and hands both to window
 * creation in a CCreateContext; the frame's OnCreate makes the view from it, and the view's
 * OnCreate attaches itself to the document. Views and frames delete themselves in PostNcDestroy,
 * so the code that creates them watches m_deletedFlag to learn whether its pointer still lives.
 * The frame also owns the document when m_ownsDocument is set, and closing the main frame ends the
 * message loop.
 */
#include "platform/gui/DocView.h"

#include "platform/base/Resource.h"
#include "platform/gui/App.h"
#include "platform/gui/CMenu.h"

IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)

// ---- views

CView::CView() = default;

CView::~CView() {
    // The flag points at a local variable of the code that is creating this window; it is that
    // code's only sign that the object has gone.
    if (m_deletedFlag)
        *m_deletedFlag = true;
    // The document must still exist here, so it has to be deleted after its views.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
    m_pDocument = nullptr;
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = "AfxFrameOrView";
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    // A view that already has a document keeps it and is not added again.
    if (context && context->m_pCurrentDoc && !m_pDocument) {
        m_pDocument = context->m_pCurrentDoc;
        m_pDocument->AddView(this);
    }
    return 0;
}

// Leaves the frame without an active view, and without notice, so that focus and commands no
// longer go to a window that is being destroyed.
void CView::OnDestroy() {
    if (CFrameWnd* frame = GetParentFrame())
        if (frame->GetActiveView() == this)
            frame->SetActiveView(nullptr, FALSE);
    CWnd::OnDestroy();
}

void CView::PostNcDestroy() {
    delete this;
}

void CView::OnPaint() {
    CPaintDC dc(this);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

void CView::OnDraw(CDC*) {}

void CView::OnInitialUpdate() {
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CDocumentObserver*, LPARAM, CObject*) {
    Invalidate(TRUE);
}

void CView::OnActivateView(BOOL activate, CView*, CView*) {
    if (activate)
        SetFocus();
}

// Starts at the parent and returns the nearest frame, or null when no ancestor is one.
CFrameWnd* CView::GetParentFrame() const {
    for (CWnd* w = GetParent(); w; w = w->GetParent())
        if (auto* f = dynamic_cast<CFrameWnd*>(w))
            return f;
    return nullptr;
}

// ---- frames

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
    if (m_deletedFlag)
        *m_deletedFlag = true;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = "AfxFrameOrView";
    return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = resourceId;
    m_pCreateContext = context;
    CString title;
    LoadStringAnyModule(title, resourceId);
    // Only the part before the first newline becomes the title: "Editor\nText" gives "Editor".
    int nl = title.Find('\n');
    if (nl >= 0)
        title = title.Left(nl);
    BOOL ok = CreateEx(0, nullptr, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                       parent ? parent->m_hWnd : nullptr, nullptr, context);
    // Returns without touching a member, because a frame whose window was made and then destroyed
    // has already deleted itself.
    if (!ok)
        return FALSE;
    m_pCreateContext = nullptr;
    // A table set earlier, for example by a derived class, is kept.
    if (!m_hAccelTable)
        m_hAccelTable = LoadAccelerators(resourceId);
    return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    // The view must exist before RecalcLayout, which looks it up by its pane id; a result of -1
    // makes the creation fail.
    if (!OnCreateClient(cs, context))
        return -1;
    RecalcLayout();
    return 0;
}

// A context without a view maker is no failure: the frame is then created without a view.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    if (context && context->m_pfnCreateView)
        return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
    if (!context || !context->m_pfnCreateView)
        return nullptr;
    CView* view = context->m_pfnCreateView(context->m_pCreateViewData);
    if (!view)
        return nullptr;
    CRect client;
    GetClientRect(&client);
    bool gone = false;
    view->m_deletedFlag = &gone;
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, id, context)) {
        // A view whose window was made deleted itself when it went; one that never got a
        // window is still ours to delete.
        if (!gone)
            delete view;
        return nullptr;
    }
    // The flag's target is a local variable, so the link must be cut before returning, or the
    // view's destructor would later write to a dead stack slot.
    view->m_deletedFlag = nullptr;
    return view;
}

// Works in a fixed order: the pane's view becomes active silently, each child view gets its
// initial update, and only once the frame is shown is the active view told, as its default answer
// is to take the focus.
void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible) {
    if (!m_pViewActive)
        if (auto* v = dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST)))
            SetActiveView(v, FALSE);
    for (CWnd* c = GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
        if (auto* v = dynamic_cast<CView*>(c))
            v->OnInitialUpdate();
    if (makeVisible && m_hWnd) {
        ShowWindow(SW_SHOWNORMAL);
        if (m_pViewActive)
            m_pViewActive->OnActivateView(TRUE, m_pViewActive, nullptr);
        UpdateWindow();
    }
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
    CView* old = m_pViewActive;
    if (old == view)
        return;
    // Set before the notices go out, so a handler that asks for the active view gets the new one.
    m_pViewActive = view;
    if (notify) {
        if (old)
            old->OnActivateView(FALSE, view, old);
        if (view)
            view->OnActivateView(TRUE, view, old);
    }
}

CDocument* CFrameWnd::GetActiveDocument() const {
    if (m_pViewActive && m_pViewActive->GetDocument())
        return m_pViewActive->GetDocument();
    return m_pDocument;
}

void CFrameWnd::RecalcLayout(BOOL) {
    CWnd* pane = GetDlgItem(AFX_IDW_PANE_FIRST);
    if (!pane)
        return;
    // The pane's screen rectangle is brought into the frame's client coordinates for the
    // comparison; a pane that already fits is not moved again.
    CRect client;
    GetClientRect(&client);
    CRect now;
    pane->GetWindowRect(&now);
    ScreenToClient(&now);
    if (now != client)
        pane->MoveWindow(&client, TRUE);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // A minimized frame has no useful client area, so the view keeps its size.
    if (type != SIZE_MINIMIZED)
        RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd* old) {
    if (m_pViewActive)
        m_pViewActive->SetFocus();
    else
        CWnd::OnSetFocus(old);
}

void CFrameWnd::OnClose() {
    CDocument* doc = GetActiveDocument();
    // The document may refuse, and then nothing has changed yet. DestroyWindow comes last because
    // the frame deletes itself when its window goes.
    if (doc && !doc->CanCloseFrame(this))
        return;
    if (doc)
        doc->OnCloseDocument();
    DestroyWindow();
}

void CFrameWnd::OnDestroy() {
    m_pViewActive = nullptr;
    CWnd::OnDestroy();
}

void CFrameWnd::PostNcDestroy() {
    // What is needed after "delete this" is copied to locals first. The document goes after the
    // frame, and the quit message is posted only when this was the main window.
    CDocument* doc = m_ownsDocument ? m_pDocument : nullptr;
    CWinApp* app = AfxGetApp();
    bool wasMain = app && app->m_pMainWnd == this;
    if (wasMain)
        app->m_pMainWnd = nullptr;
    delete this;
    delete doc;
    if (wasMain)
        PostQuitMessage(0);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
    if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && m_hAccelTable)
        return TranslateAccelerator(this, m_hAccelTable, msg) ? TRUE : FALSE;
    return FALSE;
}

// The active view gets the command first, then the frame's own handlers, then the built-in help
// commands and last the application.
BOOL CFrameWnd::OnCmdMsg(UINT id, int code, NMHDR* notify, LRESULT* result) {
    if (m_pViewActive && m_pViewActive->OnCmdMsg(id, code, notify, result))
        return TRUE;
    if (CWnd::OnCmdMsg(id, code, notify, result))
        return TRUE;
    // Only plain commands go further: Windows sends code 0 for a menu and 1 for an accelerator,
    // while other codes are control notifications.
    if (notify || (code != 0 && code != 1))
        return FALSE;
    switch (id) {
    case ID_HELP:
        OnHelp();
        return TRUE;
    case ID_CONTEXT_HELP:
        OnContextHelp();
        return TRUE;
    case ID_HELP_FINDER:
    case ID_HELP_INDEX:
    case ID_DEFAULT_HELP:
        OnHelpFinder();
        return TRUE;
    default:
        return AfxAppCommand(id);
    }
}

void CFrameWnd::OnHelp() {
    AfxHelpForFocus(this);
}

void CFrameWnd::OnContextHelp() {
    AfxEnterHelpMode(this);
}

void CFrameWnd::OnHelpFinder() {
    AfxWinHelp(0, HELP_FINDER);
}

// ---- the document template

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, CDocument* (*makeDoc)(), CFrameWnd* (*makeFrame)(),
                                       CView* (*makeView)(void*), void* viewData)
    : m_nIDResource(resourceId), m_makeDoc(makeDoc), m_makeFrame(makeFrame), m_makeView(makeView),
      m_viewData(viewData) {}

CDocument* CSingleDocTemplate::OpenDocumentFile(const char*, BOOL makeVisible) {
    if (!m_makeDoc || !m_makeFrame)
        return nullptr;
    CDocument* doc = m_makeDoc();
    if (!doc)
        return nullptr;
    if (!doc->OnNewDocument()) {
        delete doc;
        return nullptr;
    }
    CFrameWnd* frame = m_makeFrame();
    if (!frame) {
        delete doc;
        return nullptr;
    }
    frame->m_pDocument = doc;
    // From here the frame's PostNcDestroy deletes the document too.
    frame->m_ownsDocument = true;
    bool frameGone = false;
    frame->m_deletedFlag = &frameGone;
    CCreateContext ctx;
    ctx.m_pCurrentDoc = doc;
    ctx.m_pNewDocTemplate = this;
    ctx.m_pCurrentFrame = frame;
    ctx.m_pfnCreateView = m_makeView;
    ctx.m_pCreateViewData = m_viewData;
    CWinApp* app = AfxGetApp();
    // Set before LoadFrame, so that code run during the creation already finds a main window; the
    // failure path takes it back.
    if (app && !app->m_pMainWnd)
        app->m_pMainWnd = frame;
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW, nullptr, &ctx)) {
        // A frame whose window was made deleted itself and its document when it went.
        if (!frameGone) {
            if (app && app->m_pMainWnd == frame)
                app->m_pMainWnd = nullptr;
            frame->m_deletedFlag = nullptr;
            // Deleting the frame object directly does not pass through PostNcDestroy, so the
            // document needs its own delete.
            delete frame;
            delete doc;
        }
        return nullptr;
    }
    frame->m_deletedFlag = nullptr;
    frame->InitialUpdateFrame(doc, makeVisible);
    return doc;
}

static CDocTemplate*& TheTemplate() {
    static CDocTemplate* t = nullptr;
    return t;
}

// Takes ownership of the template and deletes the one before it, so a pointer from
// AfxGetDocTemplate ends with the next registration.
void AfxAddDocTemplate(CDocTemplate* tmpl) {
    delete TheTemplate();
    TheTemplate() = tmpl;
}

CDocTemplate* AfxGetDocTemplate() {
    return TheTemplate();
}

BOOL AfxOnFileNew() {
    return TheTemplate() && TheTemplate()->OpenDocumentFile(nullptr) != nullptr;
}

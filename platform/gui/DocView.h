#pragma once
// The document, view and frame trio: a frame window shows views of one document; a
// single-document template makes the three at start-up.
#include "platform/base/CDocument.h"
#include "platform/gui/CWnd.h"

class CView;
class CFrameWnd;
class CDocTemplate;
struct CPrintInfo;

struct CCreateContext {
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
    // Makes the new view (the frame chooses views by screen id).
    CView* (*m_pfnCreateView)(void* data) = nullptr;
    void* m_pCreateViewData = nullptr;
};

class CView : public CWnd, public CDocumentObserver {
    DECLARE_DYNAMIC(CView)

public:
    CView();
    ~CView() override;
    CDocument* GetDocument() const { return m_pDocument; }
    virtual void OnInitialUpdate();
    // The document's hint; the default repaints the view.
    void OnUpdate(CDocumentObserver* sender, LPARAM hint, CObject* hintObject) override;
    virtual void OnDraw(CDC* dc);
    virtual void OnPrepareDC(CDC*) {}
    // The print path: the command asks OnPreparePrinting (whose default shows the print dialog
    // through DoPreparePrinting), then begins, prints each page and ends.
    void OnFilePrint();
    virtual BOOL OnPreparePrinting(CPrintInfo* info);
    BOOL DoPreparePrinting(CPrintInfo* info);
    virtual void OnBeginPrinting(CDC* dc, CPrintInfo* info);
    virtual void OnPrint(CDC* dc, CPrintInfo* info);
    virtual void OnEndPrinting(CDC* dc, CPrintInfo* info);
    virtual void OnActivateView(BOOL activate, CView* activated, CView* deactivated);
    CFrameWnd* GetParentFrame() const;
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDestroy() override;
    void OnPaint() override;
    void PostNcDestroy() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    CDocument* m_pDocument = nullptr;
    bool* m_deletedFlag = nullptr; // set when the object goes
};

class CFrameWnd : public CWnd {
    DECLARE_DYNAMIC(CFrameWnd)

public:
    CFrameWnd();
    ~CFrameWnd() override;
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                           CCreateContext* context = nullptr);
    virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
    CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
    virtual void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* view, BOOL notify = TRUE);
    CDocument* GetActiveDocument() const;
    virtual void RecalcLayout(BOOL notify = TRUE);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT id, int code, NMHDR* notify = nullptr, LRESULT* result = nullptr) override;
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnClose() override;
    void OnDestroy() override;
    void OnSetFocus(CWnd* old) override;
    void PostNcDestroy() override;
    // The help commands: F1 (ID_HELP), context help (ID_CONTEXT_HELP), contents.
    virtual void OnHelp();
    virtual void OnContextHelp();
    virtual void OnHelpFinder();

    HACCEL m_hAccelTable = nullptr;
    UINT m_nIDHelp = 0;
    CDocument* m_pDocument = nullptr; // the document the frame deletes when it goes
    bool m_ownsDocument = false;
    bool* m_deletedFlag = nullptr; // set when the object goes

protected:
    CView* m_pViewActive = nullptr;
    CCreateContext* m_pCreateContext = nullptr;
};

class CDocTemplate {
public:
    virtual ~CDocTemplate() = default;
    virtual CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE) = 0;
};

class CSingleDocTemplate : public CDocTemplate {
public:
    CSingleDocTemplate(UINT resourceId, CDocument* (*makeDoc)(), CFrameWnd* (*makeFrame)(),
                       CView* (*makeView)(void*), void* viewData = nullptr);
    CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE) override;
    UINT m_nIDResource;

private:
    CDocument* (*m_makeDoc)() = nullptr;
    CFrameWnd* (*m_makeFrame)() = nullptr;
    CView* (*m_makeView)(void*) = nullptr;
    void* m_viewData = nullptr;
};

// The application's document template and the new-file command that uses it.
void AfxAddDocTemplate(CDocTemplate* tmpl);
CDocTemplate* AfxGetDocTemplate();
BOOL AfxOnFileNew();

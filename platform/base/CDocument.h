#pragma once
// The document's base: it knows its views only as observers, so that a document can live and be
// tested without windows. The window half's CView is such an observer.
#include <vector>

#include "platform/base/CString.h"

class CObject {
public:
    virtual ~CObject() = default;
};

class CDocumentObserver {
public:
    virtual ~CDocumentObserver() = default;
    virtual void OnUpdate(CDocumentObserver* sender, LPARAM hint, CObject* hintObject) = 0;
};

class CFrameWnd;

class CDocument : public CObject {
public:
    CDocument() = default;
    ~CDocument() override = default;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    virtual BOOL OnNewDocument() { return TRUE; }
    virtual void OnCloseDocument() {}
    virtual BOOL CanCloseFrame(CFrameWnd*) { return TRUE; }

    // Every observer but the sender hears the hint, in the order they were added.
    void UpdateAllViews(CDocumentObserver* sender, LPARAM hint = 0, CObject* hintObject = nullptr) {
        std::vector<CDocumentObserver*> copy = m_observers;
        for (CDocumentObserver* o : copy)
            if (o != sender)
                o->OnUpdate(sender, hint, hintObject);
    }
    void AddView(CDocumentObserver* view) { m_observers.push_back(view); }
    void RemoveView(CDocumentObserver* view) { std::erase(m_observers, view); }
    const std::vector<CDocumentObserver*>& GetViews() const { return m_observers; }
    void SetModifiedFlag(BOOL modified = TRUE) { m_modified = modified; }
    BOOL IsModified() const { return m_modified; }
    void SetTitle(const CString& title) { m_title = title; }
    const CString& GetTitle() const { return m_title; }

private:
    std::vector<CDocumentObserver*> m_observers;
    BOOL m_modified = FALSE;
    CString m_title;
};

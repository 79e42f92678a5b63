#pragma once
// The attachments dialog of the writing screen: adds files by the open dialog or by dropping
// them, removes them, and marks each as text or binary. The first part of the list is the
// letter's text part and is not shown.
#include "core/MailRecord.h"
#include "ui/IDDialog.h"

class CAttachmentsDlg final : public CIDDialog {
public:
    enum { IDD = 242 };
    static constexpr DWORD kMaxTotalSize = 0x80000;

    // parts null: a new list with one empty text part. The caller takes m_parts afterwards.
    explicit CAttachmentsDlg(CAttachmentList* parts, CWnd* parent = nullptr);
    ~CAttachmentsDlg() override;

    // 1 text, 0 binary by detection: no line over 500 bytes, none of NUL, SO, SI, ESC, and at
    // most a tenth DEL bytes.
    static WORD DetectType(const BYTE* data, DWORD size);
    // The file's name as it goes out with the letter: never a local folder.
    static CString BaseName(const CString& path);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;
    BOOL AddFile(const CString& path);
    void OnAdd();
    void OnRemove();
    void OnSelChange();
    LRESULT OnDropFiles(WPARAM wParam, LPARAM);

    CAttachmentList* m_parts;
    AttachmentRecord* m_current = nullptr; // not owned

private:
    void StoreCurrent();
};

#pragma once
// The questionnaire and advert reply forms: a compact binary description parsed into pages of
// items, each of which makes one control, checks its value and gives one answer line.
#include <memory>
#include <vector>

#include "adverts/FormHost.h"

// The layout of a form description (little-endian).
namespace KerdoivDescription {
inline constexpr DWORD kMagic = 0xD1A10101;
inline constexpr BYTE kPageBreak = 'p';
inline constexpr BYTE kEnd = 'q';
inline constexpr int kDefaultLimit = 100000;
inline constexpr int kMaxString = 20000;
// A description comes from the server or an advert file: its loops and ids stay bounded.
inline constexpr DWORD kMaxOptions = 1000;
inline constexpr int kMaxItemsPerPage = 400; // ids 110 .. 509, below every command of the screens
inline constexpr int kMaxItems = 2000;
inline constexpr UINT kFirstItemId = 110;
} // namespace KerdoivDescription

// Which way a page's values go: into the controls, or out of them with the checks.
struct FormExchange {
    BOOL m_bSaveAndValidate = TRUE;
    CFormHost* m_host = nullptr; // not owned; null when the page has no controls
};

class CFormItem {
public:
    CFormItem(DWORD type, UINT id, DWORD style, const RECT& rect)
        : m_type(type), m_id(id), m_style(style), m_rect(rect) {}
    virtual ~CFormItem() = default;
    CFormItem(const CFormItem&) = delete;
    CFormItem& operator=(const CFormItem&) = delete;

    virtual void Create(CFormHost& host);
    virtual void Destroy();
    virtual BOOL Validate(FormExchange& dx);
    virtual CString GetAnswer() const { return CString(); }
    virtual CString GetError() const { return CString(); }

    DWORD m_type;
    UINT m_id;
    DWORD m_style;
    RECT m_rect;
    FormControl m_control = nullptr;
    CFormHost* m_host = nullptr; // not owned; set while the control exists

protected:
    void MakeControl(CFormHost& host, FormControlRequest req);
};

class CFormStatic final : public CFormItem {
public:
    using CFormItem::CFormItem;
    void Create(CFormHost& host) override;
    CString m_text;
};

class CFormEdit final : public CFormItem {
public:
    enum : BYTE { kFree = 1, kLimited = 2, kRange = 4 };
    using CFormItem::CFormItem;
    void Create(CFormHost& host) override;
    BOOL Validate(FormExchange& dx) override;
    CString GetAnswer() const override;
    CString GetError() const override;
    // The text read as a decimal number, saturating at the 32-bit bounds.
    LONG GetNumber() const;

    BYTE m_subtype = kFree;
    CString m_name;
    CString m_text;
    BYTE m_maxLength = 0;
    LONG m_min = 0;
    LONG m_max = 0;
};

class CFormRadio final : public CFormItem {
public:
    enum : BYTE { kFurther = 1, kFirst = 2 };
    using CFormItem::CFormItem;
    void Create(CFormHost& host) override;
    BOOL Validate(FormExchange& dx) override;
    CString GetAnswer() const override;
    CString GetError() const override;

    BYTE m_subtype = kFurther;
    LONG m_selected = -1;
    CString m_name;
    CString m_label;
    // The first button of a group knows its group (itself first); not owned.
    std::vector<CFormRadio*> m_group;
};

class CFormCheck final : public CFormItem {
public:
    using CFormItem::CFormItem;
    void Create(CFormHost& host) override;
    BOOL Validate(FormExchange& dx) override;
    CString GetAnswer() const override;

    LONG m_checked = 0;
    CString m_name;
    CString m_label;
};

class CFormGroup final : public CFormItem {
public:
    using CFormItem::CFormItem;
    void Create(CFormHost& host) override;
    CString m_text;
};

class CFormDate final : public CFormItem {
public:
    enum : LONG { kNoSuchDate = 1, kOutOfRange = 2 };
    using CFormItem::CFormItem;
    void Create(CFormHost& host) override;
    BOOL Validate(FormExchange& dx) override;
    CString GetAnswer() const override;
    CString GetError() const override;
    // The checks alone, on the fields as they are.
    BOOL Check();

    CString m_name;
    LONG m_year = 0;
    LONG m_month = 0;
    LONG m_day = 0;
    DWORD m_earliest = 0;
    DWORD m_latest = 0;
    LONG m_errorKind = 0;
};

class CFormCombo final : public CFormItem {
public:
    using CFormItem::CFormItem;
    void Create(CFormHost& host) override;
    BOOL Validate(FormExchange& dx) override;
    CString GetAnswer() const override;
    CString GetError() const override;

    LONG m_selected = -1;
    CStringArray m_options;
    CString m_name;
};

class CFormButton final : public CFormItem {
public:
    using CFormItem::CFormItem;
    void Create(CFormHost& host) override;
    CString m_text;
};

class CFormText final : public CFormItem {
public:
    using CFormItem::CFormItem;
    void Create(CFormHost& host) override;
    CString m_text;
};

class CKerdoivForm final {
public:
    // Screen command ids the paging answers.
    enum : UINT { kHouseScreen = 32772, kTransferScreen = 32779, kQuestionnaireScreen = 32828 };

    CKerdoivForm() = default;
    ~CKerdoivForm() { Clear(); }
    CKerdoivForm(const CKerdoivForm&) = delete;
    CKerdoivForm& operator=(const CKerdoivForm&) = delete;

    BOOL Parse(const BYTE* data, int length);
    void CreatePage(CFormHost& host);
    void DestroyPage();
    BOOL ValidatePage(FormExchange& dx);
    CString GetAnswers() const;
    UINT NextPage();
    UINT PrevPage();
    // Skipping every remaining page: NextPage until it leaves the questionnaire, at most once
    // per page and once more.
    UINT SkipAllPages();
    void Clear();

    int GetPageCount() const { return m_pageCount; }
    const std::vector<CFormItem*>& GetPage(int page) const { return m_pages[(size_t)page]; }
    // The item of the created page with the control id, or null.
    CFormItem* FindItem(UINT id) const;

    UINT m_returnScreen = kHouseScreen;
    CString m_errorText;
    UINT m_errorControl = 0;
    LONG m_pageWidth = 0;
    LONG m_pageHeight = 0;
    LONG m_pageCount = 0;
    LONG m_currentPage = -1;
    DWORD m_refill = 0;
    DWORD m_introPending = 1;
    DWORD m_keyAtEnd = 0;
    DWORD m_fullKeyFlow = 0;
    DWORD m_firstProposalChosen = 1;
    DWORD m_secondProposalChosen = 0;
    CString m_lastName;
    CString m_firstName;
    CString m_supplementaryId;
    CString m_firstProposal;
    CString m_secondProposal;
    CString m_securityPassword;
    CString m_passwordAgain;
    CString m_namePlate;
    CString m_storedFlatKey;
    LONG m_domainIndex = 0;
    CString m_wished[3];
    LONG m_domainIndex2 = 0;
    LONG m_domainIndex3 = 0;
    LONG m_createdPage = -1;

private:
    class Reader;
    std::vector<std::vector<CFormItem*>> m_pages; // the items are owned
};

// Packed dates: ((year x 13 + month) x 32) + day.
inline DWORD PackFormDate(LONG year, LONG month, LONG day) {
    return (DWORD)(((year * 13 + month) * 32) + day);
}
// A free text made fit for one answer line: apostrophes become back-quotes, and line breaks and
// other control characters become blanks, so that a value can never start a line of its own.
CString FormAnswerText(const CString& text);

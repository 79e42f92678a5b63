#pragma once
// What a form page needs from the window it is laid out in. The form model creates and reads
// its controls only through this, so that it builds and runs without the window half; the
// questionnaire screen and the advert reply dialog supply one each.
#include "platform/base/CString.h"
#include "platform/base/Collections.h"
#include "platform/base/types.h"

// Window style bits as the descriptions carry them.
namespace formstyle {
inline constexpr DWORD kChild = 0x40000000;
inline constexpr DWORD kVisible = 0x10000000;
inline constexpr DWORD kDisabled = 0x08000000;
inline constexpr DWORD kBorder = 0x00800000;
inline constexpr DWORD kVScroll = 0x00200000;
inline constexpr DWORD kHScroll = 0x00100000;
inline constexpr DWORD kGroup = 0x00020000;
inline constexpr DWORD kTabStop = 0x00010000;
inline constexpr DWORD kAutoRadio = 0x9;
inline constexpr DWORD kAutoCheck = 0x3;
inline constexpr DWORD kGroupBox = 0x7;
inline constexpr DWORD kPushButton = 0x0;
inline constexpr DWORD kDropDownList = 0x3;
} // namespace formstyle

// The control an item asks for; the rectangle is in pixels of the page's window.
struct FormControlRequest {
    enum Kind { kStatic, kEdit, kNumberEdit, kButton, kDateEdit, kCombo, kReadOnlyText };
    Kind kind = kStatic;
    UINT id = 0;
    DWORD style = 0;
    RECT rect{};
    CString text;
    const CStringArray* options = nullptr; // combo boxes
    int textLimit = 0;                     // 0: none
    BOOL allowMinus = FALSE;               // number edits whose range reaches below 0
};

using FormControl = void*;

// The host owns the controls it makes and destroys those left when it goes.
class CFormHost {
public:
    virtual ~CFormHost() = default;
    // Null when the control could not be made; the item then has no control.
    virtual FormControl CreateControl(const FormControlRequest& req) = 0;
    virtual void DestroyControl(FormControl control) = 0;
    virtual CString GetText(FormControl control) = 0;
    virtual void SetText(FormControl control, const CString& text) = 0;
    virtual int GetCheck(FormControl control) = 0;
    virtual void SetCheck(FormControl control, int checked) = 0;
    virtual int GetCurSel(FormControl control) = 0;
    virtual void SetCurSel(FormControl control, int index) = 0;
    // Year, month and day of a date control; 0 where a field is empty.
    virtual void GetDate(FormControl control, int& year, int& month, int& day) = 0;
    virtual void SetDate(FormControl control, int year, int month, int day) = 0;
    // A description chooses its push buttons' command ids; only the host knows which of them
    // its window handles without harm.
    virtual BOOL AllowsButtonId(UINT id) const = 0;
};

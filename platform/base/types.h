/*
 * Gives the Windows type names, word-packing macros and message-box constants their meaning on
 * this platform. The integer names rest on the fixed-width types, so their sizes do not follow the
 * compiler's long, and the message parameters are as wide as a pointer.
 */
#pragma once
// The integer, handle and geometry types the program is written with.
#include <cstddef>
#include <cstdint>

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
// Not long, which has 64 bits on 64-bit Linux.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char TCHAR;
typedef const char* LPCTSTR;
typedef char* LPTSTR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
// Wide enough for a pointer, so that a message can carry the address of an object.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef DWORD COLORREF;

#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
// The high half is widened to unsigned before the shift: MAKELONG(0x5678, 0x1234) is 0x12345678.
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR_CAST(l)) & 0xffff))
// The cast to WORD drops everything above bit 31 of a 64-bit value.
#define HIWORD(l) ((WORD)((DWORD_PTR_CAST(l)) >> 16))
#define LOBYTE(w) ((BYTE)((w)&0xff))
#define HIBYTE(w) ((BYTE)(((WORD)(w)) >> 8))
#define DWORD_PTR_CAST(l) ((ULONG_PTR)(l))

// Red lies in the lowest byte: RGB(1, 2, 3) is 0x030201. Each part is cut to eight bits, so 256
// becomes 0.
constexpr COLORREF RGB(int r, int g, int b) {
    return (COLORREF)((BYTE)r | ((WORD)(BYTE)g << 8) | ((DWORD)(BYTE)b << 16));
}
constexpr BYTE GetRValue(COLORREF c) {
    return (BYTE)(c & 0xff);
}
constexpr BYTE GetGValue(COLORREF c) {
    return (BYTE)((c >> 8) & 0xff);
}
constexpr BYTE GetBValue(COLORREF c) {
    return (BYTE)((c >> 16) & 0xff);
}

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator==(const POINT& a, const POINT& b) {
    return a.x == b.x && a.y == b.y;
}

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Message-box button sets and answers.
#define MB_OK 0x0
#define MB_OKCANCEL 0x1
#define MB_ABORTRETRYIGNORE 0x2
#define MB_YESNOCANCEL 0x3
#define MB_YESNO 0x4
#define MB_RETRYCANCEL 0x5
// Takes the button set out of a combined type: 0x24 is MB_ICONQUESTION with MB_YESNO, and 0x24 &
// 0xF leaves 4.
#define MB_TYPEMASK 0xF
#define MB_ICONHAND 0x10
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x20
#define MB_ICONEXCLAMATION 0x30
#define MB_ICONASTERISK 0x40
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

/*
 * Holds its text in a single std::string and lets it pass wherever a C string is expected, so the
 * class mixes freely with literals and system calls. Null pointers count as empty text in the
 * constructors, assignments, concatenations and comparisons. The length is kept by std::string, so
 * embedded NULs survive copying and joining, although C-style readers stop at the first one.
 */
#pragma once
// A byte string in Windows-1250, with the members the program uses. Indexes are byte offsets;
// Find answers -1 when nothing is found. Case rules follow the Hungarian tables of Cp1250.h.
#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/base/types.h"

class CString {
public:
    CString() = default;
    CString(const char* s) : m_str(s ? s : "") {}
    // Takes exactly n bytes, NULs included, so s must hold at least that many. A negative n gives
    // an empty string.
    CString(const char* s, int n) : m_str(s ? std::string(s, n < 0 ? 0 : (size_t)n) : std::string()) {}
    // CString('a', 3) is "aaa"; a count of zero or less gives an empty string.
    CString(char c, int n = 1) : m_str(n > 0 ? (size_t)n : 0, c) {}
    CString(const std::string& s) : m_str(s) {}
    CString(std::string&& s) : m_str(std::move(s)) {}
    explicit CString(std::string_view s) : m_str(s) {}

    int GetLength() const { return (int)m_str.size(); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // Not range-checked. Reading at GetLength() yields the terminating NUL; anything beyond is
    // undefined.
    char GetAt(int i) const { return m_str[(size_t)i]; }
    void SetAt(int i, char c) { m_str[(size_t)i] = c; }
    char operator[](int i) const { return m_str[(size_t)i]; }
    // The pointer lasts until the string is changed or destroyed. Variable arguments get no such
    // conversion, so a CString given to Format needs c_str() or a cast.
    operator const char*() const { return m_str.c_str(); }
    const char* c_str() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }
    std::string& str() { return m_str; }
    std::string_view view() const { return m_str; }

    // Room for at least n bytes; ReleaseBuffer takes the length up to the first NUL, or n.
    char* GetBuffer(int n);
    // Unlike GetBuffer this also shortens: the length becomes n at once, and added bytes are NUL.
    char* GetBufferSetLength(int n);
    void ReleaseBuffer(int n = -1);

    CString& operator=(const char* s) {
        m_str = s ? s : "";
        return *this;
    }
    CString& operator=(char c) {
        m_str.assign(1, c);
        return *this;
    }
    CString& operator+=(const CString& s) {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(const char* s) {
        if (s)
            m_str += s;
        return *this;
    }
    CString& operator+=(char c) {
        m_str += c;
        return *this;
    }
    // n must not be negative, since the cast would turn it into a huge size; s is not tested for
    // null.
    void Append(const char* s, int n) { m_str.append(s, (size_t)n); }

    // The format is argument 2 because the hidden object pointer counts as the first.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* fmt, va_list args);
    void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Loads a string of the resource modules; FALSE when no module has it.
    BOOL LoadString(UINT id);

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* set) const;
    CString SpanExcluding(const char* set) const;

    int Find(char c, int start = 0) const;
    int Find(const char* s, int start = 0) const;
    int ReverseFind(char c) const;
    int FindOneOf(const char* set) const;

    int Compare(const char* s) const;
    int CompareNoCase(const char* s) const;
    int Collate(const char* s) const;
    int CollateNoCase(const char* s) const;

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& TrimLeft();
    CString& TrimLeft(char c);
    CString& TrimLeft(const char* set);
    CString& TrimRight();
    CString& TrimRight(char c);
    CString& TrimRight(const char* set);
    // Cutting the right end first leaves fewer bytes to move when the left end is erased.
    CString& Trim() { return TrimRight().TrimLeft(); }

    int Replace(char from, char to);
    int Replace(const char* from, const char* to);
    int Remove(char c);
    int Insert(int index, char c);
    int Insert(int index, const char* s);
    int Delete(int index, int count = 1);

    // Compares the full length, so texts that differ only after a NUL are unequal here, although
    // Compare would answer 0.
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == (b ? b : ""); }
    friend bool operator!=(const CString& a, const CString& b) { return a.m_str != b.m_str; }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    // Plain byte order, suited to sorted containers; Collate gives the language's order.
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.m_str + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_str); }
    friend CString operator+(const CString& a, char b) { return CString(a.m_str + b); }
    friend CString operator+(char a, const CString& b) { return CString(a + b.m_str); }

private:
    std::string m_str;
};

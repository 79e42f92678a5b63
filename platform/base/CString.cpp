/*
 * Implements the string's editing, searching and formatting over one std::string. Positions and
 * counts are mostly clamped to the text instead of failing, and the Trim, Make, Replace, Remove,
 * Insert and Delete methods change the object in place, while Mid, Left, Right and the Span
 * methods return copies. Case and white space are judged by the cp1250 functions, not the C
 * locale. Methods built on C functions such as strcmp and strspn see the text only up to its first
 * NUL.
 */
#include "platform/base/CString.h"

#include <cstdio>
#include <cstring>

#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"

// Only grows, filling with NULs, and the length stays at the grown size until ReleaseBuffer cuts
// it. The pointer is good only until the string next changes size.
char* CString::GetBuffer(int n) {
    if (n > GetLength())
        m_str.resize((size_t)n);
    return m_str.data();
}

char* CString::GetBufferSetLength(int n) {
    m_str.resize(n < 0 ? 0 : (size_t)n);
    return m_str.data();
}

void CString::ReleaseBuffer(int n) {
    if (n < 0)
        m_str.resize(strlen(m_str.c_str()));
    else if ((size_t)n <= m_str.size())
        m_str.resize((size_t)n);
}

void CString::FormatV(const char* fmt, va_list args) {
    va_list copy;
    // The first pass uses up the list it is given, so it works on a copy and leaves args for a
    // possible second pass.
    va_copy(copy, args);
    char small[256];
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) {
        m_str.clear();
        return;
    }
    // A result of 255 bytes still fits beside its terminator; 256 needs the second pass. The
    // member changes only after formatting, so an argument may point into this very string.
    if ((size_t)n < sizeof small) {
        m_str.assign(small, (size_t)n);
        return;
    }
    std::string out((size_t)n + 1, '\0');
    vsnprintf(out.data(), out.size(), fmt, args);
    out.resize((size_t)n);
    m_str = std::move(out);
}

void CString::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void CString::AppendFormat(const char* fmt, ...) {
    CString tail;
    va_list args;
    va_start(args, fmt);
    tail.FormatV(fmt, args);
    va_end(args);
    m_str += tail.m_str;
}

BOOL CString::LoadString(UINT id) {
    return LoadStringAnyModule(*this, id);
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

// A negative first becomes 0 without shortening count, so Mid(-2, 3) on "abcdef" gives "abc". A
// count past the end is cut by substr.
CString CString::Mid(int first, int count) const {
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    if (first >= GetLength())
        return CString();
    return CString(m_str.substr((size_t)first, (size_t)count));
}

CString CString::Left(int count) const {
    return count <= 0 ? CString() : CString(m_str.substr(0, (size_t)count));
}

CString CString::Right(int count) const {
    if (count <= 0)
        return CString();
    if (count >= GetLength())
        return *this;
    return CString(m_str.substr(m_str.size() - (size_t)count));
}

CString CString::SpanIncluding(const char* set) const {
    return Left((int)strspn(m_str.c_str(), set));
}

CString CString::SpanExcluding(const char* set) const {
    return Left((int)strcspn(m_str.c_str(), set));
}

// A start equal to the length finds nothing here, while the text version accepts it, since an
// empty search text matches at the very end.
int CString::Find(char c, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    size_t p = m_str.find(c, (size_t)start);
    return p == std::string::npos ? -1 : (int)p;
}

int CString::Find(const char* s, int start) const {
    if (start < 0 || start > GetLength() || !s)
        return -1;
    size_t p = m_str.find(s, (size_t)start);
    return p == std::string::npos ? -1 : (int)p;
}

int CString::ReverseFind(char c) const {
    size_t p = m_str.rfind(c);
    return p == std::string::npos ? -1 : (int)p;
}

int CString::FindOneOf(const char* set) const {
    size_t p = m_str.find_first_of(set);
    return p == std::string::npos ? -1 : (int)p;
}

int CString::Compare(const char* s) const {
    return strcmp(m_str.c_str(), s ? s : "");
}
int CString::CompareNoCase(const char* s) const {
    return cp1250::StrICmp(m_str.c_str(), s ? s : "");
}
int CString::Collate(const char* s) const {
    return cp1250::Collate(m_str, s ? s : "");
}
int CString::CollateNoCase(const char* s) const {
    return cp1250::CollateNoCase(m_str, s ? s : "");
}

CString& CString::MakeUpper() {
    for (char& c : m_str)
        c = (char)cp1250::ToUpper((unsigned char)c);
    return *this;
}

CString& CString::MakeLower() {
    for (char& c : m_str)
        c = (char)cp1250::ToLower((unsigned char)c);
    return *this;
}

CString& CString::MakeReverse() {
    std::string r(m_str.rbegin(), m_str.rend());
    m_str.swap(r);
    return *this;
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_str.size() && cp1250::IsSpace((unsigned char)m_str[i]))
        ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimLeft(char c) {
    size_t i = 0;
    while (i < m_str.size() && m_str[i] == c)
        ++i;
    m_str.erase(0, i);
    return *this;
}

// When every character is in the set, nothing is found outside it and the whole text goes.
CString& CString::TrimLeft(const char* set) {
    size_t i = m_str.find_first_not_of(set);
    m_str.erase(0, i == std::string::npos ? m_str.size() : i);
    return *this;
}

CString& CString::TrimRight() {
    size_t n = m_str.size();
    while (n > 0 && cp1250::IsSpace((unsigned char)m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

CString& CString::TrimRight(char c) {
    size_t n = m_str.size();
    while (n > 0 && m_str[n - 1] == c)
        --n;
    m_str.resize(n);
    return *this;
}

CString& CString::TrimRight(const char* set) {
    size_t i = m_str.find_last_not_of(set);
    m_str.resize(i == std::string::npos ? 0 : i + 1);
    return *this;
}

int CString::Replace(char from, char to) {
    int n = 0;
    for (char& c : m_str)
        if (c == from) {
            c = to;
            ++n;
        }
    return n;
}

// Searches the original text and builds the result apart, so inserted text is not searched again:
// replacing "a" with "aa" in "aba" gives "aabaa" and answers 2. An empty search text is refused,
// because it would match without advancing.
int CString::Replace(const char* from, const char* to) {
    if (!from || !*from)
        return 0;
    size_t fl = strlen(from);
    std::string repl = to ? to : "";
    std::string out;
    int n = 0;
    size_t pos = 0;
    for (;;) {
        size_t p = m_str.find(from, pos, fl);
        if (p == std::string::npos)
            break;
        out.append(m_str, pos, p - pos);
        out += repl;
        pos = p + fl;
        ++n;
    }
    if (n) {
        out.append(m_str, pos, std::string::npos);
        m_str.swap(out);
    }
    return n;
}

int CString::Remove(char c) {
    size_t before = m_str.size();
    std::erase(m_str, c);
    return (int)(before - m_str.size());
}

// An index out of range inserts at the nearer end. The answer is the new length, not the position.
int CString::Insert(int index, char c) {
    if (index < 0)
        index = 0;
    if (index > GetLength())
        index = GetLength();
    m_str.insert((size_t)index, 1, c);
    return GetLength();
}

int CString::Insert(int index, const char* s) {
    if (index < 0)
        index = 0;
    if (index > GetLength())
        index = GetLength();
    m_str.insert((size_t)index, s ? s : "");
    return GetLength();
}

int CString::Delete(int index, int count) {
    if (index < 0)
        index = 0;
    // The index must lie inside the text, as erase throws beyond it; a count that reaches too far
    // just removes the rest.
    if (count > 0 && index < GetLength())
        m_str.erase((size_t)index, (size_t)count);
    return GetLength();
}

/*
 * Free functions that cut, format and test short texts; they share no state and hand results back
 * by return value or output reference. The case-blind search and the password test both rely on
 * the cp1250 helpers, so a change there affects both.
 */
#include "core/DocText.h"

#include "platform/base/Cp1250.h"

// Each search starts behind the previous "]", so in "x[a[b][c]" argument 1 is "a[b" and argument 2
// is "c". A missing "[" or an n below 1 gives an empty text.
CString GetBracketArg(const CString& line, int n) {
    int pos = 0;
    for (int k = 1; k <= n; ++k) {
        int open = line.Find('[', pos);
        if (open < 0)
            return CString();
        int close = line.Find(']', open + 1);
        if (k == n)
            return close < 0 ? line.Mid(open + 1) : line.Mid(open + 1, close - open - 1);
        if (close < 0)
            return CString();
        pos = close + 1;
    }
    return CString();
}

CString FormatLong(LONG n) {
    CString s;
    s.Format("%ld", (long)n);
    return s;
}

CString FormatHex(LONG n) {
    CString s;
    // Going through DWORD keeps the value to 32 bits where long is wider: -1 gives "ffffffff", not
    // sixteen digits.
    s.Format("%lx", (unsigned long)(DWORD)n);
    return s;
}

void SplitToCcLine(const CString& text, CString& to, CString& cc) {
    int at = text.Find(" (cc: ");
    if (at < 0) {
        to = text;
        cc.Empty();
        return;
    }
    to = text.Left(at);
    to.TrimRight();
    // 6 is the length of " (cc: ".
    cc = text.Mid(at + 6);
    if (!cc.IsEmpty() && cc[cc.GetLength() - 1] == ')')
        cc = cc.Left(cc.GetLength() - 1);
}

BOOL ContainsNoCase(const CString& text, const CString& part) {
    int n = part.GetLength(), m = text.GetLength();
    if (n == 0 || n > m)
        return FALSE;
    for (int i = 0; i + n <= m; ++i) {
        int j = 0;
        while (j < n && cp1250::ToUpper(text[i + j]) == cp1250::ToUpper(part[j]))
            ++j;
        if (j == n)
            return TRUE;
    }
    return FALSE;
}

int CheckSignatureText(const CString& text) {
    CString t = text;
    t.Remove('\n');
    if (t.IsEmpty())
        return kSignatureOk;
    int lines = 1;
    // A CR as the last character opens no new line: "a\rb\r" counts as two lines.
    for (int i = 0; i < t.GetLength(); ++i)
        if (t[i] == '\r' && i + 1 < t.GetLength())
            ++lines;
    if (lines > 4)
        return kSignatureTooManyLines;
    int length = 0;
    for (int i = 0; i < t.GetLength(); ++i) {
        if (t[i] == '\r') {
            length = 0;
            continue;
        }
        if (++length > 80)
            return kSignatureLineTooLong;
    }
    return kSignatureOk;
}

BOOL IsStrongPassword(const CString& text) {
    if (text.GetLength() < 6)
        return FALSE;
    bool lower = false, upper = false, digit = false, other = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        unsigned char c = (unsigned char)text[i];
        if (cp1250::IsLower(c))
            lower = true;
        else if (cp1250::IsUpper(c))
            upper = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            other = true;
    }
    return (lower + upper + digit + other) >= 2;
}

#pragma once
// Small text services of the document and the flats: protocol-line arguments, number texts,
// the To/Cc display line, case-blind containment and the checks of typed signatures and
// security passwords.
#include "platform/base/CString.h"

// The text between the n-th "[" (counting from 1) and its "]"; a "[" inside an argument is
// plain text, and an argument without its "]" runs to the end of the line.
CString GetBracketArg(const CString& line, int n);
CString FormatLong(LONG n);
CString FormatHex(LONG n);
// Splits "to (cc: cc)" into its two lists; without " (cc: " everything is the To list.
void SplitToCcLine(const CString& text, CString& to, CString& cc);
// Every byte compared upper-cased with the Hungarian tables; an empty part is never found.
BOOL ContainsNoCase(const CString& text, const CString& part);

enum { kSignatureOk = 0, kSignatureTooManyLines = 1, kSignatureLineTooLong = 2 };
// At most 4 lines of at most 80 characters; lines end at CR, LF does not count.
int CheckSignatureText(const CString& text);
// At least 6 bytes from at least two of: lower-case letters, upper-case letters, digits, others.
BOOL IsStrongPassword(const CString& text);

#pragma once
// What the key and certificate dialogs share.
#include <openssl/x509.h>

#include <map>
#include <string>

#include "platform/gui/Controls.h"

// The line, with " #" and its occurrence number when it was seen before.
CString NumberedLine(const CString& line, std::map<std::string, int>& seen);
// The box scrolls across as far as its widest line and 5 pixels.
void FitHorizontalExtent(CListBox& box);
// The certificate details without a question.
INT_PTR ShowCertificate(X509* cert, CWnd* parent);

#pragma once
// The service link as the mail sender and the POP3 client use it: lines out (the link adds the
// LF), output buffering for pipelined runs, and giving the link up. The session's line file
// provides it during a transfer; tests drive the dialogues through their own.
#include "platform/base/CString.h"

class CServiceLink {
public:
    virtual ~CServiceLink() = default;
    virtual void SendLine(const CString& line) = 0;
    virtual void SetBuffering(BOOL on) = 0;
    // Input that still arrives is ignored from now on.
    virtual void Abort() = 0;
};

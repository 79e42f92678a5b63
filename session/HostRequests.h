#pragma once
// Host-name lookups with request numbers: every new request supersedes the one before it, and
// only the newest result is delivered to the transfer screen.
#include <functional>

#include "platform/base/Collections.h"
#include "platform/base/CString.h"

struct HostLookup {
    int requestNumber = 100;
    CDWordArray result; // IPv4 addresses in network order; empty when the name did not resolve
    DWORD valid = 0;
    // The transfer screen's handler of a delivered lookup (its "host resolved" message).
    std::function<void(int requestNumber)> transferScreen;
};
HostLookup& HostLookupRecord();

// Starts a lookup on a worker; answers its request number.
int StartHostLookup(const CString& name);

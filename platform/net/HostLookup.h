#pragma once
// Host-name lookups on a short-lived worker thread each; the result comes back on the event
// loop's thread, carried by the posted callback itself so that no state is shared.
#include <functional>

#include "platform/base/Collections.h"
#include "platform/net/WinSock.h"

// error is 0 or WSAHOST_NOT_FOUND; addresses are IPv4 in network order, each once.
using HostLookupDone = std::function<void(int error, const CDWordArray& addresses)>;
void LookupHostAsync(const CString& host, HostLookupDone done);

#pragma once
// The transfer's own host-name lookup of the service: a new request supersedes the one before
// it, and only the newest result is delivered to the current transfer.
#include "platform/base/Collections.h"

class COnlineTransfer;

struct ServiceLookup {
    int requestNumber = 100;
    CDWordArray addresses; // IPv4, network order; empty when the name did not resolve
    BOOL valid = FALSE;
};

// The shared result; read on the user-interface thread after the delivery.
ServiceLookup& ServiceLookupRecord();
// Starts a lookup and answers its request number.
int StartServiceLookup(const CString& name);

// The transfer that receives lookup results (the current transfer screen's), or null.
COnlineTransfer* CurrentTransfer();
void SetCurrentTransfer(COnlineTransfer* transfer);

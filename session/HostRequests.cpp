#include "session/HostRequests.h"

#include "core/HuxApp.h"
#include "platform/net/HostLookup.h"

HostLookup& HostLookupRecord() {
    static HostLookup record;
    return record;
}

namespace {
void LookupLog(const char* text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}
} // namespace

int StartHostLookup(const CString& name) {
    HostLookup& h = HostLookupRecord();
    int request = ++h.requestNumber;
    h.valid = 0;
    LookupLog("GetHostByName started\r\n");
    // The result comes back on the user-interface thread; the request number is compared there,
    // so a superseded lookup neither writes the result nor posts anything.
    LookupHostAsync(name, [request](int /*error*/, const CDWordArray& addresses) {
        HostLookup& r = HostLookupRecord();
        if (request == r.requestNumber) {
            LookupLog("GetHostByName valid\r\n");
            r.result.RemoveAll();
            for (int i = 0; i < addresses.GetSize(); ++i)
                r.result.Add(addresses[i]);
            r.valid = 1;
            if (r.transferScreen)
                r.transferScreen(request);
        }
        LookupLog("GetHostByName finished\r\n");
    });
    return request;
}

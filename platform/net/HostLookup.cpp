#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <memory>
#include <thread>

#include "platform/net/EventLoop.h"
#include "platform/net/HostLookup.h"

void LookupHostAsync(const CString& host, HostLookupDone done) {
    CEventLoop* loop = GetEventLoop();
    std::string name = host.str();
    std::thread([loop, name, done = std::move(done)] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
        auto addresses = std::make_shared<CDWordArray>();
        for (addrinfo* a = found; rc == 0 && a; a = a->ai_next)
            if (a->ai_family == AF_INET)
                addresses->Add(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        if (found)
            freeaddrinfo(found);
        int error = addresses->GetSize() ? 0 : WSAHOST_NOT_FOUND;
        loop->Post([done, error, addresses] { done(error, *addresses); });
    }).detach();
}

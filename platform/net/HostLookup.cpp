/*
 * Resolves a host name on a detached thread, since getaddrinfo can block for long, and posts the
 * distinct IPv4 addresses to the event loop that was current when the lookup began. That loop must
 * outlive the thread, which holds a plain pointer to it.
 */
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
        // A name listed on several lines of the hosts file comes back once per line.
        for (addrinfo* a = found; rc == 0 && a; a = a->ai_next) {
            if (a->ai_family != AF_INET)
                continue;
            DWORD address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            bool seen = false;
            for (int i = 0; i < addresses->GetSize() && !seen; ++i)
                seen = (*addresses)[i] == address;
            if (!seen)
                addresses->Add(address);
        }
        if (found)
            freeaddrinfo(found);
        // A failed getaddrinfo leaves the list empty, so its various causes all end in this one
        // error.
        int error = addresses->GetSize() ? 0 : WSAHOST_NOT_FOUND;
        // Copies of the posted callback share the one array.
        loop->Post([done, error, addresses] { done(error, *addresses); });
    }).detach();
}

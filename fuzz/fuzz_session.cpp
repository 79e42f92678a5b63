// Feeds the session reception with arbitrary server bytes, in every session state, over a
// socket that delivers the input and swallows what the client sends.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "adverts/ReklamSession.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "mailsec/SecProfile.h"
#include "session/HuxSocket.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"

namespace {

// Plays server bytes into the document's session reception without a network. One world, with its
// profile and document, is built on the first call and serves every input, so each run first sets
// the session fields again. The first two input bytes choose those settings and the rest is what
// the socket delivers. The document is then told of arriving data until the bytes run out, the
// socket closes or the read limit is reached.
class InputSocket : public CHuxSocket {
public:
    InputSocket(CHuxDoc* doc, int session) : CHuxSocket(doc, session) {}
    const uint8_t* m_data = nullptr;
    size_t m_left = 0;
    int Receive(void* buffer, int length, int) override {
        // Never hands out more than is left; at the end it returns 0, which a socket reader takes
        // as a closed connection.
        size_t n = std::min(m_left, (size_t)length);
        memcpy(buffer, m_data, n);
        m_data += n;
        m_left -= n;
        return (int)n;
    }
    // Claims that everything was sent, so the client side never meets a partial or failed send.
    int Send(const void*, int length, int) override { return length; }
};

struct World {
    CHuxApp app;
    CHuxDoc* doc = nullptr;
    World() {
        char dir[] = "/tmp/sirkanto-fuzz-XXXXXX";
        app.m_programDir = CString(mkdtemp(dir)) + "/";
        HuxProfile().Open(app.m_programDir + "hux.pro");
        InstallAdvertHooks();
        InstallSecProfileHooks();
        doc = new CHuxDoc;
        doc->m_reklamSession = std::make_shared<ReklamSession>(doc);
        // The flats get user ids 100, 101 and 102 and count as occupied.
        for (int i = 0; i < 3; ++i) {
            doc->m_flats[i].m_userId = 100 + i;
            doc->m_flats[i].m_occupied = 1;
        }
    }
};

const int kStates[] = {0, 1, 2, 3, 14, 15, 23, 24, 25, 26, 100, 200, 300};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 2)
        return 0;
    CHuxDoc& doc = *world.doc;
    int session = data[0] & 1;
    // Bit 0 has already picked the session, so it is shifted out here. A first byte of 11 means
    // session 1 and index 5, which is state 15.
    doc.m_sessionState = kStates[(data[0] >> 1) % (sizeof kStates / sizeof kStates[0])];
    doc.m_connectionType = (data[1] & 1) ? 5 : (data[1] & 2) ? 3 : 2;
    doc.m_transferState = 1;
    doc.m_receiveMode = 2;
    doc.m_itemKind = 0;
    doc.m_itemBuffer.clear();
    doc.m_serverError = 0;
    // The top three bits give 0 to 7; the low two have chosen the connection type above.
    doc.m_certFlat = data[1] >> 5;
    doc.m_registrationFlat = nullptr;
    // The advert commands are taken while the exchange runs.
    doc.m_reklamSession->m_state = 301;
    doc.ResetLineBuffer(session);
    auto* socket = new InputSocket(&doc, session);
    socket->Create();
    // The socket only borrows the input, which is valid for this call alone.
    socket->m_data = data + 2;
    socket->m_left = size - 2;
    doc.m_sessionFiles[session] = new CSessionFile(socket);
    // The limit of 64 reads ends a run in which the reception takes nothing from the socket, as
    // m_left would then never fall.
    doc.m_sessionFileOpen[session] = TRUE;
    // Each read takes what one receive yields, until the input is used up or the session ended.
    for (int reads = 0; socket->m_left > 0 && socket->m_hSocket != INVALID_SOCKET && reads < 64; ++reads)
        doc.OnSessionData((int)std::max<size_t>(socket->m_left, 1), session);
    // The document outlives this run, so the pointer and the open flag are cleared along with the
    // file.
    delete doc.m_sessionFiles[session];
    doc.m_sessionFiles[session] = nullptr;
    doc.m_sessionFileOpen[session] = FALSE;
    return 0;
}

// The program's own start-up, as main() runs it, up to its first painted frame.
// With --enrol it only makes the data folder (the current directory) look like an installation
// the service has enrolled, with one occupied flat, and ends.
#include <cstring>

#include "FirstPaint.h"
#include "app/AppWindows.h"
#include "app/HouseWindows.h"
#include "app/ProgramWiring.h"
#include "core/CProfileStore.h"
#include "core/FlatKey.h"
#include "core/HuxApp.h"
#include "core/ProfileKey.h"
#include "platform/gui/App.h"

static int Enrol() {
    CProfileStore store;
    if (!store.Open("hux_prof.dat"))
        return 1;
    store.SetInt(ProfileKey::InstallationNumber, 4711);
    FlatKey key;
    key.SetText("titok");
    store.SetInt(ProfileKey::Flat(1, FlatField::UserId), 4242);
    store.SetString(ProfileKey::Flat(1, FlatField::UserName), "Kiss Anna");
    store.SetString(ProfileKey::Flat(1, FlatField::FlatKey), key.m_text);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--enrol") == 0)
        return Enrol();
    CHuxApp app;
    app.m_startUp = &CHuxApp::StartUp;
    app.m_shutDown = &CHuxApp::ShutDown;
    app.m_filterMessage = &CHuxApp::FilterMessage;
    app.m_skinDir = SIRKANTO_BINARY_DIR "/app/";
    // Wired as main() wires the program, so that the probe times what a user waits for.
    InstallHouseWindows();
    g_appWindowHooks.beforeDocument = &WireProgram;
    AfxWinInit(argc, argv);
    FirstPaint probe;
    qApp->installEventFilter(&probe);
    if (!app.InitInstance())
        return 1;
    return app.Run();
}

// The program's own start-up, as main() runs it, up to its first painted frame.
#include "FirstPaint.h"
#include "app/AppWindows.h"
#include "app/HouseWindows.h"
#include "app/ProgramWiring.h"
#include "core/HuxApp.h"
#include "platform/gui/App.h"

int main(int argc, char** argv) {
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

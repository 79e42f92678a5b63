// The program: the application object with its window-bound start-up, shut-down and message
// filter, run by the window half's loop.
#include "core/HuxApp.h"
#include "app/AppWindows.h"
#include "app/HouseWindows.h"
#include "app/ProgramWiring.h"
#include "platform/gui/App.h"

int main(int argc, char** argv) {
    CHuxApp app;
    app.m_startUp = &CHuxApp::StartUp;
    app.m_shutDown = &CHuxApp::ShutDown;
    app.m_filterMessage = &CHuxApp::FilterMessage;
    InstallHouseWindows();
    g_appWindowHooks.beforeDocument = &WireProgram;
    return AfxWinMain(argc, argv);
}

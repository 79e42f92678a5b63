#pragma once
// What the program puts together before its document is made: the session's parts of the
// document, the dialler and its commands, the mail sender's file mode and window pump, the
// session's platform services, and the screens the main frame opens.
class CHuxApp;

// Installed as the application's before-document step; only fills in what is still empty.
void WireProgram(CHuxApp& app);

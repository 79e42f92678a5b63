// What the security code gives the lower floors at start-up.
#include "core/HuxApp.h"
#include "core/HuxFolder.h"
#include "core/InstallSettings.h"
#include "core/UserSlot.h"
#include "mailsec/MimeText.h"
#include "mailsec/SecProfile.h"
#include "platform/base/SecretStore.h"

// Must run before user slots create, load or save their profiles, as these calls reach CSecProfile
// only through the hooks set here. The lambdas capture nothing.
void InstallSecProfileHooks() {
    UserSlot::SecProfileHooks& h = UserSlot::s_secProfileHooks;
    h.create = [] { return new CSecProfile; };
    h.destroy = [](CSecProfile* p) { delete p; };
    h.load = [](CSecProfile* p, int flat) { p->Load(flat); };
    h.save = [](CSecProfile* p, int flat) { p->Save(flat); };
    h.clear = [](CSecProfile* p) { p->Clear(); };
    CHuxFolder::s_processSecureMessage = [](UserSlot* flat, MailRecord* mail) {
        // Mail for a flat without a security profile is left unprocessed.
        if (flat && flat->m_secProfile)
            flat->m_secProfile->ProcessSecureMessage(mail, flat, TRUE);
    };
    g_caInfoAddress = [] { return InstallSettings().Get(InstallKey::kCaInfoAddress); };
    SetSecretStoreNotice([](const char* text) {
        // The notice may come while no application object exists, and is then dropped.
        if (CHuxApp* app = HuxApp())
            app->Log(text);
    });
}

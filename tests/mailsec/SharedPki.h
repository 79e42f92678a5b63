#pragma once
// The certificate authorities and users of the S/MIME tests are made once per build and day and
// shared by every test process (each test runs in a process of its own), which then copies
// them into a folder of its own. Making them anew in every process loads a busy machine enough
// to make the peers time out.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/TestSupport.h"

namespace testsupport {

// Copies the shared set into `into` (an existing folder); the output of what failed, or "".
inline std::string CopyTestPki(const std::string& into, int& status) {
    const std::string script = SIRKANTO_SOURCE_DIR "/tests/mailsec/smime_pki.sh";
    std::ifstream in(script, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    char day[16];
    time_t now = time(nullptr);
    strftime(day, sizeof day, "%Y%m%d", gmtime(&now));
    const std::string cache = std::string(SIRKANTO_BINARY_DIR "/smime-pki-") + day + "-" +
                              std::to_string(std::hash<std::string>{}(text.str()) & 0xffffffu);
    std::string out;
    int lock = open((cache + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    if (access((cache + "/done").c_str(), F_OK) != 0) {
        out = RunCommand("rm -rf '" + cache + "' && mkdir -p '" + cache + "' && bash '" + script + "' '" +
                             cache + "' 2>&1 && touch '" + cache + "/done'",
                         status);
    } else {
        status = 0;
    }
    if (lock >= 0) {
        flock(lock, LOCK_UN);
        close(lock);
    }
    if (status != 0)
        return out;
    return RunCommand("cp -a '" + cache + "/.' '" + into + "/' && rm -f '" + into + "/done' 2>&1", status);
}

} // namespace testsupport

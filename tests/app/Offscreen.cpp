// The windows of this suite live on the toolkit's offscreen platform.
#include <cstdlib>

namespace {
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

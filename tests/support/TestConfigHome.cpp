// Linked into every test program: the current user's settings store (PlRegistry.h) lives in the
// build folder while tests run, never in the user's own configuration folder.
#include <cstdlib>

namespace {

const bool kConfigHomeSet = (::setenv("XDG_CONFIG_HOME", FENWA_TEST_CONFIG_HOME, 1), true);

}  // namespace

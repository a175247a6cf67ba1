// Linked into every test program: whether a test runs under CTest or by
// hand, windows use the offscreen platform and the system clock is never
// set (requests are only recorded).
#include <cstdlib>

namespace {

struct TestEnvironment {
    TestEnvironment()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
#ifdef TARVELO_TEST_OUTPUT
        // A program a test starts registers its automation server's
        // activation file under the user's data folder and serves on the
        // session bus: both stay inside the test tree, and a test that
        // wants a bus starts its own.
        setenv("XDG_DATA_HOME", TARVELO_TEST_OUTPUT "/xdg-data-home", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" TARVELO_TEST_OUTPUT "/no-session-bus", 1);
#endif
    }
};

const TestEnvironment testEnvironment;

} // namespace

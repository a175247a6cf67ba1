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
    }
};

const TestEnvironment testEnvironment;

} // namespace

// The built program as the automation server on a session bus of the test's
// own (dbus-run-session, which ends with the session script): the switches,
// a start by the bus for a gdbus call (without a display) and the end after
// that client has gone, a user-started program that stays, failed lines as
// errors, timed commands answered after their wait, ExitProgram answered
// before the end, SIGTERM without a question, and no second program for a
// client that calls while one starts.
// The transcript stays under build/test-output/automation_server/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/test_support.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AutomationServerEndToEnd, TheBusStartsTheProgramForAClientAndItEndsAfterIt)
{
    if (std::system("command -v dbus-run-session > /dev/null && command -v gdbus > /dev/null && "
                    "command -v pgrep > /dev/null") != 0)
        GTEST_SKIP() << "dbus-run-session, gdbus or pgrep is not installed";
    const std::string out = test_support::OutputFolder("automation_server");
    const std::string home = test_support::FreshOutputFolder("automation_server_home");
    std::filesystem::create_directories(home + "config");
    // Installed before: no first-start question.
    std::ofstream(home + "t1.ini") << "[Tarvelo]\n";
    const std::string data = home + "data";
    const std::string transcript = out + "end_to_end.txt";

    // No display and no platform chosen: the program picks the offscreen
    // one itself, also when the bus starts it.
    const std::string command = "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                                "XDG_DATA_HOME='" + data + "' XDG_CONFIG_HOME='" + home + "config' "
                                "TARVELO_SYSTEM_CLOCK=dry TARVELO_UNATTENDED=1 timeout 300 dbus-run-session -- sh '" +
                                TARVELO_AUTOMATION_SCRIPT + "' '" + TARVELO_EXE + "' '" +
                                home.substr(0, home.size() - 1) + "' > '" + transcript + "' 2>&1";
    std::system(command.c_str());
    const std::string t = test_support::ReadBytes(transcript);

    EXPECT_TRUE(Has(t, "embedding running: yes")) << t;
    EXPECT_TRUE(Has(t, "embedding wrote the file: no")) << t;
    EXPECT_TRUE(Has(t, "regserver exit 0")) << t;
    EXPECT_TRUE(Has(t, std::string("Exec=\"") + TARVELO_EXE + "\" --home \"" + home.substr(0, home.size() - 1) +
                           "\" --automation"))
        << t;
    EXPECT_TRUE(Has(t, "activated answer: (<'3.0000000000'>,)")) << t;
    EXPECT_TRUE(Has(t, "activated program ended by itself: yes")) << t;
    EXPECT_TRUE(Has(t, "user-started answer: (<'6.0000000000'>,)")) << t;
    EXPECT_TRUE(Has(t, "user-started stays: yes")) << t;
    EXPECT_TRUE(Has(t, "user-started SIGTERM exit 0")) << t;
    EXPECT_TRUE(Has(t, "unregserver exit 0")) << t;
    EXPECT_TRUE(Has(t, "file after unregserver: no")) << t;

    // Failed lines are errors that name what failed.
    EXPECT_TRUE(Has(t, "unknown command: Error: GDBus.Error:org.quorvane.Tarvelo.Error.Exception:")) << t;
    EXPECT_TRUE(Has(t, "FooBarBaz")) << t;
    EXPECT_TRUE(Has(t, "refused image: Error: GDBus.Error:org.quorvane.Tarvelo.Error.Exception:")) << t;
    EXPECT_TRUE(Has(t, "no image was taken")) << t;
    // Each wait's answer came after its wait; the second began after the first.
    for (const char* client : {"A", "B"}) {
        const size_t at = t.find(std::string("wait ") + client + ": ");
        ASSERT_NE(at, std::string::npos) << t;
        const long ms = std::strtol(t.c_str() + at + 8, nullptr, 10);
        EXPECT_GE(ms, 2000) << client << "\n" << t;
        EXPECT_TRUE(Has(t.substr(at, 60), "ms (<'2'>,)")) << t;
    }
    EXPECT_TRUE(Has(t, "exit answer: (<''>,)")) << t;
    EXPECT_TRUE(Has(t, "ended after ExitProgram: yes, exit 0")) << t;
    EXPECT_TRUE(Has(t, "answer during start-up: (<'4.0000000000'>,)")) << t;
    EXPECT_TRUE(Has(t, "second program started by the bus: no")) << t;
}

} // namespace

// The built program as the automation server on a session bus of the test's
// own (dbus-run-session, which ends with the session script): the switches,
// a start by the bus for a gdbus call and the end after that client has
// gone, a user-started program that stays, SIGTERM without a question.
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

    const std::string command = "env -u DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME='" + data +
                                "' XDG_CONFIG_HOME='" + home + "config' QT_QPA_PLATFORM=offscreen "
                                "TARVELO_SYSTEM_CLOCK=dry TARVELO_UNATTENDED=1 timeout 240 dbus-run-session -- sh '" +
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
}

} // namespace

/*
 * Checks the screen saver's state report and the search for its delay without a desktop or a bus.
 * A fake saver records the calls that would reach a service, and ReadScreenSaverState turns its
 * condition into a flag and two texts. For the delay, the desktop's name selects a store and a
 * unit, a parser gets the number out of the stored text, and DelayFromValue converts it to
 * seconds. The tests take these steps one at a time, with an empty optional standing for a value
 * that cannot be had.
 */
#include "platform/screen_saver.h"

#include <gtest/gtest.h>

namespace {

using platform::DelayStore;

TEST(ScreenSaverState, TellsTheStateTheDelayAndTheFlag)
{
    platform::FakeScreenSaver saver;
    saver.SetDelaySeconds(600);
    platform::ScreenSaverState state = platform::ReadScreenSaverState(saver);
    EXPECT_EQ(state.active, 1);
    EXPECT_EQ(state.stateText, "Screensaver is active");
    EXPECT_EQ(state.delayText, "Screensaver delay time = 600");

    ASSERT_TRUE(saver.SetActive(false));
    // An absent delay changes only the delay text; the flag and the state text follow from the
    // switch.
    saver.SetDelaySeconds(std::nullopt);
    state = platform::ReadScreenSaverState(saver);
    EXPECT_EQ(state.active, 0);
    EXPECT_EQ(state.stateText, "Screensaver is turned off");
    EXPECT_EQ(state.delayText, "Screensaver delay time = unknown");
}

TEST(ScreenSaverState, WithoutAServiceNamesTheProblemAndCountsAsActive)
{
    platform::FakeScreenSaver saver;
    saver.SetProblem(platform::kNoSessionBus);
    // With a problem set, the switch is refused before anything is recorded. The flag stays 1
    // because nothing holds the saver off.
    EXPECT_FALSE(saver.SetActive(false));
    const platform::ScreenSaverState state = platform::ReadScreenSaverState(saver);
    EXPECT_EQ(state.active, 1);
    EXPECT_EQ(state.stateText, "Screensaver: no session bus");
    EXPECT_EQ(state.delayText, "Screensaver delay time = unknown");
    EXPECT_TRUE(saver.Calls().empty());
}

TEST(FakeScreenSaver, SwitchesReachTheServiceOnlyOnAChange)
{
    platform::FakeScreenSaver saver;
    EXPECT_TRUE(saver.SetActive(true));  // nothing held: nothing to give back
    EXPECT_TRUE(saver.SetActive(false));
    EXPECT_TRUE(saver.SetActive(false));
    EXPECT_TRUE(saver.SetActive(true));
    // Four switches leave two records: the first finds nothing held and the third finds the
    // inhibition already held.
    EXPECT_EQ(saver.Calls(), (std::vector<std::string>{"Inhibit", "UnInhibit"}));
}

// One row of the table. When known is false the remaining fields are fillers and are not compared.
struct DesktopCase {
    const char* currentDesktop;
    bool known;
    DelayStore store;
    std::string schema;
    int secondsPerUnit;
};

class DelaySources : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DelaySources, FollowTheCurrentDesktop)
{
    const DesktopCase& c = GetParam();
    const platform::DelaySource* source = platform::DelaySourceFor(c.currentDesktop);
    ASSERT_EQ(source != nullptr, c.known);
    // An unknown desktop gives a null pointer, which is the expected result for such a row, so the
    // test ends before reading through it.
    if (!source)
        return;
    EXPECT_EQ(source->store, c.store);
    EXPECT_EQ(source->schema, c.schema);
    // 60 stands for a store that counts in minutes, 1 for one that counts in seconds.
    EXPECT_EQ(source->secondsPerUnit, c.secondsPerUnit);
}

// The desktop's name may be a colon-separated list, so "ubuntu:GNOME" finds the GNOME source. In
// the Xfconf and KDE rows the schema field holds a channel and a file name instead of a GSettings
// schema.
INSTANTIATE_TEST_SUITE_P(
    Desktops, DelaySources,
    ::testing::Values(DesktopCase{"GNOME", true, DelayStore::GSettings, "org.gnome.desktop.session", 1},
                      DesktopCase{"ubuntu:GNOME", true, DelayStore::GSettings, "org.gnome.desktop.session", 1},
                      DesktopCase{"X-Cinnamon", true, DelayStore::GSettings, "org.cinnamon.desktop.session", 1},
                      DesktopCase{"MATE", true, DelayStore::GSettings, "org.mate.session", 60},
                      DesktopCase{"xfce", true, DelayStore::Xfconf, "xfce4-screensaver", 60},
                      DesktopCase{"KDE", true, DelayStore::KdeFile, "kscreenlockerrc", 60},
                      DesktopCase{"", false, {}, "", 0},
                      DesktopCase{"sway", false, {}, "", 0}));

TEST(DelayValues, ParseWhatTheDesktopsStore)
{
    // A type word before the number is skipped, but a quoted number is text and is rejected. The
    // -1 passes here; DelayFromValue is the step that turns negative values away.
    EXPECT_EQ(platform::ParseSettingsInteger("uint32 300\n"), 300);
    EXPECT_EQ(platform::ParseSettingsInteger("5\n"), 5);
    EXPECT_EQ(platform::ParseSettingsInteger("int32 -1"), -1);
    EXPECT_EQ(platform::ParseSettingsInteger("'300'"), std::nullopt);
    EXPECT_EQ(platform::ParseSettingsInteger(""), std::nullopt);

    // Both groups hold the key, so the 99 under [Greeter] must be passed over for the 10 under
    // [Daemon], which also has blanks around the equals sign and a carriage return at its end.
    const std::string kde = "[Greeter]\nTimeout=99\n\n[Daemon]\nAutolock=true\nTimeout = 10\r\n";
    EXPECT_EQ(platform::KdeDaemonValue(kde, "Timeout"), 10);
    EXPECT_EQ(platform::KdeDaemonValue("[Greeter]\nTimeout=99\n", "Timeout"), std::nullopt);
    EXPECT_EQ(platform::KdeDaemonValue("[Daemon]\nTimeout=ten\n", "Timeout"), std::nullopt);

    EXPECT_EQ(platform::DelayFromValue(10, 60), 600);
    EXPECT_EQ(platform::DelayFromValue(0, 1), 0);
    EXPECT_EQ(platform::DelayFromValue(-1, 1), std::nullopt);
    // 2^40 minutes are 65,970,697,666,560 seconds, far beyond a 32-bit int, so the result is empty
    // instead of a wrapped number. An empty input stays empty too, so a parser's result can be
    // passed straight on.
    EXPECT_EQ(platform::DelayFromValue(1LL << 40, 60), std::nullopt);
    EXPECT_EQ(platform::DelayFromValue(std::nullopt, 1), std::nullopt);
}

} // namespace

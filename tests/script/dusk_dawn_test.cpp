// Dusk and dawn commands: what the answer file gives the queries, the
// night's length and date, and how the calculator is run.

#include "script/dusk_dawn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "script/dusk_dawn_qt.h"
#include "script/script_error.h"
#include "tests/line_work_scope.h"
#include "tests/qt_application.h"
#include "tests/test_support.h"

using script::TDuskDawn;

namespace {

// The fixture runs TDuskDawn without a real calculator. Make wires hooks that write a chosen
// riseset.txt, InitDuskDawn takes it up, and the Get queries then answer from it. Objects made in
// the same test are handed the same riseSet and calc, and their hooks add to the same calls and
// errors, so a test that makes several has to clear those lists or account for what is already in
// them.
class DuskDawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
    }

    // A calculator that leaves `answer` as riseset.txt (none when empty)
    // and exits with `status`.
    TDuskDawn Make(std::string answer, int status = 0) {
        // The hooks capture this fixture, so the object Make returns must not outlive the test.
        TDuskDawn::Hooks hooks;
        hooks.installedCalculator = "/installed/sunset";
        hooks.run = [this, answer, status](const std::string& program,
                                           const std::vector<std::string>& args,
                                           const std::string& where, const std::function<void()>& starting) {
            // The caller's starting step runs before the answer is written, so nothing it does can
            // touch the new riseset.txt. With an empty answer no file is written, and whatever is
            // found afterwards was left from before.
            starting();
            calls.push_back({program, args, where});
            if (!answer.empty()) test_support::WriteBytes(where + "riseset.txt", answer);
            return status;
        };
        // A fixed time, since InitDuskDawn returns the time now for a night that is dark
        // throughout.
        hooks.timeNowHundredths = [] { return std::string("23:10:00.50"); };
        hooks.reportError = [this](const std::string& text) { errors.push_back(text); };
        return TDuskDawn(folder, riseSet, calc, std::move(hooks));
    }

    // One start as the hook received it; the member order is the order of the braces in the
    // push_back above.
    struct Call {
        std::string program;
        std::vector<std::string> args;
        std::string folder;
    };
    std::string folder;
    core::StringList riseSet;
    core::TCalcTimeDate calc{[](const std::string&) {}};
    std::vector<Call> calls;
    std::vector<std::string> errors;
    // The last day of a year, so the next date must carry into month, day and year; the empty
    // texts at the end show whether empty arguments survive.
    const std::array<std::string, 7> night{"12/31/09", "11.58", "48.14", "60", "-12", "", ""};
};

TEST_F(DuskDawnTest, ValuesAreNormalisedForTheQueries) {
    struct Case { const char* value; const char* dusk; };
    // A leading blank becomes a zero, and a time with a fraction is cut to nine characters:
    // 21:05:33.75 gives "21:05:33.". The two words are longer than nine characters and still come
    // back whole.
    const Case cases[] = {
        {" 5:07:12", "05:07:12"},
        {"21:05:33.75", "21:05:33."},
        {"--:--", "--:--"},
        {"always_dark", "always_dark"},
        {"always_bright", "always_bright"},
    };
    for (const auto& c : cases) {
        TDuskDawn dd = Make(std::string("set_____=") + c.value + "\r\nrise____=04:00:00\r\n");
        const std::string result = dd.InitDuskDawn(night);
        EXPECT_EQ(dd.GetDusk(), c.dusk) << c.value;
        // Without next-day keys both take the dusk of the date.
        EXPECT_EQ(dd.GetDuskNext(), c.dusk) << c.value;
        EXPECT_EQ(dd.GetDawnNext(), c.dusk) << c.value;
        EXPECT_EQ(dd.GetDawn(), "04:00:00");
        if (std::string(c.value) == "always_bright") {
            EXPECT_EQ(result, "always_bright");
        }
        // Already dark, so the result is the hook's time now, while GetDusk keeps the word itself.
        if (std::string(c.value) == "always_dark") {
            EXPECT_EQ(result, "23:10:00.50");
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(DuskDawnTest, NightAcrossTheYearEnd) {
    // The keys come in mixed case and with a line that is no key. The length runs from the dusk of
    // the date to the dawn of the next day: 20:00:00 to 06:00:00 is 10 h, 36000 s. Using SETNEXT_
    // would give 35940, and RISE____ 39600.
    TDuskDawn dd = Make("Set_____=20:00:00\r\nRISE____=07:00:00\r\nSETNEXT_=20:01:00\r\n"
                        "RiseNext=06:00:00\r\nsomething=else\r\n");
    EXPECT_EQ(dd.InitDuskDawn(night), "20:00:00");
    EXPECT_EQ(dd.GetDawnNextDate(), "01/01/10");
    EXPECT_EQ(dd.GetDuskToDawn(), "36000.000000");
    EXPECT_EQ(dd.GetDuskNext(), "20:01:00");
    EXPECT_EQ(dd.DuskDate, "12/31/09");
}

TEST_F(DuskDawnTest, AlwaysBrightOrDarkNights) {
    TDuskDawn bright = Make("set_____=always_bright\r\nrisenext=always_bright\r\n");
    EXPECT_EQ(bright.InitDuskDawn(night), "always_bright");
    EXPECT_EQ(bright.GetDuskToDawn(), "0");
    EXPECT_EQ(bright.GetDawnNextDate(), "");  // kept from before

    // The dusk is a clock time here, yet always_dark for the next dawn decides both results: the
    // time now, and a whole day of 24 * 3600 = 86400 s.
    TDuskDawn dark = Make("set_____=21:00:00\r\nrisenext=always_dark\r\n");
    EXPECT_EQ(dark.InitDuskDawn(night), "23:10:00.50");
    EXPECT_EQ(dark.GetDuskToDawn(), "86400");
}

TEST_F(DuskDawnTest, QueriesWithoutAnAnswerAbandonTheLine) {
    // InitDuskDawn is not called on this object, so there is no answer to read. The time queries
    // throw, while the date query gives its empty text.
    TDuskDawn dd = Make("");
    EXPECT_THROW(dd.GetDusk(), script::ScriptError);
    EXPECT_THROW(dd.GetDuskToDawn(), script::ScriptError);
    EXPECT_EQ(dd.GetDawnNextDate(), "");
    // A dusk too short for InitDuskDawn's test as well.
    TDuskDawn shortDusk = Make("set_____=21\r\n");
    EXPECT_THROW(shortDusk.InitDuskDawn(night), script::ScriptError);
}

TEST_F(DuskDawnTest, FailuresAreReportedNotReadAsNew) {
    std::filesystem::create_directories(folder + "command/sun");
    // An answer left by an earlier run; if it survived the failing run below, its 19:00:00 would
    // pass for tonight's dusk.
    test_support::WriteBytes(folder + "command/sun/riseset.txt", "set_____=19:00:00\r\n");

    // The calculator fails: yesterday's answer is gone, nothing is read.
    TDuskDawn failing = Make("", 2);
    EXPECT_EQ(failing.InitDuskDawn(night), "");
    EXPECT_FALSE(std::filesystem::exists(folder + "command/sun/riseset.txt"));
    EXPECT_EQ(riseSet.Count(), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("/installed/sunset failed (status 2)"), std::string::npos);

    // A first argument that is no date never reaches the calculator.
    errors.clear();
    // Cleared so that the counts below belong to the next object alone.
    calls.clear();
    TDuskDawn dd = Make("set_____=20:00:00\r\n");
    EXPECT_EQ(dd.InitDuskDawn({"; touch x", "", "", "", "", "", ""}), "");
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], " InitDuskDawn: \"; touch x\" is no date mm/dd/yy ");

    // The arguments go through one by one, empty ones included, in
    // command/sun of the program folder (created when missing).
    EXPECT_EQ(dd.InitDuskDawn(night), "20:00:00");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>(night.begin(), night.end()));
    EXPECT_EQ(calls[0].folder, folder + "command/sun/");
    // The folder ends in a slash, so parent_path() is the folder itself. The program's own working
    // directory has not moved to command/sun; the calculator's folder is only passed along.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder).parent_path());
}

TEST_F(DuskDawnTest, ArgumentsReachTheCalculatorAsText) {
    // A calculator of the user's own in command/sun takes precedence; it
    // writes its arguments where the test can read them.
    std::filesystem::create_directories(folder + "command/sun");
    const std::string own = folder + "command/sun/sunset";
    // The quoted "$@" keeps blanks and empty arguments apart, and printf writes one line for each,
    // so args.txt shows the exact split.
    test_support::WriteBytes(own,
                             "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
                             "printf 'set_____=20:00:00\\r\\nrisenext=06:00:00\\r\\n' > riseset.txt\n");
    // Written as plain bytes, the script needs the execute permission before it can be started.
    std::filesystem::permissions(own, std::filesystem::perms::owner_all);

    TDuskDawn::Hooks hooks;
    hooks.run = [](const std::string& p, const std::vector<std::string>& a, const std::string& f,
                   const std::function<void()>& starting) { return script::RunProcessQt(p, a, f, starting, 20000); };
    // A path that does not exist, so the run can succeed only through the user's own calculator.
    hooks.installedCalculator = "/nonexistent/sunset";
    hooks.reportError = [this](const std::string& text) { errors.push_back(text); };
    TDuskDawn dd(folder, riseSet, calc, hooks);
    EXPECT_EQ(dd.CalculatorPath(), own);
    test_support::App();
    const test_support::LineWorkScope lineWork;
    EXPECT_EQ(test_support::AsLineWithCalls(
                  [&] { return dd.InitDuskDawn({"12/31/09", "; touch x", "$(touch y)", "", "-12", "", ""}); }),
              "20:00:00");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(test_support::ReadBytes(folder + "command/sun/args.txt"),
              "12/31/09\n; touch x\n$(touch y)\n\n-12\n\n\n");
    // These files would exist if a shell had interpreted the argument texts.
    EXPECT_FALSE(std::filesystem::exists(folder + "command/sun/x"));
    EXPECT_FALSE(std::filesystem::exists(folder + "command/sun/y"));
    EXPECT_EQ(dd.GetDuskToDawn(), "36000.000000");
}

TEST_F(DuskDawnTest, TheInstalledCalculatorAnswers) {
    // The calculator built with the program, for Munich at midsummer.
    const std::string sunset = std::string(TARVELO_TEST_OUTPUT) + "/../app/sunset";
    ASSERT_TRUE(std::filesystem::exists(sunset));
    // The program's hooks, with the calculator of the build tree (this test
    // program does not sit beside it).
    TDuskDawn::Hooks hooks =
        script::DuskDawnHooksQt([this](const std::string& text) { errors.push_back(text); });
    hooks.installedCalculator = sunset;
    TDuskDawn dd(folder, riseSet, calc, hooks);
    test_support::App();
    const test_support::LineWorkScope lineWork;
    const std::string dusk = test_support::AsLineWithCalls(
        [&] { return dd.InitDuskDawn({"06/21/24", "11.58", "48.14", "120", "-12", "0", "0"}); });
    EXPECT_TRUE(errors.empty());
    // Only hours and minutes are compared, which leaves the calculator's seconds free.
    EXPECT_EQ(dusk.substr(0, 5), "22:57");
    EXPECT_EQ(dd.GetDawnNext().substr(0, 5), "03:34");
    EXPECT_EQ(dd.GetDawnNextDate(), "06/22/24");
    const double night = std::stod(dd.GetDuskToDawn());
    // 22:57 to 03:34 is 4 h 37 min, 16620 s; the two minutes of tolerance cover the seconds cut
    // off above.
    EXPECT_NEAR(night, 4 * 3600 + 37 * 60, 120);

    // A refused argument fails the run and is reported.
    EXPECT_EQ(test_support::AsLineWithCalls([&] { return dd.InitDuskDawn({"06/21/24", "east", "48.14", "120", "-12", "", ""}); }),
              "");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("failed (status 2)"), std::string::npos);
}

} // namespace

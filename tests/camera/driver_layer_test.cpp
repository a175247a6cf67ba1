// The driver command layer: reports in the program's words, the wrappers of
// single commands and the driver information, against the simulated driver.

#include <gtest/gtest.h>

#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/driver_info.h"
#include "driver_layer_fixture.h"
#include "driver/error_strings.h"

namespace {

using Type = platform::NotifierCall::Type;

// The expected report, built from the simulated driver's own text for the code. Report(7, "Start
// exposure") is " Error :  7 = ", the driver's text, a space and the context; with an empty
// context that space still ends the line.
std::string Report(int code, const std::string& context)
{
    return " Error :  " + std::to_string(code) + " = " + driver::DriverErrorText(code) + " " + context;
}

// ---- error texts and reporting -----------------------------------------------

TEST(ErrorCodeToText, ProgramTextsAndUnknownCodes)
{
    // The padding inside the texts is part of what is compared. Code 36 has a text of its own
    // although its neighbours 35 and 37 are unknown, so a plain upper limit on the code would not
    // do.
    const std::pair<int, const char*> cases[] = {
        {0, "  No Error "},           {7, " Transmission Timeout "}, {12, " Bad Length         "},
        {36, "  NEXT_ERROR "},        {35, " unknown error "},       {37, " unknown error "},
        {-1, " unknown error "},      {1000, " unknown error "},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(ErrorCodeToText(code), text) << code;
}

using DriverErrorTest = CameraTest;

TEST_F(DriverErrorTest, FailedStartExposureShowsOneBoxWithDriverTextAndContext)
{
    Link();
    // The fault is used up by the one call below, and the failure must reach the user exactly
    // once: one message box, nothing in the error list.
    FailNext(sbig::CC_START_EXPOSURE, sbig::CE_TX_TIMEOUT);

    EXPECT_FALSE(StartExposure(100, sbig::kShutterOpen));

    ASSERT_EQ(notifier.Calls().size(), 1u);
    EXPECT_EQ(notifier.Calls()[0].type, Type::Message);
    EXPECT_EQ(notifier.Calls()[0].text, Report(7, "Start exposure"));
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(DriverErrorTest, WhileQuietTheReportIsOneLineOfTheErrorListAndNoBox)
{
    Link();
    // InterpreterActive is what makes reporting quiet: the same text then goes to the list behind
    // InterpreterErrors instead of a box.
    core::InterpreterActive = 1;
    FailNext(sbig::CC_START_EXPOSURE, sbig::CE_TX_TIMEOUT);

    EXPECT_FALSE(StartExposureMinimal());

    EXPECT_TRUE(notifier.Calls().empty());
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors[0], Report(7, "Start exposure"));
}

TEST_F(DriverErrorTest, QuietWithoutAnErrorListDropsTheReport)
{
    core::InterpreterActive = 1;
    // With no list to write to, the report is dropped without a crash, and the caller still gets
    // its code back.
    core::InterpreterErrors = nullptr;
    EXPECT_EQ(ShowDriverErrorContext(7, "x"), 7);
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(DriverErrorTest, ZeroAndNegativeResultsAreNotReported)
{
    // Only positive codes are errors to report; zero and negative results pass through unchanged
    // and leave no trace.
    EXPECT_EQ(ShowDriverError(0), 0);
    EXPECT_EQ(ShowDriverError(-1), -1);
    EXPECT_EQ(ShowDriverErrorContext(-5, "ctx"), -5);
    EXPECT_TRUE(notifier.Calls().empty());
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(DriverErrorTest, UnreadableDriverTextStandsInTheReport)
{
    // Reading the text is a driver command too and can fail itself. The failure (code 6) is shown
    // first, then the report for code 8 with a substitute text.
    FailNext(sbig::CC_GET_ERROR_STRING, sbig::CE_BAD_PARAMETER);
    EXPECT_EQ(ShowDriverError(8), 8);
    EXPECT_EQ(notifier.Texts(), (std::vector<std::string>{" Error when reading error string 6",
                                                           " Error :  8 =  can not read error string  "}));

    // While quiet the failure to read the text shows nothing; only the report is listed.
    notifier.Clear();
    core::InterpreterActive = 1;
    FailNext(sbig::CC_GET_ERROR_STRING, sbig::CE_BAD_PARAMETER);
    ShowDriverErrorContext(8, "  Shutter  ");
    EXPECT_TRUE(notifier.Calls().empty());
    ASSERT_EQ(errors.Count(), 1);
    // The four spaces before "Shutter" add up: one ends the substitute text, one separates the
    // context, and two belong to the context.
    EXPECT_EQ(errors[0], " Error :  8 =  can not read error string    Shutter  ");
}

TEST_F(DriverErrorTest, DiagnosticCommandsShowTheDriverTexts)
{
    // The first recorded call is the input box with its preset "1", the second the box with the
    // text.
    notifier.QueueInput("abc");  // unreadable: code 0
    ShowDriverErrorStringOfInput();
    ASSERT_EQ(notifier.Calls().size(), 2u);
    EXPECT_EQ(notifier.Calls()[0].caption, "Input error nr");
    EXPECT_EQ(notifier.Calls()[0].text, " Input number");
    EXPECT_EQ(notifier.Calls()[0].defaultValue, "1");
    EXPECT_EQ(notifier.Calls()[1].text, driver::DriverErrorText(0));

    notifier.Clear();
    ShowAllDriverErrorStrings();
    ASSERT_EQ(notifier.Calls().size(), 1u);
    std::string all;
    // Codes 0 to 35 give 36 lines in one box, each closed by a line break, the last one included.
    for (int code = 0; code <= 35; ++code)
        all += driver::DriverErrorText(code) + "\n";
    EXPECT_EQ(notifier.Calls()[0].text, all);
}

// ---- command wrappers ------------------------------------------------------------

class DriverCommandTest : public CameraTest {
protected:
    // These tests need an open driver and a linked camera; the link has to follow the base set-up,
    // which replaces the simulated driver.
    void SetUp() override
    {
        CameraTest::SetUp();
        Link();
    }

    // Exposure state of a CCD: 0 idle, 2 exposing, 3 complete.
    int ExposureState(int ccd)
    {
        sbig::QueryCommandStatusParams params{sbig::CC_START_EXPOSURE};
        sbig::QueryCommandStatusResults results{};
        EXPECT_EQ(SBIGUnivDrvCommand(sbig::CC_QUERY_COMMAND_STATUS, &params, &results), 0);
        // The status word packs two bits per CCD, CCD 0 lowest. A status of 8 (binary 1000) gives
        // 2, exposing, for CCD 1 and 0, idle, for CCD 0.
        return (results.status >> (2 * ccd)) & 3;
    }

    // The shutter of the simulated camera itself, as opposed to the global ShutterOpen, which is
    // what the program believes.
    bool CameraShutterOpen() { return driver::CurrentSimDriver().Camera(0).ShutterOpen(); }
};

TEST_F(DriverCommandTest, ExposuresNeverLastLessThanTwelveHundredths)
{
    // Times are asked in hundredths of a second: 500 runs 5 seconds, while 0 and 11 are raised to
    // the minimum of 12.
    struct Case {
        uint32_t asked;
        double seconds;  // the exposure the camera runs
    } cases[] = {{0, 0.12}, {11, 0.12}, {12, 0.12}, {500, 5.0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(StartExposure(c.asked, sbig::kShutterClose)) << c.asked;
        // The state is sampled 5 ms before and 5 ms after the expected end, for the minimum at
        // 0.115 s and 0.125 s, so a shorter as well as a longer exposure fails.
        counter.AdvanceSeconds(c.seconds - 0.005);
        EXPECT_EQ(ExposureState(0), 2) << c.asked;
        counter.AdvanceSeconds(0.01);
        EXPECT_EQ(ExposureState(0), 3) << c.asked;
        ASSERT_TRUE(EndExposure());
    }

    ASSERT_TRUE(StartExposureMinimal());
    counter.AdvanceSeconds(0.115);
    EXPECT_EQ(ExposureState(0), 2);
    counter.AdvanceSeconds(0.01);
    EXPECT_EQ(ExposureState(0), 3);
}

TEST_F(DriverCommandTest, CommandsGoToTheCcdOfTheSettings)
{
    // The target CCD is no argument of the wrappers: both starting and ending follow
    // Sett1->ImagingOrTrackingCCD. CCD 0 must stay idle throughout.
    Sett1->ImagingOrTrackingCCD = 1;
    ASSERT_TRUE(StartExposure(100, sbig::kShutterClose));
    EXPECT_EQ(ExposureState(1), 2);
    EXPECT_EQ(ExposureState(0), 0);
    ASSERT_TRUE(EndExposureSkipDelay());
    EXPECT_EQ(ExposureState(1), 0);
}

TEST_F(DriverCommandTest, SkipDelayEndsWithoutTheEndOfExposureDelay)
{
    ASSERT_TRUE(StartExposureMinimal());
    // Both ends are measured on the virtual counter and only compared with each other, so the
    // length of the delay itself is not fixed here.
    int64_t before = counter.Peek();
    ASSERT_TRUE(EndExposureSkipDelay());
    const int64_t skipped = counter.Peek() - before;

    ASSERT_TRUE(StartExposureMinimal());
    before = counter.Peek();
    ASSERT_TRUE(EndExposure());
    const int64_t delayed = counter.Peek() - before;
    EXPECT_GT(delayed, skipped);
    EXPECT_EQ(LastDriverResult, 0);
}

TEST_F(DriverCommandTest, ShutterBeliefFollowsSuccessfulCommands)
{
    // Fan and shutter share one command block, so a shutter command that rebuilt it from zeros
    // would switch the fan off.
    MiscControlParams.fanEnable = 1;
    ASSERT_TRUE(SetShutter(sbig::kShutterOpen));
    EXPECT_EQ(ShutterOpen, 1);
    EXPECT_TRUE(CameraShutterOpen());
    EXPECT_EQ(MiscControlParams.fanEnable, 1);  // the fan travels with the shutter
    EXPECT_EQ(MiscControlParams.shutterCommand, sbig::kShutterOpen);

    ASSERT_TRUE(SetShutter(sbig::kShutterInitialize));
    EXPECT_EQ(ShutterOpen, 1);  // initialising leaves the belief alone

    ASSERT_TRUE(SetShutter(sbig::kShutterClose));
    EXPECT_EQ(ShutterOpen, 0);
    EXPECT_FALSE(CameraShutterOpen());

    // An exposure moves the belief as well: starting with an open shutter sets it, ending clears
    // it.
    ASSERT_TRUE(StartExposure(100, sbig::kShutterOpen));
    EXPECT_EQ(ShutterOpen, 1);
    ASSERT_TRUE(EndExposure());
    EXPECT_EQ(ShutterOpen, 0);
    EXPECT_FALSE(CameraShutterOpen());
}

TEST_F(DriverCommandTest, FailedShutterCommandLeavesTheShutterUnknownNotClosed)
{
    // The camera's shutter stays open while the close command fails: a dark
    // frame must not be taken for granted.
    ASSERT_TRUE(SetShutter(sbig::kShutterOpen));
    FailNext(sbig::CC_MISCELLANEOUS_CONTROL, sbig::CE_SHUTTER_ERROR);
    EXPECT_FALSE(SetShutter(sbig::kShutterClose));
    EXPECT_TRUE(CameraShutterOpen());
    EXPECT_EQ(ShutterOpen, kShutterUnknown);
    // The unknown state is not zero, so code that only asks whether ShutterOpen is set treats the
    // shutter as open.
    EXPECT_TRUE(ShutterOpen != 0);
    EXPECT_EQ(notifier.Texts().back(), Report(17, "  Shutter  "));

    ASSERT_TRUE(SetShutter(sbig::kShutterClose));
    EXPECT_EQ(ShutterOpen, 0);

    // Even a start that asked for a closed shutter leaves the position unknown when it fails. The
    // successful SetShutter() above had reset the belief to 0, so this is a new change.
    FailNext(sbig::CC_START_EXPOSURE, sbig::CE_TX_TIMEOUT);
    EXPECT_FALSE(StartExposure(100, sbig::kShutterClose));
    EXPECT_EQ(ShutterOpen, kShutterUnknown);

    ASSERT_TRUE(StartExposure(100, sbig::kShutterOpen));
    FailNext(sbig::CC_END_EXPOSURE, sbig::CE_RX_TIMEOUT);
    EXPECT_FALSE(EndExposure());
    EXPECT_EQ(ShutterOpen, kShutterUnknown);
    EXPECT_EQ(LastDriverResult, sbig::CE_RX_TIMEOUT);
    EXPECT_EQ(notifier.Texts().back(), Report(8, " At End Exposure "));
}

TEST_F(DriverCommandTest, InterruptLevelAndPowerBit)
{
    SetIRQL(5);
    EXPECT_EQ(LastDriverResult, 0);
    EXPECT_EQ(GetIRQL(), 5);

    EXPECT_FALSE(IsPowerSupplyLow());
    driver::CurrentSimDriver().Camera(0).SetPowerLow(true);
    EXPECT_TRUE(IsPowerSupplyLow());
    EXPECT_TRUE(notifier.Calls().empty());

    FailNext(sbig::CC_SET_IRQL, sbig::CE_BAD_PARAMETER);
    SetIRQL(3);
    EXPECT_EQ(LastDriverResult, sbig::CE_BAD_PARAMETER);
    EXPECT_EQ(notifier.Texts().back(), Report(6, "Set IRQL"));

    FailNext(sbig::CC_GET_IRQL, sbig::CE_BAD_PARAMETER);
    // A failed read gives 0 and not the 5 set earlier, so callers need LastDriverResult to tell
    // the two apart.
    EXPECT_EQ(GetIRQL(), 0);
    EXPECT_EQ(notifier.Texts().back(), Report(6, "Get IRQL"));

    FailNext(sbig::CC_BIT_IO, sbig::CE_BAD_PARAMETER);
    // The supply is still set low here, yet a failed query answers false: the result means
    // something only when LastDriverResult is 0.
    EXPECT_FALSE(IsPowerSupplyLow());
    EXPECT_EQ(LastDriverResult, sbig::CE_BAD_PARAMETER);
    EXPECT_EQ(notifier.Texts().back(), Report(6, "CC_BIT_IO"));
    // The three forced failures gave one box each, and the working calls before them none.
    EXPECT_EQ(notifier.Calls().size(), 3u);
}

// ---- driver information ----------------------------------------------------------

TEST(DriverInfoToRows, VersionWordIsShownWithTwoDecimals)
{
    // Each hex digit counts as a decimal one, the high byte for the whole part: 0x0433 is 4 +
    // 33/100 = 4.33. In 0xFFFF both bytes come to 15 * 10 + 15 = 165, so 165 + 1.65 = 166.65.
    const std::pair<uint16_t, const char*> cases[] = {{0x0433, "4.33"}, {0x0102, "1.02"}, {0xFFFF, "166.65"}};
    for (const auto& [word, text] : cases) {
        sbig::GetDriverInfoResults0 info{};
        info.version = word;
        info.maxRequest = 42;
        EXPECT_EQ(DriverInfoToRows(info).version, text);
        EXPECT_EQ(DriverInfoToRows(info).maxRequest, "42");
    }
}

using DriverInfoTest = CameraTest;

TEST_F(DriverInfoTest, WithoutAnOpenDriverBothBlocksKeepThePresets)
{
    // The base set-up only configures the driver and opens nothing, so both reads fail with code
    // 20. The blocks then hold presets, among them version 0xFFFF, which the rows show as 166.65.
    EXPECT_EQ(ReadDriverInfoStandard(), sbig::CE_DRIVER_NOT_OPEN);
    EXPECT_EQ(ReadDriverInfoExtended(), sbig::CE_DRIVER_NOT_OPEN);
    for (const auto* block : {&DriverInfoStandard, &DriverInfoExtended}) {
        const DriverInfoRows rows = DriverInfoToRows(*block);
        EXPECT_EQ(rows.version, "166.65");
        EXPECT_EQ(rows.name, "name");
        EXPECT_EQ(rows.maxRequest, "65535");
    }
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>(2, Report(20, "")));
}

TEST_F(DriverInfoTest, OpenDriverDescribesItself)
{
    // Opening the driver is enough; no device or link is needed to read its information.
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr), 0);
    EXPECT_EQ(ReadDriverInfoStandard(), 0);
    EXPECT_EQ(ReadDriverInfoExtended(), 0);
    EXPECT_NE(DriverInfoToRows(DriverInfoStandard).name, "name");
    EXPECT_NE(DriverInfoStandard.version, 0xFFFF);
    EXPECT_TRUE(notifier.Calls().empty());

    // The block is emptied first, so a name found afterwards can only come from QueryDriverInfo()
    // itself.
    DriverInfoStandard = {};
    EXPECT_EQ(QueryDriverInfo(), 0);
    EXPECT_NE(DriverInfoToRows(DriverInfoStandard).name, "");
}

} // namespace

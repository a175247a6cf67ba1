#include "liveview/guide1.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/shell.h"
#include "tests/camera/driver_layer_fixture.h"

namespace {

class GuidePulseTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        Link();
        settings->MaxMove_Guiding = 1000;
        settings->FocalLength = 1000;
        settings->RA_Stare = 100;
        settings->Declination = 20;
        // A mount that answers 1 um per second on each axis, no offsets.
        SetModel(1, 0, 0, 1);
    }

    void SetModel(long double a, long double b, long double d, long double e)
    {
        guide.PlateConstA = a;
        guide.PlateConstB = b;
        guide.PlateConstC = 0;
        guide.PlateConstD = d;
        guide.PlateConstE = e;
        guide.PlateConstF = 0;
    }

    const std::vector<driver::RelayPulse>& Relays() { return Camera().RelayLog(); }

    void ExpectLast(int xPlus, int xMinus, int yPlus, int yMinus)
    {
        ASSERT_FALSE(Relays().empty());
        const driver::RelayPulse& p = Relays().back();
        EXPECT_EQ(p.tXPlus, xPlus);
        EXPECT_EQ(p.tXMinus, xMinus);
        EXPECT_EQ(p.tYPlus, yPlus);
        EXPECT_EQ(p.tYMinus, yMinus);
    }

    driver::SimCamera& Camera() { return driver::CurrentSimDriver().Camera(0); }

    TGuide1 guide;
};

} // namespace

TEST(GuideRoundingTest, HalvesGoToEven)
{
    const struct { long double in, out; } cases[] = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-2.5L, -2}, {-3.5L, -4}, {2.4L, 2}, {2.6L, 3}, {-0.4L, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guide::RoundHalfEven(c.in), c.out) << static_cast<double>(c.in);
}

TEST_F(GuidePulseTest, InverseModelHoldsInEveryOrientation)
{
    const struct { long double a, b, d, e; } models[] = {
        {30, 0, 0, 20},
        {3, 2, -1, 0.5L},
        // Drift scan: the chip turned by 90 or 270 degrees, A = E = 0.
        {0, 45, -45, 0},
        {0, -40, 38, 0},
    };
    for (const auto& m : models) {
        SetModel(m.a, m.b, m.d, m.e);
        guide.PlateConstC = 1.5L;
        guide.PlateConstF = -2;
        for (long double tx : {-1.0L, 0.25L, 3.0L}) {
            long double ty = 0.7L - tx;
            long double x = m.a * tx + m.b * ty + 1.5L;
            long double y = m.d * tx + m.e * ty - 2;
            EXPECT_NEAR(static_cast<double>(guide.SecondsX(x, y)), static_cast<double>(tx), 1e-12);
            EXPECT_NEAR(static_cast<double>(guide.SecondsY(x, y)), static_cast<double>(ty), 1e-12);
        }
    }
    // A singular model gives no time at all.
    SetModel(1, 2, 2, 4);
    EXPECT_TRUE(std::isnan(guide.SecondsX(3, 4)));
    EXPECT_TRUE(std::isnan(guide.SecondsY(3, 4)));
}

TEST_F(GuidePulseTest, TheSettingsMatrixIsTheWholeMountModel)
{
    // A guider that takes its matrix from the settings (no calibration this
    // run) has no constant terms: a star on its reference gets no pulse, and
    // the drift-scan shift pulses only the axis the drift runs along.
    settings->GParam.SetMatrix(0, -27, -13.5L, 0);
    TGuide1 fresh;
    fresh.LoadGuidingParameters();
    EXPECT_EQ(fresh.PlateConstA, 0);
    EXPECT_EQ(fresh.PlateConstB, -27);
    EXPECT_EQ(fresh.PlateConstC, 0);
    EXPECT_EQ(fresh.PlateConstF, 0);
    EXPECT_EQ(fresh.SecondsX(0, 0), 0);
    EXPECT_EQ(fresh.SecondsY(0, 0), 0);
    EXPECT_EQ(fresh.SecondsY(0, -9), 0);
    EXPECT_NEAR(static_cast<double>(fresh.SecondsX(0, -9)), 9 / 13.5, 1e-12);
}

TEST_F(GuidePulseTest, GuideCorrectionScalesLimitsAndSplitsDirections)
{
    // Offset (+3 um, -2 um) from the reference: the cycle corrects by
    // (-3 s, +2 s) at 50 % aggressiveness.
    long double tx = -guide.SecondsX(3, -2), ty = -guide.SecondsY(3, -2);
    EXPECT_EQ(guide.PulseOutScaled(tx, ty), 0);
    ExpectLast(0, 150, 100, 0);
    EXPECT_EQ(guide.LastDirX, -1);
    EXPECT_EQ(guide.LastDirY, 1);

    // The settings' default limit keeps every pulse at one hundredth.
    settings->MaxMove_Guiding = 1.0L;
    guide.PulseOutScaled(tx, ty);
    ExpectLast(0, 1, 1, 0);

    // No correction: four zeros and the directions stay.
    guide.PulseOutScaled(0, 0);
    ExpectLast(0, 0, 0, 0);
    EXPECT_EQ(guide.LastDirX, -1);
    EXPECT_EQ(guide.LastDirY, 1);
}

TEST_F(GuidePulseTest, ManualPulsesTakeUpBacklashOnReversal)
{
    guide.RegardBacklash = 1;
    guide.BacklashX = 0.3L;
    guide.LastDirX = -1;
    EXPECT_EQ(guide.PulseOut(0.5L, 0), 0);
    ExpectLast(80, 0, 0, 0);
    EXPECT_EQ(guide.PulseOut(0.5L, 0), 0);
    ExpectLast(50, 0, 0, 0);
    // A reversal in y with a negative stored backlash uses its size.
    guide.BacklashY = -0.2L;
    guide.LastDirY = 1;
    guide.PulseOut(0, -0.1L);
    ExpectLast(0, 0, 0, 30);
}

TEST_F(GuidePulseTest, CorrectionsThatAreNoPulseSendNothing)
{
    size_t before = Relays().size();

    // A singular model turns every offset into "no time": nothing is sent,
    // the log says why.
    SetModel(1, 2, 2, 4);
    EXPECT_EQ(guide.PulseOutScaled(-guide.SecondsX(3, 1), -guide.SecondsY(3, 1)), -1);
    EXPECT_EQ(guide.PulseOut(std::nan(""), 0), -1);
    EXPECT_EQ(guide.GotoPixelDiff(2, 1), -1);
    EXPECT_EQ(Relays().size(), before);
    ASSERT_FALSE(guide.MessageLog.empty());
    EXPECT_NE(guide.MessageLog.front().find("not finite"), std::string::npos);

    // A goto the model cannot solve keeps the settings' position.
    EXPECT_EQ(guide.GotoRaDec(100.01L, 20.02L), -1);
    EXPECT_EQ(settings->RA_Stare, 100);
    EXPECT_EQ(settings->Declination, 20);

    // A manual pulse longer than the relay field holds is refused.
    SetModel(1, 0, 0, 1);
    EXPECT_EQ(guide.PulseOut(700, 0), -1);
    EXPECT_EQ(guide.PulseOut(0, -655.36L), -1);
    EXPECT_EQ(Relays().size(), before);
    EXPECT_NE(notifier.Texts().back().find("Pulse too long"), std::string::npos);
    // 655.35 s is the longest that fits.
    EXPECT_EQ(guide.PulseOut(655.35L, 0), 0);
    ExpectLast(65535, 0, 0, 0);

    // A goto to where the mount already points sends nothing.
    before = Relays().size();
    EXPECT_EQ(guide.GotoRaDec(100, 20), 0);
    EXPECT_EQ(Relays().size(), before);
}

TEST_F(GuidePulseTest, GotoFollowsTheTargetDirection)
{
    SetModel(10, 0, 0, 10);
    EXPECT_EQ(guide.GotoRaDec(100.001L, 20), 0);
    // 0.001 degrees at 1000 mm are 17.45 um, 1.745 s at 10 um/s.
    ExpectLast(175, 0, 0, 0);
    EXPECT_NEAR(settings->RA_Stare, 100.001, 1e-9);
    EXPECT_EQ(settings->Declination, 20);
}

TEST_F(GuidePulseTest, StopWhileAPulseRunsZeroesTheRelays)
{
    guide.PulseOut(5, -3);
    ExpectLast(500, 0, 0, 300);
    EXPECT_TRUE(guide.PulseMayRun());
    EXPECT_NE(Camera().Mount().RelayStatus(Camera().Mount().Time()), 0);
    guide.StopRelays();
    ExpectLast(0, 0, 0, 0);
    EXPECT_FALSE(guide.PulseMayRun());
    // Nothing runs any more: a second stop sends nothing.
    size_t count = Relays().size();
    guide.StopRelays();
    EXPECT_EQ(Relays().size(), count);

    // The program's end stops a running pulse as well.
    {
        TGuide1 other;
        other.PlateConstA = other.PlateConstE = 1;
        other.PlateConstB = other.PlateConstC = other.PlateConstD = other.PlateConstF = 0;
        other.PulseOut(2, 0);
    }
    ExpectLast(0, 0, 0, 0);
}

TEST_F(GuidePulseTest, RelaysMoveTheSimulatedStar)
{
    guide.SubFrame.Simulate = 1;
    guide.PulseOut(0.5L, -0.25L);
    EXPECT_EQ(guide.SubFrame.SimStarX, 95 + 5);
    EXPECT_EQ(guide.SubFrame.SimStarY, 80 - 2);
}

TEST_F(GuidePulseTest, LogFilesAreWrittenAndOpenedThroughTheShell)
{
    guide.MessageLog.push_back("a");
    guide.SaveLogFiles();
    EXPECT_EQ(test_support::ReadBytes(folder + "LogFile1.txt"), "Messages\r\na\r\n");
    EXPECT_EQ(test_support::ReadBytes(folder + "LogFile2.txt"), "Positiongs Guide Star in pixels, x,y \r\n");
    EXPECT_TRUE(guide.MessageLog.empty());

    platform::RecordingShell shell;
    platform::ScopedShell scoped(shell);
    guide.ViewLogFiles();
    guide.ShowImageFileNames();
    ASSERT_EQ(shell.calls.size(), 4u);
    EXPECT_EQ(shell.calls[0].operation, "open");
    EXPECT_EQ(shell.calls[0].file, folder + "LogFile1.txt");
    EXPECT_EQ(shell.calls[0].parameters, "");  // "NULL" is empty
    EXPECT_EQ(shell.calls[3].file, folder + "FileNamesImagesGuiding.txt");
    EXPECT_EQ(platform::ShellExecuteText("open", "NULL", "NULL", "NULL"), platform::kShellFileNotFound);
}

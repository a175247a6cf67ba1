// TGuide1::Calibrate: how the mount answers the relay pulses. Test pulses of
// known length, the star motion each causes, a least-squares fit of the
// plate constants and the backlash of both axes.
//
// Every search for "the star has moved" is bounded: a star that is lost or
// a mount that does not answer ends the calibration after a fixed number of
// pulses with a message instead of pulsing the mount for ever, and a fit that
// gives no usable matrix keeps the previous constants.

#include <cmath>

#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/guide1.h"

namespace {

// The step limit of every "until it moves" loop.
constexpr int kMaxCalibrationSteps = 50;

constexpr long double kFactorX[5] = {1.0L, 1.0L, 0.1L, 0.5L, 1.0L};
constexpr long double kFactorY[5] = {0.1L, 1.0L, 1.0L, 1.0L, 0.5L};

std::string Fixed(long double v, int precision, int digits)
{
    return core::FormatFixed(v, precision, digits);
}

} // namespace

void TGuide1::Calibrate()
{
    auto wait = [this](double seconds) {
        if (!SubFrame.Simulate && core::MainTimeDate)
            core::MainTimeDate->WaitSeconds(seconds);
    };
    // The check between steps: false when the calibration must end.
    auto check = [this] {
        if (Sett1 && Sett1->EnableBreak && ProcessMessages)
            ProcessMessages();
        if (core::StopFlag) {
            StopRelays();
            return false;
        }
        return true;
    };
    auto moved = [this](Real um) {
        return std::fabs(StarXUm - InitXUm) >= um || std::fabs(StarYUm - InitYUm) >= um;
    };
    auto reinitialise = [this] {
        InitVariables();
        CentreSubFrame();
        InitGuiding();
        CentreSubFrame();
    };
    auto giveUp = [this](const std::string& text) {
        StopRelays();
        SubFrame.StatusText2 = text;
        Log(MessageLog, text);
        core::ShowMessage(text);
    };

    // 1. Preparation.
    SubFrame.FilePrefix = "C_";
    InitVariables();
    if (!GuideDarksTaken)
        TakeDarkFrames();
    if (!check())
        return;
    const int chipH = SubFrame.ChipHeight();
    const int chipW = SubFrame.ChipWidth();
    SubFrame.SearchRowMin = static_cast<int>(guide::RoundHalfEven(chipH * 0.25L));
    SubFrame.SearchRowMax = static_cast<int>(guide::RoundHalfEven(chipH * 2.5L / 3));
    SubFrame.SearchColMin = static_cast<int>(guide::RoundHalfEven(chipW * 0.25L));
    SubFrame.SearchColMax = static_cast<int>(guide::RoundHalfEven(chipW * 2.5L / 3));
    SearchGuideStarWithDarks();
    if (!check())
        return;
    reinitialise();
    if (!check())
        return;
    Fit.SetDegree(1);
    int n = 0;

    // 2. X+ until it moves.
    SubFrame.StatusText2 = "Slew X+ until mount moves          .";
    for (int step = 0; !moved(20); ++step) {
        if (step >= kMaxCalibrationSteps) {
            giveUp("Calibration stopped: the star did not move after 50 pulses in X+.");
            return;
        }
        GuideStep();
        if (!check())
            return;
        PulseOut(CalibPulse, 0);
        wait(4);
        GuideStep();
        CentreSubFrame();
        if (!check())
            return;
    }

    // 3. Y+ until it moves.
    reinitialise();
    if (!check())
        return;
    SubFrame.StatusText2 = "Slew Y+ until mount moves          .";
    for (int step = 0; !moved(20); ++step) {
        if (step >= kMaxCalibrationSteps) {
            giveUp("Calibration stopped: the star did not move after 50 pulses in Y+.");
            return;
        }
        GuideStep();
        if (!check())
            return;
        PulseOut(0, CalibPulse);
        wait(4);
        GuideStep();
        if (!check())
            return;
    }

    // 4. Both axes once, so both have taken up their play. The mount gets
    // the time to finish this pulse before the star is measured; otherwise
    // the rest of it would count as the first test pulse's motion.
    PulseOut(CalibPulse, CalibPulse);
    wait(4);
    SubFrame.StatusText2 = "          .         .";
    GuideStep();
    CentreSubFrame();
    SubFrame.StatusText2 = "Slew X+,Y+ to Calibrate          .";

    // 5. The five test pulses.
    for (int i = 0; i < 5; ++i) {
        const Real tx = 2 * CalibPulse * kFactorX[i];
        const Real ty = 2 * CalibPulse * kFactorY[i];
        PulseOut(tx, ty);
        wait(8);
        GuideStep();
        if (!check())
            return;
        ++n;
        Fit.AddObservation(tx, ty, DeltaXUm, DeltaYUm, n);
        Log(MessageLog, "Puls x: " + Fixed(tx, 8, 3) + " Puls y: " + Fixed(ty, 8, 3) + " Reaktion x: " +
                            Fixed(DeltaXUm, 8, 3) + " Reaktion y: " + Fixed(DeltaYUm, 8, 3));
    }

    // 6. The fit. Only a usable matrix replaces the old constants.
    Fit.SolvePlateConstants(n);
    TGParam matrix;
    matrix.SetMatrix(Fit.GetA(), Fit.GetB(), Fit.GetD(), Fit.GetE());
    const bool finite = std::isfinite(Fit.GetA()) && std::isfinite(Fit.GetB()) && std::isfinite(Fit.GetD()) &&
                        std::isfinite(Fit.GetE());
    if (!finite || matrix.singular) {
        giveUp("Calibration failed: the measured motions give no usable guiding matrix; the previous "
               "constants are kept.");
        return;
    }
    PlateConstA = Fit.GetA();
    PlateConstB = Fit.GetB();
    PlateConstC = Fit.GetC();
    PlateConstD = Fit.GetD();
    PlateConstE = Fit.GetE();
    PlateConstF = Fit.GetF();
    GuideMatrix.SetMatrix(PlateConstA, PlateConstB, PlateConstD, PlateConstE);
    Calibrated = 1;
    Log(MessageLog, "Calibrated: Plate Constants A,B,C,D,E,F: \n" + Fixed(PlateConstA, 18, 3) + " " +
                        Fixed(PlateConstB, 18, 3) + " " + Fixed(PlateConstC, 18, 3) + "\n" +
                        Fixed(PlateConstD, 18, 3) + " " + Fixed(PlateConstE, 18, 3) + " " +
                        Fixed(PlateConstF, 18, 3) + " ");

    // 7. Backlash in x.
    reinitialise();
    if (!check())
        return;
    SubFrame.StatusText2 = " Slew X- to find backlash          .";
    BacklashX = 0;
    for (int i = 0;;) {
        if (moved(30))
            break;
        ++i;
        PulseOut(-CalibPulse, 0);
        wait(3);
        GuideStep();
        CentreSubFrame();
        if (!check())
            return;
        BacklashX += (-CalibPulse) - SecondsX(DeltaXUm, DeltaYUm);
        if (i > kMaxCalibrationSteps || (TestOnly && i > 3))
            break;
    }

    // 8. Backlash in y.
    reinitialise();
    if (!check())
        return;
    SubFrame.StatusText2 = "Slew Y- to find backlash     .        .";
    BacklashY = 0;
    for (int j = 0;;) {
        if (moved(30))
            break;
        ++j;
        PulseOut(0, -CalibPulse);
        wait(3);
        GuideStep();
        if (!check())
            return;
        BacklashY += (-CalibPulse) - SecondsY(DeltaXUm, DeltaYUm);
        if (j > kMaxCalibrationSteps || (TestOnly && j > 3))
            break;
    }

    // 9., 10.
    Log(MessageLog, "Backlash found: in seconds: \ny " + Fixed(BacklashY, 18, 3) + " x " + Fixed(BacklashX, 18, 3));
    SubFrame.StatusText2 = "       .             .";
    reinitialise();
    SubFrame.FilePrefix = "";
}

#pragma once
// TGuide1: the autoguider. This unit holds its mount model and the relay
// path: the plate constants that turn a star offset (micrometres in the
// focal plane) into relay seconds, the guide and manual corrections with
// gain, limit, backlash and direction factors, and the ACTIVATE_RELAY
// commands that move the mount in right ascension (x) and declination (y).
//
// Every correction that cannot be a real pulse is refused here rather than
// sent: a non-finite time (a singular mount model, a 0/0 goto) or a manual
// pulse longer than the 16-bit relay field holds (655.35 s). After a stop a
// pulse may still run; StopRelays sends four zero times so that no relay
// stays on once guiding has ended.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/gparam.h"
#include "liveview/lsq_fit.h"
#include "liveview/sub_frame_g.h"

class TGuide1 {
public:
    using Real = long double;

    TGuide1();
    ~TGuide1();
    TGuide1(const TGuide1&) = delete;
    TGuide1& operator=(const TGuide1&) = delete;

    // 1 after a completed calibration.
    std::int32_t Calibrated = 0;

    // Lines are added to the logs only while WriteLogs is set.
    std::vector<std::string> MessageLog;   // LogFile1.txt
    std::vector<std::string> PositionLog;  // LogFile2.txt
    std::vector<std::string> PulseLog;     // LogFile3.txt
    std::int32_t WriteLogs = 1;

    Real StarXUm = 0, StarYUm = 0;
    Real LastXUm = 0, LastYUm = 0;
    Real DeltaXUm = 0, DeltaYUm = 0;
    Real InitXUm = 0, InitYUm = 0;
    Real OffsetXUm = 0, OffsetYUm = 0;
    Real StarXPx = 0, StarYPx = 0;
    Real CalibPulse = 0.5L;
    Real Gain = 50.0L;
    Real FactorXPlus = 1.0L, FactorXMinus = -1.0L, FactorYPlus = 1.0L, FactorYMinus = -1.0L;
    Real BacklashX = 0, BacklashY = 0;
    std::int32_t LastDirX = 0, LastDirY = 0;
    std::int32_t RegardBacklash = 0;
    Real PixelHeightUm = 9.0L, PixelWidthUm = 9.0L;
    Real ShiftPerLine = 9.0L;
    // Mount model x = A*tx + B*ty + C, y = D*tx + E*ty + F (um, s).
    Real PlateConstA = 1.0L, PlateConstB = 2.0L, PlateConstC = 1.0L;
    Real PlateConstD = 1.0L, PlateConstE = 1.0L, PlateConstF = 1.0L;
    TGParam GuideMatrix;

    // The camera side; its Simulate flag makes the relay times move the
    // simulated test star.
    TSubFrameG SubFrame;
    TLsqFit Fit;
    std::int32_t GuideDarksTaken = 0, SearchDarksTaken = 0;
    std::int32_t SaveImages = 0, ViewImages = 0, TestOnly = 0, FlatMode = 0;

    // Outside services: a turn of the event loop. (Texts and images reach
    // the control-image window through the sub-frame's hooks.)
    std::function<void()> ProcessMessages;

    // The guiding sequence.
    void InitVariables();
    void TakeDarkFrames();
    // TakeDarkFrames with the shutter open (FlatMode), for tests only.
    void TakeFlatFrames();
    void TakeSearchDarkFrames();
    void SearchGuideStar();
    void SearchGuideStarWithDarks();
    void InitGuiding();
    void GuideStep();
    // One guide cycle; a stop found here ends every relay pulse.
    void GuideOnce();
    void CentreSubFrame();
    // Mount calibration (its own unit).
    void Calibrate();
    // LogFile1.txt to LogFile3.txt in the program folder, then empties the lists.
    void SaveLogFiles();
    // Open the three log files, and the text on the test images' names,
    // with the desktop's program for them.
    void ViewLogFiles();
    void ShowImageFileNames();

    // GuideMatrix = the settings' GParam; A, B, D, E from it, C, F kept.
    void LoadGuidingParameters();
    // After a completed calibration (Calibrated set): the settings' GParam
    // becomes a copy of GuideMatrix. A calibration that stopped before its
    // fit or whose fit gave no usable matrix leaves GParam as it was.
    // True when copied.
    bool CopyMatrixToSettings() const;
    void SetDrawDirectOnScreen(int flag);

    // The test items of the main window's menus. They save their files and
    // draw their images whatever SaveImages and ViewImages say; every loop
    // ends on StopFlag.
    void TestCentroid();
    void TestDarkFrame();
    void TestDarkSubtract();
    void TestDarkSubtractSeries();
    void Test5();
    void TestA();
    void TestB();
    void TestC();

    // Relay seconds that produce the motion (x, y) um by the inverse of the
    // mount model, solved through its determinant A*E - B*D (valid in every
    // orientation, also with A = E = 0 as in a drift scan). Not a number
    // when the determinant is 0 or the result is not finite: no pulse.
    Real SecondsX(Real x, Real y) const;
    Real SecondsY(Real x, Real y) const;

    // The guide cycle's correction (seconds): gain, limit of +-MaxMove_Guiding
    // hundredths, backlash, factors, relays. Non-finite input: nothing is
    // sent, the reason is logged; result -1. Else the relay result.
    int PulseOutScaled(Real x, Real y);
    // A manual correction (seconds): backlash, relays. Refused with a
    // message (-1) when not finite or longer than the relay field holds.
    int PulseOut(Real x, Real y);
    // Relay times in hundredths: moves the simulated star, records the
    // directions, sends ACTIVATE_RELAY. Driver result (0 success).
    int ActivateRelayTracked(int xPlus, int xMinus, int yPlus, int yMinus);
    // The same command without simulation and bookkeeping.
    static int ActivateRelay(int xPlus, int xMinus, int yPlus, int yMinus);
    // Four zero times when a pulse may still run (every way out of guiding).
    void StopRelays();
    bool PulseMayRun() const { return pulseMayRun_; }

    // Moves the mount by a difference in guide-chip pixels.
    int GotoPixelDiff(Real dx, Real dy);
    // Moves the mount to (ra, dec) degrees and, when the pulse was sent or
    // nothing had to move, takes them as the settings' position.
    int GotoRaDec(Real ra, Real dec);

    // Drift-scan steps: the reference moves one imaging pixel per line.
    void ShiftReference();
    int ShiftReferenceAndPulse();

    void Log(std::vector<std::string>& list, const std::string& line);

private:
    // The shown image as a test file, when SaveImages is set.
    void SaveImage(const std::string& name);
    // A status line and a drawing, when ViewImages is set.
    void Status(const std::string& text);
    // A text on the control-image window (when ViewImages) and a log line.
    void Announce(const std::string& screen, const std::string& log);
    void CompensateBacklash(Real& x, Real& y) const;
    bool pulseMayRun_ = false;
};

// The program's one guider; created and freed by the main window (null
// until then).
extern TGuide1* Guide;

namespace guide {
// Rounds to the nearest integer, halves to even.
long double RoundHalfEven(long double value);
// The longest relay time the driver's 16-bit field holds, hundredths.
constexpr int kMaxRelayHundredths = 65535;
} // namespace guide

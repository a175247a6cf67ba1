#pragma once
// The driver globals several subsystems share and the wrappers of single
// driver commands (exposure start and end, shutter, interrupt level, the
// power-supply bit). Every failure is reported through ShowDriverError*
// (camera/driver_errors.h) with the step's context text. GUI thread only.
//
// The CCD a wrapper addresses is ImagingOrTrackingCCD of Sett1 (0 imaging,
// 1 tracking); without Sett1 it is the imaging CCD.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "driver/sbig_driver.h"

// The result of the last driver command of the wrappers that keep it
// (EndExposure, EndExposureSkipDelay, SetIRQL, GetIRQL, IsPowerSupplyLow)
// and of the commands issued elsewhere that keep it (read-out loops,
// camera information, filter wheels, several cameras). Written by an
// image's read-out thread and the GUI thread alike.
extern std::atomic<uint16_t> LastDriverResult;

// The program's one MISCELLANEOUS_CONTROL block: fan, shutter, LED, as the
// camera last took it. Every sender changes only its own field and sends
// the whole block, through SendMiscellaneousControl; read it elsewhere
// only while no read-out thread sends (tests after an image).
extern sbig::MiscellaneousControlParams MiscControlParams;

// MISCELLANEOUS_CONTROL with the program's block changed by `change`. The
// block keeps the change only when the driver took the command: a command
// refused (from outside an image that owns the camera, or by a camera that
// failed) changes nothing that a later sender, the image's fan switch say,
// sends. Senders on the GUI thread and on a read-out thread take turns.
// The driver's result.
short SendMiscellaneousControl(const std::function<void(sbig::MiscellaneousControlParams&)>& change);
// The block as the camera last took it.
sbig::MiscellaneousControlParams MiscellaneousControlState();
// The block as a fresh link leaves the camera (no command is sent).
void ResetMiscellaneousControl(const sbig::MiscellaneousControlParams& block);

// What the program believes of the shutter: 1 open, 0 closed, never read
// back from the camera. A shutter or exposure command that failed leaves
// the state unknown (kShutterUnknown): the camera may or may not have moved
// the shutter. The value is not 0, so every "may it be open?" test treats
// an unknown shutter as open and a dark frame is never taken for granted.
// An image's read-out thread moves the shutter; the windows show it.
extern std::atomic<int> ShutterOpen;
constexpr int kShutterUnknown = -1;
// What a window shows of the state: "Shutter is open", "Shutter is closed",
// "Shutter ???" (unknown).
std::string ShutterStateText(int state);
// Told each time a command changed what the program believes of the shutter,
// on the thread that sent it (an image's read-out thread opens it for a
// scan): the windows show the shutter as it is while the image runs, not as
// it was at its start. One listener; empty to stop.
void SetShutterListener(std::function<void(int state)> listener);

// MISCELLANEOUS_CONTROL with the shutter field set to `command` (1 open,
// 2 close, others passed through). True on success.
bool SetShutter(uint16_t command);

// START_EXPOSURE of 12 hundredths of a second, shutter left as it is: the
// start of every line read-out image. True on success.
bool StartExposureMinimal();

// START_EXPOSURE of max(`hundredths`, 12) hundredths of a second with the
// shutter command given (1 open, 2 close). True on success.
bool StartExposure(uint32_t hundredths, uint16_t shutter);

// END_EXPOSURE of the CCD; the shutter is closed afterwards. True on success.
bool EndExposure();
// END_EXPOSURE without the end-of-exposure delay (CCD + END_SKIP_DELAY).
bool EndExposureSkipDelay();

// SET_IRQL with the level.
void SetIRQL(uint16_t level);
// GET_IRQL: the level, 0 when the query failed.
uint16_t GetIRQL();

// BIT_IO read of the power-low bit: true when the camera reports low supply
// voltage (false when the query failed).
bool IsPowerSupplyLow();

// The seconds the camera takes to read one line as `line` asks, when its
// driver can tell (this driver's own GET_CCD_INFO request); nullopt when
// it cannot. Nothing is reported: a driver without the request is no fault.
std::optional<double> LineReadSeconds(const sbig::ReadoutLineParams& line);

// The shortest exposure the program ever sends, in hundredths of a second.
constexpr uint32_t kMinimalExposure = 12;

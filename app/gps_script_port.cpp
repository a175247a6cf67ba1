#include "app/gps_script_port.h"

#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "timesync/gps_form.h"

namespace {

// The GPS window's work needs no window on the screen: a command file run
// unattended never shows it, so the program clock and settings that showing
// it attaches are attached here. Without the window a command says so in
// the error list instead of doing nothing.
TGPS_Form1* Gps(const char* command)
{
    if (GPS_Form1 == nullptr) {
        core::AddInterpreterError(std::string(command) + ": there is no GPS window in this program");
        return nullptr;
    }
    if (GPS_Form1->ProgramClock == nullptr)
        GPS_Form1->Attach(core::MainTimeDate, Sett1);
    return GPS_Form1;
}

// Why the last GetGPSTime had no time ("" after one that had it): a clock
// command without GPS time names what was tried, not "get GPS Time first"
// to a script that just did.
std::string& LastAcquireFailure()
{
    static std::string why;
    return why;
}

// A refused clock command: its reason (the GPS status list's last line)
// goes to the error list as well.
void Refused(const char* command, TGPS_Form1* gps)
{
    std::string why =
        gps->Status.Count() > 0 ? gps->Status[gps->Status.Count() - 1] : std::string(" no GPS time ");
    if (!gps->GPSDataReady && !LastAcquireFailure().empty())
        why = " there is no GPS time: the last GetGPSTime had none (" + LastAcquireFailure() + ")";
    core::AddInterpreterError(std::string(command) + ":" + why);
}

// A step of the program clock to the GPS time: true when it was taken,
// else why goes to the error list.
bool ClockStep(const char* command, bool (TGPS_Form1::*step)())
{
    TGPS_Form1* gps = Gps(command);
    if (gps == nullptr)
        return false;
    if ((gps->*step)())
        return true;
    Refused(command, gps);
    return false;
}

// Without the window its log is seen by no one: why an acquisition failed,
// or that its result is partial, goes to the error list (and so to stderr
// when the run is unattended).
void AcquisitionEnded(int result, const std::string& report)
{
    if (!report.empty())
        core::AddInterpreterError("GetGPSTime: " + report);
    LastAcquireFailure() = result == 0 ? std::string() : report.empty() ? std::string("no answer") : report;
}

} // namespace

int TGpsScriptPort::AcquireGPSTime()
{
    TGPS_Form1* gps = Gps("GetGPSTime");
    if (gps == nullptr)
        return -1;
    std::string report;
    const int result = gps->AcquireGPSTime(&report);
    AcquisitionEnded(result, report);
    return result;
}

bool TGpsScriptPort::StartGPSTime(std::function<void(int result, const std::string& why)> ended)
{
    // Refused here (no window, one running): AcquireGPSTime says why.
    if (GPS_Form1 == nullptr || GPS_Form1->Acquiring())
        return false;
    TGPS_Form1* gps = Gps("GetGPSTime");
    return gps->StartScriptAcquisition([ended = std::move(ended)](int result, const std::string& report) {
        AcquisitionEnded(result, report);
        if (ended)
            ended(result, report);
    });
}

void TGpsScriptPort::EndGPSTime()
{
    if (GPS_Form1 != nullptr)
        GPS_Form1->EndAcquisitionNow();
}

bool TGpsScriptPort::SetTarveloTimerAndFRQToGPS()
{
    return ClockStep("SetTarveloTimerAndFRQToGPS", &TGPS_Form1::SetTarveloTimerAndFRQToGPS);
}

bool TGpsScriptPort::SetTarveloTimerToGPS()
{
    return ClockStep("SetTarveloTimerToGPS", &TGPS_Form1::SetTarveloTimerToGPS);
}

bool TGpsScriptPort::SetSystemTimerToGPS()
{
    TGPS_Form1* gps = Gps("SetSystemTimerToGPS");
    if (gps == nullptr)
        return false;
    if (!gps->GPSDataReady && LastAcquireFailure().empty()) {
        core::AddInterpreterError(std::string("SetSystemTimerToGPS:") + TGPS_Form1::kNoDataForSystemClock);
        return false;
    }
    if (gps->GPSDataReady && gps->SetSystemTimerToGPS())
        return true;
    Refused("SetSystemTimerToGPS", gps);
    return false;
}

long double TGpsScriptPort::GetGPSOffsetTarvelo()
{
    TGPS_Form1* gps = Gps("GetGPSOffsetTarvelo");
    return gps ? gps->GetGPSOffsetTarvelo() : 0.0L;
}

void TGpsScriptPort::ChangeGPSSettings(int port, int baud, int ppsKind, int seconds,
                                       int minutesAheadUT, long double addOffset)
{
    TGPS_Form1* gps = Gps("ChangeGPSSettings");
    if (gps == nullptr)
        return;
    gps->Port = port;
    gps->Baud = baud;
    gps->PPS_Kind = ppsKind;
    gps->WaitSeconds = seconds;
    gps->MinutesAheadUT = minutesAheadUT;
    gps->AddOffset = addOffset;
}

TGpsScriptPort& GpsScriptPort()
{
    static TGpsScriptPort port;
    return port;
}

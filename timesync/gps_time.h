#pragma once
// GpsTime: what the GPS window does with GPS time, without the window. It
// keeps the GPS settings (setGetGPSTime.ini), runs acquisitions on GPSNew
// (GPSOld keeps the state before the last button acquisition), works out
// the offsets between the GPS clock, the program clock and the system
// clock, sets the system clock and the program clock from GPS time, and
// decides whether an auto-mode tick may set the clocks. TGPS_Form1 is this
// class with its controls; the script's GPS commands call the same
// operations.
//
// The system clock is handled as Linux keeps it: "system time in UT" is
// the clock's UTC, and setting it sets the UTC instant GPS time +
// AddOffset, whatever the zone. MinutesAheadUT is kept (file key, dialog
// field, activation rule) but no time computation depends on it.
//
// GUI thread only. A second acquisition while one runs (a handler in the
// acquisition's message turn) is refused with a status line.

#include <optional>
#include <string>
#include <vector>

#include "core/clock_setting.h"
#include "core/ini_file.h"
#include "core/string_list.h"
#include "platform/system_clock.h"
#include "timesync/gps_acquisition.h"

class TSetting;

namespace core {
class TimeDate;
}

namespace timesync {

// The GPS settings of the window: the 22 keys of section "Items" and one
// of our own, the device that port n stands for.
struct GpsFormSettings {
    int Port = 1;
    int Baud = 4800;
    int PPS_Kind = 1;
    int WaitSeconds = 9;
    int MinutesAheadUT = 0;
    long double AddOffset = 0.0L;
    long double maxOffset = 20.0L;
    int minSatUsedNumber = 3;
    unsigned char dataMustBeValid = 1;
    unsigned char setSystemTimer = 1;
    unsigned char setTarveloTimer = 1;
    unsigned char setFrequency = 1;
    GpsCalcSettings Frequency{10.0L, 2.0L, false, false, 2};
    GpsCalcSettings Time{10.0L, 2.0L, false, false, 2};
    std::string PortDevicePattern = "/dev/ttyS{n-1}";
};

inline constexpr const char* kGpsSettingsSection = "Items";
// "setGetGPSTime.ini" in the program folder.
std::string GpsSettingsFileName();
// Every key, its default when missing or no number; reals read with '.'
// or ','.
GpsFormSettings ReadGpsSettings(const core::IniFile& file);
// Writes every key (reals with '.').
void WriteGpsSettings(core::IniFile& file, const GpsFormSettings& settings);

// A real typed by a person or a script: '.' or ',' as the decimal mark.
std::optional<long double> NumberWithPointOrComma(std::string text);

// What an auto-mode tick found after its acquisition.
struct GpsAutoCheck {
    bool pass = false;
    bool warning = false;
    long double offset = 0.0L;
    int satellites = 0;
};

class GpsTime : public GpsFormSettings {
public:
    GpsTime();
    virtual ~GpsTime() = default;

    GetGPSTime GPSNew;
    GetGPSTime GPSOld;
    int GPSDataReady = 0;
    long double GPSFrequency = 0.0L;
    core::TimeDate* ProgramClock = nullptr;  // MainTimeDate, attached
    TSetting* MainSettings = nullptr;        // Sett1, attached
    // The window's status list (ListBox1): the acquisitions' log and the
    // result lines.
    core::StringList Status;
    // The status list keeps its last kStatusLines lines: the acquisitions
    // log every sentence, and the auto mode runs all night. Beyond
    // kStatusLines + kStatusSlack the oldest go (in steps, so a window
    // showing the list refills seldom). True when lines were dropped.
    static constexpr int kStatusLines = 5000;
    static constexpr int kStatusSlack = 1000;
    bool BoundStatus();

    // The button's acquisition: log to Status, statistics settings and
    // device handed over, GPSOld := GPSNew, then Acquire. The result lines
    // are added on success; "Error " + code on failure. Returns the code;
    // -1 (and a status line) while another acquisition runs.
    int AcquireWithLog(std::string& edit1);
    // The script's acquisition: no log list or copy, but the algorithms
    // chosen in "Choose Algorithm" and the device as the button's
    // acquisition has them; 0 or -1. `report` (when given) gets why it
    // failed, or that a result is partial and why; empty after a full run.
    int AcquireGPSTime(std::string* report = nullptr);
    bool Acquiring() const { return acquiring_; }

    // The two halves of either acquisition, for a run of GPSNew's steps
    // driven from the event loop between them. Begin hands the settings
    // over (false, with a status line, while another acquisition runs);
    // End takes the run's result as the acquisition above does and gives
    // its code (`edit1` the button's result line, `report` the script's).
    enum class AcquireFor { Window, Script };
    bool BeginAcquisition(AcquireFor who, std::string* report = nullptr);
    int EndAcquisition(AcquireFor who, int result, long double lastTicks, const std::string& timeText,
                       std::string& edit1, std::string* report = nullptr);

    // The system clock to GPS time + AddOffset (UTC): false without data
    // (nothing done) or when the system refused (a status line says so).
    bool SetSystemTimerToGPS();
    // The program clock to GPS time + AddOffset at UT; false without a
    // program clock or without GPS data (status line).
    bool SetTarveloTimerToGPS();
    bool SetTarveloTimerAndFRQToGPS();

    // GPS time now less the program clock's, seconds; 0 without a program
    // clock or without a usable acquisition (the last one failed).
    long double GetGPSOffsetTarvelo();
    // GPS time now minus the system clock's UTC now, seconds.
    long double OffsetToSystemClock();
    int CountSatellitesUsed() const;
    std::string TimeText(int kind);
    std::string OffsetsText(std::string& multiLine);
    long double InternalOffset();
    std::string TarveloTimeText();

    // After an auto-mode tick's acquisition: whether the clocks may be set.
    GpsAutoCheck CheckAuto();
    // Why an auto-mode tick did not set the clocks (CheckAuto did not pass).
    std::string AutoRefusalText(const GpsAutoCheck& check) const;
    // The lines the auto mode adds when it set the clocks.
    static std::vector<std::string> AutoSuccessLines(const GpsAutoCheck& check);

    // Reads and writes the settings file (GpsSettingsFileName()).
    void ReadSettingsFile(const std::string& path);
    bool WriteSettingsFile();

    // " Can not set Tarvelo Timer, get GPS Time first "
    static const char* const kNoDataForProgramClock;
    static const char* const kNoDataForSystemClock;
    static const char* const kAcquisitionRunning;

    // What one GPS second's edge can tell: a pulse on a modem line, or the
    // arrival of a sentence (kinds 0 and 5).
    static constexpr long double kPulseResolution = 50e-6L;
    static constexpr long double kSentenceResolution = 0.01L;
    long double TimeResolution() const;
    // The error bound of the GPS time of the last acquisition, seconds: its
    // spread, never below the resolution. Served as root dispersion.
    long double TimeBound() const;
    // The error bound of the acquisition's own rate, relative.
    long double OwnRateBound() const;
    // The line of an acquisition that stopped short of its seconds.
    std::string PartialText() const;

protected:
    // GPS time now: the time of the acquisition's mean edge carried on by
    // the program clock's seconds since that edge (its anchors and rate),
    // so GPS time and the program clock run as one clock and an offset
    // between them stays what the acquisition found. Without a program
    // clock the acquisition's own rate carries it.
    core::MyTimeDate GpsNow() const;
    // The acquisition's edges are ticks of the counter the program clock
    // ran on when it began: once the clock has changed its counter (or found
    // it stepped) they date nothing. Drops the acquisition then (no data, a
    // status line saying why) and gives false.
    bool AcquisitionOnClockCounter();
    std::uint64_t acquiredEpoch_ = 0;
    void PrepareDevice(GetGPSTime& gps) const;
    bool SetProgramClock(bool frequency);
    // A clock set from GPS: GPS, stratum 1, the acquisition's bound at the
    // time of its mean edge (it grows from there with age).
    core::ClockSetting GpsSource() const;

private:
    bool acquiring_ = false;
    core::IniFile settingsFile_;
};

} // namespace timesync

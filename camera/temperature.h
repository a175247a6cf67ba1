#pragma once
// TTemperatureClass: the cooler of one camera. Sends the regulation command
// with a mode and a set point, queries the cooler's status and converts
// between the camera's 12-bit thermistor readings and degrees Celsius.
// Every query is one synchronous driver call. The GUI thread (the cooler's
// timer, windows, scripts) and an image's read-out thread (its freeze, the
// temperatures of its header) share the one cooler: its state is kept under
// a lock, taken around the state only, never across a driver call, and the
// getters return copies.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "driver/sbig_driver.h"

class TTemperatureClass {
public:
    // The two thermistors; the set point uses the CCD's.
    enum Thermistor { CCD = 0, Ambient = 1 };

    // Status "No error", regulation off, set point 0 degrees (1783), the
    // temperatures and power 9.9. Nothing is sent.
    TTemperatureClass();
    TTemperatureClass(const TTemperatureClass& other);
    TTemperatureClass& operator=(const TTemperatureClass& other);
    ~TTemperatureClass() = default;

    // Regulation command with the current mode and set point: 1 on success,
    // else 0 and the status text says why (a command refused for a running
    // image leaves the text as it was: nothing changed). Keeps the result in
    // LastDriverResult too.
    int SendRegulation();
    // Status query: 1 on success; 0 after a failure, which leaves the
    // temperatures at -9999.99 and power, status word and frozen at 0.
    int QueryStatus();

    // The setters return 1 whatever the driver answered (scripts rely on
    // it); LastDriverResult and LastResult() tell a failure. The mode and
    // set point kept (RegulationMode, SetpointAD) change only when the
    // camera took the command.
    int SetSetpoint(double degrees);
    int RegulationOn();
    int RegulationOff();
    // 3 freezes, 4 unfreezes the regulation (image start and end).
    int SetRegulation(uint16_t mode);

    // Set point and mode kept for a later SendRegulation, nothing sent (the
    // camera set's template, which is no camera's cooler).
    void PrepareRegulation(double degrees, uint16_t mode);

    // Query, then the regulation-enabled word (0 after a failed query).
    int IsRegulationEnabled();
    // Query, then the cooler power in per cent (0 after a failed query).
    double GetPower();
    // Query, then the CCD temperature (-9999.99 after a failed query).
    double GetCCDTemperature();

    // Status text := the program's text for the driver result.
    void SetErrorText(int result);

    // Degrees to A/D units: clamped to -230..230 degrees (the temperature
    // range flag becomes 1 or 2), truncated, kept in 1..4095.
    int DegreesToAD(double degrees, Thermistor thermistor);
    // A/D units to degrees: a reading of 0 or less counts as 1 (A/D range
    // flag 3), above 4095 as 4095 (flag 4).
    double ADToDegrees(int ad, Thermistor thermistor);

    // What the last query left.
    double CCDTemperature() const { return Locked([&] { return CCDTemp; }); }
    double AmbientTemperature() const { return Locked([&] { return AmbientTemp; }); }
    double SetpointDegrees() const { return Locked([&] { return SetpointCelsius; }); }
    double Power() const { return Locked([&] { return PowerPercent; }); }
    int Frozen() const { return Locked([&] { return FrozenFlag; }); }
    int StatusWord() const { return Locked([&] { return Status; }); }
    std::string StatusText() const { return Locked([&] { return Text; }); }
    // What the camera answered the last command or query that reached it:
    // empty after a success, the failure's text after a failure. A command
    // refused because an image owns the camera reached nothing and leaves
    // it. The status the windows show is this, never an older failure.
    std::string ConfirmedErrorText() const { return Locked([&] { return ConfirmedError; }); }
    int LastResult() const { return Locked([&] { return Result; }); }
    uint16_t RegulationMode() const { return Locked([&] { return Regulation.regulation; }); }
    uint16_t SetpointAD() const { return Locked([&] { return Regulation.ccdSetpoint; }); }
    sbig::QueryTemperatureStatusResults StatusBlock() const { return Locked([&] { return StatusResults; }); }
    int TemperatureRangeFlag() const { return Locked([&] { return TemperatureRange; }); }
    int ADRangeFlag() const { return Locked([&] { return ADRange; }); }

    // A failed query leaves the temperatures at this value.
    static constexpr double kFailedTemperature = -9999.99;

private:
    template <class F>
    auto Locked(F f) const -> decltype(f())
    {
        std::lock_guard lock(mutex_);
        return f();
    }
    // The conversions on the state, the lock held.
    int DegreesToADLocked(double degrees, Thermistor thermistor);
    double ADToDegreesLocked(int ad, Thermistor thermistor);
    int StoreRegulationResult(int result);
    void TellRegulation(bool on) const;
    // Sends `params`; they become the kept mode and set point only when the
    // camera took them.
    int SendRegulationBlock(sbig::SetTemperatureRegulationParams params);

    mutable std::mutex mutex_;
    std::string Text = "No error";
    std::string ConfirmedError;
    sbig::SetTemperatureRegulationParams Regulation{};
    sbig::QueryTemperatureStatusResults StatusResults{};
    int Result = 0;
    double CCDTemp = 9.9;
    double AmbientTemp = 9.9;
    double PowerPercent = 9.9;
    double SetpointCelsius = 9.9;
    int Status = 0;
    int FrozenFlag = 0;
    int TemperatureRange = 0;
    int ADRange = 0;
};

// The cooler of the linked camera; the main window creates and frees it.
extern TTemperatureClass* TemperatureClass1;

// Told whenever the camera confirmed the regulation state of
// TemperatureClass1's cooler (a status query answered, a regulation on or
// off taken), on the thread that asked (an image's read-out among them):
// what shows the state shows the camera's, never one only asked.
extern std::function<void(bool on)> RegulationConfirmed;

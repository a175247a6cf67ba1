#pragma once
// The rules of the cooler window ("Set Temperature"), kept apart from its
// widgets so they can be tested alone: unit conversions and the set-point
// entry fields' limits, the status display, the set-point warning, the
// power-supply check counter, the slow cool-down and warm-up ramps and the
// temperature log line. TCoolerRamps drives the ramps on a
// TTemperatureClass; the window only starts its timers and shows results.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TTemperatureClass;

namespace cooler {

// ---- units -------------------------------------------------------------------

double CelsiusToFahrenheit(double celsius);
double FahrenheitToCelsius(double fahrenheit);
double CelsiusToKelvin(double celsius);
double KelvinToCelsius(double kelvin);
// Every temperature and the power are shown fixed with 2 decimals.
std::string DegreesText(double value);

enum class Unit { Celsius, Kelvin, Fahrenheit };

// Limits of the three set-point entry fields: the hard minimum refuses,
// outside the soft range the field turns yellow; 0 is allowed in all three.
struct EntryRule {
    Unit unit;
    const char* control;
    double hardMinimum;
    double softMinimum;
    double softMaximum;
};
const EntryRule& EntryRuleOf(Unit unit);

// The texts of the two other fields for an accepted entry.
struct EntryConversion {
    std::string celsius, kelvin, fahrenheit;  // the entered unit's stays empty
};
EntryConversion ConvertEntry(Unit unit, double value);

// ---- readings and the status display --------------------------------------

// One status query as the window uses it.
struct CoolerReading {
    bool ok = false;
    double ccd = 0, ambient = 0, setpoint = 0, power = 0;
    int frozen = 0;
    std::string error;  // the cooler's status text after a failed query
};
// Queries the cooler once.
CoolerReading Query(TTemperatureClass& cooler);

// The text of the regulation state field.
std::string RegulationStateText(bool on);  // " On  " / " Off  "
extern const char* const kFrozenText;      // " Cooler is frozen ( Regulation is not active)"
// What the temperature and power fields show after a failed query.
extern const char* const kNoReadingText;   // "no reading"

// The nine temperature fields and the power of one reading.
struct StatusTexts {
    std::string setpoint[3], ccd[3], ambient[3];  // Celsius, Kelvin, Fahrenheit
    std::string power;
    int powerBar = 0;  // truncated per cent
    std::string frozen;
};
StatusTexts StatusTextsOf(const CoolerReading& reading);

// The "Press this button to" warning: the camera's set point more than 2
// degrees away from the set point of the settings.
bool SetpointWarning(double cameraSetpoint, double settingSetpoint);

// The power-supply check of the ST-L (camera type 15): one counter for the
// whole program, 1 at start, counted on each refresh while that camera's
// regulation is on; when it reaches a multiple of 30 it goes back to 1 and
// the supply is read. So the supply is read on every 29th such refresh.
class PowerCheckCounter {
public:
    // True when this refresh reads the supply.
    bool Refresh(int cameraType, bool regulationOn);
    int Count() const { return count_; }
    void Reset() { count_ = 1; }

private:
    int count_ = 1;
};
extern PowerCheckCounter PowerCheck;
constexpr int kCameraTypeSTL = 15;

// ---- ramps ---------------------------------------------------------------------

enum class RampOutcome { Continue, Ready, Failed };

// What one ramp step asks of the cooler: the set points to send in order,
// whether to switch the regulation off, and how the ramp goes on.
struct RampStep {
    RampOutcome outcome = RampOutcome::Continue;
    std::vector<double> setpoints;
    bool regulationOn = false;   // after the set points
    bool regulationOff = false;  // after the set points
};

struct CoolDownState {
    double target = 0;
    double previous = 0;
    int finalPhase = 0;
};

// The start of a cool-down: target 3 degrees below the CCD. A failed query
// sends nothing: its -9999.99 degrees would ask for full cooling.
RampStep CoolDownStart(CoolDownState& state, const CoolerReading& reading);
// One minute of the cool-down.
RampStep CoolDownTick(CoolDownState& state, const CoolerReading& reading);
// The start of a warm-up from the last reading (no new query).
RampStep WarmUpStart(const CoolerReading& lastReading);
// One minute of the warm-up.
RampStep WarmUpTick(const CoolerReading& reading);

// A line of the temperature log: CCD temperature, two blanks, power in
// truncated per cent. A failed query gives a line that says so.
std::string LogLine(const CoolerReading& reading);

// The ramps on a cooler: each method queries, sends what the rule asks and
// returns the step. A ramp that ends (ready or failed) first tells OnEnd
// (the window stops its timers and shows the result), then tells the
// script line that started it; a failure also goes to the error list while the quiet
// flag is set.
class TCoolerRamps {
public:
    enum class Ramp { CoolDown, WarmUp };

    TCoolerRamps() = default;  // SetCooler before the first use
    explicit TCoolerRamps(TTemperatureClass& cooler) : cooler_(&cooler) {}
    void SetCooler(TTemperatureClass& cooler) { cooler_ = &cooler; }

    std::function<void(Ramp, const RampStep&)> OnEnd;

    // `atEnd` (may be empty: a ramp started by hand) is told once when the
    // ramp ends, with its failure text ("" it reached its end).
    RampStep StartCoolDown(std::function<void(const std::string& failure)> atEnd = {});
    RampStep StartWarmUp(std::function<void(const std::string& failure)> atEnd = {});
    // The ramp is ended where it stands: its `atEnd` is not told.
    void Drop();
    // The ramp is stopped where it stands (the window's stop button): its
    // `atEnd` is told `why`.
    void Stop(const std::string& why);
    // One tick of the ramp. While an image is being taken a tick sends
    // nothing and leaves the ramp as it stands (outcome Continue, no set
    // point): the ramp waits for the image's end.
    RampStep CoolDownTimer();
    RampStep WarmUpTimer();
    // The last tick waited for an image.
    bool Waiting() const { return waiting_; }
    // One log line (a query).
    std::string LogTimer();

    const CoolDownState& State() const { return state_; }
    CoolDownState& State() { return state_; }
    // The last failure's text (for the window's status bar).
    const std::string& FailureText() const { return failure_; }

private:
    RampStep Apply(Ramp ramp, RampStep step, const CoolerReading& reading);
    bool WaitsForImage();

    TTemperatureClass* cooler_ = nullptr;
    void Replace(std::function<void(const std::string& failure)> atEnd);
    // Who hears the running ramp's end.
    std::function<void(const std::string& failure)> atEnd_;
    // Its caller's boxes are kept away (core::Quiet at its start): its
    // failure goes to the error list then.
    bool quiet_ = false;
    CoolDownState state_;
    std::string failure_;
    bool waiting_ = false;
};

// What the window shows while a ramp's ticks wait for an image's end.
extern const char* const kRampWaitsText;  // " slow ramp waits for the image to end "

// The text a failed ramp shows: " slow cooling stopped: " + the query's error.
std::string RampFailureText(const CoolerReading& reading);

}  // namespace cooler

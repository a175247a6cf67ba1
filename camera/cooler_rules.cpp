/*
 * Holds the cooler's arithmetic: unit conversion and limits for entries, status texts, and the
 * slow ramps that cool down or warm up step by step. The rule functions for a ramp's start and
 * tick send nothing; from a CoolerReading they work out a RampStep. TCoolerRamps gets the reading,
 * asks the rule and carries the step out in Apply, which also ends the ramp and tells whoever
 * waits. A start must come before its timer ticks, since it sets the quiet_ flag, the callback
 * and, for cooling, the state they use. The rules reckon in Celsius.
 */
#include "camera/cooler_rules.h"

#include <cmath>
#include <utility>

#include "camera/driver_errors.h"
#include "camera/temperature.h"
#include "core/caller.h"
#include "core/image_hold.h"
#include "core/number_format.h"
#include "core/script_host.h"
#include "core/shared_globals.h"

namespace cooler {

namespace {

constexpr EntryRule kEntryRules[] = {
    {Unit::Celsius, "Edit1", -273.15, -100, 80},
    {Unit::Kelvin, "Edit5", 0, 173.15, 353.15},
    {Unit::Fahrenheit, "Edit8", -459.67, -148, 176},
};

// Cuts the fraction off: 60.9 becomes 60 and does not pass a test for more than 60.
int Percent(double power) { return static_cast<int>(power); }

}  // namespace

double CelsiusToFahrenheit(double celsius) { return celsius * 9 * 0.2 + 32; }
double FahrenheitToCelsius(double fahrenheit) { return (fahrenheit - 32) * 5 * (1.0 / 9); }
double CelsiusToKelvin(double celsius) { return celsius + 273.15; }
double KelvinToCelsius(double kelvin) { return kelvin - 273.15; }

std::string DegreesText(double value) { return core::FormatFixed(value, 5, 2); }

const EntryRule& EntryRuleOf(Unit unit)
{
    for (const EntryRule& rule : kEntryRules)
        if (rule.unit == unit)
            return rule;
    // A unit without a row gets the Celsius rule, so the reference returned is valid for any
    // value.
    return kEntryRules[0];
}

EntryConversion ConvertEntry(Unit unit, double value)
{
    // Everything goes through Celsius, so each unit needs one formula each way. An entry of 25
    // Celsius gives 298.15 Kelvin and 77 Fahrenheit.
    double celsius = value;
    if (unit == Unit::Kelvin)
        celsius = KelvinToCelsius(value);
    else if (unit == Unit::Fahrenheit)
        celsius = FahrenheitToCelsius(value);
    EntryConversion out;
    if (unit != Unit::Celsius)
        out.celsius = DegreesText(celsius);
    if (unit != Unit::Kelvin)
        out.kelvin = DegreesText(CelsiusToKelvin(celsius));
    if (unit != Unit::Fahrenheit)
        out.fahrenheit = DegreesText(CelsiusToFahrenheit(celsius));
    return out;
}

CoolerReading Query(TTemperatureClass& cooler)
{
    CoolerReading r;
    // Comes first, because the getters below hand back what the last query left. They are copied
    // after a failure too, so callers must test ok.
    r.ok = cooler.QueryStatus() != 0;
    r.ccd = cooler.CCDTemperature();
    r.ambient = cooler.AmbientTemperature();
    r.setpoint = cooler.SetpointDegrees();
    r.power = cooler.Power();
    r.frozen = cooler.Frozen();
    if (!r.ok)
        r.error = cooler.StatusText();
    return r;
}

std::string RegulationStateText(bool on) { return on ? " On  " : " Off  "; }
const char* const kFrozenText = " Cooler is frozen ( Regulation is not active)";
const char* const kNoReadingText = "no reading";

StatusTexts StatusTextsOf(const CoolerReading& reading)
{
    StatusTexts t;
    auto fill = [](std::string (&row)[3], double celsius) {
        row[0] = DegreesText(celsius);
        row[1] = DegreesText(CelsiusToKelvin(celsius));
        row[2] = DegreesText(CelsiusToFahrenheit(celsius));
    };
    fill(t.setpoint, reading.setpoint);
    fill(t.ccd, reading.ccd);
    fill(t.ambient, reading.ambient);
    t.power = DegreesText(reading.power);
    t.powerBar = Percent(reading.power);
    // A failed query read nothing: its failure values are no temperatures.
    if (!reading.ok) {
        // Only the measured rows are replaced; the setpoint row keeps its numbers.
        for (std::string* row : {t.ccd, t.ambient})
            for (int unit = 0; unit < 3; ++unit)
                row[unit] = kNoReadingText;
        t.power = kNoReadingText;
        t.powerBar = 0;
    }
    t.frozen = reading.frozen ? kFrozenText : "";
    return t;
}

bool SetpointWarning(double cameraSetpoint, double settingSetpoint)
{
    // Strictly more than 2 degrees, in either direction: -20 against -22 gives no warning, -20
    // against -22.5 does.
    return std::fabs(cameraSetpoint - settingSetpoint) > 2;
}

PowerCheckCounter PowerCheck;

bool PowerCheckCounter::Refresh(int cameraType, bool regulationOn)
{
    if (cameraType != kCameraTypeSTL || !regulationOn)
        return false;
    ++count_;
    if (count_ % 30 != 0)
        return false;
    // Restarting at 1 puts the next true result 29 counted calls later.
    count_ = 1;
    return true;
}

RampStep CoolDownStart(CoolDownState& state, const CoolerReading& reading)
{
    RampStep step;
    state.finalPhase = 0;
    if (!reading.ok) {
        step.outcome = RampOutcome::Failed;
        return step;
    }
    // With the CCD at 20 the first setpoint is 17. previous takes the same value, so the first
    // tick compares with 17, not with a measured temperature.
    state.target = reading.ccd - 3;
    state.previous = state.target;
    step.setpoints.push_back(state.target);
    step.regulationOn = true;
    return step;
}

RampStep CoolDownTick(CoolDownState& state, const CoolerReading& reading)
{
    RampStep step;
    if (!reading.ok) {
        step.outcome = RampOutcome::Failed;
        return step;
    }
    const int p = Percent(reading.power);
    // Power to spare lowers the target by 3. In the final phase a power under 70 meets the next
    // test too, so from -10 one tick sends -13 and then -16.
    if (p < 70) {
        state.target -= 3;
        step.setpoints.push_back(state.target);
    }
    if (state.finalPhase && p < 80) {
        state.target -= 3;
        step.setpoints.push_back(state.target);
    }
    const double t = reading.ccd;
    // Less than 1.5 degrees gained since the last tick at more than 60 percent power: the cooling
    // has slowed. The first such tick only starts the final phase; a later one ends the ramp.
    if (state.previous - t < 1.5 && p > 60) {
        if (state.finalPhase) {
            // The next multiple of 5 degrees above T (for T above -100).
            state.target = t - std::fmod(t + 100, 5) + 5;
            // At T = -22.3 the remainder of 77.7 by 5 is 2.7, so the target is -25 + 5 = -20.
            // Exactly -20 gives -15.
            step.setpoints.push_back(state.target);
            step.outcome = RampOutcome::Ready;
        } else {
            state.finalPhase = 1;
        }
    }
    // Updated last, since the test above needs the value from the tick before.
    state.previous = t;
    return step;
}

RampStep WarmUpStart(const CoolerReading& lastReading)
{
    RampStep step;
    if (!lastReading.ok) {
        step.outcome = RampOutcome::Failed;
        return step;
    }
    step.setpoints.push_back(lastReading.ccd + 3);
    step.regulationOn = true;
    return step;
}

RampStep WarmUpTick(const CoolerReading& reading)
{
    RampStep step;
    if (!reading.ok) {
        step.outcome = RampOutcome::Failed;
        return step;
    }
    const double next = reading.ccd + 3;
    step.setpoints.push_back(next);
    // With the CCD at 10 and ambient at 19, next is 13, above 12: Apply still sends 13, then
    // switches regulation off, and the ramp is done.
    if (next > reading.ambient - 7) {
        step.regulationOff = true;
        step.outcome = RampOutcome::Ready;
    }
    return step;
}

std::string LogLine(const CoolerReading& reading)
{
    if (!reading.ok)
        return "no reading:" + reading.error;
    return DegreesText(reading.ccd) + "  " + core::FormatInt(Percent(reading.power));
}

const char* const kRampWaitsText = " slow ramp waits for the image to end ";

std::string RampFailureText(const CoolerReading& reading)
{
    return " slow ramp stopped, no temperature:" + reading.error;
}

RampStep TCoolerRamps::Apply(Ramp ramp, RampStep step, const CoolerReading& reading)
{
    // A command the camera did not take ends the ramp and says so: a ramp
    // that logs on while the cooler does nothing of it would look as if it ran.
    int refused = 0;
    // Must run right after each command; it keeps the first error, and the step's later commands
    // are still sent.
    auto sent = [&] {
        if (refused == 0)
            refused = cooler_->LastResult();
    };
    // Setpoints go out before regulation is switched on, so the cooler starts towards the new
    // target, not an old one.
    for (double setpoint : step.setpoints) {
        cooler_->SetSetpoint(setpoint);
        sent();
    }
    if (step.regulationOn) {
        cooler_->RegulationOn();
        sent();
    }
    if (step.regulationOff) {
        cooler_->RegulationOff();
        sent();
    }
    // A refusal overrides even Ready, so whoever waits is told of a failure.
    if (refused != 0 && step.outcome != RampOutcome::Failed) {
        step.outcome = RampOutcome::Failed;
        failure_ = " slow ramp stopped, the cooler took no command:" + ErrorCodeToText(refused);
        if (quiet_)
            core::AddInterpreterError(failure_);
    } else if (step.outcome == RampOutcome::Failed) {
        failure_ = RampFailureText(reading);
        if (quiet_)
            core::AddInterpreterError(failure_);
    }
    if (step.outcome != RampOutcome::Continue) {
        if (OnEnd)
            OnEnd(ramp, step);
        // The script line that started the ramp hears its end; a ramp
        // started by hand ends no one's wait.
        if (auto atEnd = std::exchange(atEnd_, nullptr))
            atEnd(step.outcome == RampOutcome::Failed ? failure_ : std::string());
    }
    return step;
}

void TCoolerRamps::Replace(std::function<void(const std::string& failure)> atEnd)
{
    // A ramp started over the one a line waits for ends that line's wait.
    if (auto before = std::exchange(atEnd_, std::move(atEnd)))
        before(" slow ramp replaced by another one started");
}

// Forgets the callback without calling it, unlike Stop; neither sends the cooler a command.
void TCoolerRamps::Drop() { atEnd_ = nullptr; }

void TCoolerRamps::Stop(const std::string& why)
{
    // The member is emptied before the call, so a callback that starts a new ramp does not have
    // its new one wiped afterwards.
    if (auto before = std::exchange(atEnd_, nullptr))
        before(why);
}

RampStep TCoolerRamps::StartCoolDown(std::function<void(const std::string& failure)> atEnd)
{
    Replace(std::move(atEnd));
    // Taken once at the start, so later timer ticks report failures the same way.
    quiet_ = core::Quiet();
    const CoolerReading r = Query(*cooler_);
    return Apply(Ramp::CoolDown, CoolDownStart(state_, r), r);
}

bool TCoolerRamps::WaitsForImage()
{
    // The cooler's set point is part of what an image records, and the
    // camera takes no command but the image's while it is read: a ramp
    // started before the image sends nothing, changes none of its state,
    // and goes on at its first tick after the image's end.
    waiting_ = core::ImageBeingTaken();
    return waiting_;
}

RampStep TCoolerRamps::CoolDownTimer()
{
    // The empty step asks for nothing and Apply is not reached, so state_ and the callback are
    // kept for the next tick.
    if (WaitsForImage()) return {};
    const CoolerReading r = Query(*cooler_);
    return Apply(Ramp::CoolDown, CoolDownTick(state_, r), r);
}

RampStep TCoolerRamps::StartWarmUp(std::function<void(const std::string& failure)> atEnd)
{
    Replace(std::move(atEnd));
    quiet_ = core::Quiet();
    CoolerReading last;
    // No new query: the ramp starts from the temperature the last one left, and WarmUpTimer
    // measures afresh.
    last.ccd = cooler_->CCDTemperature();
    // The last query left -9999.99 when it failed.
    last.ok = last.ccd != TTemperatureClass::kFailedTemperature;
    if (!last.ok)
        last.error = cooler_->StatusText();
    return Apply(Ramp::WarmUp, WarmUpStart(last), last);
}

RampStep TCoolerRamps::WarmUpTimer()
{
    if (WaitsForImage()) return {};
    const CoolerReading r = Query(*cooler_);
    return Apply(Ramp::WarmUp, WarmUpTick(r), r);
}

std::string TCoolerRamps::LogTimer() { return LogLine(Query(*cooler_)); }

}  // namespace cooler

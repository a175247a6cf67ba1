/*
 * Turns cooler requests into synchronous driver commands and turns the camera's raw thermistor
 * counts into degrees. Set point and mode changes are built on a copy of the kept regulation
 * block, sent through SendRegulationBlock and stored only after success, while QueryStatus
 * refreshes temperatures, power and status in one locked step. Members are touched under mutex_,
 * which is released before a driver call or the RegulationConfirmed callback. The mutex is not
 * recursive, so code that already holds it must use the conversions ending in Locked.
 */
#include "camera/temperature.h"

#include <cmath>

#include "camera/driver_commands.h"
#include "camera/driver_errors.h"

TTemperatureClass* TemperatureClass1 = nullptr;
std::function<void(bool on)> RegulationConfirmed;

namespace {

// The thermistor bridge of the camera: T0, R0 and the A/D full scale, and
// per thermistor the bridge resistance, resistance ratio and dT.
constexpr double kT0 = 25.0;
constexpr double kR0 = 3.0;
constexpr double kFullScale = 4096.0;

// One thermistor's curve: rb is the bridge resistance, and the thermistor's resistance grows by
// the factor rr for each dt degrees of cooling below kT0.
struct Bridge {
    double rb;
    double rr;
    double dt;
};

constexpr Bridge kBridges[2] = {
    {10.0, 2.57, 25.0},  // CCD (and the set point)
    {3.0, 7.791, 45.0},  // ambient
};

} // namespace

TTemperatureClass::TTemperatureClass()
{
    Regulation.regulation = sbig::kRegulationOff;
    // No lock is needed here, as no other thread can know the object yet.
    Regulation.ccdSetpoint = static_cast<uint16_t>(DegreesToADLocked(0.0, CCD));
}

TTemperatureClass::TTemperatureClass(const TTemperatureClass& other)
{
    *this = other;
}

TTemperatureClass& TTemperatureClass::operator=(const TTemperatureClass& other)
{
    // Without this test a self-assignment would lock the same mutex twice.
    if (this == &other)
        return *this;
    // Takes both mutexes with deadlock avoidance, so two threads assigning in opposite directions
    // cannot block each other. The mutex itself is not copied.
    std::scoped_lock lock(mutex_, other.mutex_);
    Text = other.Text;
    ConfirmedError = other.ConfirmedError;
    Regulation = other.Regulation;
    StatusResults = other.StatusResults;
    Result = other.Result;
    CCDTemp = other.CCDTemp;
    AmbientTemp = other.AmbientTemp;
    PowerPercent = other.PowerPercent;
    SetpointCelsius = other.SetpointCelsius;
    Status = other.Status;
    FrozenFlag = other.FrozenFlag;
    TemperatureRange = other.TemperatureRange;
    ADRange = other.ADRange;
    return *this;
}

int TTemperatureClass::StoreRegulationResult(int result)
{
    std::lock_guard lock(mutex_);
    Result = result;
    LastDriverResult = static_cast<uint16_t>(Result);
    ConfirmedError = Result != 0 ? ErrorCodeToText(Result) : std::string();
    if (Result != 0) {
        Text = ErrorCodeToText(Result);
        return 0;
    }
    return 1;
}

int TTemperatureClass::SendRegulation()
{
    // The block is copied under the lock and sent after its release, so a slow driver call doesn't
    // hold up the getters.
    return SendRegulationBlock(Locked([&] { return Regulation; }));
}

int TTemperatureClass::SendRegulationBlock(sbig::SetTemperatureRegulationParams params)
{
    const short result = SBIGUnivDrvCommand(sbig::CC_SET_TEMPERATURE_REGULATION, &params, nullptr);
    // Refused for a running image: the cooler goes on as it was, and so do
    // the mode, set point and status text kept here.
    if (result == sbig::CE_SHARE_ERROR) {
        std::lock_guard lock(mutex_);
        Result = result;
        LastDriverResult = static_cast<uint16_t>(result);
        return 0;
    }
    // The block is what the cooler was asked; kept as its state only once
    // the camera took it.
    if (result == 0) {
        Locked([&] { Regulation = params; });
        // Other modes, such as freeze and unfreeze, are stored but not announced, since they don't
        // switch the cooler on or off.
        if (params.regulation == sbig::kRegulationOn || params.regulation == sbig::kRegulationOff)
            TellRegulation(params.regulation == sbig::kRegulationOn);
    }
    return StoreRegulationResult(result);
}

int TTemperatureClass::QueryStatus()
{
    sbig::QueryTemperatureStatusResults results{};
    const int result = SBIGUnivDrvCommand(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &results);
    std::unique_lock lock(mutex_);
    Result = result;
    ConfirmedError = Result != 0 ? ErrorCodeToText(Result) : std::string();
    if (Result != 0) {
        Text = ErrorCodeToText(Result);
        CCDTemp = AmbientTemp = SetpointCelsius = kFailedTemperature;
        PowerPercent = 0;
        Status = 0;
        FrozenFlag = 0;
        return 0;
    }
    // Reached only after success, so a failed query keeps the previous raw block while the
    // converted values are reset.
    StatusResults = results;
    CCDTemp = ADToDegreesLocked(results.ccdThermistor, CCD);
    SetpointCelsius = ADToDegreesLocked(results.ccdSetpoint, CCD);
    AmbientTemp = ADToDegreesLocked(results.ambientThermistor, Ambient);
    // The drive level is scaled from 0..255 to per cent: 255 gives 100 and 51 gives 20.
    PowerPercent = results.power * (1.0 / 255.0) * 100.0;
    Status = results.enabled;
    FrozenFlag = Status & sbig::kRegulationFrozenBit;
    const bool on = Status != 0;
    // The callback may call getters that take this mutex, so it must be free before TellRegulation
    // runs.
    lock.unlock();
    TellRegulation(on);
    return 1;
}

void TTemperatureClass::TellRegulation(bool on) const
{
    // Copies and templates stay silent because only the linked cooler passes the pointer test. An
    // empty std::function would throw when called.
    if (this == TemperatureClass1 && RegulationConfirmed)
        RegulationConfirmed(on);
}

int TTemperatureClass::SetSetpoint(double degrees)
{
    // The conversion can set TemperatureRange, so it runs inside the lock too. The kept mode goes
    // out together with the new set point.
    sbig::SetTemperatureRegulationParams params = Locked([&] {
        sbig::SetTemperatureRegulationParams asked = Regulation;
        asked.ccdSetpoint = static_cast<uint16_t>(DegreesToADLocked(degrees, CCD));
        return asked;
    });
    SendRegulationBlock(params);
    return 1;
}

int TTemperatureClass::RegulationOn()
{
    return SetRegulation(sbig::kRegulationOn);
}

int TTemperatureClass::RegulationOff()
{
    return SetRegulation(sbig::kRegulationOff);
}

int TTemperatureClass::SetRegulation(uint16_t mode)
{
    sbig::SetTemperatureRegulationParams params = Locked([&] {
        sbig::SetTemperatureRegulationParams asked = Regulation;
        asked.regulation = mode;
        return asked;
    });
    SendRegulationBlock(params);
    return 1;
}

void TTemperatureClass::PrepareRegulation(double degrees, uint16_t mode)
{
    std::lock_guard lock(mutex_);
    Regulation.ccdSetpoint = static_cast<uint16_t>(DegreesToADLocked(degrees, CCD));
    Regulation.regulation = mode;
}

int TTemperatureClass::IsRegulationEnabled()
{
    QueryStatus();
    return StatusWord();
}

double TTemperatureClass::GetPower()
{
    QueryStatus();
    return Power();
}

double TTemperatureClass::GetCCDTemperature()
{
    QueryStatus();
    return CCDTemperature();
}

void TTemperatureClass::SetErrorText(int result)
{
    std::lock_guard lock(mutex_);
    Text = ErrorCodeToText(result);
}

int TTemperatureClass::DegreesToAD(double degrees, Thermistor thermistor)
{
    std::lock_guard lock(mutex_);
    return DegreesToADLocked(degrees, thermistor);
}

double TTemperatureClass::ADToDegrees(int ad, Thermistor thermistor)
{
    std::lock_guard lock(mutex_);
    return ADToDegreesLocked(ad, thermistor);
}

int TTemperatureClass::DegreesToADLocked(double degrees, Thermistor thermistor)
{
    const Bridge& b = kBridges[thermistor == Ambient ? 1 : 0];
    double t = degrees;
    // Written as a negated comparison so that NaN also lands here and becomes -230 instead of
    // reaching the integer cast.
    if (!(t >= -230.0)) {
        t = -230.0;
        TemperatureRange = 1;
    } else if (t > 230.0) {
        t = 230.0;
        TemperatureRange = 2;
    }
    // At 25 degrees the exponent is 0 and r is 3. For the CCD that gives 4096 / (10 / 3 + 1) =
    // 945.2, stored as 945; for the ambient thermistor it gives 4096 / 2 = 2048.
    const double r = kR0 * std::exp(std::log(b.rr) * (kT0 - t) / b.dt);
    double value = std::trunc(kFullScale / (b.rb / r + 1.0));
    if (value > 4095)
        value = 4095;
    // Needed at the hot end: 230 degrees on the CCD curve gives about 0.5, which truncates to 0.
    if (value < 1)
        value = 1;
    return static_cast<int>(value);
}

double TTemperatureClass::ADToDegreesLocked(int ad, Thermistor thermistor)
{
    const Bridge& b = kBridges[thermistor == Ambient ? 1 : 0];
    // The limits keep the formula below defined: 0 would divide by zero, and 4096 would make the
    // bridge term 0.
    if (ad <= 0) {
        ad = 1;
        ADRange = 3;
    } else if (ad > 4095) {
        ad = 4095;
        ADRange = 4;
    }
    // Inverse of DegreesToADLocked: an ambient count of 2048 gives r = 3 / (2 - 1) = 3, hence
    // exactly 25 degrees. Truncation in the forward direction means that a round trip can differ
    // slightly.
    const double r = b.rb / (kFullScale / ad - 1.0);
    return kT0 - b.dt * std::log(r / kR0) / std::log(b.rr);
}

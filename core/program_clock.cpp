#include "core/program_clock.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <mutex>
#include <cmath>
#include <new>
#include <stdexcept>

#include "core/frequency_measurement.h"
#include "core/message_log.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/string_list.h"
#include "platform/paths.h"

namespace core {

TimeDate* MainTimeDate = nullptr;

namespace {

// The guess that only sizes the wait of the first measuring stage.
constexpr long double kGuessedFrequency = 233000000.0L;

// Julian day of 1970-01-01 0h, the origin of the system clock's seconds.
constexpr long double kJulianDayUnixEpoch = 2440587.5L;

// The month factor of the calendar conversions, a hair above 30.6.
constexpr long double kMonthFactor = 30.6000000000001L;

bool IsUsableFrequency(long double hz) { return std::isfinite(hz) && hz > 0; }

// Julian day of TDateTime 0 (1899-12-30 0h).
constexpr long double kJulianDayOfTDateTimeZero = 2415018.5L;

} // namespace

long double ReadCounterSeconds(long double frequency)
{
    return static_cast<long double>(platform::CurrentCounter().Ticks()) / frequency;
}

long double MinutesUTAheadOfLocal(platform::SystemClock& clock)
{
    return -static_cast<long double>(clock.ZoneOffsetMinutes());
}

long double MinutesUTAheadOfLocal() { return MinutesUTAheadOfLocal(platform::CurrentSystemClock()); }

std::string SettingsTimeFileName() { return platform::ProgramFile("set\\SettingsTime.ini"); }

// ---- construction, copy ----------------------------------------------------

TimeDate::TimeDate() : TimeDate(platform::CurrentCounter(), platform::CurrentSystemClock()) {}

TimeDate::TimeDate(platform::Counter& counter, platform::SystemClock& systemClock)
    // Against the synchronised system clock's rate (CLOCK_MONOTONIC), not the
    // raw oscillator's: the raw rate is ppm off the seconds the time daemon
    // keeps, and every ppm is 3.6 ms an hour before the rate follow's first
    // minute or when the stored frequency stands.
    : TimeDate(counter, systemClock, SystemRateCounterFor(counter))
{
}

TimeDate::TimeDate(platform::Counter& counter, platform::SystemClock& systemClock,
                   platform::Counter& performanceCounter)
    : counter_(&counter),
      systemClock_(&systemClock),
      performanceCounter_(&performanceCounter),
      rateReference_(&SystemRateCounterFor(counter)),
      checkReference_(&PerformanceCounterFor(counter))
{
    rateBase_ = ReadCounterPair(*counter_, *rateReference_);
    Construct();
}

void TimeDate::Construct()
{
    // Until a measurement says otherwise the counter's nominal rate stands,
    // so the clock reads sensible seconds from the first moment.
    FrequencyCPU = static_cast<long double>(counter_->TicksPerSecond());
    AnchorTicks = counter_->Ticks();
    AnchorSeconds = 0;
    SetStampCapacity(100000);
    if (HasPerformanceCounter()) {
        long double measured = MeasureFrequencyStart();
        if (IsUsableFrequency(measured))
            ChangeRateAt(counter_->Ticks(), measured, RateOrigin::Measured);
        MeasuredRate = FrequencyCPU;
        InitFromSystemTimer();
        StartCounterCheck();
    } else {
        ShowMessage(" Run the program only on computer with a Pentium processor ");
    }
}

TimeDate::TimeDate(const TimeDate& source)
    : counter_(source.counter_),
      systemClock_(source.systemClock_),
      performanceCounter_(source.performanceCounter_),
      rateReference_(source.rateReference_),
      checkReference_(source.checkReference_)
{
    *this = source;
}

TimeDate& TimeDate::operator=(const TimeDate& source)
{
    if (this == &source)
        return *this;
    counter_ = source.counter_;
    systemClock_ = source.systemClock_;
    performanceCounter_ = source.performanceCounter_;
    rateReference_ = source.rateReference_;
    rateBase_ = source.rateBase_;
    checkReference_ = source.checkReference_;
    checkBase_ = source.checkBase_;
    checkSeconds_ = source.checkSeconds_;
    checkRate_ = source.checkRate_;
    checkLearnBase_ = source.checkLearnBase_;
    checkHistory_ = source.checkHistory_;
    counterEpoch_.store(source.counterEpoch_.load());
    counterStepNote_ = source.counterStepNote_;
    untoldSteps_ = source.untoldSteps_;
    counterSteps_ = source.counterSteps_;
    zonePending_ = source.zonePending_;
    clocksourceFile_ = source.clocksourceFile_;

    StampCapacity = source.StampCapacity;
    AllocateStamps();
    StampCount = source.StampCount;
    ReadoutStampCount = source.ReadoutStampCount;

    DLSaving = source.DLSaving;
    NoMessages = source.NoMessages;
    ClockLog = source.ClockLog;
    Reference = source.Reference;
    FrequencyCPU = source.FrequencyCPU;
    AnchorTicks = source.AnchorTicks;
    AnchorSeconds = source.AnchorSeconds;
    PastAnchors = source.PastAnchors;
    setting_ = source.setting_;
    rateOrigin_ = source.rateOrigin_;
    calibratedAt_ = source.calibratedAt_;
    calibrationSpan_ = source.calibrationSpan_;
    nextFollowSpan_ = source.nextFollowSpan_;
    MeasuredRate = source.MeasuredRate;
    CalibrationBase = source.CalibrationBase;
    AlwaysSameFrequency = source.AlwaysSameFrequency;
    SystemClockFollowsProgramClock = source.SystemClockFollowsProgramClock;
    RunStart = source.RunStart;
    StampOffset = source.StampOffset;
    DifftimeWait = source.DifftimeWait;
    ElapsedAtStamp = source.ElapsedAtStamp;
    LastStampTime = source.LastStampTime;
    LastLineTime = source.LastLineTime;
    NextLineDue = source.NextLineDue;
    LineCount = source.LineCount;
    PerformanceFrequency = source.PerformanceFrequency;
    MinutesAheadSystemTimer = source.MinutesAheadSystemTimer;
    IsAtUT = source.IsAtUT;
    DroppedStampCount = source.DroppedStampCount;
    RunStartTimeNumbers = source.RunStartTimeNumbers;
    RunStartDateNumbers = source.RunStartDateNumbers;
    UpdatedTimeText = source.UpdatedTimeText;
    UpdatedDateText = source.UpdatedDateText;
    UpdatedTimeTextFine = source.UpdatedTimeTextFine;
    LastStampDateText = source.LastStampDateText;
    LastStampTimeText = source.LastStampTimeText;
    LastStampTimeKept = source.LastStampTimeKept;
    Decimals = source.Decimals;
    Converter = source.Converter;
    // TimingMode stays this clock's own.
    return *this;
}

TimeDate::~TimeDate() = default;

// ---- reading -----------------------------------------------------------------

long double TimeDate::GetCounterSeconds() { return SecondsOfTicks(counter_->Ticks()); }

long double TimeDate::GetJulianDay() { return JulianDayAtCounter(GetCounterSeconds()); }

long double TimeDate::JulianDayAtCounter(long double counterSeconds) const
{
    return Reference.JulianDay + (counterSeconds - Reference.CounterSeconds) / 86400.0L;
}

long double TimeDate::CounterSecondsAtTicks(int64_t ticks) const
{
    if (ticks >= AnchorTicks || PastAnchors.empty())
        return SecondsOfTicks(ticks);
    // The last anchor at or before the reading; before the oldest kept, the
    // oldest.
    auto after = std::upper_bound(PastAnchors.begin(), PastAnchors.end(), ticks,
                                  [](int64_t t, const Anchor& a) { return t < a.ticks; });
    const Anchor& a = after == PastAnchors.begin() ? *after : *(after - 1);
    return a.seconds + static_cast<long double>(ticks - a.ticks) / a.rate;
}

long double TimeDate::GetUTDateTime() { return GetJulianDay() - kJulianDayOfTDateTimeZero; }

std::string TimeDate::SettingText() { return setting_.Text(GetUTDateTime()); }

void TimeDate::NoteSource(ClockSetting source, std::optional<uint64_t> takenOn)
{
    // A clock found right across a step of its counter, or on another
    // counter, was not.
    if (CheckCounter() || (takenOn && !CounterChangedSince(*takenOn).empty()))
        return;
    if (source.ReferenceTime == 0)
        source.ReferenceTime = GetUTDateTime();
    setting_ = source;
}

ClockSetting TimeDate::SystemClockSetting(long double now)
{
    const platform::ClockSync sync = systemClock_->Synchronisation();
    // The clock's Julian day is UT only when its minutes ahead give the
    // system clock's zone: else it was taken that many minutes off.
    const long double zone = static_cast<long double>(systemClock_->ZoneOffsetMinutes());
    const bool isUT = Reference.MinutesAheadUT - MinutesAheadSystemTimer == zone;
    return SystemClockSettingOf(sync.synchronised && isUT, sync.maxError, now);
}

void TimeDate::EndSync()
{
    if (!setting_.Synchronised)
        return;
    const long double now = GetUTDateTime();
    setting_.RootDispersion = setting_.DispersionAt(now);
    setting_.ReferenceTime = now;
    setting_.Synchronised = false;
}

void TimeDate::RedateSync()
{
    const long double now = GetUTDateTime();
    setting_.RootDispersion = setting_.DispersionAt(now);
    setting_.ReferenceTime = now;
}

std::string TimeDate::CounterChangedSince(uint64_t epoch) const
{
    if (epoch == counterEpoch_.load())
        return "";
    return "the measurement was counted on another counter (the counter " + counter_->Name() +
           " changed or stepped since it was taken)";
}

void TimeDate::RecordHandStep()
{
    ClockSetting s;
    s.Source = TimeSource::Hand;
    s.ReferenceTime = GetUTDateTime();
    setting_ = s;
}

long double TimeDate::GetSecondsSince1900()
{
    return (GetJulianDay() - JulianDay1900) * 86400.0L;
}

void TimeDate::GetTDateTime(double& value)
{
    value = static_cast<double>(GetSecondsSince1900() / 86400.0L + 2.0L);
}

long double TimeDate::GetTimeDateRecord(TimeDateRecord& record)
{
    long double jd = GetJulianDay();
    RecordOfJulianDay(jd, record);
    record.MinutesAheadUT = Reference.MinutesAheadUT;
    return jd;
}

// ---- the system clock ----------------------------------------------------------

void TimeDate::ReadSystemTimer(TimeDateRecord& record, long double& subHundredthSeconds)
{
    record.CounterSeconds = GetCounterSeconds();
    platform::CalendarTime local = systemClock_->LocalTime();
    record.Year = local.year;
    record.Month = static_cast<uint8_t>(local.month);
    record.Day = static_cast<uint8_t>(local.day);
    record.DayOfWeek = static_cast<uint8_t>(local.dayOfWeek);
    record.Hour = static_cast<uint8_t>(local.hour);
    record.Minute = static_cast<uint8_t>(local.minute);
    record.Second = static_cast<uint8_t>(local.second > 59 ? 59 : local.second);
    record.Hundredths = static_cast<uint8_t>(local.nanosecond / 10'000'000);
    // The record holds hundredths; the system clock gives nanoseconds, and
    // the rest below the hundredth goes into the Julian day so the anchor is
    // not up to 10 ms late.
    subHundredthSeconds = static_cast<long double>(local.nanosecond % 10'000'000) / 1e9L;
}

void TimeDate::SetStepHold(std::function<bool()> held, std::string text)
{
    stepHeld_ = std::move(held);
    stepHeldText_ = std::move(text);
}

bool TimeDate::StepHeldNow() const
{
    return stepReleases_ == 0 && stepHeld_ && stepHeld_();
}

bool TimeDate::StepRefused() const
{
    if (!StepHeldNow())
        return false;
    // A notice, not a box that waits: the step may come from inside the
    // image's read-out (its turn of the event loop), which a waiting box
    // would hold.
    ShowNotice(stepHeldText_);
    return true;
}

void TimeDate::InitFromSystemTimer()
{
    if (StepRefused())
        return;
    IsAtUT = 0;
    StampOffset = 0;
    TimingMode = 0;
    MinutesAheadSystemTimer = 0;
    Reference.MinutesAheadUT = 0;
    long double sub = 0;
    ReadSystemTimer(Reference, sub);
    Reference.JulianDay = JulianDayOfRecord(Reference) + sub / 86400.0L;
    setting_ = SystemClockSetting(Reference.JulianDay - kJulianDayOfTDateTimeZero);
    DifftimeWait = 0.1L;
    StartRun();
}

void TimeDate::SetToSystemTimer()
{
    if (StepRefused())
        return;
    long double sub = 0;
    ReadSystemTimer(Reference, sub);
    Reference.JulianDay =
        JulianDayOfRecord(Reference) + sub / 86400.0L + MinutesAheadSystemTimer / 1440.0L;
    setting_ = SystemClockSetting(Reference.JulianDay - kJulianDayOfTDateTimeZero);
}

platform::ClockSetResult TimeDate::SetSystemTimer(platform::ClockSetRequest request)
{
    return SetSystemTimerFromRecord(Reference, request);
}

platform::ClockSetResult TimeDate::SetSystemTimerFromRecord(const TimeDateRecord& record,
                                                            platform::ClockSetRequest request)
{
    // The system clock's local time: the clock's Julian day less the minutes
    // ahead of the system timer, seen in the display scale. Worked out in
    // seconds from the record's own Julian day so no digit is lost, and set
    // in one call (no time-then-date race across midnight).
    long double now = GetCounterSeconds();
    long double seconds = (record.JulianDay - kJulianDayUnixEpoch) * 86400.0L +
                          (now - record.CounterSeconds) +
                          (Reference.MinutesAheadUT - MinutesAheadSystemTimer) * 60.0L;
    platform::CalendarTime local = platform::UtcFieldsOfSeconds(seconds);

    platform::ClockSetResult result = systemClock_->SetLocal(local, request);
    if (!result.Ok()) {
        std::string text = " Can not set the system timer: " + result.error + " ";
        AddLogLine(text);
        ShowMessage(text);
    }
    return result;
}

// ---- UT state and offsets -------------------------------------------------------

void TimeDate::SetToUT()
{
    if (IsAtUT != 0 || StepRefused())
        return;
    IsAtUT = 1;
    MinutesAheadSystemTimer = -Reference.MinutesAheadUT;
    Reference.MinutesAheadUT = 0;
}

void TimeDate::SetToSystemTime()
{
    if (IsAtUT == 0 || StepRefused())
        return;
    IsAtUT = 0;
    Reference.MinutesAheadUT = -MinutesAheadSystemTimer;
    MinutesAheadSystemTimer = 0;
}

bool TimeDate::MinutesAheadInRange(long double minutes)
{
    return std::isfinite(minutes) && std::fabs(minutes) <= kMinutesAheadLimit;
}

bool TimeDate::SetMinutesAheadUT(long double minutes)
{
    if (!MinutesAheadInRange(minutes) || StepRefused())
        return false;
    if (NoMessages == 0 && IsAtUT != 0) {
        ShowMessage(" Can not set minutes ahead UT, is set to UT ");
        return false;
    }
    return ChangeMinutesAheadUT(minutes);
}

void TimeDate::MoveUTByMinutes(long double minutes)
{
    if (minutes == 0)
        return;
    Reference.JulianDay -= minutes / 1440.0L;
    RecordHandStep();
}

bool TimeDate::ChangeMinutesAheadUT(long double minutes)
{
    if (!MinutesAheadInRange(minutes) || StepRefused())
        return false;
    // The date and time stored in the reference are now read as `minutes`
    // ahead of UT. Shifting the Julian day by the change of the offset gives
    // the same as working it out again from those fields, and also keeps a
    // time the reference was moved to since (AddSeconds, corrections); the
    // reference is never cut to the record's hundredths.
    const long double old = Reference.MinutesAheadUT;
    Reference.MinutesAheadUT = minutes;
    MoveUTByMinutes(minutes - old);
    return true;
}

bool TimeDate::ChangeMinutesAheadSystemTimer(long double minutes)
{
    if (!MinutesAheadInRange(minutes) || StepRefused())
        return false;
    const long double before = MinutesAheadSystemTimer;
    if (!SetMinutesAheadSystemTimer(minutes))
        return false;
    // The Julian day moves by the change, so the shown time moves with it.
    MoveUTByMinutes(before - MinutesAheadSystemTimer);
    return true;
}

bool TimeDate::ShowMinutesAheadUT(long double minutes)
{
    if (!MinutesAheadInRange(minutes) || StepRefused())
        return false;
    Reference.MinutesAheadUT = minutes;
    return true;
}

bool TimeDate::SetMinutesAheadSystemTimer(long double minutes)
{
    if (!MinutesAheadInRange(minutes) || StepRefused())
        return false;
    if (NoMessages == 0 && IsAtUT == 0) {
        ShowMessage(" Is not set to UT, can not set minutes ahead system timer ");
        return false;
    }
    MinutesAheadSystemTimer = minutes;
    return true;
}

std::string TimeDate::FrequencyRefusal(long double hz) const
{
    if (!IsUsableFrequency(hz))
        return "is no frequency the clock can run on";
    const long double middle = MeasuredRate > 0 ? MeasuredRate : static_cast<long double>(counter_->TicksPerSecond());
    const long double low = middle * (1 - kFrequencyBand);
    const long double high = middle * (1 + kFrequencyBand);
    if (hz < low || hz > high)
        return "lies outside " + FormatFixed(low, 15, 0) + " to " + FormatFixed(high, 15, 0) +
               " Hz, 1 % about the rate this computer's counter was measured at";
    return "";
}

bool TimeDate::SetFrequencyCPU(long double hz, RateOrigin origin, long double spanSeconds)
{
    if (!FrequencyRefusal(hz).empty() || StepRefused())
        return false;
    const bool changed = hz != FrequencyCPU;
    ChangeRateAt(counter_->Ticks(), hz, origin, spanSeconds);
    if (origin == RateOrigin::Calibrated)
        RedateSync();
    else if (changed)
        EndSync();
    return true;
}

void TimeDate::ChangeRateAt(int64_t ticks, long double hz, RateOrigin origin, long double spanSeconds)
{
    // The seconds at `ticks` stay what the old rate made them; from there on
    // they count at the new one. Nothing kept in them needs to change.
    const long double seconds = SecondsOfTicks(ticks);
    if (ticks > AnchorTicks) {
        if (PastAnchors.size() >= kKeptAnchors)
            PastAnchors.erase(PastAnchors.begin(), PastAnchors.begin() + kKeptAnchors / 2);
        PastAnchors.push_back({AnchorTicks, AnchorSeconds, FrequencyCPU});
    }
    AnchorSeconds = seconds;
    AnchorTicks = ticks;
    FrequencyCPU = hz;
    rateOrigin_ = origin;
    if (origin == RateOrigin::Calibrated) {
        calibratedAt_ = rateReference_->Ticks();
        calibrationSpan_ = spanSeconds;
    }
}

int64_t TimeDate::FirstTickReaching(long double origin, long double seconds) const
{
    const auto reaches = [&](int64_t tick) { return SecondsOfTicks(tick) - origin >= seconds; };
    const long double span = (origin + seconds - AnchorSeconds) * FrequencyCPU;
    constexpr long double kLargest = static_cast<long double>(std::numeric_limits<int64_t>::max() / 4);
    if (!(std::fabs(span) < kLargest))  // also NaN: a due time that never comes
        return span < 0 ? AnchorTicks : std::numeric_limits<int64_t>::max() / 4;
    int64_t tick = AnchorTicks + static_cast<int64_t>(std::floor(span));
    if (tick < 0)
        tick = 0;
    // The product is within a tick or two of the answer; settle it with the
    // reading test itself, so the reading a wait ends on always passes it.
    while (!reaches(tick))
        ++tick;
    while (tick > 0 && reaches(tick - 1))
        --tick;
    return tick;
}

void TimeDate::SetRateReference(platform::Counter& reference)
{
    rateReference_ = &reference;
    rateBase_ = ReadCounterPair(*counter_, *rateReference_);
    checkReference_ = &reference;
    StartCounterCheck();
}

int64_t TimeDate::TrustedDue(int64_t stamp, int64_t due, long double reachSeconds) const
{
    const long double reach = std::max(reachSeconds, 0.0L) * static_cast<long double>(counter_->TicksPerSecond());
    if (static_cast<long double>(due) - static_cast<long double>(stamp) <= reach)
        return due;
    return stamp + std::max<int64_t>(static_cast<int64_t>(reach), 1);
}

void TimeDate::StartCounterCheck()
{
    std::lock_guard<std::mutex> held(checkMutex_);
    checkBase_ = ReadCounterPair(*counter_, *checkReference_);
    checkSeconds_ = SecondsOfTicks(static_cast<int64_t>(std::llround(checkBase_.counterTicks)));
    checkRate_ = MeasuredRate;
    checkLearnBase_ = checkBase_;
    checkHistory_.clear();
}

bool TimeDate::CheckCounterDue(int64_t ticks)
{
    // The waits of a reader thread (a guider's frames) and the GUI thread's
    // rate follow check the one counter: its check's base is theirs in turn.
    std::lock_guard<std::mutex> held(checkMutex_);
    if (checkReference_ == counter_ || !(checkRate_ > 0))
        return false;
    const long double since = static_cast<long double>(ticks) - checkBase_.counterTicks;
    if (since >= 0 && since < kCounterCheckSeconds * checkRate_)
        return false;
    return CompareCounterHeld();
}

bool TimeDate::CheckCounter()
{
    std::vector<std::string> untold;
    bool stepped = false;
    {
        std::lock_guard<std::mutex> held(checkMutex_);
        stepped = CompareCounterHeld();
        untold.swap(untoldSteps_);
    }
    for (const std::string& note : untold) {
        WriteProgramMessage(" " + note + " ");
        AddLogLine(" " + note + " ");
        ShowNotice(" " + note + " ");
    }
    return stepped;
}

bool TimeDate::CompareCounterHeld()
{
    if (checkReference_ == counter_ || !(checkRate_ > 0))
        return false;
    const CounterPair now = ReadCounterPair(*counter_, *checkReference_);
    const long double hz = static_cast<long double>(checkReference_->TicksPerSecond());
    // The counter's seconds at the check's rate less the reference's since
    // `base`; `span` the reference's.
    const auto offSince = [&](const CounterPair& base, long double& span) {
        span = static_cast<long double>(now.referenceTicks - base.referenceTicks) / hz;
        return (now.counterTicks - base.counterTicks) / checkRate_ - span;
    };
    const auto inStep = [](long double off, long double span) {
        return std::fabs(off) <= kCounterRateLimit * std::fabs(span) + kCounterReadTolerance;
    };
    long double span = 0;
    const long double off = offSince(checkBase_, span);
    const int64_t ticks = static_cast<int64_t>(std::llround(now.counterTicks));
    // Against the last check, and against each of the window's before it:
    // a rate a little beyond the limit shows over seconds, not in one.
    long double foundOff = off;
    long double foundSpan = span;
    bool stepped = !inStep(off, span);
    for (const CounterPair& base : checkHistory_) {
        if (stepped)
            break;
        long double s = 0;
        const long double o = offSince(base, s);
        if (!inStep(o, s)) {
            stepped = true;
            foundOff = o;
            foundSpan = s;
        }
    }
    if (!stepped) {
        // What the counter ran off since the last check beyond the rate the
        // record's bound grows at is time the clock lost or gained: the
        // bound takes it.
        const long double beyond = std::fabs(off) - ClockSetting::kRateTolerance * std::fabs(span);
        if (beyond > 0 && setting_.Synchronised)
            setting_.RootDispersion += beyond;
        // A short span says little: the last check stays until a second has
        // passed. The check's rate moves towards the counter's over a whole
        // window, by a small step at most.
        if (span >= kCounterCheckSeconds) {
            long double learnSpan = 0;
            offSince(checkLearnBase_, learnSpan);
            if (learnSpan >= kCounterCheckWindow) {
                const long double rate = (now.counterTicks - checkLearnBase_.counterTicks) / learnSpan;
                const long double most = checkRate_ * kCounterRateLearn;
                checkRate_ += std::clamp(rate - checkRate_, -most, most);
                checkLearnBase_ = now;
                checkHistory_.clear();
            } else {
                checkHistory_.push_back(checkBase_);
            }
            checkBase_ = now;
            checkSeconds_ = SecondsOfTicks(ticks);
        }
        return false;
    }
    // The clock's seconds go on as the kernel's clock counted them since the
    // last check, from a new anchor at this reading; the readings before it
    // belong to a counter that is no longer where it was.
    const long double seconds = checkSeconds_ + std::max(span, 0.0L);
    PastAnchors.clear();
    AnchorTicks = ticks;
    AnchorSeconds = seconds;
    checkBase_ = now;
    checkSeconds_ = seconds;
    checkLearnBase_ = now;
    checkHistory_.clear();
    counterEpoch_.fetch_add(1);
    // The time the clock was set to rode on the counter: it is taken anew
    // from the system clock, as at the start, and nothing rests on the sets
    // before (no calibration spans the step, no follow measures across it).
    long double sub = 0;
    ReadSystemTimer(Reference, sub);
    Reference.JulianDay = JulianDayOfRecord(Reference) + sub / 86400.0L + MinutesAheadSystemTimer / 1440.0L;
    setting_ = SystemClockSettingOf(false, 0, Reference.JulianDay - kJulianDayOfTDateTimeZero);
    CalibrationBase.valid = false;
    rateBase_ = ReadCounterPair(*counter_, *rateReference_);
    nextFollowSpan_ = kFirstFollowSeconds;
    ++counterSteps_;
    const bool ranOff = foundSpan > 0 && std::fabs(foundOff) <= kCounterRateLimit * 100 * foundSpan;
    const std::string what = ranOff ? "ran " + FormatFixed(foundOff / foundSpan * 1e6L, 12, 0) + " ppm off over " +
                                          FormatFixed(foundSpan, 12, 3) + " s"
                                    : "stepped by " + FormatFixed(foundOff, 16, 6) + " s";
    const std::string note = "The counter " + counter_->Name() + " " + what +
                             " against the kernel's clock at line " + FormatInt(static_cast<std::int64_t>(LineCount) + 1) +
                             ": the clock was taken anew from the system clock, not synchronised";
    // The first steps of a run by their lines; a counter that keeps running
    // off is told once more, not each second (the note goes into a header).
    constexpr std::size_t kNoteRoom = 1000;
    constexpr const char* kMoreSteps = "; more steps followed";
    if (counterStepNote_.empty())
        counterStepNote_ = note;
    else if (counterStepNote_.size() < kNoteRoom)
        counterStepNote_ += "; " + note;
    else if (counterStepNote_.find(kMoreSteps) == std::string::npos)
        counterStepNote_ += kMoreSteps;
    // Told from the GUI thread (the waits of an image run on its own).
    if (untoldSteps_.size() < 10)
        untoldSteps_.push_back(note);
    return true;
}

bool TimeDate::FollowKernelClocksource()
{
    if (counter_->Name() != "TSC")
        return false;
    // A file that cannot be read now says nothing new.
    const std::string source = platform::KernelClocksource(clocksourceFile_);
    if (source.empty() || source == "tsc")
        return false;
    // The program's other readers of the counter go over with the clock.
    if (counter_ == &platform::CurrentCounter())
        platform::LeaveTscForMonotonicRaw();
    platform::Counter& raw = platform::MonotonicRawSystemCounter();
    const long double seconds = GetCounterSeconds();
    counter_ = &raw;
    performanceCounter_ = &PerformanceCounterFor(raw);
    rateReference_ = &SystemRateCounterFor(raw);
    checkReference_ = &PerformanceCounterFor(raw);
    counterEpoch_.fetch_add(1);
    // The record's bound held at the TSC's rate; the new counter runs at its
    // nominal rate until the rate follow measures it.
    EndSync();
    PastAnchors.clear();
    AnchorTicks = raw.Ticks();
    AnchorSeconds = seconds;
    FrequencyCPU = static_cast<long double>(raw.TicksPerSecond());
    MeasuredRate = FrequencyCPU;
    rateOrigin_ = RateOrigin::Measured;
    CalibrationBase.valid = false;
    rateBase_ = ReadCounterPair(*counter_, *rateReference_);
    nextFollowSpan_ = kFirstFollowSeconds;
    StartCounterCheck();
    const std::string note = "Counter: CLOCK_MONOTONIC_RAW from now on, the kernel keeps its time by " + source +
                             ", no longer by tsc: the TSC is not trusted";
    WriteProgramMessage(" " + note + " ");
    AddLogLine(" " + note + " ");
    ShowNotice(" " + note + " ");
    return true;
}

bool TimeDate::FollowSystemRate()
{
    // The program's own work, nobody asked for it: during an image it waits
    // for a later call without a word (the image's waits check the counter).
    if (StepHeldNow())
        return false;
    CheckCounter();
    FollowKernelClocksource();
    if (AlwaysSameFrequency != 0 || rateReference_ == counter_)
        return false;
    // A rate somebody chose stands until somebody chooses another.
    if (rateOrigin_ == RateOrigin::User)
        return false;
    const long double referenceHz = static_cast<long double>(rateReference_->TicksPerSecond());
    const CounterPair now = ReadCounterPair(*counter_, *rateReference_);
    const long double span = static_cast<long double>(now.referenceTicks - rateBase_.referenceTicks) / referenceHz;
    if (span < nextFollowSpan_)
        return false;
    if (rateOrigin_ == RateOrigin::Calibrated &&
        static_cast<long double>(now.referenceTicks - calibratedAt_) / referenceHz < calibrationSpan_)
        return false;
    // A system clock nobody synchronises runs at its oscillator's rate: no
    // better than the clock's own.
    if (!systemClock_->Synchronisation().synchronised)
        return false;
    nextFollowSpan_ = span + std::min(span, kRateSpanSeconds);
    const long double rate = RateBetween(rateBase_, now, rateReference_->TicksPerSecond());
    // A rate the counter cannot have (a reference that stood still, a
    // counter that jumped) is no measurement; a change below 0.01 ppm is
    // none worth a new reference.
    if (!FrequencyRefusal(rate).empty() || std::fabs(rate / FrequencyCPU - 1) > kFrequencyBand) return false;
    if (std::fabs(rate / FrequencyCPU - 1) < 1e-8L) return false;
    ChangeRateAt(static_cast<int64_t>(std::llround(now.counterTicks)), rate, RateOrigin::Followed);
    return true;
}

bool TimeDate::SetReferenceJulianDay(long double jd)
{
    if (StepRefused())
        return false;
    if (jd != Reference.JulianDay) {
        Reference.JulianDay = jd;
        RecordHandStep();
    }
    return true;
}

bool TimeDate::AddSeconds(long double seconds)
{
    if (StepRefused())
        return false;
    if (seconds != 0) {
        Reference.CounterSeconds -= seconds;
        RecordHandStep();
    }
    return true;
}

long double TimeDate::CorrectTimeAndFrequency(long double offset, long double frequency, int apply)
{
    // One reading serves both the old and the new frequency, so the
    // correction moves the time by exactly `offset`.
    int64_t ticks = counter_->Ticks();
    long double elapsed = SecondsOfTicks(ticks) - Reference.CounterSeconds;
    long double corrected = FrequencyCPU * elapsed / (elapsed + offset);
    if (!IsUsableFrequency(corrected))
        corrected = FrequencyCPU;
    if (apply == 0 || StepRefused())
        return corrected;
    if (frequency != 0 && IsUsableFrequency(frequency))
        corrected = frequency;
    ChangeRateAt(ticks, corrected, RateOrigin::User);
    Reference.JulianDay += offset / 86400.0L;
    RecordHandStep();
    return corrected;
}

TimeDate::SourceRate TimeDate::RateFromSource(long double offset, long double bound) const
{
    SourceRate r;
    if (!CalibrationBase.valid) {
        r.why = "no earlier set by a time source to calibrate from";
        return r;
    }
    const int64_t ticks = counter_->Ticks();
    const long double trueNow = JulianDayAtCounter(SecondsOfTicks(ticks)) + offset / 86400.0L;
    const long double span = (trueNow - CalibrationBase.julianDay) * 86400.0L;
    if (!(span > 0)) {
        r.why = "no time passed since the last set by a time source";
        return r;
    }
    r.frequency = static_cast<long double>(ticks - CalibrationBase.ticks) / span;
    r.span = span;
    r.relativeBound = (CalibrationBase.bound + std::fabs(bound)) / span;
    if (!(r.relativeBound <= kCalibrationLimit)) {
        r.why = "its error bound " + FormatFixed(r.relativeBound * 1e6L, 12, 3) + " ppm over " +
                FormatFixed(span, 12, 1) + " s is beyond the limit of " +
                FormatFixed(kCalibrationLimit * 1e6L, 4, 1) + " ppm";
        return r;
    }
    const std::string refusal = FrequencyRefusal(r.frequency);
    if (!refusal.empty()) {
        r.why = FormatFixed(r.frequency, 16, 1) + " Hz " + refusal;
        return r;
    }
    r.taken = true;
    return r;
}

TimeDate::SourceRate TimeDate::SetFromSource(long double offset, long double bound, bool calibrate,
                                             ClockSetting source, std::optional<uint64_t> takenOn)
{
    SourceRate r;
    if (!std::isfinite(offset) || !std::isfinite(bound)) {
        r.why = "the offset is no number";
        return r;
    }
    if (StepRefused()) {
        r.why = stepHeldText_;
        return r;
    }
    // An offset measured across a step of the counter is the step's.
    if (CheckCounter()) {
        r.why = "the counter stepped: the clock was taken anew from the system clock";
        return r;
    }
    if (takenOn) {
        r.why = CounterChangedSince(*takenOn);
        if (!r.why.empty())
            return r;
    }
    if (calibrate)
        r = RateFromSource(offset, bound);
    else
        r.why = "no calibration asked";
    // One reading serves the rate and the step, so the time moves by
    // exactly `offset` at the instant the new rate starts.
    const int64_t ticks = counter_->Ticks();
    if (r.taken)
        ChangeRateAt(ticks, r.frequency, RateOrigin::Calibrated, r.span);
    Reference.JulianDay += offset / 86400.0L;
    r.set = true;
    if (source.ReferenceTime == 0)
        source.ReferenceTime = JulianDayAtCounter(SecondsOfTicks(ticks)) - kJulianDayOfTDateTimeZero;
    setting_ = source;
    // A later set known better than the base is the better base: one poor
    // first answer does not hold calibration off for hours.
    if (!CalibrationBase.valid || r.taken || std::fabs(bound) < CalibrationBase.bound)
        CalibrationBase = {true, ticks, JulianDayAtCounter(SecondsOfTicks(ticks)), std::fabs(bound)};
    return r;
}

bool TimeDate::SetFromSecondsSince1900(long double seconds)
{
    if (StepRefused())
        return false;
    Reference.CounterSeconds = GetCounterSeconds();
    Reference.JulianDay =
        seconds / 86400.0L + JulianDay1900 + MinutesAheadSystemTimer / 1440.0L;
    RecordHandStep();
    return true;
}

bool TimeDate::SetFromTDateTime(double value)
{
    return SetFromSecondsSince1900((static_cast<long double>(value) - 2.0L) * 86400.0L);
}

bool TimeDate::SetTimeDateRecord(const TimeDateRecord& record)
{
    if (StepRefused())
        return false;
    Reference = record;
    Reference.CounterSeconds = GetCounterSeconds();
    RecordHandStep();
    return true;
}

bool TimeDate::SetReferenceFromRecord(const TimeDateRecord& record)
{
    if (StepRefused())
        return false;
    Reference = record;
    Reference.CounterSeconds = GetCounterSeconds();
    Reference.JulianDay = JulianDayOfRecord(Reference);
    RecordHandStep();
    return true;
}

void TimeDate::AddLogLine(const std::string& text)
{
    if (ClockLog)
        ClockLog->Add(text);
}

void TimeDate::SetSystemClockFollowsProgramClock(int value)
{
    SystemClockFollowsProgramClock = value;
    platform::SetSystemClockFollowsProgramClock(value != 0);
}

// ---- frequency measurement ---------------------------------------------------

long double TimeDate::MeasureFrequencyCPU(long double duration, long double guess)
{
    FrequencyMeasurement m =
        MeasureCounterFrequency(*counter_, *performanceCounter_, duration, guess, progress_);
    PerformanceFrequency = m.performanceFrequency;
    return m.frequency;
}

long double TimeDate::MeasureFrequencyStart()
{
    return MeasureFrequencyCPU(0.2L, MeasureFrequencyCPU(0.01L, kGuessedFrequency));
}

long double TimeDate::MeasureFrequencyShort()
{
    return MeasureFrequencyCPU(5.0L, MeasureFrequencyCPU(0.8L, kGuessedFrequency));
}

// ---- calendar conversions ------------------------------------------------------

long double TimeDate::DayFraction(const TimeDateRecord& record)
{
    return record.Hour / 24.0L + record.Minute / 1440.0L + record.Second / 86400.0L +
           record.Hundredths / 8640000.0L;
}

long double TimeDate::JulianDayOfRecord(const TimeDateRecord& record) const
{
    long double y = record.Year;
    long double m = record.Month;
    long double d = record.Day + DayFraction(record) - Reference.MinutesAheadUT / 1440.0L;
    bool gregorian = y > 1582 || (y == 1582 && m > 10) || (y == 1582 && m == 10 && d > 4);
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    long double b = 0;
    if (gregorian) {
        long double a = std::floor(y * 0.01L);
        b = std::floor(a * 0.25L) + 2 - a;
    }
    return std::floor((y + 4716) * 365.25L) + std::floor((m + 1) * kMonthFactor) + d + b - 1524.5L;
}

void TimeDate::TimeOfDayFromFraction(long double fraction, TimeDateRecord& record)
{
    // Every part is truncated, none rounded.
    long double h = fraction * 24;
    record.Hour = static_cast<uint8_t>(std::floor(h));
    long double m = (h - std::floor(h)) * 60;
    record.Minute = static_cast<uint8_t>(std::floor(m));
    long double s = (m - std::floor(m)) * 60;
    record.Second = static_cast<uint8_t>(std::floor(s));
    record.Hundredths = static_cast<uint8_t>(std::floor((s - std::floor(s)) * 100));
}

void TimeDate::RecordOfJulianDay(long double jd, TimeDateRecord& record)
{
    long double x = jd + Reference.MinutesAheadUT / 1440.0L + 0.5L;
    long double z = std::floor(x);
    long double f = x - z;
    long double a = z;
    if (z >= 2299161) {
        long double alpha = std::floor((z - 1867216.25L) / 36524.25L);
        a = z + 1 + alpha - std::floor(alpha * 0.25L);
    }
    long double b = a + 1524;
    long double c = std::floor((b - 122.1L) / 365.25L);
    long double d = std::floor(c * 365.25L);
    long double e = std::floor((b - d) / kMonthFactor);
    long double day = b - d - std::floor(kMonthFactor * e) + f;
    int month = static_cast<int>(e < 14 ? e - 1 : e - 13);
    record.Month = static_cast<uint8_t>(month);
    record.Year = static_cast<int32_t>(month > 2 ? c - 4716 : c - 4715);
    record.Day = static_cast<uint8_t>(std::floor(day));
    TimeOfDayFromFraction(day - std::floor(day), record);
    record.CounterSeconds = GetCounterSeconds();
    record.JulianDay = jd;
    record.MinutesAheadUT = Reference.MinutesAheadUT;
}

// ---- stamp store capacity and run start -------------------------------------------

void TimeDate::AllocateStamps()
{
    LineStamps.clear();
    ReadoutStamps.clear();
    StampKinds.clear();
    LineStamps.shrink_to_fit();
    ReadoutStamps.shrink_to_fit();
    StampKinds.shrink_to_fit();
    if (StampCapacity <= 0)
        return;
    try {
        auto size = static_cast<std::size_t>(StampCapacity) + 5;
        LineStamps.assign(size, 0.0);
        ReadoutStamps.assign(size, 0.0);
        StampKinds.assign(size, 0);
    } catch (const std::bad_alloc&) {
        LineStamps = {};
        ReadoutStamps = {};
        StampKinds = {};
        StampCapacity = 0;
    } catch (const std::length_error&) {
        LineStamps = {};
        ReadoutStamps = {};
        StampKinds = {};
        StampCapacity = 0;
    }
}

int TimeDate::SetStampCapacity(int n)
{
    if (n == StampCapacity)
        return 1;
    if (n < 10000)
        n = 10000;
    if (n > INT_MAX - 10) {
        // More entries than the counts can number: as if memory ran out.
        StampCapacity = 0;
        AllocateStamps();
        return -1;
    }
    StampCapacity = n + 5;
    AllocateStamps();
    return StampCapacity == 0 ? -1 : 1;
}

void TimeDate::StartRunMembers()
{
    RunStart = GetCounterSeconds();
    counterStepNote_.clear();
    StampOffset = 0;
    TimingMode = 0;
    ElapsedAtStamp = 0;
    LastLineTime = 0;
    LineCount = 0;
    StampCount = 0;
    ReadoutStampCount = 0;
    DroppedStampCount = 0;
}

void TimeDate::StartRun()
{
    StartRunMembers();
    std::string time;
    TextsAtCounter(Reference, RunStart, UpdatedDateText, time);
    UpdatedTimeText = time;
    UpdatedTimeTextFine = FineTextAtCounter(RunStart);
    long double jd = JulianDayAtCounter(RunStart);
    RunStartTimeNumbers = TimeNumbersAt(jd);
    RunStartDateNumbers = DateNumbersAt(jd);
}

void TimeDate::StartRunWithInterval(long double interval)
{
    StartRunMembers();
    DifftimeWait = interval;
    long double now = GetCounterSeconds();
    std::string date;
    TextsAtCounter(Reference, now, UpdatedDateText, UpdatedTimeText);
    TextsAtCounterHundredths(Reference, now, date, UpdatedTimeTextFine);
}

} // namespace core

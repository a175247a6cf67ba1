// Line pacing and the time-stamp store of the program clock: the read-out
// loops wait on the clock until a line is due and keep each line's time.
//
// A wait sleeps until shortly before the due tick and then spins on the
// counter (platform/due_wait.h), so a line interval of seconds does not hold
// a core, and the line's stamp is the reading that ended the wait.

#include <algorithm>
#include <cmath>

#include "core/frequency_measurement.h"
#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "platform/due_wait.h"

namespace core {

// The spin before a line is due: the usual two milliseconds, but never more
// than a quarter of the line interval, so a fast read-out still sleeps most
// of each line and a time-critical thread is not throttled by the kernel.
int64_t LineSpinNanoseconds(long double lineInterval)
{
    const long double quarter = lineInterval * 1e9L / 4;
    if (!(quarter > 0)) return 0;
    return quarter < platform::kDueWaitSpinNanoseconds ? static_cast<int64_t>(std::llround(quarter))
                                                       : platform::kDueWaitSpinNanoseconds;
}

int64_t TimeDate::LineSpin()
{
    if (DifftimeWait != spinInterval_) {
        spinNanoseconds_ = LineSpinNanoseconds(DifftimeWait);
        spinInterval_ = DifftimeWait;
    }
    return spinNanoseconds_;
}

void TimeDate::PrimeLineStamp(int slot)
{
    // What CheckCounterDue, SecondsOfTicks and the stamp's store read after
    // the reading; loads only, the lock taken and left.
    long double sum = 0;
    {
        std::lock_guard<std::mutex> held(checkMutex_);
        sum += checkBase_.counterTicks + checkRate_ + (checkReference_ == counter_ ? 1 : 0);
    }
    sum += SecondsOfTicks(AnchorTicks) + RunStart + NextLineDue + LastLineTime + DifftimeWait + StampOffset + LineCount;
    if (slot >= 0 && slot < StampCapacity && static_cast<std::size_t>(slot) < LineStamps.size())
        sum += LineStamps[static_cast<std::size_t>(slot)] + StampKinds[static_cast<std::size_t>(slot)];
    volatile long double sink = sum;
    (void)sink;
}

bool TimeDate::WaitUntilLineDue(int slot)
{
    NextLineDue = LastLineTime + DifftimeWait;
    // Just before the line is due the wait walks what follows its stamp:
    // the clock's own steps, then the read-out's (PrimeLineRead). After a
    // sleep of several milliseconds, on a machine whose other work took the
    // core meanwhile, those steps otherwise meet cold caches and cost
    // microseconds that vary from line to line, all of them between the
    // stamp and the read.
    std::function<void()> prime;
    if (PrimeLineRead)
        prime = [this, slot] {
            PrimeLineStamp(slot);
            PrimeLineRead();
        };
    // A line that is already due (a late one, or the next one of a slow
    // read-out) takes the first reading, with no further work.
    int64_t stamp = counter_->Ticks();
    for (;;) {
        // A counter that stepped is caught before its reading dates a line.
        if (CheckCounterDue(stamp))
            stamp = counter_->Ticks();
        LastStampTime = SecondsOfTicks(stamp);
        ElapsedAtStamp = LastStampTime - RunStart;
        if (ElapsedAtStamp >= NextLineDue) {
            StampTicks = stamp;
            StampKernelTicks = checkReference_->Ticks();
            return true;
        }
        int64_t due = TrustedDue(stamp, FirstTickReaching(RunStart, NextLineDue), kTrustedLineTimes * DifftimeWait);
        if (due <= stamp)
            due = stamp + 1;
        // The image's stop (Esc, a stop button) and the program's end end
        // the wait however long the line is: a scan of minute-long lines
        // stops when asked, not when its next line is due. A line due within
        // moments of the stop is still read, as the line whose turn saw the
        // stop always was.
        if (NextLineDue - ElapsedAtStamp <= kLineStopGraceSeconds) {
            stamp = platform::WaitForDue(*counter_, due, LineSpin(), prime);
            continue;
        }
        platform::WaitStopScope stop(&StopFlag);
        if (platform::WaitStopped())
            return false;
        stamp = platform::WaitForDue(*counter_, due, LineSpin(), prime);
    }
}

void TimeDate::StoreAppended(long double elapsed, uint8_t kind)
{
    if (StampCount >= 0 && StampCount < StampCapacity &&
        static_cast<std::size_t>(StampCount) < LineStamps.size()) {
        LineStamps[StampCount] = static_cast<double>(elapsed);
        StampKinds[StampCount] = kind;
        ++StampCount;
    } else {
        ++DroppedStampCount;
    }
}

bool TimeDate::WaitNextLine(uint8_t kind)
{
    if (!WaitUntilLineDue(kind != 0 ? StampCount : -1))
        return false;
    LineCount += 1;
    LastLineTime = TimingMode != 0 ? ElapsedAtStamp : LineCount * DifftimeWait;
    if (kind != 0)
        StoreAppended(ElapsedAtStamp, kind);
    return true;
}

bool TimeDate::WaitNextLineAt(int index)
{
    if (!WaitUntilLineDue(index))
        return false;
    LineCount += 1;
    LastLineTime = LineCount * DifftimeWait;
    if (index >= 0 && index < StampCapacity && static_cast<std::size_t>(index) < LineStamps.size()) {
        LineStamps[index] = static_cast<double>(ElapsedAtStamp - StampOffset);
        StampKinds[index] = 1;
        ++StampCount;
    } else {
        ++DroppedStampCount;
    }
    return true;
}

void TimeDate::MoveStampToCommand(int index, int64_t commandTicks, int64_t commandKernelTicks)
{
    const long double gap = static_cast<long double>(commandTicks - StampTicks) / FrequencyCPU;
    if (!(gap > kHeldCommandSeconds))
        return;
    // A hold passes on the kernel's clock as on the counter; a step of the
    // counter does not.
    const long double kernelGap = static_cast<long double>(commandKernelTicks - StampKernelTicks) /
                                  static_cast<long double>(checkReference_->TicksPerSecond());
    if (!(std::fabs(gap - kernelGap) <= kCounterRateLimit * std::fabs(kernelGap) + kCounterReadTolerance))
        return;
    if (index >= 0 && index < StampCapacity && static_cast<std::size_t>(index) < LineStamps.size())
        LineStamps[static_cast<std::size_t>(index)] += static_cast<double>(gap);
}

bool TimeDate::WaitNextLineIndexed()
{
    if (!WaitUntilLineDue(static_cast<int>(std::min<long double>(LineCount + 1, StampCapacity))))
        return false;
    LineCount += 1;
    LastLineTime = LineCount * DifftimeWait;
    // The entry numbered by the new count: entry 0 is never written here.
    if (LineCount < StampCapacity && LineCount < static_cast<long double>(LineStamps.size())) {
        auto index = static_cast<std::size_t>(LineCount);
        LineStamps[index] = static_cast<double>(ElapsedAtStamp);
        StampKinds[index] = 1;
    } else {
        ++DroppedStampCount;
    }
    return true;
}

void TimeDate::WaitSeconds(double seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    // The end is an instant of the clock's seconds. The wait goes in
    // stretches and works out the end's counter reading again after each,
    // so a rate taken meanwhile (the rate follow, a calibration) moves the
    // reading, not the instant.
    const long double end = GetCounterSeconds() + seconds;
    const auto stretch = static_cast<int64_t>(kWaitStretchSeconds * static_cast<long double>(counter_->TicksPerSecond()));
    for (int64_t stamp = counter_->Ticks();;) {
        // A counter that stepped forward would end the wait at once.
        if (CheckCounterDue(stamp))
            stamp = counter_->Ticks();
        if (SecondsOfTicks(stamp) >= end)
            break;
        int64_t due = FirstTickReaching(0, end);
        if (due - stamp > stretch)
            due = stamp + std::max<int64_t>(stretch, 1);
        stamp = platform::WaitForDue(*counter_, due);
    }
}

void TimeDate::StampNow(uint8_t kind)
{
    LastStampTime = GetCounterSeconds();
    ElapsedAtStamp = LastStampTime - RunStart;
    if (kind != 0)
        StoreAppended(ElapsedAtStamp, kind);
}

void TimeDate::StampNowSecondArray()
{
    long double elapsed = GetCounterSeconds() - RunStart;
    if (ReadoutStampCount >= 0 && ReadoutStampCount < StampCapacity &&
        static_cast<std::size_t>(ReadoutStampCount) < ReadoutStamps.size()) {
        ReadoutStamps[ReadoutStampCount] = static_cast<double>(elapsed);
        ++ReadoutStampCount;
    } else {
        ++DroppedStampCount;
    }
}

void TimeDate::ResetStampOffset()
{
    StampOffset = NextLineDue;
    StampCount = 0;
    ReadoutStampCount = 0;
    DroppedStampCount = 0;
}

void TimeDate::MarkStampTime() { LastStampTime = GetCounterSeconds(); }

long double TimeDate::GetMeanLineInterval() const
{
    if (LineCount == 0)
        return 0;
    return (LastStampTimeKept - RunStart) / LineCount;
}

void TimeDate::UpdateTimeStrings()
{
    // One reading for all three texts, so they show the same moment.
    UpdateTimeStringsAt(GetCounterSeconds());
}

void TimeDate::UpdateTimeStringsAt(long double counterSeconds)
{
    std::string date;
    TextsAtCounter(Reference, counterSeconds, UpdatedDateText, UpdatedTimeText);
    TextsAtCounterHundredths(Reference, counterSeconds, date, UpdatedTimeTextFine);
}

std::string TimeDate::StampOriginIsoString()
{
    const int kept = Decimals;
    Decimals = 6;
    const std::string text = RunSecondsToIsoString(StampOffset);
    Decimals = kept;
    return text;
}

void TimeDate::UpdateLastStampStrings()
{
    LastStampTimeText = FineTextAtCounter(LastStampTime);
    LastStampDateText = DateStringAt(LastStampTime);
    LastStampTimeKept = LastStampTime;
}

} // namespace core

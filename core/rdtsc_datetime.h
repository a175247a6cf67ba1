#pragma once
// MyRDTSC_DateTime: a self-contained clock on the program's tick counter,
// used by the GPS part: a frequency in Hz and a start time (the time at
// which the counter read 0, in seconds since 2005-01-01 00:00) turn any
// counter reading into a time: t / frequency + start.
// MyRDTSC_DateTime_Compare is one GPS sample: the counter at a pulse edge,
// the GPS time of that edge, the start it implies and its variance.
//
// The class-wide readings use the program's current counter and system
// clock (platform::CurrentCounter(), platform::CurrentSystemClock()).

#include "core/my_time_date.h"
#include "platform/system_clock.h"

namespace core {

class MyRDTSC_DateTime {
public:
    MyRDTSC_DateTime();
    MyRDTSC_DateTime(long double counter, const MyTimeDate& time, long double start,
                     long double frequency, int minutesAheadUT);

    // The counter now, in ticks.
    static long double ReadCounter();
    // The counter now divided by `frequency`.
    static long double CounterSecondsAt(long double frequency);
    long double GetCounterSeconds() const { return CounterSecondsAt(frequency_); }

    // The time at counter value `ticks`: ticks / frequency + start seconds
    // since 2005, 3 decimals. With no usable frequency the start itself.
    MyTimeDate TimeAtCounter(long double ticks) const;

    // The system clock's local date and time now, taken to hundredths.
    static MyTimeDate GetSystemTimerTime();

    // Sets the system clock's local time to the counter clock's time now +
    // offset seconds + minutesAheadUT minutes: with both flags the whole
    // instant, with one of them the time of day or the date alone (the other
    // part kept as the system clock shows it); always one call at full
    // resolution. Both flags 0: nothing happens (Skipped). A refusal comes
    // back in the result.
    platform::ClockSetResult SetSystemTimer(
        int minutesAheadUT, int setTime, int setDate, long double offsetSeconds,
        platform::ClockSetRequest request = platform::ClockSetRequest::Explicit);

    // The counter frequency measured against the performance counter
    // (0.01 s from a guess of 866 MHz, then 0.2 s); returned, not stored.
    static long double MeasureFrequency();
    static long double MeasureFrequencyOver(long double duration, long double startFrequency);

    // The counter reading the time was taken at (an acquisition's mean
    // edge, a sample's edge).
    long double GetCounter() const { return counter_; }
    long double GetFrequency() const { return frequency_; }
    void SetFrequency(long double hz) { frequency_ = hz; }
    int GetMinutesAheadUT() const { return minutesAheadUT_; }
    void SetMinutesAheadUT(int minutes) { minutesAheadUT_ = minutes; }
    int GetIndex() const { return index_; }
    void SetIndex(int index) { index_ = index; }

protected:
    long double counter_ = 0.0L;
    MyTimeDate time_{0.0L, 3};
    long double start_ = 0.0L;
    long double frequency_ = 0.0L;
    int minutesAheadUT_ = 0;
    int index_ = 0;
};

class MyRDTSC_DateTime_Compare : public MyRDTSC_DateTime {
public:
    using MyRDTSC_DateTime::MyRDTSC_DateTime;

    void SetCounter(long double ticks) { counter_ = ticks; }
    MyTimeDate GetTime() const { return time_; }
    void SetTime(const MyTimeDate& time) { time_ = time; }
    long double GetStart() const { return start_; }
    void SetStart(long double start) { start_ = start; }
    long double GetVariance() const { return variance_; }
    void SetVariance(long double variance) { variance_ = variance; }

    // The order of the GPS statistics: ascending start.
    static bool StartLess(const MyRDTSC_DateTime_Compare& a, const MyRDTSC_DateTime_Compare& b)
    {
        return a.start_ < b.start_;
    }

private:
    long double variance_ = 0.0L;
};

} // namespace core

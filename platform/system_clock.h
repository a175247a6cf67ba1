#pragma once
// The machine's clock ("system timer" in the program's words).
//
// Windows kept the PC clock in local time; Linux keeps UTC and a zone
// offset, so reading gives both. Setting follows the program's rules:
//  - explicit requests (a user's button, a script command, the time-sync
//    options that say so) set the clock;
//  - implicit ones (end of every image, focus frame, program exit) set it
//    only while SystemClockFollowsProgramClock() is on (setting
//    SystemClockFollowsProgramClock in set/SettingsTime.ini, default 0),
//    since stepping a Linux clock behind its time daemon's back is harmful;
//  - with TARVELO_SYSTEM_CLOCK=dry in the environment nothing is ever set:
//    the request is recorded and reported as done.
// A set is one clock_settime(CLOCK_REALTIME) at full resolution; a refusal
// comes back with the system's error text.

#include <ctime>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Calendar fields of one instant (proleptic Gregorian).
struct CalendarTime {
    int year = 1970;
    int month = 1;       // 1..12
    int day = 1;         // 1..31
    int hour = 0;        // 0..23
    int minute = 0;      // 0..59
    int second = 0;      // 0..59 (60 only if the system reports a leap second)
    int nanosecond = 0;  // 0..999'999'999, the fraction of the second
    int dayOfWeek = 4;   // 0 = Sunday .. 6 = Saturday (ignored when setting)

    int Millisecond() const { return nanosecond / 1'000'000; }
};

// Calendar fields of a UTC instant, and back (no zone involved).
CalendarTime UtcFields(const timespec& instant);
// The same for a count of seconds since 1970-01-01 00:00:00, its fraction cut
// (not rounded) to whole nanoseconds, so a time never reads as the next second.
CalendarTime UtcFieldsOfSeconds(long double unixSeconds);
timespec InstantOfUtcFields(const CalendarTime& utc);

enum class ClockSetRequest {
    Explicit,  // a user's or a script's request: always set
    Implicit,  // the program's own routine sets: only when following is on
};

enum class ClockSetStatus {
    Set,      // the clock was set
    DryRun,   // TARVELO_SYSTEM_CLOCK=dry: recorded, not set; counts as done
    Skipped,  // an implicit request while following is off: nothing done
    Refused,  // the system refused; see error
};

struct ClockSetResult {
    ClockSetStatus status = ClockSetStatus::Skipped;
    std::string error;  // the system's text when Refused, else empty

    // Done as far as the caller is concerned: set, dry run or skipped.
    bool Ok() const { return status != ClockSetStatus::Refused; }
};

// One request to set the clock, as recorded by dry runs and the fake.
struct ClockSetRecord {
    timespec utc{};
    ClockSetRequest request = ClockSetRequest::Explicit;
};

// What the kernel tells of the clock's discipline (adjtimex).
struct ClockSync {
    bool synchronised = false;  // a time daemon keeps it (STA_UNSYNC not set)
    long double maxError = 0;   // seconds: the kernel's bound of its error
};

class SystemClock {
public:
    virtual ~SystemClock() = default;

    // Whether the clock is synchronised now, and how well. A clock that
    // cannot say is not synchronised.
    virtual ClockSync Synchronisation() { return {}; }

    // The UTC instant now.
    virtual timespec Now() = 0;
    // The zone offset at a UTC instant, in minutes, local minus UTC
    // (e.g. +120 in Central European summer time).
    virtual int ZoneOffsetMinutesAt(time_t utcSeconds) = 0;

    CalendarTime LocalTime();
    CalendarTime UtcTime();
    int ZoneOffsetMinutes();
    // Local fields of a UTC instant, and the UTC instant of local fields
    // (a local time that a daylight-saving change skips or repeats maps to
    // one of the instants near it, as mktime does).
    CalendarTime LocalFields(const timespec& utc);
    timespec InstantOfLocalFields(const CalendarTime& local);

    // Sets the clock to a UTC instant, under the rules above.
    ClockSetResult SetUtc(const timespec& utc, ClockSetRequest request);
    // Sets the clock to local calendar fields (converted to UTC first).
    ClockSetResult SetLocal(const CalendarTime& local, ClockSetRequest request);

protected:
    // Performs one set that the rules allow.
    virtual ClockSetResult Apply(const ClockSetRecord& record) = 0;
};

// The machine's clock: CLOCK_REALTIME, the zone of the process (TZ), and
// clock_settime unless TARVELO_SYSTEM_CLOCK=dry stands in the environment
// at the time of the request.
class LinuxSystemClock final : public SystemClock {
public:
    timespec Now() override;
    int ZoneOffsetMinutesAt(time_t utcSeconds) override;
    ClockSync Synchronisation() override;

    // Requests a dry run has recorded instead of setting.
    std::vector<ClockSetRecord> DryRecords() const;

    static bool DryRunRequested();

protected:
    ClockSetResult Apply(const ClockSetRecord& record) override;

private:
    mutable std::mutex mutex_;
    std::vector<ClockSetRecord> dryRecords_;
};

// A clock for tests: shows a chosen instant and a fixed zone offset, and
// records what would have been set (a recorded set moves its time there,
// as the real clock would). Can be told to refuse.
class FakeSystemClock final : public SystemClock {
public:
    FakeSystemClock();

    timespec Now() override { return now_; }
    int ZoneOffsetMinutesAt(time_t) override { return offsetMinutes_; }

    void SetNow(const timespec& utc) { now_ = utc; }
    ClockSync Synchronisation() override { return sync_; }
    void SetSynchronisation(const ClockSync& sync) { sync_ = sync; }
    // Shows the given local fields, in the given zone.
    void SetLocalNow(const CalendarTime& local, int zoneOffsetMinutes);
    void SetZoneOffsetMinutes(int minutes) { offsetMinutes_ = minutes; }
    void AdvanceNanoseconds(int64_t ns);
    // From now on every set is refused with this text (empty: accept again).
    void RefuseWith(const std::string& error) { refusal_ = error; }

    const std::vector<ClockSetRecord>& Records() const { return records_; }

protected:
    ClockSetResult Apply(const ClockSetRecord& record) override;

private:
    timespec now_{};
    ClockSync sync_;
    int offsetMinutes_ = 0;
    std::string refusal_;
    std::vector<ClockSetRecord> records_;
};

// Whether implicit requests set the clock (SystemClockFollowsProgramClock).
bool SystemClockFollowsProgramClock();
void SetSystemClockFollowsProgramClock(bool follows);

// The process-wide system clock. A LinuxSystemClock unless replaced; the
// clock passed stays owned by the caller; nullptr goes back to the default.
SystemClock& CurrentSystemClock();
void SetCurrentSystemClock(SystemClock* clock);

class ScopedSystemClock {
public:
    explicit ScopedSystemClock(SystemClock& clock);
    ~ScopedSystemClock();
    ScopedSystemClock(const ScopedSystemClock&) = delete;
    ScopedSystemClock& operator=(const ScopedSystemClock&) = delete;

private:
    SystemClock* previous_;
};

} // namespace platform

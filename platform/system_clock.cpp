/*
 * Reads and sets the machine's clock, converting between UTC instants, calendar fields and local
 * time. The base class does the zone arithmetic and decides whether a request may go through; a
 * concrete clock supplies Now, the offset and Apply. SetLocal converts and goes through SetUtc, so
 * the rule for implicit requests sits in one place. The follow flag and the installed clock are
 * shared by the whole process, and an installed clock must outlive its use.
 */
#include "platform/system_clock.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sys/timex.h>

#include "platform/current_slot.h"

namespace platform {

namespace {

std::atomic<bool> followsProgramClock{false};

CurrentSlot<SystemClock> currentClock;

SystemClock& DefaultClock()
{
    static LinuxSystemClock clock;
    return clock;
}

timespec AddSeconds(timespec t, int64_t seconds)
{
    t.tv_sec += time_t(seconds);
    return t;
}

} // namespace

CalendarTime UtcFields(const timespec& instant)
{
    tm fields{};
    time_t seconds = instant.tv_sec;
    gmtime_r(&seconds, &fields);
    CalendarTime c;
    c.year = fields.tm_year + 1900;
    c.month = fields.tm_mon + 1;
    c.day = fields.tm_mday;
    c.hour = fields.tm_hour;
    c.minute = fields.tm_min;
    c.second = fields.tm_sec;
    c.nanosecond = int(instant.tv_nsec);
    c.dayOfWeek = fields.tm_wday;
    return c;
}

CalendarTime UtcFieldsOfSeconds(long double unixSeconds)
{
    // floor, not a cast, keeps the fraction positive before 1970: -0.25 becomes second -1 plus
    // 750,000,000 ns.
    const long double whole = std::floor(unixSeconds);
    timespec instant{};
    instant.tv_sec = static_cast<time_t>(whole);
    const auto ns = static_cast<long>(std::floor((unixSeconds - whole) * 1e9L));
    // Keeps tv_nsec in its valid range should the floating-point product land just outside it.
    instant.tv_nsec = ns > 999'999'999 ? 999'999'999 : (ns < 0 ? 0 : ns);
    return UtcFields(instant);
}

timespec InstantOfUtcFields(const CalendarTime& utc)
{
    tm fields{};
    fields.tm_year = utc.year - 1900;
    fields.tm_mon = utc.month - 1;
    fields.tm_mday = utc.day;
    fields.tm_hour = utc.hour;
    fields.tm_min = utc.minute;
    fields.tm_sec = utc.second;
    timespec t{};
    // timegm reads the fields as UTC whatever TZ says and carries out-of-range values over, so day
    // 32 of January becomes 1 February. The weekday plays no part.
    t.tv_sec = timegm(&fields);
    t.tv_nsec = utc.nanosecond;
    return t;
}

CalendarTime SystemClock::LocalTime() { return LocalFields(Now()); }

CalendarTime SystemClock::UtcTime() { return UtcFields(Now()); }

int SystemClock::ZoneOffsetMinutes() { return ZoneOffsetMinutesAt(Now().tv_sec); }

CalendarTime SystemClock::LocalFields(const timespec& utc)
{
    // Shifts the instant by the offset and reads it as if it were UTC: 12:00 UTC at +120 gives the
    // fields 14:00. The shifted value is no real instant and must not leave this function.
    return UtcFields(AddSeconds(utc, int64_t(ZoneOffsetMinutesAt(utc.tv_sec)) * 60));
}

timespec SystemClock::InstantOfLocalFields(const CalendarTime& local)
{
    // The fields read as UTC, less the offset; the offset is taken again at
    // the first guess, which settles it except inside a change of the zone.
    timespec naive = InstantOfUtcFields(local);
    timespec guess = AddSeconds(naive, -int64_t(ZoneOffsetMinutesAt(naive.tv_sec)) * 60);
    // Example: the offset falls from +120 to +60 at 01:00 UTC and the local time is 01:30. Read as
    // UTC, 01:30 has +60, so the guess is 00:30 UTC; there the offset is +120, and the result is
    // 23:30 UTC of the day before.
    return AddSeconds(naive, -int64_t(ZoneOffsetMinutesAt(guess.tv_sec)) * 60);
}

ClockSetResult SystemClock::SetUtc(const timespec& utc, ClockSetRequest request)
{
    // Skipped still counts as Ok(), so callers that need to know whether the clock moved must look
    // at the status.
    if (request == ClockSetRequest::Implicit && !SystemClockFollowsProgramClock())
        return {ClockSetStatus::Skipped, {}};
    return Apply({utc, request});
}

ClockSetResult SystemClock::SetLocal(const CalendarTime& local, ClockSetRequest request)
{
    return SetUtc(InstantOfLocalFields(local), request);
}

timespec LinuxSystemClock::Now()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

int LinuxSystemClock::ZoneOffsetMinutesAt(time_t utcSeconds)
{
    // tzset first: localtime_r alone keeps the zone it read once, and the
    // program notices a change of zone while it runs.
    tzset();
    tm fields{};
    localtime_r(&utcSeconds, &fields);
    // tm_gmtoff is in seconds east of UTC; an offset with odd seconds loses them here.
    return int(fields.tm_gmtoff / 60);
}

ClockSync LinuxSystemClock::Synchronisation()
{
    // Reading only (no mode bits): nothing of the clock changes.
    timex t{};
    const int state = ::adjtimex(&t);
    ClockSync sync;
    // A failed call returns -1 and so reads as not synchronised. The kernel gives maxerror in
    // microseconds, hence the division below.
    sync.synchronised = state >= 0 && state != TIME_ERROR && (t.status & STA_UNSYNC) == 0;
    sync.maxError = static_cast<long double>(t.maxerror) / 1e6L;
    return sync;
}

bool LinuxSystemClock::DryRunRequested()
{
    // Read at every request, so a change of the variable takes effect without a new clock object.
    const char* mode = std::getenv("TARVELO_SYSTEM_CLOCK");
    return mode && std::strcmp(mode, "dry") == 0;
}

std::vector<ClockSetRecord> LinuxSystemClock::DryRecords() const
{
    // The copy is made under the lock, so the caller can walk it while other threads add records.
    std::lock_guard lock(mutex_);
    return dryRecords_;
}

ClockSetResult LinuxSystemClock::Apply(const ClockSetRecord& record)
{
    if (DryRunRequested()) {
        std::lock_guard lock(mutex_);
        dryRecords_.push_back(record);
        return {ClockSetStatus::DryRun, {}};
    }
    // Setting needs the system's privilege for it; without that the call fails and the error text
    // goes back in the result.
    if (clock_settime(CLOCK_REALTIME, &record.utc) != 0)
        return {ClockSetStatus::Refused, std::error_code(errno, std::generic_category()).message()};
    return {ClockSetStatus::Set, {}};
}

FakeSystemClock::FakeSystemClock()
{
    // 2005-01-01 00:00:00 UTC, the program's own epoch.
    now_.tv_sec = 1104537600;
}

void FakeSystemClock::SetLocalNow(const CalendarTime& local, int zoneOffsetMinutes)
{
    offsetMinutes_ = zoneOffsetMinutes;
    now_ = AddSeconds(InstantOfUtcFields(local), -int64_t(zoneOffsetMinutes) * 60);
}

void FakeSystemClock::AdvanceNanoseconds(int64_t ns)
{
    int64_t total = int64_t(now_.tv_nsec) + ns;
    int64_t seconds = total / 1'000'000'000;
    int64_t rest = total % 1'000'000'000;
    // C++ division truncates towards zero, so a step back can leave a negative rest. From
    // 200,000,000 ns, a step of -500,000,000 gives rest -300,000,000 and seconds 0, corrected to
    // 700,000,000 and -1.
    if (rest < 0) {
        rest += 1'000'000'000;
        seconds -= 1;
    }
    now_.tv_sec += time_t(seconds);
    now_.tv_nsec = long(rest);
}

ClockSetResult FakeSystemClock::Apply(const ClockSetRecord& record)
{
    // A refused set leaves both the records and the shown time as they were.
    if (!refusal_.empty())
        return {ClockSetStatus::Refused, refusal_};
    records_.push_back(record);
    now_ = record.utc;
    return {ClockSetStatus::Set, {}};
}

bool SystemClockFollowsProgramClock() { return followsProgramClock.load(); }

void SetSystemClockFollowsProgramClock(bool follows) { followsProgramClock.store(follows); }

SystemClock& CurrentSystemClock()
{
    SystemClock* installed = currentClock.Get();
    return installed ? *installed : DefaultClock();
}

void SetCurrentSystemClock(SystemClock* clock) { currentClock.Set(clock); }

// The clock replaced is kept for the destructor, so nested scopes must end in reverse order.
ScopedSystemClock::ScopedSystemClock(SystemClock& clock) : previous_(currentClock.Exchange(&clock)) {}

ScopedSystemClock::~ScopedSystemClock() { SetCurrentSystemClock(previous_); }

} // namespace platform

#pragma once
// One time point of the program clock, passed by value between the clock,
// the time/date form and the GPS part.

#include <cstdint>

namespace core {

struct TimeDateRecord {
    // The program clock's seconds (see TimeDate: anchor plus ticks over the
    // rate) at the time point.
    long double CounterSeconds = 0.0L;
    uint8_t Day = 1;        // 1..31
    uint8_t Month = 1;      // 1..12
    int32_t Year = 2000;    // four digits
    uint8_t DayOfWeek = 0;  // 0 = Sunday; only readings of the system clock set it
    uint8_t Hour = 0;       // 0..23
    uint8_t Minute = 0;     // 0..59
    uint8_t Second = 0;     // 0..59
    uint8_t Hundredths = 0; // 0..99
    // Julian day of the time point (UT).
    long double JulianDay = 0.0L;
    // Minutes by which the date and time fields are ahead of UT.
    long double MinutesAheadUT = 0.0L;
};

} // namespace core

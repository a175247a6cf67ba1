#pragma once
// ChangeTimeAndDate: everything the time and date window does to the
// program clock. The window never touches the clock itself; it shows what
// these operations return and hands them the texts of its fields. Model
// code: no widgets here, so the rules are tested alone. GUI thread only.

#include <optional>
#include <string>

#include "core/program_clock.h"

namespace core {

// What a display tick shows. The slow fields are filled only when the
// minute changed since the last shown one (`minuteChanged`).
struct ClockDisplay {
    bool atUT = false;
    bool refillChangeFields = false;  // the change-time fields are to be refilled
    std::string second;               // Edit9
    std::string systemTime;           // Edit19
    bool minuteChanged = false;
    std::string year, month, day, hour, minute;  // Edit1..3, Edit7, Edit8
    std::string systemDate;                      // Edit18
    std::string weekday;                         // Label25
    std::string frequency;                       // Edit17
    std::string minutesAheadUT;                  // Edit13
    std::string minutesAheadSystemTimer;         // Edit20
    std::string julianDay;                       // Edit14 (every tick)
    // What the clock was last set from, with its bound grown to now
    // (TimeDate::SettingText): Edit22, every tick, so the bound visibly ages.
    std::string clockSetting;
};

// The change-time fields as the clock fills them.
struct ChangeFields {
    std::string year, month, day, hour, minute, second;  // Edit4..6, Edit10..12
    std::string minutesAheadUT;                           // Edit15
    std::string minutesAheadSystemTimer;                  // Edit21
};

// The typed date and time, each field as its check accepted it (empty: the
// check refused it).
struct TypedTime {
    std::optional<int> year, month, day, hour, minute, second;
    std::optional<long double> minutesAheadUT;
};

// Where a chosen time zone goes: Edit15 and "Change only minutes ahead UT"
// while the clock is at system time, else Edit21 and "Change only minutes
// ahead System time" with the opposite sign.
struct TimeZoneChoice {
    bool minutesAheadUTField = false;
    std::string text;
};

// The time-zone menu: caption and minutes of each item.
struct TimeZoneItem {
    const char* name;
    const char* caption;
    int minutes;
};
extern const TimeZoneItem kTimeZones[29];

class ChangeTimeAndDate {
public:
    // On the given clock (the window passes *MainTimeDate).
    explicit ChangeTimeAndDate(TimeDate& clock) : clock_(clock) {}

    int Validity = 0;  // 1234 while valid
    int Busy = 0;      // 1 while the display sets the two radio buttons
    int Filled = 0;    // 1 once a display tick filled the change-time fields

    int LoadSettings(const std::string& name);
    int SaveSettings(const std::string& name);
    std::string GetWeekdayName() { return clock_.GetWeekdayName(); }
    int IsAtUT() const { return clock_.GetIsAtUT(); }
    void SetToSystemTimer() { clock_.SetToSystemTimer(); }
    long double CalibrateFrequencyCPU() { return clock_.CalibrateFrequencyCPU(); }
    void SetToUT() { clock_.SetToUT(); }
    void SetToSystemTime() { clock_.SetToSystemTime(); }
    // An explicit request: the system clock is set (a refusal is shown by the clock).
    platform::ClockSetResult SetSystemTimer()
    {
        return clock_.SetSystemTimer(platform::ClockSetRequest::Explicit);
    }
    long double MeasureFrequencyCPU(long double seconds, long double startHz)
    {
        return clock_.MeasureFrequencyCPU(seconds, startHz);
    }
    // False (and nothing changes) for a frequency the clock refuses.
    bool SetFrequencyCPU(long double hz) { return clock_.SetFrequencyCPU(hz); }
    // The script form: the command's text; a text that is no number is
    // refused with a message.
    bool SetFrequencyCPU(const std::string& text);
    long double GetFrequencyCPU() const { return clock_.GetFrequencyCPU(); }
    void SetAlwaysSameFrequency(int value) { clock_.SetAlwaysSameFrequency(value); }
    int GetAlwaysSameFrequency() const { return clock_.GetAlwaysSameFrequency(); }

    // The minutes in the text (a typed number, '.' or ',' its decimal mark)
    // become the clock's minutes ahead UT; the shown time stays, the Julian
    // day moves by the change.
    // A text that is no number is refused with a message; nothing changes.
    bool ChangeMinutesAheadUT(const std::string& text);
    // The minutes become MinutesAheadSystemTimer (when the clock takes
    // them) and the Julian day moves by the change. Refused as above.
    bool ChangeMinutesAheadSystemTimer(const std::string& text);

    // One display tick. `lastMinute` is the form's last shown minute (-1
    // forces a full rewrite); it becomes the current minute.
    ClockDisplay RefreshDisplay(int& lastMinute);
    ChangeFields FillEditsFromClock();
    // Sets the clock to the typed time at the moment of the call. A refused
    // field, or a date or time that does not exist, sets nothing: the result
    // is the message naming the field (empty on success). While the clock is
    // held (an image is read) nothing is set and the result is the hold's
    // text, which the clock has shown as a notice.
    std::string SetClockFromEdits(const TypedTime& typed);

    // Where the time zone with `minutes` goes (daylight saving adds 60).
    TimeZoneChoice ChooseTimeZone(int minutes, bool daylightSaving) const;

    TimeDate& Clock() { return clock_; }

private:
    TimeDate& clock_;
};

// The message of a refused script number.
std::string NotANumberText(const std::string& what, const std::string& text);

}  // namespace core

/*
 * Carries the time window's texts and typed fields to the program clock and turns the clock's
 * state back into texts. Script texts pass through ScriptNumber and typed fields through
 * CheckTypedTime before the clock is changed, so a refused value leaves it as it was.
 * RefreshDisplay works tick by tick: Filled and the caller's last shown minute decide how much has
 * to be rewritten.
 */
#include "core/change_time_and_date.h"

#include "core/edit_confirm.h"
#include "core/messages.h"
#include "core/number_format.h"

namespace core {

// The minutes count ahead of UT, so zones west of it are negative. Daylight saving is left out
// because ChooseTimeZone adds it. The header's extern declaration gives this const array its
// external linkage, and its size must match there.
const TimeZoneItem kTimeZones[29] = {
    {"N720Eniwetok1", "- 720 Eniwetok", -720}, {"N660Midway1", "-660 Midway", -660},
    {"N600Hawai1", "-600 Hawai", -600},        {"N540Alaska1", "-540 Alaska", -540},
    {"N480Tijuana1", "-480 Tijuana", -480},    {"N420Arizona1", "-420 Arizona", -420},
    {"N360CentralUSA1", "-360 Central USA", -360}, {"N300Indiana1", "-300 Indiana", -300},
    {"N240Caracas1", "-240 Caracas", -240},    {"N210Neufundland1", "-210 Neufundland", -210},
    {"N180Brasilien1", "-180 Brasilien", -180}, {"N120Atlantik1", "-120 Atlantik", -120},
    {"N60Azoren1", "-60 Azoren", -60},         {"N0London1", "0 London", 0},
    {"N60Paris1", "60 Paris", 60},             {"N120Athen1", "120 Athen", 120},
    {"N180Moskau1", "180 Moskau", 180},        {"N210Teheran1", "210 Teheran", 210},
    {"N240Baku1", "240 Baku", 240},            {"N270Kabul1", "270 Kabul", 270},
    {"N300Taschkent1", "300 Taschkent", 300},  {"N330Bombay1", "330 Bombay", 330},
    {"N360Colombo1", "360 Colombo", 360},      {"N420Bankok1", "420 Bankok", 420},
    {"N480Peking1", "480 Peking", 480},        {"N540Tokio1", "540 Tokio", 540},
    {"N600Sydney1", "600 Sydney", 600},        {"N660Magadan1", "660 Magadan", 660},
    {"N720Auckland1", "720 Auckland", 720},
};

namespace {

// Shows the refusal itself, so a caller that gets an empty result only has to return false; `what`
// is the command name put into the message.
std::optional<long double> ScriptNumber(const std::string& what, const std::string& text)
{
    std::optional<long double> value = ReadNumber(text);
    if (!value)
        ShowMessage(NotANumberText(what, text));
    return value;
}

// The calendar check of the typed fields: a date or time that does not
// exist would otherwise move the Julian day silently.
std::string CheckTypedTime(const TypedTime& t)
{
    // Holds a reference to the optional inside `t`, not a copy, so a Field must not outlive the
    // call.
    struct Field {
        const std::optional<int>& value;
        const char* name;
        int low, high;
    };
    const int year = t.year.value_or(0);
    const int month = t.month.value_or(0);
    // The order matters because the first bad field ends the check. Year and month come before
    // day, so the day limit counts only once both have passed: month 4 allows 30 days, while month
    // 13 is refused as a month before the fallback of 31 is ever used.
    const Field fields[] = {
        {t.year, "year (Edit4)", -1000000, 1000000},
        {t.month, "month (Edit5)", 1, 12},
        {t.day, "day (Edit6)", 1, month >= 1 && month <= 12 ? DaysInMonth(year, month) : 31},
        {t.hour, "hour (Edit10)", 0, 24},
        {t.minute, "minute (Edit11)", 0, 59},
        {t.second, "second (Edit12)", 0, 59},
    };
    for (const Field& f : fields) {
        if (!f.value)
            return std::string(" The clock is not set: the ") + f.name + " is no valid number ";
        if (*f.value < f.low || *f.value > f.high)
            return std::string(" The clock is not set: the ") + f.name + " must be " +
                   FormatInt(f.low) + " to " + FormatInt(f.high) + " ";
    }
    // Checked apart from the table because it is a long double and has no range here, only the
    // need to be a number.
    if (!t.minutesAheadUT)
        return " The clock is not set: the minutes ahead UT (Edit15) are no valid number ";
    return "";
}

}  // namespace

std::string NotANumberText(const std::string& what, const std::string& text)
{
    return " " + what + ": \"" + text + "\" is not a number, nothing changed ";
}

int ChangeTimeAndDate::LoadSettings(const std::string& name)
{
    clock_.LoadSettings(name);
    return 1;
}

int ChangeTimeAndDate::SaveSettings(const std::string& name)
{
    clock_.SaveSettings(name);
    return 1;
}

bool ChangeTimeAndDate::SetFrequencyCPU(const std::string& text)
{
    std::optional<long double> hz = ScriptNumber("SetFrequencyCPU", text);
    if (!hz)
        return false;
    if (!clock_.SetFrequencyCPU(*hz)) {
        ShowMessage(" SetFrequencyCPU: " + text + " Hz can not be used, nothing changed ");
        return false;
    }
    return true;
}

bool ChangeTimeAndDate::ChangeMinutesAheadUT(const std::string& text)
{
    std::optional<long double> minutes = ScriptNumber("ChangeMinutesAheadUT", text);
    // The && keeps the empty optional from being dereferenced. False therefore means either a text
    // that is no number or a value the clock refused.
    return minutes && clock_.ChangeMinutesAheadUT(*minutes);
}

bool ChangeTimeAndDate::ChangeMinutesAheadSystemTimer(const std::string& text)
{
    std::optional<long double> minutes = ScriptNumber("ChangeMinutesAheadSystemTimer", text);
    return minutes && clock_.ChangeMinutesAheadSystemTimer(*minutes);
}

ClockDisplay ChangeTimeAndDate::RefreshDisplay(int& lastMinute)
{
    ClockDisplay d;
    const int wasAtUT = IsAtUT();
    d.atUT = wasAtUT != 0;
    Busy = 0;
    // Filled starts at 0, so the first tick asks for the change-time fields to be filled. Once it
    // is 1, a tick that finds the mode unchanged does not ask again, which leaves the user's
    // typing alone.
    if (IsAtUT() != wasAtUT || Filled == 0) {
        d.refillChangeFields = true;
        Filled = 1;
    }
    TimeDateRecord r;
    const long double jd = clock_.GetTimeDateRecord(r);
    int second = r.Second;
    // From 20 hundredths on the next second is shown: 14.20 reads 15, 14.19 reads 14. Second 59
    // stays, as 60 would need a carry into the minute and the fields above it.
    if (r.Hundredths >= 20 && second < 59)
        second += 1;
    d.second = FormatInt(second);
    d.systemTime = clock_.GetSystemTimeTextRounded();
    // Only the minute of the hour is compared. A change that leaves it the same, such as a new
    // frequency, shows in these fields at the next minute unless the caller passes -1.
    if (r.Minute != lastMinute) {
        d.minuteChanged = true;
        d.year = FormatInt(r.Year);
        d.month = FormatInt(r.Month);
        d.day = FormatInt(r.Day);
        d.hour = FormatInt(r.Hour);
        d.minute = FormatInt(r.Minute);
        d.systemDate = clock_.GetSystemDateText();
        d.weekday = clock_.GetWeekdayName();
        d.frequency = FormatGeneral(clock_.GetFrequencyCPU());
        d.minutesAheadUT = FormatGeneral(clock_.GetMinutesAheadUT());
        d.minutesAheadSystemTimer = FormatGeneral(clock_.GetMinutesAheadSystemTimer());
    }
    d.julianDay = FormatGeneral(jd);
    d.clockSetting = clock_.SettingText();
    lastMinute = r.Minute;
    return d;
}

ChangeFields ChangeTimeAndDate::FillEditsFromClock()
{
    // One reading supplies the date, the time and the minutes ahead of UT, so they belong to the
    // same instant. The system timer's minutes are asked from the clock separately.
    TimeDateRecord r;
    clock_.GetTimeDateRecord(r);
    ChangeFields f;
    f.year = FormatInt(r.Year);
    f.month = FormatInt(r.Month);
    f.day = FormatInt(r.Day);
    f.hour = FormatInt(r.Hour);
    f.minute = FormatInt(r.Minute);
    f.second = FormatInt(r.Second);
    f.minutesAheadUT = FormatGeneral(r.MinutesAheadUT);
    f.minutesAheadSystemTimer = FormatGeneral(clock_.GetMinutesAheadSystemTimer());
    return f;
}

std::string ChangeTimeAndDate::SetClockFromEdits(const TypedTime& typed)
{
    // Must come before the record is built: the dereferences below need every optional filled, and
    // the casts to uint8_t need values in range, as 300 would turn into 44.
    std::string refusal = CheckTypedTime(typed);
    if (!refusal.empty())
        return refusal;
    TimeDateRecord r;
    r.Year = *typed.year;
    r.Month = static_cast<uint8_t>(*typed.month);
    r.Day = static_cast<uint8_t>(*typed.day);
    r.Hour = static_cast<uint8_t>(*typed.hour);
    r.Minute = static_cast<uint8_t>(*typed.minute);
    r.Second = static_cast<uint8_t>(*typed.second);
    // The typed second counts as just begun at the moment of the call.
    r.Hundredths = 0;
    r.MinutesAheadUT = *typed.minutesAheadUT;
    // Held while an image is read: the clock has shown why already.
    if (!clock_.SetReferenceFromRecord(r))
        return clock_.StepHeldText();
    return "";
}

// Only works out the text and its target field; the clock is not changed. For 60 minutes with
// daylight saving the total is 120: the text is "120" for the minutes ahead of UT when the clock
// is not at UT, and "-120" for the system timer's minutes when it is.
TimeZoneChoice ChangeTimeAndDate::ChooseTimeZone(int minutes, bool daylightSaving) const
{
    const int total = minutes + (daylightSaving ? 60 : 0);
    TimeZoneChoice c;
    c.minutesAheadUTField = IsAtUT() == 0;
    c.text = FormatInt(c.minutesAheadUTField ? total : -total);
    return c;
}

}  // namespace core

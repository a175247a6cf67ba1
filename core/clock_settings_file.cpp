// Frequency calibration of the program clock and its settings file
// "set\SettingsTime.ini" (name=value lines; lines of other names survive a
// save).

#include <cmath>
#include <filesystem>
#include <optional>

#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "core/string_list.h"

namespace core {

namespace {

// The stored frequency that marks "never measured on this computer".
constexpr long double kUnmeasuredFrequency = 233000001.0L;

// Limits of the test at load: a measurement this far off the stored
// frequency makes the clock measure again, and the second one this far off
// replaces it.
constexpr long double kFirstTestLimit = 29000.0L;
constexpr long double kSecondTestLimit = 19000.0L;

struct SettingsKey {
    const char* name;
    const char* defaultValue;
};

// The keys in the order they are written, with their defaults. The default
// of DLSaving is "0.1", which reads as 0.
const SettingsKey kKeys[] = {
    {"FrequencyCPU", "864458582.12345"},
    {"MinutesAheadSystemTimer", "-60"},
    {"MinutesAheadUT", "0"},
    {"IsAtUT", "1"},
    {"DifftimeWait", "0.1"},
    {"DLSaving", "0.1"},
    {"AlwaysSameFrequency", "0"},
    {"SystemClockFollowsProgramClock", "0"},
};

std::string Fixed12(long double value) { return FormatFixed(value, 12, 12); }
std::string Fixed16(long double value) { return FormatFixed(value, 16, 3); }

// Reads the list's values the way the framework's conversions did: a real or
// an integer that is no number is a conversion error (shown, and the load
// stops there); the lenient integers read as 0 instead.
class SettingsReader {
public:
    explicit SettingsReader(const StringList& list) : list_(list) {}

    std::optional<long double> Real(const char* key) const
    {
        std::string text = list_.Values(key);
        std::optional<long double> value = TextToFloat(text);
        if (!value)
            Refuse("'" + text + "' is not a valid floating point value");
        return value;
    }

    std::optional<int> Integer(const char* key) const
    {
        std::string text = list_.Values(key);
        std::optional<int32_t> value = TextToInt(text);
        if (!value) {
            Refuse("'" + text + "' is not a valid integer value");
            return std::nullopt;
        }
        return *value;
    }

    int IntegerOrZero(const char* key) const { return TextToIntDef(list_.Values(key), 0); }

private:
    static void Refuse(const std::string& text) { ShowMessage(text); }

    const StringList& list_;
};

} // namespace

void TimeDate::WriteDefaultSettings(StringList& list)
{
    list.Clear();
    for (const SettingsKey& key : kKeys)
        list.Add(std::string(key.name) + "=" + key.defaultValue);
}

long double TimeDate::CalibrateFrequencyCPU()
{
    long double jdClock = GetJulianDay();
    TimeDateRecord windows = Reference;
    long double sub = 0;
    ReadSystemTimer(windows, sub);
    long double jdWindows =
        JulianDayOfRecord(windows) + sub / 86400.0L + MinutesAheadSystemTimer / 1440.0L;
    long double since = (jdWindows - Reference.JulianDay) * 24 * 60 * 60;
    long double lost = (jdWindows - jdClock) * 86400.0L;
    // No time passed by the system clock since the clock was set from it:
    // nothing to work out a drift from.
    if (since == 0)
        return FrequencyCPU;
    long double calculated = (since - lost) * FrequencyCPU / since;
    if (NoMessages != 1) {
        ShowMessage(" Tarvelo was set to System Timer sec ago : " +
                          FormatFixed(since, 8, 2) + "\n" +
                          " Seconds lost (=System Timer is sec ahead of intern timer): " +
                          FormatFixed(lost, 8, 2) + " " + "\n" +
                          " Frequency of the CPU was               : " +
                          FormatFixed(FrequencyCPU, 12, 1) + "\n" +
                          " Frequency of the CPU is calculated new : " +
                          FormatFixed(calculated, 12, 1) + "\n" + " ");
    }
    return calculated;
}

bool TimeDate::LoadSettings(const std::string& name)
{
    StringList list;
    if (!list.LoadFromFile(name)) {
        if (NoMessages != 1)
            ShowMessage(" Can not open: " + name + " Settings Time will be set to default ");
        WriteDefaultSettings(list);
    }
    SettingsReader read(list);

    std::optional<long double> frequency = read.Real("FrequencyCPU");
    if (!frequency)
        return false;
    FrequencyCPU = *frequency;
    AlwaysSameFrequency = read.IntegerOrZero("AlwaysSameFrequency");

    // The marker of a frequency never measured here; a frequency the clock
    // cannot run on (zero, negative) is measured the same way.
    if (FrequencyCPU == kUnmeasuredFrequency || !std::isfinite(FrequencyCPU) || FrequencyCPU <= 0) {
        FrequencyCPU = MeasureFrequencyShort();
        std::string text =
            " Frequency of the CPU was tested as the program was started the first time: " +
            Fixed12(FrequencyCPU);
        if (NoMessages != 1)
            ShowMessage(text);
        AddLogLine(text);
    }

    if (AlwaysSameFrequency == 0) {
        long double f = MeasureFrequencyCPU(5.0L, MeasureFrequencyCPU(0.8L, 233000000.0L));
        long double difference = FrequencyCPU - f;
        AddLogLine("    Test Frequency CPU: " + Fixed16(f) + "  PerformanceFrequency " +
                   Fixed16(PerformanceFrequency));
        AddLogLine(" sec since computer was started " +
                   Fixed16(static_cast<long double>(GetCounter().Ticks()) / f));
        if (std::fabs(difference) > kFirstTestLimit) {
            long double old = FrequencyCPU;
            long double g = MeasureFrequencyCPU(5.0L, f);
            if (std::fabs(FrequencyCPU - g) > kSecondTestLimit) {
                SetFrequencyCPU(g);
                std::string text = " Frequency of the CPU was tested again 3 sec : " + Fixed12(f) +
                                   " Tested 5 sec : " + Fixed12(g) + " was :" + Fixed12(old) +
                                   " difference " + Fixed12(difference);
                if (NoMessages != 1)
                    ShowMessage(text);
                AddLogLine(text);
                AddLogLine("     " + text);
            } else {
                if (NoMessages != 1)
                    ShowMessage(" Frequency of the CPU was tested ");
                AddLogLine(" Frequency of the CPU was tested ");
            }
        }
    }

    std::optional<long double> mSys = read.Real("MinutesAheadSystemTimer");
    if (!mSys)
        return false;
    std::optional<long double> mUT = read.Real("MinutesAheadUT");
    if (!mUT)
        return false;
    std::optional<int> atUT = read.Integer("IsAtUT");
    if (!atUT)
        return false;
    IsAtUT = *atUT;

    if (IsAtUT != 0) {
        // After a change of the time zone or of daylight saving time.
        long double n = std::trunc(MinutesUTAheadOfLocal(GetSystemClock()));
        // Nobody to ask (a command file runs, or the program was started
        // with nobody watching): a "No" would keep the old zone's offset
        // for every stamp of the night. The system's zone is the truth; the
        // change is noted where an unattended run's messages go.
        const bool nobodyToAsk =
            InterpreterActive ||
            dynamic_cast<platform::StderrNotifier*>(&platform::CurrentNotifier()) != nullptr;
        if (*mSys != n && nobodyToAsk) {
            const std::string text = " UT is minutes ahead system timer changed from " +
                                     FormatInt(static_cast<int64_t>(*mSys)) + " to " +
                                     FormatInt(static_cast<int64_t>(n)) +
                                     " (time zone or daylight saving time of the system)";
            if (InterpreterActive)
                AddInterpreterError(text);
            else
                platform::CurrentNotifier().Message(text, "", platform::DialogKind::Information);
            mSys = n;
        } else if (*mSys != n) {
            int answer = AskYesNo(" Set UT is minutes ahead system timer  to: " +
                                        FormatInt(static_cast<int64_t>(n)));
            if (answer == platform::IDYES) {
                mSys = std::trunc(MinutesUTAheadOfLocal(GetSystemClock()));
            } else if (NoMessages != 1) {
                ShowMessage(" Check: \"Time:\"  \"Change Time and Date \" ");
            }
        }
    }

    // The file gives the offset of the state it names; the other offset is 0
    // in that state, so the clock's UT bookkeeping holds after a load too.
    if (IsAtUT != 0) {
        SetMinutesAheadSystemTimer(*mSys);
        Reference.MinutesAheadUT = 0;
    } else {
        SetMinutesAheadUT(*mUT);
        MinutesAheadSystemTimer = 0;
    }

    std::optional<long double> interval = read.Real("DifftimeWait");
    if (!interval)
        return false;
    SetLineInterval(*interval);
    DLSaving = read.IntegerOrZero("DLSaving");
    // Missing in files of older versions: 0, the clock does not follow.
    SetSystemClockFollowsProgramClock(read.IntegerOrZero("SystemClockFollowsProgramClock"));

    SetToSystemTimer();
    return true;
}

bool TimeDate::SaveSettings(const std::string& name)
{
    StringList list;
    std::error_code error;
    if (std::filesystem::exists(name, error) && !list.LoadFromFile(name)) {
        // Writing now would lose the lines the file holds besides the clock's.
        ShowMessage("Cannot open file \"" + name + "\"");
        return false;
    }
    list.SetValue("FrequencyCPU", FormatGeneral(FrequencyCPU, 15));
    list.SetValue("MinutesAheadSystemTimer", FormatGeneral(MinutesAheadSystemTimer, 15));
    list.SetValue("MinutesAheadUT", FormatGeneral(Reference.MinutesAheadUT, 15));
    list.SetValue("IsAtUT", FormatInt(IsAtUT));
    list.SetValue("DifftimeWait", FormatGeneral(DifftimeWait, 15));
    list.SetValue("DLSaving", FormatInt(DLSaving));
    list.SetValue("AlwaysSameFrequency", FormatInt(AlwaysSameFrequency));
    list.SetValue("SystemClockFollowsProgramClock", FormatInt(SystemClockFollowsProgramClock));
    if (!list.SaveToFile(name)) {
        ShowMessage("Cannot create file \"" + name + "\"");
        return false;
    }
    return true;
}

} // namespace core

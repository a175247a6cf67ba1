// Frequency calibration of the program clock and its settings file
// "set\SettingsTime.ini" (name=value lines; lines of other names survive a
// save).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "core/caller.h"
#include "core/file_registry.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"

namespace core {

namespace {

// The stored frequency that marks "never measured on this computer".
constexpr long double kUnmeasuredFrequency = 233000001.0L;

// Limits of the test at load, parts of the measured rate: a measurement
// this far off the stored frequency makes the clock measure again, and the
// second one this far off replaces it. Every ppm the start keeps is 3.6 ms
// an hour while nothing synchronises the system clock; a measurement over
// seconds is good to a fraction of a ppm.
constexpr long double kFirstTestLimit = 1e-6L;
constexpr long double kSecondTestLimit = 0.65e-6L;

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

const char* DefaultOf(const char* key)
{
    for (const SettingsKey& k : kKeys)
        if (SameTextAscii(k.name, key))
            return k.defaultValue;
    return "";
}

// A frequency kept without measuring (AlwaysSameFrequency=1) within 1 % of
// the counter's own rate: a stored frequency is a long measurement of the
// same counter, far closer than that; one farther off belongs to another
// counter or is damaged, and would make the clock race or stand still.
constexpr long double kSameFrequencyTolerance = 0.01L;

// Reads the list's values. A real or an integer that is no number, or lies
// outside its range, is refused: its key takes the default and the refusal
// is kept for the message that names the file, the key and the value. The
// lenient integers read as 0 instead.
class SettingsReader {
public:
    // The clock's file has one set of keys wherever it is read from.
    explicit SettingsReader(const StringList& list)
        : list_(list), file_(RegisteredFileNamed("set/SettingsTime.ini"))
    {
    }

    long double Real(const char* key)
    {
        std::string text = list_.Values(key);
        std::optional<long double> value = TextToFloat(text);
        if (!value) {
            Refuse(key, text, "is not a valid floating point value");
        } else if (!std::isfinite(*value)) {
            Refuse(key, text, "is not a finite number");
            value.reset();
        } else if (!InRange(key, *value)) {
            value.reset();
        }
        return value ? *value : *TextToFloat(DefaultOf(key));
    }

    int Integer(const char* key)
    {
        std::string text = list_.Values(key);
        std::optional<int32_t> value = TextToInt(text);
        if (!value) {
            Refuse(key, text, "is not a valid integer value");
            return *TextToInt(DefaultOf(key));
        }
        if (!InRange(key, *value))
            return *TextToInt(DefaultOf(key));
        return *value;
    }

    // A switch missing in files of older versions reads as 0; one outside
    // its range is refused and reads as 0 too.
    int IntegerOrZero(const char* key)
    {
        const std::string text = list_.Values(key);
        if (text.empty())
            return 0;
        const std::optional<long double> value = TextToFloat(text);
        if (!value || !std::isfinite(*value)) {
            Refuse(key, text, "is not a valid integer value");
            return 0;
        }
        if (!InRange(key, *value))
            return 0;
        return TextToIntDef(text, 0);
    }

    // Refuses a value of the key the caller judged ("is far from ...").
    void RefuseValue(const char* key, const std::string& why) { Refuse(key, list_.Values(key), why); }

    // "FrequencyCPU ('abc' is not a valid floating point value)", one per
    // refused key.
    const std::vector<std::string>& Refusals() const { return refusals_; }
    const std::vector<std::string>& RefusedKeys() const { return refusedKeys_; }

private:
    // The key's range in the list of the program's files.
    bool InRange(const char* key, long double value)
    {
        const RegisteredKey* listed = file_ ? FindRegisteredKey(*file_, "", key) : nullptr;
        if (!listed || (value >= listed->minimum && value <= listed->maximum))
            return true;
        Refuse(key, list_.Values(key),
               listed->kind == ValueKind::Switch ? "is neither 0 nor 1" : "lies outside " + RangeText(*listed));
        return false;
    }

    void Refuse(const char* key, const std::string& text, const std::string& why)
    {
        refusals_.push_back(RefusalText(key, text, why));
        refusedKeys_.push_back(key);
    }

    const StringList& list_;
    const RegisteredFile* file_;
    std::vector<std::string> refusals_;
    std::vector<std::string> refusedKeys_;
};

// The keys as a save writes them, in the order of the file.
std::vector<std::pair<std::string, std::string>> SavedTexts(long double frequency, long double mSys,
                                                            long double mUT, int atUT,
                                                            long double interval, int dlSaving,
                                                            int sameFrequency, int follows)
{
    return {
        {"FrequencyCPU", FormatGeneral(frequency, 15)},
        {"MinutesAheadSystemTimer", FormatGeneral(mSys, 15)},
        {"MinutesAheadUT", FormatGeneral(mUT, 15)},
        {"IsAtUT", FormatInt(atUT)},
        {"DifftimeWait", FormatGeneral(interval, 15)},
        {"DLSaving", FormatInt(dlSaving)},
        {"AlwaysSameFrequency", FormatInt(sameFrequency)},
        {"SystemClockFollowsProgramClock", FormatInt(follows)},
    };
}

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
    TSettingsLikeFile file;
    const int found = ReadSettingsLikeFile(name, file);
    StringList list;
    if (found > 0) {
        // A damaged line (a control byte, a cut-off end) gives no value: its
        // key is refused below as a missing one.
        list = file.SoundLines();
    } else {
        if (found == 0 && NoMessages != 1)
            ShowMessage(" Can not open: " + name + " Settings Time will be set to default ");
        WriteDefaultSettings(list);
    }
    SettingsReader read(list);

    // Every value first: a refused one takes its default and the load goes
    // on, so the clock is set from the system clock whatever the file held.
    long double storedFrequency = read.Real("FrequencyCPU");
    const int sameFrequency = read.IntegerOrZero("AlwaysSameFrequency");
    // Kept without a new measurement, the frequency must be this counter's:
    // close to the rate the counter was found to run at when it was made.
    if (read.Refusals().empty() && sameFrequency == 1 && storedFrequency != kUnmeasuredFrequency) {
        const long double counterRate = static_cast<long double>(GetCounter().TicksPerSecond());
        if (counterRate > 0 && std::fabs(storedFrequency - counterRate) > kSameFrequencyTolerance * counterRate)
            read.RefuseValue("FrequencyCPU", "is far from the " + FormatFixed(counterRate, 15, 0) +
                                                 " Hz this computer's counter runs at");
    }
    // A refused frequency is measured as one never measured here: the
    // default belongs to no computer.
    const auto& refused = read.RefusedKeys();
    if (std::find(refused.begin(), refused.end(), std::string("FrequencyCPU")) != refused.end())
        storedFrequency = kUnmeasuredFrequency;
    const long double fileMSys = read.Real("MinutesAheadSystemTimer");
    const long double fileMUT = read.Real("MinutesAheadUT");
    const int fileAtUT = read.Integer("IsAtUT");
    const long double fileInterval = read.Real("DifftimeWait");
    const int fileDLSaving = read.IntegerOrZero("DLSaving");
    // Missing in files of older versions: 0, the clock does not follow.
    const int fileFollows = read.IntegerOrZero("SystemClockFollowsProgramClock");
    TSettingLoadProblem problem = file.problem;
    problem.path = name;
    problem.keys = read.Refusals();
    if (found > 0 && !problem.keys.empty() && problem.copiedTo.empty())
        problem.copiedTo = KeepDamagedSettingsFile(name);
    ReportSettingsLikeFile(problem);

    AlwaysSameFrequency = sameFrequency;

    // The marker of a frequency never measured here; a frequency the clock
    // cannot run on (zero, negative) is measured the same way. Either is
    // taken as every rate is: a new anchor, no step. (One far from the
    // counter's rate is replaced by the test measurement below, or refused
    // above when it is to be kept unmeasured.)
    //
    // The clock takes the rate only once every measurement below is done:
    // until then it runs on the rate it was made with, from the system
    // clock's time, so what it tells meanwhile (the time server answers
    // from it while the window waits for the measurement) stays right. A
    // stored rate taken at once would run the clock on it for the seconds
    // the test measurement lasts, and a stored rate a fraction of a percent
    // off is then that fraction of those seconds off.
    long double rate = storedFrequency;
    if (storedFrequency == kUnmeasuredFrequency || !std::isfinite(storedFrequency) || storedFrequency <= 0) {
        rate = MeasureFrequencyShort();
        std::string text =
            " Frequency of the CPU was tested as the program was started the first time: " + Fixed12(rate);
        if (NoMessages != 1)
            ShowMessage(text);
        AddLogLine(text);
    }

    std::optional<long double> retested;
    if (AlwaysSameFrequency == 0) {
        long double f = MeasureFrequencyCPU(5.0L, MeasureFrequencyCPU(0.8L, 233000000.0L));
        long double difference = rate - f;
        AddLogLine("    Test Frequency CPU: " + Fixed16(f) + "  PerformanceFrequency " +
                   Fixed16(PerformanceFrequency));
        AddLogLine(" sec since computer was started " +
                   Fixed16(static_cast<long double>(GetCounter().Ticks()) / f));
        if (std::fabs(difference) > kFirstTestLimit * f) {
            long double old = rate;
            long double g = MeasureFrequencyCPU(5.0L, f);
            if (std::fabs(rate - g) > kSecondTestLimit * g) {
                retested = g;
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
    ChangeRateAt(GetCounter().Ticks(), rate, RateOrigin::Measured);
    // The retest's rate passes the band every rate passes.
    if (retested) SetFrequencyCPU(*retested, RateOrigin::Measured);

    std::optional<long double> mSys = fileMSys;
    std::optional<long double> mUT = fileMUT;
    IsAtUT = fileAtUT;

    if (IsAtUT != 0) {
        // After a change of the time zone or of daylight saving time.
        long double n = std::trunc(MinutesUTAheadOfLocal(GetSystemClock()));
        // Nobody to ask (a command file runs, or the program was started
        // with nobody watching): a "No" would keep the old zone's offset
        // for every stamp of the night. The system's zone is the truth; the
        // change is noted where an unattended run's messages go.
        const bool nobodyToAsk =
            Quiet() ||
            dynamic_cast<platform::StderrNotifier*>(&platform::CurrentNotifier()) != nullptr;
        if (*mSys != n && nobodyToAsk) {
            const std::string text = " UT is minutes ahead system timer changed from " +
                                     FormatInt(static_cast<int64_t>(*mSys)) + " to " +
                                     FormatInt(static_cast<int64_t>(n)) +
                                     " (time zone or daylight saving time of the system)";
            if (Quiet())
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

    SetLineInterval(fileInterval);
    DLSaving = fileDLSaving;
    SetSystemClockFollowsProgramClock(fileFollows);

    SetToSystemTimer();
    // Its zone applied, the clock's day is UT: it may be served.
    zonePending_ = false;

    // What stands in for a refused value is not saved over the file unasked:
    // the save leaves such a key's line as it is while it holds the default.
    // A refused frequency was measured: that value is this computer's own.
    SettingsFileLoaded = name;
    SettingsStandIns.clear();
    const auto texts = SavedTexts(FrequencyCPU, MinutesAheadSystemTimer, Reference.MinutesAheadUT, IsAtUT,
                                  DifftimeWait, DLSaving, AlwaysSameFrequency, SystemClockFollowsProgramClock);
    for (const std::string& key : read.RefusedKeys())
        for (const auto& [savedKey, text] : texts)
            if (savedKey == key && key != "FrequencyCPU")
                SettingsStandIns.emplace_back(savedKey, text);
    return read.Refusals().empty() && !file.Damaged();
}

bool TimeDate::SaveSettings(const std::string& name)
{
    TSettingsLikeFile file;
    if (ReadSettingsLikeFile(name, file) < 0) {
        // Writing now would lose the lines the file holds besides the clock's.
        ShowMessage("Cannot open file \"" + name + "\"");
        return false;
    }
    if (file.Damaged() && file.problem.copiedTo.empty()) {
        // The damaged bytes could not be kept aside: they stay where they are.
        ShowMessage("Cannot open file \"" + name + "\"");
        return false;
    }
    // Damaged lines are not written back: their bytes are kept aside.
    StringList list = file.SoundLines();
    const bool sameFile = name == SettingsFileLoaded;
    for (const auto& [key, text] : SavedTexts(FrequencyCPU, MinutesAheadSystemTimer, Reference.MinutesAheadUT,
                                              IsAtUT, DifftimeWait, DLSaving, AlwaysSameFrequency,
                                              SystemClockFollowsProgramClock)) {
        const bool standsIn =
            sameFile && std::find(SettingsStandIns.begin(), SettingsStandIns.end(), std::make_pair(key, text)) !=
                            SettingsStandIns.end();
        if (!standsIn)
            list.SetValue(key, text);
    }
    if (!list.SaveToFile(name)) {
        ShowMessage("Cannot create file \"" + name + "\"");
        return false;
    }
    return true;
}

} // namespace core

/*
 * Works out dusk and dawn by running an outside sunrise/sunset calculator and reading the answer
 * file it leaves. InitDuskDawn must come first: it sets DuskDate, runs the calculator through a
 * hook and loads the answer into the shared riseSet_ list, which the later queries depend on.
 * GetDuskToDawn then turns the two times into the length of the night in seconds. Places where the
 * sun does not set or rise are carried through as the words always_bright and always_dark in place
 * of a time.
 */
#include "script/dusk_dawn.h"

#include <unistd.h>

#include <filesystem>

#include "core/number_format.h"
#include "script/script_error.h"

namespace script {

namespace {

const char* const AlwaysDark = "always_dark";
const char* const AlwaysBright = "always_bright";
const char* const AnswerFile = "riseset.txt";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsExecutableFile(const std::string& path)
{
    std::error_code ec;
    // A directory can pass the X_OK test too, hence the check for a regular file. The error code
    // makes a missing path false instead of an exception.
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

// Checks only the shape, two digits between slashes: "13/45/99" passes.
bool IsDateMDY(const std::string& text)
{
    if (text.size() != 8 || text[2] != '/' || text[5] != '/') return false;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if (!IsDigit(text[i])) return false;
    return true;
}

TDuskDawn::TDuskDawn(std::string programFolder, core::StringList& riseSet,
                     core::TCalcTimeDate& timeCalc, Hooks hooks)
    : programFolder_(std::move(programFolder)),
      riseSet_(riseSet),
      timeCalc_(timeCalc),
      hooks_(std::move(hooks))
{
    if (!programFolder_.empty() && programFolder_.back() != '/') programFolder_ += '/';
}

std::string TDuskDawn::CalculatorPath() const
{
    // A calculator in the sun folder wins over the installed one. The result may be empty, which
    // InitDuskDawn reports.
    const std::string own = SunFolder() + "sunset";
    if (IsExecutableFile(own)) return own;
    return hooks_.installedCalculator;
}

std::string TDuskDawn::Normalise(const std::string& value, std::size_t dashAt) const
{
    if (value == AlwaysDark || value == AlwaysBright) return value;
    // The value must reach the place the "no value" test looks at.
    if (value.size() <= dashAt)
        throw ScriptError(" no dusk or dawn value \"" + value +
                          "\": run InitDuskDawn first and check command/sun/riseset.txt ");
    // A dash at this place marks that there is no value; it is returned unchanged.
    if (value[dashAt] == '-') return value;
    // Blanks become zeros so that the time has its leading digit: " 6:04:09" gives "06:04:09".
    std::string s = value.substr(0, 9);
    for (char& c : s)
        if (c == ' ') c = '0';
    return s;
}

std::string TDuskDawn::NextDay(const std::string& date, const std::string& time)
{
    // Works on copies, since the calculation changes both; only the date is handed back.
    std::string d = date, t = time;
    timeCalc_.AddSecondsHundredths(d, t, 86400.0L);
    return d;
}

std::string TDuskDawn::ReadRiseSet(const std::string& fileName)
{
    // Cleared first, so a file that cannot be opened leaves no values of an earlier run.
    riseSet_.Clear();
    const std::string path = SunFolder() + fileName;
    if (!riseSet_.LoadFromFile(path))
        throw ScriptError(" Cannot open file " + path + " ");
    const std::string s = riseSet_.Values("set_____");
    // A missing next-day value takes the dusk of the date.
    if (riseSet_.Values("setnext_").empty()) riseSet_.Add("setnext_=" + s);
    if (riseSet_.Values("risenext").empty()) riseSet_.Add("risenext=" + s);
    return Normalise(s, 3);
}

std::string TDuskDawn::GetRiseSetValue(const std::string& key)
{
    // A key without a value throws ScriptError, as even place 0 needs one character.
    return Normalise(riseSet_.Values(key), 0);
}

// A bad date or a failed calculator is reported through the hook and gives the empty text, while
// an unreadable answer file throws ScriptError.
std::string TDuskDawn::InitDuskDawn(const std::array<std::string, 7>& args)
{
    auto report = [this](const std::string& text) {
        if (hooks_.reportError) hooks_.reportError(text);
    };
    if (!IsDateMDY(args[0])) {
        // A refused date leaves DuskDate and the loaded values as they were.
        report(" InitDuskDawn: \"" + args[0] + "\" is no date mm/dd/yy ");
        return "";
    }
    DuskDate = args[0];

    const std::string folder = SunFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // An answer left by an earlier run must never pass for this one: it
    // goes as the calculator starts.
    const auto starting = [answer = folder + AnswerFile] {
        std::error_code ignored;
        std::filesystem::remove(answer, ignored);
    };

    const std::string calculator = CalculatorPath();
    int status = -1;
    if (calculator.empty()) {
        starting();
        report(" InitDuskDawn: no sunrise/sunset calculator found in " + folder + " ");
    } else {
        if (hooks_.run) {
            // The hook is given the removal to call as the calculator starts; the branches without
            // a run call it themselves, so the old answer goes there too.
            status = hooks_.run(calculator, {args.begin(), args.end()}, folder, starting);
        } else {
            starting();
            status = -1;
        }
        if (status != 0)
            report(" InitDuskDawn: " + calculator + " failed (status " + std::to_string(status) +
                   ") ");
    }
    // The program's own folder is the current one afterwards.
    std::filesystem::current_path(programFolder_, ec);
    if (status != 0) {
        // Without this, later queries would give the previous run's times for the new DuskDate.
        riseSet_.Clear();
        return "";
    }

    const std::string duskValue = ReadRiseSet(AnswerFile);
    const std::string dusk = GetDusk();
    const std::string dawnNext = GetDawnNext();
    // Bright is tested before dark, so it decides when the two values differ. Neither case sets
    // DawnDate.
    if (dusk == AlwaysBright || dawnNext == AlwaysBright) return AlwaysBright;
    // When it is dark all day, dusk is now.
    if (dusk == AlwaysDark || dawnNext == AlwaysDark)
        return hooks_.timeNowHundredths ? hooks_.timeNowHundredths() : "";
    DawnDate = NextDay(DuskDate, dusk);
    return duskValue;
}

std::string TDuskDawn::GetDuskToDawn()
{
    const std::string dusk = GetDusk();
    const std::string dawnNext = GetDawnNext();
    if (dusk == AlwaysBright || dawnNext == AlwaysBright) return "0";
    if (dusk == AlwaysDark || dawnNext == AlwaysDark) return "86400";
    // Julian days count in days, so the difference times 86400 is seconds: dusk at 18:00 and dawn
    // at 06:00 the next day are 0.5 apart, which gives 43200.
    const long double j1 = timeCalc_.JulianDayOfText(DuskDate, dusk);
    DawnDate = NextDay(DuskDate, dusk);
    const long double j2 = timeCalc_.JulianDayOfText(DawnDate, dawnNext);
    return core::FormatFixed((j2 - j1) * 86400.0L, 15, 6);
}

} // namespace script

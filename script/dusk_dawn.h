#pragma once
// The dusk and dawn commands of the command layer: "InitDuskDawn" runs the
// sunrise/sunset calculator `sunset` in command/sun of the program folder
// and reads its answer riseset.txt into the interpreter's RiseSet list; the
// queries "GetDusk", "GetDawn", "GetDuskNext", "GetDawnNext",
// "GetDuskToDawn" and "GetDawnNextDate" read what it left.
//
// The calculator gets the script's seven texts as separate arguments, never
// through a shell; a date that is not mm/dd/yy, a calculator that cannot
// run or fails, and a missing answer are reported in the error list instead
// of reading an older answer as new. A query on a missing or short value
// abandons the line (ScriptError), as the program always did.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/calc_time_date.h"
#include "core/string_list.h"

namespace script {

class TDuskDawn {
public:
    // Runs `program` with `args` in `folder`; the exit status, or a
    // negative number when it could not be started or did not end.
    // `starting` is told just before the program starts (a status known
    // already, as a line that runs again takes it, starts nothing).
    using ProcessRunner = std::function<int(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const std::string& folder,
                                            const std::function<void()>& starting)>;

    struct Hooks {
        ProcessRunner run;
        // The calculator installed with the program, used when the program
        // folder's command/sun holds none.
        std::string installedCalculator;
        // The program clock's time now, "hh:mm:ss.hh".
        std::function<std::string()> timeNowHundredths;
        // Appends a problem to the interpreter's error list.
        std::function<void(const std::string&)> reportError;
    };

    // `programFolder` ends in '/'; riseSet and timeCalc are the
    // interpreter's.
    TDuskDawn(std::string programFolder, core::StringList& riseSet,
              core::TCalcTimeDate& timeCalc, Hooks hooks);

    std::string InitDuskDawn(const std::array<std::string, 7>& args);
    std::string ReadRiseSet(const std::string& fileName);
    std::string GetRiseSetValue(const std::string& key);
    std::string GetDusk() { return GetRiseSetValue("set_____"); }
    std::string GetDawn() { return GetRiseSetValue("rise____"); }
    std::string GetDuskNext() { return GetRiseSetValue("setnext_"); }
    std::string GetDawnNext() { return GetRiseSetValue("risenext"); }
    std::string GetDuskToDawn();
    std::string GetDawnNextDate() const { return DawnDate; }

    // The calculator InitDuskDawn runs: command/sun/sunset of the program
    // folder when a user put one there, else the installed one.
    std::string CalculatorPath() const;
    std::string SunFolder() const { return programFolder_ + "command/sun/"; }

    std::string DuskDate;  // the date whose evening the answer describes
    std::string DawnDate;  // the day after, the date of the next dawn

private:
    // The normalised value; `dashAt` is the position of the "no value"
    // test (0 in queries, 3 for InitDuskDawn's dusk).
    std::string Normalise(const std::string& value, std::size_t dashAt) const;
    std::string NextDay(const std::string& date, const std::string& time);

    std::string programFolder_;
    core::StringList& riseSet_;
    core::TCalcTimeDate& timeCalc_;
    Hooks hooks_;
};

// True for a date "mm/dd/yy" (digits where they belong).
bool IsDateMDY(const std::string& text);

} // namespace script

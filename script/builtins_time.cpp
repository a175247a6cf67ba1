#include "script/builtins_time.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "imagefiles/file_info.h"
#include "platform/counter.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "script/script_wait.h"

namespace script {

namespace {

// A reference right ascension from this value on is not set.
constexpr long double kNoReferenceRA = 740.0L;

std::string Arg(TInter1& e, int p, TreeNode n)
{
    return e.Evaluate(p, n);
}

std::string Fixed6(long double value)
{
    return core::FormatFixed(value, 16, 6);
}

// What a wait's line reports when the program's end breaks the wait off.
std::string ClosingText(TInter1& e, const char* name)
{
    return std::string(" Error ") + name + ": the wait ended before its moment, the program is closing  in line " +
           e.N();
}

// A wait of the line (see WaitAsLineWork): `begin` gives its seconds left
// when it begins. The report of its break-off is written now, so it names
// the line that asked also when the wait ends after that line returned.
// True when the wait runs on as the line's timed work.
// What the wait keeps is the program's, not the asking caller's engine: a
// wait may end after that engine (an event routine's) has gone.
bool WaitOfLine(TInter1& e, const std::function<std::function<long double()>()>& begin, const char* name)
{
    return WaitAsLineWork(begin, [program = e.Program(), closing = ClosingText(e, name)](bool came) {
        if (!came) {
            program->Errors.Add(closing);
            program->LastError = closing;
        }
    });
}

// ---- arithmetic ------------------------------------------------------------

std::string AddSeconds(TInter1& e, int p, TreeNode n, bool wantTime)
{
    std::string date = Arg(e, p, n);
    std::string time = Arg(e, p, n);
    const std::string secondsText = Arg(e, p, n);
    const long double seconds = e.StrToFloatDef(secondsText, 0);
    e.TimeCalc->AddSecondsHundredths(date, time, seconds);
    return wantTime ? time : date;
}

std::string AddSecondsTime(TInter1& e, int p, TreeNode n)
{
    return AddSeconds(e, p, n, true);
}

std::string AddSecondsDate(TInter1& e, int p, TreeNode n)
{
    return AddSeconds(e, p, n, false);
}

std::string GetJulianDay(TInter1& e, int p, TreeNode n)
{
    const std::string date = Arg(e, p, n);
    const std::string time = Arg(e, p, n);
    return Fixed6(e.TimeCalc->JulianDayOfText(date, time));
}

// ---- waits -------------------------------------------------------------------

// The clock's texts now, read as the waits compare them (a hundredth of a
// second resolution).
struct ClockNow {
    std::string date;
    std::string time;
};

ClockNow ReadClock()
{
    if (!core::MainTimeDate)
        return {};
    ClockNow now;
    now.date = core::MainTimeDate->GetDateString();
    now.time = core::MainTimeDate->GetTimeStringHundredths();
    return now;
}

// Waits until the clock's texts reach `target` (a Julian day, worked out
// when the wait begins). Returns the last time text read: the moment's own
// once the wait runs on as the line's work (`runsOn`).
std::string WaitForJulianDay(TInter1& e, std::function<long double()> target, const char* name, bool* runsOn = nullptr)
{
    auto now = std::make_shared<ClockNow>(ReadClock());
    if (!core::MainTimeDate)
        return now->time;
    const bool on = WaitOfLine(
        e,
        [program = e.Program(), now, target = std::move(target)]() -> std::function<long double()> {
            const long double moment = target();
            return [program, now, moment] {
                *now = ReadClock();
                return (moment - program->TimeCalc->JulianDayOfText(now->date, now->time)) * 86400.0L;
            };
        },
        name);
    if (runsOn)
        *runsOn = on;
    return now->time;
}

std::string WaitDTimeSync2(TInter1& e, int p, TreeNode n)
{
    std::string date = Arg(e, p, n);
    std::string time = Arg(e, p, n);
    const long double target = e.TimeCalc->JulianDayOfText(date, time);
    // A moment further off than the longest wait would hold the night (and
    // the file) until someone ends the program.
    if (core::MainTimeDate) {
        const ClockNow now = ReadClock();
        const long double seconds = (target - e.TimeCalc->JulianDayOfText(now.date, now.time)) * 86400.0L;
        if (seconds > kLongestWaitSeconds) {
            e.FailLine(" Error WaitDTime_Sync2: the moment " + date + " " + time +
                       " lies further off than the longest wait (" + core::FormatGeneral(kLongestWaitSeconds / 86400) +
                       " days), nothing is waited for  in line " + e.N());
            return time;
        }
    }
    bool runsOn = false;
    const std::string ended = WaitForJulianDay(e, [target] { return target; }, "WaitDTime_Sync2", &runsOn);
    if (!runsOn)
        return ended;
    // The line's value is the clock's text at the wait's end: the moment's
    // own, as the clock shows it.
    e.TimeCalc->AddSecondsHundredths(date, time, 0);
    return time;
}

std::string WaitSecSync1(TInter1& e, int p, TreeNode n)
{
    std::string text = Arg(e, p, n);
    const long double seconds = e.StrToFloatDef(text, 0);
    if (!(seconds > 0))
        return text;
    // The seconds count from the wait's beginning (after the line's wait
    // before it, if any).
    WaitOfLine(
        e,
        [seconds] { return ProgramSecondsLeft(seconds); },
        "WaitSec_Sync1");
    return text;
}

// The telescope reference is there and set; else says why not.
bool HaveReference(TInter1& e, const char* name)
{
    // A wait that cannot wait fails its line: what follows it would run at
    // once, not at the moment asked for.
    if (!Sett1 || !FileInfo1 || !core::MainTimeDate) {
        e.FailLine(std::string(" Error ") + name + ": no settings, header or clock, no wait  in line " + e.N());
        return false;
    }
    if (!(std::fabs(static_cast<long double>(Sett1->RightAscensionBegin)) < kNoReferenceRA)) {
        e.FailLine(std::string(" Error ") + name +
                   ": the telescope's reference right ascension is not set, no wait  in line " + e.N());
        return false;
    }
    return true;
}

// The moment the target RA passes, from now on, as a Julian day of the
// clock's texts.
long double MomentOfRA(const ScriptProgram& program, long double ra)
{
    const ClockNow now = ReadClock();
    FileInfo1->SetDeclination(Sett1->Declination);
    std::string time;
    std::string date;
    FileInfo1->GetDateTimeOfRA(ra, Sett1->RightAscensionBegin, Sett1->RATime, Sett1->RADate, now.time, now.date,
                               time, date, Sett1->RAMinAheadUT, core::MainTimeDate->GetMinutesAheadUT());
    return program.TimeCalc->JulianDayOfText(date, time);
}

std::string WaitRaSync1(TInter1& e, int p, TreeNode n)
{
    const std::string text = Arg(e, p, n);
    const long double ra = e.StrToFloatDef(text, 0);
    if (HaveReference(e, "WaitRa_Sync1"))
        WaitForJulianDay(e, [program = e.Program(), ra] { return MomentOfRA(*program, ra); }, "WaitRa_Sync1");
    return Fixed6(ra);
}

std::string WaitRaModSync2(TInter1& e, int p, TreeNode n)
{
    const std::string stepText = Arg(e, p, n);
    const std::string offsetText = Arg(e, p, n);
    const long double step = e.StrToFloatDef(stepText, 0);
    const long double offset = e.StrToFloatDef(offsetText, 0);
    if (!HaveReference(e, "WaitRaMod_Sync2")) {
        const long double reference = Sett1 ? Sett1->RightAscensionBegin : 1000.0L;
        return Fixed6(RaModTarget(reference, step, offset));
    }
    const ClockNow now = ReadClock();
    FileInfo1->SetDeclination(Sett1->Declination);
    long double declination = 0;
    const long double raNow =
        FileInfo1->GetRAAtDateTime(Sett1->RightAscensionBegin, Sett1->RATime, Sett1->RADate, now.time, now.date,
                                   declination, Sett1->RAMinAheadUT, core::MainTimeDate->GetMinutesAheadUT());
    const long double target = RaModTarget(raNow, step, offset);
    const long double moment = MomentOfRA(*e.Program(), target);
    WaitForJulianDay(e, [moment] { return moment; }, "WaitRaMod_Sync2");
    return Fixed6(target);
}

// The texts the program's clock gives and reads, and a shift of them of
// up to a century.
constexpr ArgumentDomain kDateArgument = {"the date", ArgumentKind::Date, "", 0, 0, false};
constexpr ArgumentDomain kTimeArgument = {"the time", ArgumentKind::TimeOfDay, "", 0, 0, false};
constexpr ArgumentDomain kSecondsToAdd = NumberDomain("the seconds to add", "s", -3155760000.0L, 3155760000.0L);

constexpr std::array<Builtin, 7> kTime{{
    {"AddSecondsTime", "", "(f3)", AddSecondsTime, kBuiltinOnlyReads, {{kDateArgument, kTimeArgument, kSecondsToAdd}}},
    {"AddSecondsDate", "", "(f3)", AddSecondsDate, kBuiltinOnlyReads, {{kDateArgument, kTimeArgument, kSecondsToAdd}}},
    {"GetJulianDay", "", "(f2)", GetJulianDay, kBuiltinOnlyReads, {{kDateArgument, kTimeArgument}}},
    {"WaitDTime_Sync2", "", "(f2)", WaitDTimeSync2, kBuiltinTakesTime, {{kDateArgument, kTimeArgument}}},
    {"WaitSec_Sync1", "", "(f1)", WaitSecSync1, kBuiltinTakesTime, {{NumberDomain("the seconds to wait", "s", 0, kLongestWaitSeconds)}}},
    {"WaitRa_Sync1", "", "(f1)", WaitRaSync1, kBuiltinTakesTime, {{NumberDomain("the right ascension", "degrees", 0, 360)}}},
    {"WaitRaMod_Sync2", "", "(f2)", WaitRaModSync2, kBuiltinTakesTime, {{NumberDomain("the step", "degrees", 0, 360), NumberDomain("the offset", "degrees", 0, 360)}}},
}};

} // namespace

std::span<const Builtin> TimeBuiltins()
{
    return kTime;
}

long double RaModTarget(long double raNow, long double step, long double offset)
{
    // The remainder by 0 counts as 0, so a step of 0 waits for the offset.
    const long double rest = step == 0 ? 0.0L : std::fmod(raNow, step);
    return raNow - rest + step + offset;
}

} // namespace script

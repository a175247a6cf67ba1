#include "app/script_waits.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/calc_time_date.h"
#include "core/messages.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "platform/counter.h"
#include "platform/due_wait.h"
#include "platform/notifier.h"

namespace {

constexpr const char* kTimer3Trace = "TForm_CCD_control::Timer3Timer(TObject *Sender)";
constexpr const char* kTimer5Trace = "TForm_CCD_control::Timer5Timer(TObject *Sender)";
constexpr const char* kTimer6Trace = "TForm_CCD_control::Timer6Timer(TObject *Sender)";
constexpr const char* kEscQuestion = " Interpreter was active, is stopped by pressing ESC ,  proceed again ? ";

std::string ClockTime() { return core::MainTimeDate ? core::MainTimeDate->GetTimeStringHundredths() : ""; }

std::string Fixed5(long double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.5Lf", value);
    return text;
}

// The reference position's right ascension is unknown from this value on.
constexpr long double kNoReferenceRA = 740.0L;

} // namespace

TScriptWaits::TScriptWaits(QTimer& timer3, QTimer& timer5, QTimer& timer6, LabelSink label, QObject* parent)
    : QObject(parent), timer3_(timer3), timer5_(timer5), timer6_(timer6), label_(std::move(label))
{
    // Timer3 ends a wait for a moment: it must not fire late by a coarse
    // timer's 5 %.
    timer3_.setTimerType(Qt::PreciseTimer);
    timer3_.setSingleShot(true);
    timer5_.setTimerType(Qt::PreciseTimer);
    timer5_.setSingleShot(true);
    timer6_.setSingleShot(true);
    timer6_.setInterval(5000);
    JulianNow = [] { return core::MainTimeDate ? core::MainTimeDate->GetJulianDay() : 0.0L; };
    connect(&timer3_, &QTimer::timeout, this, [this] { Timer3Timer(); });
    connect(&timer5_, &QTimer::timeout, this, [this] { Timer5Timer(); });
    connect(&timer6_, &QTimer::timeout, this, [this] { Timer6Timer(); });
}

long long TScriptWaits::FirstTimer3Interval(long double seconds)
{
    // A 40 s wait first sleeps 9.5 s; what remains is re-armed on the
    // target at each firing.
    const long double t = (seconds - 30.0L) * 0.95L;
    if (seconds > 10.0L && t * 1000.0L > 10.0L) return static_cast<long long>(t * 1000.0L);
    return 10;
}

void TScriptWaits::ArmChunk(QTimer& timer, long long ms)
{
    timer.start(static_cast<int>(std::clamp<long long>(ms, 0, kMaxChunkMs)));
}

void TScriptWaits::WaitUntilTimeReached(const std::string& time) { WaitUntilDateTimeReached("", time); }

void TScriptWaits::WaitUntilDateTimeReached(const std::string& date, const std::string& time)
{
    const std::string dateText = date.empty() && core::MainTimeDate ? core::MainTimeDate->GetDateString() : date;
    core::TCalcTimeDate calc;
    core::CalcTimeDateRecord record;
    calc.ParseDateTimeHundredths(record, dateText, time);
    WaitUntilMoment(record, date + " " + time);
}

void TScriptWaits::WaitUntilMoment(core::CalcTimeDateRecord moment, const std::string& label)
{
    const long double now = JulianNow();
    if (moment.year == 0 && core::MainTimeDate) {
        core::CalcTimeDateRecord today;
        core::TCalcTimeDate().ParseDateTimeHundredths(today, core::MainTimeDate->GetDateString(), "00:00:00.00");
        moment.year = today.year;
        moment.month = today.month;
        moment.day = today.day;
    }
    moment.minutesAheadUT = core::MainTimeDate ? core::MainTimeDate->GetMinutesAheadUT() : 0.0L;
    WaitTargetJD = core::TCalcTimeDate::JulianDay(moment);
    work_ = core::CurrentScriptHost().LineWork();
    const long double seconds = (WaitTargetJD - now) * 86400.0L;
    labelText_ = " Wait until " + label;
    label_(labelText_, true);
    ArmChunk(timer3_, FirstTimer3Interval(seconds));
}

long double TScriptWaits::RAModeTarget(long double raNow, long double step, long double offset)
{
    if (step <= 0) return raNow + offset;
    return raNow - std::fmod(raNow, step) + step + offset;
}

bool TScriptWaits::HasReferenceRA()
{
    return Sett1 && FileInfo1 && core::MainTimeDate && Sett1->RightAscensionBegin < kNoReferenceRA;
}

void TScriptWaits::WaitForRA(long double ra)
{
    TSetting* s = Sett1;
    if (!s || !FileInfo1 || !core::MainTimeDate || s->RightAscensionBegin >= kNoReferenceRA) {
        // Without a reference position there is no moment to wait for: the
        // script goes on at once, as after a moment that has passed.
        core::ShowMessage(" Error WaitForRA: no reference right ascension is set, the wait ends at once ");
        WaitTargetJD = JulianNow();
        work_ = core::CurrentScriptHost().LineWork();
        labelText_.clear();
        ArmChunk(timer3_, 10);
        return;
    }
    const std::string date = core::MainTimeDate->GetDateString();
    const std::string time = core::MainTimeDate->GetTimeStringHundredths();
    FileInfo1->SetDeclination(s->Declination);
    std::string resultTime, resultDate;
    FileInfo1->GetDateTimeOfRA(ra, s->RightAscensionBegin, s->RATime, s->RADate, time, date, resultTime, resultDate,
                               s->RAMinAheadUT, core::MainTimeDate->GetMinutesAheadUT());
    WaitUntilDateTimeReached(resultDate, resultTime);
    labelText_ += " until RA  " + Fixed5(ra) + " is reached ";
    label_(labelText_, true);
}

void TScriptWaits::WaitForRAMode(long double step, long double offset)
{
    TSetting* s = Sett1;
    if (!s || !FileInfo1 || !core::MainTimeDate || s->RightAscensionBegin >= kNoReferenceRA) {
        WaitForRA(0);
        return;
    }
    const std::string date = core::MainTimeDate->GetDateString();
    const std::string time = core::MainTimeDate->GetTimeStringHundredths();
    FileInfo1->SetDeclination(s->Declination);
    long double dec = 0;
    const long double raNow = FileInfo1->GetRAAtDateTime(s->RightAscensionBegin, s->RATime, s->RADate, time, date,
                                                         dec, s->RAMinAheadUT, core::MainTimeDate->GetMinutesAheadUT());
    WaitForRA(RAModeTarget(raNow, step, offset));
}

void TScriptWaits::WaitForSec(long double seconds)
{
    timer5RemainingMs_ = seconds > 0 ? std::llround(seconds * 1000.0L) : 0;
    work_ = core::CurrentScriptHost().LineWork();
    const long long chunk = std::min(timer5RemainingMs_, kMaxChunkMs);
    timer5RemainingMs_ -= chunk;
    ArmChunk(timer5_, chunk);
}

void TScriptWaits::Timer3Timer()
{
    timer3_.stop();
    core::AddTimerTrace(kTimer3Trace, ClockTime());
    const long double left = (WaitTargetJD - JulianNow()) * 86400.0L;
    if (left > kClockWaitSeconds) {
        // Re-armed on what remains; the message loop turns meanwhile.
        ArmChunk(timer3_, std::max<long long>(1, static_cast<long long>((left - kClockWaitSeconds / 2) * 1000.0L)));
        return;
    }
    if (left > 0) {
        platform::WaitSeconds(platform::CurrentCounter(), left);
        // The program clock, not the counter, says when the moment is.
        for (int i = 0; i < 100000 && JulianNow() < WaitTargetJD; ++i) {
        }
    }
    label_("", false);
    Resume();
}

void TScriptWaits::Timer5Timer()
{
    timer5_.stop();
    if (timer5RemainingMs_ > 0) {
        const long long chunk = std::min(timer5RemainingMs_, kMaxChunkMs);
        timer5RemainingMs_ -= chunk;
        ArmChunk(timer5_, chunk);
        return;
    }
    label_("", false);
    core::AddTimerTrace(kTimer5Trace, ClockTime());
    Resume();
}

void TScriptWaits::Timer6Timer()
{
    timer6_.stop();
    core::AddTimerTrace(kTimer6Trace, ClockTime());
    // Asked directly: someone pressed Esc and is there to answer; the quiet
    // rule would answer No unseen.
    const int answer = platform::CurrentNotifier().Question(kEscQuestion, "Confirmation", platform::DialogButtons::YesNo);
    // Whatever the script waits for now goes on: Esc may have come during
    // a line of its, not only during the wait.
    if (answer == platform::IDYES) core::CurrentScriptHost().ContinueRunLoopLater();
}

void TScriptWaits::EscPressed()
{
    if (!core::InterpreterActive) return;
    core::InterpreterBusy = 1;
    // The wait's own timer must not resume the script behind the question.
    Disarm();
    timer6_.start();
}

void TScriptWaits::Disarm()
{
    timer3_.stop();
    timer5_.stop();
    timer5RemainingMs_ = 0;
    label_("", false);
}

void TScriptWaits::Resume() { core::CurrentScriptHost().WorkEnded(work_); }

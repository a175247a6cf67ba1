#include "app/script_waits.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "core/calc_time_date.h"
#include "core/messages.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "script/script_wait.h"

namespace {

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

TScriptWaits::TScriptWaits(QTimer& timer6, LabelSink label, QObject* parent)
    : QObject(parent), timer6_(timer6), label_(std::move(label))
{
    timer6_.setSingleShot(true);
    timer6_.setInterval(5000);
    JulianNow = [] { return core::MainTimeDate ? core::MainTimeDate->GetJulianDay() : 0.0L; };
    connect(&timer6_, &QTimer::timeout, this, [this] { Timer6Timer(); });
}

void TScriptWaits::Wait(std::function<std::function<long double()>()> begin)
{
    work_ = core::CurrentScriptHost().LineWork();
    const std::uint64_t work = work_;
    // Its end hides the label; the wait's line goes on (or, broken off by
    // the program's end, is told so) from the one wait itself.
    const bool runsOn = script::WaitAsLineWork(begin, [self = QPointer<TScriptWaits>(this), work](bool) {
        if (self && self->work_ == work)
            self->label_("", false);
    });
    if (runsOn)
        return;
    // Over already (a moment that has passed, a wait without the event
    // loop's timers): the line goes on after it has returned.
    label_("", false);
    core::CurrentScriptHost().WorkEnded(work);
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
    if (moment.year == 0 && core::MainTimeDate) {
        core::CalcTimeDateRecord today;
        core::TCalcTimeDate().ParseDateTimeHundredths(today, core::MainTimeDate->GetDateString(), "00:00:00.00");
        moment.year = today.year;
        moment.month = today.month;
        moment.day = today.day;
    }
    moment.minutesAheadUT = core::MainTimeDate ? core::MainTimeDate->GetMinutesAheadUT() : 0.0L;
    WaitTargetJD = core::TCalcTimeDate::JulianDay(moment);
    labelText_ = " Wait until " + label;
    label_(labelText_, true);
    // The program clock says when the moment is: its rate and its settings
    // count, read again at each turn of the wait.
    Wait([this, target = WaitTargetJD] {
        return std::function<long double()>([this, target] { return (target - JulianNow()) * 86400.0L; });
    });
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
        labelText_.clear();
        Wait([] { return std::function<long double()>([] { return 0.0L; }); });
        return;
    }
    const std::string date = core::MainTimeDate->GetDateString();
    const std::string time = core::MainTimeDate->GetTimeStringHundredths();
    FileInfo1->SetDeclination(s->Declination);
    std::string resultTime, resultDate;
    FileInfo1->GetDateTimeOfRA(ra, s->RightAscensionBegin, s->RATime, s->RADate, time, date, resultTime, resultDate,
                               s->RAMinAheadUT, core::MainTimeDate->GetMinutesAheadUT());
    WaitUntilDateTimeReached(resultDate, resultTime);
    if (!script::LineWorkUnderWay(work_))
        return;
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
    Wait([seconds] { return script::ProgramSecondsLeft(seconds); });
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
    // Esc is the user's: it asks whether a script goes on only while a
    // line of one runs or its work is under way.
    if (!core::CurrentScriptHost().LineUnderWay()) return;
    core::InterpreterBusy = 1;
    // The wait's own timer must not resume the script behind the question.
    Disarm();
    timer6_.start();
}

void TScriptWaits::Disarm()
{
    script::DisarmLineWaits(work_);
    label_("", false);
}

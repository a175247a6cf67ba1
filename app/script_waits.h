#pragma once
// The script's waits of the main window ("WaitForSec", "WaitUntilTimeReached",
// "WaitUntilDateTimeReached", "WaitForRA", "WaitForRAMode"). Each is a wait
// of its line on the program's one wait (script/script_wait.h): it counts
// program time, ends at its moment, and the program's end breaks it off.
// Label14 shows what is waited for while the wait runs.
//   Timer6  5 s after Esc stopped a running script: asks whether to go on.
// Esc disarms the wait; Timer6's question decides whether the script goes on.
//
// GUI thread only.

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

class QTimer;

namespace core {
struct CalcTimeDateRecord;
}

class TScriptWaits : public QObject {
    Q_OBJECT
public:
    // Shows (text) or hides (visible false) the wait label.
    using LabelSink = std::function<void(const std::string& text, bool visible)>;

    TScriptWaits(QTimer& timer6, LabelSink label, QObject* parent = nullptr);

    void WaitUntilTimeReached(const std::string& time);
    void WaitUntilDateTimeReached(const std::string& date, const std::string& time);
    // The same for a moment read already (a script's argument): a year of 0
    // stands for today's date on the program clock. `label` is what the
    // wait label shows after " Wait until ".
    void WaitUntilMoment(core::CalcTimeDateRecord moment, const std::string& label);
    void WaitForRA(long double ra);
    void WaitForRAMode(long double step, long double offset);
    // Whether a reference right ascension is set (an RA wait has a moment
    // to wait for).
    static bool HasReferenceRA();
    // `seconds` of program time from now.
    void WaitForSec(long double seconds);
    // The target RA of WaitForRAMode: the next multiple of `step` after
    // `raNow`, plus `offset`.
    static long double RAModeTarget(long double raNow, long double step, long double offset);

    void Timer6Timer();
    // The script part of Esc: while a script is active, it stops after its
    // line, any wait is disarmed, and Timer6 will ask whether to go on.
    void EscPressed();
    // The wait under way disarmed (it ends unheard), the label hidden.
    void Disarm();

    // The Julian day the last wait for a moment waits for.
    long double WaitTargetJD = 0;
    // The program clock's Julian day (MainTimeDate's by default).
    std::function<long double()> JulianNow;

private:
    // The wait of the running line, its seconds left from `begin`.
    void Wait(std::function<std::function<long double()>()> begin);

    QTimer& timer6_;
    LabelSink label_;
    std::string labelText_;
    // Whose wait is armed (ScriptHost::LineWork at its start).
    std::uint64_t work_ = 0;
};

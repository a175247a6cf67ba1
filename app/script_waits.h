#pragma once
// The script's waits of the main window. A wait command arms a timer and
// sets InterpreterBusy, so the run loop returns after its line; the timer
// resumes the run loop when the moment has come:
//   Timer3  a moment on the program clock (a time, a date and time, an RA),
//   Timer5  some seconds,
//   Timer6  5 s after Esc stopped a running script: asks whether to go on.
// The GUI stays alive through a wait: a wait longer than a timer can hold is
// armed in chunks, Timer3 re-arms on what remains of its target, and only
// the last few milliseconds are waited on the program clock. Esc disarms a
// wait; Timer6's question decides whether the script goes on.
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
    // Shows (text) or hides (nullopt as "" with visible false) the wait label.
    using LabelSink = std::function<void(const std::string& text, bool visible)>;

    TScriptWaits(QTimer& timer3, QTimer& timer5, QTimer& timer6, LabelSink label, QObject* parent = nullptr);

    // Timer3's first interval for a target `seconds` ahead: 95 % of what is
    // left beyond the last 30 s, in ms, for a wait above 10 s; else (and
    // when that is no more than 10 ms) 10 ms.
    static long long FirstTimer3Interval(long double seconds);
    // The longest interval a timer is armed with at once (ms).
    static constexpr long long kMaxChunkMs = 3'600'000;
    // Below this many seconds to its target Timer3 waits on the program
    // clock itself.
    static constexpr long double kClockWaitSeconds = 0.015L;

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
    void WaitForSec(long double seconds);
    // The target RA of WaitForRAMode: the next multiple of `step` after
    // `raNow`, plus `offset`.
    static long double RAModeTarget(long double raNow, long double step, long double offset);

    void Timer3Timer();
    void Timer5Timer();
    void Timer6Timer();
    // The script part of Esc: while a script is active, it stops after its
    // line, any wait is disarmed, and Timer6 will ask whether to go on.
    void EscPressed();
    // Timer3 and Timer5 off, the label hidden.
    void Disarm();

    long double WaitTargetJD = 0;
    // The program clock's Julian day (MainTimeDate's by default).
    std::function<long double()> JulianNow;

private:
    void ArmChunk(QTimer& timer, long long ms);
    void Resume();

    QTimer& timer3_;
    QTimer& timer5_;
    QTimer& timer6_;
    LabelSink label_;
    std::string labelText_;
    long long timer5RemainingMs_ = 0;
    // Whose wait is armed (ScriptHost::LineWork at its start): its end
    // resumes that line only.
    std::uint64_t work_ = 0;
};

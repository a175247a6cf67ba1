#pragma once
// SIGTERM, SIGINT and SIGHUP (the terminal closed) end a session the way the Exit command does: the main
// window is closed on the event loop, so the settings are saved. One signal
// is enough: a box open at that moment takes its safe answer, and so does
// every box the rest of the session would show (the cooler question while
// the camera closes, a failed save at exit); their texts go to stderr. An
// image that runs is stopped as Esc stops it, so the end does not wait for
// the rest of a long scan. A command script that runs is stopped before
// that, so no command starts after the signal.
//
// The orderly end needs the event loop. When it cannot have it (a handler
// busy for long), the end must not depend on it: a second signal ends the
// program at once, and so does a watchdog when the event loop has not taken
// the signal within a bound of the main thread's own running time (a tight
// loop; a program that a loaded machine only slows down gets its orderly
// end) or the orderly end overruns its own bound of wall-clock time.

#include <QObject>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/notifier.h"

class QSocketNotifier;
class QWidget;

// The calling thread writes the image's lines from now on (`writing`), or
// no longer: a second signal ends the program on that thread.
void NoteImageWriterThread(bool writing);

// Takes the ending signals from the program's first moment, before the
// application object and the watcher exist: a signal then is kept and the
// watcher, once made, ends the session with it in order. Called first in
// the program; the watcher takes over what it caught.
void CatchEndingSignals();
// The program ends before it made a watcher (a command-line action): the
// signals take their default action again, and one caught meanwhile is
// raised anew, so it ends the program as it would have.
void ReleaseEndingSignals();

class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Closes `window` when SIGTERM, SIGINT or SIGHUP arrives. Made before the main
    // window, so a signal during its creation (a first-start question, say)
    // is kept and the window is closed as soon as it exists.
    explicit UnixSignalWatcher(QWidget* window = nullptr, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    void SetWindow(QWidget* window) { window_ = window; }
    // True while the session has begun nothing that an end must finish or
    // save (the start-up's clock measurement): a signal then ends the
    // program at once instead of waiting for that step.
    void SetNothingToFinish(std::function<bool()> nothingToFinish) { nothingToFinish_ = std::move(nothingToFinish); }
    // Saves the settings files, true when all were saved: run as soon as
    // the signal is taken, so an end that must then be forced keeps the
    // settings of the session.
    void SetSaveAtSignal(std::function<bool()> save) { saveAtSignal_ = std::move(save); }
    // The settings files a forced end names on stderr when they were not
    // saved (by their paths).
    static void SetSettingsFiles(const std::vector<std::string>& paths);
    // A signal has arrived: the session is to end.
    bool QuitRequested() const { return quitRequested_; }
    // The number of the signal that ended the session (0 while none did).
    int Signal() const;

    // The watchdog's bounds, in seconds from the first signal: of the main
    // thread's running time until the signal is taken, of wall-clock time
    // until the end.
    static constexpr int kTakenWithinSeconds = 3;
    static constexpr int kEndedWithinSeconds = 40;
    // The thread that writes the images makes the watchdog's end at once
    // within this, else the watchdog makes it itself.
    static constexpr int kWriterEndsWithinSeconds = 10;

private:
    void SignalArrived();
    void Watch();
    QWidget* window_;
    QSocketNotifier* notifier_ = nullptr;
    std::function<bool()> nothingToFinish_;
    std::function<bool()> saveAtSignal_;
    std::thread watchdog_;
    platform::StderrNotifier unattended_;
    bool quitRequested_ = false;
};

#pragma once
// SIGTERM and SIGINT end a session the way the Exit command does: the main
// window is closed on the event loop, so the settings are saved. One signal
// is enough: a box open at that moment takes its safe answer, and so does
// every box the rest of the session would show (the cooler question while
// the camera closes, a failed save at exit); their texts go to stderr. An
// image that runs is stopped as Esc stops it, so the end does not wait for
// the rest of a long scan.

#include <QObject>

#include "platform/notifier.h"

class QSocketNotifier;
class QWidget;

class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Closes `window` when SIGTERM or SIGINT arrives. Made before the main
    // window, so a signal during its creation (a first-start question, say)
    // is kept and the window is closed as soon as it exists.
    explicit UnixSignalWatcher(QWidget* window = nullptr, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    void SetWindow(QWidget* window) { window_ = window; }
    // A signal has arrived: the session is to end.
    bool QuitRequested() const { return quitRequested_; }

private:
    void SignalArrived();
    QWidget* window_;
    QSocketNotifier* notifier_ = nullptr;
    platform::StderrNotifier unattended_;
    bool quitRequested_ = false;
};

#pragma once
// SIGTERM and SIGINT end a session the way the Exit command does: the main
// window is closed on the event loop, so the settings are saved.

#include <QObject>

class QSocketNotifier;
class QWidget;

class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Closes `window` when SIGTERM or SIGINT arrives.
    explicit UnixSignalWatcher(QWidget* window, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

private:
    void SignalArrived();
    QWidget* window_;
    QSocketNotifier* notifier_ = nullptr;
};

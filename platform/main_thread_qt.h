#pragma once
// Wakes the main thread's Qt event loop to run the work other threads
// handed over (platform/main_thread.h). The wake-up is a byte on an eventfd
// that a socket notifier of the main thread watches: nothing an event loop
// allocates crosses from one thread to another, and the work itself waits
// in the queue of main_thread.cpp, under its lock.

#include <QObject>

class QSocketNotifier;

namespace platform {

class MainThreadWakerQt final : public QObject {
public:
    // Marks the calling thread as the main thread and installs the waker.
    explicit MainThreadWakerQt(QObject* parent = nullptr);
    // Uninstalls it; work still queued goes with it.
    ~MainThreadWakerQt() override;
    MainThreadWakerQt(const MainThreadWakerQt&) = delete;
    MainThreadWakerQt& operator=(const MainThreadWakerQt&) = delete;

private:
    void Woken();
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace platform

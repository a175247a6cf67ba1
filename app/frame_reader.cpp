#include "app/frame_reader.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/image_run.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "platform/main_thread.h"

namespace {

// The one frame read: whether it still reads, whether its end (the main
// thread's part) is still to come, and an end asked of it.
std::atomic<bool> reading{false};
std::atomic<bool> running{false};
std::atomic<bool> ending{false};

// The settings the read works on, taken at its start.
std::unique_ptr<TSetting> frameSettings;
std::unique_ptr<TFileInfo> frameHeader;
std::unique_ptr<TFileInfo> headerCopy;
TImageSnapshot snapshot;
// The read's own settings beside the main ones (StartFrameRead's `own`).
std::vector<std::unique_ptr<TImageSnapshot>> ownSnapshots;
std::function<void()> pendingShown;
std::exception_ptr failure;

// The read-out thread of the frame reads, kept from the first read to the
// program's end. A read starts on a thread that is up and whose caches
// still hold the camera's work of the frame before; continuous frames
// start their next read as soon as the main thread has the last one, so
// after a read the thread looks for the next for a short while before it
// sleeps.
class ReadoutThread {
public:
    ~ReadoutThread()
    {
        if (!thread_.joinable()) return;
        // A read still under way at the program's end (one that no end was
        // asked of) may wait for the main thread, which no longer turns:
        // the thread is left to the process's end.
        if (reading.load()) {
            thread_.detach();
            return;
        }
        Quit();
    }

    // Ends the thread, once the job it runs has returned, and waits for it;
    // a later Run starts it anew.
    void Quit()
    {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        signal_.fetch_add(1, std::memory_order_release);
        signal_.notify_all();
        thread_.join();
        std::lock_guard lock(mutex_);
        quit_ = false;
    }

    // Runs `job` on the thread; one job at a time (the caller's rule).
    void Run(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            job_ = std::move(job);
        }
        signal_.fetch_add(1, std::memory_order_release);
        signal_.notify_all();
        if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    }

private:
    static constexpr auto kLookFor = std::chrono::milliseconds(2);

    void Loop()
    {
        // Named, so that a look at the process finds it (or not).
        pthread_setname_np(pthread_self(), "frame reads");
        std::uint32_t seen = 0;
        for (;;) {
            const auto until = std::chrono::steady_clock::now() + kLookFor;
            while (signal_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            signal_.wait(seen, std::memory_order_acquire);
            seen = signal_.load(std::memory_order_acquire);
            std::function<void()> job;
            {
                std::lock_guard lock(mutex_);
                if (quit_) return;
                job = std::move(job_);
                job_ = nullptr;
            }
            if (job) job();
        }
    }

    std::thread thread_;
    std::mutex mutex_;
    std::function<void()> job_;
    bool quit_ = false;
    std::atomic<std::uint32_t> signal_{0};
};
ReadoutThread readoutThread;

bool OwnThreadPossible()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread() && platform::HasMainThreadPoster() &&
           !platform::OnImageThread() && !ImageReadoutRunning();
}

void TakeOwnSettings(const std::vector<TFrameSettings>& own)
{
    ownSnapshots.clear();
    for (const TFrameSettings& settings : own) {
        if (settings.program == nullptr || settings.copy == nullptr) continue;
        ownSnapshots.push_back(std::make_unique<TImageSnapshot>());
        ownSnapshots.back()->TakeSettings(*settings.program, *settings.copy);
    }
}

void GiveOwnSettings()
{
    for (const auto& taken : ownSnapshots) taken->Give();
    ownSnapshots.clear();
}

// The main thread's part of a read's end: its thread joined, the settings
// carried back, the camera's owner gone, then what the read shows.
void FinishFrame()
{
    if (!running.load()) return;
    if (ending.load()) {
        // The end of a read that an image's start ended: shown once the
        // image's start is through, from the event loop.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { FinishFrame(); });
        return;
    }
    if (snapshot.Taken()) snapshot.Give();
    GiveOwnSettings();
    std::function<void()> shown = std::move(pendingShown);
    pendingShown = nullptr;
    const std::exception_ptr failed = failure;
    failure = nullptr;
    running = false;
    NoticeReadoutFailure(failed, "frame");
    if (shown) shown();
}

} // namespace

bool StartFrameRead(std::function<void()> read, std::function<void()> shown, std::vector<TFrameSettings> own)
{
    if (running.load() || ending.load()) return false;
    TakeOwnSettings(own);
    if (!OwnThreadPossible()) {
        if (read) read();
        GiveOwnSettings();
        if (shown) shown();
        return true;
    }
    running = true;
    reading = true;
    pendingShown = std::move(shown);
    if (Sett1 != nullptr) {
        frameSettings = std::make_unique<TSetting>(*Sett1);
        headerCopy = std::make_unique<TFileInfo>(FileInfo1 != nullptr ? *FileInfo1 : TFileInfo());
        frameHeader = std::make_unique<TFileInfo>(*headerCopy);
        // The program's header stays the program's: the read works on a
        // copy that goes with it.
        snapshot.Take(*Sett1, *frameSettings, *headerCopy, *frameHeader);
    }
    // The camera is the read's before its thread exists: nothing that comes
    // meanwhile finds it free.
    platform::SetCameraOwned(true);
    // The read answers as the caller that started it, whoever asks later.
    readoutThread.Run([read = std::move(read), caller = core::TakeImageCaller()]() mutable {
        {
            platform::TImageThreadMark mark;
            const core::TImageCallerScope callerOfTheRead(caller);
            Sett1 = frameSettings.get();
            FileInfo1 = frameHeader.get();
            {
                TReadoutPriority priority;
                try {
                    if (read) read();
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            // What the read holds goes with it, and the thread keeps no
            // pointer to the read's settings once the next start frees them.
            read = nullptr;
            Sett1 = nullptr;
            FileInfo1 = nullptr;
            // Given back here, before the read counts as ended: an image
            // that waited for the end takes the camera after it.
            platform::SetCameraOwned(false);
        }
        reading = false;
        platform::PostToMain([] { FinishFrame(); });
    });
    return true;
}

bool FrameReadRunning() { return running.load(); }

bool FrameReadReading() { return reading.load(); }

bool FrameReadEnding() { return ending.load(); }

void EndFrameRead()
{
    if (!reading.load() || platform::OnImageThread()) return;
    ending = true;
    const int stop = core::StopFlag.exchange(1);
    // The read may wait for work it handed to this thread (a box): that
    // work runs here until the read has returned.
    while (reading.load()) {
        platform::RunPostedWork();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    core::StopFlag = stop;
    ending = false;
}

void EndFrameReads()
{
    if (platform::OnImageThread()) return;
    EndFrameRead();
    // The read's last steps (its end handed to the main thread) are done
    // before the thread is.
    readoutThread.Quit();
    // Its end (handed to the main thread, which no longer turns) runs now,
    // while the windows are there; the handed-over call then finds it done.
    FinishFrame();
}

#include "app/frame_reader.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "app/image_run.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "platform/main_thread.h"

namespace {

// The one frame read: its thread, whether it still reads, whether its end
// (the main thread's part) is still to come, and an end asked of it.
std::thread reader;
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

bool OwnThreadPossible()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread() && platform::HasMainThreadPoster() &&
           !platform::OnImageThread() && !ImageReadoutRunning();
}

void JoinReader()
{
    if (reader.joinable() && reader.get_id() != std::this_thread::get_id()) reader.join();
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
    JoinReader();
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
    reader = std::thread([read = std::move(read)] {
        {
            platform::TImageThreadMark mark;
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
    JoinReader();
    core::StopFlag = stop;
    ending = false;
}

#include "platform/main_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

namespace {

std::atomic<std::thread::id> mainThread{};
std::mutex posterMutex;
std::function<void()> waker;
// Each piece of work, and whether an image's thread handed it over.
struct Posted {
    std::function<void()> work;
    bool fromImage = false;
};
std::deque<Posted> posted;
std::atomic<bool> cameraOwned{false};
// Set on the image's threads.
thread_local int imageThread = 0;
// Set on the main thread while it runs work an image's thread handed over.
thread_local int actingForOwner = 0;

// Queues `work` and wakes the main thread; false (nothing queued) without
// a waker. The wake-up is given under the lock: once the waker is taken
// away (SetMainThreadWaker(nullptr)) no thread is still giving one, so
// what carries it (the event loop's descriptor) may be closed then.
bool Queue(std::function<void()> work)
{
    std::lock_guard lock(posterMutex);
    if (!waker) return false;
    posted.push_back(Posted{std::move(work), imageThread > 0});
    waker();
    return true;
}

} // namespace

void MarkMainThread() { mainThread = std::this_thread::get_id(); }

bool OnMainThread()
{
    const std::thread::id main = mainThread.load();
    return main == std::thread::id{} || main == std::this_thread::get_id();
}

void SetMainThreadWaker(std::function<void()> w)
{
    std::lock_guard lock(posterMutex);
    waker = std::move(w);
    // Work handed to a main thread that has gone goes with it.
    if (!waker) posted.clear();
}

bool HasMainThreadPoster()
{
    std::lock_guard lock(posterMutex);
    return static_cast<bool>(waker);
}

void RunPostedWork()
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(posterMutex);
            if (posted.empty()) return;
            work = std::move(posted.front().work);
            posted.pop_front();
        }
        work();
    }
}

void RunImageHandedWork()
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(posterMutex);
            const auto it = std::find_if(posted.begin(), posted.end(), [](const Posted& p) { return p.fromImage; });
            if (it == posted.end()) return;
            work = std::move(it->work);
            posted.erase(it);
        }
        work();
    }
}

void PostToMain(std::function<void()> work)
{
    if (!work) return;
    if (OnMainThread() || !Queue(work)) work();
}

void RunOnMain(const std::function<void()>& work)
{
    if (!work) return;
    if (OnMainThread() || !HasMainThreadPoster()) {
        work();
        return;
    }
    const bool forOwner = imageThread > 0;
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    const bool queued = Queue([&work, done, forOwner] {
        if (forOwner) ++actingForOwner;
        work();
        if (forOwner) --actingForOwner;
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    if (!queued) return work();
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
}

void SetCameraOwned(bool owned) { cameraOwned = owned; }

TImageThreadMark::TImageThreadMark() { ++imageThread; }
TImageThreadMark::~TImageThreadMark() { --imageThread; }

bool OnImageThread() { return imageThread > 0; }

bool ActingForImage() { return actingForOwner > 0; }

bool CameraOwnedByOther() { return cameraOwned.load() && imageThread == 0 && actingForOwner == 0; }

} // namespace platform

#include "core/image_hold.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/main_thread.h"
#include "core/messages.h"

namespace core {

namespace {

std::atomic<bool> beingTaken{false};
std::atomic<std::int64_t> lastEndMs{0};
// Turns of the main thread's event loop while an image is being read on
// its own thread (the main thread's wait for it) or in a turn it gives.
std::atomic<int> turnDepth{0};
std::mutex afterImageMutex;
std::deque<std::function<void()>> afterImage;
std::function<void(std::function<void()>)> poster;
std::map<int, std::function<void()>> endListeners;
int nextListenerId = 1;
// The named steps of this thread, outermost first.
thread_local std::vector<std::string> namedSteps;

void Post(std::function<void()> work)
{
    if (poster)
        poster(std::move(work));
    else
        work();
}

} // namespace

std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetImageBeingTaken(bool on)
{
    const bool was = beingTaken.exchange(on);
    if (!was || on) return;
    lastEndMs = SteadyMs();
    // The queued work goes on from the event loop, in its order; work it
    // queues anew while a later image runs waits for that image.
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(afterImageMutex);
        work.swap(afterImage);
    }
    for (auto& w : work) Post([w = std::move(w)] { AfterImage(w); });
    const auto listeners = endListeners;
    for (const auto& [id, listener] : listeners)
        if (listener) listener();
}

bool ImageBeingTaken() { return beingTaken.load(); }

std::int64_t LastImageEndMs() { return lastEndMs.load(); }

TImageTurn::TImageTurn() { ++turnDepth; }
TImageTurn::~TImageTurn() { --turnDepth; }

// What the image's own read-out thread does is the image's, not beside it.
bool InsideImageReadout() { return turnDepth > 0 && ImageBeingTaken() && platform::OnMainThread() && !platform::ActingForImage(); }

std::string ImageBeingTakenNotice(const std::string& what)
{
    if (what.empty()) return kImageBeingTakenText;
    return " " + what + ":" + kImageBeingTakenText;
}

TNamedStep::TNamedStep(std::string what) { namedSteps.push_back(std::move(what)); }
TNamedStep::~TNamedStep() { namedSteps.pop_back(); }

std::string CurrentStepName() { return namedSteps.empty() ? std::string() : namedSteps.front(); }

bool RefusedDuringImage(const std::string& what)
{
    if (!ImageBeingTaken()) return false;
    // A notice, not a box that waits: the step comes from inside the
    // image's read-out, which a waiting box would hold.
    ShowNotice(ImageBeingTakenNotice(what));
    return true;
}

void AfterImage(std::function<void()> work)
{
    if (!work) return;
    if (ImageBeingTaken()) {
        std::lock_guard lock(afterImageMutex);
        afterImage.push_back(std::move(work));
    } else {
        work();
    }
}

void SetAfterImagePoster(std::function<void(std::function<void()>)> p) { poster = std::move(p); }

int AddImageEndListener(std::function<void()> listener)
{
    const int id = nextListenerId++;
    endListeners[id] = std::move(listener);
    return id;
}

void RemoveImageEndListener(int id) { endListeners.erase(id); }

} // namespace core

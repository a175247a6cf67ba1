#include "script/line_queue_qt.h"

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "core/image_hold.h"
#include "platform/file_door.h"

namespace script {

namespace {

int depth = 0;
bool held = false;
std::function<void(const std::string&)> heldEnded;
const void* heldOwner = nullptr;
std::deque<std::function<void()>> waiting;
bool drainPosted = false;
// Tells a posted drain of an earlier Reset that it is stale.
unsigned generation = 0;

// The callers of the lines on the stack, and of the outermost line that
// ended last: the one whose timed work holds the queue after it.
std::vector<std::string> running;
std::uint64_t turn = 0;
std::string lastCaller;
std::string holder;

void Trace(const char* event, const std::string& caller, const std::string& line = {})
{
    static const int out = [] {
        const char* path = std::getenv("TARVELO_LINE_TRACE");
        return path && *path ? platform::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND) : -1;
    }();
    if (out < 0)
        return;
    const std::string record = std::to_string(core::SteadyMs()) + " " + event + " " +
                               (caller.empty() ? std::string("-") : caller) + " " + line + "\n";
    [[maybe_unused]] const auto written = ::write(out, record.data(), record.size());
}

void Drain();

void PostDrain()
{
    if (drainPosted || waiting.empty())
        return;
    drainPosted = true;
    if (!QCoreApplication::instance()) {
        Drain();
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [g = generation] {
        if (g == generation)
            Drain();
    });
}

void Drain()
{
    drainPosted = false;
    // Each turn may take the queue again (its line left timed work); the
    // others go on waiting until that ends.
    while (!LineQueue::Busy() && !waiting.empty()) {
        std::function<void()> turn = std::move(waiting.front());
        waiting.pop_front();
        turn();
    }
}

} // namespace

LineQueue::Running::Running(const std::string& caller, const std::string& line) : line_(line)
{
    if (!Busy())
        ++turn;
    ++depth;
    running.push_back(caller);
    Trace("line", caller, line);
}

LineQueue::Running::~Running()
{
    Trace("done", running.back(), line_);
    if (running.size() == 1)
        lastCaller = running.back();
    running.pop_back();
    if (--depth == 0 && !held)
        PostDrain();
}

bool LineQueue::Busy() { return depth > 0 || held; }

bool LineQueue::LineRunning() { return depth > 0; }

std::uint64_t LineQueue::CurrentTurn() { return Busy() ? turn : 0; }

void LineQueue::HoldForTimedWork(std::function<void(const std::string&)> ended, const void* owner)
{
    held = true;
    heldEnded = std::move(ended);
    heldOwner = owner;
    holder = lastCaller;
    Trace("hold", holder);
}

bool LineQueue::HeldForTimedWork() { return held; }

bool LineQueue::HeldBy(const void* owner) { return held && heldOwner == owner; }

void LineQueue::TimedWorkEnded(const std::string& failure)
{
    if (!held)
        return;
    held = false;
    heldOwner = nullptr;
    Trace("free", holder);
    std::function<void(const std::string&)> ended = std::move(heldEnded);
    heldEnded = nullptr;
    if (ended)
        ended(failure);
    if (!Busy())
        PostDrain();
}

void LineQueue::Release(const void* owner)
{
    if (!HeldBy(owner))
        return;
    held = false;
    heldOwner = nullptr;
    Trace("free", holder);
    heldEnded = nullptr;
    PostDrain();
}

void LineQueue::WhenFree(std::function<void()> turn)
{
    waiting.push_back(std::move(turn));
    if (!Busy())
        PostDrain();
}

bool LineQueue::AnyoneWaiting() { return !waiting.empty(); }

void LineQueue::Reset()
{
    ++generation;
    held = false;
    heldOwner = nullptr;
    heldEnded = nullptr;
    waiting.clear();
    drainPosted = false;
}

} // namespace script

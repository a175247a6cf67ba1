#include "script/line_queue_qt.h"

#include <QCoreApplication>
#include <QTimer>

#include <deque>
#include <utility>

namespace script {

namespace {

int depth = 0;
bool held = false;
std::function<void()> heldEnded;
const void* heldOwner = nullptr;
std::deque<std::function<void()>> waiting;
bool drainPosted = false;
// Tells a posted drain of an earlier Reset that it is stale.
unsigned generation = 0;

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

LineQueue::Running::Running() { ++depth; }

LineQueue::Running::~Running()
{
    if (--depth == 0 && !held)
        PostDrain();
}

bool LineQueue::Busy() { return depth > 0 || held; }

bool LineQueue::LineRunning() { return depth > 0; }

void LineQueue::HoldForTimedWork(std::function<void()> ended, const void* owner)
{
    held = true;
    heldEnded = std::move(ended);
    heldOwner = owner;
}

bool LineQueue::HeldForTimedWork() { return held; }

bool LineQueue::HeldBy(const void* owner) { return held && heldOwner == owner; }

void LineQueue::TimedWorkEnded()
{
    if (!held)
        return;
    held = false;
    heldOwner = nullptr;
    std::function<void()> ended = std::move(heldEnded);
    heldEnded = nullptr;
    if (ended)
        ended();
    if (!Busy())
        PostDrain();
}

void LineQueue::Release(const void* owner)
{
    if (!HeldBy(owner))
        return;
    held = false;
    heldOwner = nullptr;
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

/*
 * Answers who is asking in a fixed order: a line running now on the main thread, then the caller
 * handed to this thread, and for Quiet last the user's settings. TakeImageCaller freezes both
 * answers.
 */
#include "core/caller.h"

#include <atomic>

#include "platform/main_thread.h"

namespace core {

namespace {

// The caller handed to this thread with its image (none: not an image's).
thread_local bool threadHasCaller = false;
thread_local ImageCaller threadCaller;
std::atomic<bool (*)()> lineRuns{nullptr};

bool LineRunsNow()
{
    // Loaded once, so the null test and the call use the same pointer.
    bool (*const asker)() = lineRuns.load();
    return asker != nullptr && platform::OnMainThread() && asker();
}

} // namespace

void SetLineRunsAsker(bool (*asker)()) { lineRuns = asker; }

bool UserQuiet() { return InterpreterActive.load() != 0 || NoMessagesSetting.load() != 0; }

bool ScriptAsks()
{
    if (LineRunsNow())
        return true;
    return threadHasCaller && threadCaller.script;
}

bool Quiet()
{
    if (LineRunsNow())
        return true;
    if (threadHasCaller)
        return threadCaller.quiet;
    return UserQuiet();
}

ImageCaller TakeImageCaller() { return {ScriptAsks(), Quiet()}; }

TImageCallerScope::TImageCallerScope(ImageCaller caller) : hadCaller_(threadHasCaller), previous_(threadCaller)
{
    threadHasCaller = true;
    threadCaller = caller;
}

TImageCallerScope::~TImageCallerScope()
{
    // Restoring the saved pair lets scopes nest.
    threadHasCaller = hadCaller_;
    threadCaller = previous_;
}

} // namespace core

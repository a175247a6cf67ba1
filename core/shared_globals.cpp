#include "core/shared_globals.h"

#include "platform/main_thread.h"

#include "core/string_list.h"

#include <utility>

namespace core {

std::atomic<int> InterpreterActive{0};
StringList* InterpreterErrors = nullptr;
StringList* TimerTrace = nullptr;
int SettingsChecked = 0;
std::atomic<int> StopFlag{0};
std::atomic<int> NoMessagesSetting{0};

namespace {

long long errorsAdded = 0;
long long textsTold = 0;
std::string& LastTold()
{
    static std::string text;
    return text;
}

// A list that keeps its newest `kept` lines.
void AddKeepingNewest(StringList& list, std::string line, int kept)
{
    while (list.Count() >= kept && list.Count() > 0)
        list.Delete(0);
    list.Add(std::move(line));
}

} // namespace

void NoteToldText(const std::string& text)
{
    // An image's read-out thread tells its texts through the main thread,
    // which keeps the lists the script and the windows read.
    if (!platform::OnMainThread() && platform::HasMainThreadPoster())
        return platform::PostToMain([text] { NoteToldText(text); });
    LastTold() = text;
    ++textsTold;
}

long long TextsTold() { return textsTold; }

const std::string& LastToldText() { return LastTold(); }

namespace {
thread_local int errorListSilenced = 0;
} // namespace

TErrorListSilence::TErrorListSilence() { ++errorListSilenced; }
TErrorListSilence::~TErrorListSilence() { --errorListSilenced; }

void AddInterpreterError(const std::string& text)
{
    if (errorListSilenced > 0)
        return NoteToldText(text);
    if (!platform::OnMainThread() && platform::HasMainThreadPoster())
        return platform::PostToMain([text] { AddInterpreterError(text); });
    NoteToldText(text);
    if (!InterpreterErrors)
        return;
    AddKeepingNewest(*InterpreterErrors, text, kInterpreterErrorsKept);
    ++errorsAdded;
}

long long InterpreterErrorsAdded() { return errorsAdded; }

void AddTimerTrace(const std::string& name, const std::string& timeText)
{
    // A read-out thread's line (the end of a stare's exposure) joins the
    // list on the main thread, where the timers add theirs and the trace is
    // read; its time is the moment it was taken.
    if (!platform::OnMainThread() && platform::HasMainThreadPoster())
        return platform::PostToMain([line = name + timeText] { AddTimerTrace(line, ""); });
    if (TimerTrace)
        AddKeepingNewest(*TimerTrace, name + timeText, kTimerTraceKept);
}

namespace {
std::function<void()>& SettingsFollower()
{
    static std::function<void()> follower;
    return follower;
}
} // namespace

void SetSettingsFollower(std::function<void()> follower) { SettingsFollower() = std::move(follower); }

void TellSettingsChanged()
{
    if (SettingsFollower()) SettingsFollower()();
}

} // namespace core

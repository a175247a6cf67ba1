#pragma once
// The flags and lists every subsystem shares. The main window owns them:
// it creates the two lists at its creation and frees them at its end;
// tests set them up in their fixtures. Everything here belongs to the GUI
// thread.

#include <atomic>
#include <functional>
#include <string>

namespace core {

class StringList;

// The user's quiet setting: not 0 while the program runs unattended, from
// the start when the command line holds "LoadCommandFile" until the user
// ticks "disable Interpreter". Only those two write it. Whether boxes are
// kept away now is asked of the caller whose work runs (core/caller.h
// Quiet): a script line is quiet whatever this holds, the user's own action
// while this (or NoMessagesSetting) is set. Quiet boxes go to
// InterpreterErrors instead of being shown (core/messages.h), so an
// unattended run never stops on one.
extern std::atomic<int> InterpreterActive;

// The error list: collects driver and readiness errors while the quiet flag
// is set. Only appended to; when absent (null) nothing is appended. An
// unattended night may add to it without end: it keeps the newest
// kInterpreterErrorsKept entries.
extern StringList* InterpreterErrors;
constexpr int kInterpreterErrorsKept = 1000;

// The trace list of timer events: one line per timer tick, the handler's
// name followed by the clock's "hh:mm:ss.hh". May be absent (null). It
// keeps the newest kTimerTraceKept lines.
extern StringList* TimerTrace;
constexpr int kTimerTraceKept = 1000;

// 1 after the user opened the settings form by the main window's
// "Settings" button or menu; cleared when the user looks at the camera
// information or makes a link. The user's own image starts only when it is
// set; an image a script line starts does not ask for it (core/caller.h
// ScriptAsks). Nothing a script line runs sets or clears it.
extern int SettingsChecked;

// Set by Esc, stop buttons and driver errors during a read-out; cleared when
// an image starts. Read-out loops test it before every line.
extern std::atomic<int> StopFlag;

// Written only by the script built-in NoMessages: while it is not 0, the
// user's own actions are quiet as in an unattended run (core/caller.h). 0
// at start.
extern std::atomic<int> NoMessagesSetting;

// Appends `text` to InterpreterErrors when the list exists (dropping its
// oldest entry when it holds kInterpreterErrorsKept) and the calling thread
// has not silenced it (TErrorListSilence).
void AddInterpreterError(const std::string& text);
// While one lives, the calling thread's error-list lines are told but not
// listed (a trial header's complaints, reported with the final one).
class TErrorListSilence {
public:
    TErrorListSilence();
    ~TErrorListSilence();
    TErrorListSilence(const TErrorListSilence&) = delete;
    TErrorListSilence& operator=(const TErrorListSilence&) = delete;
};
// How many entries AddInterpreterError has appended since the start: a
// reader that passes new entries on counts with this, as the list's own
// count stops growing once it is full.
long long InterpreterErrorsAdded();

// Every text the program told its user, in a box shown or kept in the error
// list by the quiet flag: a script command that could not do its work names
// the newest one told while it ran as its reason, whoever was watching.
void NoteToldText(const std::string& text);
long long TextsTold();
const std::string& LastToldText();

// Appends `name` directly followed by `timeText` to TimerTrace when the list
// exists (dropping its oldest line when it holds kTimerTraceKept). Called
// on another thread (an image's read-out), the line is handed to the main
// thread, which alone touches the list.
void AddTimerTrace(const std::string& name, const std::string& timeText);

// A command (a script line, an automation call) changed the settings: the
// window that shows them, when it has set a follower, shows them again.
// Main thread.
void SetSettingsFollower(std::function<void()> follower);
void TellSettingsChanged();

} // namespace core

#pragma once
// Whose work runs now, and so whether the program keeps its boxes away.
//
// Each caller of the program answers for its own work: a script line (of
// the command file, the typed line, an event routine, an automation
// client) is quiet while it runs; the user's own action (a click while no
// line runs) is quiet only while the program runs unattended (the quiet
// setting InterpreterActive, from a start with "LoadCommandFile" until
// "disable Interpreter" is ticked) or NoMessages asked it. No caller sets
// a flag for the others: what a line asks ends with the line.
//
// An image keeps the answer of the caller that started it: it takes it at
// its start, its read-out thread and its end answer by it alone (as they
// judge their events on the events taken with the image's settings), so a
// line that ends meanwhile, another caller's line, or a click beside the
// image changes nothing of it.

#include "core/shared_globals.h"

namespace core {

// The answer of a caller, as an image takes it at its start.
struct ImageCaller {
    // A script line started it (else the user's own action).
    bool script = false;
    // Its boxes are kept away.
    bool quiet = false;
};

// The queue of callers (script/line_queue_qt.h), the one place a line
// runs, answers whether a line of some caller runs now; it is there from the
// program's start wherever lines can run. Without it, none does.
void SetLineRunsAsker(bool (*asker)());

// A script line asks what runs now: on the main thread, a line of any
// caller runs (the queue's answer), or the image whose end runs was
// started by one; on a thread handed an image's caller, that image's.
bool ScriptAsks();
// The boxes of what runs now are kept away (core/messages.h): a script
// line's are; the user's own only while the program runs unattended or
// NoMessages asked it (UserQuiet); on a thread handed an image's caller,
// as that image's.
bool Quiet();
// The user's own quiet setting: InterpreterActive or NoMessagesSetting.
bool UserQuiet();

// The answer of whoever asks now, for an image that starts (main thread,
// at the image's start; on a thread handed an image's caller, that one).
ImageCaller TakeImageCaller();

// The calling thread answers ScriptAsks and Quiet as `caller` for the
// guard's life: an image's read-out thread, and its end on the main thread.
class TImageCallerScope {
public:
    explicit TImageCallerScope(ImageCaller caller);
    ~TImageCallerScope();
    TImageCallerScope(const TImageCallerScope&) = delete;
    TImageCallerScope& operator=(const TImageCallerScope&) = delete;

private:
    bool hadCaller_;
    ImageCaller previous_;
};

} // namespace core

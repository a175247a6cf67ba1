#pragma once
// Silences the program's boxes and error-list lines while a trial or
// provisional header is built; what it would complain of is reported with
// the final header.

#include "core/shared_globals.h"
#include "platform/notifier.h"

class TSilentBoxes {
public:
    TSilentBoxes() : scoped_(notifier_), errors_(core::InterpreterErrors) { core::InterpreterErrors = nullptr; }
    ~TSilentBoxes() { core::InterpreterErrors = errors_; }
    TSilentBoxes(const TSilentBoxes&) = delete;
    TSilentBoxes& operator=(const TSilentBoxes&) = delete;

private:
    platform::RecordingNotifier notifier_;
    platform::ScopedNotifier scoped_;
    core::StringList* errors_;
};

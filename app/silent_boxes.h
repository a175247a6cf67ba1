#pragma once
// Silences the program's boxes and error-list lines while a trial or
// provisional header is built; what it would complain of is reported with
// the final header.

#include "core/shared_globals.h"
#include "platform/notifier.h"

// For the calling thread alone: an image's read-out thread silences its own
// boxes, never the windows'.
class TSilentBoxes {
public:
    TSilentBoxes() : scoped_(notifier_) {}
    TSilentBoxes(const TSilentBoxes&) = delete;
    TSilentBoxes& operator=(const TSilentBoxes&) = delete;

private:
    platform::RecordingNotifier notifier_;
    platform::ScopedNotifier scoped_;
    core::TErrorListSilence silence_;
};

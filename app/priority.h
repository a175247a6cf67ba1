#pragma once
// TPriority: the process priority class and the thread priority of the
// read-outs, by the names and values the settings keep (the Windows
// names), set through the platform's priorities (platform/priority.h).
// Before each image the frame sets what the settings ask for; after it the
// default comes back.

#include <string>

class TSetting;
namespace platform {
class Priorities;
}

class TPriority {
public:
    // On the process-wide priorities (platform::CurrentPriorities()).
    TPriority();
    explicit TPriority(platform::Priorities& priorities);

    // The platform call's success. Unknown values set nothing (false).
    bool SetPriorityClass(int value);
    bool SetThreadPriority(int value);
    // The levels set last, as values.
    int GetPriorityClass();
    int GetThreadPriority();

    // The tables: exact, case-sensitive names; -999 for an unknown name,
    // "Error" for an unknown value.
    static int PriorityClassValue(const std::string& name);
    static std::string PriorityClassName(int value);
    static int ThreadPriorityValue(const std::string& name);
    static std::string ThreadPriorityName(int value);

    // False for an unknown name (nothing is set), else the platform call's
    // success.
    bool SetPriorityClassByName(const std::string& name);
    bool SetThreadPriorityByName(const std::string& name);

    // Back to what was found at start: the normal class, then (only when
    // that succeeded) the normal thread priority.
    bool SetDefault();

    // Why the last request was refused ("" after a success); the main
    // window shows it in its status bar.
    const std::string& LastRefusal() const { return refusal_; }

    static constexpr int UnknownName = -999;

private:
    platform::Priorities* priorities_;
    std::string refusal_;
};

// The imaging priority of the settings: the thread priority when
// UseThreadPriority, the class when UsePriorityClass. 1 only when both were
// asked for and both were set, else 0. `refusals` gets the reasons of
// refused requests and of unknown names (the image still runs).
int SetImagingPriority(const TSetting& settings, TPriority& priority, std::string* refusals = nullptr);

// The one priority object of the run, created and freed by the main window.
extern TPriority* Priority1;

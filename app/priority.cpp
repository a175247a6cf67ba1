/*
 * Translates between the Windows priority values and names and the platform's levels, by way of
 * two constant tables. A set request by name goes through the name table to the request by value,
 * which finds the level and hands it to the platform; a miss ends there and the platform is not
 * called. Each set request and SetDefault rewrites refusal_, while the getters and the table
 * lookups leave it alone. SetImagingPriority builds on the by-name requests and collects their
 * refusals.
 */
#include "app/priority.h"

#include <array>

#include "core/settings.h"
#include "platform/priority.h"

TPriority* Priority1 = nullptr;

namespace {

struct ClassEntry {
    const char* name;
    int value;
    platform::ProcessPriority level;
};
// Names and values must stay unique, as every search takes the first match. No row has the value
// 0, so a 0 from GetPriorityClass cannot be mistaken for a class.
constexpr std::array<ClassEntry, 4> Classes = {{
    {"NORMAL_PRIORITY_CLASS", 32, platform::ProcessPriority::Normal},
    {"IDLE_PRIORITY_CLASS", 64, platform::ProcessPriority::Idle},
    {"HIGH_PRIORITY_CLASS", 128, platform::ProcessPriority::High},
    {"REALTIME_PRIORITY_CLASS", 256, platform::ProcessPriority::Realtime},
}};

struct ThreadEntry {
    const char* name;
    int value;
    platform::ThreadPriority level;
};
// Here 0 is a real value, the normal priority. All values lie above UnknownName (-999), so a
// failed name lookup cannot match a row.
constexpr std::array<ThreadEntry, 7> Threads = {{
    {"THREAD_PRIORITY_IDLE", -15, platform::ThreadPriority::Idle},
    {"THREAD_PRIORITY_LOWEST", -2, platform::ThreadPriority::Lowest},
    {"THREAD_PRIORITY_BELOW_NORMAL", -1, platform::ThreadPriority::BelowNormal},
    {"THREAD_PRIORITY_NORMAL", 0, platform::ThreadPriority::Normal},
    {"THREAD_PRIORITY_ABOVE_NORMAL", 1, platform::ThreadPriority::AboveNormal},
    {"THREAD_PRIORITY_HIGHEST", 2, platform::ThreadPriority::Highest},
    {"THREAD_PRIORITY_TIME_CRITICAL", 15, platform::ThreadPriority::TimeCritical},
}};

// The result points into the table itself, so the table must outlive it; both tables here are
// constants that live as long as the program. Null means no row matched.
template <class Table>
auto FindValue(const Table& table, int value) -> decltype(&table[0])
{
    for (const auto& entry : table)
        if (entry.value == value) return &entry;
    return nullptr;
}

template <class Table>
auto FindName(const Table& table, const std::string& name) -> decltype(&table[0])
{
    for (const auto& entry : table)
        if (name == entry.name) return &entry;
    return nullptr;
}

} // namespace

// Null stands for the process-wide priorities. Of() looks them up at each call, not here.
TPriority::TPriority() : priorities_(nullptr) {}
// Only the address is kept, so the caller's object must outlive this one.
TPriority::TPriority(platform::Priorities& priorities) : priorities_(&priorities) {}

namespace {
platform::Priorities& Of(platform::Priorities* p) { return p != nullptr ? *p : platform::CurrentPriorities(); }
} // namespace

bool TPriority::SetPriorityClass(int value)
{
    const auto* entry = FindValue(Classes, value);
    if (entry == nullptr) {
        // The spaces at both ends keep reasons apart when SetImagingPriority appends one directly
        // to another. The value 33 gives " Unknown priority class 33 ".
        refusal_ = " Unknown priority class " + std::to_string(value) + " ";
        return false;
    }
    platform::Priorities& p = Of(priorities_);
    const bool ok = p.SetProcessPriority(entry->level);
    // The error is read from the same object straight after its failed call; a success clears the
    // reason of an earlier refusal.
    refusal_ = ok ? "" : p.LastError();
    return ok;
}

bool TPriority::SetThreadPriority(int value)
{
    const auto* entry = FindValue(Threads, value);
    if (entry == nullptr) {
        refusal_ = " Unknown thread priority " + std::to_string(value) + " ";
        return false;
    }
    platform::Priorities& p = Of(priorities_);
    const bool ok = p.SetThreadPriority(entry->level);
    refusal_ = ok ? "" : p.LastError();
    return ok;
}

int TPriority::GetPriorityClass()
{
    const auto level = Of(priorities_).GetProcessPriority();
    for (const auto& entry : Classes)
        if (entry.level == level) return entry.value;
    // A level without a row gives 0, for which PriorityClassName answers "Error".
    return 0;
}

int TPriority::GetThreadPriority()
{
    const auto level = Of(priorities_).GetThreadPriority();
    for (const auto& entry : Threads)
        if (entry.level == level) return entry.value;
    return 0;
}

int TPriority::PriorityClassValue(const std::string& name)
{
    const auto* entry = FindName(Classes, name);
    return entry != nullptr ? entry->value : UnknownName;
}

std::string TPriority::PriorityClassName(int value)
{
    const auto* entry = FindValue(Classes, value);
    return entry != nullptr ? entry->name : "Error";
}

int TPriority::ThreadPriorityValue(const std::string& name)
{
    const auto* entry = FindName(Threads, name);
    return entry != nullptr ? entry->value : UnknownName;
}

std::string TPriority::ThreadPriorityName(int value)
{
    const auto* entry = FindValue(Threads, value);
    return entry != nullptr ? entry->name : "Error";
}

bool TPriority::SetPriorityClassByName(const std::string& name)
{
    // The name is tested first so that the refusal can quote it. Without this, UnknownName would
    // go on as a value and the reason would speak of class -999.
    if (FindName(Classes, name) == nullptr) {
        refusal_ = " Unknown priority class \"" + name + "\" ";
        return false;
    }
    return SetPriorityClass(PriorityClassValue(name));
}

bool TPriority::SetThreadPriorityByName(const std::string& name)
{
    if (FindName(Threads, name) == nullptr) {
        refusal_ = " Unknown thread priority \"" + name + "\" ";
        return false;
    }
    return SetThreadPriority(ThreadPriorityValue(name));
}

bool TPriority::SetDefault()
{
    platform::Priorities& p = Of(priorities_);
    // The platform's default is what was found at start, for both levels.
    const bool ok = p.RestoreDefault();
    refusal_ = ok ? "" : p.LastError();
    return ok;
}

int SetImagingPriority(const TSetting& settings, TPriority& priority, std::string* refusals)
{
    // A side that was not asked for stays false. With only UseThreadPriority on, a successful
    // request therefore still returns 0 and adds nothing to the refusals. The second request is
    // made even when the first was refused.
    bool threadSet = false, classSet = false;
    if (settings.UseThreadPriority) {
        threadSet = priority.SetThreadPriorityByName(settings.ThreadPriority);
        if (!threadSet && refusals != nullptr) *refusals += priority.LastRefusal();
    }
    if (settings.UsePriorityClass) {
        classSet = priority.SetPriorityClassByName(settings.PriorityClass);
        if (!classSet && refusals != nullptr) *refusals += priority.LastRefusal();
    }
    return threadSet && classSet ? 1 : 0;
}

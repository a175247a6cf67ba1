#include "core/shared_globals.h"

#include "core/string_list.h"

namespace core {

int InterpreterActive = 0;
StringList* InterpreterErrors = nullptr;
StringList* TimerTrace = nullptr;
int SettingsChecked = 0;
int StopFlag = 0;
int NoMessagesSetting = 0;

void AddInterpreterError(const std::string& text)
{
    if (InterpreterErrors)
        InterpreterErrors->Add(text);
}

void AddTimerTrace(const std::string& name, const std::string& timeText)
{
    if (TimerTrace)
        TimerTrace->Add(name + timeText);
}

} // namespace core

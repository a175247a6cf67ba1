#pragma once
// What the files of the main window (main_window*.cpp) share: the text
// conversions between the window's Latin-1 strings and Qt, and the clock
// time the timer trace lines carry. Only those files include it.

#include <QString>

#include <string>

#include "core/program_clock.h"
#include "core/shared_globals.h"

namespace main_window_internal {

inline QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
inline std::string S(const QString& text) { return text.toLatin1().toStdString(); }

inline std::string ClockTime()
{
    return core::MainTimeDate ? core::MainTimeDate->GetTimeStringHundredths() : "";
}

} // namespace main_window_internal

#pragma once
// The script's time built-ins: "AddSecondsTime", "AddSecondsDate" and
// "GetJulianDay" on the program's date and time texts ("mm/dd/yy",
// "hh:mm:ss.hh"), and the synchronised waits "WaitDTime_Sync2",
// "WaitSec_Sync1", "WaitRa_Sync1" and "WaitRaMod_Sync2", which hold their
// line until the moment has come on the program clock (MainTimeDate) while
// the program's events go on (script/script_wait.h).
//
// The RA waits turn the telescope reference of Sett1 (RightAscensionBegin
// at RATime, RADate, in RAMinAheadUT) with FileInfo1's sidereal time; the
// clock's texts count in its own minutes ahead of UT. Without a reference
// (740 or more) there is no moment to wait for: a line in the error list,
// no wait. A wait that the program's end breaks off says so there too.

#include <span>

#include "script/builtins.h"

namespace script {

std::span<const Builtin> TimeBuiltins();

// The target of "WaitRaMod_Sync2": the next multiple of `step` above
// `raNow`, plus `offset`; a step of 0 gives raNow + offset. Not reduced to
// [0, 360).
long double RaModTarget(long double raNow, long double step, long double offset);

} // namespace script

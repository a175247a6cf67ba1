#include "app/sntp_image_link.h"

#include <algorithm>

#include "core/shared_globals.h"
#include "timesync/sntp_form.h"

bool TSntpFormLink::TarveloSetTimer() const { return form_.Client().TarveloSetTimer != 0; }
bool TSntpFormLink::TarveloCalibrateTimer() const { return form_.Client().TarveloCalibrateTimer != 0; }
bool TSntpFormLink::TarveloWriteOffsetFile() const { return form_.Client().TarveloWriteOffsetFile != 0; }
int TSntpFormLink::TarveloWriteOffsetFileAtLine() const { return form_.Client().TarveloWriteOffsetFileAtLine; }
double TSntpFormLink::SecToDail() const { return form_.Client().SecToDail; }
bool TSntpFormLink::CalibrateFrq() const { return form_.Client().CalibrateFrq != 0; }
void TSntpFormLink::SaveCallFlags() { form_.Client().SaveCallFlags(); }
void TSntpFormLink::RestoreCallFlags() { form_.Client().RestoreCallFlags(); }

void TSntpFormLink::SetCallFlags(bool setTimer, bool calibrate, bool writeAtLine, bool writeOffsetFile)
{
    timesync::TSNTPClient& c = form_.Client();
    c.SetTimerI = setTimer ? 1 : 0;
    c.CalibrateFrq = calibrate ? 1 : 0;
    c.WriteAtLine = writeAtLine ? 1 : 0;
    c.WriteOffsetFile = writeOffsetFile ? 1 : 0;
}

void TSntpFormLink::SetLineNumber(int line) { form_.SetLineNumber(line); }

int TSntpFormLink::WaitLimitSeconds() const
{
    int checked = 0;
    const timesync::TServers& servers = form_.Client().Servers;
    for (int i = 0; i < servers.Count(); ++i) checked += servers.At(i).Checked != 0;
    return checked * 5 + std::max(0, form_.Client().SecToDail) + 5;
}

void TSntpFormLink::GetTime()
{
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(WaitLimitSeconds());
    gaveUp_ = false;
    form_.GetTime();
}

bool TSntpFormLink::Done() const
{
    if (form_.Done()) return true;
    if (gaveUp_) return true;
    if (deadline_ == std::chrono::steady_clock::time_point{} || std::chrono::steady_clock::now() < deadline_)
        return false;
    gaveUp_ = true;
    const std::string text = "SNTP: no time after " + std::to_string(WaitLimitSeconds()) +
                             " s, the image starts without it";
    form_.ShowStatus(text);
    core::AddInterpreterError(text);
    return true;
}

void TSntpFormLink::AutoConnect() { form_.AutoConnect(); }

std::string TSntpFormLink::ClockSetProblem() const
{
    if (gaveUp_) return "no time after " + std::to_string(WaitLimitSeconds()) + " s";
    return form_.Client().ClockSetProblem;
}

void TSntpFormLink::CloseOffsetFile()
{
    form_.CloseOffsetFile();
    form_.OffsetFileName = form_.DefaultOffsetFileName();
}

void TSntpFormLink::SetOffsetFileName(const std::string& name) { form_.OffsetFileName = name; }

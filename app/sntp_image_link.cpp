#include "app/sntp_image_link.h"

#include <algorithm>
#include <thread>

#include "platform/main_thread.h"
#include "core/shared_globals.h"
#include "timesync/sntp_form.h"

// The SNTP window lives on the windows' thread; a drift scan read on its
// own thread asks it there and waits for the answer.

bool TSntpFormLink::TarveloSetTimer() const { return platform::AnswerOnMain([&] { return form_.Client().TarveloSetTimer != 0; }); }
bool TSntpFormLink::TarveloCalibrateTimer() const { return platform::AnswerOnMain([&] { return form_.Client().TarveloCalibrateTimer != 0; }); }
bool TSntpFormLink::TarveloWriteOffsetFile() const { return platform::AnswerOnMain([&] { return form_.Client().TarveloWriteOffsetFile != 0; }); }
int TSntpFormLink::TarveloWriteOffsetFileAtLine() const { return platform::AnswerOnMain([&] { return form_.Client().TarveloWriteOffsetFileAtLine; }); }
double TSntpFormLink::SecToDail() const { return platform::AnswerOnMain([&] { return form_.Client().SecToDail; }); }
bool TSntpFormLink::WriteOffsetFile() const { return platform::AnswerOnMain([&] { return form_.Client().WriteOffsetFile != 0; }); }
bool TSntpFormLink::CalibrateFrq() const { return platform::AnswerOnMain([&] { return form_.Client().CalibrateFrq != 0; }); }
void TSntpFormLink::SaveCallFlags() { platform::AnswerOnMain([&] { form_.Client().SaveCallFlags(); }); }
void TSntpFormLink::RestoreCallFlags() { platform::AnswerOnMain([&] { form_.Client().RestoreCallFlags(); }); }

void TSntpFormLink::SetCallFlags(bool setTimer, bool calibrate, bool writeAtLine, bool writeOffsetFile)
{
    platform::AnswerOnMain([&] {
        timesync::TSNTPClient& c = form_.Client();
        c.SetTimerI = setTimer ? 1 : 0;
        c.CalibrateFrq = calibrate ? 1 : 0;
        c.WriteAtLine = writeAtLine ? 1 : 0;
        c.WriteOffsetFile = writeOffsetFile ? 1 : 0;
    });
}

// The steps a scan takes at its lines are handed over without waiting: the
// read-out goes on with its next line at once (Done, asked afterwards, comes
// after them in the same queue).
void TSntpFormLink::SetLineNumber(int line)
{
    platform::PostToMain([this, line] { form_.SetLineNumber(line); });
}

int TSntpFormLink::WaitLimitSeconds() const
{
    int checked = 0;
    const timesync::TServers& servers = form_.Client().Servers;
    for (int i = 0; i < servers.Count(); ++i) checked += servers.At(i).Checked != 0;
    return checked * 5 + std::max(0, form_.Client().SecToDail) + 5;
}

void TSntpFormLink::GetTime()
{
    platform::PostToMain([this] {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(WaitLimitSeconds());
        gaveUp_ = false;
        form_.GetTime();
    });
}

void TSntpFormLink::GetTimeAtLine(int line)
{
    readingLine_->store(line);
    platform::PostToMain([this, reading = readingLine_] {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(WaitLimitSeconds());
        gaveUp_ = false;
        form_.GetTimeAtLine([reading] { return reading->load(); });
    });
}

bool TSntpFormLink::Done() const
{
    if (!platform::OnMainThread()) {
        // Asked again and again while the image waits for its cycle: the
        // read-out thread paces its asking, the window answers between.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return platform::AnswerOnMain([&] { return Done(); });
    }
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

void TSntpFormLink::AutoConnect()
{
    platform::PostToMain([this] { form_.AutoConnect(); });
}

std::string TSntpFormLink::ClockSetProblem() const
{
    if (!platform::OnMainThread()) return platform::AnswerOnMain([&] { return ClockSetProblem(); });
    if (gaveUp_) return "no time after " + std::to_string(WaitLimitSeconds()) + " s";
    return form_.Client().ClockSetProblem;
}

void TSntpFormLink::CloseOffsetFile()
{
    platform::AnswerOnMain([&] { form_.CloseLineOffsetFile(); });
}

void TSntpFormLink::SetOffsetFileName(const std::string& name)
{
    platform::AnswerOnMain([&] {
        form_.CloseLineOffsetFile();
        form_.LineOffsetFileName = name;
    });
}

#include "app/sntp_image_link.h"

#include <algorithm>
#include <mutex>

#include <QTimer>

#include "platform/main_thread.h"
#include "core/shared_globals.h"
#include "timesync/sntp_form.h"

// The SNTP window lives on the windows' thread; a drift scan read on its
// own thread never waits for that thread. It reads the window's settings
// as they were taken at the image's start, hands its steps over without
// waiting (in their order), and reads a cycle's end from a flag the
// windows' thread sets when it sees the cycle end.

void TSntpFormLink::TakeAtImageStart()
{
    const timesync::TSNTPClient& c = form_.Client();
    setTimer_.store(c.TarveloSetTimer != 0);
    calibrateTimer_.store(c.TarveloCalibrateTimer != 0);
    writeOffsetFile_.store(c.TarveloWriteOffsetFile != 0);
    writeOffsetFileAtLine_.store(c.TarveloWriteOffsetFileAtLine);
    secToDail_.store(c.SecToDail);
    generalOffsetFile_.store(c.WriteOffsetFile != 0);
    calibrateFrq_.store(c.CalibrateFrq != 0);
}

bool TSntpFormLink::TarveloSetTimer() const
{
    return platform::OnMainThread() ? form_.Client().TarveloSetTimer != 0 : setTimer_.load();
}
bool TSntpFormLink::TarveloCalibrateTimer() const
{
    return platform::OnMainThread() ? form_.Client().TarveloCalibrateTimer != 0 : calibrateTimer_.load();
}
bool TSntpFormLink::TarveloWriteOffsetFile() const
{
    return platform::OnMainThread() ? form_.Client().TarveloWriteOffsetFile != 0 : writeOffsetFile_.load();
}
int TSntpFormLink::TarveloWriteOffsetFileAtLine() const
{
    return platform::OnMainThread() ? form_.Client().TarveloWriteOffsetFileAtLine : writeOffsetFileAtLine_.load();
}
double TSntpFormLink::SecToDail() const
{
    return platform::OnMainThread() ? form_.Client().SecToDail : secToDail_.load();
}
bool TSntpFormLink::WriteOffsetFile() const
{
    return platform::OnMainThread() ? form_.Client().WriteOffsetFile != 0 : generalOffsetFile_.load();
}
bool TSntpFormLink::CalibrateFrq() const
{
    return platform::OnMainThread() ? form_.Client().CalibrateFrq != 0 : calibrateFrq_.load();
}
void TSntpFormLink::SaveCallFlags()
{
    platform::PostToMain([this] { form_.Client().SaveCallFlags(); });
}
void TSntpFormLink::RestoreCallFlags()
{
    platform::PostToMain([this] { form_.Client().RestoreCallFlags(); });
}

void TSntpFormLink::SetCallFlags(bool setTimer, bool calibrate, bool writeAtLine, bool writeOffsetFile)
{
    calibrateFrq_.store(calibrate);
    platform::PostToMain([this, setTimer, calibrate, writeAtLine, writeOffsetFile] {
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
    // Not done from now on, whoever asks before the windows' thread has
    // started the cycle.
    const unsigned cycle = ++cycle_;
    cycleDone_->store(false);
    platform::PostToMain([this, cycle] {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(WaitLimitSeconds());
        gaveUp_ = false;
        form_.GetTime();
        WatchCycle(cycle);
    });
}

void TSntpFormLink::GetTimeAtLine(int line)
{
    readingLine_->store(line);
    const unsigned cycle = ++cycle_;
    cycleDone_->store(false);
    platform::PostToMain([this, cycle, reading = readingLine_] {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(WaitLimitSeconds());
        gaveUp_ = false;
        form_.GetTimeAtLine([reading] { return reading->load(); });
        WatchCycle(cycle);
    });
}

void TSntpFormLink::WatchCycle(unsigned cycle)
{
    // A later cycle has its own watch.
    if (cycle != cycle_.load())
        return;
    if (Done()) {
        {
            std::lock_guard lock(problemLock_);
            problem_ = ClockSetProblem();
        }
        cycleDone_->store(true);
        return;
    }
    QTimer::singleShot(kWatchMs, &form_, [this, cycle, alive = std::weak_ptr<std::atomic<bool>>(cycleDone_)] {
        if (!alive.expired())
            WatchCycle(cycle);
    });
}

bool TSntpFormLink::Done() const
{
    // The read-out thread reads what the windows' thread saw.
    if (!platform::OnMainThread())
        return cycleDone_->load();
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
    if (!platform::OnMainThread()) {
        std::lock_guard lock(problemLock_);
        return problem_;
    }
    if (gaveUp_) return "no time after " + std::to_string(WaitLimitSeconds()) + " s";
    return form_.Client().ClockSetProblem;
}

void TSntpFormLink::CloseOffsetFile()
{
    platform::PostToMain([this] { form_.CloseLineOffsetFile(); });
}

void TSntpFormLink::SetOffsetFileName(const std::string& name)
{
    platform::PostToMain([this, name] {
        form_.CloseLineOffsetFile();
        form_.LineOffsetFileName = name;
    });
}

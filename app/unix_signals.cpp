#include "app/unix_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include "app/growing_image.h"
#include "core/ending_signal.h"
#include "core/message_log.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"

namespace {

// The signals that end a session in order: a kill's SIGTERM, Ctrl+C's
// SIGINT, and SIGHUP when the observer's terminal closes.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write to descriptors; the event loop and the
// watchdog do the rest.
int signalPipe[2] = {-1, -1};
// To the watchdog: the number of the first signal.
int watchPipe[2] = {-1, -1};
// To the watchdog: its watcher ends.
int stopPipe[2] = {-1, -1};
std::atomic<int> signalsSeen{0};
// The first signal's number, for the exit status of a run it stopped.
std::atomic<int> firstSignal{0};
// The event loop has taken the signal: the orderly end is under way.
std::atomic<bool> signalTaken{false};
// The running time of the thread whose event loop takes the signal.
clockid_t mainThreadClock = CLOCK_MONOTONIC;
// That thread, and the read-out thread of the image being taken, which
// writes its lines: an end at once is made on the thread that writes the
// images, where no write of lines can follow it.
std::atomic<long> mainThreadId{0};
std::atomic<long> writerThreadId{0};
// The handlers were installed by CatchEndingSignals for the watcher to come.
bool caughtEarly = false;
// The settings were saved once the signal was taken; else an end at once
// names the files it leaves unsaved, from a text made beforehand (a signal
// handler may only write).
std::atomic<bool> settingsSaved{false};
char unsavedText[4096];
std::atomic<bool> unsavedTextReady{false};

// Seconds of running time the main thread has had: on a loaded machine it
// grows slower than the wall clock, in a tight loop as fast.
double MainThreadSeconds()
{
    timespec now {};
    ::clock_gettime(mainThreadClock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void Say(const char* text)
{
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, text, std::strlen(text));
}

// An end at once leaves the settings of the session as they were saved
// last: each file not saved since the signal is named, so the observer
// knows which settings the next start will not have.
void SayUnsavedSettings()
{
    if (settingsSaved.load() || !unsavedTextReady.load(std::memory_order_acquire))
        return;
    Say(unsavedText);
}

// The watchdog ends the program: the handler it sends the signal to exits
// with the first signal's status (the watchdog has said why).
std::atomic<bool> endByWatchdog{false};

// The signal to the thread that writes the images (the read-out thread
// while one runs, else the main thread), by its thread id: a thread that
// has ended meanwhile is no target, and the main thread takes it instead.
void SendToWriter(int signal)
{
    const long writer = writerThreadId.load();
    if (writer != 0 && ::syscall(SYS_tgkill, ::getpid(), writer, signal) == 0) return;
    [[maybe_unused]] const long sent = ::syscall(SYS_tgkill, ::getpid(), mainThreadId.load(), signal);
}

void OnSignal(int signal)
{
    if (signalsSeen.fetch_add(1) >= 1) {
        // Asked again: the asker will not wait for the orderly end. It is
        // made on the thread that writes the images (an image's read-out
        // thread while one runs, else the main thread).
        const long writer = writerThreadId != 0 ? writerThreadId.load() : mainThreadId.load();
        if (writer != 0 && ::syscall(SYS_gettid) != writer) {
            signalsSeen.fetch_sub(1);
            SendToWriter(signal);
            return;
        }
        const bool watchdog = endByWatchdog.load();
        if (!watchdog) Say("Tarvelo: signal received again, ending at once\n");
        SayUnsavedSettings();
        // The image being taken is left as FITS, its journals for the next
        // start: here, between two writes of the thread that writes it,
        // never in the middle of one nor beside a close.
        BringGrowingImagesInStep(STDERR_FILENO);
        if (watchdog) ::_exit(128 + firstSignal.load());
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    firstSignal = signal;
    core::SetEndingSignal(signal);
    // Lines that wait (a sleep, a child process) end now, not when the
    // event loop next turns: they hold it.
    core::SetSessionEnding(true);
    char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[0], &c, 1);
    const char number = static_cast<char>(signal);
    [[maybe_unused]] auto m = ::write(watchPipe[1], &number, 1);
}

void Drain(int fd)
{
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

void NoteImageWriterThread(bool writing)
{
    if (writing) {
        writerThreadId = ::syscall(SYS_gettid);
    } else {
        writerThreadId = 0;
    }
}

void CatchEndingSignals()
{
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    if (watchPipe[0] < 0 && ::pipe2(watchPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    // Each session counts its own signals.
    Drain(watchPipe[0]);
    Drain(stopPipe[0]);
    signalsSeen = 0;
    firstSignal = 0;
    core::SetEndingSignal(0);
    core::SetSessionEnding(false);
    signalTaken = false;
    endByWatchdog = false;
    settingsSaved = false;
    unsavedTextReady = false;
    mainThreadId = ::syscall(SYS_gettid);
    if (::pthread_getcpuclockid(::pthread_self(), &mainThreadClock) != 0)
        mainThreadClock = CLOCK_MONOTONIC;

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int signal : kEndingSignals) sigaction(signal, &sa, nullptr);
    caughtEarly = true;
}

void ReleaseEndingSignals()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (int signal : kEndingSignals) sigaction(signal, &sa, nullptr);
    caughtEarly = false;
    if (const int signal = firstSignal.load(); signal != 0)
        ::raise(signal);
}

void UnixSignalWatcher::SetSettingsFiles(const std::vector<std::string>& paths)
{
    unsavedTextReady.store(false, std::memory_order_release);
    std::string text;
    for (const std::string& path : paths)
        text += "Tarvelo: " + path + " not saved: the end was forced before the settings were saved\n";
    if (text.size() >= sizeof unsavedText)
        text.resize(sizeof unsavedText - 1);
    std::memcpy(unsavedText, text.c_str(), text.size() + 1);
    unsavedTextReady.store(!text.empty(), std::memory_order_release);
}

UnixSignalWatcher::UnixSignalWatcher(QWidget* window, QObject* parent)
    : QObject(parent), window_(window)
{
    // A signal caught since the program's first moment is kept: the
    // watcher ends the session with it.
    if (!caughtEarly)
        CatchEndingSignals();
    caughtEarly = false;
    if (signalPipe[0] < 0 || watchPipe[0] < 0 || stopPipe[0] < 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignalWatcher::SignalArrived);
    watchdog_ = std::thread([this] { Watch(); });
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (int signal : kEndingSignals) sigaction(signal, &sa, nullptr);
    if (watchdog_.joinable()) {
        char c = 1;
        [[maybe_unused]] auto n = ::write(stopPipe[1], &c, 1);
        watchdog_.join();
    }
    if (&platform::CurrentNotifier() == &unattended_)
        platform::InstallNotifier(nullptr);
}

void UnixSignalWatcher::Watch()
{
    pollfd fds[2] = {{stopPipe[0], POLLIN, 0}, {watchPipe[0], POLLIN, 0}};
    int signal = 0;
    while (signal == 0) {
        if (::poll(fds, 2, -1) < 0)
            continue;  // interrupted by the signal itself
        if (fds[0].revents != 0)
            return;
        char number = 0;
        if (fds[1].revents != 0 && ::read(watchPipe[0], &number, 1) == 1)
            signal = number;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    // An image still being read (a stare's chip read to its end) is no end
    // that takes too long: the bound counts from its last line.
    const auto linesRead = [] {
        return driver::CommandsServed(sbig::CC_READOUT_LINE) + driver::CommandsServed(sbig::CC_DUMP_LINES);
    };
    std::int64_t lastLines = linesRead();
    // A program kept busy without turning its event loop (a tight loop)
    // has spent the bound of its own running time on it; one that only
    // waits for the processor on a loaded machine has not, and its loop
    // takes the signal when it next turns.
    const double ranBefore = MainThreadSeconds();
    for (;;) {
        if (::poll(fds, 1, 100) > 0 && fds[0].revents != 0)
            return;
        if (const std::int64_t lines = linesRead(); lines != lastLines) {
            lastLines = lines;
            start = Clock::now();
        }
        const auto waited = Clock::now() - start;
        const bool untaken = !signalTaken && MainThreadSeconds() - ranBefore > kTakenWithinSeconds;
        if (untaken || waited > std::chrono::seconds(kEndedWithinSeconds)) {
            Say(untaken ? "Tarvelo: the program did not take the signal in time, ending at once\n"
                        : "Tarvelo: the end after the signal took too long, ending at once\n");
            // The end at once is made by the thread that writes the images,
            // in its signal handler: from here it would meet a write of
            // lines or a close of the file under way.
            endByWatchdog = true;
            SendToWriter(signal);
            // A thread held where no signal reaches it (a write to a
            // stalled disk) is not waited for long.
            if (::poll(fds, 1, kWriterEndsWithinSeconds * 1000) > 0 && fds[0].revents != 0)
                return;
            SayUnsavedSettings();
            BringGrowingImagesInStep(STDERR_FILENO);
            ::_exit(128 + signal);
        }
    }
}

int UnixSignalWatcher::Signal() const { return quitRequested_ ? firstSignal.load() : 0; }

void UnixSignalWatcher::SignalArrived()
{
    char c;
    [[maybe_unused]] auto n = ::read(signalPipe[1], &c, 1);
    signalTaken = true;
    if (nothingToFinish_ && nothingToFinish_()) {
        // Nothing begun, nothing to save: the step under way (seconds of
        // clock measurement) is not waited for.
        core::WriteProgramMessage(" Exit   : " + (core::MainTimeDate ? core::MainTimeDate->GetDateTimeString() : "") +
                                  " (a signal during the start-up) ");
        std::fflush(nullptr);
        ::_exit(0);
    }
    quitRequested_ = true;
    // The script first, so no command starts after the signal; then the
    // image the script may be waiting for, then the program.
    core::CurrentScriptHost().StopRunLoop();
    // The settings of the session are saved now: should the end have to be
    // forced later (an image that does not end, a second signal) they are
    // kept all the same. The orderly end saves them again.
    if (saveAtSignal_)
        settingsSaved = saveAtSignal_();
    // Nobody is there to answer what the ending session still asks.
    platform::InstallNotifier(&unattended_);
    // An image that runs stops as Esc stops it, with the lines read so far
    // in its file; the window's close waits for that end and then follows.
    core::StopFlag = 1;
    // An open box takes its safe answer (as Esc would), so the step that
    // asked goes on and the session ends in order.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    if (window_)
        window_->close();
}

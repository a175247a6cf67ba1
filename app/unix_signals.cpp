#include "app/unix_signals.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include "core/shared_globals.h"

namespace {

// The handler may only write to a descriptor; the event loop does the rest.
int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[0], &c, 1);
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(QWidget* window, QObject* parent)
    : QObject(parent), window_(window)
{
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignalWatcher::SignalArrived);

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    if (&platform::CurrentNotifier() == &unattended_)
        platform::InstallNotifier(nullptr);
}

void UnixSignalWatcher::SignalArrived()
{
    char c;
    [[maybe_unused]] auto n = ::read(signalPipe[1], &c, 1);
    quitRequested_ = true;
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

/*
 * Carries the wake-up into Qt: a handed-over piece of work writes to an eventfd, the notifier
 * fires in the main thread's event loop, and the queue is run there.
 */
#include "platform/main_thread_qt.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <QSocketNotifier>

#include "platform/main_thread.h"

namespace platform {

MainThreadWakerQt::MainThreadWakerQt(QObject* parent) : QObject(parent)
{
    MarkMainThread();
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Woken(); });
    const int fd = fd_;
    SetMainThreadWaker([fd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    });
}

MainThreadWakerQt::~MainThreadWakerQt()
{
    SetMainThreadWaker(nullptr);
    if (fd_ >= 0) ::close(fd_);
}

void MainThreadWakerQt::Woken()
{
    std::uint64_t count = 0;
    // The read zeroes the counter, so three writes cost one wake-up. Reading before running lets
    // work posted meanwhile wake the loop again.
    [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
    RunPostedWork();
}

} // namespace platform

/*
 * Passes wait time in a nested Qt event loop, so events still run, until a timer or a quit ends
 * it.
 */
#include "script/script_wait_loop_qt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>

bool QtWaitLoop::Turn(long double seconds)
{
    if (closed_) return false;
    if (!QCoreApplication::instance()) return script::SleepingWaitLoop().Turn(seconds);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.exit(0);
    });
    // Rounded down: 0.0075 s gives 7 ms, and WaitUntilDue asks again for the rest.
    const long double ms = seconds > 0 ? std::floor(seconds * 1000.0L) : 0.0L;
    timer.start(static_cast<int>(ms > 1000.0L ? 1000.0L : ms));
    loop.exec();
    if (timedOut) return true;
    // The loop ended without the timer, which counts as closing; later turns then fail at the
    // first check.
    closed_ = true;
    if (closing_) closing_();
    return false;
}

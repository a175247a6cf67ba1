#pragma once
// Turns the Qt event loop until `done` says so or `ms` milliseconds have
// passed, a few milliseconds at a time: for tests that wait for what a
// socket or a timer brings.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace event_pump {

// True when `done` said so.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

} // namespace event_pump

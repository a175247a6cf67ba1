#pragma once
// A test's lines go to the queue of callers as every caller's do: each is
// asked for and runs in the queue's step, at once when the queue is free,
// else once the lines before it and their timed work have ended (the event
// loop is turned until then, a generous bound); one asked by a line that
// runs (a host's run loop, an event) runs inside that line's step
// (LineQueue::AskWithin). Lines it asked of the queue in turn have run when
// it returns, unless timed work holds the queue. A line broken off at a
// device call runs again once the answer has come (tests/line_work_scope.h
// lets its call be the line's timed work), and the test gets that run's
// value. What the line raised reaches the test.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <exception>
#include <stdexcept>
#include <optional>
#include <string>
#include <type_traits>

#include "core/script_host.h"
#include "script/inter1.h"
#include "script/line_queue_qt.h"
#include "script/variants.h"

namespace queued_line {

// Runs `work(step)` as a line of the caller "test" and gives its value.
template <class Work>
auto Run(Work work, const std::string& text = "test line")
{
    using Result = std::invoke_result_t<Work&, const script::LineQueue::Step&>;
    std::optional<Result> result;
    std::exception_ptr raised;
    bool done = false;
    script::LineQueue::Line line{"test", text,
                                 [&](const script::LineQueue::Step& step) {
                                     try {
                                         result.emplace(work(step));
                                     } catch (...) {
                                         raised = std::current_exception();
                                     }
                                     // A pass broken off at a device call: the
                                     // line runs again once the answer has come.
                                     if (script::LineQueue::RunsAgain()) {
                                         result.reset();
                                         raised = nullptr;
                                         return script::LineQueue::Then{};
                                     }
                                     done = true;
                                     return script::LineQueue::Then{};
                                 },
                                 {}};
    // A line of its own may run again as every caller's line asked so;
    // once the end was asked only a line of the end runs (it may not).
    if (script::LineQueue::LineRunning() || core::SessionEnding())
        script::LineQueue::AskWithin(std::move(line));
    else
        script::LineQueue::Ask(std::move(line));
    QElapsedTimer t;
    t.start();
    while (!done && QCoreApplication::instance() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (done && script::LineQueue::AnyoneWaiting() && !script::LineQueue::Busy() &&
           QCoreApplication::instance() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (raised)
        std::rethrow_exception(raised);
    if (!done)
        throw std::runtime_error("the queue never ran the line: " + text);
    return std::move(*result);
}

// The engine's entry points, each as one line of the queue.
inline std::string Text(script::TInter1& engine, const std::string& text)
{
    return Run([&](const script::LineQueue::Step& step) { return engine.EvaluateToText(step, text); }, text);
}
inline int Immediate(script::TInter1& engine, const std::string& text)
{
    return Run([&](const script::LineQueue::Step& step) { return engine.EvaluateImmediate(step, text); }, text);
}
inline script::Variant ToVariant(script::TInter1& engine, const std::string& text)
{
    return Run([&](const script::LineQueue::Step& step) { return engine.EvaluateToVariant(step, text); }, text);
}
inline int Line(script::TInter1& engine)
{
    return Run([&](const script::LineQueue::Step& step) { return engine.ExecuteLine(step); });
}
inline int ParseAll(script::TInter1& engine)
{
    return Run([&](const script::LineQueue::Step& step) { return engine.ParseAll(step); });
}

} // namespace queued_line

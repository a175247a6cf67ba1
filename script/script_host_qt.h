#pragma once
// The program's script host: the script runner's engine and run loop,
// with the events window's list, for the main window, the image commands
// and the cooler window (core::ScriptHost).
//
// GUI thread only.

#include <memory>
#include <string>

#include "core/script_host.h"

class ScriptRunner;
class TEvent_Form2;

class InterpreterScriptHost final : public core::ScriptHost {
public:
    // `events` may be nullptr (no event is enabled then).
    InterpreterScriptHost(ScriptRunner& runner, TEvent_Form2* events)
        : runner_(runner), events_(events)
    {}

    bool IsPresent() const override { return true; }
    bool LoadAndRunCommandFile(const std::string& fileName) override;
    void ContinueRunLoop() override;
    void ContinueRunLoopLater() override;
    void StopRunLoop() override;
    bool LineRunning() const override;
    bool LineUnderWay() const override;
    std::uint64_t LineWork() const override;
    void WorkEnded(std::uint64_t work, const std::string& failure = {}) override;
    int EventEnabled(const std::string& name) override;
    void AskScriptEvent(const std::string& line, std::function<void()> ended) override;
    std::string EvaluateToText(const std::string& line) override;
    void ShowInterpreterWindow() override;

private:
    // The waiting line goes on once the handler that tells it has
    // returned, failed with `failure` ("" not).
    void ContinueWith(const std::string& failure);

    ScriptRunner& runner_;
    TEvent_Form2* events_;
    std::shared_ptr<bool> continuationQueued_ = std::make_shared<bool>(false);
    std::shared_ptr<std::string> pendingFailure_ = std::make_shared<std::string>();
};

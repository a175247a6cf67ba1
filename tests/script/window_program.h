#pragma once
// The program around a script window test: a fresh folder with the command
// table, a recording notifier, the main clock, and the interpreter's flags
// and line queue at rest; put back as they were when the test ends (after
// the test has closed its window).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "platform/notifier.h"
#include "script/command_table.h"
#include "script/line_queue_qt.h"
#include "tests/test_support.h"

namespace script_test {

class WindowProgramTest : public ::testing::Test {
protected:
    void OpenProgram()
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
        platform::InstallNotifier(&notifier);
        clock = std::make_unique<core::TimeDate>();
        core::MainTimeDate = clock.get();
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
        script::LineQueue::Reset();
    }
    void CloseProgram()
    {
        script::LineQueue::Reset();
        core::MainTimeDate = nullptr;
        platform::InstallNotifier(nullptr);
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
    }

    std::string folder;
    platform::RecordingNotifier notifier;
    std::unique_ptr<core::TimeDate> clock;
};

} // namespace script_test

// A signal ends the program whatever its event loop does: the program, run
// as main() runs it in a child process, is kept busy in a handler that never
// lets the event loop turn (as a huge script line in a window's text layout
// would). The signal is then taken by the watchdog after its bound, and a
// second signal ends the program at once. An idle program still ends in
// order (exit status 0), and so does one that a loaded machine keeps off the
// processor for longer than the watchdog's bound. Files stay under
// test-output/e2e_signal_end/<test>/.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "app/unix_signals.h"
#include "tests/e2e/child_process.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SignalEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home_ = std::string(TARVELO_TEST_OUTPUT) + "/e2e_signal_end/" + info->name();
        fs::remove_all(home_);
        fs::create_directories(home_ + "/config");
        std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n";
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // What the handler does once the program has started.
    enum class Handler {
        Returns,   // the event loop turns on at once
        Spins,     // computes for ten minutes without letting the loop turn
        Starved,   // gets no processor for twice the watchdog's bound, then returns
    };

    // The program in a child process; once started it writes busy.txt and
    // then does what `handler` says in that handler.
    void Launch(Handler handler)
    {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ != 0)
            return;
        test_support::PrepareUnattendedChild(home_);
        std::vector<std::string> args = {"tarvelo", "--home", home_};
        std::vector<char*> argv = test_support::ArgumentVector(args);
        ProgramHooks hooks;
        const std::string marker = home_ + "/busy.txt";
        hooks.running = [marker, handler](TForm_CCD_control& main) {
            auto* poll = new QTimer(&main);
            QObject::connect(poll, &QTimer::timeout, &main, [&main, poll, marker, handler] {
                if (!main.StartupScriptDone)
                    return;
                poll->stop();
                std::ofstream(marker) << "started";
                if (handler == Handler::Spins) {
                    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
                    for (volatile unsigned long turns = 0; std::chrono::steady_clock::now() < end;)
                        turns = turns + 1;
                }
                // Off the processor as a loaded machine keeps it: the wall
                // clock runs on, the program's own running time does not.
                if (handler == Handler::Starved)
                    std::this_thread::sleep_for(std::chrono::seconds(2 * UnixSignalWatcher::kTakenWithinSeconds + 2));
            });
            poll->start(50);
        };
        const int status = RunProgram(int(args.size()), argv.data(), hooks);
        std::fflush(stderr);
        _exit(status);
    }

    bool WaitForStart()
    {
        for (int i = 0; i < 1200; ++i) {
            if (fs::exists(home_ + "/busy.txt"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::string home_;
    pid_t pid_ = -1;
};

TEST_F(SignalEnd, ABusyProgramIsEndedByTheWatchdog)
{
    Launch(Handler::Spins);
    ASSERT_TRUE(WaitForStart()) << Read(home_ + "/stderr.txt");
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    // Well within the ten minutes the handler would keep it.
    EXPECT_EQ(test_support::WaitForChildExit(pid_, 1200), 128 + SIGTERM) << Read(home_ + "/stderr.txt");
    EXPECT_NE(Read(home_ + "/stderr.txt").find("did not take the signal in time"), std::string::npos);
}

TEST_F(SignalEnd, ASecondSignalEndsABusyProgramAtOnce)
{
    Launch(Handler::Spins);
    ASSERT_TRUE(WaitForStart()) << Read(home_ + "/stderr.txt");
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    ASSERT_EQ(kill(pid_, SIGINT), 0);
    // Both may be pending when the program next runs; the kernel then hands
    // over the lower-numbered one first. Whichever comes second ends it.
    const int status = test_support::WaitForChildExit(pid_, 1200);
    EXPECT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << status << "\n" << Read(home_ + "/stderr.txt");
    EXPECT_NE(Read(home_ + "/stderr.txt").find("signal received again"), std::string::npos);
}

TEST_F(SignalEnd, AProgramALoadedMachineSlowsDownEndsInOrder)
{
    Launch(Handler::Starved);
    ASSERT_TRUE(WaitForStart()) << Read(home_ + "/stderr.txt");
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    const int status = test_support::WaitForChildExit(pid_, 1200);
    const std::string err = Read(home_ + "/stderr.txt");
    EXPECT_NE(status, -1) << err;
    EXPECT_EQ(err.find("ending at once"), std::string::npos) << err;
    // The orderly end wrote its exit line; the watchdog's end writes none.
    EXPECT_NE(Read(home_ + "/set/ProgramMessage.ini").find("\n Exit   : "), std::string::npos) << err;
}

// Every signal that ends a session: a kill's SIGTERM, Ctrl+C's SIGINT and
// the SIGHUP of a terminal that closed.
TEST_F(SignalEnd, AnIdleProgramEndsInOrderOnEverySignalThatEndsASession)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        fs::remove_all(home_);
        fs::create_directories(home_ + "/config");
        std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n";
        Launch(Handler::Returns);
        ASSERT_TRUE(WaitForStart()) << signal << Read(home_ + "/stderr.txt");
        ASSERT_EQ(kill(pid_, signal), 0);
        ASSERT_EQ(test_support::WaitForChildExit(pid_, 1200), 0) << signal << Read(home_ + "/stderr.txt");
        EXPECT_NE(Read(home_ + "/set/ProgramMessage.ini").find("\n Exit   : "), std::string::npos) << signal;
    }
}

} // namespace

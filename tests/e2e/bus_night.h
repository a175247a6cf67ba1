#pragma once
// What the end-to-end tests of a program with automation clients share: the
// program as a night runs it (main()'s run in a child process, unattended,
// offscreen, the simulated camera) on a session bus of the test's own (a
// dbus-daemon on a socket in a temporary folder, ended with the test), and
// clients in further child processes that call it and stay on the bus until
// the test ends them. Files stay under test-output/<suite>/<test>/.

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/program.h"
#include "platform/counter.h"
#include "tests/e2e/child_process.h"
#include "tests/private_bus.h"
#include "tests/test_support.h"

namespace test_support {

class BusNight : public ::testing::Test {
protected:
    explicit BusNight(std::string suite) : suite_(std::move(suite)) {}

    void SetUp() override
    {
        if (access("/usr/bin/dbus-daemon", X_OK) != 0)
            GTEST_SKIP() << "dbus-daemon is not installed";
        home_ = std::string(TARVELO_TEST_OUTPUT) + "/" + suite_ + "/" + CurrentTestName();
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ + "/config");
        std::filesystem::create_directories(home_ + "/set");
        // Installed before, and a clock that needs no measuring.
        std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n";
        std::ofstream(home_ + "/set/SettingsTime.ini")
            << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond()
            << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
               "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
        StartBus();
    }
    void TearDown() override
    {
        for (pid_t& pid : clients_)
            Stop(pid);
        for (pid_t* pid : {&program_, &bus_})
            Stop(*pid);
        if (!busFolder_.empty())
            std::filesystem::remove_all(busFolder_);
    }

    static void Stop(pid_t& pid)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    void StartBus()
    {
        // A socket's path is short: the bus's lives in a folder of its own.
        char folder[] = "/tmp/tarvelo-bus-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        busFolder_ = folder;
        std::ofstream(home_ + "/bus.conf") << private_bus::Config(busFolder_ + "/bus");
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        bus_ = fork();
        ASSERT_GE(bus_, 0);
        if (bus_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            const std::string configArg = "--config-file=" + home_ + "/bus.conf";
            execl("/usr/bin/dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", "--print-address",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        close(out[0]);
        ASSERT_FALSE(address_.empty());
    }

    // The program on the test's bus, unattended; `more` follows "--home DIR".
    // Its stdout goes to stdout.txt, the queue's trace to lines.txt (unless
    // the test names another); `hooks` drive its windows.
    void LaunchProgram(const std::vector<std::string>& more, const ProgramHooks& hooks = {})
    {
        program_ = fork();
        ASSERT_GE(program_, 0);
        if (program_ != 0)
            return;
        PrepareUnattendedChild(home_);
        if (!freopen((home_ + "/stdout.txt").c_str(), "w", stdout))
            _exit(126);
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
        // The queue's trace, for what a failed wait shows.
        setenv("TARVELO_LINE_TRACE", (home_ + "/lines.txt").c_str(), 0);
        std::vector<std::string> args = {"tarvelo", "--home", home_};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv = ArgumentVector(args);
        const int status = RunProgram(int(args.size()), argv.data(), hooks);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }

    // A client's child process: true in the child, which has an application
    // object in `app` and ends with the test; false in the test, which
    // notes the child.
    bool ForkClient(std::unique_ptr<QCoreApplication>& app)
    {
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "no child process";
            return false;
        }
        if (pid != 0) {
            clients_.push_back(pid);
            return false;
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        static int argc = 1;
        static char argv0[] = "client";
        static char* argv[] = {argv0, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        return true;
    }

    // A call of EvaluateAString with `line`.
    static QDBusMessage Evaluation(const std::string& line)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.quorvane.Tarvelo"), QStringLiteral("/Tarvelo"),
                                                        QStringLiteral("org.quorvane.Tarvelo.ITarvelo"),
                                                        QStringLiteral("EvaluateAString"));
        m.setArguments({QString::fromStdString(line)});
        return m;
    }

    // In a client child: waits (at most two minutes) until the program's
    // name is on the bus.
    static void WaitForTheProgramOn(QDBusConnection& bus)
    {
        const QString service = QStringLiteral("org.quorvane.Tarvelo");
        for (int i = 0; i < 12000 && !bus.interface()->isServiceRegistered(service).value(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // A client in a child process: as soon as the program's name is on the
    // bus it calls each of `lines` (EvaluateAString) and writes one answer a
    // line to NAME.txt ("error NAME: message" for an error) and, beside it,
    // when each call was sent and answered (NAME-times.txt, milliseconds of
    // the steady clock), then NAME-done.txt, and stays on the bus until the
    // test ends it; its unique name on the bus goes to NAME-bus-name.txt
    // once the program is there. With `until`, it first calls until.first every tenth of
    // a second until the answer is until.second.
    void LaunchClient(const std::vector<std::string>& lines, const std::pair<std::string, std::string>& until = {},
                      const std::string& name = "client")
    {
        std::unique_ptr<QCoreApplication> app;
        if (!ForkClient(app))
            return;
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(address_), QString::fromStdString(name));
        WaitForTheProgramOn(bus);
        std::ofstream(home_ + "/" + name + "-bus-name.txt") << bus.baseService().toStdString() << "\n";
        auto call = [&](const std::string& line) -> std::string {
            const QDBusMessage reply = bus.call(Evaluation(line), QDBus::Block, 120000);
            if (reply.type() == QDBusMessage::ReplyMessage)
                return reply.arguments().value(0).value<QDBusVariant>().variant().toString().trimmed().toStdString();
            return "error " + reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
        };
        for (int i = 0; !until.first.empty() && i < 1200 && call(until.first) != until.second; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream answers(home_ + "/" + name + ".txt");
        std::ofstream times(home_ + "/" + name + "-times.txt");
        const auto ms = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        for (const std::string& line : lines) {
            const long long sent = ms();
            const std::string answer = call(line);
            answers << answer << "\n" << std::flush;
            times << sent << " " << ms() << "\n" << std::flush;
        }
        std::ofstream(home_ + "/" + name + "-done.txt") << "done";
        std::this_thread::sleep_for(std::chrono::minutes(10));
        _exit(0);
    }

    // The lines of a file the run wrote.
    std::vector<std::string> Lines(const std::string& name) const
    {
        std::vector<std::string> lines;
        std::ifstream in(home_ + "/" + name);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Waits at most `tenths` tenths of a second for the file `path`; when it
    // does not come, the test's output gets Report().
    bool WaitFor(const std::string& path, int tenths = 1200) const
    {
        for (int i = 0; i < tenths && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (std::filesystem::exists(path))
            return true;
        std::printf("%s", Report(path + " within " + std::to_string(tenths / 10) + " s").c_str());
        std::fflush(stdout);
        return false;
    }

    // What a wait that failed shows: the program's files and the clients'
    // answers so far, the program's threads' backtraces while it runs, then
    // those of the clients still there (a client may wait on a call).
    std::string Report(const std::string& waitedFor) const
    {
        std::vector<std::string> files = ProgramFiles(home_);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(home_, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find("client") != std::string::npos || name.find("device") != std::string::npos)
                files.push_back(entry.path().string());
        }
        std::string report = ProgramReport(program_, waitedFor, files);
        for (const pid_t client : clients_)
            if (ProcessRuns(client))
                report += "=== a client (process " + std::to_string(client) + ")\n" + ThreadBacktraces(client);
        return report;
    }

    std::string suite_;
    std::string home_;
    std::string address_;
    std::string busFolder_;
    pid_t bus_ = -1;
    pid_t program_ = -1;
    std::vector<pid_t> clients_;
};

} // namespace test_support

// The program as a night runs it (main()'s run in a child process,
// unattended, offscreen, the simulated camera) on a session bus of the
// test's own (a dbus-daemon on a socket in a temporary folder, ended with
// the test), with a client in another child process that stays on the bus:
// - the end of a command file ends the program although that client is
//   still connected, and stderr says so;
// - a client that calls as soon as the name appears, during the start-up,
//   gets what a started program answers: temperatures that are readings.
// Files stay under test-output/e2e_unattended_bus/<test>/.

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
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/program.h"
#include "tests/e2e/child_process.h"
#include "tests/private_bus.h"
#include "tests/test_support.h"
#include "platform/counter.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) { return test_support::ReadBytes(path); }

class UnattendedBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/dbus-daemon", X_OK) != 0)
            GTEST_SKIP() << "dbus-daemon is not installed";
        home_ = std::string(TARVELO_TEST_OUTPUT) + "/e2e_unattended_bus/" + test_support::CurrentTestName();
        fs::remove_all(home_);
        fs::create_directories(home_ + "/config");
        fs::create_directories(home_ + "/set");
        // Installed before, and a clock that needs no measuring.
        std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n";
        std::ofstream(home_ + "/set/SettingsTime.ini")
            << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond() << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
               "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
        StartBus();
    }
    void TearDown() override
    {
        for (pid_t* pid : {&program_, &client_, &bus_})
            if (*pid > 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
                *pid = -1;
            }
        if (!busFolder_.empty())
            fs::remove_all(busFolder_);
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

    // The program on the test's bus, unattended; `args` follow "--home DIR".
    void LaunchProgram(const std::vector<std::string>& more)
    {
        program_ = fork();
        ASSERT_GE(program_, 0);
        if (program_ != 0)
            return;
        test_support::PrepareUnattendedChild(home_);
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
        std::vector<std::string> args = {"tarvelo", "--home", home_};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv = test_support::ArgumentVector(args);
        const int status = RunProgram(int(args.size()), argv.data());
        std::fflush(stderr);
        _exit(status);
    }

    // A client in a child process: as soon as the program's name is on the
    // bus it calls each of `lines` (EvaluateAString) and writes one answer a
    // line to client.txt ("error NAME: message" for an error), then stays on
    // the bus until the test ends it. With `until`, it first calls
    // until.first every tenth of a second until the answer is until.second.
    void LaunchClient(const std::vector<std::string>& lines, const std::pair<std::string, std::string>& until = {})
    {
        client_ = fork();
        ASSERT_GE(client_, 0);
        if (client_ != 0)
            return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int argc = 1;
        char name[] = "client";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), QStringLiteral("client"));
        const QString service = QStringLiteral("org.quorvane.Tarvelo");
        for (int i = 0; i < 12000 && !bus.interface()->isServiceRegistered(service).value(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto call = [&](const std::string& line) -> std::string {
            QDBusMessage m = QDBusMessage::createMethodCall(service, QStringLiteral("/Tarvelo"),
                                                            QStringLiteral("org.quorvane.Tarvelo.ITarvelo"),
                                                            QStringLiteral("EvaluateAString"));
            m.setArguments({QString::fromStdString(line)});
            const QDBusMessage reply = bus.call(m, QDBus::Block, 120000);
            if (reply.type() == QDBusMessage::ReplyMessage)
                return reply.arguments().value(0).value<QDBusVariant>().variant().toString().trimmed().toStdString();
            return "error " + reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
        };
        for (int i = 0; !until.first.empty() && i < 1200 && call(until.first) != until.second; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream answers(home_ + "/client.txt");
        for (const std::string& line : lines)
            answers << call(line) << "\n" << std::flush;
        std::ofstream(home_ + "/client-done.txt") << "done";
        std::this_thread::sleep_for(std::chrono::minutes(5));
        _exit(0);
    }

    bool WaitFor(const std::string& path)
    {
        for (int i = 0; i < 1200 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return fs::exists(path);
    }

    std::string home_;
    std::string address_;
    std::string busFolder_;
    pid_t bus_ = -1;
    pid_t program_ = -1;
    pid_t client_ = -1;
};

TEST_F(UnattendedBus, TheEndOfTheCommandFileEndsTheProgramWhileAClientIsConnected)
{
    // The file's last line: its end, or ExitProgram.
    for (const char* last : {"end", "ExitProgram"}) {
        SCOPED_TRACE(last);
        fs::remove(home_ + "/client-done.txt");
        // The file waits for the client's line, so the client is connected
        // before the file ends; the client waits until the file runs (an
        // undeclared word reads as itself).
        std::ofstream(home_ + "/night.txt") << "var client = 0\r\n"
                                               "while == client 0\r\n"
                                               "WaitForSec 0.2\r\n"
                                            << last << "\r\n";
        LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
        LaunchClient({"client = 1"}, {"stringcat client \"\"", "0"});
        ASSERT_TRUE(WaitFor(home_ + "/client-done.txt")) << Read(home_ + "/stderr.txt");
        const int status = test_support::WaitForChildExit(program_, 1200);
        const std::string err = Read(home_ + "/stderr.txt");
        EXPECT_EQ(status, 0) << err << "\nclient: " << Read(home_ + "/client.txt");
        EXPECT_NE(err.find("Automation clients were still connected (1); Tarvelo ends all the same"),
                  std::string::npos)
            << err;
        kill(client_, SIGKILL);
        waitpid(client_, nullptr, 0);
        client_ = -1;
    }
}

TEST_F(UnattendedBus, ACallDuringTheStartUpWaitsForItAndReadsTheTemperatures)
{
    LaunchProgram({});
    LaunchClient({"GetCCDTemp", "GetAmbientTemp", "ExitProgram"});
    ASSERT_TRUE(WaitFor(home_ + "/client-done.txt")) << Read(home_ + "/stderr.txt");
    std::ifstream answers(home_ + "/client.txt");
    std::string ccd, ambient, exit;
    std::getline(answers, ccd);
    std::getline(answers, ambient);
    std::getline(answers, exit);
    for (const std::string& reading : {ccd, ambient}) {
        char* end = nullptr;
        const double degrees = std::strtod(reading.c_str(), &end);
        EXPECT_TRUE(!reading.empty() && *end == '\0') << reading;
        EXPECT_GT(degrees, -100.0) << reading;
        EXPECT_LT(degrees, 60.0) << reading;
    }
    EXPECT_EQ(exit, "");
    EXPECT_EQ(test_support::WaitForChildExit(program_, 1200), 0) << Read(home_ + "/stderr.txt");
}

} // namespace

// "Act as a time server " on the running program: the built program,
// started as its own process (offscreen, dry system clock; it dies with the
// test and is killed at tear-down) on a program folder whose
// setsntp/Settings1.ini sets ActAsServer=1,
// NMUDP1Active=1, CallAtStart=1 and a ServerPort on loopback, first finds
// its clock right against a loopback server the test runs, then answers
// chronyd -Q (which
// only measures, never sets the clock); chronyd finds the program's time
// within 1 ms of its own. Then SIGTERM ends the session. Files under
// test-output/e2e_sntp_server/. A second start, with no time source and a
// stored rate the start must test first, serves its time right from its
// first answer on (test-output/e2e_sntp_server_start/).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/test_support.h"
#include "tests/timesync/time_server_entry.h"
#include "tests/timesync/loopback_udp.h"
#include "platform/counter.h"
#include "platform/system_clock.h"

namespace {

// Seconds and fraction of an NTP timestamp of the machine's UTC now.
void NtpNow(std::uint32_t& seconds, std::uint32_t& fraction)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    seconds = static_cast<std::uint32_t>(now.tv_sec + 2208988800LL);
    fraction = static_cast<std::uint32_t>((static_cast<std::uint64_t>(now.tv_nsec) << 32) / 1000000000ULL);
}

void Put32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

std::uint32_t Get32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// A stratum-2 SNTP server on 127.0.0.1 that tells the machine's time, for
// the program to synchronise to; it stops when the test asks or after 90 s.
class LoopbackTimeServer {
public:
    LoopbackTimeServer()
    {
        fd_ = loopback_udp::Bind(port_, 100000);
        thread_ = std::thread([this] { Run(); });
    }
    ~LoopbackTimeServer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::uint16_t Port() const { return port_; }

private:
    void Run()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            unsigned char in[128];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &n);
            if (got < 48 || (in[0] & 7) != 3) continue;
            unsigned char out[48] = {};
            out[0] = static_cast<unsigned char>((in[0] & 0x38) | 4);  // LI 0, its version, mode 4
            out[1] = 2;
            out[3] = 0xEC;  // precision 2^-20
            std::uint32_t sec = 0, frac = 0;
            NtpNow(sec, frac);
            Put32(out + 16, sec);  // reference
            Put32(out + 24, Get32(in + 40));
            Put32(out + 28, Get32(in + 44));
            Put32(out + 32, sec);
            Put32(out + 36, frac);
            NtpNow(sec, frac);
            Put32(out + 40, sec);
            Put32(out + 44, frac);
            sendto(fd_, out, sizeof out, 0, reinterpret_cast<sockaddr*>(&from), n);
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

long double Seconds(std::uint32_t seconds, std::uint32_t fraction)
{
    return static_cast<long double>(seconds) + fraction / 4294967296.0L;
}

// Our program's answer on `port`: its leap indicator (-1 without an
// answer), how far its transmit time lies from the machine's clock at the
// middle of the round trip, and the round trip, seconds.
struct Answer {
    int leap = -1;
    long double offset = 0;
    long double roundTrip = 0;
};

Answer Ask(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    timeval wait{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    unsigned char q[48] = {};
    q[0] = 0x23;  // version 4, mode 3
    std::uint32_t sec = 0, frac = 0;
    NtpNow(sec, frac);
    Put32(q + 40, sec);
    Put32(q + 44, frac);
    const long double sent = Seconds(sec, frac);
    loopback_udp::SendTo(fd, port, q, sizeof q);
    unsigned char r[64];
    const ssize_t got = recv(fd, r, sizeof r, 0);
    NtpNow(sec, frac);
    const long double came = Seconds(sec, frac);
    close(fd);
    Answer a;
    if (got < 48) return a;
    a.leap = r[0] >> 6;
    a.offset = Seconds(Get32(r + 40), Get32(r + 44)) - (sent + came) / 2;
    a.roundTrip = came - sent;
    return a;
}

int AskLeap(std::uint16_t port) { return Ask(port).leap; }

// The built program on the program folder `home` (offscreen, dry system
// clock, nobody to answer its boxes), ended with the test whatever way the
// test ends.
class Program {
public:
    explicit Program(const std::string& home)
    {
        static int argc = 1;
        static char name[] = "sntp_server_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARVELO_SYSTEM_CLOCK", "dry");
        env.insert("TARVELO_UNATTENDED", "1");
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home + "config"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QString::fromStdString(home + "stdout.txt"));
        process.setStandardErrorFile(QString::fromStdString(home + "stderr.txt"));
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(TARVELO_EXE, {"--home", QString::fromStdString(home)});
    }
    ~Program()
    {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(5000);
    }
    QProcess process;
};

} // namespace

TEST(SntpServer, TheRunningProgramAnswersChronydWithin1ms)
{
    const std::string home = test_support::FreshOutputFolder("e2e_sntp_server");
    std::filesystem::create_directories(home + "set");
    std::filesystem::create_directories(home + "setsntp");
    std::filesystem::create_directories(home + "config");
    std::ofstream(home + "t1.ini") << "[Tarvelo]\n";
    std::ofstream(home + "set/SettingsTime.ini")
        << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond() << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
           "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    std::ofstream(home + "setsntp/NTPSettings.ini") << "[Settings]\r\nStartedFirstTime=0\r\n";
    // The program calls a loopback server at start and, finding its clock
    // right, serves as synchronised: chronyd takes no time from a server
    // that says it is not.
    LoopbackTimeServer source;
    std::ofstream(home + "setsntp/NTPServers.ini")
        << test_support::TimeServerEntry("127.0.0.1:" + std::to_string(source.Port()));
    const std::uint16_t port = loopback_udp::FreePort();
    std::ofstream(home + "setsntp/Settings1.ini")
        << "[SomeSettings]\r\nActAsServer=1\r\nNMUDP1Active=1\r\nCallAtStart=1\r\nServerPort=" << port
        << "\r\n";

    // The program runs as a process of its own: a fork of this
    // multi-threaded test could deadlock in the child before it ever ran.
    Program run(home);
    QProcess& program = run.process;
    ASSERT_TRUE(program.waitForStarted(10000)) << "the program did not start";

    // Up, synchronised to the loopback server and serving: LI 0 (bounded
    // generously, a loaded machine starts the program slowly).
    int leap = -1;
    for (int i = 0; i < 240 && (leap = AskLeap(port)) != 0 && program.state() == QProcess::Running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(leap, 0) << "the program did not synchronise to the loopback server and serve; stderr: "
                       << test_support::ReadBytes(home + "stderr.txt");

    // chronyd -Q asks four times and prints how far off it finds itself.
    const std::string command = "timeout 60 chronyd -Q -f /dev/null 'server 127.0.0.1 port " + std::to_string(port) +
                                " iburst maxsamples 4' 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    std::ofstream(home + "chronyd_query.log") << out;

    program.terminate();  // SIGTERM: the session ends as its Exit command does
    EXPECT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(System clock wrong by ([-+0-9.eE]+) seconds)"))) << out;
    EXPECT_LT(std::fabs(std::stod(m[1])), 0.001) << out;
    // The session kept our keys.
    EXPECT_NE(test_support::ReadBytes(home + "setsntp/Settings1.ini").find("ServerPort=" + std::to_string(port)),
              std::string::npos);
}

// From its first answer on, while the start still reads the clock's
// settings and tests the stored rate (some 11 s: the file's rate is 0.9 %
// off, so the test measures twice), the program serves its clock's time as
// it is, flagged unsynchronised (no time source was asked; a synchronised
// machine's clock would make it one): never the stored rate's time before
// the test has judged it. Answers whose round trip was long (a busy
// machine) say little of the time and are left out.
TEST(SntpServer, WhileTheStartTestsTheStoredRateTheServedTimeStaysRight)
{
    const std::string home = test_support::FreshOutputFolder("e2e_sntp_server_start");
    std::filesystem::create_directories(home + "set");
    std::filesystem::create_directories(home + "setsntp");
    std::filesystem::create_directories(home + "config");
    std::ofstream(home + "t1.ini") << "[Tarvelo]\n";
    std::ofstream(home + "set/SettingsTime.ini")
        << "FrequencyCPU=" << std::fixed << platform::CurrentCounter().TicksPerSecond() * 1.009L
        << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
           "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=0\r\n";
    std::ofstream(home + "setsntp/NTPSettings.ini") << "[Settings]\r\nStartedFirstTime=0\r\n";
    std::ofstream(home + "setsntp/NTPServers.ini") << "";
    const std::uint16_t port = loopback_udp::FreePort();
    std::ofstream(home + "setsntp/Settings1.ini")
        << "[SomeSettings]\r\nActAsServer=1\r\nNMUDP1Active=1\r\nUseRDTSC=1\r\nServerPort=" << port << "\r\n";

    Program run(home);
    ASSERT_TRUE(run.process.waitForStarted(10000)) << "the program did not start";
    // Up and serving (bounded generously: a loaded machine starts slowly).
    Answer first;
    for (int i = 0; i < 120 && (first = Ask(port)).leap < 0 && run.process.state() == QProcess::Running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(first.leap, 0) << "the program did not serve; stderr: " << test_support::ReadBytes(home + "stderr.txt");

    const bool systemSynchronised = platform::LinuxSystemClock().Synchronisation().synchronised;
    std::ofstream log(home + "answers.txt");
    int judged = 0;
    long double worst = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && run.process.state() == QProcess::Running) {
        const Answer a = Ask(port);
        log << a.leap << " " << static_cast<double>(a.offset) << " " << static_cast<double>(a.roundTrip) << "\n";
        // The clock taken from the system clock is a sync only when the
        // machine's clock is synchronised itself.
        if (a.leap >= 0) EXPECT_EQ(a.leap, systemSynchronised ? 0 : 3);
        if (a.leap >= 0 && a.roundTrip < 0.005L) {
            ++judged;
            worst = std::max(worst, std::fabs(a.offset));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(judged, 20);
    EXPECT_LT(static_cast<double>(worst), 0.020) << "see " << home << "answers.txt";

    run.process.terminate();
    EXPECT_TRUE(run.process.waitForFinished(60000));
    EXPECT_EQ(run.process.exitCode(), 0);
}

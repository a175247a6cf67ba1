// Every line that takes time leaves the program free while it runs, and a
// signal ends it in order. The lines are those the command table and the
// built-ins' table mark as taking time (a row marked later is swept
// without a new test), and a call to an automation object that is an
// Alpaca device, for each way a device keeps a call waiting (the tests'
// simulator on loopback: it says nothing, or half of its answer). For each, a night takes a whole image, then runs the
// line last; a client on the bus asks read-only questions while the line
// runs, then SIGTERM comes:
// - each question is answered with a value (no Busy, no time-out), while
//   the line still runs (the stopped line is that line);
// - the program ends by its orderly end with 128 + 15, the last line of
//   stderr names the stopped line, stdout names every image.
// GetGPSTime reads a simulated receiver on a pseudo-terminal.
// Files stay under test-output/e2e_timed_lines/<test>/<line>/.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include "script/builtins.h"
#include "script/command_table.h"
#include "tests/e2e/bus_night.h"
#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"
#include "tests/script/alpaca_simulator.h"
#include "tests/timesync/simulated_gps_receiver.h"
#include "tests/timesync/time_server_entry.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadText;

// The orderly end after SIGTERM takes a second or two; the bound is
// generous for a machine whose every core is busy, and below the
// watchdog's 40 s and any line's own length here (a line that held the end
// would pass it).
constexpr int kEndTenths = 300;
// A read-only question is answered at once; a busy machine may take its
// time, a held main thread takes the line's whole length (ten minutes and
// more here).
constexpr long long kAnsweredMs = 30000;
// The night's start, its first image and the questions, on a busy machine.
constexpr int kClientTenths = 1800;

// The lines (and what sets them up) that hold the program for minutes, by
// the row's name; a row missing here runs with 1 for each argument.
std::map<std::string, std::string> LongLines(const std::string& home)
{
    const std::string raNow = "SettingsChange RightAscensionBegin 0\r\n"
                              "SettingsChange RATime GetTimeNow\r\n"
                              "SettingsChange RADate GetDateNow\r\n";
    return {
        {"TakeZivorOrodImage", "SettingsChange NumberOfLinesToRead 200000\r\nTakeZivorOrodImage"},
        {"TakePartialTDIImage", "SettingsChange NumberOfLinesToRead 200000\r\nTakePartialTDIImage"},
        {"TakeFastScanImage", "SettingsChange NumberOfLinesToRead 200000\r\nTakeFastScanImage"},
        {"TakeSpeckleImage", "SetHeightSubArray 10\r\nSetExpTimeLineSpeckle 0.01\r\nSetNumberLinesSpeckle 100000\r\n"
                             "TakeSpeckleImage"},
        {"TakeSubArrayImage", "SetHeightSubArray 10\r\nSetExpTimeSubArray 600\r\nTakeSubArrayImage"},
        {"TakeStandardImage", "SettingsChange ExposureTimeStandardImage 600\r\nTakeStandardImage"},
        {"TakeStandardImageSync", "SettingsChange ExposureTimeStandardImage 600\r\nTakeStandardImageSync"},
        {"WaitUntilTimeReached", "WaitUntilTimeReached AddSecondsTime GetDateNow GetTimeNow 600"},
        {"WaitUntilDateTimeReached", "WaitUntilDateTimeReached AddSecondsDate GetDateNow GetTimeNow 600 "
                                     "AddSecondsTime GetDateNow GetTimeNow 600"},
        {"WaitForRA", raNow + "WaitForRA 90"},
        {"WaitForRAMode", raNow + "WaitForRAMode 90 0"},
        {"WaitForSec", "WaitForSec 600"},
        {"CreateProcess1", "CreateProcess1 \"/bin/sleep 600\""},
        {"CreateProcess2", "CreateProcess2 \"/bin/sleep 600\" 600000"},
        {"Sleep1", "Sleep1 600000"},
        {"GetSNTPTime", "SettingsSNTP_LoadServersFromIniFile \"" + home + "/silent.ini\"\r\nGetSNTPTime"},
        {"WaitDTime_Sync2", "WaitDTime_Sync2 AddSecondsDate GetDateNow GetTimeNow 600 "
                            "AddSecondsTime GetDateNow GetTimeNow 600"},
        {"WaitSec_Sync1", "WaitSec_Sync1 600"},
        {"WaitRa_Sync1", raNow + "WaitRa_Sync1 90"},
        {"WaitRaMod_Sync2", raNow + "WaitRaMod_Sync2 90 0"},
        {"system", "system \"sleep 600\""},
        // The receiver (GpsFeed below) on the port the settings file names.
        {"GetGPSTime", "GetGPSTime"},
    };
}

// A GPS receiver for the program: a pseudo-terminal whose port end the
// program's settings file names, its seconds' sentences sent once a second
// (the arrival of each second's bytes is its edge, PPS kind 5) until the
// feed goes. A port nobody reads keeps at most a few seconds.
class GpsFeed {
public:
    explicit GpsFeed(const std::string& home)
    {
        std::ofstream(home + "/setGetGPSTime.ini") << "[Items]\r\nPPS_Kind=5\r\nWaitSeconds=600\r\n"
                                                   << "PortDevicePattern=" << pty_.PortPath() << "\r\n";
    }
    // Started once the program and its clients are forked.
    void Start()
    {
        writer_ = std::thread([this] {
            for (int k = 0; !stop_.load(); ++k) {
                const long double now = static_cast<long double>(std::time(nullptr)) - 1104537600.0L;
                if (pty_.Queued() < 2000)
                    pty_.Send(gps_test::ReceiverSecond(now));
                for (int tenth = 0; tenth < 10 && !stop_.load(); ++tenth)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~GpsFeed()
    {
        stop_.store(true);
        if (writer_.joinable())
            writer_.join();
    }

private:
    gps_test::PtyPair pty_;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

// Rows that take time where the test cannot hold them, and why.
const std::map<std::string, std::string> kNotHeldHere = {
    // A wheel's move ends by its ten-second limit at most, and a move to
    // where the wheel stands ends at once (tests/camera: FilterWheelOnALoop).
    {"SetFilter", "a wheel's move is bounded by its ten-second limit"},
    {"ExitProgram", "ends the program itself"},
    {"TakeMultiCameraImage", "no cameras of the multi-camera window are opened in a night"},
    {"CoolDownSlowly", "a ramp is held by the cooler window's timers, swept by the bus calls' test"},
    {"WarmUpSlowly", "a ramp is held by the cooler window's timers, swept by the bus calls' test"},
};

// Time servers that never answer, on loopback, each waited for in turn.
std::string SilentServers()
{
    std::string text;
    for (int host = 1; host <= 40; ++host)
        text += test_support::TimeServerEntry("127.0.0." + std::to_string(host) + ":9");
    return text;
}

// The device calls swept: the device (an Alpaca device, and how it keeps
// the call waiting; an object on the bus), and the line (a property read
// inside a bigger expression, a method).
enum class DeviceKind { Alpaca, DBus };
struct DeviceRow {
    const char* name;
    DeviceKind kind;
    test_support::AlpacaSimulator::Mode mode;
    const char* call;
};
const DeviceRow kDeviceRows[] = {
    {"AlpacaSilentDevice", DeviceKind::Alpaca, test_support::AlpacaSimulator::Mode::Hold,
     "var ra = add 1 tel OlePropertyGet0 \"RightAscension\""},
    {"AlpacaHalfAnswer", DeviceKind::Alpaca, test_support::AlpacaSimulator::Mode::HalfAnswer,
     "tel SlewATelescope2 1 2"},
    {"DBusSilentObject", DeviceKind::DBus, {}, "var level = add 1 tel OlePropertyGet0 Level"},
};

// Another program's object on the test's bus.
const std::string kBusDevice = "dbus:test.device:/device:test.Device";

// The object of kBusDevice: it notes each call's member in a file and
// replies after `delayMs` (never when negative): Get gives 1234, Fail an
// error, any other method its values back.
class LateObject : public QDBusVirtualObject {
public:
    LateObject(int delayMs, std::string log) : delayMs_(delayMs), log_(std::move(log)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override
    {
        std::ofstream(log_, std::ios::app) << m.member().toStdString() << "\n";
        if (delayMs_ < 0)
            return true;
        QDBusMessage reply;
        if (m.member() == QLatin1String("Fail"))
            reply = m.createErrorReply(QStringLiteral("test.Device.Error.Jammed"), QStringLiteral("the device is jammed"));
        else if (m.member() == QLatin1String("Get"))
            reply = m.createReply(QVariant::fromValue(QDBusVariant(1234)));
        else
            reply = m.createReply(m.arguments());
        QTimer::singleShot(delayMs_, [bus, reply]() mutable { bus.send(reply); });
        return true;
    }

private:
    int delayMs_;
    std::string log_;
};

// The lines that make a device call of the row on `simulator`.
std::string DeviceLines(const test_support::AlpacaSimulator* simulator, const DeviceRow& row)
{
    if (row.kind == DeviceKind::DBus)
        return "Variant tel\r\ntel CreateObject " + kBusDevice + "\r\n" + row.call;
    return "Variant tel\r\ntel CreateObject " + simulator->Base("telescope") + "\r\ntel InitTelescopeFunctions0\r\n" +
           row.call;
}

class TimedLines : public test_support::BusNight {
protected:
    TimedLines() : BusNight("e2e_timed_lines") {}
    void TearDown() override
    {
        Stop(device_);
        BusNight::TearDown();
    }

    // The object of kBusDevice in a child process of its own on the test's
    // bus (not a client: it stays until StopBusDevice or the test's end),
    // its calls noted in device-calls.txt. Returns once its name is there.
    void LaunchBusDevice(int delayMs)
    {
        const std::string ready = home_ + "/device-ready.txt";
        std::unique_ptr<QCoreApplication> app;
        if (!ForkClient(app)) {
            device_ = clients_.back();
            clients_.pop_back();
            ASSERT_TRUE(WaitFor(ready, kClientTenths));
            return;
        }
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), QStringLiteral("device"));
        LateObject object(delayMs, home_ + "/device-calls.txt");
        if (!bus.registerVirtualObject(QStringLiteral("/device"), &object) ||
            !bus.registerService(QStringLiteral("test.device")))
            _exit(1);
        std::ofstream(ready) << "ready";
        app->exec();
        _exit(0);
    }
    // The program runs night.txt; the queue's trace (lines.txt) shows which
    // lines ran again after their work.
    void LaunchTracedNight()
    {
        setenv("TARVELO_LINE_TRACE", (home_ + "/lines.txt").c_str(), 1);
        LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
        unsetenv("TARVELO_LINE_TRACE");
    }
    void StopBusDevice()
    {
        Stop(device_);
        std::filesystem::remove(home_ + "/device-ready.txt");
    }

    pid_t device_ = -1;
};

TEST_F(TimedLines, DuringEveryLineThatTakesTimeReadsAreAnsweredAndASignalEndsItInOrder)
{
    std::vector<std::string> names;
    for (const script::CommandEntry& e : script::CompiledCommandTable())
        if (e.TakesTime())
            names.push_back(e.name);
    for (const script::Builtin& b : script::ProgramBuiltins().Rows())
        if (b.TakesTime())
            names.push_back(b.name);
    for (const DeviceRow& row : kDeviceRows)
        names.push_back(row.name);
    const std::string root = home_;
    std::set<std::string> swept;
    for (const std::string& name : names) {
        if (std::any_of(kNotHeldHere.begin(), kNotHeldHere.end(),
                        [&](const auto& row) { return name.rfind(row.first, 0) == 0; }))
            continue;
        SCOPED_TRACE(name);
        swept.insert(name);
        home_ = root + "/" + name;
        fs::create_directories(home_ + "/images");
        fs::create_directories(home_ + "/config");
        fs::copy(root + "/set", home_ + "/set", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(root + "/t1.ini", home_ + "/t1.ini", fs::copy_options::overwrite_existing);
        std::ofstream(home_ + "/silent.ini") << SilentServers();
        const auto longLines = LongLines(home_);
        std::string lines;
        // A device of the row's own, stopped with the row.
        std::unique_ptr<test_support::AlpacaSimulator> device;
        const auto deviceRow = std::find_if(std::begin(kDeviceRows), std::end(kDeviceRows),
                                            [&](const DeviceRow& row) { return name == row.name; });
        if (deviceRow != std::end(kDeviceRows)) {
            if (deviceRow->kind == DeviceKind::Alpaca) {
                device = std::make_unique<test_support::AlpacaSimulator>();
                device->SetMode(deviceRow->mode);
            } else {
                LaunchBusDevice(-1);
            }
            lines = DeviceLines(device.get(), *deviceRow);
        } else if (const auto it = longLines.find(name); it != longLines.end()) {
            lines = it->second;
        } else {
            lines = name;
            const script::CommandEntry* e = script::FindCompiledCommand(name);
            const script::Builtin* b = script::ProgramBuiltins().Find(name);
            const int count = e ? e->count : b ? b->ArgumentCount() : 0;
            for (int i = 0; i < count; ++i)
                lines += " 1";
        }
        const std::string file = "SetInitialDir \"" + home_ + "/images\"\r\n" +
                                 test_support::ShortLightFrames(20, "0.01", "0.1") + "TakeZivorOrodImage\r\n" +
                                 "var began = 1\r\n" + lines + "\r\n";
        int lastLine = 0;
        for (const char ch : file)
            lastLine += ch == '\n';
        std::ofstream(home_ + "/night.txt", std::ios::binary) << file;
        std::unique_ptr<GpsFeed> gps = name == "GetGPSTime" ? std::make_unique<GpsFeed>(home_) : nullptr;
        LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
        const std::vector<std::string> reads = {"GetTimeNow", "GetCCDTemp", "GetTimeNow", "GetCCDTemp"};
        LaunchClient(reads, {"stringcat began \"\"", "1"});
        if (gps)
            gps->Start();
        // A wait that fails shows the program's trace, output and threads.
        const bool done = WaitFor(home_ + "/client-done.txt", kClientTenths);
        EXPECT_TRUE(done) << name << ": the client's questions were not all answered (the report above says why)";
        for (pid_t& client : clients_)
            Stop(client);
        clients_.clear();
        if (!done) {
            Stop(program_);
            StopBusDevice();
            continue;
        }
        const std::vector<std::string> answers = Lines("client.txt");
        const std::vector<std::string> times = Lines("client-times.txt");
        EXPECT_EQ(answers.size(), reads.size());
        EXPECT_EQ(times.size(), reads.size());
        for (size_t i = 0; i < std::min(reads.size(), answers.size()); ++i) {
            EXPECT_NE(answers[i].rfind("error", 0), 0u) << reads[i] << ": " << answers[i];
            long long sent = 0, answered = 0;
            if (i < times.size())
                EXPECT_EQ(std::sscanf(times[i].c_str(), "%lld %lld", &sent, &answered), 2);
            EXPECT_LT(answered - sent, kAnsweredMs) << reads[i];
        }
        // Well into the line (an image is under way, past its start).
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(kill(program_, SIGTERM), 0);
        const int status = test_support::WaitForChildExit(program_, kEndTenths);
        // (The threads' backtraces are in the output already.)
        if (status == -1)
            std::printf("%s", test_support::ProgramReport(-1, "the orderly end after SIGTERM",
                                                          test_support::ProgramFiles(home_))
                                  .c_str());
        Stop(program_);
        const std::string err = ReadText(home_ + "/stderr.txt");
        const std::string out = ReadText(home_ + "/stdout.txt");
        EXPECT_EQ(status, 128 + SIGTERM) << err;
        EXPECT_EQ(err.find("ending at once"), std::string::npos) << err;
        // The line still ran when the questions were answered.
        EXPECT_EQ(test_support::LastLine(err),
                  "Command file stopped: SIGTERM in line " + std::to_string(lastLine) + " of " + home_ + "/night.txt")
            << err;
        const std::vector<std::string> images = test_support::FitsFiles(home_ + "/images");
        EXPECT_GE(images.size(), 1u) << out;
        for (const std::string& image : images)
            EXPECT_NE(out.find(fs::path(image).filename().string()), std::string::npos) << image << "\n" << out;
        StopBusDevice();
        std::printf("%s: swept\n", name.c_str());
        std::fflush(stdout);
    }
    home_ = root;
    // The lines that wait for outside work are among those swept.
    for (const char* name :
         {"CreateProcess1", "CreateProcess2", "Sleep1", "system", "WaitSec_Sync1", "WaitForSec", "GetGPSTime"})
        EXPECT_TRUE(swept.count(name)) << name;
    for (const DeviceRow& row : kDeviceRows)
        EXPECT_TRUE(swept.count(row.name)) << row.name;
}

} // namespace

namespace {

// The lines of the queue's trace that call the Variant `object` and ran
// just after their caller's hold of the queue was freed (its line's timed
// work ended): a line broken off at a device call runs again so. A record
// is "<ms> <event> <caller> <line>".
std::vector<std::string> RunAgainCalling(const std::vector<std::string>& trace, const std::string& object)
{
    std::vector<std::string> again;
    std::string freedBy;
    for (const std::string& record : trace) {
        std::istringstream fields(record);
        std::string ms, event, caller, text;
        fields >> ms >> event >> caller;
        std::getline(fields >> std::ws, text);
        const bool calls = text.find(" " + object + " ") != std::string::npos || text.rfind(object + " ", 0) == 0;
        if (event == "line" && caller == freedBy && calls)
            again.push_back(text);
        freedBy = event == "free" ? caller : std::string();
    }
    return again;
}

// A client's lines that call a device answering late get the device's
// answers as their values (inside a bigger expression, two in one line),
// each call is sent once, a failed call is the line's error, and the file's
// lines go on between them.
TEST_F(TimedLines, AClientsDeviceCallsAreAnsweredWithTheDevicesLateAnswers)
{
    test_support::AlpacaSimulator device;
    device.SetDelayMs(1500);
    std::ofstream(home_ + "/night.txt") << "var client = 0\r\n"
                                           "while == client 0\r\n"
                                           "WaitForSec 0.2\r\n"
                                           "ExitProgram\r\n";
    LaunchTracedNight();
    LaunchClient({"Variant c", "c CreateAFocuser1 " + device.Base("focuser"), "c LinkAFocuser0",
                  "add 1 c OlePropertyGet0 \"Position\"",
                  "stringcat c OlePropertyGet0 \"Position\" c OlePropertyGet0 \"Name\"",
                  "c OlePropertyGet0 \"Temperature\"", "client = 1"},
                 {"stringcat client \"\"", "0"});
    ASSERT_TRUE(WaitFor(home_ + "/client-done.txt", kClientTenths)) << ReadText(home_ + "/stderr.txt");
    const int status = test_support::WaitForChildExit(program_, 600);
    const std::vector<std::string> answers = Lines("client.txt");
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[3].rfind("1235", 0), 0u) << answers[3];
    EXPECT_EQ(answers[4], "1234Simulated mount");
    EXPECT_EQ(answers[5].rfind("error", 0), 0u) << answers[5];
    EXPECT_NE(answers[5].find("/api/v1/focuser/0/temperature gave no standard answer to Temperature of " +
                              device.Base("focuser") + ": the property read gave no Value"),
              std::string::npos)
        << answers[5];
    EXPECT_EQ(device.Calls(), (std::vector<std::string>{
                                  "PUT /api/v1/focuser/0/connected Connected=True",
                                  "GET /api/v1/focuser/0/position ",
                                  "GET /api/v1/focuser/0/position ",
                                  "GET /api/v1/focuser/0/name ",
                                  "GET /api/v1/focuser/0/temperature ",
                              }));
    EXPECT_EQ(status, 0) << ReadText(home_ + "/stderr.txt");
    // Each call held the queue until its answer came, and its line ran
    // again then for the client: the probe, the link, the read, the two of
    // one line and the failing one.
    const std::string read = "add 1 c OlePropertyGet0 \"Position\"";
    const std::string both = "stringcat c OlePropertyGet0 \"Position\" c OlePropertyGet0 \"Name\"";
    EXPECT_EQ(RunAgainCalling(Lines("lines.txt"), "c"), (std::vector<std::string>{"c CreateAFocuser1 " + device.Base("focuser"), "c LinkAFocuser0",
                                                     read, both, both, "c OlePropertyGet0 \"Temperature\""}));
}

// A late reply of another program's object on the bus is the value of
// the line that called it, in a program line (after a wait, after an
// image: the image is taken once) and in a client's lines (inside a bigger
// expression, two in one line); each call is sent once, an error reply is
// the line's error, and the lines ran again after their replies (they did
// not hold the program while they waited).
TEST_F(TimedLines, LateRepliesOfAnObjectOnTheBusAreTheLinesValues)
{
    LaunchBusDevice(1500);
    fs::create_directories(home_ + "/images");
    const std::string shot = "var shot = add nop2 1 TakeZivorOrodImage f OlePropertyGet0 Level";
    std::ofstream(home_ + "/night.txt") << "SetInitialDir \"" + home_ + "/images\"\r\n" +
                                               test_support::ShortLightFrames(20, "0.01", "0.1") +
                                               "Variant f\r\n"
                                               "f CreateObject " + kBusDevice + "\r\n"
                                               "var level = add nop2 1 WaitForSec 0.2 f OlePropertyGet0 Level\r\n" +
                                               shot + "\r\n"
                                           "var client = 0\r\n"
                                           "while == client 0\r\n"
                                           "WaitForSec 0.2\r\n"
                                           "ExitProgram\r\n";
    LaunchTracedNight();
    const std::string read = "add 1 d OlePropertyGet0 Level";
    const std::string both = "stringcat d Exec1 Echo abc d Exec1 Echo def";
    const std::string fail = "d OleProcedure0 Fail";
    LaunchClient({"stringcat level stringcat \" \" shot", "Variant d", "d CreateObject " + kBusDevice, read, both, fail,
                  "client = 1"},
                 {"stringcat client \"\"", "0"});
    ASSERT_TRUE(WaitFor(home_ + "/client-done.txt", kClientTenths)) << ReadText(home_ + "/stderr.txt");
    const int status = test_support::WaitForChildExit(program_, 600);
    const std::vector<std::string> answers = Lines("client.txt");
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[0], "1235.0000000000 1235.0000000000");
    EXPECT_EQ(test_support::FitsFiles(home_ + "/images").size(), 1u) << ReadText(home_ + "/stdout.txt");
    EXPECT_EQ(answers[3].rfind("1235", 0), 0u) << answers[3];
    EXPECT_EQ(answers[4], "abcdef");
    EXPECT_EQ(answers[5].rfind("error", 0), 0u) << answers[5];
    EXPECT_NE(answers[5].find("the device is jammed (test.Device.Error.Jammed, Fail of " + kBusDevice + ")"),
              std::string::npos)
        << answers[5];
    EXPECT_EQ(Lines("device-calls.txt"), (std::vector<std::string>{"Get", "Get", "Get", "Echo", "Echo", "Fail"}));
    EXPECT_EQ(status, 0) << ReadText(home_ + "/stderr.txt");
    const std::vector<std::string> trace = Lines("lines.txt");
    EXPECT_EQ(RunAgainCalling(trace, "f"),
              (std::vector<std::string>{"var level = add nop2 1 WaitForSec 0.2 f OlePropertyGet0 Level", shot}));
    EXPECT_EQ(RunAgainCalling(trace, "d"), (std::vector<std::string>{read, both, both, fail}));
}

// An image that fails (a read error of the camera amid its lines) in a
// line broken off at a device call that answers after the image's end:
// the line runs again with the answer and fails with the image's failure,
// as a line that held for its image fails at the image's end.
TEST_F(TimedLines, AnImageThatFailsInALineBrokenOffAtADeviceCallFailsTheLine)
{
    LaunchBusDevice(3000);
    fs::create_directories(home_ + "/images");
    std::ofstream(home_ + "/set/simcamera.ini")
        << "[Simulation]\r\nSeed=7\r\n[Camera1]\r\nModel=ST-7\r\nSerial=T1\r\nHeight=2000\r\nHotPixels=0\r\n"
           "[Fault1]\r\nKind=Command\r\nCommand=3\r\nCall=10\r\nError=8\r\n";
    const std::string shot = "var shot = add nop2 1 TakeZivorOrodImage f OlePropertyGet0 Level";
    std::ofstream(home_ + "/night.txt") << "SetInitialDir \"" + home_ + "/images\"\r\n" +
                                               test_support::ShortLightFrames(20, "0.01", "0.1") +
                                               "Variant f\r\n"
                                               "f CreateObject " + kBusDevice + "\r\n" +
                                               shot + "\r\n";
    LaunchTracedNight();
    const int status = test_support::WaitForChildExit(program_, 600);
    const std::string err = ReadText(home_ + "/stderr.txt");
    EXPECT_EQ(status, 1) << err;
    const std::string last = test_support::LastLine(err);
    EXPECT_EQ(last.rfind("Command file ended with 1 failed line, the first: ", 0), 0u) << err;
    EXPECT_NE(last.find("TakeZivorOrodImage, line 14 of " + home_ + "/night.txt: the image "), std::string::npos) << err;
    EXPECT_NE(last.find("driver error 8"), std::string::npos) << err;
    EXPECT_EQ(Lines("device-calls.txt"), (std::vector<std::string>{"Get"}));
    EXPECT_EQ(RunAgainCalling(Lines("lines.txt"), "f"), (std::vector<std::string>{shot}));
    EXPECT_EQ(test_support::FitsFiles(home_ + "/images").size(), 1u) << ReadText(home_ + "/stdout.txt");
}

} // namespace

namespace {

// A device call or a helper program wherever it stands in a line is the
// line's timed work: reads are answered beside it, and SIGTERM ends the
// night in order (status 128 + 15, the settings saved, the stopped line
// named, a helper program ended with the program). The members are the
// device rows above (one of each device kind) and the helper programs a
// line starts (the command table's rows that wait for a started program,
// the built-ins' shell line, the dusk and dawn calculator); the places
// are after the line's waits (WaitForSec and a synchronised one), in a
// scan's line (the scan starts without waiting for the call, and ends
// after the signal), and after an image that ends while the call waits,
// inside a routine (a line of its own in the file is the sweep above). One
// night a member and place.
struct HelperRow {
    const char* name;
    // The member as an expression (a sleep of this test's own, so a look
    // at /proc finds it and no other).
    std::string expression;
};

std::string OwnSleep() { return std::to_string(200000 + ::getpid() % 100000); }

bool OwnSleepRunning() { return test_support::SleepRunning(OwnSleep()); }

std::vector<HelperRow> HelperRows()
{
    std::vector<HelperRow> rows;
    for (const script::CommandEntry& e : script::CompiledCommandTable())
        if (e.TakesTime() && std::string(e.name).rfind("CreateProcess", 0) == 0 && e.count == 1)
            rows.push_back({e.name, std::string(e.name) + " \"/bin/sleep " + OwnSleep() + "\""});
    rows.push_back({"system", "system \"exec sleep " + OwnSleep() + "\""});
    // The program folder's calculator sleeps (tests: command/sun/sunset).
    rows.push_back({"InitDuskDawn", "InitDuskDawn 06/21/24 11.58 48.14 120 -12 0 0"});
    return rows;
}

struct Place {
    const char* name;
    // The lines before the call's, the call's line made of the member, and
    // the lines after the file's end (a routine's).
    std::string before;
    std::function<std::string(const std::string& member)> line;
    std::string routineEnd;
    // Whether the line starts a scan, which is read while the call waits.
    bool scan = false;
    // Whether the line's image ends before the reads and the signal come.
    bool imageEndsFirst = false;
};

TEST_F(TimedLines, ACallOrHelperProgramAnywhereInALineLeavesTheProgramFreeAndASignalEndsIt)
{
    const std::vector<Place> places = {
        // The file's wait and the synchronised one, one behind the other.
        {"after the waits", "", [](const std::string& m) { return "nop2 WaitSec_Sync1 0.3 nop2 WaitForSec 0.3 " + m; }, ""},
        {"in a scan's line", "SettingsChange NumberOfLinesToRead 200000\r\n",
         [](const std::string& m) { return "nop2 TakeZivorOrodImage " + m; }, "", true},
        // An image the line began before the call, in a routine: its
        // twenty lines end while the call waits (the scan's line above has
        // its image end after the signal).
        {"after an image in a routine", "gosub Routine:\r\nend\r\nRoutine:\r\n",
         [](const std::string& m) { return "nop2 TakeZivorOrodImage nop2 " + m + " 1"; }, "returnfromgosub\r\n",
         false, true},
    };
    struct Member {
        std::string name;
        std::string expression;
        const DeviceRow* device = nullptr;
    };
    std::vector<Member> members;
    for (const DeviceRow& row : kDeviceRows)
        if (row.mode != test_support::AlpacaSimulator::Mode::HalfAnswer) {
            std::string call = row.call;
            call = call.substr(call.find("tel "));
            members.push_back({row.name, call, &row});
        }
    for (const HelperRow& row : HelperRows())
        members.push_back({row.name, row.expression});
    const std::string root = home_;
    for (const Member& member : members) {
        for (const Place& place : places) {
            const std::string name = member.name + " " + place.name;
            SCOPED_TRACE(name);
            home_ = root + "/" + member.name + "/" + place.name;
            for (char& c : home_)
                if (c == ' ')
                    c = '_';
            fs::create_directories(home_ + "/images");
            fs::create_directories(home_ + "/config");
            fs::create_directories(home_ + "/command/sun");
            fs::copy(root + "/set", home_ + "/set", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            fs::copy_file(root + "/t1.ini", home_ + "/t1.ini", fs::copy_options::overwrite_existing);
            std::ofstream(home_ + "/command/sun/sunset") << "#!/bin/sh\nexec sleep " << OwnSleep() << "\n";
            fs::permissions(home_ + "/command/sun/sunset", fs::perms::owner_all);
            std::unique_ptr<test_support::AlpacaSimulator> device;
            std::string setup;
            if (member.device != nullptr) {
                if (member.device->kind == DeviceKind::Alpaca) {
                    device = std::make_unique<test_support::AlpacaSimulator>();
                    device->SetMode(member.device->mode);
                } else {
                    LaunchBusDevice(-1);
                }
                const std::string lines = DeviceLines(device.get(), *member.device);
                setup = lines.substr(0, lines.rfind("\r\n") + 2);
            }
            const std::string file = "SetInitialDir \"" + home_ + "/images\"\r\n" +
                                     test_support::ShortLightFrames(20, "0.01", "0.1") + setup + place.before +
                                     "var began = 1\r\n" + place.line(member.expression) + "\r\n" + place.routineEnd;
            // The stopped line: the call's.
            const std::string upToCall = file.substr(0, file.find(place.line(member.expression)));
            int callLine = 1;
            for (const char ch : upToCall)
                callLine += ch == '\n';
            std::ofstream(home_ + "/night.txt", std::ios::binary) << file;
            LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
            // The reads and the signal come while the call is under way:
            // the device has it, the helper runs.
            const auto underWay = [&] {
                if (member.device == nullptr)
                    return OwnSleepRunning();
                if (member.device->kind == DeviceKind::DBus) {
                    const std::vector<std::string> calls = Lines("device-calls.txt");
                    return std::find(calls.begin(), calls.end(), "Get") != calls.end();
                }
                for (const std::string& call : device->Calls())
                    if (call.find("rightascension") != std::string::npos)
                        return true;
                return false;
            };
            bool sent = false;
            for (int i = 0; i < kClientTenths * 10 && !sent; ++i) {
                sent = underWay();
                if (!sent)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(sent) << "the call was not made: " << ReadText(home_ + "/stderr.txt");
            // The scan of the call's line is read while the call waits:
            // its file has begun (a call that never ends would hold a scan
            // that waited for it for ever).
            bool scanning = !place.scan;
            for (int i = 0; i < kClientTenths * 10 && !scanning; ++i) {
                scanning = !test_support::ImagesBegun(home_ + "/images").empty();
                if (!scanning)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(scanning) << "the scan did not start: " << ReadText(home_ + "/stderr.txt");
            // The image's end, named as it comes, is heard while the call
            // waits.
            bool imageEnded = !place.imageEndsFirst;
            for (int i = 0; i < kClientTenths * 10 && !imageEnded; ++i) {
                imageEnded = ReadText(home_ + "/stdout.txt").find("Image: ") != std::string::npos;
                if (!imageEnded)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(imageEnded) << "the image did not end: " << ReadText(home_ + "/stdout.txt");
            const std::vector<std::string> reads = {"GetTimeNow", "GetCCDTemp"};
            LaunchClient(reads, {"stringcat began \"\"", "1"});
            const bool done = WaitFor(home_ + "/client-done.txt", kClientTenths);
            EXPECT_TRUE(done) << "the reads were not answered";
            for (pid_t& client : clients_)
                Stop(client);
            clients_.clear();
            if (done) {
                const std::vector<std::string> answers = Lines("client.txt");
                EXPECT_EQ(answers.size(), reads.size());
                for (const std::string& answer : answers)
                    EXPECT_NE(answer.rfind("error", 0), 0u) << answer;
                ASSERT_EQ(kill(program_, SIGTERM), 0);
            }
            const int status = test_support::WaitForChildExit(program_, kEndTenths);
            Stop(program_);
            const std::string err = ReadText(home_ + "/stderr.txt");
            EXPECT_EQ(status, 128 + SIGTERM) << err;
            EXPECT_EQ(err.find("ending at once"), std::string::npos) << err;
            EXPECT_EQ(err.find("not saved"), std::string::npos) << err;
            EXPECT_EQ(test_support::LastLine(err), "Command file stopped: SIGTERM in line " + std::to_string(callLine) +
                                                       " of " + home_ + "/night.txt")
                << err;
            StopBusDevice();
            // No helper outlives the program.
            bool gone = false;
            for (int i = 0; i < 300 && !gone; ++i) {
                gone = !OwnSleepRunning();
                if (!gone)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(gone) << "a helper program outlived the program";
            std::printf("%s: swept\n", name.c_str());
            std::fflush(stdout);
        }
    }
    home_ = root;
}

} // namespace

namespace {

// A chooser whose device never answers: nobody is there to choose, so the
// chooser takes the telescope that [ProgIDs] names and connects to it, a
// device that holds even its first call for longer than the night runs
// here (the time-out is ten minutes). A client's read is answered while it
// connects, and SIGTERM ends the night in order with the settings saved.
TEST_F(TimedLines, AReadIsAnsweredWhileAChooserConnectsToASilentDeviceAndASignalEndsIt)
{
    test_support::AlpacaSimulator device;
    device.SetMode(test_support::AlpacaSimulator::Mode::HoldAll);
    std::ofstream(home_ + "/set/automation.ini")
        << "[Automation]\r\nCallTimeoutSeconds=600\r\n[ProgIDs]\r\nTelescope=" << device.Base("telescope") << "\r\n";
    std::ofstream(home_ + "/night.txt", std::ios::binary) << "Variant T\r\nvar began = 1\r\nT ChooseTelescope0\r\n";
    LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
    const auto connecting = [&] {
        for (const std::string& call : device.Log())
            if (call.find("interfaceversion") != std::string::npos)
                return true;
        return false;
    };
    bool sent = false;
    for (int i = 0; i < kClientTenths * 10 && !sent; ++i) {
        sent = connecting();
        if (!sent)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(sent) << "the chooser did not connect: " << ReadText(home_ + "/stderr.txt");
    LaunchClient({"GetTimeNow"}, {"stringcat began \"\"", "1"});
    const bool done = WaitFor(home_ + "/client-done.txt", kClientTenths);
    EXPECT_TRUE(done) << "the read was not answered";
    for (pid_t& client : clients_)
        Stop(client);
    clients_.clear();
    if (done) {
        const std::vector<std::string> answers = Lines("client.txt");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_NE(answers[0].rfind("error", 0), 0u) << answers[0];
        ASSERT_EQ(kill(program_, SIGTERM), 0);
    }
    const int status = test_support::WaitForChildExit(program_, kEndTenths);
    Stop(program_);
    const std::string err = ReadText(home_ + "/stderr.txt");
    EXPECT_NE(err.find("Tarvelo: Telescope chooser: nobody is there to choose; Telescope is taken"), std::string::npos)
        << err;
    EXPECT_EQ(status, 128 + SIGTERM) << err;
    EXPECT_EQ(err.find("ending at once"), std::string::npos) << err;
    EXPECT_EQ(err.find("not saved"), std::string::npos) << err;
    EXPECT_EQ(test_support::LastLine(err), "Command file stopped: SIGTERM in line 3 of " + home_ + "/night.txt") << err;
}

} // namespace

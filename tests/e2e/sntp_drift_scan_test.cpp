// The drift scan with SNTP end to end: the main window and the SNTP window
// of the program, offscreen, a time server on loopback as the only one:
// a chronyd (run with -x: it never touches the clock; it ends with this
// test, also when the test dies), or a slow exact peer of the test's own
// that notes when each request came. The program clock is set by SNTP
// before the image, the image's ".off" file gets a record every 100 lines
// during the scan keyed to the line its offset was measured at, the
// window's own timed cycles meanwhile write to the general offset.txt, and
// a cycle after the image writes there again. Files stay under
// test-output/e2e_sntp/ and test-output/e2e_sntp_lines/.

#include <gtest/gtest.h>

#include "tests/app/drift_scan_settings.h"

#include <sys/prctl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "camera/link_control.h"
#include "app/main_window.h"
#include "core/command_line.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"
#include "platform/paths.h"
#include "tests/test_support.h"
#include "tests/timesync/time_server_entry.h"
#include "tests/timesync/exact_sntp_peer.h"
#include "timesync/sntp_form.h"
#include "tests/app/program_fixture.h"

namespace {

constexpr int kChipRows = 64;
constexpr int kExtra = 4;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "tarvelo";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::uint16_t FreePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

class Chronyd {
public:
    Chronyd(const std::string& folder, std::uint16_t port)
    {
        const std::string conf = folder + "chrony.conf";
        std::ofstream(conf) << "port " << port << "\nbindaddress 127.0.0.1\nallow 127.0.0.1\n"
                            << "local stratum 3\ncmdport 0\nbindcmdaddress /\n"
                            << "pidfile " << folder << "chronyd.pid\n";
        process_.setStandardOutputFile(QString::fromStdString(folder + "chronyd.log"));
        process_.setStandardErrorFile(QString::fromStdString(folder + "chronyd.log"), QIODevice::Append);
        // chronyd ends with this test, whatever way it ends.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start("chronyd", {"-d", "-x", "-f", QString::fromStdString(conf)});
        started_ = process_.waitForStarted(5000);
    }
    ~Chronyd()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    bool Started() const { return started_; }

private:
    QProcess process_;
    bool started_ = false;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

} // namespace

// The program folder of a scan with SNTP: the clock's settings at the
// counter's rate and at UT, one time server (`server`), the SNTP window's
// settings `sntpSettings`; the simulated camera in real time. The main
// window and the SNTP window (shown) are built on it; the window's
// destructor takes both down.
class ScanWithSntp {
public:
    ScanWithSntp(const std::string& name, const std::string& server, const std::string& sntpSettings)
        : folder(test_support::FreshOutputFolder(name))
    {
        std::filesystem::create_directories(folder + "set");
        std::filesystem::create_directories(folder + "images");
        std::filesystem::create_directories(folder + "setsntp");
        platform::SetProgramFolder(folder);
        std::ofstream(folder + "t1.ini") << "[Tarvelo]\n";
        std::ofstream(folder + "set/SettingsTime.ini")
            << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond()
            << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
               "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
        // Our list: the loopback server only, never the delivered public seed.
        std::ofstream(folder + "setsntp/NTPSettings.ini") << "[Settings]\r\nStartedFirstTime=0\r\n";
        std::ofstream(folder + "setsntp/NTPServers.ini") << test_support::TimeServerEntry(server);
        std::ofstream(folder + "setsntp/Settings1.ini") << sntpSettings;
        core::SetCommandLine(std::vector<std::string>{"tarvelo"});

        driver::CameraConfig camera;
        camera.imagingHeight = kChipRows;
        camera.devices = {"USB"};
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::RealTime;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);

        window = std::make_unique<TForm_CCD_control>();
        Sett1->DeviceType = sbig::kDeviceUsb;
        window->Timer1Timer();
        window->Timer2Timer();
        sntp = std::make_unique<TSNTPForm1>();
        SNTPForm1 = sntp.get();
        window->AttachSntp(SNTPForm1);
        window->findChild<QPushButton*>("Button46")->click();
    }
    ~ScanWithSntp()
    {
        window->AttachSntp(nullptr);
        SNTPForm1 = nullptr;
        sntp.reset();
        window->close();
        window.reset();
        driver::ResetSimulation();
        core::InterpreterActive = 0;
        core::SettingsChecked = 0;
    }

    // A drift scan of `lines` stored lines of `secPerLine` s, its last
    // line's cycle ended. `asScriptLine`: started as a script line starts
    // it, whose start returns once the scan has named its file.
    void Scan(int lines, double secPerLine, bool asScriptLine = false)
    {
        core::InterpreterActive = 1;
        core::InterpreterErrors->Clear();
        core::SettingsChecked = 1;
        core::StopFlag = 0;
        test_support::SetDriftScanSettings(*Sett1, folder + "images", secPerLine, kChipRows, kExtra);
        Sett1->UseFit = 1;
        Sett1->NextFileName = "sntp_scan";
        Sett1->NumberOfLinesToRead = lines + kChipRows + kExtra;
        // The click returns at the scan's start; its end comes from the loop.
        const int chosen = window->NamesChosen();
        window->ScriptWantsFileName = asScriptLine;
        window->findChild<QPushButton*>("Button6")->click();
        window->ScriptWantsFileName = false;
        if (asScriptLine)
            EXPECT_NE(window->NamesChosen(), chosen);
        EXPECT_TRUE(test_support::WaitForTheImageEnd());
        for (int i = 0; i < 12000 && !SNTPForm1->Done(); ++i) Pump(5);
    }
    std::string OffFile() const
    {
        const std::string image = window->AcquisitionFrame().CurrentImageName;
        return image.substr(0, image.rfind('.')) + ".off";
    }
    std::vector<std::string> Status() const
    {
        std::vector<std::string> status;
        for (int i = 0; i < sntp->StatusList->count(); ++i) status.push_back(sntp->StatusList->item(i)->text().toStdString());
        std::ofstream out(folder + "status.txt");
        for (const auto& line : status) out << line << "\n";
        return status;
    }

    const std::string folder;
    std::unique_ptr<TForm_CCD_control> window;
    std::unique_ptr<TSNTPForm1> sntp;
};

TEST(SntpDriftScan, ClockSetBeforeTheImageOffsetsDuringItAndOffsetTxtAfter)
{
    App();
    const std::uint16_t port = FreePort();
    ScanWithSntp rig("e2e_sntp", "127.0.0.1:" + std::to_string(port),
                     "[SomeSettings]\r\nUseRDTSC=1\r\nWriteOffsetFile=1\r\nTarveloSetTimer=1\r\n"
                     "TarveloCalibrateTimer=1\r\nTarveloWriteOffsetFile=1\r\nTarveloWriteOffsetFileAtLine=100\r\n");
    const std::string& folder = rig.folder;
    ASSERT_EQ(CameraFound, 1);
    EXPECT_TRUE(SNTPForm1->isVisible());

    Chronyd chronyd(folder, port);
    ASSERT_TRUE(chronyd.Started()) << "chronyd missing (make test installs chrony)";
    timesync::TSNTPClient& client = SNTPForm1->Client();
    ASSERT_EQ(client.Servers.Count(), 1);
    // Three calls a cycle: the best of them decides (the nearest the median
    // with the shortest round trip), so one answer delayed on a busy
    // machine does not set the clock's rate.
    for (int i = 0; i < 2; ++i) {
        client.Servers.AddHost("127.0.0.1:" + std::to_string(port));
        client.Servers.SetCheckedByIndex(i + 1, 1);
    }
    SNTPForm1->FillServerList();
    // chronyd serves after a moment: ask until it has answered. That first
    // answer shifts the program clock onto chronyd's (no calibration); the
    // calibration before the image then has a span of seconds, which gives
    // no rate within 1 ppm.
    client.SaveCallFlags();
    client.WriteOffsetFile = 0;
    client.SetTimerI = 1;
    client.CalibrateFrq = 0;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        SNTPForm1->GetTime();
        while (!SNTPForm1->Done()) Pump(5);
        if (client.OffsetList.Count() == 3) break;
        Pump(200);
    }
    ASSERT_EQ(client.OffsetList.Count(), 3) << SNTPForm1->StatusPanel(0);
    client.RestoreCallFlags();
    Pump(3000);
    SNTPForm1->StatusList->clear();

    rig.Scan(300, 0.01);

    const std::vector<std::string> status = rig.Status();
    // The image's set moves the time; its calibration asked for a rate over
    // the seconds since the first set, whose error bound is far beyond 1 ppm:
    // the frequency stays and the status says why.
    ASSERT_NE(std::find_if(status.begin(), status.end(),
                           [](const std::string& s) { return s.rfind("Set intern timer, offset: ", 0) == 0; }),
              status.end());
    EXPECT_EQ(std::find_if(status.begin(), status.end(),
                           [](const std::string& s) { return s.find("calibrate:  FrqCpu: ") != std::string::npos; }),
              status.end());
    EXPECT_NE(std::find_if(status.begin(), status.end(),
                           [](const std::string& s) {
                               return s.rfind("the frequency was kept, no rate calibrated: its error bound ", 0) == 0;
                           }),
              status.end());
    // The flags are back as they were: the image's own ones were borrowed.
    EXPECT_EQ(client.SetTimerI, 0);
    EXPECT_EQ(client.WriteAtLine, 0);
    EXPECT_EQ(client.WriteOffsetFile, 1);

    const std::string off = rig.OffFile();
    ASSERT_TRUE(std::filesystem::exists(off)) << off;
    const auto records = Lines(test_support::ReadBytes(off));
    ASSERT_GE(records.size(), 2u) << test_support::ReadBytes(off);
    const std::regex record(R"(^(\d+)=(-?\d+\.\d{6})$)");
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(records[i], m, record)) << records[i];
        // Keyed to the line read when the request went out: the asked line
        // or, on a busy machine, a few lines later (never the next record's).
        const int key = std::stoi(m[1]);
        const int asked = 100 * static_cast<int>(i + 1);
        EXPECT_GE(key, asked) << records[i];
        EXPECT_LT(key, asked + 50) << records[i];
        // The window's status tells what the cycles measured and set.
        EXPECT_LT(std::fabs(std::stod(m[2])), 0.010) << records[i] << "\n" << test_support::ReadBytes(folder + "status.txt");
    }

    // After the image: a cycle writes to offset.txt, the sidecar stays.
    const std::string sidecar = test_support::ReadBytes(off);
    SNTPForm1->GetTime();
    for (int i = 0; i < 12000 && !SNTPForm1->Done(); ++i) Pump(5);
    EXPECT_EQ(test_support::ReadBytes(off), sidecar);
    const auto general = Lines(test_support::ReadBytes(folder + "offset.txt"));
    ASSERT_EQ(general.size(), 1u);
    EXPECT_TRUE(std::regex_match(general[0], std::regex(R"(^\d{7}\.\d{6}=-?\d+\.\d{6}$)"))) << general[0];
}

// A slow server (each answer 0.3 s after its request) and the window's own
// timed cycles every second during a scan of 0.02 s lines that asks for an
// offset every 100 lines, dialling 50 lines ahead: the image's ".off" has
// one record per asked line, each keyed to the line the scan read when the
// server took the request (a line's cycle that found a timed one running
// goes after it, keyed to where it went), never to a line named later;
// the timed cycles' records are in offset.txt, none in the image's file.
TEST(SntpDriftScan, OffRecordsAreKeyedToTheirMeasuringLinesAndTimedCyclesGoToOffsetTxt)
{
    App();
    exact_sntp_peer::Peer peer(std::chrono::milliseconds(300));
    ScanWithSntp rig("e2e_sntp_lines", "127.0.0.1:" + std::to_string(peer.Port()),
                     "[SomeSettings]\r\nUseRDTSC=1\r\nWriteOffsetFile=1\r\nSecToDail=1\r\nTarveloSetTimer=1\r\n"
                     "TarveloWriteOffsetFile=1\r\nTarveloWriteOffsetFileAtLine=100\r\n");
    ASSERT_EQ(CameraFound, 1);
    ASSERT_EQ(SNTPForm1->Client().Servers.Count(), 1);
    QTimer* timed = SNTPForm1->findChild<QTimer*>("Timer2");
    ASSERT_NE(timed, nullptr);
    timed->start(1000);
    constexpr int kLines = 300;
    rig.Scan(kLines, 0.02);
    timed->stop();
    for (int i = 0; i < 12000 && !SNTPForm1->Done(); ++i) Pump(5);
    const std::vector<std::string> status = rig.Status();
    EXPECT_EQ(SNTPForm1->Client().WriteAtLine, 0);

    // Where the scan was when each request came: the lines before the image
    // proper (chip and extra lines) are read but not stamped, so the stamp
    // of line n stands at row n - chip - extra of the stamp file.
    const std::string off = rig.OffFile();
    const std::string image = off.substr(0, off.size() - 4);
    const auto isoStamps = Lines(test_support::ReadBytes(image + ".tsf.txt"));
    ASSERT_EQ(isoStamps.size(), static_cast<std::size_t>(kLines));
    std::vector<long double> stamps;
    for (const std::string& text : isoStamps) {
        std::tm t{};
        double seconds = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                              &t.tm_min, &seconds),
                  6)
            << text;
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        stamps.push_back(static_cast<long double>(timegm(&t)) + seconds);
    }
    std::vector<int> measuredAt;
    for (const timespec& r : peer.Requests()) {
        const long double at = r.tv_sec + r.tv_nsec / 1e9L;
        const auto read = std::upper_bound(stamps.begin(), stamps.end(), at) - stamps.begin();
        if (read > 0 && read < kLines) measuredAt.push_back(static_cast<int>(read) + kChipRows + kExtra);
    }

    const auto records = Lines(test_support::ReadBytes(off));
    ASSERT_EQ(records.size(), 3u) << test_support::ReadBytes(off);
    const std::regex record(R"(^(\d+)=(-?\d+\.\d{6})$)");
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(records[i], m, record)) << records[i];
        const int key = std::stoi(m[1]);
        const int asked = 100 * static_cast<int>(i + 1);
        // At its line, or after the timed cycle it found running.
        EXPECT_GE(key, asked) << records[i];
        EXPECT_LT(key, asked + 50) << records[i];
        // A request went out while that line was read (the stamp of the
        // next line may come a hair before the scan says it reads it).
        EXPECT_TRUE(std::any_of(measuredAt.begin(), measuredAt.end(), [key](int m) { return m == key || m == key + 1; }))
            << records[i] << " " << testing::PrintToString(measuredAt);
        EXPECT_LT(std::fabs(std::stod(m[2])), 0.010) << records[i];
    }

    // The timed cycles during the scan: Julian-day records in offset.txt.
    const auto general = Lines(test_support::ReadBytes(rig.folder + "offset.txt"));
    EXPECT_GE(general.size(), 3u);
    for (const std::string& line : general)
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(^\d{7}\.\d{6}=-?\d+\.\d{6}$)"))) << line;
}

// A scan a script line takes, with the clock to be set before the image:
// the line goes on once the scan has named its file, so the time exchange
// runs while the program serves its windows again, and the clock is set
// before the first line.
TEST(SntpDriftScan, AScanAScriptLineTakesHasItsClockSetBeforeItsFirstLine)
{
    App();
    exact_sntp_peer::Peer peer;
    ScanWithSntp rig("e2e_sntp_script", "127.0.0.1:" + std::to_string(peer.Port()),
                     "[SomeSettings]\r\nUseRDTSC=1\r\nTarveloSetTimer=1\r\n");
    ASSERT_EQ(CameraFound, 1);
    ASSERT_EQ(SNTPForm1->Client().Servers.Count(), 1);
    rig.Scan(50, 0.02, true);
    EXPECT_EQ(rig.window->DriftScan().ClockNotSet, "");
    const std::vector<std::string> status = rig.Status();
    EXPECT_NE(std::find_if(status.begin(), status.end(),
                           [](const std::string& s) { return s.rfind("Set intern timer, offset: ", 0) == 0; }),
              status.end());
}

// The drift scan with SNTP end to end: the main window and the SNTP window
// of the program, offscreen, a chronyd on loopback as the only time server
// (run with -x: it never touches the clock; it ends with this test, also
// when the test dies). The program clock is set by SNTP before the image,
// the image's ".off" file gets a record every 100 lines during the scan,
// and a cycle after the image writes to the general offset.txt again.
// Files stay under test-output/e2e_sntp/.

#include <gtest/gtest.h>

#include "tests/app/drift_scan_settings.h"

#include <sys/prctl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QUdpSocket>

#include <csignal>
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
#include "timesync/sntp_form.h"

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

TEST(SntpDriftScan, ClockSetBeforeTheImageOffsetsDuringItAndOffsetTxtAfter)
{
    App();
    const std::string folder = test_support::FreshOutputFolder("e2e_sntp");
    std::filesystem::create_directories(folder + "set");
    std::filesystem::create_directories(folder + "images");
    std::filesystem::create_directories(folder + "setsntp");
    platform::SetProgramFolder(folder);
    std::ofstream(folder + "t1.ini") << "[Tarvelo]\n";
    std::ofstream(folder + "set/SettingsTime.ini")
        << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond()
        << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
           "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    const std::uint16_t port = FreePort();
    // Our list: chronyd on loopback only, never the delivered public seed.
    std::ofstream(folder + "setsntp/NTPSettings.ini") << "[Settings]\r\nStartedFirstTime=0\r\n";
    std::ofstream(folder + "setsntp/NTPServers.ini") << "[127.0.0.1:" << port << "]\r\nCH=1\r\n";
    std::ofstream(folder + "setsntp/Settings1.ini")
        << "[SomeSettings]\r\nUseRDTSC=1\r\nWriteOffsetFile=1\r\nTarveloSetTimer=1\r\n"
           "TarveloCalibrateTimer=1\r\nTarveloWriteOffsetFile=1\r\nTarveloWriteOffsetFileAtLine=100\r\n";
    core::SetCommandLine(std::vector<std::string>{"tarvelo"});

    driver::CameraConfig camera;
    camera.imagingHeight = kChipRows;
    camera.devices = {"USB"};
    driver::SimConfig config;
    config.timeMode = driver::TimeMode::RealTime;
    config.cameras = {camera};
    driver::ConfigureSimulation(config);

    auto window = std::make_unique<TForm_CCD_control>();
    Sett1->DeviceType = sbig::kDeviceUsb;
    window->Timer1Timer();
    window->Timer2Timer();
    ASSERT_EQ(CameraFound, 1);
    auto sntp = std::make_unique<TSNTPForm1>();
    SNTPForm1 = sntp.get();
    window->AttachSntp(SNTPForm1);
    window->findChild<QPushButton*>("Button46")->click();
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

    core::InterpreterActive = 1;
    core::InterpreterErrors->Clear();
    core::SettingsChecked = 1;
    core::StopFlag = 0;
    test_support::SetDriftScanSettings(*Sett1, folder + "images", 0.01, kChipRows, kExtra);
    Sett1->UseFit = 1;
    Sett1->NextFileName = "sntp_scan";
    Sett1->NumberOfLinesToRead = 300 + kChipRows + kExtra;
    window->findChild<QPushButton*>("Button6")->click();
    // The last line's cycle may still be out: let it end.
    for (int i = 0; i < 400 && !SNTPForm1->Done(); ++i) Pump(5);

    std::vector<std::string> status;
    for (int i = 0; i < SNTPForm1->StatusList->count(); ++i)
        status.push_back(SNTPForm1->StatusList->item(i)->text().toStdString());
    {
        std::ofstream out(folder + "status.txt");
        for (const auto& s : status) out << s << "\n";
    }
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

    const std::string image = window->AcquisitionFrame().CurrentImageName;
    const std::string off = image.substr(0, image.rfind('.')) + ".off";
    ASSERT_TRUE(std::filesystem::exists(off)) << off;
    const auto records = Lines(test_support::ReadBytes(off));
    ASSERT_GE(records.size(), 2u) << test_support::ReadBytes(off);
    const std::regex record(R"(^(\d+)=(-?\d+\.\d{6})$)");
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(records[i], m, record)) << records[i];
        EXPECT_EQ(std::stoi(m[1]), 100 * static_cast<int>(i + 1)) << records[i];
        EXPECT_LT(std::fabs(std::stod(m[2])), 0.010) << records[i];
    }

    // After the image: a cycle writes to offset.txt, the sidecar stays.
    const std::string sidecar = test_support::ReadBytes(off);
    SNTPForm1->GetTime();
    for (int i = 0; i < 2000 && !SNTPForm1->Done(); ++i) Pump(5);
    EXPECT_EQ(test_support::ReadBytes(off), sidecar);
    const auto general = Lines(test_support::ReadBytes(folder + "offset.txt"));
    ASSERT_EQ(general.size(), 1u);
    EXPECT_TRUE(std::regex_match(general[0], std::regex(R"(^\d{7}\.\d{6}=-?\d+\.\d{6}$)"))) << general[0];

    window->AttachSntp(nullptr);
    SNTPForm1 = nullptr;
    sntp.reset();
    window->close();
    window.reset();
    driver::ResetSimulation();
    core::InterpreterActive = 0;
    core::SettingsChecked = 0;
}

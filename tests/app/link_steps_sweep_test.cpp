// Every step of the link's table (TCameraLink::ChangingSteps), tried as a
// person at the screen would, in a whole program session on the simulated
// camera: a short drift scan, the step pressed amid its stored lines, the
// scan's end, a standard image after it, the session closed. What the
// session leaves (its settings files, the scan's header, settings file and
// time stamps, the standard image's header and settings file, the link as the standard image found it, the boxes
// shown after the scan) is compared with a session without the step. A
// second session presses the step after the scan on a camera that refuses
// every command. Both must leave everything as it was: a
// refused step changes nothing, and says so: the status bar keeps what the
// camera last confirmed and every line a window logs for a refused step
// says it was refused. A row added to the table is swept without a new case
// here; the steps of other windows that pass the same door (the test menu's
// single driver steps) are listed beside it, and the Multi camera window's
// are taken from that window's table of steps.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "app/drift_scan.h"
#include "app/image_run.h"
#include "app/main_window.h"
#include "app/multi_camera_window.h"
#include "app/program.h"
#include "app/standard_image.h"
#include "camera/ccd_info.h"
#include "camera/driver_info.h"
#include "camera/link_control.h"
#include "core/image_settings_file.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "platform/main_thread.h"
#include "platform/notifier.h"
#include "platform/screen_saver.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChip = 40;
constexpr int kExtra = 4;
constexpr int kLines = 20;
constexpr double kSecPerLine = 0.04;

// An observer at the screen: says yes to what a step asks, types 7 where it
// asks for a number, names the images' files as they are asked for, and
// reads every box.
class Observer final : public platform::Notifier {
public:
    void Message(const std::string& text, const std::string&, platform::DialogKind) override { Note(text); }
    int Question(const std::string& text, const std::string&, platform::DialogButtons buttons,
                 platform::DialogKind) override
    {
        Note(text);
        return buttons == platform::DialogButtons::Ok ? platform::IDOK : platform::IDYES;
    }
    platform::InputAnswer Input(const std::string&, const std::string& prompt, const std::string&) override
    {
        Note(prompt);
        return {true, "7"};
    }
    platform::FileDialogAnswer OpenFile(const platform::FileDialogRequest& r) override
    {
        std::lock_guard lock(mutex_);
        if (opens_.empty()) {
            texts_.push_back(r.title);
            return {};
        }
        platform::FileDialogAnswer answer{true, opens_.front()};
        opens_.erase(opens_.begin());
        return answer;
    }
    platform::FileDialogAnswer SaveFile(const platform::FileDialogRequest& r) override
    {
        std::lock_guard lock(mutex_);
        if (files_.empty()) {
            texts_.push_back(r.title);
            return {};
        }
        platform::FileDialogAnswer answer{true, files_.front()};
        files_.erase(files_.begin());
        return answer;
    }
    platform::FileDialogAnswer SelectFolder(const std::string& caption, const std::string&) override
    {
        Note(caption);
        return {};
    }

    void QueueFile(const std::string& file)
    {
        std::lock_guard lock(mutex_);
        files_.push_back(file);
    }
    void QueueOpen(const std::string& file)
    {
        std::lock_guard lock(mutex_);
        opens_.push_back(file);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(texts_, {});
    }

private:
    void Note(const std::string& text)
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
    }
    std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<std::string> files_;
    std::vector<std::string> opens_;
};

// What a session leaves behind, with the program folder written as "~/".
struct Snapshot {
    std::map<std::string, std::string> settingsFiles;
    std::string scanResult, scanHeader, scanIni, scanStamps;
    std::string stareResult, stareHeader, stareIni;
    // The boxes the scan showed (its start, its result), beside the step's
    // refusals, and those shown after it.
    std::vector<std::string> scanBoxes, refusals, boxesAfterTheScan;
    int cameraFound = 0, deviceOpen = 0;
    // The status bar's link panel once the scan (and the step) had ended.
    std::string linkPanel;
};

// Values that differ from one session to the next whatever it did: the
// moments of a run and what was measured of them (a time, a date, a
// measured number in full precision), and the clock's record.
bool Volatile(const std::string& key)
{
    static const std::regex measured("EXPTIME|EXPOSURE|EACHSNAP|SHIFTIME|CCD-TEMP|.*_Is|.*Temp.*|.*Frequency.*");
    return std::regex_match(key, measured);
}

// `text` with the program folder written as "~/", every moment and measured
// number as "*", and each volatile value blanked, line by line
// ("Key=Value", or the cards of a FITS header).
std::string Masked(const std::string& text, const std::string& home)
{
    static const std::regex moments(
        R"(\d{4}-\d\d-\d\d|\d\d/\d\d/\d\d(\d\d)?|\d\d?:\d\d:\d\d(\.\d+)?|\d+\.\d{8,})");
    static const std::regex readAt("(Sekunden je Reihe )[0-9.eE+-]+");
    static const std::regex bound("(bound )[0-9.]+( s)");
    std::string out;
    std::size_t at = 0;
    const bool fits = text.size() >= 80 && text.compare(0, 9, "SIMPLE  =") == 0;
    while (at < text.size()) {
        std::string line;
        if (fits) {
            line = text.substr(at, 80);
            at += 80;
            if (line.rfind("END ", 0) == 0) {
                out += line;
                break;
            }
        } else {
            const std::size_t end = text.find('\n', at);
            line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
        }
        for (std::size_t p; (p = line.find(home)) != std::string::npos;) line.replace(p, home.size(), "~/");
        line = std::regex_replace(line, moments, "*");
        // The line time the lines were read at, which a busy machine puts
        // in the header's comment in place of the one asked for.
        line = std::regex_replace(line, readAt, "$1*");
        // The clock's bound, grown to the moment the image ended.
        line = std::regex_replace(line, bound, "$1*$2");
        // A header card pads its text to 80 columns: a masked value of
        // another length leaves other padding.
        line.erase(line.find_last_not_of(' ') + 1);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string key = line.substr(0, eq);
            key.erase(key.find_last_not_of(' ') + 1);
            if (Volatile(key)) line = key + "=*";
        }
        out += line + "\n";
    }
    return out;
}

std::string FileText(const std::string& path, const std::string& home)
{
    return Masked(test_support::ReadBytes(path), home);
}

std::string Trimmed(std::string s)
{
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A test name from a caption: its letters and digits, '+' and '-' spelled.
std::string RowName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name;
    for (char c : info.param) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (c == '+')
            name += "Plus";
        else if (c == '-')
            name += "Minus";
    }
    return name;
}

// Steps beside the link's table that pass the same door, each pressed by
// its caption in the program's windows, after typing `typed` into the field
// `field` of its window where it has one. A step that touches no camera nor
// the running image (`refused` false) is not refused: it works beside the
// image on what is its own. `opens`: the file it asks for, the scan of the
// session without the step.
struct BesideStep {
    const char* caption;
    const char* field = nullptr;
    const char* typed = nullptr;
    bool refused = true;
    const char* opens = nullptr;
};
const BesideStep kStepsBesideTheTable[] = {
    {"Init Filter Wheel"},
    {"Change Setpoint", "Edit1", "-20"},
    {"Load raw data from file", nullptr, nullptr, false, "without/images/scan.tsf"},
    // The test menu's single driver steps and the journal's switches.
    {"Open Driver"},
    {"Open Device"},
    {"Shut down Temp. regulation"},
    {"Close Device"},
    {"Close Driver"},
    {"Enable Journal"},
    {"Disable Journal"},
};

const BesideStep* Beside(const std::string& caption)
{
    for (const BesideStep& step : kStepsBesideTheTable)
        if (caption == step.caption) return &step;
    return nullptr;
}

std::vector<std::string> Captions()
{
    std::vector<std::string> captions;
    for (const TCameraLink::Step& step : TCameraLink::ChangingSteps()) captions.push_back(step.caption);
    for (const BesideStep& step : kStepsBesideTheTable) captions.push_back(step.caption);
    // The Multi camera window's steps that change the cameras or their set,
    // from the window's own table.
    for (const TFormMultiCamera::Step& step : TFormMultiCamera::Steps())
        if (step.changesCameras) captions.push_back(step.caption);
    return captions;
}

enum class When { Never, DuringTheScan, AfterTheScanOnARefusingCamera };

class LinkStepSweep : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        test_support::App();
        root_ = test_support::FreshOutputFolder(RowName({GetParam(), 0}) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        platform::InstallNotifier(&observer_);
        platform::InstallScreenSaver(&screenSaver_);
    }
    void TearDown() override
    {
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        test_support::ResetProgramFlags();
    }

    // Presses the row's step as the person would: its button or menu item
    // in the program's windows (what it asks typed first), else the link
    // runs it by its caption.
    void Press(TForm_CCD_control& main)
    {
        const QString caption = QString::fromStdString(GetParam());
        const BesideStep* beside = Beside(GetParam());
        if (beside != nullptr && beside->opens != nullptr) observer_.QueueOpen(root_ + beside->opens);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                if (button->text() == caption) {
                    if (beside != nullptr && beside->field != nullptr) {
                        auto* field = window->findChild<QLineEdit*>(beside->field);
                        ASSERT_NE(field, nullptr) << beside->field;
                        field->setText(beside->typed);
                    }
                    button->click();
                    return;
                }
            for (QAction* action : window->findChildren<QAction*>())
                if (action->text() == caption) {
                    action->trigger();
                    return;
                }
        }
        const auto& table = TCameraLink::ChangingSteps();
        ASSERT_TRUE(std::any_of(table.begin(), table.end(), [&](const auto& s) { return GetParam() == s.caption; }))
            << "no window shows " << GetParam();
        main.Link().Run(GetParam().c_str());
    }

    // The camera refuses every command (as it refuses those that change it
    // to anyone but a running image), so the step has nothing confirmed.
    static void RefuseEverything(bool refuse)
    {
        driver::SimDriver& driver = driver::CurrentSimDriver();
        if (!refuse) {
            driver.ClearFaults();
            return;
        }
        for (short command = 0; command <= sbig::CC_BIT_IO; ++command) {
            driver::FaultRule rule;
            rule.kind = driver::FaultKind::Command;
            rule.command = command;
            rule.call = 1;
            rule.count = 100000;
            rule.error = sbig::CE_SHARE_ERROR;
            driver.AddFault(rule);
        }
    }

    // Each session starts as the program does, knowing no camera: what an
    // earlier session of this test program read is forgotten.
    static void ForgetTheCamera()
    {
        CCDInfoImaging = {};
        CCDInfoTracking = {};
        CCDInfoExtended = {};
        DummyCamera = 1;
        WheelModel = 0;
        DriverInfoStandard = {};
        DriverInfoExtended = {};
        LinkCameraType = 0;
        CameraFound = 0;
        SetSettingInfoSource(nullptr);
    }

    // The lines the Multi camera window has logged from `from` on.
    static std::vector<std::string> MultiCameraLog(int from)
    {
        std::vector<std::string> lines;
        if (FormMultiCamera == nullptr) return lines;
        for (int i = from; i < FormMultiCamera->ListBox1->count(); ++i)
            lines.push_back(FormMultiCamera->ListBox1->item(i)->text().toStdString());
        return lines;
    }
    static int MultiCameraLogCount() { return FormMultiCamera ? FormMultiCamera->ListBox1->count() : 0; }

    // A step refused says so on every line it logs, never the line of a
    // step done.
    void ExpectEveryLineSaysRefused(const std::vector<std::string>& lines, const std::string& name)
    {
        for (const std::string& line : lines)
            EXPECT_TRUE(line.find(" refused: ") != std::string::npos || line.find(" failed: ") != std::string::npos)
                << name << ": " << GetParam() << " logged \"" << line << "\"";
    }

    Snapshot Session(const std::string& name, When when)
    {
        const std::string home = root_ + name + "/";
        test_support::PrepareProgramFolderAt(home);
        test_support::ResetProgramFlags();
        ForgetTheCamera();
        test_support::SimulateOneCamera(kChip);
        Snapshot shot;
        {
            ProgramWindows windows;
            TForm_CCD_control& main = windows.Main();
            main.show();
            Sett1->DeviceType = sbig::kDeviceUsb;
            main.Timer1Timer();
            main.Timer2Timer();
            EXPECT_EQ(CameraFound, 1) << name;
            test_support::SetDriftScanSettings(*Sett1, home + "images", kSecPerLine, kChip, kExtra);
            Sett1->NumberOfLinesToRead = kChip + kExtra + kLines;
            Sett1->SelectedSecPerLineFixed = 1;
            Sett1->UseFit = 1;
            Sett1->ExposureTimeStandardImage = 0.1L;
            Sett1->NextFileName = "scan";
            core::SettingsChecked = 1;
            core::StopFlag = 0;
            observer_.Take();

            bool pressed = false;
            QTimer midway;
            midway.setInterval(0);
            QObject::connect(&midway, &QTimer::timeout, [&] {
                if (pressed || when != When::DuringTheScan || main.DriftScan().RunningLineCount < kChip + kExtra + 5)
                    return;
                pressed = true;
                EXPECT_NE(ImageInProgress, 0);
                const int logged = MultiCameraLogCount();
                Press(main);
                const BesideStep* beside = Beside(GetParam());
                if (beside == nullptr || beside->refused) ExpectEveryLineSaysRefused(MultiCameraLog(logged), name);
            });
            midway.start();
            observer_.QueueFile(home + "images/scan.fit");
            main.findChild<QAbstractButton*>("Button6")->click();
            EXPECT_TRUE(test_support::WaitForTheImageEnd()) << name;
            midway.stop();
            for (const std::string& box : observer_.Take())
                (box.find("An image is being taken") != std::string::npos ? shot.refusals : shot.scanBoxes)
                    .push_back(Masked(box, home));
            if (when == When::DuringTheScan && Beside(GetParam()) != nullptr && !Beside(GetParam())->refused) {
                EXPECT_TRUE(pressed) << "the scan ended before its stored lines";
                EXPECT_EQ(shot.refusals, std::vector<std::string>{}) << name;
            } else if (when == When::DuringTheScan) {
                // Refused with the image's notice naming it, once.
                EXPECT_TRUE(pressed) << "the scan ended before its stored lines";
                EXPECT_EQ(shot.refusals.size(), 1u) << ::testing::PrintToString(shot.refusals);
                const std::string notice = shot.refusals.empty() ? "" : shot.refusals[0];
                EXPECT_EQ(notice.rfind(" " + Trimmed(GetParam()) + ":", 0), 0u) << notice;
            } else {
                EXPECT_EQ(shot.refusals, std::vector<std::string>{}) << name;
            }
            shot.linkPanel = main.PanelText(1, 1);
            if (when == When::AfterTheScanOnARefusingCamera) {
                const int logged = MultiCameraLogCount();
                driver::CurrentSimDriver().ClearReached();
                RefuseEverything(true);
                Press(main);
                RefuseEverything(false);
                // A step that sent the camera a command it refused logs
                // nothing as done.
                const auto& reached = driver::CurrentSimDriver().Reached();
                if (std::any_of(reached.begin(), reached.end(),
                                [](const driver::CommandReach& c) { return !driver::CommandOnlyReads(c.command, nullptr); }))
                    ExpectEveryLineSaysRefused(MultiCameraLog(logged), name);
                shot.linkPanel = main.PanelText(1, 1);
                // What the refusals said is not what the session left.
                observer_.Take();
            }

            // The link as it stands: a standard image is taken on it.
            Sett1->NextFileName = "stare";
            observer_.QueueFile(home + "images/stare.fit");
            windows.Main().findChild<QAction*>("Standardimagesync1")->trigger();
            EXPECT_TRUE(test_support::WaitForTheImageEnd()) << name;
            for (const std::string& box : observer_.Take()) shot.boxesAfterTheScan.push_back(Masked(box, home));
            shot.cameraFound = CameraFound;
            shot.deviceOpen = main.Link().DeviceOpen;
            shot.scanResult = main.DriftScan().LastResult;
            shot.stareResult = main.StandardImage().LastResult;
        }
        for (const auto& entry : fs::directory_iterator(home + "set"))
            if (entry.path().extension() == ".ini")
                shot.settingsFiles[entry.path().filename().string()] = FileText(entry.path().string(), home);
        shot.scanHeader = FileText(home + "images/scan.fit", home);
        shot.scanIni = FileText(home + "images/scan.ini", home);
        shot.scanStamps = FileText(home + "images/scan.tsf", home);
        shot.stareHeader = FileText(home + "images/stare.fit", home);
        shot.stareIni = FileText(home + "images/stare.ini", home);
        return shot;
    }

    // The session with the step leaves what the session without it left.
    void ExpectTheSame(const Snapshot& without, const Snapshot& with)
    {
        const std::string& step = GetParam();
        ASSERT_NE(without.scanHeader, "");
        ASSERT_NE(without.stareHeader, "");
        EXPECT_EQ(without.scanResult.rfind(" Image complete", 0), 0u) << without.scanResult;
        EXPECT_EQ(without.cameraFound, 1);
        EXPECT_EQ(with.cameraFound, without.cameraFound) << step;
        EXPECT_EQ(with.deviceOpen, without.deviceOpen) << step;
        EXPECT_EQ(with.linkPanel, without.linkPanel) << step;
        EXPECT_EQ(Trimmed(with.scanResult).substr(0, 14), Trimmed(without.scanResult).substr(0, 14)) << step;
        EXPECT_EQ(with.stareResult, without.stareResult) << step;
        EXPECT_EQ(with.scanBoxes, without.scanBoxes) << step;
        EXPECT_EQ(with.boxesAfterTheScan, without.boxesAfterTheScan) << step;
        EXPECT_EQ(with.scanHeader, without.scanHeader) << step;
        EXPECT_EQ(with.scanIni, without.scanIni) << step;
        EXPECT_EQ(with.scanStamps, without.scanStamps) << step;
        EXPECT_EQ(with.stareHeader, without.stareHeader) << step;
        EXPECT_EQ(with.stareIni, without.stareIni) << step;
        for (const auto& [file, text] : without.settingsFiles) {
            const auto found = with.settingsFiles.find(file);
            ASSERT_NE(found, with.settingsFiles.end()) << step << ": set/" << file;
            EXPECT_EQ(found->second, text) << step << ": set/" << file;
        }
        EXPECT_EQ(with.settingsFiles.size(), without.settingsFiles.size()) << step;
    }

    std::string root_;
    Observer observer_;
    platform::FakeScreenSaver screenSaver_;
};

TEST_P(LinkStepSweep, PressedDuringAScanItChangesNothing)
{
    const Snapshot without = Session("without", When::Never);
    const Snapshot with = Session("with", When::DuringTheScan);
    ExpectTheSame(without, with);
}

TEST_P(LinkStepSweep, RefusedByTheCameraItChangesNothing)
{
    const Snapshot without = Session("without", When::Never);
    const Snapshot with = Session("refused", When::AfterTheScanOnARefusingCamera);
    ExpectTheSame(without, with);
}

INSTANTIATE_TEST_SUITE_P(EveryRow, LinkStepSweep, ::testing::ValuesIn(Captions()), RowName);

} // namespace

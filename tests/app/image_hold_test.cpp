// Nothing holds an image's read-out: while a real-time drift scan (50 ms
// lines) is read on the simulated camera, every step that waits, asks,
// measures or changes what the image depends on is tried beside it, from
// the windows (every button marked as such, every filter, every settings
// field) and over the automation bus (every command of the command table).
// Each step answers at once, waits until the image has ended, or is refused
// with the notice; no line waits for one, and the image's header describes
// the image of its start. The sweeps walk the program's own tables and
// windows, so a step added later is tried without a new row here.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/drift_scan.h"
#include "app/image_run.h"
#include "app/main_window.h"
#include "app/program.h"
#include "camera/filter_wheel.h"
#include "camera/link_control.h"
#include "core/image_hold.h"
#include "core/image_hold_qt.h"
#include "core/messages.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "core/whole_file.h"
#include "driver/sim_driver.h"
#include "platform/main_thread.h"
#include "platform/notifier.h"
#include "platform/priority.h"
#include "platform/screen_saver.h"
#include "script/automation_server_qt.h"
#include "script/command_table.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/script_host_qt.h"
#include "setup/settings_form.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/private_bus.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

// An observer who reads each box a while before answering it: a box that
// holds its caller (a modal one) holds it that long. Notices are counted.
class SlowObserver final : public platform::Notifier {
public:
    static constexpr auto kReading = std::chrono::seconds(3);
    std::vector<std::string> notices;
    std::vector<std::string> held;

    void Message(const std::string& text, const std::string&, platform::DialogKind) override { Hold(text); }
    void Notice(const std::string& text, const std::string&, platform::DialogKind) override
    {
        notices.push_back(text);
    }
    int Question(const std::string& text, const std::string&, platform::DialogButtons buttons,
                 platform::DialogKind) override
    {
        Hold(text);
        return platform::SafeAnswer(buttons);
    }
    platform::InputAnswer Input(const std::string&, const std::string& prompt, const std::string& value) override
    {
        Hold(prompt);
        return {false, value};
    }
    platform::FileDialogAnswer OpenFile(const platform::FileDialogRequest& r) override
    {
        Hold(r.title);
        return {};
    }
    // The image's own save dialog answers with the name queued for it.
    platform::FileDialogAnswer SaveFile(const platform::FileDialogRequest& r) override
    {
        if (!files.empty()) {
            platform::FileDialogAnswer answer{true, files.front()};
            files.erase(files.begin());
            return answer;
        }
        Hold(r.title);
        return {};
    }
    std::vector<std::string> files;
    platform::FileDialogAnswer SelectFolder(const std::string& caption, const std::string&) override
    {
        Hold(caption);
        return {};
    }

private:
    // A box opened on the main thread while an image is read holds that
    // thread, never the read-out (the image's own boxes, at its start and
    // end, are the image's and are not held).
    void Hold(const std::string& text)
    {
        if (!core::ImageBeingTaken() || !platform::OnMainThread() || platform::ActingForImage()) return;
        held.push_back(text);
        std::this_thread::sleep_for(kReading);
    }
};

double DaySeconds(const std::string& iso)
{
    const auto t = iso.find('T');
    if (t == std::string::npos || iso.size() < t + 9) return -1;
    return std::stod(iso.substr(t + 1, 2)) * 3600 + std::stod(iso.substr(t + 4, 2)) * 60 + std::stod(iso.substr(t + 7));
}

// The header card `key`'s value text (between '=' and '/').
std::string Card(const std::string& fits, const std::string& key)
{
    for (std::size_t at = 0; at + 80 <= fits.size(); at += 80) {
        const std::string card = fits.substr(at, 80);
        if (card.rfind(key, 0) == 0 && card[8] == '=') {
            std::string value = card.substr(10, card.find('/', 10) == std::string::npos ? 70 : card.find('/', 10) - 10);
            value.erase(value.find_last_not_of(' ') + 1);
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    return "";
}

class ImageHold : public ::testing::Test {
protected:
    static constexpr int kChip = 40;
    static constexpr int kExtra = 4;
    static constexpr int kLines = 100;
    static constexpr double kSecPerLine = 0.05;

    void SetUp() override
    {
        App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&observer_);
        platform::InstallScreenSaver(&screenSaver_);
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;

        test_support::SimulateOneCamera(kChip);

        windows_ = std::make_unique<ProgramWindows>();
        TForm_CCD_control& main = windows_->Main();
        main.show();
        Sett1->DeviceType = sbig::kDeviceUsb;
        main.Timer1Timer();
        main.Timer2Timer();
        ASSERT_EQ(CameraFound, 1);
        test_support::SetDriftScanSettings(*Sett1, folder_ + "images", kSecPerLine, kChip, kExtra);
        Sett1->NumberOfLinesToRead = kChip + kExtra + kLines;
        Sett1->UseFit = 1;
        Sett1->NextFileName = "scan";
        Sett1->SelectedSecPerLineFixed = 1;
        Sett1->FocalLength = 750;
        Sett1->Declination = 0;
        Sett1->Filter = "Clear";
        core::SettingsChecked = 1;
        core::StopFlag = 0;
        std::filesystem::create_directories(folder_ + "images");
    }
    void TearDown() override
    {
        // Every window the test opened stood with its whole frame on the screen.
        EXPECT_EQ(test_support::WindowsOffTheScreen(), "");
        windows_.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        test_support::ResetProgramFlags();
    }

    // Takes the scan and runs `steps` once on the main thread, from its
    // event loop as a window's handler runs, while the scan's read-out is
    // amid its stored lines (where a held read-out shows in the stamps).
    // `answeredBeside` (empty: none): once it holds, the rest of the scan
    // and its end come without a turn of the event loop (only the image's
    // own handed-over steps run), so nothing that waited for the end begins
    // here.
    void ScanWith(std::function<void()> steps, std::function<bool()> answeredBeside = {})
    {
        bool done = false;
        QTimer midway;
        midway.setInterval(0);
        QObject::connect(&midway, &QTimer::timeout, [&] {
            if (done || windows_->Main().DriftScan().RunningLineCount < kChip + kExtra + 10) return;
            done = true;
            ASSERT_TRUE(core::ImageBeingTaken());
            steps();
        });
        midway.start();
        observer_.files = {folder_ + "images/" + Sett1->NextFileName + ".fit"};
        QAbstractButton* start = windows_->Main().findChild<QAbstractButton*>("Button6");
        ASSERT_TRUE(start->isEnabled());
        // The click returns at the scan's start; its end comes from the loop.
        start->click();
        if (!answeredBeside) {
            EXPECT_TRUE(test_support::WaitForTheImageEnd());
        } else {
            QElapsedTimer t;
            t.start();
            // The image has ended once its end has run on this thread (its
            // handler's own token ends before that, on its thread).
            while (core::ImageBeingTaken() && !(done && answeredBeside()) && t.elapsed() < 120000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            while (core::ImageBeingTaken() && t.elapsed() < 120000) {
                platform::RunImageHandedWork();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_FALSE(core::ImageBeingTaken());
            EXPECT_EQ(ImageInProgress, 0);
        }
        midway.stop();
        if (!done) {
            std::string said;
            for (const std::string& t : observer_.held) said += t + " | ";
            for (const std::string& t : observer_.notices) said += t + " | ";
            FAIL() << "the scan never reached its stored lines: " << window().DriftScan().LastResult << said;
        }
    }

    // The scan is whole, its lines came at their times (none waited for a
    // step beside it), and its header keeps the values of its start.
    // `settingsChanged`: the settings were changed beside it (the changes
    // stand for the next image), else they are those of its start.
    void ExpectTheScanUntouched(bool settingsChanged = false)
    {
        EXPECT_EQ(window().DriftScan().LastResult.rfind(" Image complete ", 0), 0u) << window().DriftScan().LastResult << window().DriftScan().LastFault;
        const std::string image = folder_ + "images/scan";
        std::string fits;
        core::LoadBytes(image + ".fit", fits);
        EXPECT_NE(fits.find("NAXIS2  =                  100"), std::string::npos);
        EXPECT_EQ(Card(fits, "FOCALLEN"), focalLength_);
        EXPECT_EQ(Card(fits, "DECLINAT"), declination_);
        EXPECT_EQ(Card(fits, "SHIFTIME"), shiftTime_);
        EXPECT_EQ(Card(fits, "FILTER"), filter_);
        if (!settingsChanged) {
            EXPECT_EQ(Sett1->FocalLength, 750);
            EXPECT_EQ(Sett1->Declination, 0);
            EXPECT_EQ(Sett1->SecPerLine, kSecPerLine);
        }

        std::string text;
        core::LoadBytes(image + ".tsf.txt", text);
        core::StringList iso;
        iso.SetText(text);
        ASSERT_EQ(iso.Count(), kLines);
        double longest = 0;
        for (int i = 1; i < iso.Count(); ++i) {
            double step = DaySeconds(iso[i]) - DaySeconds(iso[i - 1]);
            step -= 86400 * std::round(step / 86400);
            longest = std::max(longest, step);
        }
        EXPECT_LT(longest, 2.0) << "the read-out stood still for " << longest << " s";
        EXPECT_EQ(ImageInProgress, 0);
    }

    // The header values of the scan as a scan with nothing beside it has
    // them (one scan first, on its own).
    void TakeAScanAlone()
    {
        Sett1->NextFileName = "alone";
        observer_.files = {folder_ + "images/alone.fit"};
        windows_->Main().findChild<QAbstractButton*>("Button6")->click();
        EXPECT_TRUE(test_support::WaitForTheImageEnd());
        std::string fits;
        core::LoadBytes(folder_ + "images/alone.fit", fits);
        focalLength_ = Card(fits, "FOCALLEN");
        declination_ = Card(fits, "DECLINAT");
        shiftTime_ = Card(fits, "SHIFTIME");
        filter_ = Card(fits, "FILTER");
        ASSERT_FALSE(shiftTime_.empty());
        Sett1->NextFileName = "scan";
    }

    TForm_CCD_control& window() { return windows_->Main(); }

    std::string folder_;
    SlowObserver observer_;
    platform::FakeScreenSaver screenSaver_;
    platform::FakePriorities priorities_;
    platform::ScopedPriorities usePriorities_{priorities_};
    std::unique_ptr<ProgramWindows> windows_;
    std::string focalLength_, declination_, shiftTime_, filter_;
};

TEST_F(ImageHold, EveryWindowStepThatWaitsOrAsksIsRefusedAndEverySettingWaitsForTheNextImage)
{
    // The settings window has been looked at before (its fields computed).
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(FormSettings, &activate);
    ASSERT_NO_FATAL_FAILURE(TakeAScanAlone());
    std::vector<std::string> tried;
    std::map<QLineEdit*, QString> shown;
    std::string settingsBefore, settingsAfter;
    ScanWith([&] {
        // The observer brings the settings window up: it shows the settings
        // of the image.
        QApplication::sendEvent(FormSettings, &activate);
        for (QLineEdit* edit : FormSettings->findChildren<QLineEdit*>())
            if (!edit->isReadOnly()) shown[edit] = edit->text();
        Sett1->PutToList();
        settingsBefore = Sett1->KeyList().Text();

        // Every button of every window that is marked as such a step.
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QAbstractButton* button : top->findChildren<QAbstractButton*>())
                if (button->property(core::kHeldDuringImageProperty).toBool()) {
                    tried.push_back(button->objectName().toStdString());
                    button->click();
                }
        // Every filter of the Filter menu.
        for (const FilterItem& item : FilterItems())
            if (auto* action = window().findChild<QAction*>(item.name)) {
                tried.push_back(item.name);
                action->trigger();
            }
        // Every field, box and choice of the settings window.
        for (const auto& [edit, text] : shown) edit->setText(text + "7");
        for (QCheckBox* box : FormSettings->findChildren<QCheckBox*>()) box->click();
        for (QRadioButton* radio : FormSettings->findChildren<QRadioButton*>())
            if (!radio->isChecked()) radio->click();
        // The settings window took the changes: they stand for the next
        // image, the running one keeps the settings of its start.
        Sett1->PutToList();
        settingsAfter = Sett1->KeyList().Text();
    });
    EXPECT_NE(settingsAfter, settingsBefore);

    // The marked steps are the ones that measure and step the clock (the
    // time window and the time service's test page among them).
    for (const char* name : {"Button7", "Button14", "GetFrqCpuButton", "CalibrateButton"})
        EXPECT_NE(std::find(tried.begin(), tried.end(), name), tried.end()) << name;
    // A box a step asks on the main thread (the settings window's fan
    // warning) holds that thread only: the scan's lines below came on time.
    // One notice per refused step, each naming the image (beside the
    // settings window's own hints and the images' own result texts, which
    // no longer wait for an OK).
    int refusals = 0;
    for (const std::string& notice : observer_.notices)
        refusals += notice.find("An image is being taken") != std::string::npos;
    EXPECT_GE(refusals, 4);
    ExpectTheScanUntouched(true);
    // The focal length typed during the image stands after it.
    EXPECT_NE(Sett1->FocalLength, 750);
}

// The read-out has a thread of its own: a box asked on the main thread
// while the scan is read is opened and answered there, holding that thread
// for as long as it stays open (three boxes, 3 s each), and no line of the
// scan waits for it.
TEST_F(ImageHold, ABoxAskedBesideTheReadOutIsOpenedOnTheMainThreadAndHoldsNoLine)
{
    ASSERT_NO_FATAL_FAILURE(TakeAScanAlone());
    int answer = -1;
    std::string typed = "unchanged";
    ScanWith([&] {
        answer = core::AskYesNo("Shut down ?");
        typed = core::InputBox("caption", "prompt", "default");
        core::ShowMessage(" a message ");
    });
    EXPECT_EQ(answer, platform::IDNO);
    EXPECT_EQ(typed, "default");
    EXPECT_EQ(observer_.held, (std::vector<std::string>{"Shut down ?", "prompt", " a message "}));
    EXPECT_EQ(std::find(observer_.notices.begin(), observer_.notices.end(), core::kImageBeingTakenText),
              observer_.notices.end());
    ExpectTheScanUntouched();
}

// ---- over the automation bus -------------------------------------------------------

class ImageHoldBus : public ImageHold {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        ImageHold::SetUp();
        bus_.Start(daemon);
        // The program's script host: timed work lets its caller go on.
        host_ = std::make_unique<InterpreterScriptHost>(windows_->Runner(), &windows_->Events());
        core::InstallScriptHost(host_.get());
        target_ = std::make_unique<InterpreterAutomationTarget>(windows_->Runner());
        AutomationServerOptions options;
        options.busAddress = bus_.Address();
        // Calls that wait for the image are counted from its end.
        options.callWaitSeconds = 2;
        server_ = std::make_unique<AutomationServer>(*target_, options);
        ASSERT_TRUE(server_->Start()) << server_->Problem();
        // A bus answers at most 128 calls of one connection at a time: the
        // table's calls go out on several.
        for (int i = 0; i < kConnections; ++i) {
            clients_.push_back(QDBusConnection::connectToBus(bus_.Address(), ClientName(i)));
            ASSERT_TRUE(clients_.back().isConnected());
        }
    }
    void TearDown() override
    {
        clients_.clear();
        for (int i = 0; i < kConnections; ++i) QDBusConnection::disconnectFromBus(ClientName(i));
        server_.reset();
        target_.reset();
        core::InstallScriptHost(nullptr);
        host_.reset();
        ImageHold::TearDown();
        bus_.Stop();
    }

    struct Answer {
        std::string line;
        bool answered = false;
        bool duringImage = false;
        std::string error;
        std::string text;
    };

    // Sends `line` without waiting; its answer is noted when it comes.
    void Call(const std::string& line)
    {
        auto* answer = &answers_.emplace_back();
        answer->line = line;
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.quorvane.Tarvelo"), QStringLiteral("/Tarvelo"),
                                                        QStringLiteral("org.quorvane.Tarvelo.ITarvelo"),
                                                        QStringLiteral("EvaluateAString"));
        m << QString::fromStdString(line);
        QDBusConnection& client = clients_[(answers_.size() / 100) % clients_.size()];
        auto* watcher = new QDBusPendingCallWatcher(client.asyncCall(m, 120000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [answer](QDBusPendingCallWatcher* w) {
            answer->answered = true;
            answer->duringImage = ImageInProgress != 0;
            const QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ErrorMessage)
                answer->error = (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
            else if (!reply.arguments().isEmpty())
                answer->text = reply.arguments()[0].value<QDBusVariant>().variant().toString().toStdString();
            w->deleteLater();
        });
    }

    bool AllAnswered() const
    {
        return std::all_of(answers_.begin(), answers_.end(), [](const Answer& a) { return a.answered; });
    }

    private_bus::PrivateBus bus_;
    std::unique_ptr<InterpreterScriptHost> host_;
    std::unique_ptr<InterpreterAutomationTarget> target_;
    std::unique_ptr<AutomationServer> server_;
    static constexpr int kConnections = 4;
    static QString ClientName(int i) { return QStringLiteral("image-hold-client-%1").arg(i); }
    std::vector<QDBusConnection> clients_;
    std::deque<Answer> answers_;
};

TEST_F(ImageHoldBus, EveryCommandCalledDuringAScanAnswersAtOnceOrWaitsUntilItHasEnded)
{
    ASSERT_NO_FATAL_FAILURE(TakeAScanAlone());
    core::InterpreterActive = 1;
    ScanWith([&] {
        for (const script::CommandEntry& c : script::CompiledCommandTable()) {
            std::string line = c.name;
            for (int i = 0; i < c.count; ++i)
                line += c.answersDuringImage && std::string(c.name) == "GetSettings1" ? " FocalLength" : " 5";
            // A line that asks the end is the end asked: it stops the scan
            // at once, as a signal does (the end-to-end tests take it).
            if (script::LineAsksTheEnd(line)) continue;
            Call(line);
        }
        // Built-ins that change what the program holds wait as commands do.
        for (const char* line : {"SetRaDecTimeDate2 5.5 60", "ClearAllLinesOfProgram", "InitAll_Program"})
            Call(line);
    }, [&] {
        // The calls that only read were answered beside the scan.
        for (const Answer& a : answers_)
            if (const script::CommandEntry* entry = script::FindCompiledCommand(a.line.substr(0, a.line.find(' ')));
                !a.answered && entry != nullptr && entry->OnlyReads()) {
                return false;
            }
        return true;
    });
    ExpectTheScanUntouched();
    // The calls that waited for the image pass their time (counted from its
    // end) before the program turns its loop again: none of them runs here,
    // where they would take images and end the program.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    QElapsedTimer t;
    t.start();
    while (!AllAnswered() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::string unanswered;
    for (const Answer& a : answers_)
        if (!a.answered) unanswered += a.line + " | ";
    ASSERT_TRUE(AllAnswered()) << unanswered;

    for (std::size_t i = 0; i < answers_.size(); ++i) {
        const Answer& a = answers_[i];
        const std::string name = a.line.substr(0, a.line.find(' '));
        const script::CommandEntry* entry = script::FindCompiledCommand(name);
        if (entry != nullptr && entry->OnlyReads()) {
            // Answered while the image was read, not refused.
            EXPECT_TRUE(a.duringImage) << a.line;
            EXPECT_EQ(a.error.find("An image is being taken"), std::string::npos) << a.line << ": " << a.error;
            EXPECT_EQ(a.error.find("Busy"), std::string::npos) << a.line << ": " << a.error;
        } else {
            // Not begun during the image: it waited for its end, past its
            // own time.
            EXPECT_FALSE(a.duringImage) << a.line;
            EXPECT_NE(a.error.find("org.quorvane.Tarvelo.Error.Busy"), std::string::npos) << a.line << ": " << a.error;
        }
    }
}

TEST_F(ImageHoldBus, TheServerAnswersTheNextCallAfterOverlappingCallsAroundAScan)
{
    core::InterpreterActive = 1;
    observer_.files = {folder_ + "images/scan.fit", folder_ + "images/second.fit"};
    // A scan called over the bus, a time read, a wait, a sum and a second
    // scan beside it, as clients that overlap send them.
    Call("TakeZivorOrodImage");
    bool sent = false;
    QTimer midway;
    midway.setInterval(0);
    QObject::connect(&midway, &QTimer::timeout, [&] {
        if (sent || ImageInProgress == 0 || window().DriftScan().RunningLineCount < kChip + kExtra + 10) return;
        sent = true;
        Call("GetTimeNow");
        Call("WaitForSec 1");
        Call("add 2 2");
        Call("TakeZivorOrodImage");
    });
    midway.start();
    QElapsedTimer t;
    t.start();
    while (!answers_[0].answered && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    midway.stop();
    ASSERT_TRUE(sent);
    Call("add 1 1");
    while (!AllAnswered() && t.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(AllAnswered());
    EXPECT_EQ(answers_[0].error, "");  // the scan's own caller
    EXPECT_NE(answers_[0].text.find("scan"), std::string::npos) << answers_[0].text;
    EXPECT_TRUE(answers_[1].duringImage);
    EXPECT_EQ(answers_[1].error, "");
    EXPECT_TRUE(answers_[3].duringImage);
    EXPECT_EQ(answers_[3].text, "4.0000000000");
    EXPECT_EQ(answers_[2].error, "");  // the wait, run after the scan
    EXPECT_EQ(answers_.back().error, "");
    EXPECT_EQ(answers_.back().text, "2.0000000000");
}

TEST(ImageHoldText, OnlyACallWhoseEveryStepOnlyReadsAnswersDuringAnImage)
{
    // The engine's names as a client's session might hold them: `t` an
    // object, `l` a List, `x` a variable.
    const auto engine = [](const std::string& w) { return w != "t" && w != "l" && w != "o"; };
    const struct {
        const char* text;
        bool atOnce;          // with the engine's names
        bool atOnceUnseen;    // judged without them (the server thread)
    } cases[] = {
        {"GetTimeNow", true, true},
        {"add 2 GetCCDTemp", true, true},
        {"stringcat \"a b\" 7.25", true, true},
        {"GetSettings1 FocalLength", true, false},
        {"add x 1", true, false},
        {"WaitForSec 3", false, false},
        {"add 1 SetSecPerLine 0.2", false, false},
        {"extern_goto StartImage:", false, false},
        {"WaitSec_Sync1 2", false, false},
        {"ShowMessage hello", false, false},
        {"SetFilterCFW_Red", false, false},
        {"t SlewATelescope2 7.25 15", false, false},
        {"l ShowStrings", false, false},
        {"o CreateObject \"alpaca:http://127.0.0.1:1/api/v1/telescope/0\"", false, false},
        {"SetRaDecTimeDate2 5.5 60", false, false},
        {"ClearAllLinesOfProgram", false, false},
        {"InitAll_Program", false, false},
        {"Variant v = 1", false, false},
        {"x = 5", false, false},
        {"inc x", false, false},
        {"end", false, false},
        {"returnfromgosub", false, false},
        {"AddError oops", false, false},
        // A date or a time holding ':' is an argument, not a label.
        {"GetJulianDay 01/01/05 00:00:00", true, true},
        {"AddSecondsTime 12/31/08 23:59:59.50 1", true, true},
        {"MessageBeep0", false, false},  // answers at once, but beeps again when asked again
    };
    for (const auto& c : cases) {
        EXPECT_EQ(script::TextAnswersDuringImage(c.text, engine), c.atOnce) << c.text;
        EXPECT_EQ(script::TextAnswersDuringImage(c.text), c.atOnceUnseen) << c.text;
    }
}

} // namespace

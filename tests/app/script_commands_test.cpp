// Application commands on the program's own windows: the script lines reach
// the settings form, the filter wheels and the drift scan through the ports
// the program wires, and a refused drift scan says so.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <functional>
#include <iostream>
#include <type_traits>
#include <variant>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/image_run.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/script_waits.h"
#include "script/script_wait.h"
#include "script/script_wait_timers_qt.h"
#include "core/number_format.h"
#include "core/command_line.h"
#include "core/script_host.h"
#include "camera/cooler_window.h"
#include "core/change_time_date_form.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/settings_keys.h"
#include "core/string_list.h"
#include "core/shared_globals.h"
#include "driver/sim_driver.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/priority.h"
#include "platform/screen_saver.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/line_queue_qt.h"
#include "script/command_table.h"
#include "script/exe_com.h"
#include "script/script_host_qt.h"
#include "setup/settings_form.h"
#include "setup/settings_model.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/event_pump.h"
#include "tests/test_support.h"
#include "tests/timesync/exact_sntp_peer.h"
#include "timesync/sntp_form.h"
#include "tests/queued_line.h"
#include "tests/script/argument_spellings.h"

#include <QLabel>
#include <QListWidget>

namespace {

// The line time's inputs at 750 mm on the equator, following the sky, with
// the camera's rules applied: `also` sets what a test's own case needs first.
void PlainLineTimeInputs(TSetting& s, TSettingsModel& form, const std::function<void(TSetting&)>& also)
{
    s.FocalLength = 750;
    s.Declination = 0;
    s.SideralRate = 1;
    s.SelectedSecPerLineFixed = 0;
    s.RA_From = 2;
    s.RightAscensionBegin = 1000;
    s.ImagingOrTrackingCCD = 0;
    also(s);
    form.Radios.Edit5 = "1";
    form.ApplyCameraRules();
    form.CalcSecPerLine();
}

using test_support::App;

class ScriptCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;

        test_support::SimulateOneCamera(40);

        windows_ = std::make_unique<ProgramWindows>();
        TForm_CCD_control& main = windows_->Main();
        main.show();
        main.Timer1Timer();
        main.Timer2Timer();
        test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 40, 4);
        Sett1->NumberOfLinesToRead = 40 + 4 + 20;
        Sett1->UseFit = 1;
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

    script::TInter1& Engine() { return windows_->Runner().Interpreter(); }
    // Runs `lines` as a command file through the interpreter window.
    void RunFile(const std::vector<std::string>& lines)
    {
        core::StringList program{lines};
        ASSERT_TRUE(program.SaveToFile(folder_ + "night.txt"));
        ASSERT_EQ(windows_->Runner().LoadCommandFile(folder_ + "night.txt"), 0);
        windows_->Interpreter().Button13Click();
    }
    std::string Eval(const std::string& line) { return queued_line::Text(Engine(), line); }

    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    platform::FakePriorities priorities_;
    platform::ScopedPriorities usePriorities_{priorities_};
    std::unique_ptr<ProgramWindows> windows_;
};

TEST_F(ScriptCommands, SettingsFormRowsReachTheSettings)
{
    EXPECT_EQ(Eval("SetNumberOfLines 77"), "77");
    EXPECT_EQ(Sett1->NumberOfLinesToRead, 77);
    Eval("SetSideralRate 2");
    EXPECT_EQ(Sett1->SideralRate, 2.0);
    Eval("Set1Binning");
    const int one = Sett1->ReadOutMode;
    Eval("Set2Binning");
    EXPECT_NE(Sett1->ReadOutMode, one);
    EXPECT_EQ(Engine().Errors.Count(), 0) << Engine().LastError;
    // A real number that is none fails the line at its domain; the form
    // is not reached.
    const double secPerLine = Sett1->SecPerLine;
    EXPECT_NO_THROW(Eval("SetSecPerLine slow"));
    EXPECT_NE(Engine().LastError.find("the seconds per line \"slow\" lies outside its domain"), std::string::npos)
        << Engine().LastError;
    EXPECT_EQ(Sett1->SecPerLine, secPerLine);
}

// An open Settings window follows what a command changed, by the window's
// own setter or SettingsChange; a command refused leaves it showing the
// value kept.
TEST_F(ScriptCommands, AnOpenSettingsWindowShowsWhatACommandChanged)
{
    FormSettings->show();
    FormSettings->FormActivate();
    struct Row {
        const char* line;
        const char* edit;
        const char* shown;
    };
    const Row rows[] = {
        {"SetNumberOfLines 77", "Edit13", "77"},
        {"SettingsChange NumberOfLinesToRead 88", "Edit13", "88"},
        {"SetSideralRate 2", "Edit12", "2"},
        {"SettingsChange Declination 30", "Edit3", "30"},
        {"SettingsChange HeightSubArray 12", "Edit26", "12"},
        {"SettingsChange NumberOfLinesToRead many", "Edit13", "88"},
    };
    for (const Row& row : rows) {
        Eval(row.line);
        auto* edit = qobject_cast<QLineEdit*>(FormSettings->Control(row.edit));
        ASSERT_NE(edit, nullptr) << row.edit;
        EXPECT_EQ(edit->text().toStdString(), row.shown) << row.line;
    }
}

TEST_F(ScriptCommands, FilterRowRecordsTheFilter)
{
    EXPECT_EQ(Eval("SetFilterMan_Green"), "Green");
    EXPECT_EQ(Sett1->Filter, "Green");
}

TEST_F(ScriptCommands, DriftScanReturnsItsFileWithoutTheUsersSettingsCheck)
{
    // A script line's scan: the settings check is the user's, and the
    // line's image asks nothing, whatever the user's settings.
    core::SettingsChecked = 0;
    core::InterpreterActive = 0;
    notifier_.Clear();

    // The line's work goes on until the scan has ended; the variable that
    // took the line's value holds the file it created then.
    Eval("var image = TakeZivorOrodImage");
    EXPECT_EQ(core::InterpreterBusy, 1);
    EXPECT_TRUE(test_support::WaitForTheImageEnd());
    const std::string image = Engine().VariableValue("image");
    ASSERT_FALSE(image.empty()) << Engine().LastError;
    EXPECT_EQ(image.front(), '/');
    EXPECT_TRUE(std::filesystem::exists(image)) << image;
    EXPECT_EQ(windows_->Main().ImageFileName(), image);
    EXPECT_TRUE(notifier_.Calls().empty()) << notifier_.Texts().front();
}

// A line time the camera cannot read (its 765-pixel line takes 7.9 ms),
// set by a setter: the scan and the partial TDI image fail their lines
// naming the value and what the camera can read, before anything changes
// (no file, the settings as they were).
TEST_F(ScriptCommands, AScanAtALineTimeTheCameraCannotReadFailsItsLineAndChangesNothing)
{
    core::InterpreterActive = 1;
    EXPECT_EQ(Eval("SetSecPerLine 0.005"), "0.005");
    // The camera's own dump-extra lines, which the reading of its
    // information on the link's timer puts into the settings at any turn
    // of the event loop.
    Sett1->DumpExtra = 0;
    for (const std::string take : {"TakeZivorOrodImage", "TakePartialTDIImage"}) {
        // The kind of image the start judges (a working value) is the only
        // one a refused start sets.
        Sett1->KindOfImage = take == "TakePartialTDIImage" ? 10 : 1;
        Sett1->PutToList();
        const std::string before = Sett1->KeyList().Text();
        Engine().LastError.clear();
        EXPECT_EQ(Eval(take), "");
        EXPECT_NE(Engine().LastError.find(take + ", line "), std::string::npos) << Engine().LastError;
        EXPECT_NE(Engine().LastError.find(": no image was taken: The seconds per line 0.005 lie outside what the "
                                          "camera can read: at least 0.00787 s, the time it takes to read one line"),
                  std::string::npos)
            << Engine().LastError;
        Sett1->PutToList();
        EXPECT_EQ(Sett1->KeyList().Text(), before) << take;
    }
    EXPECT_TRUE(!std::filesystem::exists(folder_ + "images") || std::filesystem::is_empty(folder_ + "images"));
}

// The program's host, through which the end of timed work resumes lines,
// installed for the test's time.
struct ProgramHost {
    explicit ProgramHost(ScriptRunner& runner) : host(runner, nullptr) { core::InstallScriptHost(&host); }
    ~ProgramHost() { core::InstallScriptHost(nullptr); }
    InterpreterScriptHost host;
};

// WaitForSec is its line's wait on the event loop's timers (the one wait
// of lines), also for a wait longer than 32 bits of milliseconds hold, and
// the script waits on the busy flag.
TEST_F(ScriptCommands, WaitForSecIsItsLinesWait)
{
    TForm_CCD_control& main = windows_->Main();
    // The program's host: a line's waits are its own.
    ProgramHost host(windows_->Runner());
    auto* timers = dynamic_cast<QtWaitTimers*>(script::CurrentWaitTimers());
    ASSERT_NE(timers, nullptr);
    for (const char* line : {"WaitForSec 2.5", "WaitForSec 2592000"}) {
        SCOPED_TRACE(line);
        core::InterpreterBusy = 0;
        const int before = timers->Running();
        EXPECT_EQ(Eval(line), std::string(line).substr(11));
        EXPECT_EQ(core::InterpreterBusy, 1);
        EXPECT_EQ(timers->Running(), before + 1);
        EXPECT_EQ(main.LabelText("Label14"), " Wait some time ");
        main.Waits().Disarm();
    }
}

// Programs start without a shell; a start that fails is reported, and a
// wait with a time-out ends on time while the program goes on by itself.
TEST_F(ScriptCommands, ProcessesStartWithoutAShell)
{
    // No line waits for them here: they run on by themselves.
    const auto appears = [](const std::string& path) {
        QElapsedTimer waited;
        waited.start();
        while (!std::filesystem::exists(path) && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return std::filesystem::exists(path);
    };
    const std::string marker = folder_ + "touched";
    EXPECT_EQ(Eval("CreateProcess1 \"touch " + marker + "\""), "touch " + marker);
    EXPECT_TRUE(appears(marker));
    EXPECT_EQ(Engine().Errors.Count(), 0) << Engine().LastError;

    // A shell would run the second command; without one it is an argument.
    Eval("CreateProcess1 \"echo x ; touch " + marker + "2\"");
    Eval("CreateProcess1 \"touch " + marker + "3\"");
    EXPECT_TRUE(appears(marker + "3"));
    EXPECT_FALSE(std::filesystem::exists(marker + "2"));

    Eval("CreateProcess1 \"no-such-program-of-tarvelo x\"");
    EXPECT_EQ(Engine().LastError, "CreateProcess1, line 1: could not start no-such-program-of-tarvelo x");

    // Its time-out ends the wait, not the program's end (ten seconds later).
    const auto start = std::chrono::steady_clock::now();
    Eval("CreateProcess2 \"sleep 10\" 100");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// The focal length gives the seconds per line: 9 um pixels of the ST-7 at
// 750 mm on the equator.
TEST_F(ScriptCommands, CommandFileSetsFocalLengthAndReadsSecPerLine)
{
    Sett1->Declination = 0;
    RunFile({"SetFocalLengthAndCalcSecPerLine 750", "var s = GetSettings1 SecPerLine", "end"});
    EXPECT_EQ(Engine().Errors.Count(), 0) << Engine().LastError;
    EXPECT_NEAR(std::stod(Engine().VariableValue("s")), 0.164561, 1e-5) << Engine().VariableValue("s");
    EXPECT_EQ(Sett1->FocalLength, 750.0);
}

// Every command that changes an input of the seconds per line (the
// binning, the CCD and so its pixels) sets it as the settings form computes
// it, and is refused before anything changes when the line time it would
// give lies outside the line time's range: 100 mm near the pole takes 707 s
// a line at 1 x 1, twice that at 2 x 2; 1000 m at twenty times the sky's
// rate takes 6 us, under the shortest line time.
TEST_F(ScriptCommands, CommandsThatChangeTheBinningDeriveTheLineTimeOrAreRefused)
{
    struct Case {
        const char* line;
        int mode, ccd;  // before the line
        double focal, declination, rate;
        long double factor;  // the line time after / before; 0: as the pixel heights
        bool refused;
    };
    const Case cases[] = {
        {"Set2Binning", 0, 0, 750, 0, 1, 2, false},
        {"Set3Binning", 0, 0, 750, 0, 1, 3, false},
        {"Set9Binning", 0, 0, 750, 0, 1, 9, false},
        {"Set1Binning", 1, 0, 750, 0, 1, 0.5L, false},
        {"SetOffChipBinning", 1, 0, 750, 0, 1, 1, false},
        {"SetOnChipBinning", 7, 0, 750, 0, 1, 1, false},
        {"SetVerticalBinning", 1, 0, 750, 0, 1, 0.5L, false},
        {"SetVerticalBinningHeight 4", 4, 0, 750, 0, 1, 4, false},
        {"SetTrackingCCD", 0, 0, 750, 0, 1, 0, false},
        {"SetImagingCCD", 0, 1, 750, 0, 1, 0, false},
        {"Set2Binning", 0, 0, 100, 89.9, 1, 0, true},
        {"Set9Binning", 0, 0, 100, 89.9, 1, 0, true},
        {"SetVerticalBinningHeight 4", 4, 0, 100, 89.9, 1, 0, true},
        {"SetTrackingCCD", 0, 0, 100, 89.9, 1, 0, true},
        {"Set1Binning", 1, 0, 1e6, 0, 20, 0, true},
        {"SetImagingCCD", 0, 1, 1e6, 0, 20, 0, true},
    };
    TSettingsModel& form = FormSettings->Model();
    for (const Case& c : cases) {
        const std::string what = std::string(c.line) + (c.refused ? " (refused)" : "");
        TSetting& s = *Sett1;
        s.FocalLength = c.focal;
        s.Declination = c.declination;
        s.SideralRate = c.rate;
        s.SelectedSecPerLineFixed = 0;
        s.RA_From = 2;
        s.RightAscensionBegin = 1000;
        s.ImagingOrTrackingCCD = static_cast<std::uint16_t>(c.ccd);
        s.ReadOutMode = static_cast<std::uint16_t>(c.mode);
        s.VerticalBinning = 1;
        form.Radios.Edit5 = "1";  // the binning height the vertical radio reads
        form.ApplyCameraRules();
        form.CalcSecPerLine();
        ASSERT_EQ(s.ReadOutMode, c.mode) << what;
        ASSERT_EQ(s.ImagingOrTrackingCCD, c.ccd) << what;
        const long double before = s.SecPerLine, pixelBefore = s.PixelHeightMicrons;
        ASSERT_TRUE(before >= 0.00001 && before <= 1000) << what << " starts at " << static_cast<double>(before);
        s.PutToList();
        const std::string settingsBefore = s.KeyList().Text();
        Engine().LastError.clear();
        Eval(c.line);
        s.PutToList();
        if (c.refused) {
            EXPECT_NE(Engine().LastError.find("would set the seconds per line to "), std::string::npos)
                << what << ": " << Engine().LastError;
            EXPECT_NE(Engine().LastError.find(", nothing was changed"), std::string::npos) << what;
            EXPECT_EQ(s.KeyList().Text(), settingsBefore) << what;
            continue;
        }
        EXPECT_EQ(Engine().LastError, "") << what;
        const long double factor = c.factor != 0 ? c.factor : s.PixelHeightMicrons / pixelBefore;
        EXPECT_NE(s.KeyList().Text(), settingsBefore) << what << " changed nothing";
        EXPECT_NEAR(s.SecPerLine / before, factor, 1e-6L) << what;
        // The line time of the drift of the sky across the pixel now.
        const long double pi = 3.141592653589793L;
        const long double scale = std::atan(s.PixelHeightMicrons / (c.focal * 1000)) * 180 / pi * 3600;
        EXPECT_NEAR(s.SecPerLine, scale / (s.SiderealArcsecPerSecond * c.rate) / std::cos(c.declination * pi / 180),
                    1e-9L * s.SecPerLine)
            << what;
    }
}

// Every setter of the settings form, given each value inside its domain
// (its ends, the decimal-comma form, every flag spelling), stores in the
// program's own settings the value the check read: GetSettings1 reads it
// back and the next start reads it from the saved file. A value whose line
// time would lie outside the line time's range is refused and changes
// nothing.
TEST_F(ScriptCommands, EverySettingsFormSetterStoresTheValueTheCheckRead)
{
    TSetting& s = *Sett1;
    TSettingsModel& form = FormSettings->Model();
    // 750 mm on the equator, in a vertical mode, where a binning height counts.
    const auto plain = [&] {
        PlainLineTimeInputs(s, form, [](TSetting& t) {
            t.ReadOutMode = 4;
            t.PlanetaryModeYesNo = 1;
        });
    };
    int swept = 0, refused = 0, changes = 0;
    for (const script::CommandEntry& e : script::CompiledCommandTable()) {
        const script::ArgumentDomain& own = e.args[0];
        const std::string group = script::CommandGroup(e.name);
        if (e.count != 1 || (group != "settings form" && group != "settings") || own.setting == nullptr)
            continue;
        for (const auto& [text, expected] : argument_spellings::Spellings(own)) {
            const std::string what = std::string(e.name) + " \"" + text + "\"";
            plain();
            const std::string kept = s.GetKeyText(own.setting);
            Engine().LastError.clear();
            Eval(std::string(e.name) + " \"" + text + "\"");
            const std::string byCommand = s.GetKeyText(own.setting), lineTime = s.GetKeyText("SecPerLine");
            const bool commandRefused = !Engine().LastError.empty();
            // SettingsChange of the command's key passes the same setter:
            // the same value stored, the same line time, the same refusal.
            plain();
            Engine().LastError.clear();
            Eval(std::string("SettingsChange ") + own.setting + " \"" + text + "\"");
            ++changes;
            EXPECT_EQ(!Engine().LastError.empty(), commandRefused) << "SettingsChange as " << what << ": " << Engine().LastError;
            EXPECT_EQ(s.GetKeyText(own.setting), byCommand) << "SettingsChange as " << what;
            EXPECT_EQ(s.GetKeyText("SecPerLine"), lineTime) << "SettingsChange as " << what;
            if (commandRefused) {
                ++refused;
                EXPECT_EQ(s.GetKeyText(own.setting), kept) << what;
                continue;
            }
            ++swept;
            const long double tolerance = std::max<long double>(std::fabs(expected) * 1e-11L, 1e-9L);
            EXPECT_NEAR(argument_spellings::Stored(s, own.setting), expected, tolerance) << what;
            EXPECT_EQ(Eval(std::string("GetSettings1 ") + own.setting), s.GetKeyText(own.setting)) << what;
            // The next start: the file read, the chip's values derived.
            ASSERT_EQ(s.SaveToFile(folder_ + "set/next.ini"), 1);
            TSetting next;
            ASSERT_EQ(next.LoadFromFile(folder_ + "set/next.ini"), 1) << what;
            RecomputeDerivedValues(next, nullptr);
            EXPECT_EQ(next.GetKeyText(own.setting), s.GetKeyText(own.setting)) << what;
        }
    }
    EXPECT_GE(swept, 40);
    EXPECT_GE(changes, 60);
    EXPECT_GE(refused, 4);  // the shortest focal length, the slowest rate, columns beyond the line
    // The ramp of a partial-TDI image is kept in no settings file: every
    // spelling of its flag reaches the settings as said.
    for (const auto& [text, expected] : argument_spellings::Spellings(script::FindCompiledCommand("SetStoreRampPartTDI")->args[0])) {
        s.StoreRampPartialTDI = expected != 0 ? 0 : 1;
        Engine().LastError.clear();
        Eval("SetStoreRampPartTDI \"" + text + "\"");
        EXPECT_EQ(Engine().LastError, "") << text;
        EXPECT_EQ(s.StoreRampPartialTDI, expected != 0 ? 1 : 0) << text;
    }
}

// Every key of the settings by SettingsChange: a value inside its range is
// stored as given, read back the same, and is the same after the next
// start (the file read, the chip's values derived), or the line fails
// saying why and the key keeps its value.
TEST_F(ScriptCommands, EverySettingKeepsWhatSettingsChangeStoredAfterTheNextStart)
{
    TSetting& s = *Sett1;
    int stored = 0;
    std::string refusedKeys;
    for (const TSettingKey& key : SettingKeys) {
        if (key.flags & kNeverRead)
            continue;
        std::string text;
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<T, std::string>)
                    text = (key.flags & kTimeOfDayText) ? "01:02:03.000" : "swept";
                else if constexpr (std::is_same_v<T, TGParam>)
                    text = "";
                else {
                    // Inside the range and, where it is open, beside the
                    // value held.
                    const long double held = static_cast<long double>(s.*member);
                    const long double low = std::isfinite(key.minimum) ? key.minimum : held + 3;
                    const long double high = std::isfinite(key.maximum) ? key.maximum : held + 3;
                    long double v = std::is_floating_point_v<T> ? (low + high) / 2 : std::floor((low + high) / 2);
                    if (v == 0 && (key.flags & kZeroRefused))
                        v = high;
                    text = std::is_floating_point_v<T> ? core::FormatPlain(v) : core::FormatInt(static_cast<std::int64_t>(v));
                }
            },
            key.member);
        if (text.empty())
            continue;
        const std::string what = std::string(key.key) + " " + text;
        const std::string kept = s.GetKeyText(key.key);
        Engine().LastError.clear();
        Eval(std::string("SettingsChange ") + key.key + " \"" + text + "\"");
        if (key.flags & kFromCamera) {
            EXPECT_EQ(Engine().LastError, "SettingsChange, line 1: " + std::string(key.key) +
                                              " describes the linked camera and follows it, it stays as it was");
            EXPECT_EQ(s.GetKeyText(key.key), kept) << what;
            continue;
        }
        if (!Engine().LastError.empty()) {
            refusedKeys += std::string(key.key) + " ";
            EXPECT_NE(Engine().LastError.find(key.key), std::string::npos) << what << ": " << Engine().LastError;
            EXPECT_EQ(s.GetKeyText(key.key), kept) << what;
            continue;
        }
        ++stored;
        const std::string value = s.GetKeyText(key.key);
        EXPECT_EQ(Eval(std::string("GetSettings1 ") + key.key), value) << what;
        ASSERT_EQ(s.SaveToFile(folder_ + "set/next.ini"), 1);
        TSetting next;
        ASSERT_EQ(next.LoadFromFile(folder_ + "set/next.ini"), 1) << what;
        RecomputeDerivedValues(next, nullptr);
        EXPECT_EQ(next.GetKeyText(key.key), value) << what;
    }
    EXPECT_GE(stored, 140) << "refused: " << refusedKeys;
    std::cerr << "refused: " << refusedKeys << "\n";
}

// The inputs of the line time derive it by every road: SettingsChange, the
// command and the window's field give the same line time (twice that of
// the equator at declination 60), and the same after the next start.
TEST_F(ScriptCommands, EveryRoadToALineTimeInputDerivesTheSameLineTime)
{
    TSetting& s = *Sett1;
    TSettingsModel& form = FormSettings->Model();
    const auto plain = [&] {
        PlainLineTimeInputs(s, form, [](TSetting& t) {
            t.ReadOutMode = 0;
            t.VerticalBinning = 1;
        });
    };
    struct Road {
        const char* key;
        const char* value;
        const char* command;
        std::function<void(TSettingsModel&)> window;
        long double factor;  // the line time after / before
    };
    const Road roads[] = {
        {"Declination", "60", "SetDeclinationAndCalcSecPerLine", [](TSettingsModel& m) { m.DeclinationTyped(60); }, 2},
        {"FocalLength", "1500", "SetFocalLengthAndCalcSecPerLine", [](TSettingsModel& m) { m.FocalLengthMmTyped(1500); }, 0.5L},
        {"SideralRate", "2", "SetSideralRate", [](TSettingsModel& m) { m.SideralRateTyped(2); }, 0.5L},
        {"VerticalBinning", "3", "SetVerticalBinningHeight",
         [](TSettingsModel& m) { m.Radios.Edit5 = "3"; m.SetVerticalBinning(); }, 3},
    };
    for (const Road& r : roads) {
        std::vector<std::string> values, lineTimes;
        plain();
        const long double before = s.SecPerLine;
        Engine().LastError.clear();
        Eval(std::string("SettingsChange ") + r.key + " " + r.value);
        EXPECT_EQ(Engine().LastError, "") << r.key;
        EXPECT_NEAR(s.SecPerLine / before, r.factor, 1e-4L) << "SettingsChange " << r.key;
        values.push_back(s.GetKeyText(r.key));
        lineTimes.push_back(s.GetKeyText("SecPerLine"));
        ASSERT_EQ(s.SaveToFile(folder_ + "set/next.ini"), 1);
        TSetting next;
        ASSERT_EQ(next.LoadFromFile(folder_ + "set/next.ini"), 1);
        RecomputeDerivedValues(next, nullptr);
        EXPECT_EQ(next.GetKeyText(r.key), values.back()) << r.key << " after the next start";
        EXPECT_EQ(next.GetKeyText("SecPerLine"), lineTimes.back()) << r.key << " after the next start";

        plain();
        Eval(std::string(r.command) + " " + r.value);
        EXPECT_EQ(Engine().LastError, "") << r.command;
        values.push_back(s.GetKeyText(r.key));
        lineTimes.push_back(s.GetKeyText("SecPerLine"));
        plain();
        r.window(form);
        values.push_back(s.GetKeyText(r.key));
        lineTimes.push_back(s.GetKeyText("SecPerLine"));
        EXPECT_EQ(values, std::vector<std::string>(3, values.front())) << r.key;
        EXPECT_EQ(lineTimes, std::vector<std::string>(3, lineTimes.front())) << r.key;
    }
    // A settings file's load derives it as well: its declination of 60
    // gives the line time SettingsChange gives.
    plain();
    Eval("SettingsChange Declination 60");
    const std::string lineTime = s.GetKeyText("SecPerLine");
    ASSERT_EQ(s.SaveToFile(folder_ + "set/dec60.ini"), 1);
    // The file's line time is one of another sky: the load derives its own.
    std::string bytes = test_support::ReadBytes(folder_ + "set/dec60.ini");
    const std::size_t at = bytes.find("\nSecPerLine=");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 1, bytes.find('\r', at) - at - 1, "SecPerLine=0.1");
    test_support::WriteBytes(folder_ + "set/dec60.ini", bytes);
    plain();
    s.PutToList();
    Engine().LastError.clear();
    Eval("SettingsLoadFromFile \"" + folder_ + "set/dec60.ini\"");
    EXPECT_EQ(Engine().LastError, "");
    EXPECT_EQ(s.GetKeyText("SecPerLine"), lineTime);
}

// The planetary columns a command or SettingsChange takes are those read
// after the next start; while a line is read whole, or beyond the line,
// they are refused saying why.
TEST_F(ScriptCommands, PlanetaryColumnsTakenAreKeptAndOthersRefused)
{
    TSetting& s = *Sett1;
    TSettingsModel& form = FormSettings->Model();
    s.PlanetaryModeYesNo = 0;
    form.CalcSecPerLine();
    const int columns = s.ReadoutColumns;
    ASSERT_GT(columns, 200);
    Engine().LastError.clear();
    Eval("SetPlanetaryModePixelStart 100");
    EXPECT_NE(Engine().LastError.find("planetary mode is off (PlanetaryModeYesNo 0), a line is read whole"),
              std::string::npos)
        << Engine().LastError;
    EXPECT_EQ(s.PlanetaryModePixelStart, 0);

    Eval("SettingsChange PlanetaryModeYesNo 1");
    for (const char* line : {"SetPlanetaryModePixelStart 100", "SetPlanetaryModePixelLength 50",
                             "SettingsChange PlanetaryModePixelStart 20", "SettingsChange PlanetaryModePixelLength 60"}) {
        Engine().LastError.clear();
        Eval(line);
        EXPECT_EQ(Engine().LastError, "") << line;
    }
    EXPECT_EQ(s.PlanetaryModePixelStart, 20);
    EXPECT_EQ(s.PlanetaryModePixelLength, 60);
    for (const std::string& line : std::vector<std::string>{"SetPlanetaryModePixelStart 4099", "SetPlanetaryModePixelLength 4100",
                                   "SettingsChange PlanetaryModePixelStart " + std::to_string(columns),
                                   "SettingsChange PlanetaryModePixelLength " + std::to_string(columns + 1)}) {
        Engine().LastError.clear();
        Eval(line);
        EXPECT_NE(Engine().LastError.find("a line of the readout mode has"), std::string::npos)
            << line << ": " << Engine().LastError;
    }
    ASSERT_EQ(s.SaveToFile(folder_ + "set/next.ini"), 1);
    TSetting next;
    ASSERT_EQ(next.LoadFromFile(folder_ + "set/next.ini"), 1);
    RecomputeDerivedValues(next, nullptr);
    EXPECT_EQ(next.PlanetaryModePixelStart, 20);
    EXPECT_EQ(next.PlanetaryModePixelLength, 60);
}

// SettingsChange sets settings only: a key that is also a command's name
// is the key (no folder "0" made), and flags are spelt as every flag is.
TEST_F(ScriptCommands, SettingsChangeSetsSettingsOnly)
{
    TSetting& s = *Sett1;
    const auto before = std::filesystem::current_path();
    const std::string work = folder_ + "work";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    s.CreateNewDir = 1;
    RunFile({"SettingsChange CreateNewDir 0", "SettingsChange UseFit false", "SettingsChange SaveAlwaysIniFile TRUE",
             "GetSettings1 CreateNewDir", "end"});
    std::filesystem::current_path(before);
    EXPECT_EQ(Engine().Errors.Count(), 0) << Engine().LastError;
    EXPECT_EQ(Engine().FailedLines, 0) << Engine().LastError;
    EXPECT_FALSE(std::filesystem::exists(work + "/0"));
    EXPECT_TRUE(std::filesystem::is_empty(work));
    EXPECT_EQ(s.CreateNewDir, 0);
    EXPECT_EQ(s.UseFit, 0);
    EXPECT_EQ(s.SaveAlwaysIniFile, 1);
}

// The sunset calculator built with the program answers the dusk and dawn
// commands of a command file.
TEST_F(ScriptCommands, CommandFileAsksForDuskAndDawn)
{
    const std::string sunset = std::string(TARVELO_TEST_OUTPUT) + "/../app/sunset";
    ASSERT_TRUE(std::filesystem::exists(sunset));
    // This test program does not sit beside the calculator: the program
    // folder's own command/sun takes it.
    std::filesystem::create_directories(folder_ + "command/sun");
    std::filesystem::copy_file(sunset, folder_ + "command/sun/sunset");
    // The program's host: the calculator is its line's timed work, the file
    // goes on once it has ended.
    ProgramHost host(windows_->Runner());
    RunFile({"var dusk = InitDuskDawn 06/21/24 11.58 48.14 120 -12 0 0",
             "var night = GetDuskToDawn", "var date = GetDawnNextDate", "end"});
    QElapsedTimer waited;
    waited.start();
    while (Engine().VariableIndex("date") < 0 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(Engine().Errors.Count(), 0) << Engine().LastError;
    EXPECT_EQ(Engine().VariableValue("dusk").substr(0, 5), "22:57");
    EXPECT_NEAR(std::stod(Engine().VariableValue("night")), 4 * 3600 + 37 * 60, 120);
    EXPECT_EQ(Engine().VariableValue("date"), "06/22/24");
}

// A standard image on the real window: taken synchronously, and the timed
// one keeps the script waiting until its exposure ends.
TEST_F(ScriptCommands, StandardImagesReturnTheirFiles)
{
    // Script lines' images: the settings check is the user's, and they ask
    // nothing, whatever the user's settings.
    core::SettingsChecked = 0;
    core::InterpreterActive = 0;
    notifier_.Clear();
    Sett1->ExposureTimeStandardImage = 0.01;
    // Each line's variable takes the image's file when the image has ended.
    Eval("var sync = TakeStandardImageSync");
    EXPECT_EQ(core::InterpreterBusy, 1);
    EXPECT_TRUE(test_support::WaitForTheImageEnd());
    const std::string sync = Engine().VariableValue("sync");
    ASSERT_FALSE(sync.empty()) << Engine().LastError;
    EXPECT_TRUE(std::filesystem::exists(sync)) << sync;
    core::InterpreterBusy = 0;

    Eval("var timed = TakeStandardImage");
    EXPECT_EQ(core::InterpreterBusy, 1);
    // The timed image ends before the next test: a program clock held by
    // an image that never ended would refuse that test's steps.
    EXPECT_TRUE(test_support::WaitForTheImageEnd());
    const std::string timed = Engine().VariableValue("timed");
    ASSERT_FALSE(timed.empty()) << Engine().LastError;
    EXPECT_NE(timed, sync);
    EXPECT_EQ(windows_->Main().ImageFileName(), timed);
    EXPECT_TRUE(notifier_.Calls().empty()) << notifier_.Texts().front();
}

// The clock rows go through the time/date window, which shows the change.
TEST_F(ScriptCommands, ClockRowsGoThroughTheTimeDateWindow)
{
    ASSERT_NE(Change_Time_Date, nullptr);
    Change_Time_Date->RadioButton2Click();
    ASSERT_FALSE(Change_Time_Date->RadioButton1->isChecked());
    EXPECT_EQ(Eval("SetTimeToUT"), "");
    EXPECT_TRUE(Change_Time_Date->RadioButton1->isChecked());
    EXPECT_EQ(core::MainTimeDate->GetIsAtUT(), 1);

    EXPECT_EQ(Eval("SetMinutesAheadUT 90.5"), "90.5");
    EXPECT_EQ(core::MainTimeDate->GetMinutesAheadUT(), 90.5L);
    EXPECT_EQ(Eval("GetMinutesAheadUT"), "90.5");
    EXPECT_EQ(Engine().Errors.Count(), 0) << Engine().LastError;
    EXPECT_NO_THROW(Eval("SetMinutesAheadUT \"soon\""));
    EXPECT_NE(Engine().LastError.find("minutes ahead UT \"soon\" lies outside its domain"), std::string::npos)
        << Engine().LastError;
    EXPECT_EQ(core::MainTimeDate->GetMinutesAheadUT(), 90.5L);
}

// The minutes commands are the time and date window's changes whether the
// window is there or not: the same line moves the clock alike (a change of
// the local minutes moves UT by exactly the change in both).
TEST_F(ScriptCommands, MinuteCommandsMoveTheClockAlikeWithOrWithoutTheTimeWindow)
{
    ASSERT_NE(Change_Time_Date, nullptr);
    TChange_Time_Date* const window = Change_Time_Date;
    core::TimeDate& clock = *core::MainTimeDate;
    for (const std::string line : {"SetMinutesAheadUT 20", "SetMinutesAheadLocalTime 30"}) {
        long double moved[2] = {0, 0}, ahead[2] = {0, 0}, local[2] = {0, 0};
        for (const int withWindow : {1, 0}) {
            Change_Time_Date = window;
            Eval("SetTimeToUT");
            Eval("SetMinutesAheadUT 0");
            Eval("SetMinutesAheadLocalTime 0");
            Change_Time_Date = withWindow ? window : nullptr;
            const long double before = clock.GetReferenceJulianDay();
            Eval(line);
            moved[withWindow] = (clock.GetReferenceJulianDay() - before) * 1440;
            ahead[withWindow] = clock.GetMinutesAheadUT();
            local[withWindow] = clock.GetMinutesAheadSystemTimer();
        }
        Change_Time_Date = window;
        EXPECT_NEAR(static_cast<double>(moved[0]), static_cast<double>(moved[1]), 1e-6) << line;
        EXPECT_EQ(ahead[0], ahead[1]) << line;
        EXPECT_EQ(local[0], local[1]) << line;
    }
    EXPECT_EQ(Engine().Errors.Count(), 0) << Engine().LastError;
    Eval("SetMinutesAheadUT 0");
    Eval("SetMinutesAheadLocalTime 0");
}

// While an image is being read the program clock takes no step from a
// script (the automation server runs the same lines): each is refused with
// the text a second image start gets, and a refused image says why.
TEST_F(ScriptCommands, AnImageBeingReadHoldsTheClockAndRefusedImagesSayWhy)
{
    core::InterpreterActive = 1;
    ASSERT_EQ(ImageInProgress, 0);
    ASSERT_NE(Change_Time_Date, nullptr);
    Change_Time_Date->RadioButton2Click();  // at system time, so "SetTimeToUT" is a step
    ASSERT_EQ(core::MainTimeDate->GetIsAtUT(), 0);
    const long double ahead = core::MainTimeDate->GetMinutesAheadUT();
    const long double frequency = core::MainTimeDate->GetFrequencyCPU();
    ImageInProgress = 1;
    // A frequency the clock could take (within 1 % of its counter's rate):
    // refused only because it is held.
    const std::string nearby = "SetFrequencyCPU " + core::FormatFixed(frequency * 1.0001L, 18, 0);
    for (const std::string& line : {std::string("SetMinutesAheadUT 60"), std::string("SetMinutesAheadLocalTime 60"),
                                    std::string("SetTimeToUT"), nearby, std::string("SetTarveloTimerToSystemTimer")}) {
        const long long before = core::InterpreterErrorsAdded();
        const long double jd = core::MainTimeDate->GetReferenceJulianDay();
        Eval(line);
        EXPECT_EQ(core::MainTimeDate->GetReferenceJulianDay(), jd) << line;
        EXPECT_EQ(core::MainTimeDate->GetMinutesAheadUT(), ahead) << line;
        EXPECT_EQ(core::MainTimeDate->GetIsAtUT(), 0) << line;
        EXPECT_EQ(core::MainTimeDate->GetFrequencyCPU(), frequency) << line;
        EXPECT_GT(core::InterpreterErrorsAdded(), before) << line;
        EXPECT_EQ((*core::InterpreterErrors)[core::InterpreterErrors->Count() - 1], kImageRunningText) << line;
    }
    EXPECT_EQ(Eval("TakeStandardImage"), "");
    EXPECT_NE(Engine().LastError.find(": no image was taken: An image is being taken, wait until it has ended"),
              std::string::npos)
        << Engine().LastError;
    ImageInProgress = 0;

    EXPECT_EQ(Eval("SetMinutesAheadUT 60"), "60");
    EXPECT_EQ(core::MainTimeDate->GetMinutesAheadUT(), 60.0L);
}

// The slow cool-down keeps the script waiting while its ramp runs; the
// cooler window shows a new set point at once.
TEST_F(ScriptCommands, CoolerRampsAndSetPointReachTheCoolerWindow)
{
    ASSERT_NE(FormTemperature, nullptr);
    Eval("StartCooling");
    Eval("ChangeTemperatureSetPoint -5");
    EXPECT_EQ(FormTemperature->Edit3->text().toStdString().substr(0, 2), "-5") << FormTemperature->Edit3->text().toStdString();
    const std::string t = Eval("CoolDownSlowly");
    EXPECT_FALSE(t.empty());
    EXPECT_TRUE(FormTemperature->Timer2->isActive());
    EXPECT_EQ(core::InterpreterBusy, 1);
    FormTemperature->Button10Click();
}
// The end of timed work resumes only the line whose work it was: a warm-up
// ramp started by hand that ends while the command file waits leaves the
// wait to its length; one the file's own line started lets the file go on.
TEST_F(ScriptCommands, ARampEndsOnlyTheWaitOfTheLineThatStartedIt)
{
    ASSERT_NE(FormTemperature, nullptr);
    FormTemperature->Timer1Timer();
    ProgramHost host(windows_->Runner());
    // Turns the event loop until the file has set `variable`: the seconds
    // since `start`.
    const auto start = std::chrono::steady_clock::now();
    const auto runUntil = [&](const char* variable) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Engine().VariableIndex(variable) < 0 && std::chrono::steady_clock::now() < deadline) {
            // The ramp's ticks come at once instead of every few seconds.
            if (FormTemperature->Timer3->isActive())
                FormTemperature->Timer3Timer();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_GE(Engine().VariableIndex(variable), 0) << variable;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    RunFile({"WaitForSec 1.5", "var waited = 1", "WarmUpSlowly", "var warmed = 1"});
    ASSERT_TRUE(script::LineQueue::HeldForTimedWork());
    FormTemperature->Button7Click();
    EXPECT_TRUE(FormTemperature->Timer3->isActive());
    EXPECT_GE(runUntil("waited"), 1.5);
    // The file's own ramp ends its line.
    runUntil("warmed");
    EXPECT_FALSE(script::LineQueue::Busy());
}

// The cooler window's stop button ends a line's ramp and the line that waits
// for it, failed (the ramp did not reach its end); the file goes on.
TEST_F(ScriptCommands, TheStopButtonEndsTheLineThatWaitsForItsRamp)
{
    ASSERT_NE(FormTemperature, nullptr);
    FormTemperature->Timer1Timer();
    ProgramHost host(windows_->Runner());
    RunFile({"WarmUpSlowly", "var after = 1"});
    ASSERT_TRUE(event_pump::PumpUntil([] { return script::LineQueue::HeldForTimedWork(); }, 30000));
    EXPECT_TRUE(FormTemperature->Timer3->isActive());
    const int failed = Engine().FailedLines;
    FormTemperature->Button10Click();
    EXPECT_FALSE(FormTemperature->Timer3->isActive());
    EXPECT_TRUE(event_pump::PumpUntil([&] { return Engine().VariableIndex("after") >= 0; }, 30000));
    EXPECT_EQ(Engine().FailedLines, failed + 1);
    EXPECT_NE(Engine().FirstLineFailure.find("slow ramp stopped with the stop button"), std::string::npos)
        << Engine().FirstLineFailure;
}

} // namespace

namespace {

TEST_F(ScriptCommands, SntpRowsReachTheSntpWindow)
{
    ASSERT_NE(SNTPForm1, nullptr);
    timesync::TSNTPClient& c = SNTPForm1->Client();
    const struct {
        const char* line;
        const char* result;
        int* flag;
        int value;
    } cases[] = {
        {"SettingsSNTP_SetTimerOn", "SettingsSNTP_SetTimerOn", &c.SetTimerI, 1},
        {"SettingsSNTP_SetTimerOff", "SettingsSNTP_SetTimerOff", &c.SetTimerI, 0},
        {"SettingsSNTP_CalibrateFrqOn", "SettingsSNTP_CalibrateFrqOn()", &c.CalibrateFrq, 1},
        {"SettingsSNTP_CalibrateFrqOff", "SettingsSNTP_CalibrateFrqOff()", &c.CalibrateFrq, 0},
        {"SettingsSNTP_TarveloSetTimerOn", "SettingsSNTP_TarveloSetTimerOn", &c.TarveloSetTimer, 1},
        {"SettingsSNTP_TarveloCalibrateTimerOn", "SettingsSNTP_TarveloCalibrateTimerOn", &c.TarveloCalibrateTimer, 1},
        {"SettingsSNTP_TarveloWriteOffsetFileOn", "SettingsSNTP_TarveloWriteOffsetFileOn", &c.TarveloWriteOffsetFile, 1},
        {"SettingsSNTP_TarveloWriteOffsetFileOff", "SettingsSNTP_TarveloWriteOffsetFileOff", &c.TarveloWriteOffsetFile, 0},
        {"SettingsSNTP_TarveloWriteOffsetFileAtLine 250", "250", &c.TarveloWriteOffsetFileAtLine, 250},
    };
    for (const auto& k : cases) {
        *k.flag = 1 - (k.value & 1);
        EXPECT_EQ(Eval(k.line), k.result) << k.line;
        EXPECT_EQ(*k.flag, k.value) << k.line;
    }
    test_support::WriteBytes(folder_ + "sntp.ini", "[SomeSettings]\r\nTarveloWriteOffsetFileAtLine=123\r\n");
    EXPECT_EQ(Eval("SettingsSNTP_LoadSettingsFromIntFile \"" + folder_ + "sntp.ini\""), folder_ + "sntp.ini");
    EXPECT_EQ(SNTPForm1->AtLineLabel->text(), "123");
    test_support::WriteBytes(folder_ + "servers.ini", "[127.0.0.1:9]\r\nCH=0\r\n");
    Eval("SettingsSNTP_LoadServersFromIniFile \"" + folder_ + "servers.ini\"");
    ASSERT_EQ(SNTPForm1->CheckListBox1->count(), 1);
    EXPECT_EQ(SNTPForm1->CheckListBox1->item(0)->text(), "127.0.0.1:9");
    EXPECT_EQ(Engine().Errors.Count(), 0) << Engine().LastError;
    // A line step that is no number, or none of lines, changes nothing.
    c.TarveloWriteOffsetFileAtLine = 250;
    for (const char* line : {"SettingsSNTP_TarveloWriteOffsetFileAtLine \"many\"",
                             "SettingsSNTP_TarveloWriteOffsetFileAtLine -5"}) {
        Eval(line);
        EXPECT_EQ(c.TarveloWriteOffsetFileAtLine, 250) << line;
        EXPECT_NE(Engine().LastError.find("the line step"), std::string::npos) << Engine().LastError;
    }
}

// The program's script host over the test's interpreter window, for the
// life of the scope (as the program installs it).
struct ProgramScriptHost {
    explicit ProgramScriptHost(ScriptRunner& runner) : host(runner, nullptr)
    {
        core::InstallScriptHost(&host);
    }
    ~ProgramScriptHost() { core::InstallScriptHost(nullptr); }
    InterpreterScriptHost host;
};

// Runs the event loop until `done` (a generous bound).
bool Until(const std::function<bool()>& done, int boundMs) { return event_pump::PumpUntil(done, boundMs); }

// A cycle that gets no time fails its line and says why: a list with no
// server to call ends the cycle within the line, which fails at once; a
// server on loopback that never answers fails the line at its cycle's end.
TEST_F(ScriptCommands, GetSntpTimeWithoutTimeFailsItsLine)
{
    ASSERT_NE(SNTPForm1, nullptr);
    EXPECT_EQ(Eval("GetSNTPTime"), "");
    EXPECT_FALSE(SNTPForm1->Client().CycleRunning());
    EXPECT_NE(Engine().LastError.find("GetSNTPTime"), std::string::npos) << Engine().LastError;
    EXPECT_NE(Engine().LastError.find("the cycle got no time: no server answered: no server checked"),
              std::string::npos)
        << Engine().LastError;

    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    test_support::WriteBytes(folder_ + "servers.ini", "[" + server + "]\r\nCH=1\r\n");
    Eval("SettingsSNTP_LoadServersFromIniFile \"" + folder_ + "servers.ini\"");
    const int failedBefore = Engine().FailedLines;
    ProgramScriptHost host(windows_->Runner());
    RunFile({"GetSNTPTime", "end"});
    ASSERT_TRUE(Until([] { return !script::LineQueue::Busy(); }, 60000))
        << "held " << script::LineQueue::HeldForTimedWork() << ", cycle " << SNTPForm1->Client().CycleRunning()
        << ", " << Engine().LastError;
    EXPECT_FALSE(SNTPForm1->Client().CycleRunning());
    EXPECT_EQ(Engine().FailedLines, failedBefore + 1);
    EXPECT_NE(Engine().LastError.find("GetSNTPTime, line 1"), std::string::npos) << Engine().LastError;
    EXPECT_NE(Engine().LastError.find("the cycle got no time: no server answered: " + server), std::string::npos)
        << Engine().LastError;
    ::close(silent);
}

// "Connect automatically" with a dial that fails asks no server: the line
// had no time and fails, rather than end as if it had.
TEST_F(ScriptCommands, GetSntpTimeWhoseDialFailsFailsItsLine)
{
    ASSERT_NE(SNTPForm1, nullptr);
    SNTPForm1->ConnectA = 1;
    SNTPForm1->DialUp.DialCommand.clear();  // no command: the dial fails
    EXPECT_EQ(Eval("GetSNTPTime"), "");
    SNTPForm1->ConnectA = 0;
    EXPECT_FALSE(SNTPForm1->Client().CycleRunning());
    EXPECT_NE(Engine().LastError.find("the cycle got no time: the connection was not dialled"), std::string::npos)
        << Engine().LastError;
}

// The SNTP cycle of a line is the line's timed work: the line returns at
// once with the cycle under way; the event loop serves a timer's handler
// meanwhile outside any line; another caller's line that changes something
// begins only after the cycle's end, which lets the command file go on.
TEST_F(ScriptCommands, GetSntpTimeRunsOnAsItsLinesWorkWhileTheEventLoopServesOthers)
{
    ASSERT_NE(SNTPForm1, nullptr);
    // The peer holds each answer, so the cycle is surely under way when the
    // handler runs.
    exact_sntp_peer::Peer peer(std::chrono::milliseconds(600));
    test_support::WriteBytes(folder_ + "servers.ini",
                             "[127.0.0.1:" + std::to_string(peer.Port()) + "]\r\nCH=1\r\n");
    Eval("SettingsSNTP_LoadServersFromIniFile \"" + folder_ + "servers.ini\"");
    Eval("SettingsSNTP_SetTimerOff");
    Eval("SettingsSNTP_TarveloSetTimerOff");
    const int failedBefore = Engine().FailedLines;
    const auto said = [this](const std::string& text) {
        const std::vector<std::string> lines = Engine().Messages.Lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };

    ProgramScriptHost host(windows_->Runner());
    RunFile({"GetSNTPTime", "AddMessage after", "end"});
    EXPECT_TRUE(SNTPForm1->Client().CycleRunning());
    EXPECT_TRUE(script::LineQueue::HeldForTimedWork());
    EXPECT_FALSE(script::LineQueue::LineRunning());
    EXPECT_FALSE(said("after"));

    struct Seen {
        bool ran = false;
        bool lineRunning = true;
        int runDepth = -1;
        bool cycleRunning = false;
    } handler, other;
    bool afterBeforeOther = true;
    QTimer::singleShot(100, [&] {
        handler.ran = true;
        handler.lineRunning = script::LineQueue::LineRunning();
        handler.runDepth = windows_->Runner().RunDepth();
        handler.cycleRunning = SNTPForm1->Client().CycleRunning();
        script::LineQueue::Ask({"other", "AddMessage other", [&](const script::LineQueue::Step&) {
            other.ran = true;
            other.cycleRunning = SNTPForm1->Client().CycleRunning();
            afterBeforeOther = said("after");
            windows_->Runner().EvaluateToText("AddMessage other");
            return script::LineQueue::Then{};
        }, {}});
    });
    ASSERT_TRUE(Until([&] { return said("after") && other.ran && !script::LineQueue::Busy(); }, 60000))
        << "held " << script::LineQueue::HeldForTimedWork() << ", cycle " << SNTPForm1->Client().CycleRunning()
        << ", other " << other.ran << ", " << Engine().LastError;
    ASSERT_TRUE(handler.ran);
    EXPECT_FALSE(handler.lineRunning);
    EXPECT_EQ(handler.runDepth, 0);
    EXPECT_TRUE(handler.cycleRunning) << "the handler ran while the cycle was under way";
    EXPECT_FALSE(other.cycleRunning) << "the other line waited for the cycle's end";
    EXPECT_FALSE(afterBeforeOther) << "the caller that waited goes first";
    EXPECT_GE(peer.Requests().size(), 1u);
    EXPECT_EQ(Engine().FailedLines, failedBefore) << Engine().LastError;
    EXPECT_TRUE(said("other"));
}

} // namespace

// The driver chooser, driven offscreen: the devices of its type found
// through the configured servers and Alpaca discovery (the simulator on
// loopback answers both), OK giving the device picked, Cancel the empty
// text, after which the next CreateObject fails and the receiver stays.
#include "script/driver_chooser_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/notifier.h"
#include "script/automation_methods.h"
#include "script/object_resolver_qt.h"
#include "tests/line_work_scope.h"
#include "tests/qt_application.h"
#include "tests/script/alpaca_simulator.h"
#include "tests/script/script_fixture.h"
#include "tests/queued_line.h"

namespace {

using test_support::App;

// Answers the chooser once it is shown: picks `row` and presses OK, or Cancel.
void AnswerChooser(int row, bool ok)
{
    QTimer::singleShot(20, [row, ok] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* form = qobject_cast<TDriverChooserForm*>(w);
            if (form == nullptr || !form->isVisible())
                continue;
            if (row >= 0)
                form->ListBox1->setCurrentRow(row);
            (ok ? form->OKButton : form->CancelButton)->click();
            return;
        }
        AnswerChooser(row, ok);  // not shown yet
    });
}

class DriverChooser : public script_test::ScriptFixture {
protected:
    void SetUp() override
    {
        App();
        ScriptFixture::SetUp();
        std::filesystem::create_directories(folder + "set");
        // Discovery at loopback only, on the simulator's port.
        std::ofstream(folder + "set/automation.ini")
            << "[Alpaca]\r\nServers=127.0.0.1:" << simulator.Port() << "\r\nDiscoveryAddress=127.0.0.1\r\nDiscoveryPort="
            << simulator.DiscoveryPort() << "\r\n";
        resolver = std::make_unique<ProgramObjectResolver>(folder);
        script::InstallObjectResolver(resolver.get());
        lineWork = std::make_unique<test_support::LineWorkScope>();
    }
    void TearDown() override
    {
        lineWork.reset();
        script::InstallObjectResolver(nullptr);
    }
    script::TVariantList& Store() { return dynamic_cast<script::TVariantList&>(*engine->Variants); }

    test_support::AlpacaSimulator simulator;
    std::unique_ptr<ProgramObjectResolver> resolver;
    // The window and a device's first answer are their line's timed work.
    std::unique_ptr<test_support::LineWorkScope> lineWork;
    // Someone answers the program's boxes, and so the chooser, unless a
    // test says nobody does.
    platform::RecordingNotifier person;
    platform::ScopedNotifier attended{person};
};

TEST_F(DriverChooser, FindsTheDevicesOfItsTypeOnceEach)
{
    // Told on the event loop; both searches run side by side.
    std::optional<std::vector<ChooserDevice>> telescopesFound, focusersFound;
    QObject context;
    FindAlpacaDevices(folder, "Telescope", &context, [&](std::vector<ChooserDevice> d) { telescopesFound = d; });
    FindAlpacaDevices(folder, "Focuser", &context, [&](std::vector<ChooserDevice> d) { focusersFound = d; });
    // A search whose asker is gone (the window's call broken off) tells nobody.
    bool toldTheGone = false;
    {
        QObject gone;
        FindAlpacaDevices(folder, "Telescope", &gone, [&](std::vector<ChooserDevice>) { toldTheGone = true; });
    }
    EXPECT_FALSE(telescopesFound) << "told before the event loop turned";
    for (int i = 0; i < 12000 && !(telescopesFound && focusersFound); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(telescopesFound && focusersFound);
    const auto& telescopes = *telescopesFound;
    ASSERT_EQ(telescopes.size(), 1u);
    EXPECT_EQ(telescopes[0].name, "Simulated mount");
    EXPECT_EQ(telescopes[0].identifier, simulator.Base("telescope"));
    EXPECT_FALSE(toldTheGone);
    const auto& focusers = *focusersFound;
    ASSERT_EQ(focusers.size(), 1u);
    EXPECT_EQ(focusers[0].identifier, simulator.Base("focuser"));
    const auto log = simulator.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "UDP alpacadiscovery1"), log.end());
}

TEST_F(DriverChooser, OkGivesTheDevicePickedAndCancelTheEmptyText)
{
    queued_line::Text(*engine, "Variant t");
    queued_line::Text(*engine, "t InitTelescopeFunctions0");
    AnswerChooser(0, true);
    EXPECT_EQ(queued_line::Text(*engine, "t ChooseTelescope0"), "t");
    EXPECT_EQ(Store().GetString("TelescopeID1"), simulator.Base("telescope"));
    EXPECT_EQ(Store().GetType("MyTelescope1"), script::kVtDispatch);
    queued_line::Text(*engine, "t ConnectTelescope0");
    EXPECT_EQ(simulator.Calls(), std::vector<std::string>{"PUT /api/v1/telescope/0/connected Connected=True"});

    // Cancel: the empty identifier, and the receiver keeps its object.
    AnswerChooser(-1, false);
    queued_line::Text(*engine, "t ChooseATelescope0");
    EXPECT_NE(engine->ExecutedFailure, "") << "the line fails";
    EXPECT_EQ(Store().GetType("t"), script::kVtEmpty);
    EXPECT_EQ(Store().GetType("MyTelescope1"), script::kVtDispatch);
    EXPECT_EQ(Store().Exists("DriverHelperChoser1"), true);
}

// When nobody can choose, the chooser takes the one driver of its type
// that [ProgIDs] names, else the last choice made in it, else it says what
// to configure.
TEST_F(DriverChooser, WithNobodyToChooseTheSettingsOrTheLastChoiceName)
{
    struct Case {
        std::string progIds;     // lines of [ProgIDs]
        std::string lastChoice;  // set/chooser.ini, "" for none
        std::string chosen;      // "" when it fails
        std::string failure;     // part of the failure's text
    };
    const std::string other = "alpaca:http://127.0.0.1:9/api/v1/telescope/";
    const Case cases[] = {
        {"Site.Telescope=" + other + "0\r\nSite.Focuser=" + other + "1\r\n", "", "Site.Telescope", ""},
        {"telescope=" + other + "0\r\n", "", "telescope", ""},
        // The one [ProgIDs] names for the type wins over a last choice.
        {"Site.Telescope=" + other + "0\r\n", "[LastChoice]\r\nTelescope=" + other + "5\r\n", "Site.Telescope", ""},
        {"", "[LastChoice]\r\nTelescope=" + other + "5\r\n", other + "5", ""},
        {"A.Telescope=" + other + "0\r\nB.Telescope=" + other + "1\r\n", "[LastChoice]\r\nTelescope=" + other + "1\r\n",
         other + "1", ""},
        {"Site.Focuser=" + other + "1\r\nTelescopeX=" + other + "2\r\n", "", "",
         "Telescope chooser: nobody is there to choose a device; name it under [ProgIDs] in " + folder +
             "set/automation.ini (Site.Telescope=alpaca:http://HOST:PORT/api/v1/telescope/0), or choose it once in "
             "the chooser with a display"},
        {"A.Telescope=" + other + "0\r\nB.Telescope=" + other + "1\r\n", "", "",
         "names several (A.Telescope, B.Telescope): keep one, or choose it once"},
    };
    for (const Case& c : cases) {
        std::ofstream(folder + "set/automation.ini") << "[ProgIDs]\r\n" << c.progIds;
        std::filesystem::remove(folder + "set/chooser.ini");
        if (!c.lastChoice.empty())
            std::ofstream(folder + "set/chooser.ini") << c.lastChoice;
        try {
            EXPECT_EQ(UnattendedChoice(folder, "Telescope"), c.chosen) << c.progIds << c.lastChoice;
            EXPECT_TRUE(c.failure.empty()) << c.progIds;
        } catch (const script::ScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
            EXPECT_TRUE(c.chosen.empty()) << e.what();
        }
    }
}

// Unattended (the program's boxes go to stderr), ChooseTelescope0 shows no
// window that would wait for ever: it takes what the settings name, or the
// line fails.
TEST_F(DriverChooser, NobodyToChooseShowsNoWindow)
{
    platform::StderrNotifier nobody;
    platform::ScopedNotifier scoped(nobody);
    // A chooser that shows is closed at once and noted.
    bool shown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TDriverChooserForm*>(w); form != nullptr && form->isVisible()) {
                shown = true;
                form->reject();
            }
    });
    watch.start(20);
    queued_line::Text(*engine, "Variant t");
    queued_line::Text(*engine, "t InitTelescopeFunctions0");
    queued_line::Text(*engine, "t ChooseTelescope0");
    EXPECT_NE(engine->ExecutedFailure, "") << "the line fails";
    std::ofstream(folder + "set/automation.ini", std::ios::app) << "[ProgIDs]\r\nSite.Telescope=" << simulator.Base("telescope") << "\r\n";
    EXPECT_EQ(queued_line::Text(*engine, "t ChooseTelescope0"), "t");
    EXPECT_EQ(Store().GetString("TelescopeID1"), "Site.Telescope");
    EXPECT_EQ(Store().GetType("MyTelescope1"), script::kVtDispatch);
    queued_line::Text(*engine, "t ConnectTelescope0");
    EXPECT_EQ(simulator.Calls(), std::vector<std::string>{"PUT /api/v1/telescope/0/connected Connected=True"});
    EXPECT_FALSE(shown);
}

// A choice made in the chooser is the one a later unattended run takes.
TEST_F(DriverChooser, TheLastChoiceIsKeptForRunsNobodyWatches)
{
    queued_line::Text(*engine, "Variant t");
    queued_line::Text(*engine, "t InitTelescopeFunctions0");
    AnswerChooser(0, true);
    queued_line::Text(*engine, "t ChooseTelescope0");
    EXPECT_EQ(UnattendedChoice(folder, "Telescope"), simulator.Base("telescope"));
    EXPECT_THROW(UnattendedChoice(folder, "Focuser"), script::ScriptError);
}

} // namespace

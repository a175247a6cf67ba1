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

#include <fstream>

#include "script/automation_methods.h"
#include "script/object_resolver_qt.h"
#include "tests/script/alpaca_simulator.h"
#include "tests/script/script_fixture.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    return app ? *app : *static_cast<QApplication*>(QApplication::instance());
}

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
    }
    void TearDown() override { script::InstallObjectResolver(nullptr); }
    script::TVariantList& Store() { return dynamic_cast<script::TVariantList&>(*engine->Variants); }

    test_support::AlpacaSimulator simulator;
    std::unique_ptr<ProgramObjectResolver> resolver;
};

TEST_F(DriverChooser, FindsTheDevicesOfItsTypeOnceEach)
{
    const auto telescopes = FindAlpacaDevices(folder, "Telescope");
    ASSERT_EQ(telescopes.size(), 1u);
    EXPECT_EQ(telescopes[0].name, "Simulated mount");
    EXPECT_EQ(telescopes[0].identifier, simulator.Base("telescope"));
    const auto focusers = FindAlpacaDevices(folder, "Focuser");
    ASSERT_EQ(focusers.size(), 1u);
    EXPECT_EQ(focusers[0].identifier, simulator.Base("focuser"));
    const auto log = simulator.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "UDP alpacadiscovery1"), log.end());
}

TEST_F(DriverChooser, OkGivesTheDevicePickedAndCancelTheEmptyText)
{
    engine->EvaluateToText("Variant t");
    engine->EvaluateToText("t InitTelescopeFunctions0");
    AnswerChooser(0, true);
    EXPECT_EQ(engine->EvaluateToText("t ChooseTelescope0"), "t");
    EXPECT_EQ(Store().GetString("TelescopeID1"), simulator.Base("telescope"));
    EXPECT_EQ(Store().GetType("MyTelescope1"), script::kVtDispatch);
    engine->EvaluateToText("t ConnectTelescope0");
    EXPECT_EQ(simulator.Calls(), std::vector<std::string>{"PUT /api/v1/telescope/0/connected Connected=True"});

    // Cancel: the empty identifier, and the receiver keeps its object.
    AnswerChooser(-1, false);
    EXPECT_THROW(engine->EvaluateToText("t ChooseATelescope0"), script::ScriptError);
    EXPECT_EQ(Store().GetType("t"), script::kVtEmpty);
    EXPECT_EQ(Store().GetType("MyTelescope1"), script::kVtDispatch);
    EXPECT_EQ(Store().Exists("DriverHelperChoser1"), true);
}

} // namespace

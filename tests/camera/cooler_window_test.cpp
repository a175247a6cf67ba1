// The cooler window on the simulated camera: the set-point fields, the
// refused set point, the On/Off guard and a whole slow cool-down.

#include "camera/cooler_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

#include "camera/link_control.h"
#include "camera/temperature.h"
#include "core/edit_confirm_qt.h"
#include "driver_layer_fixture.h"
#include "tests/camera/image_running.h"

namespace {

// Each test gets a linked simulated camera and a window built on its own cooler object. No Qt
// event loop runs in these tests, so timers never fire by themselves: a test calls a handler such
// as Timer2Timer() directly and moves the virtual counter by hand.
class CoolerWindowTest : public CameraTest {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv, so they are static and live as long as
        // it does. One instance serves the whole process and is not deleted between suites.
        static int argc = 1;
        static char name[] = "cooler_window_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    void SetUp() override
    {
        // The base set-up comes first: it creates Sett1 and the fresh simulated driver that Link()
        // and the window need.
        CameraTest::SetUp();
        Link();
        CameraFound = 1;
        Sett1->SetPoint = 5;
        window = std::make_unique<TFormTemperature>(&cooler);
    }

    void TearDown() override
    {
        // The window goes while Sett1 and the simulated camera still exist; the base TearDown()
        // resets both.
        window.reset();
        CameraFound = 0;
        CameraTest::TearDown();
    }

    int CameraSetpoint()
    {
        // A fresh object asks the camera itself, so the answer cannot come from a value that
        // `cooler` or the window has kept. The result is in A/D units, not degrees.
        TTemperatureClass probe;
        EXPECT_EQ(probe.QueryStatus(), 1);
        return probe.StatusBlock().ccdSetpoint;
    }

    // Declared before the window, which holds a pointer to it, and therefore destroyed after it.
    TTemperatureClass cooler;
    std::unique_ptr<TFormTemperature> window;
};

// The fields convert as typed; the settings (which images record and the
// next start shows) take the set point only once the camera took it.
TEST_F(CoolerWindowTest, EntryFieldsConvertAndOnlyASetPointTheCameraTookIsStored)
{
    // Kelvin is the source here: 300 - 273.15 = 26.85 Celsius, and 26.85 * 1.8 + 32 = 80.33
    // Fahrenheit.
    window->Edit5->setText("300");
    EXPECT_EQ(window->Edit1->text(), "26.85");
    EXPECT_EQ(window->Edit8->text(), "80.33");
    EXPECT_EQ(Sett1->SetPoint, 5);

    // Yellow marks a valid entry not sent yet. Kelvin already follows it (273.15 - 150 = 123.15),
    // while the settings keep 5 until Button1Click() gets the value to the camera.
    window->Edit1->setText("-150");
    EXPECT_EQ(core::LineEditColor(window->Edit1), core::EditColorToQColor(core::clYellow));
    EXPECT_EQ(Sett1->SetPoint, 5) << "typed, not sent";
    EXPECT_EQ(window->Edit5->text(), "123.15");
    window->Button1Click();
    EXPECT_EQ(Sett1->SetPoint, -150);

    window->Edit1->setText("-300");  // below absolute zero
    EXPECT_EQ(core::LineEditColor(window->Edit1), core::EditColorToQColor(core::clRed));
    EXPECT_EQ(Sett1->SetPoint, -150);
}

// Regulating at -10, every cooler step of the window refused by the image
// hold, or by the camera itself, leaves the cooler, the kept set point and
// mode, the settings and the status text as they were, and starts no ramp.
TEST_F(CoolerWindowTest, ARefusedCoolerStepChangesNothingTheImagesOrTheNextStartSee)
{
    // The starting state has to differ from what every step would produce: regulation on at -10,
    // so that -20, Off, freeze or a ramp would each show up in the checks below.
    window->Edit1->setText("-10");
    window->Button1Click();
    window->StartCooling();
    ASSERT_NE(cooler.IsRegulationEnabled(), 0);
    const int camera = CameraSetpoint();
    const uint16_t kept = cooler.SetpointAD();
    const std::string status = cooler.StatusText();
    ASSERT_EQ(Sett1->SetPoint, -10);

    // The names serve twice: they label a failing check, and the search at the end of the loop
    // picks out the two set-point steps by them.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"Change Setpoint", [&] { window->Button1Click(); }},
        {"ChangeTemperatureSetPoint", [&] { window->ChangeTemperatureSetPoint("-20"); }},
        {"Regulation off", [&] { window->StopCooling(); }},
        {"freeze", [&] { window->Button3Click(); }},
        {"cool down slowly", [&] { window->Button6Click(); }},
        {"warm up slowly", [&] { window->Button7Click(); }},
    };
    for (const bool byTheCamera : {false, true})
        for (const auto& [name, step] : steps) {
            window->Edit1->setText("-20");
            if (byTheCamera) {
                // A count of 100 outlasts the commands of one step, so a second attempt within it
                // fails as well. What is left over is cleared at once, or it would leak into the
                // next step.
                FailNext(sbig::CC_SET_TEMPERATURE_REGULATION, sbig::CE_SHARE_ERROR, 100);
                step();
                driver::CurrentSimDriver().ClearFaults();
            } else {
                // The image lasts only to the end of this block, so the checks below query a
                // camera that is free again.
                camera_test::ImageRunning image;
                step();
            }
            EXPECT_EQ(CameraSetpoint(), camera) << name;
            EXPECT_EQ(cooler.SetpointAD(), kept) << name;
            EXPECT_EQ(cooler.RegulationMode(), sbig::kRegulationOn) << name;
            EXPECT_NE(cooler.IsRegulationEnabled(), 0) << name;
            EXPECT_EQ(cooler.StatusText(), status) << name;
            EXPECT_EQ(Sett1->SetPoint, -10) << name;
            EXPECT_TRUE(window->RadioButton1->isChecked()) << name;
            EXPECT_FALSE(window->Timer2->isActive() || window->Timer3->isActive() || window->Timer4->isActive())
                << name;
            EXPECT_EQ(window->ListBox1->count(), 0) << name;
            // The set-point steps leave the field showing the set point kept,
            // not the one refused.
            if (std::string(name).find("Setpoint") != std::string::npos ||
                std::string(name).find("SetPoint") != std::string::npos)
                EXPECT_EQ(window->Edit1->text(), "-10") << name << (byTheCamera ? " by the camera" : "");
        }
}

// Typed key by key, -300 passes through -30: the refused whole must not
// leave Kelvin and Fahrenheit showing what the prefix came to.
TEST_F(CoolerWindowTest, ARefusedEntryTypedKeyByKeyLeavesNoConversionOfItsPrefix)
{
    // Each setText() stands for the field after one more key. "-30" is valid and would show 243.15
    // K, which is the value that must be gone once "-300" is refused.
    window->Edit1->clear();
    for (const char* typed : {"-", "-3", "-30", "-300"})
        window->Edit1->setText(typed);
    EXPECT_EQ(window->Edit1->text(), "-300");
    EXPECT_EQ(core::LineEditColor(window->Edit1), core::EditColorToQColor(core::clRed));
    EXPECT_EQ(window->Edit5->text(), "");
    EXPECT_EQ(window->Edit8->text(), "");

    window->Edit1->setText("-30");  // a set point again
    EXPECT_EQ(window->Edit5->text(), "243.15");
}

TEST_F(CoolerWindowTest, ChangeSetpointRefusesATextThatIsNoNumber)
{
    // Both ways in, the button and ChangeTemperatureSetPoint(), refuse "abc" without touching the
    // camera, and together they raise a single notice.
    const int before = CameraSetpoint();
    window->Edit1->setText("abc");
    window->Button1Click();
    EXPECT_EQ(core::LineEditColor(window->Edit1), core::EditColorToQColor(core::clRed));
    EXPECT_EQ(CameraSetpoint(), before);
    EXPECT_FALSE(window->StatusBar1Panel1->text().isEmpty());
    EXPECT_FALSE(window->ChangeTemperatureSetPoint("abc"));
    EXPECT_EQ(CameraSetpoint(), before);
    ASSERT_EQ(notifier.Calls().size(), 1u);

    cooler.RegulationOn();
    window->Edit1->setText("-10");
    window->Button1Click();
    // The camera holds A/D units, so the expected -10 degrees goes through the same conversion
    // before the comparison.
    EXPECT_EQ(CameraSetpoint(), cooler.DegreesToAD(-10, TTemperatureClass::CCD));
    EXPECT_EQ(window->Edit3->text(), "-10.00");
}

TEST_F(CoolerWindowTest, OnAndOffAreIgnoredWhileTheRefreshRuns)
{
    // While Busy is set, a click on On must not reach the cooler; StartCooling() works again as
    // soon as it is cleared.
    window->Busy = 1;
    window->RadioButton1Click();
    EXPECT_EQ(cooler.IsRegulationEnabled(), 0);
    window->Busy = 0;
    window->StartCooling();
    EXPECT_NE(cooler.IsRegulationEnabled(), 0);
    EXPECT_TRUE(window->RadioButton1->isChecked());
    EXPECT_EQ(window->Edit2->text(), " On  ");
    EXPECT_EQ(window->StatusBar1Panel0->text(), " Camera found ");
    window->StopCooling();
    EXPECT_EQ(cooler.IsRegulationEnabled(), 0);
    EXPECT_EQ(window->Edit2->text(), " Off  ");
}

TEST_F(CoolerWindowTest, ASlowCoolDownRunsToItsEnd)
{
    const std::string folder = test_support::FreshOutputFolder("cooler_window");
    window->resize(640, 560);
    window->show();
    // Timer1's refresh is run by hand once the ramp is over.
    window->Timer1->stop();
    window->Button6Click();
    ASSERT_TRUE(window->Timer2->isActive());
    ASSERT_TRUE(window->Timer4->isActive());
    int minutes = 0;
    // One pass is a virtual minute: six log ticks of 10 seconds, then one ramp step. The limit of
    // 120 turns a ramp that never ends into a failed check instead of a hang.
    for (; minutes < 120 && window->Timer2->isActive(); ++minutes) {
        for (int log = 0; log < 6; ++log) {
            counter.AdvanceSeconds(10);
            window->Timer4Timer();
        }
        window->Timer2Timer();
    }
    EXPECT_LT(minutes, 120);
    EXPECT_FALSE(window->Timer4->isActive());
    EXPECT_FALSE(window->Label12->isHidden());
    EXPECT_FALSE(window->Label11->isHidden());
    window->Timer1Timer();
    // The last set point is the multiple of 5 degrees next above the CCD
    // (within the thermistor's resolution).
    const double last = cooler.ADToDegrees(CameraSetpoint(), TTemperatureClass::CCD);
    const double ccd = cooler.CCDTemperature();
    // With the CCD at 11.3 this gives floor(2.26) * 5 + 5 = 15; at -12 it gives floor(-2.4) * 5 +
    // 5 = -10. Plain truncation would give -5 for the second.
    EXPECT_NEAR(last, std::floor(ccd / 5) * 5 + 5, 0.1) << ccd;
    EXPECT_LT(ccd, 15);

    std::ofstream log(folder + "cooldown_log.txt");
    for (int i = 0; i < window->ListBox1->count(); ++i)
        log << window->ListBox1->item(i)->text().toStdString() << "\n";
    // Every Timer4 tick has to leave at least one line, hence six a minute.
    EXPECT_GE(window->ListBox1->count(), 6 * minutes);
    EXPECT_GT(window->ProgressBar1->value(), 0);
    EXPECT_TRUE(window->grab().toImage().save(QString::fromStdString(folder + "cooler_window.png")));
}

TEST_F(CoolerWindowTest, AFailedQueryEndsTheCoolDownAndSaysSo)
{
    window->Button6Click();
    // Read before the fault is set, because this query would otherwise use it up. Timer2Timer()
    // then meets the single failure, and the later CameraSetpoint() works again.
    const int before = CameraSetpoint();
    FailNext(sbig::CC_QUERY_TEMPERATURE_STATUS, sbig::CE_TX_TIMEOUT);
    window->Timer2Timer();
    EXPECT_EQ(CameraSetpoint(), before);
    EXPECT_FALSE(window->Timer2->isActive());
    EXPECT_FALSE(window->Timer4->isActive());
    EXPECT_TRUE(window->Label12->isHidden());
    EXPECT_EQ(window->StatusBar1Panel1->text(), " slow ramp stopped, no temperature: Transmission Timeout ");
}

}  // namespace

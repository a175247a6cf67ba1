// The camera-information and driver-information windows, offscreen, against
// the simulated camera.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "camera/ccd_info_window.h"
#include "camera/driver_info_window.h"
#include "camera/dummy_cameras.h"
#include "driver_layer_fixture.h"

namespace {

// Drives both windows the way a user does: each test finds child widgets by object name, clicks
// them or sends them events, and compares the texts that result. CameraTest supplies the camera
// link, the notifier that records messages and the queue of typed answers. On top of it this class
// adds the QApplication that widgets need and the two lookups.
class CameraWindowTest : public CameraTest {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps using argc and argv for as long as it exists, so they are static;
        // locals would be gone once this function returns.
        static int argc = 1;
        static char name[] = "camera_windows_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so one that already exists is reused.
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    // A missing widget is recorded as a failure under its name, but the test goes on and the
    // caller gets null.
    template <class Widget>
    Widget* Find(QWidget& window, const char* name)
    {
        auto* widget = window.findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QStringList Items(QWidget& window, const char* name)
    {
        QStringList items;
        auto* list = Find<QListWidget>(window, name);
        // The null check makes a missing list come back as an empty one.
        for (int i = 0; list && i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }
};

TEST_F(CameraWindowTest, CcdInfoWindowShowsTheLinkedCamera)
{
    Link();
    TForm_CCD_Info window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "CCD Info");
    Find<QPushButton>(window, "Button2")->click();  // "Read CCD Info again from the camera"

    EXPECT_EQ(Find<QLineEdit>(window, "EditName")->text(), "SBIG ST-7 Dual CCD Camera");
    EXPECT_EQ(Find<QLineEdit>(window, "EditCamera")->text(), "ST-7");
    EXPECT_EQ(Find<QLineEdit>(window, "EditReadoutModesImg")->text(), "10");
    const QStringList imaging = Items(window, "ListBoxImaging");
    // Ten modes with six lines each: a heading, gain, width, height, pixel width and pixel height.
    // It is an ASSERT because the index 56 below needs the full list.
    ASSERT_EQ(imaging.size(), 60);
    EXPECT_EQ(imaging.mid(0, 6), (QStringList{"Nr 0 mode 0", "   gain 2.8", "   width 765", "   height 510",
                                              "   pixelWidth 9", "   pixelHeight 9"}));
    // 56 = 9 * 6 + 2, the width line of mode 9, which is 765 / 9 = 85.
    EXPECT_EQ(imaging[56], "   width 85");
    EXPECT_EQ(Items(window, "ListBoxTracking").size(), 12);
    EXPECT_EQ(Find<QLabel>(window, "LabelDual")->text(), " Dual CCD ");
    EXPECT_TRUE(Find<QLabel>(window, "LabelDummyCamera")->isHidden());
    EXPECT_TRUE(Find<QLineEdit>(window, "EditAdSize")->isHidden());
    EXPECT_EQ(Find<QLineEdit>(window, "EditState")->text(), "ready");
    EXPECT_EQ(DummyCamera, 0);
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(CameraWindowTest, DummyCameraListFillsTheWindow)
{
    TForm_CCD_Info window;
    window.show();
    auto* combo = Find<QComboBox>(window, "ComboBox1");
    EXPECT_TRUE(combo->isHidden());
    Find<QCheckBox>(window, "CheckBox1")->click();
    EXPECT_FALSE(combo->isHidden());
    EXPECT_EQ(combo->count(), static_cast<int>(DummyCameraEntries().size()));
    EXPECT_EQ(combo->placeholderText(), "Select Dummy Camera: ");

    combo->setCurrentIndex(combo->findText("ST-237"));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it itself.
    emit combo->activated(combo->currentIndex());
    EXPECT_EQ(Find<QLineEdit>(window, "EditName")->text(), "SBIG ST-237 CCD Camera (DUMMY)");
    EXPECT_FALSE(Find<QLabel>(window, "LabelDummyCamera")->isHidden());
    EXPECT_EQ(Find<QLabel>(window, "LabelDual")->text(), " --- ");
    EXPECT_EQ(Find<QLineEdit>(window, "EditFilterType")->text(), "2 Position");
    auto* internWheel = Find<QPushButton>(window, "Button4");
    EXPECT_FALSE(internWheel->isHidden());
    internWheel->click();
    EXPECT_EQ(Find<QLineEdit>(window, "EditFilterType")->text(), "5 Position");

    // The answers go to the prompts in order: gain, then width. "abc" is no number, so the width
    // stays at the proposed 765, and with the queue empty the height takes its proposal, 1024.
    notifier.QueueInput("2.3");
    notifier.QueueInput("abc");
    combo->setCurrentIndex(combo->findText("An other camera"));
    emit combo->activated(combo->currentIndex());
    EXPECT_EQ(Find<QLineEdit>(window, "EditName")->text(), "DUMMY-  XX  ?? CCD- Camera");
    EXPECT_EQ(Items(window, "ListBoxImaging").mid(2, 2), (QStringList{"   width 765", "   height 1024"}));
    EXPECT_EQ(DummyCamera, 1);
}

TEST_F(CameraWindowTest, ClosingOnlyMinimisesAndActivationNeedsSettingsAgain)
{
    TForm_CCD_Info window;
    EXPECT_EQ(window.pos(), QPoint(20, 25));
    window.show();
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());

    // Starts from 1 so that the 0 below can only come from the activation.
    core::SettingsChecked = 1;
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.isActiveWindow());
    EXPECT_EQ(core::SettingsChecked, 0);
}

TEST_F(CameraWindowTest, DriverInfoWindowShowsPresetsWithoutADriver)
{
    ShowDriverInfo();
    ASSERT_NE(Form_Driver_Info1, nullptr);
    QWidget& window = *Form_Driver_Info1;
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Driver Info");
    EXPECT_EQ(window.pos(), QPoint(20, 35));
    for (const char* column : {"Standard", "Extended"}) {
        const std::string c = column;
        // The temporary string lives until the end of the full expression, so c_str() stays valid
        // during the lookup.
        EXPECT_EQ(Find<QLabel>(window, ("LabelVersion" + c).c_str())->text(), "166.65");
        EXPECT_EQ(Find<QLabel>(window, ("LabelName" + c).c_str())->text(), "name");
        EXPECT_EQ(Find<QLabel>(window, ("LabelMaxRequest" + c).c_str())->text(), "65535");
    }
    EXPECT_EQ(notifier.Calls().size(), 2u);

    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr), 0);
    // "window" still refers to the form from the first call, so this call has to refill that form
    // and not replace it.
    ShowDriverInfo();
    EXPECT_NE(Find<QLabel>(window, "LabelNameStandard")->text(), "name");
    EXPECT_NE(Find<QLabel>(window, "LabelVersionExtended")->text(), "166.65");
    EXPECT_EQ(notifier.Calls().size(), 2u);

    Find<QPushButton>(window, "ButtonOK")->click();
    EXPECT_FALSE(window.isVisible());
    // OK only hides the form. The pointer is cleared after the delete so that a later
    // ShowDriverInfo() does not find a dangling one.
    delete Form_Driver_Info1;
    Form_Driver_Info1 = nullptr;
}

// Return presses OK, as it does in every other box of the program.
TEST_F(CameraWindowTest, ReturnInDriverInfoPressesOk)
{
    // Qt reports the main Return key and the keypad's Enter as different keys. The second round
    // shows again the form that the first one hid.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        ShowDriverInfo();
        ASSERT_NE(Form_Driver_Info1, nullptr);
        QWidget& window = *Form_Driver_Info1;
        ASSERT_TRUE(window.isVisible());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
        EXPECT_FALSE(window.isVisible()) << key;
    }
    delete Form_Driver_Info1;
    Form_Driver_Info1 = nullptr;
}

} // namespace

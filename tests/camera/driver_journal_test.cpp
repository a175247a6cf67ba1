#include "camera/driver_journal.h"

#include "camera/driver_commands.h"
#include "tests/camera/camera_fixture.h"
#include "tests/camera/image_running.h"

namespace {

using camera_test::CameraTest;
using camera_test::SimCamera;

class DriverJournal : public CameraTest {
protected:
    TCameraLink link{view};
    TDriverJournal journal{view, link};
};

TEST_F(DriverJournal, JournalSwitchesShowTheStateOrTheError)
{
    Simulate({SimCamera({"LPT1"})});
    view.SetLabelText("Label22", "--");
    journal.EnableJournal();  // the driver is not open yet
    EXPECT_EQ(view.LabelText("Label22"), "--");
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0].rfind(" Error :  20 = ", 0), 0u);

    journal.OpenDriver();
    EXPECT_EQ(view.PanelText(1, 0), "Driver open");
    journal.EnableJournal();
    EXPECT_EQ(view.LabelText("Label22"), "Journal Enabled");
    journal.DisableJournal();
    EXPECT_EQ(view.LabelText("Label22"), "Journal Disabled");

    journal.StartJournalViewer();
    EXPECT_TRUE(view.openedProgram.empty());
    ASSERT_FALSE(notifier.Texts().empty());
    EXPECT_EQ(notifier.Texts().back(),
              " The driver journal viewer (SBIGUDRVJournalRx.exe) is not available on Linux ");
}

TEST_F(DriverJournal, SingleStepsLeaveTheLinkBookkeepingAlone)
{
    Simulate({SimCamera({"LPT1"})});
    Sett1->DeviceType = 1;
    journal.OpenDriver();
    journal.OpenDevice();
    journal.EsteblishLink();
    EXPECT_EQ(LinkCameraType, sbig::kCameraSt7);
    EXPECT_EQ(link.DriverOpen, 0);
    EXPECT_EQ(link.DeviceOpen, 0);
    EXPECT_EQ(CameraFound, 0);
    journal.CloseDevice();
    journal.CloseDriver();
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(DriverJournal, FailedStepsNameTheDevice)
{
    Simulate({SimCamera({"LPT1"})});
    journal.OpenDriver();
    Sett1->DeviceType = 0;
    FailNext(sbig::CC_OPEN_DEVICE, sbig::CE_DEVICE_NOT_FOUND);
    journal.OpenDevice();
    EXPECT_EQ(view.PanelText(1, 1), " Can not open Device  ");
    EXPECT_EQ(LastDriverResult, sbig::CE_DEVICE_NOT_FOUND);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_NE(notifier.Texts()[0].find("Device Type:  unused ??? "), std::string::npos);

    Sett1->PortBaseAddress = 0x378;
    journal.EsteblishLink();  // no device open
    EXPECT_EQ(view.PanelText(1, 1), " Camera not found: at Port address: 0x378");

    notifier.Clear();
    core::InterpreterActive = 1;
    journal.CloseDriver();
    journal.CloseDriver();  // the second fails: nothing shown while quiet
    EXPECT_TRUE(notifier.Calls().empty());
}

// Opening what is open already (the driver, the device) leaves them open:
// no error box, and the status bar keeps what the camera confirmed; a false
// "Driver not found" shown earlier goes once a link is answered.
TEST_F(DriverJournal, OpeningWhatIsOpenAlreadyKeepsTheConfirmedStatus)
{
    Simulate({SimCamera({"LPT1"})});
    Sett1->DeviceType = 1;
    Sett1->PortBaseAddress = 0x378;
    journal.OpenDriver();
    journal.OpenDevice();
    journal.EsteblishLink();
    EXPECT_EQ(view.PanelText(1, 0), "Driver open");
    EXPECT_EQ(view.PanelText(1, 1), " Camera found: ST-7");
    notifier.Clear();
    journal.OpenDriver();
    journal.OpenDevice();
    EXPECT_TRUE(notifier.Calls().empty()) << ::testing::PrintToString(notifier.Texts());
    EXPECT_EQ(view.PanelText(1, 0), "Driver open");
    EXPECT_EQ(view.PanelText(1, 1), " Camera found: ST-7");
    EXPECT_EQ(LastDriverResult, sbig::CE_DEVICE_NOT_CLOSED);

    // A status that says otherwise is put right by the camera's answer.
    view.SetPanelText(1, 0, "Driver not found");
    view.SetPanelText(1, 1, " Can not open Device  ");
    journal.EsteblishLink();
    EXPECT_EQ(view.PanelText(1, 0), "Driver open");
    EXPECT_EQ(view.PanelText(1, 1), " Camera found: ST-7");
    EXPECT_TRUE(notifier.Calls().empty());
    journal.CloseDevice();
    journal.CloseDriver();
}

// While an image is being taken every single step is refused before it
// sends anything, the notice naming it; the status bar keeps what the
// camera last confirmed (no "Camera not found" beside a camera that
// answers). A command the driver refuses for an image (no hold asked)
// leaves the status bar alone too.
TEST_F(DriverJournal, StepsDuringAnImageAreRefusedNamingTheStep)
{
    Simulate({SimCamera({"LPT1"})});
    Sett1->DeviceType = 1;
    Sett1->PortBaseAddress = 0x378;
    journal.OpenDriver();
    journal.OpenDevice();
    journal.EsteblishLink();
    view.SetPanelText(1, 0, "Driver open");
    view.SetPanelText(1, 1, " Camera found: ST-7");
    view.SetLabelText("Label22", "Journal Disabled");
    struct Row {
        const char* step;
        void (TDriverJournal::*run)();
    };
    const Row rows[] = {
        {"Open Driver", &TDriverJournal::OpenDriver},
        {"Open Device", &TDriverJournal::OpenDevice},
        {"Establish Link", &TDriverJournal::EsteblishLink},
        {"Shut down Temp. regulation", &TDriverJournal::ShutdownTempRegulation},
        {"Close Device", &TDriverJournal::CloseDevice},
        {"Close Driver", &TDriverJournal::CloseDriver},
        {"Enable Journal", &TDriverJournal::EnableJournal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        notifier.Clear();
        {
            camera_test::ImageRunning image;
            (journal.*row.run)();
        }
        EXPECT_EQ(notifier.Texts(), std::vector<std::string>{core::ImageBeingTakenNotice(row.step)});
        // The driver alone refuses (the camera is owned, no hold was asked).
        notifier.Clear();
        platform::SetCameraOwned(true);
        (journal.*row.run)();
        platform::SetCameraOwned(false);
        EXPECT_EQ(notifier.Texts(), std::vector<std::string>{core::ImageBeingTakenNotice(row.step)});
        EXPECT_EQ(view.PanelText(1, 0), "Driver open");
        EXPECT_EQ(view.PanelText(1, 1), " Camera found: ST-7");
        EXPECT_EQ(view.LabelText("Label22"), "Journal Disabled");
    }
}

} // namespace

/*
 * Runs the camera search and the USB choice against simulated cameras, with the answers to message
 * boxes queued beforehand in the order the boxes appear. WatchedLink notes the device values in
 * Sett1 at each attempt and then makes the real attempt, so the order of the search can be
 * checked. Later tests cover the lookup by serial number, the layout of the list lines, and how
 * the USB window's model writes its choice back to Sett1.
 */
#include "camera/camera_search.h"

#include "camera/driver_commands.h"
#include "camera/link_control.h"
#include "camera/usb_choice.h"
#include "tests/camera/camera_fixture.h"

namespace {

using camera_test::CameraTest;
using camera_test::SimCamera;

// A link that notes the device settings of every attempt.
class WatchedLink : public TCameraLink {
public:
    using TCameraLink::TCameraLink;
    void EstablishLink() override
    {
        // Recorded before the base method runs, so failed attempts count too and nothing the
        // attempt changes can alter the record.
        tried.push_back({Sett1->DeviceType, Sett1->PortBaseAddress, Sett1->PortBaseAddressNumber});
        EXPECT_EQ(LinkSearchActive, 1);
        TCameraLink::EstablishLink();
    }
    std::vector<SearchAttempt> tried;
};

class CameraSearch : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // Address 0x2BC (700) and number 7 occur in none of the attempts, so finding them
        // afterwards proves a restore and not a leftover.
        Sett1->DeviceType = 3;
        Sett1->PortBaseAddress = 0x2BC;
        Sett1->PortBaseAddressNumber = 7;
    }
    void OpenDriver()
    {
        // The driver is opened past the link, so the link's own flag has to be set by hand. A
        // failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
        link.DriverOpen = 1;
    }
    WatchedLink link{view};
};

TEST_F(CameraSearch, TriesFourteenSettingsInOrderAndRestoresWhenNothingAnswers)
{
    Simulate({});
    OpenDriver();
    notifier.QueueAnswer(platform::IDOK);  // search?
    notifier.QueueAnswer(platform::IDOK);  // Ethernet?
    notifier.QueueAnswer(platform::IDYES); // Establish Link's own Ethernet question
    SearchCamera(link);

    // Attempt i uses device type 1 + i / 4 and row i % 4. For i = 6 that is type 2, address 888,
    // number 2. Three types times four rows make twelve attempts; USB and Ethernet bring them to
    // fourteen.
    const int lpt[4][2] = {{0, -1}, {956, 1}, {888, 2}, {632, 3}};
    ASSERT_EQ(link.tried.size(), 14u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(link.tried[i].deviceType, 1 + i / 4) << i;
        EXPECT_EQ(link.tried[i].portBaseAddress, lpt[i % 4][0]) << i;
        EXPECT_EQ(link.tried[i].portBaseAddressNumber, lpt[i % 4][1]) << i;
    }
    EXPECT_EQ(link.tried[12].deviceType, sbig::kDeviceUsb);
    EXPECT_EQ(link.tried[13].deviceType, sbig::kDeviceEthernet);
    EXPECT_EQ(notifier.Texts()[1], "Press OK to search for Ethernet camera at:\n Device Type: Ethernet\n Ethernet address 192.168.0.1");
    // The three questions come first and this closing message last, which makes the four texts
    // counted below.
    EXPECT_EQ(notifier.Texts().back(),
              " Camera not found, check all cables , check Settings Computer, try again or restart program ");
    // Failed attempts show no boxes of their own.
    EXPECT_EQ(notifier.Texts().size(), 4u);
    EXPECT_EQ(Sett1->DeviceType, 3);
    EXPECT_EQ(Sett1->PortBaseAddress, 0x2BC);
    EXPECT_EQ(Sett1->PortBaseAddressNumber, 7);
    EXPECT_EQ(link.LinkSearchActive, 0);
}

TEST_F(CameraSearch, StopsAtTheFirstCameraAndKeepsItsSettings)
{
    // The four settings of type 1 fail, and the fifth attempt, type 2 with address 0 and number
    // -1, finds the camera. One answer is enough because the search ends before the Ethernet
    // question.
    driver::CameraConfig camera = SimCamera({"LPT2"});
    Simulate({camera});
    OpenDriver();
    // The simulated camera answers on LPT2 at any address; the search stops
    // at the first setting of LPT2.
    notifier.QueueAnswer(platform::IDOK);
    SearchCamera(link);
    EXPECT_EQ(CameraFound, 1);
    EXPECT_EQ(link.tried.size(), 5u);
    EXPECT_EQ(Sett1->DeviceType, 2);
    EXPECT_EQ(Sett1->PortBaseAddress, 0);
    EXPECT_EQ(Sett1->PortBaseAddressNumber, -1);
}

TEST_F(CameraSearch, NoSearchWhileQuietOrLinkedOrCancelled)
{
    Simulate({});
    OpenDriver();
    // Three cases share one test: an active interpreter, a camera already found, and a cancelled
    // question. The single text at the end shows that the first two asked nothing.
    core::InterpreterActive = 1;
    SearchCamera(link);
    EXPECT_EQ(view.PanelText(2, 2), "Try to search for a Camera");
    core::InterpreterActive = 0;
    CameraFound = 1;
    SearchCamera(link);
    CameraFound = 0;
    notifier.QueueAnswer(platform::IDCANCEL);
    SearchCamera(link);
    EXPECT_TRUE(link.tried.empty());
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{"Camera not found, search for Camera ?"});
}

TEST_F(CameraSearch, UsbQueriesFindCamerasBySerial)
{
    Simulate({SimCamera({"USB"}, "ST-7", "A1"), SimCamera({"USB"}, "ST-8", "B2"), SimCamera({"USB"}, "ST-9", "C3")});
    OpenDriver();
    EXPECT_EQ(UsbCameraCount(), 3);
    // The index counts from one, so C3, the third camera, gives 3. The whole serial must match:
    // "C" gives -1, which maps to 0x7F00.
    EXPECT_EQ(FindUsbCameraBySerial("C3"), 3);
    EXPECT_EQ(UsbDeviceTypeForIndex(3), 0x7F04);
    EXPECT_EQ(FindUsbCameraBySerial("C"), -1);
    EXPECT_EQ(UsbDeviceTypeForIndex(-1), 0x7F00);
    // A failed query returns -2, distinct from the -1 of an unknown serial, and shows a message.
    // The unknown serial above showed none.
    FailNext(sbig::CC_QUERY_USB, sbig::CE_DEVICE_NOT_FOUND);
    EXPECT_EQ(UsbCameraCount(), -2);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_NE(notifier.Texts()[0].find("search for number of USB cameras "), std::string::npos);
}

TEST_F(CameraSearch, UsbListLinesPadTheirValues)
{
    sbig::QueryUSBResults result{};
    result.camerasFound = 2;
    result.usbInfo[0] = {1, 4, "ST7", "77"};
    result.usbInfo[1] = {1, 15, "STL_CAMERA", "123456"};
    const auto lines = UsbListLines(result);
    ASSERT_EQ(lines.size(), 2u);
    // With trailing spaces the type fills 3 characters, the name 13 and the number 11, so short
    // and long values line up.
    EXPECT_EQ(lines[0], "USB Nr: 1 Found: 1  Type: 4  Name: ST7          Number: 77         ");
    EXPECT_EQ(lines[1], "USB Nr: 2 Found: 1  Type: 15 Name: STL_CAMERA   Number: 123456     ");
}

class UsbWindowModel : public CameraSearch {
protected:
    void TearDown() override
    {
        // This flag is global and would otherwise carry over into the next test.
        UseSimulatedUsbResult = 0;
        CameraSearch::TearDown();
    }
    TUsbChoice choice;
};

TEST_F(UsbWindowModel, SimulatedListAnswersTheSearchTestWithoutTheDriver)
{
    Simulate({SimCamera({"USB"})});
    OpenDriver();
    choice.ShowSimulatedList();
    EXPECT_EQ(choice.CamerasFound, "4");
    ASSERT_EQ(choice.Lines.size(), 4u);
    // Counted after the list is shown, so the comparison covers SearchTest alone. The driver has
    // one camera while the list has four, so the two sources cannot be confused.
    const auto queries = Driver().CallCount(sbig::CC_QUERY_USB);
    EXPECT_EQ(choice.SearchTest(), "7F05");
    EXPECT_EQ(Driver().CallCount(sbig::CC_QUERY_USB), queries);
}

TEST_F(UsbWindowModel, StoredChoiceSurvivesTheWindowAndOkWithoutSelectionKeepsTheDevice)
{
    Simulate({SimCamera({"USB"}, "ST-7", "A1"), SimCamera({"USB"}, "ST-7", "B2")});
    OpenDriver();
    Sett1->MultiUSB = 2;
    Sett1->DeviceType = sbig::kDeviceLpt1;
    TUsbChoice created;  // built at program start, after the settings
    EXPECT_EQ(Sett1->MultiUSB, 2);

    // The stored 2 becomes the radio choice, the field text "2" and row 1, since rows count from
    // zero.
    created.Activate();
    EXPECT_EQ(created.CheckedRadio, TUsbChoice::AlwaysUsbNumber);
    EXPECT_EQ(created.UsbNumberField, "2");
    EXPECT_EQ(created.SelectedRow, 1);

    // Never activated or clicked, so no row is selected: Ok stores 123 for AlwaysShow and leaves
    // the LPT1 device alone.
    TUsbChoice fresh;
    Sett1->MultiUSB = 0;
    fresh.CheckedRadio = TUsbChoice::AlwaysShow;
    fresh.Ok();
    EXPECT_EQ(Sett1->DeviceType, sbig::kDeviceLpt1);
    EXPECT_EQ(Sett1->MultiUSB, 123);
}

TEST_F(UsbWindowModel, ChoosingByListAndSerial)
{
    Simulate({SimCamera({"USB"}, "ST-7", "A1"), SimCamera({"USB"}, "ST-7", "B2")});
    OpenDriver();
    choice.Activate();
    choice.ClickRadio(TUsbChoice::AlwaysSerial);
    EXPECT_EQ(notifier.Texts().back(), " Select a camera from the ListBox first ");
    // Row 1 is the second camera, and the click stores its serial B2 at once. Choosing
    // AlwaysSerial then sets the device back to plain USB, with 234 as the mark for lookup by
    // serial.
    choice.ClickList(1);
    EXPECT_EQ(choice.SelectedDeviceType, sbig::kDeviceUsb2);
    EXPECT_EQ(Sett1->CameraNumber, "B2");
    choice.ClickRadio(TUsbChoice::AlwaysSerial);
    EXPECT_EQ(Sett1->MultiUSB, 234);
    EXPECT_EQ(Sett1->DeviceType, sbig::kDeviceUsb);
    choice.CheckedRadio = TUsbChoice::OtherDevice;
    choice.Ok();
    EXPECT_EQ(Sett1->MultiUSB, -1);
    EXPECT_EQ(Sett1->DeviceType, sbig::kDeviceUsb);
}

} // namespace

/*
 * Builds a complete settings window for each test and takes it apart again. SetUp works from the
 * bottom up: program folder, simulator configuration, global settings pointers, then driver,
 * device, link and camera data, and last the windows. The globals only borrow objects that the
 * fixture's unique_ptrs own, so TearDown has to null them before those members die. A test enters
 * text through Type and reads the outcome from the settings objects, Color and NotifierSaid.
 */
#pragma once
// The settings window's world: its own program folder with the delivered
// guiding hints, the three settings objects, the image header, a recording
// notifier and the simulated dual-CCD camera linked and read, so the window
// is filled as for a camera on the desk.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <filesystem>
#include <memory>
#include <string>

#include "camera/ccd_info.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "setup/settings_form.h"
#include "setup/sim_form.h"
#include "tests/qt_application.h"
#include "tests/test_support.h"

namespace settings_window_test {

using test_support::App;

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name make the folder unique, and it is emptied first: copy_file below
        // throws when its target already exists, so a leftover from an earlier run would stop
        // SetUp. The returned path ends in '/', which is why "set" is appended directly.
        folder = test_support::FreshOutputFolder(std::string("setup/") + info->test_suite_name() + "_" + info->name());
        std::filesystem::create_directories(folder + "set");
        std::filesystem::copy_file(std::string(TARVELO_SOURCE_DIR) + "/data/set_guide_hint.ini",
                                   folder + "set/set_guide_hint.ini");
        platform::SetProgramFolder(folder);
        core::InterpreterActive = 0;
        // The global points at a member of this fixture, so TearDown must take it back before the
        // member is gone.
        core::InterpreterErrors = &errors;

        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::CameraConfig camera;
        camera.devices = {"USB"};
        config.cameras = {camera};
        driver::ConfigureSimulation(config);

        main = std::make_unique<TSetting>();
        focus = std::make_unique<TSetting>();
        search = std::make_unique<TSetting>();
        header = std::make_unique<TFileInfo>();
        Sett1 = main.get();
        SettFastFocus = focus.get();
        SettFastSearch = search.get();
        FileInfo1 = header.get();

        // The order is fixed: driver, device, link, then ReadCCDInfo, which needs the linked
        // camera. A failing ASSERT leaves SetUp at once; TearDown still runs, and its resets do
        // nothing on windows that were not built yet.
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr), 0);
        sbig::OpenDeviceParams device{};
        device.deviceType = sbig::kDeviceUsb;
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &device, nullptr), 0);
        sbig::EstablishLinkParams link{};
        sbig::EstablishLinkResults linked{};
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked), 0);
        ASSERT_EQ(ReadCCDInfo(), 1);

        sim = std::make_unique<TSimForm1>();
        SimForm1 = sim.get();
        form = std::make_unique<TFormSettings>();
        FormSettings = form.get();
        form->Model().ReadCameraInfo = [] { return ReadCCDInfo(); };
        // Drops whatever was reported while the windows were built, so a test sees just its own
        // messages.
        notifier.Clear();
    }
    void TearDown() override
    {
        // The windows go first, while the settings, the header and the simulated driver still
        // exist. Those objects themselves are freed later, with the fixture's members.
        form.reset();
        sim.reset();
        FormSettings = nullptr;
        SimForm1 = nullptr;
        FileInfo1 = nullptr;
        Sett1 = SettFastFocus = SettFastSearch = nullptr;
        driver::ResetSimulation();
        core::InterpreterErrors = nullptr;
        core::InterpreterActive = 0;
    }

    // The name is the Qt object name. An unknown one gives null, which Type would then
    // dereference.
    QLineEdit* Edit(const char* name) { return form->findChild<QLineEdit*>(name); }
    // Types a text as a user does: the change handler runs.
    void Type(const char* name, const char* text) { Edit(name)->setText(text); }
    std::string Color(const char* name) { return ControlColorName(form->findChild<QWidget*>(name)); }
    // Looks for the part, case-sensitive, in all texts since the last Clear, not just the newest.
    bool NotifierSaid(const std::string& part) const
    {
        for (const std::string& text : notifier.Texts())
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::string folder;
    // Declared ahead of scopedNotifier, which holds on to it: members die in reverse order, so the
    // scope ends while the notifier is still alive.
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    core::StringList errors;
    std::unique_ptr<TSetting> main, focus, search;
    std::unique_ptr<TFileInfo> header;
    std::unique_ptr<TSimForm1> sim;
    std::unique_ptr<TFormSettings> form;
};

} // namespace settings_window_test

#pragma once
// Shared set-up of the settings-model tests: a program folder of the test's
// own, the three settings objects with their built-in values, an image
// header, a recording notifier, and a camera description filled by the
// information-only dummy cameras with the facts the camera read would set.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "camera/ccd_info.h"
#include "camera/dummy_cameras.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "setup/settings_model.h"
#include "tests/test_support.h"

namespace setup_test {

class SettingsModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = test_support::FreshOutputFolder(test_support::CurrentTestName());
        std::filesystem::create_directories(folder_ + "set");
        platform::SetProgramFolder(folder_);
        platform::InstallNotifier(&notifier);
        core::InterpreterActive = 0;
        core::InterpreterErrors = &errors;
        main = std::make_unique<TSetting>();
        fastFocus = std::make_unique<TSetting>();
        fastSearch = std::make_unique<TSetting>();
        header = std::make_unique<TFileInfo>();
        UseCamera("ST-7");
        model = std::make_unique<TSettingsModel>(*main, *fastFocus, *fastSearch, header.get());
        model->ReadCameraInfo = [this] {
            ++cameraReads;
            return 1;
        };
        model->NowDateTime = [](std::string& date, std::string& time) {
            date = "12/14/26";
            time = "20:00:00.00";
        };
        model->HelpPopup = [this](const std::string& text) { popups.push_back(text); };
        model->StartupTicks = 0;
    }

    void TearDown() override
    {
        model.reset();
        core::InterpreterErrors = nullptr;
        platform::InstallNotifier(nullptr);
    }

    // The dummy camera of this list entry, and the camera facts the camera
    // read puts into the settings (chip height from the camera itself).
    void UseCamera(const std::string& entry)
    {
        SelectDummyCamera(entry);
        if (entry != "ST-7" && entry != "ST-8" && entry != "ST-8XE" && entry != "ST-9" && entry != "ST-10XME" &&
            entry.rfind("ST-L", 0) != 0)
            CCDInfoTracking = {};
        TSetting& s = *main;
        s.NumberOfReadOutModesImg = CCDInfoImaging.readoutModes;
        s.NumberOfReadOutModesTra = CCDInfoTracking.readoutModes;
        s.DualCCD = HasTrackingCCD();
        s.RemoteHead = CCDInfoImaging.cameraType == 15;
        s.ImagingCCDRows = CCDInfoImaging.readoutInfo[0].height;
        s.ImagingCCDDumpExtra = 3;
        s.TrackingCCDRows = s.DualCCD ? CCDInfoTracking.readoutInfo[0].height : 0;
        s.TrackingCCDDumpExtra = s.DualCCD ? 3 : 0;
    }

    // 750 mm, declination 0, sidereal rate 1, no telescope position.
    void PlainOptics()
    {
        TSetting& s = *main;
        s.FocalLength = 750;
        s.Declination = 0;
        s.SideralRate = 1;
        s.RightAscensionBegin = 1000;
        s.RA_Stare = 1000;
        s.RA_From = 2;
        s.SelectedSecPerLineFixed = 0;
        s.ImagingOrTrackingCCD = 0;
        s.ReadOutMode = 0;
    }

    std::string folder_;
    platform::RecordingNotifier notifier;
    core::StringList errors;
    std::unique_ptr<TSetting> main, fastFocus, fastSearch;
    std::unique_ptr<TFileInfo> header;
    std::unique_ptr<TSettingsModel> model;
    std::vector<std::string> popups;
    int cameraReads = 0;
};

} // namespace setup_test

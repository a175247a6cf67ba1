#pragma once
// A program folder in this test's output folder, the program's boxes
// recorded, an error list, a program clock on a virtual counter and a fake
// system clock, the settings, a header and an extension list.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_info.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/system_clock.h"

class AcquisitionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::string(TARVELO_TEST_OUTPUT) + "/" + test->test_suite_name() + "." + test->name() + "/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "set");
        std::filesystem::create_directories(folder + "images");
        platform::SetProgramFolder(folder);
        core::InterpreterActive = 0;
        core::InterpreterErrors = &errors;
        platform::CalendarTime local;
        local.year = 2009;
        local.month = 4;
        local.day = 26;
        local.hour = 21;
        local.minute = 30;
        local.second = 5;
        system.SetLocalNow(local, 0);
        clock = std::make_unique<core::TimeDate>(counter, system);
        clock->SetToUT();
        settings = std::make_unique<TSetting>();
        settings->InitialDir = folder + "images";
        settings->CreateNewDir = 0;
        settings->UseFit = 0;
        settings->NextFileName = "";
        settings->AutoGrabNumberOfImages = 1;
        settings->AutoGrabNumberOfImagesAreTaken = 0;
        settings->Focus = 0;
        settings->PlanetaryModePixelStart = 0;
        settings->PlanetaryModePixelLength = 765;
        settings->ReadoutColumns = 765;
        settings->SecPerLine = 0.1;
        settings->KindOfImage = 1;
        info.SetQuiet(1);
    }
    void TearDown() override
    {
        core::InterpreterErrors = nullptr;
        core::InterpreterActive = 0;
    }

    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteAll(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped{notifier};
    core::StringList errors;
    std::string folder;
    platform::VirtualCounter counter{10'000'000, 1'000'000};
    platform::FakeSystemClock system;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TSetting> settings;
    TFileInfo info;
    TExtList extList;
};

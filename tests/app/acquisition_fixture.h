/*
 * Gives each acquisition test a private program folder and a fixed starting state. SetUp points
 * the program's global folder and error list at the fixture's members, then builds the clock and
 * settings; TearDown detaches the error list again. Tests change settings, call the code under
 * test and read the outcome from notifier, errors and the files in folder.
 */
#pragma once
// A program folder in this test's output folder, the program's boxes
// recorded, an error list, a program clock on a virtual counter and a fake
// system clock, the settings, a header and an extension list.

#include <gtest/gtest.h>

#include <filesystem>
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
#include "tests/test_support.h"

class AcquisitionFixture : public ::testing::Test {
protected:
    // A derived fixture with its own SetUp must call this one first, because clock and settings
    // are null until it has run.
    void SetUp() override
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        std::filesystem::create_directories(folder + "set");
        std::filesystem::create_directories(folder + "images");
        platform::SetProgramFolder(folder);
        // With 0, refusals appear as recorded boxes; tests set 1 to act as a running script.
        core::InterpreterActive = 0;
        core::InterpreterErrors = &errors;
        system.SetLocalNow(test_support::Calendar(2009, 4, 26, 21, 30, 5), 0);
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
        // Start 0 plus length 765 just fits the 765 read-out columns, so the line passes the
        // readiness check.
        settings->PlanetaryModePixelLength = 765;
        settings->ReadoutColumns = 765;
        settings->SecPerLine = 0.1;
        settings->KindOfImage = 1;
        info.SetQuiet(1);
    }
    void TearDown() override
    {
        // The global must not keep pointing at errors, which is destroyed with the fixture.
        core::InterpreterErrors = nullptr;
        core::InterpreterActive = 0;
    }

    static std::string ReadAll(const std::string& path) { return test_support::ReadBytes(path); }
    static void WriteAll(const std::string& path, const std::string& bytes)
    {
        test_support::WriteBytes(path, bytes);
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    platform::RecordingNotifier notifier;
    // Declared after notifier, so it is destroyed first, while the notifier it refers to still
    // exists.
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

/*
 * Gives each header test its own header, program folder, error list and message recorder. SetUp
 * points the process-wide folder and interpreter settings at them, and TearDown clears the error
 * list pointer before the list itself is destroyed.
 */
#pragma once
// A header object with the program's boxes recorded, the quiet flag clear
// and the program folder in this test's output folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/shared_globals.h"
#include "core/string_list.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

class FileInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        // The folder name must end in a separator, since "set" is appended directly.
        std::filesystem::create_directories(folder + "set");
        platform::SetProgramFolder(folder);
        core::InterpreterActive = 0;
        core::InterpreterErrors = &errors;
    }
    void TearDown() override { core::InterpreterErrors = nullptr; }

    static std::string ReadAll(const std::string& path) { return test_support::ReadBytes(path); }
    static void WriteAll(const std::string& path, const std::string& bytes) {
        test_support::WriteBytes(path, bytes);
    }

    platform::RecordingNotifier notifier;
    // Declared after notifier, so it is destroyed first.
    platform::ScopedNotifier scoped{notifier};
    core::StringList errors;
    std::string folder;
    TFileInfo info;
};

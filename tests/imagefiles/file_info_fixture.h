#pragma once
// A header object with the program's boxes recorded, the quiet flag clear
// and the program folder in this test's output folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/shared_globals.h"
#include "core/string_list.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "platform/paths.h"

class FileInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::string(TARVELO_TEST_OUTPUT) + "/" + info->test_suite_name() + "." +
                 info->name() + "/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "set");
        platform::SetProgramFolder(folder);
        core::InterpreterActive = 0;
        core::InterpreterErrors = &errors;
    }
    void TearDown() override { core::InterpreterErrors = nullptr; }

    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteAll(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped{notifier};
    core::StringList errors;
    std::string folder;
    TFileInfo info;
};

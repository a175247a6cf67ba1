#pragma once
// Small helpers the tests share: output folders under the build tree, a
// file's bytes, and calendar fields for the fake system clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/system_clock.h"

namespace test_support {

// "<suite>.<test>" of the running test, the usual name of its output folder.
inline std::string CurrentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// The folder `name` under the test output tree, created; ends in '/'.
// What an earlier run left there stays.
inline std::string OutputFolder(const std::string& name)
{
    const std::string folder = std::string(TARVELO_TEST_OUTPUT) + "/" + name + "/";
    std::filesystem::create_directories(folder);
    return folder;
}

// The same folder emptied first, so a test starts from nothing.
inline std::string FreshOutputFolder(const std::string& name)
{
    std::filesystem::remove_all(std::string(TARVELO_TEST_OUTPUT) + "/" + name + "/");
    return OutputFolder(name);
}

// All bytes of a file; empty when it cannot be read.
inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces a file with these bytes.
inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Calendar fields of one instant, as the fake system clock takes them.
inline platform::CalendarTime Calendar(int year, int month, int day, int hour, int minute,
                                       int second, int nanosecond = 0)
{
    platform::CalendarTime c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    c.nanosecond = nanosecond;
    return c;
}

} // namespace test_support

#pragma once
// What the tests of the program's own windows share: the one QApplication
// of the test program, and a program folder that has been set up before (no
// first-start question, a clock that need not measure the CPU again).

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/prepared_folder.h"
#include "tests/test_support.h"

namespace test_support {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: torn down among the static objects at exit it would
    // outlive parts of Qt it still needs.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A fresh output folder of the running test with config/ (the desktop's
// settings home), set/ and images/, made the program folder; ends in '/'.
inline std::string PreparedProgramFolder()
{
    const std::string folder = FreshOutputFolder(CurrentTestName());
    PrepareProgramFolderAt(folder);
    return folder;
}

} // namespace test_support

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
#include "tests/qt_application.h"
#include "tests/test_support.h"

namespace test_support {

// A fresh output folder of the running test with config/ (the desktop's
// settings home), set/ and images/, made the program folder; ends in '/'.
inline std::string PreparedProgramFolder()
{
    const std::string folder = FreshOutputFolder(CurrentTestName());
    PrepareProgramFolderAt(folder);
    return folder;
}

} // namespace test_support

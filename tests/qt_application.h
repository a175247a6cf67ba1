#pragma once
// The test program's one QApplication, made on first use (window tests run
// on the offscreen platform the test environment sets).

#include <QApplication>

namespace test_support {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: torn down among the static objects at exit it would
    // outlive parts of Qt it still needs.
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    return app ? *app : *static_cast<QApplication*>(QApplication::instance());
}

} // namespace test_support

#include <gtest/gtest.h>

#include <QApplication>

#include "app/main_window.h"

TEST(MainWindow, IsTitledTarvelo)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TForm_CCD_control w;
    EXPECT_EQ(w.windowTitle().toStdString(), "Tarvelo");
}

#include "core/help_window.h"

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

class HelpWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "help_window_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    void SetUp() override
    {
        // One folder per test: CTest runs the cases of this program side by side.
        folder = test_support::FreshOutputFolder("help_window/" + test_support::CurrentTestName());
        fs::create_directories(folder / "help" / "tarvl1");
        std::ofstream(folder / "help" / "tarvl1" / "sett1.htm")
            << "<html><head><title>Settings</title></head><body>"
               "<p>The settings of the drift scan.</p><a href=\"setcomp.htm\">computer</a>"
               "</body></html>";
        std::ofstream(folder / "help" / "tarvl1" / "setcomp.htm")
            << "<html><body><p>The computer settings.</p></body></html>";
        platform::SetProgramFolder(folder.string());
    }

    fs::path folder;
};

TEST_F(HelpWindowTest, TopicOpensItsPageInTheSharedWindow)
{
    core::HelpWindow* window = core::ShowHelpTopic(nullptr, "help\\tarvl1.chm::/sett1.htm");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Settings");
    EXPECT_TRUE(window->Browser()->toPlainText().contains("The settings of the drift scan."));

    // Links between pages stay inside the window.
    window->Browser()->setSource(QUrl("setcomp.htm"));
    EXPECT_TRUE(window->Browser()->toPlainText().contains("The computer settings."));

    EXPECT_EQ(core::ShowHelpTopic(nullptr, "help\\tarvl1.chm::/setcomp.htm"), window);
    delete window;
}

TEST_F(HelpWindowTest, MissingPageIsNamed)
{
    core::HelpWindow window;
    EXPECT_FALSE(window.ShowTopic("help\\tarvl1.chm::/gps1.htm"));
    const QString text = window.Browser()->toPlainText();
    EXPECT_TRUE(text.contains("is missing")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(
        (folder / "help" / "tarvl1" / "gps1.htm").string())))
        << text.toStdString();
    EXPECT_TRUE(text.contains("help\\tarvl1.chm::/gps1.htm")) << text.toStdString();
}

} // namespace

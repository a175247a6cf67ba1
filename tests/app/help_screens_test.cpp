// F1 and the Help buttons of the main window, the settings form, the SNTP
// window and the interpreter window open pages of real content in the help
// window. Pictures of the help window go to build/test-output/help/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "core/help_window.h"
#include "driver/sim_driver.h"
#include "platform/notifier.h"
#include "platform/screen_saver.h"
#include "script/interpreter_window.h"
#include "setup/settings_form.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"
#include "timesync/sntp_form.h"

namespace {

class HelpScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::App();
        folder_ = test_support::PreparedProgramFolder();
        // The delivered pages, as the installer brings them in.
        std::filesystem::copy(std::string(TARVELO_SOURCE_DIR) + "/data/help", folder_ + "help",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::ConfigureSimulation(config);
        windows_ = std::make_unique<ProgramWindows>();
        output_ = std::string(TARVELO_TEST_OUTPUT) + "/help/";
        std::filesystem::create_directories(output_);
    }
    void TearDown() override
    {
        // Every window the test opened stood with its whole frame on the screen.
        EXPECT_EQ(test_support::WindowsOffTheScreen(), "");
        windows_.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        driver::ResetSimulation();
    }

    static core::HelpWindow* Help()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* help = qobject_cast<core::HelpWindow*>(w); help && help->isVisible())
                return help;
        return nullptr;
    }

    // Shows the window, puts the focus on `control` and presses F1 there.
    static void PressF1(QWidget* window, QWidget* control)
    {
        window->show();
        window->activateWindow();
        control->setFocus();
        QApplication::processEvents();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(control, &press);
        QApplication::processEvents();
    }

    // The help window shows `page` with real content; its picture is saved.
    void ExpectPage(const std::string& page, const std::string& picture)
    {
        core::HelpWindow* help = Help();
        ASSERT_NE(help, nullptr) << picture;
        const std::string shown = help->Browser()->source().toLocalFile().toStdString();
        EXPECT_EQ(shown.substr(shown.rfind('/') + 1), page) << picture;
        EXPECT_GT(help->Browser()->toPlainText().size(), 1200) << picture;
        EXPECT_FALSE(help->Browser()->toPlainText().startsWith("The help page ")) << picture;
        help->resize(900, 700);
        QApplication::processEvents();
        EXPECT_TRUE(help->grab().save(QString::fromStdString(output_ + picture))) << picture;
        help->hide();
    }

    std::string folder_;
    std::string output_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    std::unique_ptr<ProgramWindows> windows_;
};

TEST_F(HelpScreens, F1AndHelpButtonsOpenPagesOfRealContent)
{
    struct Case {
        const char* name;
        QWidget* window;
        const char* helpButton;
        const char* buttonPage;
    };
    const Case cases[] = {
        {"main_window", &windows_->Main(), "Button23", "index.htm"},
        {"settings_form", FormSettings, "Button18", "sett1.htm"},
        {"sntp_window", SNTPForm1, "HelpButton2", "sntp1.htm"},
        {"interpreter_window", &windows_->Interpreter(), "Button21", "TarveloScript.htm"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.window, nullptr) << c.name;
        auto* button = c.window->findChild<QPushButton*>(c.helpButton);
        ASSERT_NE(button, nullptr) << c.name;
        // F1 on a control that carries no help context opens the contents.
        PressF1(c.window, button);
        ExpectPage("index.htm", std::string("f1_") + c.name + ".png");
        button->click();
        QApplication::processEvents();
        ExpectPage(c.buttonPage, std::string("help_button_") + c.name + ".png");
        c.window->hide();
    }
}

// The main page names what the main window shows as it starts: the menus
// it lists and the buttons its list explains are there without the test
// switch; what only the test switch shows is named as such.
TEST_F(HelpScreens, TheMainPageNamesWhatTheMainWindowShows)
{
    const QString page = QString::fromUtf8(
        test_support::ReadBytes(std::string(TARVELO_SOURCE_DIR) + "/data/help/tarvl1/index.htm"));
    ASSERT_FALSE(page.isEmpty());
    TForm_CCD_control& main = windows_->Main();
    QStringList menus;
    for (QAction* action : main.menuBar()->actions())
        if (action->isVisible()) menus << action->text().remove('&');
    const auto listed = QRegularExpression("holds the menus ([^<]*?) and ([A-Za-z]+),").match(page);
    ASSERT_TRUE(listed.hasMatch());
    QStringList named = listed.captured(1).simplified().split(", ");
    named << listed.captured(2);
    EXPECT_EQ(named, menus);

    QStringList buttons;
    for (QPushButton* button : main.findChildren<QPushButton*>())
        if (!button->isHidden()) buttons << button->text().simplified();
    const QString section = page.section("<h2>The main window</h2>", 1).section("<h2>", 0, 0);
    const QRegularExpression entry("<dt>(.*?)</dt>");
    int entries = 0;
    for (auto it = entry.globalMatch(section); it.hasNext(); ++entries)
        for (const QString& name : it.next().captured(1).split(", "))
            EXPECT_TRUE(buttons.contains(name.simplified())) << name.toStdString() << " is no button of the main window";
    EXPECT_GT(entries, 5);
    // What the test switch shows is named with it.
    for (const char* hidden : {"Test", "Guiding", "Fan off", "Fan on"}) {
        const qsizetype at = section.indexOf(QString::fromLatin1(hidden));
        ASSERT_GE(at, 0) << hidden;
        const QString paragraph = section.left(section.indexOf("</p>", at)).section("<p>", -1);
        EXPECT_TRUE(paragraph.contains("test switch")) << hidden;
    }
}

} // namespace

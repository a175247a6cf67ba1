#include "core/help_window.h"

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <map>
#include <gtest/gtest.h>

#include "core/popup_window.h"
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

// Whether a modal dialog blocks a window from the user's input, as the
// window system is told: the last of the two events each native window
// received (none: never blocked). Watches the whole application, since a
// window that changes its parent may get a new native window.
class BlockWatch final : public QObject {
public:
    BlockWatch() { qApp->installEventFilter(this); }
    ~BlockWatch() override { qApp->removeEventFilter(this); }
    bool Blocked(QWidget* window) const
    {
        const auto it = blocked_.find(window->windowHandle());
        return it != blocked_.end() && it->second;
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)
            blocked_[watched] = event->type() == QEvent::WindowBlocked;
        return QObject::eventFilter(watched, event);
    }

private:
    std::map<const QObject*, bool> blocked_;
};

// Runs `act` once the modal dialog `dialog` stands, then ends it.
void WhileOpen(QDialog& dialog, const std::function<void()>& act)
{
    QTimer::singleShot(0, &dialog, [&] {
        act();
        dialog.accept();
    });
    dialog.exec();
}

// Help opened from a modal dialog (the focus mode's settings, a question
// with a Help button) can be read, scrolled and closed while the dialog
// waits: it belongs to the dialog and stands above it. When the dialog ends
// the help stays open, the program's again.
TEST_F(HelpWindowTest, HelpFromAModalDialogCanBeUsedWhileTheDialogIsOpen)
{
    {
        std::ofstream long_page(folder / "help" / "tarvl1" / "focus_mode.htm");
        long_page << "<html><head><title>Focus mode settings</title></head><body>";
        for (int i = 0; i < 200; ++i)
            long_page << "<p>Line " << i << " of the focus mode's settings.</p>";
        long_page << "</body></html>";
    }
    QWidget main;
    main.setWindowTitle("main");
    main.show();
    // The shared window exists already, opened from the main window.
    core::HelpWindow* help = core::ShowHelpTopic(&main, "help\\tarvl1.chm::/sett1.htm");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parentWidget(), nullptr);
    help->close();

    QDialog dialog(&main);
    dialog.setWindowTitle("Settings only related to Focus Mode");
    auto* button = new QPushButton("Help", &dialog);
    QObject::connect(button, &QPushButton::clicked, &dialog,
                     [&] { core::ShowHelpTopic(&dialog, "help\\tarvl1.chm::/focus_mode.htm"); });
    dialog.resize(400, 300);
    BlockWatch watch;
    bool checked = false;
    WhileOpen(dialog, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        button->click();
        QApplication::processEvents();
        ASSERT_EQ(core::ShowHelpTopic(&dialog, "help\\tarvl1.chm::/focus_mode.htm"), help);
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->parentWidget(), &dialog);
        EXPECT_TRUE(help->isWindow());
        EXPECT_FALSE(watch.Blocked(help));
        EXPECT_TRUE(watch.Blocked(&main));  // as any other window is
        // It scrolls ...
        QScrollBar* bar = help->Browser()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        bar->setValue(bar->maximum());
        EXPECT_EQ(bar->value(), bar->maximum());
        // ... and Esc closes it while the dialog stays.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(help, &escape);
        EXPECT_FALSE(help->isVisible());
        EXPECT_TRUE(dialog.isVisible());
        // Opened again, it is there again.
        button->click();
        QApplication::processEvents();
        EXPECT_TRUE(help->isVisible());
        EXPECT_FALSE(watch.Blocked(help));
        checked = true;
    });
    ASSERT_TRUE(checked);
    // The dialog has ended: the help is still open, and nobody's.
    QApplication::processEvents();
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->parentWidget(), nullptr);
    EXPECT_TRUE(help->windowTitle() == "Focus mode settings");

    // Two dialogs, one over the other: when the upper one ends, the help
    // goes to the one below, which still waits.
    QDialog lower(&main);
    QDialog upper(&lower);
    WhileOpen(lower, [&] {
        WhileOpen(upper, [&] {
            core::ShowHelpTopic(&upper, "help\\tarvl1.chm::/sett1.htm");
            EXPECT_EQ(help->parentWidget(), &upper);
        });
        EXPECT_EQ(help->parentWidget(), &lower);
        EXPECT_TRUE(help->isVisible());
    });
    EXPECT_EQ(help->parentWidget(), nullptr);
    delete help;
}

// A help pop-up asked for over a modal dialog is that dialog's as well.
TEST_F(HelpWindowTest, APopupOverAModalDialogIsTheDialogs)
{
    QWidget main;
    main.show();
    QDialog dialog(&main);
    WhileOpen(dialog, [&] {
        core::HelpPopupWindow* popup = core::ShowHelpPopupAt(&main, " Help text ", 100, 100);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->parentWidget(), &dialog);
        popup->close();
    });
}

} // namespace

// Every window of the program as an observer meets it on a 1280 x 800
// screen: each fits it, opens with its frame on the screen, and shows no
// name a window designer gave its controls; each leaves room for the frame a
// window manager adds. Screenshots of the main window, the settings,
// Settings Computer, File Info, the FITS header viewer and the other
// windows users read most, each placed on a 1280 x 800 screen, go to
// test-output/windows/.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "camera/link_control.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/window_placement_qt.h"
#include "script/events_window.h"
#include "driver/sim_driver.h"
#include "imagefiles/file_info_form.h"
#include "liveview/control_image_window.h"
#include "imagefiles/show_fits_form.h"
#include "platform/notifier.h"
#include "platform/priority.h"
#include "platform/screen_saver.h"
#include "platform/shell.h"
#include "setup/settings_computer_form.h"
#include "setup/settings_form.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/app/program_windows_fixture.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// Names a window designer gives controls; a user never reads them.
const QRegularExpression kDesignerNames[] = {
    QRegularExpression("Edit[0-9]"),
    QRegularExpression("Label[0-9]"),
    QRegularExpression("Memo[0-9]"),
    QRegularExpression("^Form[A-Z]"),
    QRegularExpression("^T[A-Z][a-z]+Form"),
};

// The texts a user reads in a window: its title, and what its labels,
// buttons, fields, lists, group boxes, tabs and menus show.
std::vector<QString> VisibleTexts(QWidget* window)
{
    std::vector<QString> texts = {window->windowTitle()};
    for (QLabel* w : window->findChildren<QLabel*>())
        texts.push_back(w->text());
    for (QAbstractButton* w : window->findChildren<QAbstractButton*>())
        texts.push_back(w->text());
    for (QLineEdit* w : window->findChildren<QLineEdit*>())
        texts.push_back(w->text());
    for (QPlainTextEdit* w : window->findChildren<QPlainTextEdit*>())
        texts.push_back(w->toPlainText());
    for (QTextEdit* w : window->findChildren<QTextEdit*>())
        texts.push_back(w->toPlainText());
    for (QGroupBox* w : window->findChildren<QGroupBox*>())
        texts.push_back(w->title());
    for (QTabWidget* w : window->findChildren<QTabWidget*>())
        for (int i = 0; i < w->count(); ++i)
            texts.push_back(w->tabText(i));
    for (QComboBox* w : window->findChildren<QComboBox*>())
        texts.push_back(w->currentText());
    for (QListWidget* w : window->findChildren<QListWidget*>())
        for (int i = 0; i < w->count(); ++i)
            texts.push_back(w->item(i)->text());
    for (QAction* a : window->findChildren<QAction*>())
        texts.push_back(a->text());
    return texts;
}

// The window as it stands on a 1280 x 800 screen.
void SaveOnScreen(QWidget* window, const std::string& file)
{
    QImage screen(kScreenWidth, kScreenHeight, QImage::Format_RGB32);
    screen.fill(QColor(40, 44, 52));
    QPainter painter(&screen);
    painter.drawPixmap(window->frameGeometry().topLeft(), window->grab());
    painter.end();
    EXPECT_TRUE(screen.save(QString::fromStdString(file))) << file;
}

class WindowsFit : public test_support::ProgramWindowsTest {
protected:
    void SetUp() override
    {
        ProgramWindowsTest::SetUp();
        out_ = test_support::OutputFolder("windows");
    }

    std::string out_;
};

TEST_F(WindowsFit, EveryWindowFitsTheScreenAndShowsNoDesignerNames)
{
    TForm_CCD_control& main = windows_->Main();
    ASSERT_EQ(CameraFound, 1);
    // One small scan, so File Info and the header viewer show an image's.
    core::InterpreterActive = 1;
    core::SettingsChecked = 1;
    test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 40, 4);
    Sett1->NumberOfLinesToRead = 40 + 4 + 20;
    Sett1->NextFileName = "fit";
    Sett1->UseFit = 1;
    // The link is made: the image folder's caption stands, the FIFO state
    // has its own label.
    EXPECT_EQ(main.findChild<QLabel*>("Label8")->text(), "Path to save images:");
    main.findChild<QLabel*>("Label2")->setText("Shutter is open");
    main.findChild<QPushButton*>("Button6")->click();
    EXPECT_TRUE(test_support::WaitForTheImageEnd());
    ASSERT_TRUE(std::filesystem::exists(folder_ + "images/fit.fit"));
    // The scan closed the shutter at its end, and the label says so.
    EXPECT_EQ(main.findChild<QLabel*>("Label2")->text(), "Shutter is closed");
    core::InterpreterActive = 0;

    // Every command that opens a window of its own.
    std::vector<const char*> commands(std::begin(test_support::kWindowCommands), std::end(test_support::kWindowCommands));
    commands.push_back("About1");
    for (const char* name : commands) {
        QAction* action = main.findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
        QCoreApplication::processEvents();
    }
    // "view  Control Image" while idle, as the menu command opened it.
    Form_Image->hide();
    main.findChild<QPushButton*>("Button25")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Form_Image->isVisible());
    // The header viewer opened on the scan.
    ASSERT_NE(ShowFitsForm, nullptr);
    notifier_.QueueFile(folder_ + "images/fit.fit");
    ShowFitsForm->Button1Click();

    int checked = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || qobject_cast<QMenu*>(window) || window->objectName().startsWith("qt_") ||
            window->windowType() == Qt::ToolTip || window->windowType() == Qt::Popup)
            continue;
        ++checked;
        const std::string name = window->objectName().toStdString();
        const QRect frame = window->frameGeometry();
        // A window manager adds a title bar and borders the offscreen
        // platform does not draw: the window leaves room for them.
        EXPECT_LE(frame.width(), kScreenWidth) << name;
        EXPECT_LE(frame.height(), kScreenHeight) << name;
        EXPECT_LE(window->geometry().height() + core::kTitleBarRoom, kScreenHeight) << name;
        EXPECT_LE(window->minimumSizeHint().height() + core::kTitleBarRoom, kScreenHeight) << name;
        EXPECT_LE(window->minimumSizeHint().width(), kScreenWidth) << name;
        for (const QString& text : VisibleTexts(window))
            for (const QRegularExpression& designer : kDesignerNames)
                EXPECT_FALSE(designer.match(text).hasMatch())
                    << name << " shows \"" << text.left(80).toStdString() << "\"";
    }
    EXPECT_GE(checked, 15);
    // Each opened with its whole frame on the screen, the title bar a
    // window manager adds above it included.
    EXPECT_EQ(test_support::WindowsOffTheScreen(), "");

    // The narrow Events window wraps its first line instead of clipping it.
    ASSERT_NE(Event_Form2, nullptr);
    for (QLabel* label : Event_Form2->findChildren<QLabel*>())
        EXPECT_TRUE(label->wordWrap() || label->width() >= label->sizeHint().width())
            << label->text().toStdString();

    const std::map<std::string, QWidget*> shots = {
        {"main_window.png", &main},
        {"settings.png", FormSettings},
        {"settings_computer.png", Settings_Computer},
        {"file_info.png", FileInfoForm},
        {"fits_viewer.png", ShowFitsForm},
    };
    for (const auto& [file, window] : shots) {
        ASSERT_NE(window, nullptr) << file;
        SaveOnScreen(window, out_ + file);
    }
    // The other windows users read most, each as it stands on the screen.
    const std::map<std::string, QString> named = {
        {"time_date.png", "Change_Time_Date"},   {"interpreter.png", "InterpreterForm1"},
        {"about.png", "AboutForm"},              {"temperature.png", "FormTemperature"},
        {"ccd_info.png", "Form_CCD_Info"},       {"help.png", "HelpWindow"},
        {"sntp.png", "SNTPForm1"},               {"gps.png", "GPS_Form1"},
        {"multi_camera.png", "FormMultiCamera"}, {"control_image.png", "Form_Image"},
    };
    for (const auto& [file, objectName] : named) {
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == objectName) window = w;
        if (window == nullptr || !window->isVisible()) continue;  // a modal box closed at once
        SaveOnScreen(window, out_ + file);
    }
}

// A window whose frame would start above or left of the screen, or reach
// past it, is moved (and if need be made smaller) to stand on it; one that
// stands on it stays where the user put it.
TEST(WindowPlacement, AFrameOffTheScreenIsBroughtOnItAndOneOnItStays)
{
    const QRect screen(0, 0, 1280, 800);
    const QMargins frame(4, 28, 4, 4);  // a title bar of 28 pixels
    struct Case {
        QRect client;
        QRect expected;
    } cases[] = {
        {{5, 5, 900, 600}, {5, 28, 900, 600}},          // move(5, 5): the title bar above the top
        {{300, 200, 400, 300}, {300, 200, 400, 300}},   // where the user put it
        {{20, 25, 743, 1114}, {20, 28, 743, 768}},      // taller than the screen
        {{1000, 600, 400, 300}, {876, 496, 400, 300}},  // past the right and bottom edges
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::PlaceOnScreen(c.client, frame, screen), c.expected) << c.client.x() << "," << c.client.y();
}

} // namespace

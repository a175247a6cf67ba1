// What the program's windows tell a user, as a user reads them:
//  - every window the program makes at its start and every one its menus
//    open (in the hidden test mode, so its controls are read too), each
//    page in turn: each caption shows whole in the room its control has,
//    every button says what it does (a caption or an icon), a box without
//    a title holds something, and no caption stands without its box beside
//    the same caption that has one;
//  - a box an image's start shows stands above the window the start opens;
//  - a fixed line time shows in the settings after a restart;
//  - the cooler's status is the camera's last answer, not an older failure.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "camera/cooler_window.h"
#include "camera/link_control.h"
#include "camera/temperature.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "platform/notifier.h"
#include "platform/notifier_qt.h"
#include "platform/priority.h"
#include "platform/screen_saver.h"
#include "platform/shell.h"
#include "liveview/control_image_window.h"
#include "setup/settings_form.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/app/program_windows_fixture.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

// A caption as a control shows it: the mnemonic's '&' is not drawn.
QString Shown(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    shown.remove('&');
    shown.replace(QChar(1), '&');
    return shown;
}

// The widest line of `text` in `font`.
int TextWidth(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Where a control stands, for the report: window / page / control.
std::string Where(const QWidget* window, const QWidget* control)
{
    std::string page;
    for (const QWidget* w = control->parentWidget(); w != nullptr && w != window && page.empty(); w = w->parentWidget())
        if (qobject_cast<const QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
            page = w->objectName().toStdString() + " / ";
    // A caption without a name of its own is named by its box.
    const QWidget* named = control;
    while (named->objectName().isEmpty() && named->parentWidget() != nullptr) named = named->parentWidget();
    return window->objectName().toStdString() + " / " + page + named->objectName().toStdString();
}

// The room a button's caption has beside its indicator or frame.
int CaptionRoom(QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(button))
        contents = QStyle::SE_RadioButtonContents;
    int room = button->style()->subElementRect(contents, &option, button).width();
    if (!button->icon().isNull())
        room -= button->iconSize().width() + 4;
    return room;
}

// A control stands right of `label` in its row (the box it names).
bool HasBoxBeside(const QLabel* label)
{
    const QRect r = label->geometry();
    for (QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == label || !other->isVisible() || qobject_cast<QLabel*>(other)) continue;
        const QRect o = other->geometry();
        if (o.bottom() >= r.top() && o.top() <= r.bottom() && o.left() >= r.right() - 2) return true;
    }
    return false;
}

// What a user would find wrong with the controls of `window` that are
// visible now; one line each.
std::vector<std::string> Faults(QWidget* window)
{
    std::vector<std::string> faults;
    std::map<std::pair<QWidget*, QString>, QLabel*> captions;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->wordWrap() || label->text().isEmpty() ||
            (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text())))
            continue;
        const QString text = label->text();
        const int room = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
        if (TextWidth(label->fontMetrics(), text) > room)
            faults.push_back(Where(window, label) + ": \"" + text.toStdString() + "\" is cut (" +
                             std::to_string(TextWidth(label->fontMetrics(), text)) + " > " + std::to_string(room) +
                             ")");
        // A caption that stands twice on one page, once without a box beside
        // it, names a box that is not there. (A status bar's panels show
        // values, which may well agree.)
        const QString caption = text.trimmed();
        if (caption.size() > 3 && !qobject_cast<QStatusBar*>(label->parentWidget())) {
            const auto [it, first] = captions.emplace(std::pair{label->parentWidget(), caption}, label);
            if (!first && (!HasBoxBeside(label) || !HasBoxBeside(it->second)))
                faults.push_back(Where(window, HasBoxBeside(label) ? it->second : label) + ": \"" +
                                 caption.toStdString() + "\" stands without a box, beside the same caption that has one");
        }
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible())
            continue;
        // Qt's own parts (a tab bar's scroll arrows) draw an arrow.
        auto* tool = qobject_cast<QToolButton*>(button);
        if (tool != nullptr && tool->arrowType() != Qt::NoArrow)
            continue;
        if (button->text().isEmpty() && button->icon().isNull()) {
            faults.push_back(Where(window, button) + ": a button without caption or icon");
            continue;
        }
        if (tool != nullptr || button->text().isEmpty())
            continue;
        const QString text = Shown(button->text());
        const int room = CaptionRoom(button);
        if (TextWidth(button->fontMetrics(), text) > room)
            faults.push_back(Where(window, button) + ": \"" + text.toStdString() + "\" is cut (" +
                             std::to_string(TextWidth(button->fontMetrics(), text)) + " > " + std::to_string(room) +
                             ")");
    }
    // Every box says what it holds, and holds something.
    for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
        if (!group->isVisible())
            continue;
        bool holds = false;
        for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            holds = holds || child->isVisible();
        if (group->title().trimmed().isEmpty())
            faults.push_back(Where(window, group) + (holds ? ": a box without caption" : ": a box without title that holds nothing"));
        else if (!holds)
            faults.push_back(Where(window, group) + ": a box that holds nothing");
    }
    return faults;
}

class WindowTexts : public test_support::ProgramWindowsTest {
protected:
    // The hidden test mode: its controls are read too.
    std::vector<std::string> CommandLine() const override { return {"tarvelo", "vaxor"}; }
};

TEST_F(WindowTexts, EveryCaptionShowsWholeEveryButtonSaysWhatItDoesAndNoBoxStandsEmpty)
{
    TForm_CCD_control& main = windows_->Main();
    ASSERT_EQ(CameraFound, 1);
    for (const char* name : test_support::kWindowCommands) {
        QAction* action = main.findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
        QCoreApplication::processEvents();
    }

    // Each window is looked at as it stands, the modal ones too.
    dialogCloser_.stop();
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!qobject_cast<QMenu*>(w) && !w->objectName().startsWith("qt_") && w->windowType() != Qt::ToolTip &&
            w->windowType() != Qt::Popup && !w->objectName().isEmpty())
            windows.emplace_back(w);

    std::vector<std::string> faults;
    int pages = 0;
    for (const QPointer<QWidget>& window : windows) {
        if (!window) continue;
        // Shown, not run: a modal window's own loop would wait for a user.
        window->setWindowModality(Qt::NonModal);
        window->showNormal();
        QCoreApplication::processEvents();
        auto look = [&] {
            ++pages;
            for (std::string& fault : Faults(window)) faults.push_back(std::move(fault));
        };
        const auto tabs = window->findChildren<QTabWidget*>();
        if (tabs.isEmpty()) {
            look();
            continue;
        }
        for (QTabWidget* pageControl : tabs)
            for (int page = 0; page < pageControl->count(); ++page) {
                if (!pageControl->isTabVisible(page)) continue;
                pageControl->setCurrentIndex(page);
                QCoreApplication::processEvents();
                look();
                // A tab shown opens onto something.
                bool holds = false;
                for (QWidget* child : pageControl->widget(page)->findChildren<QWidget*>())
                    holds = holds || child->isVisible();
                if (!holds)
                    faults.push_back(Where(window, pageControl) + ": the page \"" +
                                     pageControl->tabText(page).toStdString() + "\" holds nothing");
            }
    }
    EXPECT_GE(windows.size(), 20u);
    EXPECT_GE(pages, 30);
    std::string report;
    for (const std::string& fault : faults) report += fault + "\n";
    EXPECT_EQ(report, "");
}

// The program's boxes on the screen, as a user meets them: the boxes are
// the program's own (Qt's), only the file dialogs are answered here.
class ScreenNotifier final : public platform::Notifier {
public:
    void Message(const std::string& text, const std::string& caption, platform::DialogKind kind) override
    {
        qt.Message(text, caption, kind);
    }
    void Notice(const std::string& text, const std::string& caption, platform::DialogKind kind) override
    {
        qt.Notice(text, caption, kind);
    }
    int Question(const std::string& text, const std::string& caption, platform::DialogButtons buttons,
                 platform::DialogKind kind) override
    {
        return qt.Question(text, caption, buttons, kind);
    }
    platform::InputAnswer Input(const std::string& caption, const std::string& prompt,
                                const std::string& defaultValue) override
    {
        return qt.Input(caption, prompt, defaultValue);
    }
    platform::FileDialogAnswer OpenFile(const platform::FileDialogRequest&) override { return {true, file}; }
    platform::FileDialogAnswer SaveFile(const platform::FileDialogRequest&) override { return {true, file}; }
    platform::FileDialogAnswer SelectFolder(const std::string&, const std::string&) override { return {}; }

    platform::QtNotifier qt;
    std::string file;
};

// A box the image's start shows from its read-out stands above the window
// the start brings up after it: "Check Settings First" above the settings
// it opens, "Start Image" above the control image the scan fills the
// screen with. Each is then the box of that window, not one left behind it.
TEST_F(WindowTexts, ABoxOfAnImagesStartStandsAboveTheWindowTheStartOpens)
{
    TForm_CCD_control& main = windows_->Main();
    ASSERT_EQ(CameraFound, 1);
    ScreenNotifier screen;
    screen.qt.SetParent(&main);
    screen.file = folder_ + "images/start.fit";
    platform::InstallNotifier(&screen);
    // Lines slow enough that the scan still runs when its window is up.
    test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.05, 40, 4);
    Sett1->NumberOfLinesToRead = 40 + 4 + 20;
    Sett1->UseFit = 1;
    ASSERT_NE(FormSettings, nullptr);
    ASSERT_NE(Form_Image, nullptr);
    const auto settle = [] {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };

    const struct {
        const char* box;
        int settingsChecked;
        QWidget* above;
    } cases[] = {
        {"Check Settings First", 0, FormSettings},
        {"Start Image", 1, Form_Image},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        FormSettings->hide();
        Form_Image->hide();
        main.activateWindow();
        settle();
        core::SettingsChecked = c.settingsChecked;
        main.findChild<QPushButton*>("Button6")->click();
        // Looked at once the window has come up after the box (the scan
        // goes on meanwhile; its end says so in a box of its own).
        QElapsedTimer waited;
        waited.start();
        const auto standing = [&] {
            QMessageBox* box = screen.qt.StandingNotice();
            return box != nullptr && box->text().contains(c.box) && c.above->isVisible() ? box : nullptr;
        };
        while (standing() == nullptr && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
        QMessageBox* box = standing();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->parentWidget(), c.above);
        EXPECT_TRUE(test_support::WaitForTheImageEnd());
        if (QMessageBox* last = screen.qt.StandingNotice()) last->button(QMessageBox::Ok)->click();
        settle();
    }
    EXPECT_TRUE(std::filesystem::exists(folder_ + "images/start.fit"));
    platform::InstallNotifier(&notifier_);
}

// A fixed line time stays what is used after a restart, and the settings
// show it: its box is filled from the settings whenever the window shows,
// not only when the time is derived anew.
TEST_F(WindowTexts, AfterARestartTheSettingsShowTheFixedLineTimeInUse)
{
    const auto openSettings = [this] {
        windows_->Main().findChild<QAction*>("Settings1")->trigger();
        QCoreApplication::processEvents();
        return FormSettings;
    };
    TFormSettings* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    auto* fixed = settings->findChild<QCheckBox*>("CheckBox5");
    // "Seconds per line will not be calculated anymore": yes.
    notifier_.QueueAnswer(platform::IDYES);
    if (!fixed->isChecked()) fixed->click();
    settings->findChild<QLineEdit*>("Edit1")->setText("0.4");
    ASSERT_EQ(Sett1->SelectedSecPerLineFixed, 1);
    ASSERT_DOUBLE_EQ(Sett1->SecPerLine, 0.4);

    // The program ends (saving its settings) and starts again.
    windows_.reset();
    ASSERT_EQ(Sett1, nullptr);
    windows_ = std::make_unique<ProgramWindows>();
    ASSERT_EQ(Sett1->SelectedSecPerLineFixed, 1);
    ASSERT_DOUBLE_EQ(Sett1->SecPerLine, 0.4);
    settings = openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->findChild<QCheckBox*>("CheckBox5")->isChecked());
    EXPECT_EQ(settings->findChild<QLineEdit*>("Edit1")->text().toStdString(), "0.4");
    // Shown again (a page, a minimised window restored): still the time in use.
    settings->showMinimized();
    settings->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(settings->findChild<QLineEdit*>("Edit1")->text().toStdString(), "0.4");
    EXPECT_DOUBLE_EQ(Sett1->SecPerLine, 0.4);
}

// The cooler's status shows what the camera answered last: a failure the
// camera gave stands until a later command or query succeeds, and an image
// reports the cooler's answer at its end, never a failure from before it.
TEST_F(WindowTexts, ACoolerFailureShownIsReplacedByTheCamerasNextAnswer)
{
    TForm_CCD_control& main = windows_->Main();
    ASSERT_EQ(CameraFound, 1);
    main.findChild<QAction*>("MenuItemSettingsTemperatuer1")->trigger();
    ASSERT_NE(FormTemperature, nullptr);
    const auto panel = [] { return FormTemperature->StatusBar1Panel1->text().toStdString(); };
    const auto lastError = [&main] { return main.findChild<QLabel*>("Label5")->text().toStdString(); };
    // The status refresh asks the camera twice; both answers are refused.
    const auto refusedQueries = [] {
        driver::FaultRule rule;
        rule.command = sbig::CC_QUERY_TEMPERATURE_STATUS;
        rule.count = 2;
        rule.error = sbig::CE_SHARE_ERROR;
        driver::CurrentSimDriver().AddFault(rule);
        FormTemperature->Timer1Timer();
    };

    refusedQueries();
    ASSERT_NE(panel().find("SHARE_ERROR"), std::string::npos) << panel();
    FormTemperature->Edit1->setText("-10");
    FormTemperature->Button1Click();
    EXPECT_EQ(TemperatureClass1->LastResult(), 0);
    EXPECT_EQ(panel(), "");

    // A refused entry is the window's own text: an answer does not take it.
    FormTemperature->Edit1->setText("cold");
    FormTemperature->Button1Click();
    const std::string refusedEntry = panel();
    EXPECT_NE(refusedEntry.find("Setpoint refused"), std::string::npos) << refusedEntry;
    FormTemperature->Timer1Timer();
    EXPECT_EQ(panel(), refusedEntry);

    // Through a scan that freezes the cooler: its start and its end report
    // what the camera answered then.
    refusedQueries();
    ASSERT_NE(panel().find("SHARE_ERROR"), std::string::npos) << panel();
    core::InterpreterActive = 1;
    core::SettingsChecked = 1;
    test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 40, 4);
    Sett1->NumberOfLinesToRead = 40 + 4 + 20;
    Sett1->FreezeCooler = 1;
    main.findChild<QPushButton*>("Button6")->click();
    EXPECT_TRUE(test_support::WaitForTheImageEnd());
    QCoreApplication::processEvents();
    core::InterpreterActive = 0;
    EXPECT_EQ(lastError().find("SHARE_ERROR"), std::string::npos) << lastError();
    FormTemperature->Timer1Timer();
    EXPECT_EQ(panel(), "");
}

} // namespace

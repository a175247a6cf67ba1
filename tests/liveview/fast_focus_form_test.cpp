// The Focus Form: its controls and menus under their names and captions,
// "Start" and "ESC" on the stop flag, the colour commands through the colour
// dialog and the reset question, the help text, the "View:" ticks laying
// the window out again, the picture shown as drawn (so a covered window
// repaints), and the settings file written when the window goes.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <string>

#include "core/shared_globals.h"
#include "liveview/fast_focus_form.h"
#include "platform/notifier.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"

namespace {

// Drives the real form window in tests: each test triggers its menu actions and buttons, then
// reads the result from the form's display object, the shared stop flag or the recorded messages.
// A fresh form is built per test after the application object and program folder are in place,
// since the form reads its settings file while it is constructed. Destroying the form writes that
// file, so one test ends the form itself and builds a second one. The stop flag is global and is
// cleared around every test.
class FocusFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::App();
        folder = test_support::PreparedProgramFolder();
        core::InterpreterActive = 0;
        core::StopFlag = 0;
        form = std::make_unique<TFocusForm1>();
        form->resize(700, 520);
        form->show();
        // Delivers the pending show and resize events, so the tests start from a window already
        // laid out.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        form.reset();
        core::StopFlag = 0;
    }
    QAction* Item(const char* name) { return form->findChild<QAction*>(name); }

    std::string folder;
    // Declared before the scope object that refers to it, so it is destroyed after it.
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped{notifier};
    std::unique_ptr<TFocusForm1> form;
};

TEST_F(FocusFormTest, ControlsAndMenusStandUnderTheirNamesAndCaptions)
{
    EXPECT_EQ(FocusForm1, form.get());
    EXPECT_EQ(form->windowTitle().toStdString(), "Focus Form");
    const std::pair<const char*, const char*> labels[] = {{"Label1", "FWHM"}, {"Label2", "Moment"}, {"Label3", "Peak"}};
    for (const auto& [name, text] : labels) {
        auto* label = form->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text().toStdString(), text);
        EXPECT_EQ(label->font().pixelSize(), 21);
        EXPECT_TRUE(label->isVisible()) << name;
    }
    EXPECT_EQ(form->Button10->text().toStdString(), "Start");
    EXPECT_EQ(form->Button11->text().toStdString(), "ESC");
    const std::pair<const char*, const char*> items[] = {
        {"Background1", "Background"}, {"Segments1", "Segments"}, {"Form1", "Form"}, {"ResetColors1", "Reset Colors"},
        {"FWHM1", "FWHM"},   {"Moment1", "Moment"},   {"Peak1", "Peak"}, {"Profile1", "Profile"},
        {"Init1", "Init"},   {"Test1", "Test"},       {"Help2", "Help"}, {"N1", ""},
        {"Hide1", "Hide"},
    };
    for (const auto& [name, caption] : items) {
        ASSERT_NE(Item(name), nullptr) << name;
        EXPECT_EQ(Item(name)->text().toStdString(), caption) << name;
    }
    for (const char* view : {"FWHM1", "Moment1", "Peak1", "Profile1"}) EXPECT_TRUE(Item(view)->isChecked()) << view;
    std::vector<std::string> bar;
    for (QAction* a : form->menuBar()->actions()) bar.push_back(a->text().toStdString());
    EXPECT_EQ(bar, (std::vector<std::string>{"Color", "View:", "Init", "Test", "Help", "", "Hide"}));
}

TEST_F(FocusFormTest, StartClearsTheStopFlagAndRunsTheSearchEscSetsIt)
{
    int runs = 0;
    // Stands in for the real search and runs inside the click on "Start". The flag goes 1, then 0
    // on entry, then 1 from "ESC"; the final check proves that "Start" does not clear it again
    // once the search returns.
    form->StartFastSearchAndFocus = [&] {
        ++runs;
        EXPECT_EQ(core::StopFlag, 0);
        form->Button11->click();
    };
    core::StopFlag = 1;
    form->Button10->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(core::StopFlag, 1);
}

TEST_F(FocusFormTest, ColourCommandsTakeTheDialogsColourAndResetAsksFirst)
{
    // The dialog stub captures this by reference, so each new value is what the next colour
    // command receives; an empty optional plays the cancelled dialog.
    std::optional<QColor> answer = QColor(255, 0, 0);
    form->ChooseColor = [&](const QColor&) { return answer; };
    Item("Background1")->trigger();
    // TColor keeps red in the low byte, so QColor(255, 0, 0) becomes 0x0000FF and pure blue
    // becomes 0xFF0000.
    EXPECT_EQ(form->Display().BackgroundColor, 0x0000FF);
    EXPECT_EQ(form->Display().PeakNumber->BackgroundColor(), 0x0000FF);
    answer = QColor(0, 0, 255);
    Item("Segments1")->trigger();
    EXPECT_EQ(form->Display().SegmentColor, 0xFF0000);
    EXPECT_EQ(form->Display().FWHMNumber->SegmentColor(), 0xFF0000);
    // A cancelled dialog leaves the button face as it is.
    answer = std::nullopt;
    Item("Form1")->trigger();
    EXPECT_EQ(form->Display().FormColor, kClBtnFace);
    answer = QColor(0, 255, 0);
    Item("Form1")->trigger();
    EXPECT_EQ(form->Display().FormColor, 0x00FF00);

    // The answer must be queued before the trigger, because the question is asked while the
    // command runs. "No" has to leave the red background in place.
    notifier.QueueAnswer(platform::IDNO);
    Item("ResetColors1")->trigger();
    EXPECT_EQ(notifier.Texts().back(), "Reset colors ??");
    EXPECT_EQ(form->Display().BackgroundColor, 0x0000FF);
    notifier.QueueAnswer(platform::IDYES);
    Item("ResetColors1")->trigger();
    EXPECT_EQ(form->Display().BackgroundColor, kClWhite);
    EXPECT_EQ(form->Display().SegmentColor, kClBlack);
    EXPECT_EQ(form->Display().FormColor, kClBtnFace);

    Item("Help2")->trigger();
    EXPECT_EQ(notifier.Texts().back(), TFocusForm1::kHelpText);
    EXPECT_EQ(std::string(TFocusForm1::kHelpText).substr(0, 31), " Use this Form to focus fast, \n");
}

TEST_F(FocusFormTest, ViewItemsLayTheWindowOutAgainAndThePictureIsShownAsDrawn)
{
    Item("FWHM1")->trigger();
    EXPECT_FALSE(form->Display().Views[0]);
    EXPECT_FALSE(form->Label1->isVisible());
    EXPECT_TRUE(form->Label2->isVisible());
    // Three views remain, which gives the factor 1.3, and the Moment number moves up to the top
    // edge that FWHM held.
    EXPECT_EQ(form->Display().LayoutFactor, 1.3);
    EXPECT_EQ(form->Display().MomentNumber->Top(), 0);

    Item("Test1")->trigger();
    QWidget* picture = form->findChild<QWidget*>("FocusPicture");
    ASSERT_NE(picture, nullptr);
    // Hidden and shown again (as when covered), the window shows the picture.
    form->hide();
    form->show();
    QCoreApplication::processEvents();
    // Converted to RGB32 so that pixel() reports opaque values, whatever format the grab came in.
    const QImage shown = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage& drawn = form->Picture();
    // Digit 6 is the last of the number's seven; sampling every third pixel of its cell is enough
    // to compare the window with the drawn picture.
    const TRect digit = form->Display().MomentNumber->Digit(6).DigitCell();
    int same = 0, total = 0;
    for (int y = digit.Top; y < digit.Bottom; y += 3)
        for (int x = digit.Left; x < digit.Right; x += 3) {
            ++total;
            same += shown.pixel(x, y) == drawn.pixel(x, y) ? 1 : 0;
        }
    EXPECT_EQ(same, total);
}

TEST_F(FocusFormTest, SettingsFileIsWrittenWhenTheWindowGoes)
{
    Item("Profile1")->trigger();
    form->ChooseColor = [](const QColor&) { return std::optional<QColor>(QColor(1, 2, 3)); };
    Item("Background1")->trigger();
    form.reset();
    const std::string bytes = test_support::ReadBytes(folder + "set/SettFocusForm.ini");
    // Three colours and four view flags, four bytes each: 7 x 4 = 28.
    ASSERT_EQ(bytes.size(), 28u);
    // Colour 0x030201 is stored low byte first. The explicit length 4 keeps the closing zero byte
    // in the expected string.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x02\x03\x00", 4));
    // Offset 24 holds the seventh value, the Profile flag, which is zero after the untick.
    EXPECT_EQ(bytes.substr(24, 4), std::string(4, '\0'));

    // A second form in the same folder must read back what the first one wrote.
    form = std::make_unique<TFocusForm1>();
    EXPECT_FALSE(Item("Profile1")->isChecked());
    EXPECT_EQ(form->Display().SettingsLoaded, 1);
    EXPECT_EQ(form->Display().BackgroundColor, 0x030201);
}

} // namespace

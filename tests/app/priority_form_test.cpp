// The priority window on the offscreen platform: the presets, the choice
// for imaging and the Get/Set buttons, on a fake platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/priority.h"
#include "app/priority_form.h"
#include "core/settings.h"
#include "platform/notifier.h"
#include "platform/priority.h"

namespace {

// Drives the priority window through its buttons, found by object name, and checks what each click
// leaves in the settings, in the window's labels and boxes, and in the fake platform. Every test
// gets its own settings, fake and window, so a change made by one test can't reach the next. The
// window works on pointers to the fixture's priority object and settings, so both must outlive it.
class PriorityFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // must be static, not locals. One application serves the whole process, since Qt allows no
        // second.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    }
    void SetUp() override
    {
        // Filled in before the window is built. Both flags start true and both names differ from
        // either preset's, so the preset test sees real changes.
        settings.UseThreadPriority = true;
        settings.UsePriorityClass = true;
        settings.ThreadPriority = "THREAD_PRIORITY_HIGHEST";
        settings.PriorityClass = "HIGH_PRIORITY_CLASS";
        form = std::make_unique<TPriorityForm1>(&priority, &settings);
        form->show();
    }
    void Click(const char* name) { form->findChild<QPushButton*>(name)->click(); }

    // Order matters: members are destroyed in reverse, so the window goes first, while the objects
    // it points to still exist.
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    platform::FakePriorities fake;
    TPriority priority{fake};
    TSetting settings;
    std::unique_ptr<TPriorityForm1> form;
};

TEST_F(PriorityFormTest, ShowsTheSettingsWhenActivated)
{
    EXPECT_EQ(form->windowTitle(), "Priority Form");
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->Label5->text(), "THREAD_PRIORITY_HIGHEST");
    EXPECT_EQ(form->Label6->text(), "HIGH_PRIORITY_CLASS");
}

TEST_F(PriorityFormTest, DriftScanPresetSwitchesBothOffAndFastScanOn)
{
    Click("Button8");
    EXPECT_FALSE(settings.UseThreadPriority);
    EXPECT_FALSE(settings.UsePriorityClass);
    EXPECT_EQ(settings.ThreadPriority, "THREAD_PRIORITY_NORMAL");
    EXPECT_EQ(settings.PriorityClass, "NORMAL_PRIORITY_CLASS");
    // Pressed after Button8 has cleared both flags, so finding them true shows that this preset
    // sets them itself.
    Click("Button10");
    EXPECT_TRUE(settings.UseThreadPriority);
    EXPECT_TRUE(settings.UsePriorityClass);
    EXPECT_EQ(settings.ThreadPriority, "THREAD_PRIORITY_TIME_CRITICAL");
    EXPECT_EQ(form->Label6->text(), "REALTIME_PRIORITY_CLASS");
}

TEST_F(PriorityFormTest, SetAndGetThroughTheCombos)
{
    form->ComboBox2->setCurrentText("THREAD_PRIORITY_ABOVE_NORMAL");
    EXPECT_TRUE(form->findChild<QLabel*>("Label1")->isVisibleTo(form.get()));
    Click("Button3");
    EXPECT_FALSE(form->findChild<QLabel*>("Label1")->isVisibleTo(form.get()));
    EXPECT_EQ(form->Edit2->text(), "1 = THREAD_PRIORITY_ABOVE_NORMAL");

    // With Realtime refused, the message must start with "Error " (rfind at position 0 is a prefix
    // test) and Edit1 must show the class still in force, 32, not the one chosen.
    fake.RefuseProcess(platform::ProcessPriority::Realtime);
    form->ComboBox1->setCurrentText("REALTIME_PRIORITY_CLASS");
    Click("Button4");
    EXPECT_EQ(notifier.Texts().back().rfind("Error ", 0), 0u);
    EXPECT_EQ(form->Edit1->text(), "32 = NORMAL_PRIORITY_CLASS");

    form->ComboBox1->setCurrentText("IDLE_PRIORITY_CLASS");
    Click("Button6");
    EXPECT_EQ(settings.PriorityClass, "IDLE_PRIORITY_CLASS");
    Click("Button7");
    EXPECT_EQ(fake.Requests.back(), "default");
    EXPECT_EQ(form->Edit2->text(), "0 = THREAD_PRIORITY_NORMAL");
}

} // namespace

namespace {

// The timing test is hidden, and so are the boxes only it fills; every box
// the window shows stands beside the button that fills it.
TEST_F(PriorityFormTest, NoBoxStandsThatNothingShownFills)
{
    // Lets pending layout events run first, because the geometry compared below depends on them.
    QApplication::processEvents();
    for (const char* hidden : {"Button13", "Button14", "Edit3", "ListBox1"})
        EXPECT_FALSE(form->findChild<QWidget*>(hidden)->isVisible()) << hidden;
    const struct {
        const char* box;
        const char* button;
    } filled[] = {{"Edit1", "Button2"}, {"Edit2", "Button1"}};
    for (const auto& [box, button] : filled) {
        auto* edit = form->findChild<QLineEdit*>(box);
        auto* filler = form->findChild<QPushButton*>(button);
        ASSERT_TRUE(edit->isVisible() && filler->isVisible()) << box;
        EXPECT_EQ(filler->geometry().center().y(), edit->geometry().center().y()) << box;
        EXPECT_LT(filler->geometry().right(), edit->geometry().left()) << box;
        // Empty before the click and filled after it, so the text can only come from this button.
        EXPECT_EQ(edit->text(), "");
        Click(button);
        EXPECT_NE(edit->text(), "") << box;
    }
}

} // namespace

// The Esc watcher: the key filter notes the release of Esc, Reset forgets
// it, and while a read-out polls no other input reaches the windows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <QElapsedTimer>
#include <QTimer>

#include "app/esc_watcher.h"
#include "app/return_form.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"

namespace {

class EscWatcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    }
    void Key(QWidget& target, int key, QEvent::Type type)
    {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }
};

TEST_F(EscWatcherTest, ReleaseOfEscStopsUntilReset)
{
    TEscBreak esc;
    esc.PollInput = nullptr;
    QPushButton button;
    EXPECT_EQ(esc.Check(), 0);
    Key(button, Qt::Key_Escape, QEvent::KeyPress);
    EXPECT_EQ(esc.Check(), 0);  // pressed, not yet released
    Key(button, Qt::Key_Escape, QEvent::KeyRelease);
    EXPECT_EQ(esc.Check(), 1);
    esc.Enabled = 0;
    EXPECT_EQ(esc.Check(), 0);
    esc.Enabled = 1;
    int returnWindows = 0;
    esc.ShowReturnWindow = [&] { ++returnWindows; };
    esc.Reset();
    EXPECT_EQ(returnWindows, 1);  // the released Esc asks for Return first
    EXPECT_EQ(esc.Check(), 0);
    esc.Reset();
    EXPECT_EQ(returnWindows, 1);
    Key(button, Qt::Key_Escape, QEvent::KeyRelease);
    Key(button, Qt::Key_A, QEvent::KeyPress);
    EXPECT_EQ(esc.Check(), 0);  // the last key event counts
}

TEST_F(EscWatcherTest, WhileThePollRunsOnlyTheKeyIsSeen)
{
    TEscBreak esc;
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    esc.PollInput = [&] {
        const QPointF at(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &press);
        QApplication::sendEvent(&button, &release);
        Key(button, Qt::Key_Escape, QEvent::KeyRelease);
    };
    EXPECT_EQ(esc.Check(), 1);
    EXPECT_EQ(clicks, 0);
}

// Under a script the Return window closes itself after 3 s, switches
// message pumping on and leaves its trace line; without one it waits for
// Return.
TEST_F(EscWatcherTest, ReturnWindowClosesItselfUnderAScriptAndWaitsForReturnOtherwise)
{
    TSetting settings;
    settings.EnableBreak = 0;
    Sett1 = &settings;
    core::StringList trace;
    core::TimerTrace = &trace;
    core::InterpreterActive = 1;
    TEscBreak esc;
    esc.PollInput = nullptr;
    QPushButton button;
    Key(button, Qt::Key_Escape, QEvent::KeyRelease);
    QElapsedTimer waited;
    waited.start();
    esc.Reset();  // modal until the window's own timer closes it
    ASSERT_NE(ReturnForm, nullptr);
    EXPECT_EQ(ReturnForm->windowTitle(), "press Return");
    EXPECT_FALSE(ReturnForm->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_GE(waited.elapsed(), 2500);
    EXPECT_EQ(settings.EnableBreak, 1);
    ASSERT_EQ(trace.Count(), 1);
    EXPECT_EQ(trace[0].rfind("TReturnForm::Timer1Timer(TObject *Sender)", 0), 0u) << trace[0];
    EXPECT_EQ(esc.Check(), 0);

    // No script: the timer leaves the window open; Return closes it.
    core::InterpreterActive = 0;
    settings.EnableBreak = 0;
    QTimer::singleShot(3500, [] {
        ASSERT_TRUE(ReturnForm->isVisible());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(ReturnForm->Button1, &press);
    });
    Key(button, Qt::Key_Escape, QEvent::KeyRelease);
    esc.Reset();
    EXPECT_FALSE(ReturnForm->isVisible());
    EXPECT_EQ(settings.EnableBreak, 0);
    delete ReturnForm;
    core::TimerTrace = nullptr;
    Sett1 = nullptr;
}

} // namespace

// The Esc watcher: the key filter notes the release of Esc, Reset forgets
// it, and while a read-out polls no other input reaches the windows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include "app/esc_watcher.h"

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
    esc.Reset();
    EXPECT_EQ(esc.Check(), 0);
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

} // namespace

/*
 * Checks help popups on a live QApplication: where they are placed, how they look and what closes
 * them. Popups from ShowHelpPopupAt are held through QPointer, which turns null on deletion, so
 * the placing and closing tests call DeleteClosed before they look whether a popup is gone.
 */
#include "core/popup_window.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

class PopupWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv, so they are static to outlive this
        // function.
        static int argc = 1;
        static char name[] = "popup_window_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    // No event loop runs in these tests, so deferred deletions would stay pending; this carries
    // them out at once.
    static void DeleteClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Read anew for each test, after SetUpTestSuite has made sure of the application that
    // primaryScreen needs.
    QRect screen = QGuiApplication::primaryScreen()->geometry();
};

TEST_F(PopupWindowTest, PlacedWithinTheScreenMarginsTopCentreAtThePoint)
{
    // The point (10, 10) is too near the corner, so the popup's top centre is held 250 from the
    // left and 200 from the top.
    QPointer<core::HelpPopupWindow> popup =
        core::ShowHelpPopupAt(nullptr, " Choose a time zone and day light saving time ", 10, 10);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->Text(), " Choose a time zone and day light saving time ");
    EXPECT_EQ(popup->x() + popup->width() / 2, screen.left() + 250);
    EXPECT_EQ(popup->y(), screen.top() + 200);

    popup->PlaceAt(screen.right() + 500, screen.bottom() + 500);
    EXPECT_EQ(popup->x() + popup->width() / 2, screen.left() + screen.width() - 250);
    EXPECT_EQ(popup->y(), screen.top() + screen.height() - 200);
    popup->close();
    DeleteClosed();
    EXPECT_FALSE(popup);
}

TEST_F(PopupWindowTest, LooksAsHelpPopupsDo)
{
    core::HelpPopupWindow popup("text");
    EXPECT_EQ(popup.palette().color(QPalette::Window), QColor(85, 255, 255));
    EXPECT_EQ(popup.palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(popup.layout()->contentsMargins(), QMargins(15, 15, 15, 15));
    auto* label = popup.findChild<QLabel*>("HelpPopupText");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->font().pointSize(), 10);
    EXPECT_TRUE(popup.windowFlags() & Qt::FramelessWindowHint);
    // Tool shares bits with other window types, so the masked value is compared whole.
    EXPECT_EQ(popup.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
}

TEST_F(PopupWindowTest, NewPopupOrClickElsewhereClosesIt)
{
    QPointer<core::HelpPopupWindow> first = core::ShowHelpPopupAt(nullptr, "first", 400, 300);
    QPointer<core::HelpPopupWindow> second = core::ShowHelpPopupAt(nullptr, "second", 400, 300);
    DeleteClosed();
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);

    QWidget elsewhere;
    elsewhere.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), elsewhere.mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&elsewhere, &press);
    DeleteClosed();
    EXPECT_FALSE(second);
}

} // namespace

/*
 * Runs the edit checker against a real QLineEdit, wrapped in a LineEditControl through which the
 * checker reads text and sets the background. The suite needs one QApplication before a widget is
 * built. Each check is then judged by its result, the colour left on the widget and the number
 * stored.
 */
#include "core/edit_confirm_qt.h"

#include <limits>

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

constexpr long double Inf = std::numeric_limits<long double>::infinity();

class EditConfirmQtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and uses argv for its whole life, so these must
        // outlive this function.
        static int argc = 1;
        static char name[] = "edit_confirm_qt_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};

TEST_F(EditConfirmQtTest, LineEditTakesTheCheckersColours)
{
    QLineEdit edit;
    core::LineEditControl control(&edit);
    core::EditConfirm checker(1);
    std::int16_t month = 1;

    const struct {
        const char* text;
        int result;
        QColor background;
    } steps[] = {
        {"7", 1, QColor(255, 255, 255)},
        {"13", 0, QColor(255, 0, 0)},
        {"x", 0, QColor(255, 0, 0)},
        {" 12 ", 1, QColor(255, 255, 255)},
    };
    for (const auto& s : steps) {
        edit.setText(QString::fromLatin1(s.text));
        EXPECT_EQ(checker.ConfirmMonth(control, &month), s.result) << s.text;
        EXPECT_EQ(core::LineEditColor(&edit), s.background) << s.text;
        EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(0, 0, 0));
    }
    EXPECT_EQ(month, 12);

    edit.setText("2105");
    std::int32_t year = 0;
    // 2105 lies within the infinite limits but outside 1998 to 2099: it is accepted and stored,
    // with yellow as the only sign.
    EXPECT_EQ(checker.ConfirmInt(control, &year, -Inf, Inf, 1, 1998, 2099), 1);
    EXPECT_EQ(core::LineEditColor(&edit), QColor(255, 255, 0));
    EXPECT_EQ(year, 2105);
}

TEST_F(EditConfirmQtTest, TextIsReadAsLatin1AndDeletedEditIsHarmless)
{
    auto* edit = new QLineEdit(QString::fromLatin1("12\xB0"));
    core::LineEditControl control(edit);
    EXPECT_EQ(control.GetText(), "12\xB0");
    delete edit;
    // The control outlives its widget here, and must notice the deletion rather than use the old
    // pointer.
    EXPECT_EQ(control.GetText(), "");
    control.SetColor(core::clRed);  // no edit any more: nothing to colour
}

} // namespace

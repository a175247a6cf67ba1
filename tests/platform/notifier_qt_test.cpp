#include "platform/notifier_qt.h"

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace platform {
namespace {

class QtNotifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_platform_notifier_qt_test";
            static char* argv[] = {name, nullptr};
            static QApplication app(argc, argv);
        }
    }

    // Acts on the next modal dialog once it shows; gives up after a while
    // so a dialog that never appears cannot hang the test.
    void WhenDialogShows(std::function<void(QWidget*)> act)
    {
        auto* timer = new QTimer(qApp);
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog || ++*tries > 500) {
                timer->stop();
                timer->deleteLater();
                if (dialog)
                    act(dialog);
            }
        });
        timer->start(10);
    }

    static void Click(QWidget* dialog, QMessageBox::StandardButton which)
    {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->button(which), nullptr);
        box->button(which)->click();
    }

    QtNotifier notifier_;
};

TEST_F(QtNotifierTest, QuestionsAnswerWithTheProgramsValues)
{
    struct Case {
        DialogButtons buttons;
        QMessageBox::StandardButton click;
        int expected;
    } cases[] = {
        {DialogButtons::YesNo, QMessageBox::Yes, IDYES},
        {DialogButtons::YesNo, QMessageBox::No, IDNO},
        {DialogButtons::YesNoCancel, QMessageBox::Cancel, IDCANCEL},
        {DialogButtons::OkCancel, QMessageBox::Ok, IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        QString shownText, shownCaption;
        WhenDialogShows([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            shownText = box->text();
            shownCaption = box->windowTitle();
            Click(dialog, c.click);
        });
        EXPECT_EQ(notifier_.Question(" Shut down temperature regulation  ?", "Caption \xe9",
                                     c.buttons, DialogKind::Warning),
                  c.expected);
        EXPECT_EQ(shownText, QString(" Shut down temperature regulation  ?"));
        EXPECT_EQ(shownCaption, QString::fromUtf8("Caption \xc3\xa9"));
    }
}

TEST_F(QtNotifierTest, EscapeOnAYesNoQuestionIsNo)
{
    WhenDialogShows([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    EXPECT_EQ(notifier_.Question("q", "", DialogButtons::YesNo, DialogKind::Confirmation), IDNO);
}

// A question whose Yes loses something preselects No: Enter answers No.
TEST_F(QtNotifierTest, YesNoDefaultNoPreselectsNo)
{
    QAbstractButton* preselected = nullptr;
    WhenDialogShows([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        preselected = box->defaultButton();
        if (preselected)
            preselected->click();
        else
            box->reject();
    });
    EXPECT_EQ(notifier_.Question("q", "", DialogButtons::YesNoDefaultNo, DialogKind::Warning), IDNO);
    EXPECT_NE(preselected, nullptr);
}

// Help shows the page of the question's context and leaves the question
// standing; the answer is the button pressed after it.
TEST_F(QtNotifierTest, HelpOfAQuestionShowsItsContextAndTheQuestionStays)
{
    std::vector<int> shown;
    notifier_.SetHelpHandler([&](int context) {
        shown.push_back(context);
        WhenDialogShows([](QWidget* dialog) { Click(dialog, QMessageBox::Yes); });
    });
    WhenDialogShows([](QWidget* dialog) { Click(dialog, QMessageBox::Help); });
    EXPECT_EQ(notifier_.QuestionWithHelp(" shut off the fan ?", "", DialogButtons::YesNoCancel,
                                         DialogKind::Warning, 1531),
              IDYES);
    EXPECT_EQ(shown, std::vector<int>{1531});

    // Without a help page to show the box has no Help button.
    notifier_.SetHelpHandler(nullptr);
    bool hasHelp = true;
    WhenDialogShows([&](QWidget* dialog) {
        hasHelp = qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Help) != nullptr;
        Click(dialog, QMessageBox::No);
    });
    EXPECT_EQ(notifier_.QuestionWithHelp("q", "", DialogButtons::YesNoCancel, DialogKind::Warning, 1531), IDNO);
    EXPECT_FALSE(hasHelp);
}

TEST_F(QtNotifierTest, MessageShowsItsText)
{
    QString shown;
    WhenDialogShows([&](QWidget* dialog) {
        shown = qobject_cast<QMessageBox*>(dialog)->text();
        Click(dialog, QMessageBox::Ok);
    });
    notifier_.Message(" Temperature regulation is off", "", DialogKind::Information);
    EXPECT_EQ(shown, QString(" Temperature regulation is off"));
}

TEST_F(QtNotifierTest, ANoticeReturnsAtOnceAndItsBoxStaysUntilItsOk)
{
    notifier_.Notice(" An image is being taken ", "", DialogKind::Information);
    QMessageBox* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            shown = box;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QString(" An image is being taken "));
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QPointer<QMessageBox> box = shown;
    shown->button(QMessageBox::Ok)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());  // freed once closed
}

TEST_F(QtNotifierTest, InputBoxGivesTheTextOrItsDefault)
{
    WhenDialogShows([](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        input->setTextValue(QString::fromUtf8("Town=K\xc3\xb6ln"));
        input->accept();
    });
    InputAnswer typed = notifier_.Input("Delete all Servers except:", "Name=Value  or Help", "Help");
    EXPECT_TRUE(typed.ok);
    EXPECT_EQ(typed.value, "Town=K\xf6ln");

    WhenDialogShows([](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        input->setTextValue("something");
        input->reject();
    });
    InputAnswer cancelled = notifier_.Input("c", "p", "Help");
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.value, "Help");
}

} // namespace
} // namespace platform

#include "platform/notifier_qt.h"

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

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
            // Never destroyed, as in the other window tests: at exit the
            // input devices the window system made are gone before it.
            new QApplication(argc, argv);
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

// Every kind of box the notifier shows, each as a caller asks for it. A kind
// added to the notifier belongs here, so the rules below hold for it too.
struct BoxKind {
    const char* name;
    bool modal;  // the caller waits for it
    std::function<void(QtNotifier&, const std::string& title)> ask;
};

const std::vector<BoxKind>& BoxKinds()
{
    static const std::vector<BoxKind> kinds = {
        {"Message", true, [](QtNotifier& n, const std::string& t) { n.Message("text", t, DialogKind::Information); }},
        {"Notice", false, [](QtNotifier& n, const std::string& t) { n.Notice("text", t, DialogKind::Information); }},
        {"Question", true,
         [](QtNotifier& n, const std::string& t) { n.Question("text", t, DialogButtons::YesNo, DialogKind::Warning); }},
        {"QuestionWithHelp", true,
         [](QtNotifier& n, const std::string& t) {
             n.QuestionWithHelp("text", t, DialogButtons::YesNoCancel, DialogKind::Warning, 1531);
         }},
        {"Input", true, [](QtNotifier& n, const std::string& t) { n.Input(t, "prompt", "value"); }},
        {"OpenFile", true, [](QtNotifier& n, const std::string& t) { n.OpenFile({t, "/tmp", "All|*.*", "", ""}); }},
        {"SaveFile", true, [](QtNotifier& n, const std::string& t) { n.SaveFile({t, "/tmp", "All|*.*", "", ""}); }},
        {"SelectFolder", true, [](QtNotifier& n, const std::string& t) { n.SelectFolder(t, "/tmp"); }},
    };
    return kinds;
}

class BoxRules : public QtNotifierTest {
protected:
    void SetUp() override
    {
        main_.setObjectName("main");
        main_.setWindowTitle("main");
        main_.resize(300, 200);
        asking_.setObjectName("asking");
        asking_.setWindowTitle("asking");
        asking_.resize(300, 200);
        notifier_.SetParent(&main_);
        notifier_.SetHelpHandler([](int) {});
    }

    // Makes `window` the one the user works in.
    static void Activate(QWidget& window)
    {
        window.show();
        window.activateWindow();
        for (int i = 0; i < 200 && QApplication::activeWindow() != &window; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(QApplication::activeWindow(), &window);
    }

    // The box `kind` shows with `title`: its owner, its width, its picture
    // saved under `picture` (when not empty); the box is then answered.
    struct Shown {
        QWidget* owner = nullptr;
        int width = 0;
        bool shown = false;
    };
    Shown Show(const BoxKind& kind, const std::string& title, const std::string& picture = "")
    {
        Shown seen;
        const auto look = [&](QWidget* box) {
            seen.shown = true;
            seen.owner = box->parentWidget();
            seen.width = box->width();
            if (!picture.empty())
                box->grab().save(QString::fromStdString(picture));
        };
        if (kind.modal) {
            WhenDialogShows([&](QWidget* box) {
                look(box);
                qobject_cast<QDialog*>(box)->reject();
            });
            kind.ask(notifier_, title);
        } else {
            kind.ask(notifier_, title);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    look(box);
                    box->close();
                }
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return seen;
    }

    QWidget main_;
    QWidget asking_;
};

// A box belongs to the window that asked and stands above it: the window the
// user works in, or the modal dialog that is open; the program's main window
// only when no window of the program is active. No box pulls the main window
// over the window that asked.
TEST_F(BoxRules, EveryBoxBelongsToTheWindowThatAsked)
{
    main_.show();
    Activate(asking_);
    for (const BoxKind& kind : BoxKinds()) {
        SCOPED_TRACE(kind.name);
        Activate(asking_);
        const Shown seen = Show(kind, "a box");
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.owner, &asking_);
    }

    // Over a modal dialog (a settings form), the dialog owns the box.
    QDialog dialog(&main_);
    dialog.setObjectName("dialog");
    for (const BoxKind& kind : BoxKinds()) {
        SCOPED_TRACE(kind.name);
        Shown seen;
        QTimer::singleShot(0, &dialog, [&] {
            seen = Show(kind, "a box");
            dialog.reject();
        });
        dialog.exec();
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.owner, &dialog);
    }

    // A notice still standing owns no box: the window it stands over does.
    Activate(asking_);
    notifier_.Notice("standing", "", DialogKind::Information);
    QMessageBox* notice = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            notice = box;
    ASSERT_NE(notice, nullptr);
    Activate(*notice);
    ASSERT_EQ(notice->parentWidget(), &asking_);
    const Shown overNotice = Show(BoxKinds()[0], "a box");
    EXPECT_EQ(overNotice.owner, &asking_);
    notice->close();

    // Nor does a question waiting: a box asked meanwhile (by a timer)
    // belongs to the window the question stands over, and outlives it.
    Activate(asking_);
    Shown meanwhile;
    WhenDialogShows([&](QWidget* question) {
        meanwhile = Show(BoxKinds()[0], "meanwhile");
        Click(question, QMessageBox::No);
    });
    notifier_.Question("q", "", DialogButtons::YesNo, DialogKind::Confirmation);
    ASSERT_TRUE(meanwhile.shown);
    EXPECT_EQ(meanwhile.owner, &asking_);

    // No window of the program active: the main window.
    asking_.hide();
    main_.hide();
    for (int i = 0; i < 200 && QApplication::activeWindow() != nullptr; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    const Shown alone = Show(BoxKinds()[0], "a box");
    EXPECT_EQ(alone.owner, &main_);
}

// A notice stands until its OK, above whatever window the program brings up
// after it: the window a step opens (the settings after "Check Settings
// First"), the one a scan fills the screen with, the one the user turns
// to. That window takes the notice over; a modal dialog, a box or a window
// already its owner do not, and the notice never goes with a window that
// is gone.
TEST_F(BoxRules, ANoticeStandsAboveEveryWindowShownAfterIt)
{
    QWidget later;
    later.setObjectName("later");
    later.setWindowTitle("later");
    later.resize(400, 300);
    const auto settle = [] {
        for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    main_.show();
    Activate(asking_);
    notifier_.Notice("Check Settings First", "", DialogKind::Information);
    QPointer<QMessageBox> notice = notifier_.StandingNotice();
    ASSERT_TRUE(notice);
    ASSERT_EQ(notice->parentWidget(), &asking_);

    const struct {
        const char* step;
        std::function<void()> act;
        QWidget* owner;
    } steps[] = {
        {"a window shown after the notice", [&] { later.show(); }, &later},
        {"the user turns to another window", [&] { main_.activateWindow(); }, &main_},
        {"the owner activated again", [&] { main_.activateWindow(); }, &main_},
        {"shown, raised and activated", [&] { later.hide(); settle(); later.showNormal(); later.raise(); later.activateWindow(); }, &later},
        {"a second notice takes the first one's place", [&] {
             notifier_.Notice("Start Image", "", DialogKind::Information);
             asking_.activateWindow();
         }, &asking_},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        settle();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notifier_.StandingNotice(), notice.data());
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->parentWidget(), step.owner);
    }
    EXPECT_EQ(notice->text(), QString("Start Image"));

    // A modal dialog shown meanwhile is answered first: it takes nothing.
    QDialog modal(&main_);
    modal.setObjectName("modal");
    QTimer::singleShot(0, &modal, [&] {
        settle();
        modal.reject();
    });
    modal.exec();
    settle();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->parentWidget(), &asking_);

    // Answered, it is gone; a window shown afterwards finds none.
    notice->button(QMessageBox::Ok)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(notice.isNull());
    later.hide();
    later.show();
    settle();
    EXPECT_EQ(notifier_.StandingNotice(), nullptr);
}

// A box is as wide as its title needs beside a title bar's icon and
// buttons, whatever its text: no title is cut. Pictures of the boxes go to
// test-output/windows/.
TEST_F(BoxRules, EveryBoxIsWideEnoughForItsTitle)
{
    const std::string out = test_support::OutputFolder("windows");
    Activate(asking_);
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const std::string titles[] = {" Name of the shortcut", "Temperature regulation, shut down ?",
                                  "Show Fits Header", "Goto label, test only"};
    for (const BoxKind& kind : BoxKinds()) {
        // File dialogs are the desktop's, wide by their own design.
        if (std::string(kind.name).find("File") != std::string::npos || std::string(kind.name) == "SelectFolder")
            continue;
        for (const std::string& title : titles) {
            SCOPED_TRACE(std::string(kind.name) + ": " + title);
            Activate(asking_);
            const std::string picture = title == titles[1] ? out + "box_" + kind.name + ".png" : "";
            const Shown seen = Show(kind, title, picture);
            ASSERT_TRUE(seen.shown);
            // The title, bold as title bars write it, and three buttons of 32 pixels.
            EXPECT_GE(seen.width, metrics.horizontalAdvance(QString::fromLatin1(title.c_str())) + 3 * 32);
            EXPECT_GE(seen.width, TitleBarWidth(QString::fromLatin1(title.c_str())));
        }
    }
}

} // namespace
} // namespace platform

// The interpreter window on the offscreen platform with the real engine: the
// run loop's states, single steps, stops, errors, and script events run
// through the program's script host. A test command layer stands for the application commands: "WaitForSec" sets the busy flag
// and arms Timer5 as the waits do; "TakeZivorOrodImage" raises the events
// of a drift scan inside its line.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "core/caller.h"
#include "core/help_window.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/shell.h"
#include "script/command_table.h"
#include "script/event_list.h"
#include "script/events_window.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/script_host_qt.h"
#include "tests/qt_application.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

class TestLayer : public script::CommandExecutor {
public:
    std::string Execute(const std::string& name, const std::vector<std::string>& args) override
    {
        calls.push_back(name);
        if (name == "WaitForSec") {
            core::InterpreterBusy = 1;
            Timer5.start(1000);
        } else if (name == "TakeZivorOrodImage") {
            for (const char* event : {"StartImage", "StartZivorOrodImage", "EndImage", "EndZivorOrodImage"}) {
                events.push_back(event);
                core::RaiseScriptEvent(event);
            }
        } else if (name == "TakeStandardImage") {
            // The exposure runs on under its timer; its start event is
            // raised inside the line, after the busy flag was set.
            core::InterpreterBusy = 1;
            Timer5.start(1000);
            core::RaiseScriptEvent("StartStandardImage");
        } else if (name == "Message") {
            InterpreterForm1->Runner().Interpreter().LastMessage = args.empty() ? "" : args[0];
        }
        return "0";
    }
    QTimer Timer5;
    std::vector<std::string> calls;
    std::vector<std::string> events;
};

class InterpreterWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
        // The tests' own command that puts a message as the message
        // built-ins do.
        std::ofstream(folder + "command/command.dat", std::ios::app) << "Message=1\r\n";
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
        core::InterpreterSingleStep = 0;
        core::NoMessagesSetting = 0;
        runner = std::make_unique<ScriptRunner>(folder);
        form = std::make_unique<TInterpreterForm1>(*runner);
        InterpreterForm1 = form.get();
        auto owned = std::make_unique<TestLayer>();
        layer = owned.get();
        runner->SetCommandLayer(std::move(owned));
        layer->Timer5.setSingleShot(true);
        QObject::connect(&layer->Timer5, &QTimer::timeout, [] { core::CurrentScriptHost().ContinueRunLoop(); });
        host = std::make_unique<InterpreterScriptHost>(*runner, nullptr);
        core::InstallScriptHost(host.get());
        form->show();
    }
    void TearDown() override
    {
        core::InstallScriptHost(nullptr);
        host.reset();
        form.reset();
        runner.reset();
        core::InterpreterActive = 0;
    }

    void Load(const std::vector<std::string>& lines, const std::string& name = "run.txt")
    {
        core::StringList file{lines};
        ASSERT_TRUE(file.SaveToFile(folder + name));
        ASSERT_EQ(runner->LoadCommandFile(folder + name), 0);
    }
    std::vector<std::string> Processed() const
    {
        const QString text = form->Memo1->toPlainText();
        std::vector<std::string> out;
        if (text.isEmpty()) return out;
        for (const QString& line : text.split('\n')) out.push_back(line.toStdString());
        return out;
    }
    // Lets the waiting line's timer run out at once.
    void FireTimer5()
    {
        ASSERT_TRUE(layer->Timer5.isActive());
        layer->Timer5.stop();
        core::CurrentScriptHost().ContinueRunLoop();
    }
    script::TInter1& Engine() { return runner->Interpreter(); }

    std::string folder;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    std::unique_ptr<ScriptRunner> runner;
    std::unique_ptr<TInterpreterForm1> form;
    TestLayer* layer = nullptr;
    std::unique_ptr<InterpreterScriptHost> host;
};

TEST_F(InterpreterWindow, ARunPassesIdleRunningWaitingRunningIdle)
{
    Load({"nop", "WaitForSec 1", "nop", "end"});
    EXPECT_EQ(form->Label6->text().toStdString(), folder + "run.txt");
    EXPECT_EQ(form->Memo2->toPlainText(), "nop\nWaitForSec 1\nnop\nend");
    EXPECT_FALSE(runner->RunPending());

    form->Button13Click();  // its own button
    EXPECT_EQ(Processed(), (std::vector<std::string>{"nop", "WaitForSec 1"}));
    EXPECT_TRUE(runner->RunPending());
    EXPECT_EQ(core::InterpreterBusy, 1);
    // Its lines were quiet while they ran; its wait sets nothing for the
    // others: the user's own action meanwhile is the user's.
    EXPECT_EQ(core::InterpreterActive, 0);
    EXPECT_FALSE(core::Quiet());
    EXPECT_EQ(form->Label9->text(), "2");

    FireTimer5();
    EXPECT_EQ(Processed(), (std::vector<std::string>{"nop", "WaitForSec 1", "nop", "end"}));
    EXPECT_FALSE(runner->RunPending());
    EXPECT_EQ(core::InterpreterBusy, 0);

    // The ended program: only "end"; the button sets no quiet flag.
    form->Button13Click();
    EXPECT_EQ(Processed().back(), "end");
    EXPECT_EQ(Processed().size(), 5u);
    EXPECT_EQ(core::InterpreterActive, 0);
}

TEST_F(InterpreterWindow, StopHoldsTheRunUntilItsOwnButton)
{
    Load({"nop", "WaitForSec 1", "nop", "end"});
    form->Button13Click();
    form->Button4Click();  // "Stop Interpreter" while the wait runs
    FireTimer5();
    EXPECT_EQ(Processed().size(), 2u) << "a resuming call returns at once while stopped";
    EXPECT_FALSE(runner->RunPending());

    form->Button13Click();
    EXPECT_EQ(Processed(), (std::vector<std::string>{"nop", "WaitForSec 1", "nop", "end"}));
}

TEST_F(InterpreterWindow, SingleStepRunsOneLineAndAResumeOnlyEndsTheStep)
{
    Load({"WaitForSec 1", "nop", "end"});
    form->Button1Click();
    EXPECT_EQ(Processed(), (std::vector<std::string>{"WaitForSec 1"}));
    EXPECT_EQ(core::InterpreterSingleStep, 1);
    FireTimer5();
    EXPECT_EQ(Processed().size(), 1u) << "the timer of a stepped line starts no run";
    EXPECT_EQ(core::InterpreterSingleStep, 0);
    EXPECT_EQ(Engine().LineIndex, 1);

    form->Button1Click();
    form->Button13Click();  // its own button runs normally after a step
    EXPECT_EQ(Processed(), (std::vector<std::string>{"WaitForSec 1", "nop", "end"}));
}

TEST_F(InterpreterWindow, StopOnErrorEndsAfterTheFailingLine)
{
    Load({"nop", "42", "nop", "end"});  // a line with no effect: -8
    form->CheckBox2->setChecked(true);
    form->Button13Click();
    const auto lines = Processed();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(" (error?)"), std::string::npos) << lines[1];
    EXPECT_FALSE(runner->RunPending());
}

TEST_F(InterpreterWindow, RunningPastTheLastLineMarksItAndShowsTheEndText)
{
    Load({"nop"});
    form->Button13Click();
    EXPECT_EQ(Processed(), (std::vector<std::string>{"nop", " (error?)"}));
    EXPECT_NE(form->Edit3->text().toStdString().find("end of command file reached"), std::string::npos);
}

TEST_F(InterpreterWindow, AScriptErrorEndsTheCallAndKeepsTheLine)
{
    Load({"nop", "var x = / 1 0", "nop", "end"});
    form->Button13Click();
    EXPECT_EQ(Engine().LineIndex, 1);
    EXPECT_FALSE(form->Edit3->text().isEmpty());
    EXPECT_EQ(Engine().Errors[Engine().Errors.Count() - 1], form->Edit3->text().toStdString());
    EXPECT_FALSE(runner->RunPending());
    EXPECT_EQ(Processed().size(), 2u);
    // Quiet while the run's flag is set: the box went to nobody.
    EXPECT_TRUE(notifier.Calls().empty());
}

// A loop that runs all night: the lines processed and the messages shown
// keep only their newest entries.
TEST_F(InterpreterWindow, ALongRunKeepsOnlyTheNewestProcessedLinesAndMessages)
{
    const int turns = TInterpreterForm1::kMessagesKept + 100;
    Load({"var i = 0", "while < i " + std::to_string(turns), "{", "++ i", "Message i", "}", "nop", "end"});
    form->Button13Click();
    ASSERT_EQ(form->ListBox2->count(), TInterpreterForm1::kMessagesKept);
    EXPECT_EQ(form->ListBox2->item(0)->text().toStdString(), "101");
    EXPECT_EQ(form->ListBox2->item(form->ListBox2->count() - 1)->text().toStdString(), std::to_string(turns));
    const std::vector<std::string> processed = Processed();
    ASSERT_EQ(processed.size(), std::size_t(TInterpreterForm1::kProcessedLinesKept));
    EXPECT_EQ(processed.back(), "end");
    EXPECT_EQ(processed[processed.size() - 2], "nop");
}

TEST_F(InterpreterWindow, MessagesParseTreeAndImmediateLines)
{
    Load({"Message hello", "nop", "end"});
    form->Button13Click();
    ASSERT_EQ(form->ListBox2->count(), 1);
    EXPECT_EQ(form->ListBox2->item(0)->text(), "hello");
    EXPECT_GT(form->TreeView1->topLevelItemCount(), 0);

    form->Edit2->setText("LoadComFile x");
    form->Button8Click();
    EXPECT_EQ(core::InterpreterActive, 0) << "the typed line sets no quiet flag";

    form->Button3Click();
    EXPECT_EQ(form->ListBox1->count(), Engine().Errors.Count());
    form->Button19Click();
    EXPECT_EQ(form->ListBox1->count(), 0);
}

// The "line number" box counts as the messages do, the Errors list follows
// Last Error, and a typed line shows its message and is named as typed,
// never as the command file's current line.
TEST_F(InterpreterWindow, LineNumberErrorsListAndTheTypedLine)
{
    Load({"nop", "nop", "nop", "nop", "42", "end"});  // line 5 has no effect: an error
    form->CheckBox2->setChecked(true);
    form->Button13Click();
    EXPECT_EQ(form->Label9->text(), "5");
    const std::string lastError = form->Edit3->text().toStdString();
    EXPECT_NE(lastError.find("line : 5 of"), std::string::npos) << lastError;
    EXPECT_TRUE(form->ListBox1->isVisibleTo(form.get()));
    ASSERT_EQ(form->ListBox1->count(), Engine().Errors.Count());
    EXPECT_EQ(form->ListBox1->item(form->ListBox1->count() - 1)->text().toStdString(), lastError);

    form->Edit2->setText("AddMessage2 \"imm\" \"a\"");
    form->Button8Click();
    ASSERT_GT(form->ListBox2->count(), 0);
    EXPECT_EQ(form->ListBox2->item(form->ListBox2->count() - 1)->text(), "imm , a");
    EXPECT_EQ(Processed().back(), "AddMessage2 \"imm\" \"a\"");
    EXPECT_EQ(form->Label9->text(), "5") << "a typed line is no line of the file";

    form->Edit2->setText("42");
    form->Button8Click();
    const std::string typedError = form->Edit3->text().toStdString();
    EXPECT_NE(typedError.find("line : (input command)"), std::string::npos) << typedError;
    EXPECT_EQ(typedError.find(": 5"), std::string::npos) << typedError;
    EXPECT_EQ(form->ListBox1->item(form->ListBox1->count() - 1)->text().toStdString(), typedError);
    EXPECT_EQ(Processed().back(), "42 (error?)");
    // Lines of the file are numbered again afterwards.
    EXPECT_TRUE(Engine().ImmediateLineName.empty());
    form->resize(900, 640);
    EXPECT_TRUE(form->grab().save(QString::fromStdString(test_support::OutputFolder("windows") + "interpreter.png")));
}

// "help to commands" with no program on the desktop to open the page shows
// it in the program's own help window, which Escape closes; after "Load
// Command File" the interpreter is the window in front again.
TEST_F(InterpreterWindow, CommandHelpWithoutABrowserAndLoadKeepsTheWindowInFront)
{
    test_support::WriteBytes(folder + "command/command_help.txt", "TakeStandardImage  takes one image\n");
    platform::RecordingShell shell;
    shell.result = platform::kShellNoAssociation;
    platform::ScopedShell useShell(shell);
    form->Button16Click();
    ASSERT_EQ(shell.calls.size(), 1u);
    core::HelpWindow* help = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* h = qobject_cast<core::HelpWindow*>(window); h && h->isVisible()) help = h;
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_NE(help->Browser()->toPlainText().indexOf("takes one image"), -1);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(help, &escape);
    EXPECT_FALSE(help->isVisible());

    core::StringList file{std::vector<std::string>{"nop", "end"}};
    ASSERT_TRUE(file.SaveToFile(folder + "command/test1.txt"));
    form->showMinimized();
    notifier.QueueFile(folder + "command/test1.txt");
    form->Button5Click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(Engine().ProgramLines.Count(), 2);
}

TEST_F(InterpreterWindow, LoadSaveResetAndMoveThroughTheDialogs)
{
    core::StringList file{std::vector<std::string>{"nop", "nop", "end"}};
    ASSERT_TRUE(file.SaveToFile(folder + "command/test1.txt"));

    notifier.QueueFile("", false);  // cancelled: nothing changes
    form->Button5Click();
    EXPECT_EQ(form->Label6->text(), "-");
    notifier.QueueFile(folder + "command/test1.txt");
    form->Button5Click();
    const auto calls = notifier.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].file.initialFolder, folder + "command/");
    EXPECT_EQ(calls[1].file.filter, "*.txt|*.txt");
    EXPECT_EQ(calls[1].file.fileName, "test1.txt");
    EXPECT_EQ(form->Memo2->toPlainText(), "nop\nnop\nend");
    EXPECT_EQ(Engine().ProgramLines.Count(), 3);

    // The editor's text becomes the program only on Update / Reset.
    form->Memo2->setPlainText("nop\nend");
    EXPECT_EQ(Engine().ProgramLines.Count(), 3);
    Engine().LineIndex = 2;
    form->Button7Click();
    EXPECT_EQ(Engine().ProgramLines.Count(), 2);
    EXPECT_EQ(Engine().LineIndex, 0);
    EXPECT_EQ(form->Label9->text(), "0");

    form->Button11Click();
    EXPECT_EQ(Engine().LineIndex, 0);
    for (int i = 0; i < 4; ++i) form->Button12Click();
    EXPECT_EQ(Engine().LineIndex, 1);

    notifier.QueueFile(folder + "saved.txt");
    form->Button6Click();
    EXPECT_EQ(test_support::ReadBytes(folder + "saved.txt"), "nop\r\nend\r\n");
}

// ---- script events ----------------------------------------------------------

class ScriptEvents : public InterpreterWindow {
protected:
    void SetUp() override
    {
        InterpreterWindow::SetUp();
        if (HasFatalFailure()) return;
        listFile = folder + "set/event_list.ini";
        std::filesystem::create_directories(folder + "set");
    }
    void MakeEvents(const std::vector<std::string>& lines)
    {
        core::StringList list{lines};
        ASSERT_TRUE(list.SaveToFile(listFile));
        events = std::make_unique<TEvent_Form2>(listFile);
        host = std::make_unique<InterpreterScriptHost>(*runner, events.get());
        core::InstallScriptHost(host.get());
    }
    void TearDown() override
    {
        core::InstallScriptHost(nullptr);
        events.reset();
        InterpreterWindow::TearDown();
    }
    std::string listFile;
    std::unique_ptr<TEvent_Form2> events;
};

TEST_F(ScriptEvents, AnEventALineRaisesRunsAsACallerOfItsOwnBeforeTheNextLine)
{
    MakeEvents({"StartImage=0", "EndImage=1"});
    Load({"nop", "TakeZivorOrodImage", "WaitForSec 1", "nop", "end", "EndImage:", "Message done", "end"});
    form->Button13Click();
    EXPECT_EQ(layer->events,
              (std::vector<std::string>{"StartImage", "StartZivorOrodImage", "EndImage", "EndZivorOrodImage"}));
    // The routine ran after the image's line, never inside it, and ahead of
    // the file's next line; the outer script went on at its next line and
    // now waits there, quiet, with its own busy flag.
    EXPECT_EQ(Processed(), (std::vector<std::string>{"nop", "TakeZivorOrodImage", "EndImage:", "Message done", "end",
                                                     "WaitForSec 1"}));
    ASSERT_EQ(form->ListBox2->count(), 1);
    EXPECT_EQ(Engine().LineIndex, 3);
    EXPECT_EQ(core::InterpreterBusy, 1);
    EXPECT_EQ(core::InterpreterActive, 0) << "neither the run nor its routine sets a quiet flag";
    EXPECT_TRUE(runner->RunPending());
    FireTimer5();
    EXPECT_EQ(Processed().back(), "end");
}

// The routine an image's line raised runs in an engine of its own: the
// block it opened, the subroutine it never returned from and the infix form
// it switched to stay its own, and the file goes on in its prefix form.
TEST_F(ScriptEvents, ARoutineInsideALineKeepsItsBlocksJumpsAndModeToItself)
{
    MakeEvents({"EndImage=1"});
    Load({"nop", "TakeZivorOrodImage", "var r = + 2 3", "Message r", "end", "EndImage:", "{", "gosub Never:", "end",
          "Never:", "inf1 nop", "end", "}"});
    form->Button13Click();
    ASSERT_TRUE(runner->RunPending() || Engine().EndReached);
    ASSERT_EQ(form->ListBox2->count(), 1);
    EXPECT_EQ(form->ListBox2->item(0)->text(), "5.0000000000");
    EXPECT_EQ(Processed().back(), "end");
    EXPECT_EQ(Engine().InfixMode, 0);
    EXPECT_EQ(Engine().BlockDepth, 0);
    EXPECT_EQ(Engine().GosubStack.Count(), 0);
    EXPECT_EQ(Engine().LineIndex, 4) << "the file stopped at its own end line";
}

// A routine's wait holds its own turn: the file's next line waits until the
// routine has ended, and the file keeps its own position meanwhile.
TEST_F(ScriptEvents, ARoutinesWaitHoldsTheFilesNextLineUntilTheRoutineHasEnded)
{
    MakeEvents({"EndImage=1"});
    Load({"nop", "TakeZivorOrodImage", "Message after", "end", "EndImage:", "WaitForSec 1", "Message routineend",
          "end"});
    form->Button13Click();
    EXPECT_EQ(core::InterpreterBusy, 1);
    EXPECT_TRUE(runner->RunPending());
    EXPECT_EQ(form->ListBox2->count(), 0);
    EXPECT_EQ(Engine().LineIndex, 2) << "the kept line, not the routine's";
    FireTimer5();
    for (int i = 0; i < 200 && Processed().back() != "end"; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(form->ListBox2->count(), 2);
    EXPECT_EQ(form->ListBox2->item(0)->text(), "routineend");
    EXPECT_EQ(form->ListBox2->item(1)->text(), "after");
    EXPECT_EQ(Engine().LineIndex, 3) << "the file stopped at its own end line";
}

TEST_F(ScriptEvents, AnEventInsideATimedLineKeepsTheScriptWaitingForTheWork)
{
    MakeEvents({"StartStandardImage=1"});
    Load({"nop", "TakeStandardImage", "Message after", "end", "StartStandardImage:", "Message routine", "end"});
    form->Button13Click();
    // The routine ran; the outer script did not run on past the exposure.
    ASSERT_EQ(form->ListBox2->count(), 1);
    EXPECT_EQ(form->ListBox2->item(0)->text(), "routine");
    EXPECT_EQ(core::InterpreterBusy, 1);
    EXPECT_TRUE(runner->RunPending());
    EXPECT_EQ(Engine().LineIndex, 2);
    FireTimer5();
    ASSERT_EQ(form->ListBox2->count(), 2);
    EXPECT_EQ(form->ListBox2->item(1)->text(), "after");
}

TEST_F(ScriptEvents, EventsThatMayNotRunRunNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> list;
        std::vector<std::string> program;
    };
    const Case cases[] = {
        {"label on line 0", {"EndImage=1"}, {"EndImage:", "Message ran", "end"}},
        {"missing label", {"EndImage=1"}, {"nop", "Message ran", "end"}},
        {"disabled", {"EndImage=0"}, {"nop", "end", "EndImage:", "Message ran", "end"}},
        {"not a number", {"EndImage=yes"}, {"nop", "end", "EndImage:", "Message ran", "end"}},
        {"not the integer 1", {"EndImage=2"}, {"nop", "end", "EndImage:", "Message ran", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.reset();
        MakeEvents(c.list);
        Load(c.program);
        form->ListBox2->clear();
        core::InterpreterActive = 0;
        core::RaiseScriptEvent("EndImage");
        EXPECT_EQ(form->ListBox2->count(), 0);
        EXPECT_EQ(Engine().LineIndex, 0);
        EXPECT_EQ(core::InterpreterActive, 0) << "no routine sets a quiet flag";
    }
}

TEST_F(ScriptEvents, AnEventKeepsTheUsersQuietSetting)
{
    MakeEvents({"EndImage=1"});
    Load({"nop", "end", "EndImage:", "Message ran", "end"});
    core::InterpreterActive = 1;
    core::NoMessagesSetting = 0;
    core::RaiseScriptEvent("EndImage");
    EXPECT_EQ(form->ListBox2->count(), 1);
    EXPECT_EQ(core::InterpreterActive, 1);
    EXPECT_EQ(Engine().LineIndex, 0);
}

TEST_F(ScriptEvents, TickingChangesMemoryOnlyTheFileChangesAtExit)
{
    MakeEvents({"StartImage=0", "EndImage=1"});
    ASSERT_EQ(events->CheckListBox1->count(), 2);
    EXPECT_EQ(events->CheckListBox1->item(1)->checkState(), Qt::Checked);
    events->CheckListBox1->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(events->EventEnabled("StartImage"), 1);
    EXPECT_EQ(test_support::ReadBytes(listFile), "StartImage=0\r\nEndImage=1\r\n");
    events.reset();
    core::InstallScriptHost(nullptr);
    EXPECT_EQ(test_support::ReadBytes(listFile), "StartImage=1\r\nEndImage=1\r\n");
}

TEST_F(ScriptEvents, AListThatCannotBeReadIsNeverOverwritten)
{
    // A folder where the list should be: there, but not readable as a list.
    std::filesystem::create_directories(listFile);
    events = std::make_unique<TEvent_Form2>(listFile);
    EXPECT_EQ(events->CheckListBox1->count(), 0);
    events.reset();
    for (const auto& call : notifier.Calls())
        EXPECT_EQ(call.text.find("Cannot write"), std::string::npos) << call.text;
    EXPECT_TRUE(std::filesystem::is_directory(listFile));
}

TEST_F(ScriptEvents, AMissingListIsWrittenAtExit)
{
    events = std::make_unique<TEvent_Form2>(listFile);
    events.reset();
    EXPECT_TRUE(std::filesystem::exists(listFile));
}

TEST_F(ScriptEvents, Screenshots)
{
    MakeEvents({"StartImage=0", "EndImage=1", "StartZivorOrodImage=0", "EndZivorOrodImage=1"});
    Load({"// a night's drift scans", "var n = 0", "while < n 2", "{", "++ n", "TakeZivorOrodImage", "}",
          "WaitForSec 1", "end", "EndImage:", "Message image_done", "end"});
    form->CheckBox1->setChecked(true);
    form->CheckBox1Click();
    form->Button13Click();
    form->Button17Click();
    form->TreeView1->expandAll();
    const std::string out = test_support::OutputFolder("interpreter_window");
    EXPECT_TRUE(form->grab().save(QString::fromStdString(out + "interpreter_window.png")));
    events->show();
    EXPECT_TRUE(events->grab().save(QString::fromStdString(out + "events_window.png")));
    EXPECT_GT(form->Memo1->blockCount(), 5);
    EXPECT_GT(form->TreeView1->topLevelItemCount(), 0);
}

TEST(EventListFile, EveryEventStartsDisabledAndAUsersListStays)
{
    const std::string folder = test_support::FreshOutputFolder("EventListFile");
    const std::string path = folder + "set/event_list.ini";
    ASSERT_TRUE(script::WriteEventListIfMissing(path));
    core::StringList list;
    ASSERT_TRUE(list.LoadFromFile(path));
    ASSERT_EQ(list.Count(), static_cast<int>(script::ScriptEventNames().size()));
    EXPECT_EQ(list[0], "StartProgram=0");
    for (int i = 0; i < list.Count(); ++i) EXPECT_FALSE(script::EventEnabledIn(list, list.Names(i)));
    test_support::WriteBytes(path, "EndImage=1\r\n");
    ASSERT_TRUE(script::WriteEventListIfMissing(path));
    EXPECT_EQ(test_support::ReadBytes(path), "EndImage=1\r\n");
}

} // namespace

namespace {

// A line of tens of thousands of characters is shown cut, with a mark, in
// the editor, the processed lines and the messages (laying out a line of
// megabytes held the window for good); the engine refuses a line beyond its
// length, and the run says how it came to rest.
TEST_F(InterpreterWindow, LongLinesAreShownCutAndTheRunSaysHowItEnded)
{
    std::vector<ScriptRunner::RunEnd> ends;
    runner->RunEnded = [&](const ScriptRunner::RunEnd& end) { ends.push_back(end); };
    const std::string message(20000, 'b');
    const std::string refused = "nop1 " + std::string(40000, 'a');
    Load({"Message " + message, refused});
    form->Button13Click();

    const std::string cut = std::string(2000, 'b') + " ... (cut, 20000 characters)";
    const std::vector<std::string> processed = Processed();
    ASSERT_EQ(processed.size(), 2u);
    EXPECT_EQ(processed[0], "Message " + std::string(1992, 'b') + " ... (cut, 20008 characters)");
    EXPECT_EQ(processed[1], "nop1 " + std::string(1995, 'a') + " ... (cut, 40005 characters) (error?)");
    ASSERT_EQ(form->ListBox2->count(), 1);
    EXPECT_EQ(form->ListBox2->item(0)->text().toStdString(), cut);
    EXPECT_EQ(form->Memo2->document()->findBlockByNumber(1).text().toStdString(),
              "nop1 " + std::string(1995, 'a') + " ... (cut, 40005 characters)");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0].stopped);
    EXPECT_EQ(ends[0].reason, " Error, the line is 40005 characters long, more than 32768 are not run in line 2 of " +
                                  folder + "run.txt");

    // A program that runs to its end rests without a stop.
    Load({"nop", "end"});
    form->Button13Click();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_FALSE(ends[1].stopped);
}

} // namespace

namespace {

// An event's routine that runs to its "end" while the command file waits
// for timed work is not the end of the file: only the file's own end is
// reported (an unattended program ends on it).
TEST_F(InterpreterWindow, AnEventRoutineEndingWhileTheFileWaitsIsNotTheEndOfTheRun)
{
    int ends = 0;
    runner->RunEnded = [&](const ScriptRunner::RunEnd& end) {
        EXPECT_FALSE(end.stopped) << end.reason;
        ++ends;
    };
    Load({"WaitForSec 1", "nop", "end", "EndImage:", "nop", "end"});
    form->Button13Click();
    EXPECT_EQ(ends, 0);
    runner->AskScriptEvent("extern_goto EndImage:", {});
    EXPECT_EQ(ends, 0);
    FireTimer5();
    EXPECT_EQ(ends, 1);
}

} // namespace

namespace {

// The editor marks the line that runs; after a command file whose lines are
// wider than the editor it shows the lines from their beginning, not
// scrolled sideways to where the marked line ends.
TEST_F(InterpreterWindow, TheEditorIsNotLeftScrolledSidewaysByALongLine)
{
    form->resize(900, 600);
    const std::string wide = "Message " + std::string(400, 'm');
    // The file ends on its long line: that line stays marked.
    Load({"nop", wide, wide});
    form->Button13Click();
    QApplication::processEvents();
    QScrollBar* bar = form->Memo2->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);  // there is something to scroll
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(form->Memo2->textCursor().selectedText().toStdString(), wide);
}

} // namespace

#pragma once
// TInterpreterForm1, "Command file interpreter": the one home of the
// program's script engine. It shows the command file in an editor, runs it
// line by line (Button13Click), single-steps, stops, and shows what ran,
// the messages, the errors, the last error, the line number and the parse
// tree of the last line.
//
// Every line it runs is handed to the queue of callers
// (script/line_queue_qt.h) and runs in the queue's step: the file asks for
// its next line when its previous one has ended, so the lines other callers
// asked meanwhile run first. The run rests when the program ends, a line
// fails while "Stop on error" is ticked, a stop was asked for, or while a
// line's work goes on under a timer (InterpreterBusy): the queue stays held
// until that work ends, and the run then asks for its next line. The typed
// line, the single step and a jump to a label wait their turn as well; an
// event routine that a running line raised runs inside that line.
//
// Each caller runs its lines in an engine of its own on the one program
// (script/inter1.h ScriptProgram): the command file (and its single step,
// and the rest of the program's lines), the typed line, each event routine
// and each automation client (NewCaller).
//
// GUI thread only.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/line_queue_qt.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QtWaitTimers;

namespace script {
struct Variant;
class CommandExecutor;
class TInter1;
class ParseTreeView;
class ScriptError;
}

class TInterpreterForm1 : public QWidget {
    Q_OBJECT
public:
    // Who calls the run loop: its own button, or a timer or event that
    // resumes a script (the Sender other than the button).
    enum class Caller { Button, Resume };

    // `programFolder` ("" for the program's own) is where the engine reads
    // command/command.dat and the dialogs open command/.
    explicit TInterpreterForm1(const std::string& programFolder = "", QWidget* parent = nullptr);
    ~TInterpreterForm1() override;

    // The command file's engine, and the program's application command
    // layer (owned from here on; nullptr leaves application commands
    // unanswered).
    script::TInter1& Interpreter() { return *interpreter_; }
    // An engine of its own for another caller of the program (an
    // automation client).
    std::unique_ptr<script::TInter1> NewCaller() const;
    void SetCommandLayer(std::unique_ptr<script::CommandExecutor> layer);
    script::CommandExecutor* CommandLayer() { return commandLayer_.get(); }

    // ---- handlers ----
    void Button13Click(Caller caller = Caller::Button);  // "Run Command File"
    void Button1Click();                                  // "parse next Command"
    void Button4Click();                                  // "Stop Interpreter"
    void Button5Click();                                  // "Load Command File"
    void Button6Click();                                  // "Save"
    void Button7Click();                                  // "Update / Reset  Interpreter"
    void Button22Click();                                 // "Update source only"
    void Button8Click();                                  // "parse"
    void Button16Click();                                 // "help to commands"
    void Button21Click();                                 // "Help"
    void Button3Click();                                  // "ShowErrors"
    void Button14Click();                                 // "Hide Errors"
    void Button17Click();                                 // "Show Syntax Tree"
    void Button9Click();                                  // "Hide Tree"
    void CheckBox1Click();                                // "Show Results"
    void Button11Click();                                 // "up"
    void Button12Click();                                 // "down"
    void Button15Click();                                 // "Hide Form"
    void Button10Click();                                 // "check whole command file"
    void Button2Click();
    void Button18Click();                                 // "clear" the processed lines
    void Button19Click();                                 // "clear" the error list
    void Button20Click();                                 // "clear" the last error

    // Loads `fileName` into the engine and the editor (the start-up's
    // command file). 0 when taken, -1 when not (the engine's error filed).
    int LoadCommandFile(const std::string& fileName);
    // A line of the rest of the program, handed to the queue: answered now
    // when it only reads or is a part of the line running, else in its
    // turn (now when nobody is ahead of it; "" when it has to wait). Like
    // every caller's line it is quiet while it runs (core/caller.h).
    std::string EvaluateToText(const std::string& text);
    // The same, raising the line's ScriptError.
    std::string EvaluateToTextRaising(const std::string& text);
    // A caller's line in the queue's step (an automation client's): the
    // text result, or the Variant the result names. It runs in `caller`'s
    // engine (NewCaller); nullptr runs it in the command file's.
    std::string EvaluateToTextRaising(const script::LineQueue::Step& step, const std::string& text,
                                      script::TInter1* caller = nullptr);
    script::Variant EvaluateToVariant(const script::LineQueue::Step& step, const std::string& text,
                                      script::TInter1* caller = nullptr);
    // The text only reads, as a line of `caller` (nullptr: the command
    // file; script/inter1.h KindOf): it may be answered beside another
    // caller's line.
    bool OnlyReads(const std::string& text, const script::TInter1* caller = nullptr) const;
    // Stores a copy of `value` under `name`.
    int SetVariant(const std::string& name, const script::Variant& value);
    // The routine of an event (the one way an event is raised; `line` the
    // jump to its label): a caller of its own, asked ahead of the lines
    // waiting (the raiser's work holds their turn), its waits hold its own
    // turn; `ended` (may be empty) is told once it has ended, stopped or
    // will not run.
    void AskScriptEvent(const std::string& line, std::function<void()> ended);
    // Shows the window (from a menu, a script event, the start-up).
    void ShowWindow();
    // The current line selected in the editor (skipped while hidden).
    void SelectCurrentLine();

    // How a run of the command file came to rest: at its end (an "end"
    // line, past its last line), or stopped by a line (its error, or a
    // non-zero result with "Stop on error" ticked; `reason` names the line).
    struct RunEnd {
        bool stopped = false;
        std::string reason;
    };
    // Called when the outermost run loop leaves for good (not when it waits
    // for timed work or was asked to stop), and when the command file of
    // the start could not be loaded. Unattended runs end the program on it.
    std::function<void(const RunEnd&)> RunEnded;
    void ReportRunEnd(const RunEnd& end)
    {
        if (RunEnded) RunEnded(end);
    }

    // ---- state ----
    unsigned StopRequested = 0;
    // Run-loop calls in progress (nested ones count).
    int RunDepth() const { return runDepth_; }
    // A run started and neither ended nor was stopped: a line of it runs,
    // is asked for, or waits for timed work.
    bool RunPending() const { return runDepth_ > 0 || waiting_; }
    // The lines processed (Memo1) and the messages (ListBox2) a run shows:
    // a night's loop runs without end, so each keeps its newest entries.
    static constexpr int kProcessedLinesKept = 1000;
    static constexpr int kMessagesKept = 1000;
    static constexpr int kErrorsKept = 1000;
    // What the messages of the typed line ("input command") call it.
    static constexpr const char* kTypedLineName = "(input command)";

    // ---- controls ----
    QPlainTextEdit* Memo2 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label9 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QListWidget* ListBox2 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;

private:
    void FormCreate();
    void RunButtonClicked();
    void BuildControls();
    QPushButton* AddButton(const char* name, const char* caption, void (TInterpreterForm1::*handler)());
    void ReloadStep();
    // One processed line, shown cut when long, then `mark`.
    void AppendProcessed(const std::string& text, const char* mark = "");
    // `e`'s current line (the file's or a routine's on its lines) selected
    // in the editor (skipped while hidden).
    void SelectLineOf(const script::TInter1& e);
    // "line number": the line `e` ran, as the messages count it.
    void ShowLineNumber(const script::TInter1& e);
    // The message (if any) of the line `e` ran into the Messages list.
    void ShowMessageOfLine(const script::TInter1& e);
    // The errors the engine filed since the last call into the Errors list.
    void ShowNewErrors();
    template <class Work>
    auto Immediate(Work work, script::TInter1* caller);
    // The file's next line is asked for at the queue.
    void AskFileLine();
    // The turns of the file's line, the stepped line, the typed line and a
    // jump to a label, in the queue's step.
    script::LineQueue::Then FileTurn(const script::LineQueue::Step& step);
    script::LineQueue::Then StepTurn(const script::LineQueue::Step& step);
    script::LineQueue::Then TypedTurn(const script::LineQueue::Step& step, const std::string& line);
    // An event's routine in a turn of its own, in its own engine: the jump
    // to its label (none when it goes on after its timed work), then its
    // lines until it ends or leaves timed work. `ended` (empty: none waits)
    // marks a routine asked ahead for a raiser that waits: its later turns
    // are asked ahead too, and its end ends the course and tells the raiser.
    script::LineQueue::Then RoutineTurn(const script::LineQueue::Step& step,
                                        const std::shared_ptr<script::TInter1>& routine, const std::string& jump,
                                        const std::function<void()>& ended = {});
    // The program line at `e`'s index (the file's, or a routine's on the
    // file's lines), shown as it ran; its result.
    int ExecuteFileLine(const script::LineQueue::Step& step, script::TInter1& e);
    // An event's routine in its engine `e`, inside `step`.
    void RunRoutine(const script::LineQueue::Step& step, script::TInter1& e);
    // A line of `e` raised `error`: the run (or the routine) ends as by an
    // error.
    void AbandonRun(const script::ScriptError& error, bool routine, const script::TInter1& e);
    // The timed work of `e`'s line has ended; `failure` ("" none) is why
    // that line failed after all.
    void WorkOfLineEnded(const std::string& failure, script::TInter1& e);
    // The run's line holds the queue until its timed work has ended; then
    // the run goes on with its next line.
    void HoldRunForTimedWork();

    std::string programFolder_;
    std::unique_ptr<script::TInter1> interpreter_;
    std::unique_ptr<script::CommandExecutor> commandLayer_;
    std::unique_ptr<script::ParseTreeView> treeView_;
    // The synchronised waits run on its timers as their lines' timed work;
    // the program's end breaks a wait off and stops the run after its line.
    std::unique_ptr<QtWaitTimers> waitTimers_;
    // Lines of the file on the stack.
    int runDepth_ = 0;
    // A run goes on: its next line is asked for or its timed work runs.
    bool waiting_ = false;
    // The file's next line is in the queue.
    bool fileAsked_ = false;
    // The typed line's engine.
    std::unique_ptr<script::TInter1> typedLine_;
    // Entries of the engine's Errors already in the Errors list.
    int errorsShown_ = 0;
};

extern TInterpreterForm1* InterpreterForm1;

#pragma once
// ScriptRunner: the one home of the program's script engine, with no
// window of its own. It holds the command file (its engine, loaded from
// a file), runs it line by line (Run), single-steps, stops, answers the
// rest of the program's lines and the automation clients' (the queue's
// callers), and runs the events' routines. The interpreter window
// (script/interpreter_window.h) is a view of it: its buttons call the
// runner, and it shows what the runner tells through its signals (lines
// processed, line number, messages, errors, the last error, the current
// line; the parse tree through the engine's ParseTree).
//
// Every line it runs is handed to the queue of callers
// (script/line_queue_qt.h) and runs in the queue's step: the file asks for
// its next line when its previous one has ended, so the lines other callers
// asked meanwhile run first. The run rests when the program ends, a line
// fails while StopOnError is set, a stop was asked for, or while a line's
// work goes on under a timer (InterpreterBusy): the queue stays held until
// that work ends, and the run then asks for its next line. The typed line,
// the single step and a jump to a label wait their turn as well; an event's
// routine is a caller of its own, asked ahead of the lines waiting.
//
// Each caller runs its lines in an engine of its own on the one program
// (script/inter1.h ScriptProgram): the command file (and its single step,
// and the rest of the program's lines), the typed line, each event routine
// and each automation client (NewCaller).
//
// GUI thread only.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "core/string_list.h"
#include "script/line_queue_qt.h"

class QtWaitTimers;

namespace script {
struct Variant;
class CommandExecutor;
class TInter1;
class ScriptError;
}

class ScriptRunner : public QObject {
    Q_OBJECT
public:
    // Who calls the run loop: the window's run button, or a timer or event
    // that resumes a script.
    enum class Caller { Button, Resume };

    // `programFolder` ("" for the program's own) is where the engine reads
    // command/command.dat.
    explicit ScriptRunner(const std::string& programFolder = "", QObject* parent = nullptr);
    ~ScriptRunner() override;

    const std::string& ProgramFolder() const { return programFolder_; }
    // The command file's engine, and the program's application command
    // layer (owned from here on; nullptr leaves application commands
    // unanswered).
    script::TInter1& Interpreter() { return *interpreter_; }
    const script::TInter1& Interpreter() const { return *interpreter_; }
    // An engine of its own for another caller of the program (an
    // automation client).
    std::unique_ptr<script::TInter1> NewCaller() const;
    void SetCommandLayer(std::unique_ptr<script::CommandExecutor> layer);
    script::CommandExecutor* CommandLayer() { return commandLayer_.get(); }

    // ---- what the window's buttons ask ----
    // Runs the command file ("Run Command File"; a timer or event resumes
    // it with Caller::Resume).
    void Run(Caller caller = Caller::Button);
    // The file's next line alone ("parse next Command").
    void StepLine();
    // "Stop Interpreter".
    void Stop();
    // The typed line ("input command"), in its turn.
    void RunTyped(const std::string& line);
    // The whole file's check, in its turn.
    void CheckWholeFile();
    // The editor's lines become the file's program (Update source only).
    void SetProgramLines(const core::StringList& lines);
    // The editor's lines become the file's program and the engine starts
    // again (Update / Reset Interpreter).
    void Reset(const core::StringList& lines);
    // The file's current line moves by `delta`, within the file.
    void MoveCurrentLine(int delta);
    // Results are put as messages.
    void SetShowResults(bool show);
    // A line that fails (or answers non-zero) ends the run ("Stop on error").
    bool StopOnError = false;

    // Loads `fileName` into the engine (the start-up's command file, the
    // window's Load). 0 when taken, -1 when not (the engine's error filed).
    int LoadCommandFile(const std::string& fileName);
    // Loads `fileName` and runs it; when it cannot be loaded, the run ends
    // stopped at once (RunEnded). False then.
    bool LoadAndRunCommandFile(const std::string& fileName);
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
    // The window is asked to show (a menu, a script event, the start-up).
    void ShowWindow() { emit ShowWanted(); }

    // How a run of the command file came to rest: at its end (an "end"
    // line, past its last line), or stopped by a line (its error, or a
    // non-zero result with StopOnError; `reason` names the line).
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
    // What the messages of the typed line ("input command") call it.
    static constexpr const char* kTypedLineName = "(input command)";

signals:
    // A line was processed: its text as it ran, then `mark` (" (error?)"
    // for a line that failed; "end" comes alone).
    void Processed(const std::string& text, const std::string& mark);
    // The line that ran, counted from 1 (0: none).
    void LineNumber(int number);
    // The message a line put.
    void Message(const std::string& text);
    // The engine's Errors changed (Interpreter().Errors).
    void ErrorsChanged();
    // The last error, "" clears it.
    void LastError(const std::string& text);
    // The line at `index` of `count` program lines is the current one.
    void CurrentLine(int index, int count);
    // The command file's engine took a file: its lines and name.
    void FileLoaded(const core::StringList& lines, const std::string& fileName);
    // The window is wanted on the screen; a command file starts unattended.
    void ShowWanted();
    void CommandFileStarting();

private:
    void ReloadStep();
    // The file's current line (SelectLineOf of its engine).
    void SelectLineOf(const script::TInter1& e);
    void ShowLineNumber(const script::TInter1& e);
    void ShowMessageOfLine(const script::TInter1& e);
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
};

#include "script/script_runner_qt.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "core/messages.h"
#include "core/number_format.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "platform/paths.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "script/line_queue_qt.h"
#include "script/script_error.h"
#include "script/script_wait_timers_qt.h"
#include "script/variants.h"

namespace {

// How the line trace names the callers of the runner's lines: the command
// file, its single step, the typed line, a jump to a label (an event's
// routine) and the rest of the program.
constexpr const char* kFileCaller = "file";
constexpr const char* kStepCaller = "step";
constexpr const char* kTypedCaller = "typed";
constexpr const char* kGotoCaller = "goto";
constexpr const char* kProgramCaller = "program";
constexpr const char* kFailedMark = " (error?)";
std::string ProgramLineAt(const script::TInter1& e, int index)
{
    return index >= 0 && index < e.ProgramLines.Count() ? e.ProgramLines[index] : std::string();
}
std::string ProgramLineAt(const script::TInter1& e) { return ProgramLineAt(e, e.LineIndex); }

} // namespace

ScriptRunner::ScriptRunner(const std::string& programFolder, QObject* parent)
    : QObject(parent),
      programFolder_(programFolder.empty() ? platform::ProgramFolder() : programFolder)
{
    setObjectName("ScriptRunner");
    interpreter_ = std::make_unique<script::TInter1>(programFolder_);
    StopRequested = 0;
    core::InterpreterSingleStep = 0;
    typedLine_ = interpreter_->NewCaller();
    // The typed line is no line of the command file: its messages name it
    // as the field it was typed in, not the file's current line.
    typedLine_->ImmediateLineName = kTypedLineName;
    waitTimers_ = std::make_unique<QtWaitTimers>([this] { StopRequested = 1; });
    script::InstallWaitTimers(waitTimers_.get());
}

ScriptRunner::~ScriptRunner()
{
    // The engine goes, and with it the command layer it uses. The program
    // may outlive the runner in another caller's engine (an automation
    // client's): it keeps nothing of the runner's.
    if (interpreter_) {
        interpreter_->ExeCom = nullptr;
        interpreter_->ParseTree = nullptr;
    }
    if (script::CurrentWaitTimers() == waitTimers_.get()) script::InstallWaitTimers(nullptr);
    // A run that waited for its timed work no longer holds the queue.
    script::LineQueue::Release(this);
    typedLine_.reset();
    interpreter_.reset();
    commandLayer_.reset();
}

std::unique_ptr<script::TInter1> ScriptRunner::NewCaller() const { return interpreter_->NewCaller(); }

void ScriptRunner::SetCommandLayer(std::unique_ptr<script::CommandExecutor> layer)
{
    commandLayer_ = std::move(layer);
    interpreter_->ExeCom = commandLayer_.get();
}

void ScriptRunner::ShowLineNumber(const script::TInter1& e)
{
    // The line that ran, counted from 1 as the messages count it (the
    // engine's index already points at the next line).
    emit LineNumber(e.LineStarted >= 0 ? e.LineStarted + 1 : 0);
}

void ScriptRunner::ShowMessageOfLine(const script::TInter1& e)
{
    if (e.LastMessage.empty()) return;
    emit Message(e.LastMessage);
}

void ScriptRunner::SelectLineOf(const script::TInter1& e) { emit CurrentLine(e.LineIndex, e.ProgramLines.Count()); }

// ---- run loop ---------------------------------------------------------------

void ScriptRunner::ReloadStep()
{
    // Only the command file's own load is shown: another caller's file is
    // in that caller's engine.
    script::TInter1& e = *interpreter_;
    if (!e.FileLoaded) return;
    emit FileLoaded(e.ProgramLines, e.FileName);
    e.FileLoaded = 0;
    e.LineIndex = 0;
}

void ScriptRunner::Run(Caller caller)
{
    script::TInter1& e = *interpreter_;
    if (caller == Caller::Button) {
        // Its own button starts the run again: work it still waited for
        // (a wait Esc broke off and nobody resumed) no longer holds it.
        script::LineQueue::Release(this);
        StopRequested = 0;
        core::InterpreterSingleStep = 0;
    }
    if (core::InterpreterSingleStep) {
        core::InterpreterSingleStep = 0;
        return;
    }
    if (runDepth_ > 0) {
        // A line of the run asked the run to go on (its work ended at once,
        // RunProgramAgain): it leaves nothing to wait for, and the run asks
        // for its next line when it has ended.
        core::InterpreterBusy = 0;
        return;
    }
    if (fileAsked_) return;
    core::InterpreterBusy = 0;
    if (StopRequested) {
        waiting_ = false;
        return;
    }
    if (e.EndReached) {
        emit Processed("end", "");
        return;
    }
    AskFileLine();
}

void ScriptRunner::AskFileLine()
{
    waiting_ = true;
    fileAsked_ = true;
    script::LineQueue::Ask({kFileCaller, ProgramLineAt(*interpreter_),
                            [this](const script::LineQueue::Step& step) { return FileTurn(step); },
                            [runner = QPointer<ScriptRunner>(this)] {
                                if (!runner) return false;
                                // Stopped meanwhile: the run asks no more.
                                if (runner->waiting_ && !runner->StopRequested && !core::SessionEnding()) return true;
                                runner->fileAsked_ = false;
                                runner->waiting_ = false;
                                return false;
                            }});
}

int ScriptRunner::ExecuteFileLine(const script::LineQueue::Step& step, script::TInter1& e)
{
    e.LastMessage.clear();
    ReloadStep();
    int result = 0;
    {
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        } depth(runDepth_);
        result = e.ExecuteLine(step);
    }
    step.Ran(ProgramLineAt(e, e.LineStarted));
    ShowLineNumber(e);
    ReloadStep();
    emit Processed(e.ExecutedLine, result != 0 ? kFailedMark : "");
    ShowMessageOfLine(e);
    emit ErrorsChanged();
    SelectLineOf(e);
    if (result < 0) emit LastError(e.LastError);
    // A signal ends the session: no line starts after it, even before the
    // event loop has taken it.
    if (core::SessionEnding()) StopRequested = 1;
    return result;
}

void ScriptRunner::AbandonRun(const script::ScriptError& error, bool routine, const script::TInter1& e)
{
    // The line is abandoned where it stood; the run ends like an error
    // stop. The engine has filed the text in its Errors already.
    ShowLineNumber(e);
    emit LastError(error.what());
    emit ErrorsChanged();
    emit Processed(e.ExecutedLine, kFailedMark);
    if (!routine) waiting_ = false;
    core::ShowMessage(error.what());
    if (!routine) ReportRunEnd({true, error.what()});
}

script::LineQueue::Then ScriptRunner::FileTurn(const script::LineQueue::Step& step)
{
    script::TInter1& e = *interpreter_;
    fileAsked_ = false;
    core::InterpreterBusy = 0;
    int result = 0;
    try {
        result = ExecuteFileLine(step, e);
    } catch (const script::ScriptError& error) {
        AbandonRun(error, false, e);
        return {};
    }
    if ((result != 0 && StopOnError) || e.EndReached) {
        waiting_ = false;
        // Left by "Stop on error" rather than at the end of the program,
        // the file was stopped.
        ReportRunEnd({!e.EndReached, e.EndReached ? "" : e.LastError});
        return {};
    }
    if (StopRequested) {
        waiting_ = false;
        return {};
    }
    return [runner = QPointer<ScriptRunner>(this)] {
        if (!runner) return;
        if (!core::InterpreterBusy) {
            runner->AskFileLine();
            return;
        }
        // The line runs until its work has ended; then the run asks for its
        // next line, after those that asked meanwhile.
        runner->HoldRunForTimedWork();
    };
}

void ScriptRunner::HoldRunForTimedWork()
{
    script::LineQueue::HoldForTimedWork(
        [runner = QPointer<ScriptRunner>(this)](const std::string& failure) {
            if (!runner) return;
            runner->WorkOfLineEnded(failure, *runner->interpreter_);
            runner->Run(Caller::Resume);
        },
        this);
}

void ScriptRunner::RunRoutine(const script::LineQueue::Step& step, script::TInter1& e)
{
    // The routine's lines run within `step` (the line that raised it, or
    // its own turn), until it ends, stops or leaves timed work.
    core::InterpreterBusy = 0;
    int result = 0;
    for (;;) {
        if ((result != 0 && StopOnError) || e.EndReached) return;
        try {
            result = ExecuteFileLine(step, e);
        } catch (const script::ScriptError& error) {
            AbandonRun(error, true, e);
            return;
        }
        if (StopRequested || core::InterpreterBusy) return;
    }
}

void ScriptRunner::StepLine()
{
    if (interpreter_->EndReached) {
        emit Processed("end", "");
        return;
    }
    // The stepped line waits its turn as every line does.
    script::LineQueue::Ask({kStepCaller, ProgramLineAt(*interpreter_),
                            [this](const script::LineQueue::Step& step) { return StepTurn(step); },
                            [runner = QPointer<ScriptRunner>(this)] { return !runner.isNull(); }});
}

script::LineQueue::Then ScriptRunner::StepTurn(const script::LineQueue::Step& step)
{
    script::TInter1& e = *interpreter_;
    if (e.EndReached) {
        emit Processed("end", "");
        return {};
    }
    core::InterpreterSingleStep = 1;
    int result = 0;
    // The busy flag is the stepped line's own.
    core::InterpreterBusy = 0;
    try {
        result = e.ExecuteLine(step);
        step.Ran(ProgramLineAt(e, e.LineStarted));
    } catch (const script::ScriptError& error) {
        ShowLineNumber(e);
        emit LastError(error.what());
        emit ErrorsChanged();
        core::ShowMessage(error.what());
        return {};
    }
    ShowLineNumber(e);
    ReloadStep();
    emit Processed(e.ExecutedLine, "");
    ShowMessageOfLine(e);
    emit ErrorsChanged();
    SelectLineOf(e);
    emit LastError(result < 0 ? e.LastError : std::string());
    return [runner = QPointer<ScriptRunner>(this)] {
        // A step that left nothing under way is over: a run that goes on
        // beside it is not stopped by it.
        if (!core::InterpreterBusy) core::InterpreterSingleStep = 0;
        // The stepped line runs until its work has ended; that end only
        // ends the step.
        if (!runner || !core::InterpreterBusy) return;
        runner->HoldRunForTimedWork();
    };
}

void ScriptRunner::WorkOfLineEnded(const std::string& failure, script::TInter1& e)
{
    if (failure.empty()) return;
    // The line failed at its work's end: it is listed and counted as a
    // line that failed while it ran is.
    e.FailEndedLine(failure);
    emit LastError(failure);
    emit ErrorsChanged();
}

void ScriptRunner::Stop()
{
    core::InterpreterBusy = 1;
    StopRequested = 1;
}

void ScriptRunner::SetProgramLines(const core::StringList& lines) { interpreter_->ProgramLines = lines; }

void ScriptRunner::Reset(const core::StringList& lines)
{
    script::TInter1& e = *interpreter_;
    e.ProgramLines = lines;
    e.Errors.Clear();
    e.Messages.Clear();
    e.EndReached = 0;
    e.LineIndex = 0;
    e.InitAll();
}

void ScriptRunner::MoveCurrentLine(int delta)
{
    script::TInter1& e = *interpreter_;
    if (delta < 0)
        e.LineIndex = std::max(0, e.LineIndex + delta);
    else
        e.LineIndex = std::max(0, std::min(e.LineIndex + delta, e.ProgramLines.Count() - 1));
    SelectLineOf(e);
}

void ScriptRunner::SetShowResults(bool show) { interpreter_->ShowResults = show ? 1 : 0; }

void ScriptRunner::CheckWholeFile()
{
    // The check of the whole file runs its lines: in its turn, as every
    // caller's line.
    script::LineQueue::Ask({kStepCaller, "check whole command file",
                            [this](const script::LineQueue::Step& step) {
                                interpreter_->ParseAll(step);
                                return script::LineQueue::Then{};
                            },
                            [runner = QPointer<ScriptRunner>(this)] { return !runner.isNull(); }});
}

// ---- immediate lines ----------------------------------------------------------

void ScriptRunner::RunTyped(const std::string& line)
{
    // The typed line waits its turn as every line does: a file's wait goes
    // on undisturbed and the line runs once it has ended.
    script::LineQueue::Ask({kTypedCaller, line,
                            [this, line](const script::LineQueue::Step& step) { return TypedTurn(step, line); },
                            [runner = QPointer<ScriptRunner>(this)] { return !runner.isNull(); }});
}

script::LineQueue::Then ScriptRunner::TypedTurn(const script::LineQueue::Step& step, const std::string& line)
{
    script::TInter1& e = *typedLine_;
    e.LastMessage.clear();
    core::InterpreterBusy = 0;
    try {
        const int result = e.EvaluateImmediate(step, line);
        emit Processed(line, result != 0 ? kFailedMark : "");
        ShowMessageOfLine(e);
        if (result < 0) emit LastError(e.LastError);
    } catch (const script::ScriptError& error) {
        emit Processed(line, kFailedMark);
        emit LastError(error.what());
    }
    emit ErrorsChanged();
    return [runner = QPointer<ScriptRunner>(this)] {
        // A typed line that left timed work (a wait) runs until it has
        // ended, as any caller's line.
        if (!runner || !core::InterpreterBusy) return;
        script::LineQueue::HoldForTimedWork(
            [runner](const std::string& failure) {
                core::InterpreterBusy = 0;
                if (runner) runner->WorkOfLineEnded(failure, *runner->typedLine_);
            },
            runner.data());
    };
}

bool ScriptRunner::OnlyReads(const std::string& text, const script::TInter1* caller) const
{
    // As a line of the caller's engine, in its infix mode.
    const script::TInter1& e = caller ? *caller : *interpreter_;
    return e.KindOf(text, e.InfixMode) == script::LineKind::OnlyReads;
}

std::string ScriptRunner::EvaluateToText(const std::string& text)
{
    try {
        return EvaluateToTextRaising(text);
    } catch (const script::ScriptError& error) {
        emit LastError(error.what());
    }
    return "";
}

std::string ScriptRunner::EvaluateToTextRaising(const std::string& text)
{
    // The rest of the program's line: answered now when it only reads or is
    // a part of the line running, else in its turn (now when nobody is
    // ahead of it).
    auto result = std::make_shared<std::string>();
    auto error = std::make_shared<std::optional<script::ScriptError>>();
    script::LineQueue::Line line{kProgramCaller, text,
                                 [this, text, result, error](const script::LineQueue::Step& step) {
                                     try {
                                         *result = EvaluateToTextRaising(step, text);
                                     } catch (const script::ScriptError& e) {
                                         *error = e;
                                     }
                                     return script::LineQueue::Then{};
                                 },
                                 [runner = QPointer<ScriptRunner>(this)] { return !runner.isNull(); }};
    if (script::LineQueue::Busy() && OnlyReads(text))
        script::LineQueue::AnswerAtOnce(std::move(line));
    else
        script::LineQueue::AskWithin(std::move(line));
    if (*error) throw **error;
    return *result;
}

template <class Work>
auto ScriptRunner::Immediate(Work work, script::TInter1* caller)
{
    script::TInter1& e = caller ? *caller : *interpreter_;
    // The line's own result: a line that sets none (end) answers nothing,
    // not what another caller's line left.
    e.LastResult.clear();
    return work(e);
}

std::string ScriptRunner::EvaluateToTextRaising(const script::LineQueue::Step& step, const std::string& text,
                                                script::TInter1* caller)
{
    return Immediate([&](script::TInter1& e) { return e.EvaluateToText(step, text); }, caller);
}

script::Variant ScriptRunner::EvaluateToVariant(const script::LineQueue::Step& step, const std::string& text,
                                                script::TInter1* caller)
{
    return Immediate([&](script::TInter1& e) { return e.EvaluateToVariant(step, text); }, caller);
}

int ScriptRunner::SetVariant(const std::string& name, const script::Variant& value)
{
    return interpreter_->SetVariant(name, value);
}

void ScriptRunner::AskScriptEvent(const std::string& line, std::function<void()> ended)
{
    // The course ends once: the hold that stood aside for it stands again,
    // then the raiser hears the end.
    auto raiser = std::make_shared<std::function<void()>>(std::move(ended));
    auto course = std::make_shared<std::function<void()>>([raiser] {
        script::LineQueue::EndAhead();
        if (*raiser) (*raiser)();
    });
    const std::function<void()> end = [course] {
        if (auto once = std::exchange(*course, nullptr)) once();
    };
    std::shared_ptr<script::TInter1> routine = interpreter_->NewCaller();
    script::LineQueue::AskAhead({kGotoCaller, line,
                                 [this, line, routine, end](const script::LineQueue::Step& step) {
                                     return RoutineTurn(step, routine, line, end);
                                 },
                                 [runner = QPointer<ScriptRunner>(this)] { return !runner.isNull(); },
                                 [end](const std::string&) { end(); }},
                                true, [raiser] {
                                    if (*raiser) (*raiser)();
                                });
}

script::LineQueue::Then ScriptRunner::RoutineTurn(const script::LineQueue::Step& step,
                                                  const std::shared_ptr<script::TInter1>& routine,
                                                  const std::string& jump, const std::function<void()>& ended)
{
    script::TInter1& e = *routine;
    // The routine's lines are the command file's as they stand now.
    if (!jump.empty()) {
        e.ProgramLines = interpreter_->ProgramLines;
        e.FileName = interpreter_->FileName;
    }
    core::InterpreterBusy = 0;
    bool runs = true;
    {
        if (!jump.empty()) {
            std::string r;
            try {
                r = e.EvaluateToText(step, jump);
            } catch (const script::ScriptError& error) {
                emit LastError(error.what());
            }
            const long double value = script::StrToFloatDefQuiet(r, 0);
            runs = value != 0 && value == static_cast<long double>(static_cast<long long>(value));
            if (runs) {
                ShowWindow();
                e.EndReached = 0;
            }
        }
        if (runs) RunRoutine(step, e);
    }
    if (!runs || !core::InterpreterBusy) {
        // Its course ends once the step has ended.
        if (ended) return ended;
        return {};
    }
    // The routine's line left timed work (a wait): it holds the routine's
    // turn, and the routine goes on after it in a turn of its own (unless
    // a stop was asked for meanwhile). A routine asked ahead goes on ahead.
    return [runner = QPointer<ScriptRunner>(this), routine, ended] {
        if (!runner) {
            if (ended) ended();
            return;
        }
        script::LineQueue::HoldForTimedWork(
            [runner, routine, ended](const std::string& failure) {
                core::InterpreterBusy = 0;
                if (runner) runner->WorkOfLineEnded(failure, *routine);
                if (!runner || runner->StopRequested || core::SessionEnding()) {
                    if (ended) ended();
                    return;
                }
                script::LineQueue::Line next{kGotoCaller, "(event routine goes on)",
                                             [runner, routine, ended](const script::LineQueue::Step& step) {
                                                 if (runner) return runner->RoutineTurn(step, routine, {}, ended);
                                                 return ended;
                                             },
                                             [runner] { return !runner.isNull(); }};
                next.refused = [ended](const std::string&) {
                    if (ended) ended();
                };
                script::LineQueue::AskAhead(std::move(next), false);
            },
            runner.data());
    };
}

int ScriptRunner::LoadCommandFile(const std::string& fileName)
{
    if (interpreter_->LoadComFile(fileName) != 0) return -1;
    ReloadStep();
    return 0;
}

bool ScriptRunner::LoadAndRunCommandFile(const std::string& fileName)
{
    if (LoadCommandFile(fileName) != 0) {
        ReportRunEnd({true, interpreter_->LastError});
        return false;
    }
    emit CommandFileStarting();
    Run(Caller::Resume);
    return true;
}

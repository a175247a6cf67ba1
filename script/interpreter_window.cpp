#include "script/interpreter_window.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "script/command_table.h"
#include "script/inf_to_prae.h"
#include "script/inter1.h"
#include "script/line_queue_qt.h"
#include "script/script_error.h"
#include "script/script_wait_timers_qt.h"
#include "script/variants.h"

TInterpreterForm1* InterpreterForm1 = nullptr;

namespace {

QString Q(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }

// The lists and edits show a line of any length cut to this many characters:
// laying out a line of megabytes would hold the window (and the run) for
// minutes.
constexpr size_t kShownLength = 2000;

// `text` as the window shows it: cut, with a mark that says so.
QString Shown(const std::string& text)
{
    if (text.size() <= kShownLength) return Q(text);
    return Q(text.substr(0, kShownLength)) + QString(" ... (cut, %1 characters)").arg(text.size());
}
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

// The engine's parse tree, drawn in the window's tree control.
class TreeWidgetView final : public script::ParseTreeView {
public:
    explicit TreeWidgetView(QTreeWidget& tree) : tree_(tree) {}
    void Clear() override
    {
        tree_.clear();
        items_.clear();
    }
    script::TreeNode AddRoot(const std::string& text) override { return AddChild(script::kNoNode, text); }
    script::TreeNode AddChild(script::TreeNode parent, const std::string& text) override
    {
        QTreeWidgetItem* item = Valid(parent) ? new QTreeWidgetItem(items_[parent]) : new QTreeWidgetItem(&tree_);
        item->setText(0, Q(text));
        items_.push_back(item);
        return static_cast<script::TreeNode>(items_.size()) - 1;
    }
    void SetText(script::TreeNode node, const std::string& text) override
    {
        if (Valid(node)) items_[node]->setText(0, Q(text));
    }
    std::string Text(script::TreeNode node) const override { return Valid(node) ? S(items_[node]->text(0)) : ""; }
    script::TreeNode LastChild(script::TreeNode node) const override
    {
        if (!Valid(node) || items_[node]->childCount() == 0) return script::kNoNode;
        QTreeWidgetItem* last = items_[node]->child(items_[node]->childCount() - 1);
        for (size_t i = items_.size(); i-- > 0;)
            if (items_[i] == last) return static_cast<script::TreeNode>(i);
        return script::kNoNode;
    }
    void FullExpand() override { tree_.expandAll(); }

private:
    bool Valid(script::TreeNode node) const { return node >= 0 && node < static_cast<int>(items_.size()); }
    QTreeWidget& tree_;
    std::vector<QTreeWidgetItem*> items_;
};

std::string CommandFolder(const std::string& programFolder) { return programFolder + "command/"; }

// How the line trace names the callers of the window's lines: the command
// file, its single step, the typed line, a jump to a label (an event's
// routine) and the rest of the program.
constexpr const char* kFileCaller = "file";
constexpr const char* kStepCaller = "step";
constexpr const char* kTypedCaller = "typed";
constexpr const char* kGotoCaller = "goto";
constexpr const char* kProgramCaller = "program";
std::string ProgramLineAt(const script::TInter1& e, int index)
{
    return index >= 0 && index < e.ProgramLines.Count() ? e.ProgramLines[index] : std::string();
}
std::string ProgramLineAt(const script::TInter1& e) { return ProgramLineAt(e, e.LineIndex); }

} // namespace

TInterpreterForm1::TInterpreterForm1(const std::string& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window),
      programFolder_(programFolder.empty() ? platform::ProgramFolder() : programFolder)
{
    setObjectName("InterpreterForm1");
    setWindowTitle("Command file interpreter");
    resize(863, 611);
    move(20, 25);
    BuildControls();
    FormCreate();
}

TInterpreterForm1::~TInterpreterForm1()
{
    // FormDestroy: the engine goes, and with it the command layer it uses.
    // The program may outlive the window in another caller's engine (an
    // automation client's): it keeps nothing of the window's.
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
    if (InterpreterForm1 == this) InterpreterForm1 = nullptr;
}

void TInterpreterForm1::FormCreate()
{
    interpreter_ = std::make_unique<script::TInter1>(programFolder_);
    treeView_ = std::make_unique<TreeWidgetView>(*TreeView1);
    interpreter_->ParseTree = treeView_.get();
    StopRequested = 0;
    core::InterpreterSingleStep = 0;
    typedLine_ = interpreter_->NewCaller();
    // The typed line is no line of the command file: its messages name it
    // as the field it was typed in, not the file's current line.
    typedLine_->ImmediateLineName = kTypedLineName;
    waitTimers_ = std::make_unique<QtWaitTimers>([this] { StopRequested = 1; });
    script::InstallWaitTimers(waitTimers_.get());
}

std::unique_ptr<script::TInter1> TInterpreterForm1::NewCaller() const { return interpreter_->NewCaller(); }

void TInterpreterForm1::SetCommandLayer(std::unique_ptr<script::CommandExecutor> layer)
{
    commandLayer_ = std::move(layer);
    interpreter_->ExeCom = commandLayer_.get();
}

QPushButton* TInterpreterForm1::AddButton(const char* name, const char* caption,
                                           void (TInterpreterForm1::*handler)())
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return button;
}

void TInterpreterForm1::BuildControls()
{
    auto* grid = new QGridLayout(this);
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };

    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName("Memo2");
    QFont editorFont = Memo2->font();
    editorFont.setPointSize(13);
    Memo2->setFont(editorFont);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Label6 = label("Label6", "-");
    Label9 = label("Label9", "-");
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setUndoRedoEnabled(false);
    Memo1->setMaximumBlockCount(kProcessedLinesKept);
    ListBox2 = new QListWidget(this);
    ListBox2->setObjectName("ListBox2");
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName("Edit3");
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    CheckBox1 = new QCheckBox("Show Results", this);
    CheckBox1->setObjectName("CheckBox1");
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    CheckBox2 = new QCheckBox("Stop on error", this);
    CheckBox2->setObjectName("CheckBox2");
    auto* checkBox3 = new QCheckBox("parse changed line", this);
    checkBox3->setObjectName("CheckBox3");
    checkBox3->setVisible(false);

    int row = 0;
    grid->addWidget(label("Label7", "Command file:"), row, 0);
    grid->addWidget(Label6, row, 1, 1, 3);
    grid->addWidget(label("Label10", "line number:"), row, 4);
    grid->addWidget(Label9, row, 5);
    ++row;
    grid->addWidget(Memo2, row, 0, 6, 4);
    grid->addWidget(label("Label1", "Commands  processed"), row, 4, 1, 2);
    grid->addWidget(Memo1, row + 1, 4, 1, 2);
    grid->addWidget(label("Label2", "Messages"), row + 2, 4, 1, 2);
    grid->addWidget(ListBox2, row + 3, 4, 1, 2);
    grid->addWidget(label("Label3", "Errors"), row + 4, 4, 1, 2);
    // The Errors list takes both columns; the syntax tree, when shown, stands
    // over its right half.
    grid->addWidget(ListBox1, row + 5, 4, 1, 2);
    grid->addWidget(TreeView1, row + 5, 5, 1, 1);
    row += 6;
    grid->addWidget(label("Label4", "Last Error"), row, 0);
    grid->addWidget(Edit3, row, 1, 1, 3);
    grid->addWidget(AddButton("Button20", "clear", &TInterpreterForm1::Button20Click), row, 4);
    ++row;
    grid->addWidget(label("Label5", "input command"), row, 0);
    grid->addWidget(Edit2, row, 1, 1, 3);
    grid->addWidget(AddButton("Button8", "parse", &TInterpreterForm1::Button8Click), row, 4);
    ++row;
    grid->addWidget(AddButton("Button5", "Load Command File", &TInterpreterForm1::Button5Click), row, 0);
    grid->addWidget(AddButton("Button6", "Save", &TInterpreterForm1::Button6Click), row, 1);
    grid->addWidget(AddButton("Button7", "Update / Reset  Interpreter", &TInterpreterForm1::Button7Click), row, 2);
    grid->addWidget(AddButton("Button22", "Update source only", &TInterpreterForm1::Button22Click), row, 3);
    grid->addWidget(AddButton("Button18", "clear", &TInterpreterForm1::Button18Click), row, 4);
    ++row;
    grid->addWidget(AddButton("Button13", "Run Command File", &TInterpreterForm1::RunButtonClicked), row, 0);
    grid->addWidget(AddButton("Button1", "parse next Command", &TInterpreterForm1::Button1Click), row, 1);
    grid->addWidget(AddButton("Button4", "Stop Interpreter", &TInterpreterForm1::Button4Click), row, 2);
    grid->addWidget(CheckBox2, row, 3);
    grid->addWidget(CheckBox1, row, 4);
    ++row;
    grid->addWidget(AddButton("Button3", "ShowErrors", &TInterpreterForm1::Button3Click), row, 0);
    grid->addWidget(AddButton("Button14", "Hide Errors", &TInterpreterForm1::Button14Click), row, 1);
    grid->addWidget(AddButton("Button19", "clear", &TInterpreterForm1::Button19Click), row, 2);
    grid->addWidget(AddButton("Button17", "Show Syntax Tree", &TInterpreterForm1::Button17Click), row, 3);
    grid->addWidget(AddButton("Button9", "Hide Tree", &TInterpreterForm1::Button9Click), row, 4);
    ++row;
    grid->addWidget(AddButton("Button11", "up", &TInterpreterForm1::Button11Click), row, 0);
    grid->addWidget(AddButton("Button12", "down", &TInterpreterForm1::Button12Click), row, 1);
    grid->addWidget(AddButton("Button16", "help to commands", &TInterpreterForm1::Button16Click), row, 2);
    grid->addWidget(AddButton("Button21", "Help", &TInterpreterForm1::Button21Click), row, 3);
    grid->addWidget(AddButton("Button15", "Hide Form", &TInterpreterForm1::Button15Click), row, 4);
    QPushButton* hidden2 = AddButton("Button2", "Button2", &TInterpreterForm1::Button2Click);
    hidden2->setVisible(false);
    QPushButton* hidden10 = AddButton("Button10", "check whole command file", &TInterpreterForm1::Button10Click);
    hidden10->setVisible(false);
    TreeView1->setVisible(false);
}

void TInterpreterForm1::RunButtonClicked() { Button13Click(Caller::Button); }

void TInterpreterForm1::ShowLineNumber(const script::TInter1& e)
{
    // The line that ran, counted from 1 as the messages count it (the
    // engine's index already points at the next line).
    Label9->setText(QString::number(e.LineStarted >= 0 ? e.LineStarted + 1 : 0));
}

void TInterpreterForm1::ShowMessageOfLine(const script::TInter1& e)
{
    if (e.LastMessage.empty()) return;
    ListBox2->addItem(Shown(e.LastMessage));
    while (ListBox2->count() > kMessagesKept) delete ListBox2->takeItem(0);
}

void TInterpreterForm1::ShowNewErrors()
{
    // The Errors list follows the engine's as Last Error does; cleared or
    // reset, it is filled again from the start.
    const core::StringList& errors = interpreter_->Errors;
    if (errors.Count() < errorsShown_) {
        ListBox1->clear();
        errorsShown_ = 0;
    }
    for (; errorsShown_ < errors.Count(); ++errorsShown_) ListBox1->addItem(Shown(errors[errorsShown_]));
    while (ListBox1->count() > kErrorsKept) delete ListBox1->takeItem(0);
}
void TInterpreterForm1::Button18Click() { Memo1->clear(); }
void TInterpreterForm1::Button19Click()
{
    // The list is cleared; errors filed later are shown again.
    ListBox1->clear();
    errorsShown_ = interpreter_->Errors.Count();
}
void TInterpreterForm1::Button20Click() { Edit3->clear(); }

// ---- run loop ---------------------------------------------------------------

void TInterpreterForm1::ReloadStep()
{
    // Only the command file's own load shows in the editor: another
    // caller's file is in that caller's engine.
    script::TInter1& e = *interpreter_;
    if (!e.FileLoaded) return;
    // The lines the engine took from the file (all of them, a NUL byte
    // included), each cut for the editor as the lists cut theirs: a line
    // that long is refused by the engine anyway.
    QStringList lines;
    for (const std::string& line : e.ProgramLines.Lines()) lines.push_back(Shown(line));
    Memo2->setPlainText(lines.join('\n'));
    e.FileLoaded = 0;
    Label6->setText(Q(e.FileName));
    e.LineIndex = 0;
}

void TInterpreterForm1::AppendProcessed(const std::string& text, const char* mark)
{
    Memo1->appendPlainText(Shown(text) + mark);
}

void TInterpreterForm1::Button13Click(Caller caller)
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
        AppendProcessed("end");
        return;
    }
    AskFileLine();
}

void TInterpreterForm1::AskFileLine()
{
    waiting_ = true;
    fileAsked_ = true;
    script::LineQueue::Ask({kFileCaller, ProgramLineAt(*interpreter_),
                            [this](const script::LineQueue::Step& step) { return FileTurn(step); },
                            [form = QPointer<TInterpreterForm1>(this)] {
                                if (!form) return false;
                                // Stopped meanwhile: the run asks no more.
                                if (form->waiting_ && !form->StopRequested && !core::SessionEnding()) return true;
                                form->fileAsked_ = false;
                                form->waiting_ = false;
                                return false;
                            }});
}

int TInterpreterForm1::ExecuteFileLine(const script::LineQueue::Step& step, script::TInter1& e)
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
    AppendProcessed(e.ExecutedLine, result != 0 ? " (error?)" : "");
    ShowMessageOfLine(e);
    ShowNewErrors();
    SelectLineOf(e);
    if (result < 0) Edit3->setText(Shown(e.LastError));
    // A signal ends the session: no line starts after it, even before the
    // event loop has taken it.
    if (core::SessionEnding()) StopRequested = 1;
    return result;
}

void TInterpreterForm1::AbandonRun(const script::ScriptError& error, bool routine, const script::TInter1& e)
{
    // The line is abandoned where it stood; the run ends like an error
    // stop. The engine has filed the text in its Errors already.
    ShowLineNumber(e);
    Edit3->setText(Shown(error.what()));
    ShowNewErrors();
    AppendProcessed(e.ExecutedLine, " (error?)");
    if (!routine) waiting_ = false;
    core::ShowMessage(error.what());
    if (!routine) ReportRunEnd({true, error.what()});
}

script::LineQueue::Then TInterpreterForm1::FileTurn(const script::LineQueue::Step& step)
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
    if ((result != 0 && CheckBox2->isChecked()) || e.EndReached) {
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
    return [form = QPointer<TInterpreterForm1>(this)] {
        if (!form) return;
        if (!core::InterpreterBusy) {
            form->AskFileLine();
            return;
        }
        // The line runs until its work has ended; then the run asks for its
        // next line, after those that asked meanwhile.
        form->HoldRunForTimedWork();
    };
}

void TInterpreterForm1::HoldRunForTimedWork()
{
    script::LineQueue::HoldForTimedWork(
        [form = QPointer<TInterpreterForm1>(this)](const std::string& failure) {
            if (!form) return;
            form->WorkOfLineEnded(failure, *form->interpreter_);
            form->Button13Click(Caller::Resume);
        },
        this);
}

void TInterpreterForm1::RunRoutine(const script::LineQueue::Step& step, script::TInter1& e)
{
    // The routine's lines run within `step` (the line that raised it, or
    // its own turn), until it ends, stops or leaves timed work.
    core::InterpreterBusy = 0;
    int result = 0;
    for (;;) {
        if ((result != 0 && CheckBox2->isChecked()) || e.EndReached) return;
        try {
            result = ExecuteFileLine(step, e);
        } catch (const script::ScriptError& error) {
            AbandonRun(error, true, e);
            return;
        }
        if (StopRequested || core::InterpreterBusy) return;
    }
}

void TInterpreterForm1::Button1Click()
{
    if (interpreter_->EndReached) {
        AppendProcessed("end");
        return;
    }
    // The stepped line waits its turn as every line does.
    script::LineQueue::Ask({kStepCaller, ProgramLineAt(*interpreter_),
                            [this](const script::LineQueue::Step& step) { return StepTurn(step); },
                            [form = QPointer<TInterpreterForm1>(this)] { return !form.isNull(); }});
}

script::LineQueue::Then TInterpreterForm1::StepTurn(const script::LineQueue::Step& step)
{
    script::TInter1& e = *interpreter_;
    if (e.EndReached) {
        AppendProcessed("end");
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
        Edit3->setText(Shown(error.what()));
        ShowNewErrors();
        core::ShowMessage(error.what());
        return {};
    }
    ShowLineNumber(e);
    ReloadStep();
    AppendProcessed(e.ExecutedLine);
    ShowMessageOfLine(e);
    ShowNewErrors();
    SelectCurrentLine();
    Edit3->setText(result < 0 ? Shown(e.LastError) : QString());
    return [form = QPointer<TInterpreterForm1>(this)] {
        // A step that left nothing under way is over: a run that goes on
        // beside it is not stopped by it.
        if (!core::InterpreterBusy) core::InterpreterSingleStep = 0;
        // The stepped line runs until its work has ended; that end only
        // ends the step.
        if (!form || !core::InterpreterBusy) return;
        form->HoldRunForTimedWork();
    };
}

void TInterpreterForm1::WorkOfLineEnded(const std::string& failure, script::TInter1& e)
{
    if (failure.empty()) return;
    // The line failed at its work's end: it is listed and counted as a
    // line that failed while it ran is.
    e.FailEndedLine(failure);
    Edit3->setText(Shown(failure));
    ShowNewErrors();
}

void TInterpreterForm1::Button4Click()
{
    core::InterpreterBusy = 1;
    StopRequested = 1;
}

void TInterpreterForm1::SelectCurrentLine() { SelectLineOf(*interpreter_); }

void TInterpreterForm1::SelectLineOf(const script::TInter1& e)
{
    // A hidden editor cannot take the focus; the run goes on without it.
    if (!isVisible()) return;
    QTextDocument* document = Memo2->document();
    const int count = e.ProgramLines.Count();
    if (count == 0) return;
    int n = e.LineIndex;
    if (n >= count) n = count - 1;
    if (n < 0) n = 0;
    QTextBlock block = document->findBlockByNumber(n);
    if (!block.isValid()) return;
    // The line is selected from its end back to its start: the editor
    // scrolls to where the cursor stands, and a long line then shows its
    // beginning rather than leaving the view scrolled sideways.
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    Memo2->setFocus();
    Memo2->setTextCursor(cursor);
}

// ---- immediate lines ----------------------------------------------------------

void TInterpreterForm1::Button8Click()
{
    const std::string line = S(Edit2->text());
    // The typed line waits its turn as every line does: a file's wait goes
    // on undisturbed and the line runs once it has ended.
    script::LineQueue::Ask({kTypedCaller, line,
                            [this, line](const script::LineQueue::Step& step) { return TypedTurn(step, line); },
                            [form = QPointer<TInterpreterForm1>(this)] { return !form.isNull(); }});
}

script::LineQueue::Then TInterpreterForm1::TypedTurn(const script::LineQueue::Step& step, const std::string& line)
{
    script::TInter1& e = *typedLine_;
    e.LastMessage.clear();
    core::InterpreterBusy = 0;
    try {
        const int result = e.EvaluateImmediate(step, line);
        AppendProcessed(line, result != 0 ? " (error?)" : "");
        ShowMessageOfLine(e);
        if (result < 0) Edit3->setText(Shown(e.LastError));
    } catch (const script::ScriptError& error) {
        AppendProcessed(line, " (error?)");
        Edit3->setText(Shown(error.what()));
    }
    ShowNewErrors();
    return [form = QPointer<TInterpreterForm1>(this)] {
        // A typed line that left timed work (a wait) runs until it has
        // ended, as any caller's line.
        if (!form || !core::InterpreterBusy) return;
        script::LineQueue::HoldForTimedWork(
            [form](const std::string& failure) {
                core::InterpreterBusy = 0;
                if (form) form->WorkOfLineEnded(failure, *form->typedLine_);
            },
            form.data());
    };
}

bool TInterpreterForm1::OnlyReads(const std::string& text, const script::TInter1* caller) const
{
    // As a line of the caller's engine, in its infix mode.
    const script::TInter1& e = caller ? *caller : *interpreter_;
    return e.KindOf(text, e.InfixMode) == script::LineKind::OnlyReads;
}

std::string TInterpreterForm1::EvaluateToText(const std::string& text)
{
    try {
        return EvaluateToTextRaising(text);
    } catch (const script::ScriptError& error) {
        Edit3->setText(Shown(error.what()));
    }
    return "";
}

std::string TInterpreterForm1::EvaluateToTextRaising(const std::string& text)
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
                                 [form = QPointer<TInterpreterForm1>(this)] { return !form.isNull(); }};
    if (script::LineQueue::Busy() && OnlyReads(text))
        script::LineQueue::AnswerAtOnce(std::move(line));
    else
        script::LineQueue::AskWithin(std::move(line));
    if (*error) throw **error;
    return *result;
}

template <class Work>
auto TInterpreterForm1::Immediate(Work work, script::TInter1* caller)
{
    script::TInter1& e = caller ? *caller : *interpreter_;
    // The line's own result: a line that sets none (end) answers nothing,
    // not what another caller's line left.
    e.LastResult.clear();
    return work(e);
}

std::string TInterpreterForm1::EvaluateToTextRaising(const script::LineQueue::Step& step, const std::string& text,
                                                     script::TInter1* caller)
{
    return Immediate([&](script::TInter1& e) { return e.EvaluateToText(step, text); }, caller);
}

script::Variant TInterpreterForm1::EvaluateToVariant(const script::LineQueue::Step& step, const std::string& text,
                                                     script::TInter1* caller)
{
    return Immediate([&](script::TInter1& e) { return e.EvaluateToVariant(step, text); }, caller);
}

int TInterpreterForm1::SetVariant(const std::string& name, const script::Variant& value)
{
    return interpreter_->SetVariant(name, value);
}

void TInterpreterForm1::AskScriptEvent(const std::string& line, std::function<void()> ended)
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
                                 [form = QPointer<TInterpreterForm1>(this)] { return !form.isNull(); },
                                 [end](const std::string&) { end(); }},
                                true, [raiser] {
                                    if (*raiser) (*raiser)();
                                });
}

script::LineQueue::Then TInterpreterForm1::RoutineTurn(const script::LineQueue::Step& step,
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
                Edit3->setText(Shown(error.what()));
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
    return [form = QPointer<TInterpreterForm1>(this), routine, ended] {
        if (!form) {
            if (ended) ended();
            return;
        }
        script::LineQueue::HoldForTimedWork(
            [form, routine, ended](const std::string& failure) {
                core::InterpreterBusy = 0;
                if (form) form->WorkOfLineEnded(failure, *routine);
                if (!form || form->StopRequested || core::SessionEnding()) {
                    if (ended) ended();
                    return;
                }
                script::LineQueue::Line next{kGotoCaller, "(event routine goes on)",
                                             [form, routine, ended](const script::LineQueue::Step& step) {
                                                 if (form) return form->RoutineTurn(step, routine, {}, ended);
                                                 return ended;
                                             },
                                             [form] { return !form.isNull(); }};
                next.refused = [ended](const std::string&) {
                    if (ended) ended();
                };
                script::LineQueue::AskAhead(std::move(next), false);
            },
            form.data());
    };
}

int TInterpreterForm1::LoadCommandFile(const std::string& fileName)
{
    if (interpreter_->LoadComFile(fileName) != 0) return -1;
    ReloadStep();
    return 0;
}

void TInterpreterForm1::ShowWindow()
{
    if (isMinimized()) showNormal();
    show();
    raise();
}

// ---- the other handlers ---------------------------------------------------------

void TInterpreterForm1::Button5Click()
{
    platform::FileDialogRequest request;
    request.title = "Load Command File";
    request.initialFolder = CommandFolder(programFolder_);
    request.filter = "*.txt|*.txt";
    request.fileName = "test1.txt";
    const platform::FileDialogAnswer answer = platform::CurrentNotifier().OpenFile(request);
    // The dialog belongs to the main window, which comes to the front with
    // it: the interpreter is brought back, so the next click reaches it.
    ShowWindow();
    activateWindow();
    if (!answer.ok) return;
    if (interpreter_->LoadComFile(answer.fileName) != 0) {
        core::ShowMessage(interpreter_->LastError);
        return;
    }
    ReloadStep();
}

void TInterpreterForm1::Button6Click()
{
    platform::FileDialogRequest request;
    request.title = "Save";
    request.initialFolder = CommandFolder(programFolder_);
    request.filter = "*.txt|*.txt";
    request.defaultExtension = "txt";
    const platform::FileDialogAnswer answer = platform::CurrentNotifier().SaveFile(request);
    if (!answer.ok) return;
    core::StringList lines;
    lines.SetText(S(Memo2->toPlainText()));
    if (!lines.SaveToFile(answer.fileName)) core::ShowMessage(" Cannot write file " + answer.fileName);
}

static core::StringList EditorLines(QPlainTextEdit& editor)
{
    core::StringList lines;
    lines.SetText(S(editor.toPlainText()));
    return lines;
}

void TInterpreterForm1::Button7Click()
{
    script::TInter1& e = *interpreter_;
    e.ProgramLines = EditorLines(*Memo2);
    ListBox1->clear();
    errorsShown_ = 0;
    ListBox2->clear();
    Edit3->clear();
    e.Errors.Clear();
    e.Messages.Clear();
    e.EndReached = 0;
    e.LineIndex = 0;
    Label9->setText("0");
    e.InitAll();
}

void TInterpreterForm1::Button22Click() { interpreter_->ProgramLines = EditorLines(*Memo2); }

void TInterpreterForm1::Button16Click()
{
    // The help file is opened by its path, never through a script line: a
    // program folder with a blank would split such a line.
    const std::string path = CommandFolder(programFolder_) + "command_help.txt";
    if (platform::ShellExecuteText("open", path, "", "") > 32) return;
    // No program on this desktop opens it: the program's own help window
    // shows the page.
    core::ShowHelpFile(this, path);
}

void TInterpreterForm1::Button21Click() { core::ShowHelpTopic(this, "help\\script.chm::/TarveloScript.htm"); }

void TInterpreterForm1::Button3Click()
{
    ListBox1->setVisible(true);
    ListBox1->raise();
    ListBox1->clear();
    errorsShown_ = 0;
    ShowNewErrors();
}

void TInterpreterForm1::Button14Click()
{
    ListBox1->lower();
    ListBox1->setVisible(false);
}

void TInterpreterForm1::Button17Click()
{
    TreeView1->setVisible(true);
    TreeView1->raise();
}

void TInterpreterForm1::Button9Click()
{
    TreeView1->lower();
    TreeView1->setVisible(false);
}

void TInterpreterForm1::CheckBox1Click() { interpreter_->ShowResults = CheckBox1->isChecked() ? 1 : 0; }

void TInterpreterForm1::Button11Click()
{
    script::TInter1& e = *interpreter_;
    e.LineIndex = std::max(0, e.LineIndex - 1);
    SelectCurrentLine();
}

void TInterpreterForm1::Button12Click()
{
    script::TInter1& e = *interpreter_;
    e.LineIndex = std::max(0, std::min(e.LineIndex + 1, e.ProgramLines.Count() - 1));
    SelectCurrentLine();
}

void TInterpreterForm1::Button15Click() { showMinimized(); }

void TInterpreterForm1::Button10Click()
{
    // The check of the whole file runs its lines: in its turn, as every
    // caller's line.
    script::LineQueue::Ask({kStepCaller, "check whole command file",
                            [this](const script::LineQueue::Step& step) {
                                interpreter_->ParseAll(step);
                                return script::LineQueue::Then{};
                            },
                            [form = QPointer<TInterpreterForm1>(this)] { return !form.isNull(); }});
}

void TInterpreterForm1::Button2Click()
{
    std::string characters;
    for (int c = 32; c <= 255; ++c) characters += static_cast<char>(c);
    AppendProcessed(characters);
}

#include "script/interpreter_window.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeWidget>

#include <memory>
#include <vector>

#include "core/help_window.h"
#include "core/messages.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/shell.h"
#include "script/inter1.h"
#include "script/script_runner_qt.h"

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

} // namespace

TInterpreterForm1::TInterpreterForm1(ScriptRunner& runner, QWidget* parent)
    : QWidget(parent, Qt::Window), runner_(runner)
{
    setObjectName("InterpreterForm1");
    setWindowTitle("Command file interpreter");
    resize(863, 611);
    move(20, 25);
    BuildControls();
    treeView_ = std::make_unique<TreeWidgetView>(*TreeView1);
    runner_.Interpreter().ParseTree = treeView_.get();
    Listen();
}

TInterpreterForm1::~TInterpreterForm1()
{
    // The runner outlives its view: it draws no tree once the view has gone.
    if (runner_.Interpreter().ParseTree == treeView_.get()) runner_.Interpreter().ParseTree = nullptr;
    if (InterpreterForm1 == this) InterpreterForm1 = nullptr;
}

void TInterpreterForm1::Listen()
{
    connect(&runner_, &ScriptRunner::Processed, this,
            [this](const std::string& text, const std::string& mark) { AppendProcessed(text, mark); });
    connect(&runner_, &ScriptRunner::LineNumber, this,
            [this](int number) { Label9->setText(QString::number(number)); });
    connect(&runner_, &ScriptRunner::Message, this, [this](const std::string& text) {
        ListBox2->addItem(Shown(text));
        while (ListBox2->count() > kMessagesKept) delete ListBox2->takeItem(0);
    });
    connect(&runner_, &ScriptRunner::ErrorsChanged, this, [this] { ShowNewErrors(); });
    connect(&runner_, &ScriptRunner::LastError, this, [this](const std::string& text) { Edit3->setText(Shown(text)); });
    connect(&runner_, &ScriptRunner::CurrentLine, this, [this](int index, int count) { SelectLine(index, count); });
    connect(&runner_, &ScriptRunner::FileLoaded, this,
            [this](const core::StringList& programLines, const std::string& fileName) {
                // The lines the engine took from the file (all of them, a NUL
                // byte included), each cut for the editor as the lists cut
                // theirs: a line that long is refused by the engine anyway.
                QStringList lines;
                for (const std::string& line : programLines.Lines()) lines.push_back(Shown(line));
                Memo2->setPlainText(lines.join('\n'));
                Label6->setText(Q(fileName));
            });
    connect(&runner_, &ScriptRunner::ShowWanted, this, [this] { ShowWindow(); });
    connect(&runner_, &ScriptRunner::CommandFileStarting, this, [this] {
        ShowWindow();
        TreeView1->lower();
    });
    // The window's ticks are the runner's settings.
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool checked) { runner_.StopOnError = checked; });
    CheckBox2->setChecked(runner_.StopOnError);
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
    grid->addWidget(AddButton("Button13", "Run Command File", &TInterpreterForm1::Button13Click), row, 0);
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

void TInterpreterForm1::ShowNewErrors()
{
    // The Errors list follows the engine's as Last Error does; cleared or
    // reset, it is filled again from the start.
    const core::StringList& errors = runner_.Interpreter().Errors;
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
    errorsShown_ = runner_.Interpreter().Errors.Count();
}
void TInterpreterForm1::Button20Click() { Edit3->clear(); }

// ---- what the runner does ------------------------------------------------------

void TInterpreterForm1::AppendProcessed(const std::string& text, const std::string& mark)
{
    Memo1->appendPlainText(Shown(text) + Q(mark));
}

void TInterpreterForm1::Button13Click() { runner_.Run(ScriptRunner::Caller::Button); }

void TInterpreterForm1::Button1Click() { runner_.StepLine(); }

void TInterpreterForm1::Button4Click() { runner_.Stop(); }

void TInterpreterForm1::SelectCurrentLine()
{
    const script::TInter1& e = runner_.Interpreter();
    SelectLine(e.LineIndex, e.ProgramLines.Count());
}

void TInterpreterForm1::SelectLine(int index, int count)
{
    // A hidden editor cannot take the focus; the run goes on without it.
    if (!isVisible()) return;
    QTextDocument* document = Memo2->document();
    if (count == 0) return;
    int n = index;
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

// ---- the typed line ------------------------------------------------------------

void TInterpreterForm1::Button8Click() { runner_.RunTyped(S(Edit2->text())); }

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
    request.initialFolder = CommandFolder(runner_.ProgramFolder());
    request.filter = "*.txt|*.txt";
    request.fileName = "test1.txt";
    const platform::FileDialogAnswer answer = platform::CurrentNotifier().OpenFile(request);
    // The dialog belongs to the main window, which comes to the front with
    // it: the interpreter is brought back, so the next click reaches it.
    ShowWindow();
    activateWindow();
    if (!answer.ok) return;
    if (runner_.LoadCommandFile(answer.fileName) != 0) core::ShowMessage(runner_.Interpreter().LastError);
}

void TInterpreterForm1::Button6Click()
{
    platform::FileDialogRequest request;
    request.title = "Save";
    request.initialFolder = CommandFolder(runner_.ProgramFolder());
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
    ListBox1->clear();
    errorsShown_ = 0;
    ListBox2->clear();
    Edit3->clear();
    Label9->setText("0");
    runner_.Reset(EditorLines(*Memo2));
}

void TInterpreterForm1::Button22Click() { runner_.SetProgramLines(EditorLines(*Memo2)); }

void TInterpreterForm1::Button16Click()
{
    // The help file is opened by its path, never through a script line: a
    // program folder with a blank would split such a line.
    const std::string path = CommandFolder(runner_.ProgramFolder()) + "command_help.txt";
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

void TInterpreterForm1::CheckBox1Click() { runner_.SetShowResults(CheckBox1->isChecked()); }

void TInterpreterForm1::Button11Click() { runner_.MoveCurrentLine(-1); }

void TInterpreterForm1::Button12Click() { runner_.MoveCurrentLine(+1); }

void TInterpreterForm1::Button15Click() { showMinimized(); }

void TInterpreterForm1::Button10Click() { runner_.CheckWholeFile(); }

void TInterpreterForm1::Button2Click()
{
    std::string characters;
    for (int c = 32; c <= 255; ++c) characters += static_cast<char>(c);
    AppendProcessed(characters);
}

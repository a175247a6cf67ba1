#pragma once
// TInterpreterForm1, "Command file interpreter": the view of the program's
// script runner (script/script_runner_qt.h). It shows the command file in
// an editor, and what the runner tells: the lines processed, the messages,
// the errors, the last error, the line number, the current line and the
// parse tree of the last line. Its buttons call the runner: run the file
// (Button13Click), single-step, stop, load, reset, and the typed line.
//
// GUI thread only.

#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class ScriptRunner;

namespace script {
class ParseTreeView;
}

class TInterpreterForm1 : public QWidget {
    Q_OBJECT
public:
    // A view of `runner`, which outlives it.
    explicit TInterpreterForm1(ScriptRunner& runner, QWidget* parent = nullptr);
    ~TInterpreterForm1() override;

    ScriptRunner& Runner() { return runner_; }

    // ---- handlers ----
    void Button13Click();                                 // "Run Command File"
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

    // Shows the window (from a menu, a script event, the start-up).
    void ShowWindow();
    // The file's current line selected in the editor (skipped while hidden).
    void SelectCurrentLine();

    // The lines processed (Memo1) and the messages (ListBox2) a run shows:
    // a night's loop runs without end, so each keeps its newest entries.
    static constexpr int kProcessedLinesKept = 1000;
    static constexpr int kMessagesKept = 1000;
    static constexpr int kErrorsKept = 1000;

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
    void BuildControls();
    void Listen();
    QPushButton* AddButton(const char* name, const char* caption, void (TInterpreterForm1::*handler)());
    // One processed line, shown cut when long, then `mark`.
    void AppendProcessed(const std::string& text, const std::string& mark = "");
    // The line at `index` of `count` selected in the editor (skipped while
    // hidden).
    void SelectLine(int index, int count);
    // The errors the engine filed since the last call into the Errors list.
    void ShowNewErrors();

    ScriptRunner& runner_;
    std::unique_ptr<script::ParseTreeView> treeView_;
    // Entries of the engine's Errors already in the Errors list.
    int errorsShown_ = 0;
};

extern TInterpreterForm1* InterpreterForm1;

#pragma once
// TInter1: the engine of the command-script language.
//
// It holds a command file as program lines and runs one line per call of
// ExecuteLine: the line is normalised, joined with its continuation lines,
// converted from infix form when asked, split into tokens and evaluated in
// prefix form. It keeps what a script can see: variables, the List and
// Variant stores, the stacks of jumps and loops, the error and message
// lists and the result of the last line. The engine never loops on its own
// (except ParseAll): the script runner's run loop calls ExecuteLine
// again and again; automation clients and script events run single texts in
// immediate mode. Application commands go to the command executor.
//
// Problems become texts in Errors (and LastError) and negative result codes;
// nothing stops the engine. Faults that leave a line no sound value (a
// division by zero, an overflow, an invalid operation, a program index out
// of range) raise ScriptError: the line is abandoned with LineIndex where it
// was, the text is filed in Errors and LastError, and the caller of the line
// receives the error.
//
// Each caller of the program (the command file, the interpreter window's
// typed line, an event routine, an automation client) has an engine of its
// own; the engines of one program share a ScriptProgram (variables, Lists,
// Variants, errors, the command table and executor). A member of TInter1 is
// its caller's; what all callers share is a reference into the program.
//
// GUI thread only. A line run while another is being evaluated (an event or
// automation text during a drift-scan line) works on its own tokens, result
// code and declaration state; the outer line goes on with its own.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/calc_time_date.h"
#include "core/string_list.h"
#include "script/builtins.h"
#include "script/inf_to_prae.h"
#include "script/line_queue_qt.h"
#include "script/line_value.h"
#include "script/parse_tree.h"
#include "script/script_error.h"
#include "script/script_stores.h"

namespace script {

struct Variant;
struct LineMember;
class LineDeviceCalls;

constexpr int MAXPARSEALL = 1000000;
// The longest line the engine evaluates (after continuation lines are
// joined). Script lines are short; a longer one is binary data or a
// runaway generator, and its evaluation would take for ever.
constexpr size_t kMaxScriptLineLength = 32768;
// The deepest gosub nesting a script may reach: far beyond any written
// subroutine chain; a subroutine that calls itself without end stops here
// instead of growing the program without limit.
constexpr int kMaxGosubDepth = 5000;
// The text the engine files when a run goes past the last program line:
// the normal end of a command file, not a fault of it.
constexpr const char* kEndOfFileText = " end of command file reached ";

// True for the report of a run that went past the last program line ("line
// N of FILE end of command file reached "): the normal end of a file.
bool IsEndOfCommandFileReport(const std::string& text);

// Text to number without message: the first ',' read as '.', the whole
// text one number; else the default.
long double StrToFloatDefQuiet(const std::string& text, long double fallback);

class TInter1;

// What the engines of one program share, as the language shares it: the
// command table, the variables, Lists and Variants, the rise and
// set times, the error and message lists, the time calculator, the parse
// tree shown, the command executor and the declination setter. Each caller
// (the command file, the interpreter window's typed line, an event
// routine, an automation client) runs its lines in an engine of its own on
// this one program: what the engine holds beyond it (position, labels'
// lines, loaded file, infix mode, blocks and loops, tokens, the line's
// failure, its end) is that caller's alone.
struct ScriptProgram {
    explicit ScriptProgram(const std::string& programFolder);
    ~ScriptProgram();
    ScriptProgram(const ScriptProgram&) = delete;
    ScriptProgram& operator=(const ScriptProgram&) = delete;

    struct CommandCountEntry {
        std::string name;
        int count;
    };
    std::string programFolder;  // ends in '/'
    core::StringList CommandTable;
    std::vector<CommandCountEntry> commands;
    std::vector<std::string> tableReports;
    std::unique_ptr<ListStore> Lists;
    std::unique_ptr<VariantStore> Variants;
    core::StringList Variables;
    core::StringList RiseSet;
    core::StringList Errors;
    std::string LastError;
    core::StringList Messages;
    // The message added last (the window shows it after the line).
    std::string LastMessage;
    std::unique_ptr<core::TCalcTimeDate> TimeCalc;
    ParseTreeView* ParseTree = nullptr;
    ParseTreeRecord ownTree;
    int ShowResults = 0;
    // Program lines of any caller that failed since the program was made,
    // and the failure of the first: a run that goes on after a failed line
    // still did not do all it was asked for, whichever caller's line it was.
    int FailedLines = 0;
    std::string FirstLineFailure;
    CommandExecutor* ExeCom = nullptr;
    DeclinationSetter* DeclinationForm = nullptr;
    BuiltinTable Builtins;
    // The engines whose lines are being evaluated now, the innermost last
    // (a line of another caller runs inside one: an event it raised).
    std::vector<TInter1*> running;
};

class TInter1 {
public:
    // Reads the command table from command/command.dat of `programFolder`
    // (ending in '/'); the default is the program's folder.
    TInter1();
    explicit TInter1(const std::string& programFolder);
    // An engine of another caller on `program` (it does not own it).
    explicit TInter1(std::shared_ptr<ScriptProgram> program);
    ~TInter1();
    TInter1(const TInter1&) = delete;
    TInter1& operator=(const TInter1&) = delete;

private:
    // First: the references below point into it.
    std::shared_ptr<ScriptProgram> program_;

public:
    // ---- members other parts read and write directly ----
    // The program's, shared by every engine on it (ScriptProgram):
    core::StringList& CommandTable;  // name=count lines as read
    std::unique_ptr<ListStore>& Lists;
    std::unique_ptr<VariantStore>& Variants;
    core::StringList& Variables;
    core::StringList& RiseSet;
    core::StringList& Errors;
    std::string& LastError;
    core::StringList& Messages;
    std::string& LastMessage;
    std::unique_ptr<core::TCalcTimeDate>& TimeCalc;  // for the time built-ins
    ParseTreeView*& ParseTree;  // not owned; the program's own record while none
    int& ShowResults;
    int& FailedLines;
    std::string& FirstLineFailure;
    CommandExecutor*& ExeCom;          // not owned
    DeclinationSetter*& DeclinationForm;  // not owned
    BuiltinTable& Builtins;

    // The caller's own:
    core::StringList ProgramLines;
    std::string ImmediateText;
    int ImmediateMode = 0;
    // What messages call an immediate line instead of a line number (the
    // interpreter window's typed line); empty: the number as before.
    std::string ImmediateLineName;
    int LineIndex = 0;
    int EndReached = 0;
    std::string CommandName;
    std::array<std::string, 7> CommandArgs;
    std::vector<std::string> Tokens;
    core::StringList GosubStack;
    core::StringList LoopLineStack;
    core::StringList LoopDepthStack;
    core::StringList ForCounts;
    std::vector<std::string> ForCondTokens;
    std::string LastResult;
    int VariantByName = 0;
    int BlockDepth = 0;
    int LoopBack = 0;
    std::string PendingStep;
    int EvalCount = 0;
    int ResultCode = 0;
    std::string DeclMode;
    TreeNode RootNode = kNoNode;
    int FileLoaded = 0;
    std::string FileName;
    std::string CurrentLine;
    // CurrentLine of the line that finished last, also of a line that ran
    // inside another (whose CurrentLine goes back to the outer line's): what
    // the interpreter window lists as processed.
    std::string ExecutedLine;
    // The program line the last line started at (after the loop-back
    // countdown, before continuation lines): what the run shows as "ran".
    int LineStarted = -1;
    // Why the line being evaluated did not do what it asked for ("" while
    // it did): a command that could not do its work says so with FailLine.
    // The line goes on (unlike Fail); whoever ran it decides what a failed
    // line means (an automation client gets it as its call's error).
    std::string LineFailure;
    // The program line of the label the line evaluated last (-1 for none):
    // a jump to a label on the first line is a jump, not a line number 0.
    int LabelLineFound = -1;
    // LineFailure of the line that finished last, like ExecutedLine (a line
    // run inside another keeps its own).
    std::string ExecutedFailure;
    TInfToPrae Converter;
    int InfixMode = 0;
    // Whether a file this caller loads starts the program anew (its
    // variables, Lists and Variants): the command file's engine, the one
    // that made the program, does; another caller's load is its own and
    // leaves the night's values alone.
    int OwnsProgram = 1;

    // The program every engine of it shares.
    const std::shared_ptr<ScriptProgram>& Program() const { return program_; }
    // A new engine of another caller on this engine's program: nothing of
    // this caller's own comes with it (no lines, position 0, prefix form).
    std::unique_ptr<TInter1> NewCaller() const;
    // The engine whose line is being evaluated now (the innermost when a
    // line runs inside another's); this one while none runs. What the
    // program's parts reach during a line (the command executor, the end of
    // timed work) is that caller's.
    TInter1& Running();

    // What `text` is as a line of a caller whose infix mode is `infixMode`
    // (script/command_table.h KindOfLine), with this engine's names: a
    // variable read as a value, a Variant read by a method that only reads
    // it; a List, a variable assigned and a Variant's other methods need
    // their turn.
    LineKind KindOf(const std::string& text, int infixMode) const;

    // ---- operations ----
    // Reads command/command.dat; without it the compiled table is used and
    // Errors says so. Bad counts are reported and their lines left out.
    int LoadCommandTable();
    // The program anew for every caller (its variables, Lists, Variants,
    // rise and set times, errors), and this caller's own state.
    void InitAll();
    // The caller's own state as a fresh start leaves it (position, jumps,
    // loops, blocks, infix mode, end).
    void InitCaller();
    // 0 when loaded; -1 when no such file exists (the state stays as it
    // was and Errors names the file).
    int LoadComFile(const std::string& fileName);
    int ResetAndRun();
    // What runs a line takes the queue's step it runs in (only the queue
    // of callers makes one, script/line_queue_qt.h): no line runs outside
    // the queue. A text run as part of the line being evaluated (Eval, an
    // event the line raised) runs in that line's step (RunningStep).
    int ExecuteLine(const LineQueue::Step& step);
    void Tokenize(const std::string& text);
    int ParseAll(const LineQueue::Step& step);
    int EvaluateImmediate(const LineQueue::Step& step, const std::string& text);
    std::string EvaluateToText(const LineQueue::Step& step, const std::string& text);
    // `text` evaluated as part of the running line (Eval): its members
    // belong to the line's record, so a device call in it breaks the line
    // off, and the line evaluated again replays what the text did.
    std::string EvaluatePartOfLine(const std::string& text);
    // The line's result as a Variant: the Variant it names, else a new
    // extra Variant holding the text (script/variants.cpp).
    Variant EvaluateToVariant(const LineQueue::Step& step, const std::string& text);
    // The step of the line being evaluated; nullptr between lines.
    const LineQueue::Step* RunningStep() const { return step_; }
    // Stores a copy under `name`, declaring it when new; 1.
    int SetVariant(const std::string& name, const Variant& value);
    long double StrToFloatDef(const std::string& text, long double fallback);
    void SetRaDecTimeDate(long double rightAscension, long double declination);
    // The value at `position`, a child of `parent`. An argument a built-in,
    // a statement or a method reads is checked against its domain here, the
    // one place every argument passes (ArgumentRefused when it lies
    // outside).
    std::string Evaluate(int position, TreeNode parent);
    // While it lives, each argument read as a child of `node` is checked
    // against the domains of the step `name` (its row of the built-ins,
    // statements or methods): the first against domains[0] and so on, or
    // every one against domains[0] when `count` is -1.
    class CheckedArguments {
    public:
        CheckedArguments(TInter1& engine, std::string name, const std::array<ArgumentDomain, 3>& domains, int count,
                         TreeNode node);
        CheckedArguments(TInter1& engine, const std::string& name, const StepEntry& row, TreeNode node)
            : CheckedArguments(engine, name, row.args, row.count, node)
        {}
        ~CheckedArguments();
        CheckedArguments(const CheckedArguments&) = delete;
        CheckedArguments& operator=(const CheckedArguments&) = delete;

    private:
        TInter1& engine_;
    };
    // The comment mark "//" stands at `position`: it stays in the line for
    // the line's end, so a built-in that takes arguments up to a mark of its
    // own ("null", the empty text) must stop there or read it for ever.
    bool AtComment(int position) const
    {
        return position >= 0 && position < static_cast<int>(Tokens.size()) && Tokens[position] == "//";
    }
    int SkipStatement();
    // True when a "}" line closes the block that the "{" line at
    // `braceLine` opens.
    bool BlockCloses(int braceLine) const;

    // ---- helpers for the built-ins and statements ----
    // Appends to Errors and keeps it in LastError.
    void Report(const std::string& text);
    // The argument count the table gives `name`; -1 when it names no command.
    int CommandCount(const std::string& name) const;
    // Index of the variable line named `name`, -1 if none.
    int VariableIndex(const std::string& name) const;
    std::string VariableValue(const std::string& name) const;
    // Adds a result child when ShowResults is set.
    void ShowResult(TreeNode node, const std::string& value);
    ParseTreeView& Tree();
    // The current line as messages name it: counted from 1 as an editor
    // counts, with the command file's name for a program line.
    std::string N() const;
    // Report, and the line counts as failed (the first failure is kept).
    void FailLine(const std::string& text);
    // The program line that ran last left work whose end found that it
    // failed (an image that is not whole): it counts as a failed line, as
    // if FailLine had been called while it ran.
    void FailEndedLine(const std::string& text);
    // The running line's command returned `soFar` while its work goes on
    // (an image, a series): the line's value is set when that work ends
    // (LineValue::End), and what the line stored the value in takes it
    // then. The command's end of work holds the object.
    std::shared_ptr<LineValue> ValueAtWorkEnd(const std::string& soFar);
    // The line value of the outermost line that ran last, when its work
    // sets it at its end; nullptr when the line's value was fixed as it ran.
    std::shared_ptr<LineValue> LineValueAtEnd() const { return lineValue_; }
    // Inside an image's read-out: fails the line naming `name` and the
    // image, true; false (nothing done) otherwise.
    bool RefusedBesideImage(const std::string& name);
    // Raises ScriptError (after nothing else); the line is abandoned.
    [[noreturn]] void Fail(const std::string& text) const;

private:
    struct LineState;

    // A step whose arguments are being read: its domains, its node and the
    // next argument's index.
    struct ArgumentCall {
        std::string name;
        const std::array<ArgumentDomain, 3>* domains;
        int count;
        TreeNode node;
        int next;
    };
    // Every member a line evaluates passes here: a member that had finished
    // when the line was broken off at a device call is replayed from the
    // line's record, any other is evaluated (EvaluateMember) and recorded.
    std::string EvaluateNode(int position, TreeNode parent);
    std::string EvaluateMember(int position, TreeNode parent);
    // What of the line's own state a finished member leaves, done again to
    // that state when it is replayed (LineMember::after); RunStacks only
    // for a member that may move the run. The gosub stack is not among
    // them: only a finished gosub or returnfromgosub changes it (nothing
    // in progress reads it before its values), so the pass broken off
    // leaves it as the line's finished members do, and their replay does
    // not touch it.
    struct RunStacks {
        core::StringList loopLine;
        core::StringList loopDepth;
        core::StringList forCounts;
        std::vector<std::string> forCond;
        std::string currentLine;
        // The line's tokens after the member.
        std::vector<std::string> tail;
    };
    struct MemberAfter {
        int lineIndex;
        int loopBack;
        int endReached;
        int blockDepth;
        int infixMode;
        int resultCode;
        int variantByName;
        int labelLineFound;
        std::string pendingStep;
        std::string declMode;
        std::string lineFailure;
        std::string lastError;
        std::shared_ptr<RunStacks> stacks;
        int tokensLeft = 0;
        int evaluations = 0;
        // Filled when the line is broken off: the texts it filed in Errors
        // (from, to: where they stood in the pass) and its node in the
        // parse tree with the node's newest child.
        int errorsFrom = 0;
        int errorsTo = 0;
        TreeNode node = kNoNode;
        bool filled = false;
        std::vector<std::string> reports;
        std::string nodeText;
        bool hasChild = false;
        std::string childText;
        // The member began the line's value that its work's end sets (an
        // image): a replay hands that value out, not the one recorded.
        std::shared_ptr<LineValue> lateValue;
    };
    // What a member's record needs of the moment it began.
    struct MemberStart {
        long index;
        int tokens;
        int evaluations;
        int errors;
        std::string lastReport;  // the error list's last text (a member that may move the run)
        std::size_t answers;
        TreeNode lastChild;
        std::string token;
        bool moves;
        const LineValue* lineValue;  // the line's value at work's end so far
    };
    // `value` is the member's value as the replay hands it out.
    bool ReplayMember(const LineMember& done, int position, TreeNode parent, std::string& value);
    void RecordMember(LineDeviceCalls& calls, const MemberStart& start, int position, TreeNode parent,
                      const std::string& value);
    RunStacks KeepStacks() const;
    void PutStacks(const RunStacks& stacks);
    // Whether a member beginning with `token` may move the run or change
    // the program's lines (a jump, a loop, a block, a label, a built-in or
    // command that changes something, a List's method).
    bool MayMoveTheRun(const std::string& token) const;
    std::string EvaluateDeclaration(int position, TreeNode node, const std::string& keyword);
    std::string EvaluateVariable(int position, TreeNode node, const std::string& name);
    void ReportTable(const std::string& text);
    std::string EvaluateCommand(int position, TreeNode node, const std::string& name, int count);
    std::string EvaluateLiteral(int position, TreeNode node, const std::string& token);
    std::string EvaluateStatement(int position, TreeNode node, const std::string& token);
    std::string EvaluateLabel(int position, TreeNode node, const std::string& token, bool& found);
    std::string Goto(int position, TreeNode node, int kind);
    std::string LoopCondition(const std::string& condition, const std::string& forKey);
    std::string For(int position, TreeNode node);
    std::string If(int position, TreeNode node);
    std::string CloseBlock(TreeNode node);
    int ExecuteLineBody();
    // What a line's evaluation may change before a device call breaks it
    // off (script/device_calls.h), kept from the line's start.
    struct BrokenOffPass {
        int lineIndex;
        int loopBack;
        int endReached;
        int blockDepth;
        int infixMode;
        int errors;
        std::string lastError;
        std::string pendingStep;
        int labelLineFound;
        RunStacks stacks;
    };
    void BreakOffPass(const BrokenOffPass& kept);
    // Which line the outermost evaluation is (its device calls' record).
    std::string LineKey() const;
    // Raises ScriptError for a line too long to run or holding a control
    // character (binary data in a command file).
    void RefuseUnreadable(const std::string& text) const;

    const LineQueue::Step* step_ = nullptr;
    int lineDepth_ = 0;
    int evalDepth_ = 0;
    std::vector<ArgumentCall> argumentCalls_;
    // The outermost line as it began (its program line and file): a member
    // that changed them leaves a line that cannot be evaluated again.
    // The next line is part of the running one (EvaluatePartOfLine).
    bool partOfLine_ = false;
    int lineStart_ = 0;
    std::string lineStartText_;
    std::string lineStartFile_;
    // Lives with the engine: a broken-off line's record outliving it
    // reaches no engine.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // See ValueAtWorkEnd; a new outermost line begins without one.
    std::shared_ptr<LineValue> lineValue_;
    // The line stored `value` in the variable `name`: when the value is the
    // one the line's work sets at its end, the variable takes that.
    void StoreTakesValueAtEnd(const std::string& name, const std::string& value, const LineValue* before);
};

} // namespace script

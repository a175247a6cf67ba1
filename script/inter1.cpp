#include "script/inter1.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "imagefiles/file_info.h"
#include "platform/file_door.h"
#include "platform/paths.h"
#include "core/image_hold.h"
#include "script/builtins_files.h"
#include "script/builtins_time.h"
#include "script/command_table.h"
#include "script/command_table_file.h"
#include "script/device_calls.h"
#include "script/list_variables.h"
#include "script/variants.h"

namespace script {

namespace {

// Deeper than any script is written; keeps a hostile line from exhausting
// the stack.
constexpr int kMaxEvaluationDepth = 1000;

// A name as commands are written: a letter or '_', then letters, digits, '_'.
bool IsWord(const std::string& token)
{
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (token.empty() || !letter(token[0]))
        return false;
    for (const char c : token)
        if (!letter(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

// Index of the variable line named `name` in `variables`, -1 if none.
int IndexOfVariable(const core::StringList& variables, const std::string& name)
{
    for (int i = 0; i < variables.Count(); ++i) {
        const std::string& line = variables[i];
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line.compare(0, eq, name) == 0 && eq == name.size())
            return i;
    }
    return -1;
}

std::string Trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string WithSlashes(std::string name)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

bool IsFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The lines of a command file, split at CR LF, LF CR, LF or CR as settings
// files are, but read to the file's end: a NUL byte is a fault of its line,
// not the end of the program.
core::StringList SplitCommandFile(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.emplace_back(bytes.substr(start, i - start));
        if (i + 1 < bytes.size() && (bytes[i + 1] == '\r' || bytes[i + 1] == '\n') && bytes[i + 1] != c)
            i += 2;
        else
            i += 1;
        start = i;
    }
    if (start < bytes.size())
        lines.emplace_back(bytes.substr(start));
    return core::StringList(std::move(lines));
}

// The first control character of a line (tabs are blanks to a script), or
// -1 when it has none.
int ControlCharacter(const std::string& text)
{
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return c;
    }
    return -1;
}

std::string Hex2(int c)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(c >> 4) & 15] + digits[c & 15];
}

// What a Variant's method does beside its value, as its row in the Variant
// method table says; a word that names no method acts from its start.
StepAct VariantStepOf(const std::string& method)
{
    const StepEntry* row = FindStep(VariantMethodTable(), method);
    return row != nullptr ? row->act : StepAct::FromStart;
}

struct DepthGuard {
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    int& depth;
};

} // namespace

bool IsEndOfCommandFileReport(const std::string& text)
{
    const std::string end = kEndOfFileText;
    if (text.rfind("line ", 0) != 0 || !EndsWith(text, end))
        return false;
    size_t at = 5;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    if (at == digits)
        return false;
    return at + end.size() == text.size() || text.compare(at, 4, " of ") == 0;
}

long double StrToFloatDefQuiet(const std::string& text, long double fallback)
{
    return core::ReadNumber(text).value_or(fallback);
}

// What belongs to one line: a line run while another is evaluated must not
// take these from it.
struct TInter1::LineState {
    std::vector<std::string> tokens;
    int resultCode;
    std::string declMode;
    int evalCount;
    std::string pendingStep;
    std::string currentLine;
    TreeNode rootNode;
    std::string lineFailure;
};

ScriptProgram::ScriptProgram(const std::string& folder)
    : programFolder(folder),
      Lists(std::make_unique<ListVariables>()),
      Variants(std::make_unique<TVariantList>()),
      TimeCalc(std::make_unique<core::TCalcTimeDate>())
{
    if (!programFolder.empty() && programFolder.back() != '/')
        programFolder += '/';
    Builtins.Add(ProgramBuiltins().Rows());
    Variants->Reset();
}

ScriptProgram::~ScriptProgram() = default;

TInter1::TInter1() : TInter1(platform::ProgramFolder()) {}

TInter1::TInter1(const std::string& programFolder) : TInter1(std::make_shared<ScriptProgram>(programFolder))
{
    // The engine that makes the program is the command file's: its load
    // starts the program anew.
    OwnsProgram = 1;
    LoadCommandTable();
}

TInter1::TInter1(std::shared_ptr<ScriptProgram> program)
    : program_(std::move(program)),
      CommandTable(program_->CommandTable),
      Lists(program_->Lists),
      Variants(program_->Variants),
      Variables(program_->Variables),
      RiseSet(program_->RiseSet),
      Errors(program_->Errors),
      LastError(program_->LastError),
      Messages(program_->Messages),
      LastMessage(program_->LastMessage),
      TimeCalc(program_->TimeCalc),
      ParseTree(program_->ParseTree),
      ShowResults(program_->ShowResults),
      FailedLines(program_->FailedLines),
      FirstLineFailure(program_->FirstLineFailure),
      ExeCom(program_->ExeCom),
      DeclinationForm(program_->DeclinationForm),
      Builtins(program_->Builtins),
      OwnsProgram(0)
{
}

TInter1::~TInter1()
{
    // An engine that goes while its line runs (it cannot: the caller holds
    // it) would leave the program pointing at it.
    auto& running = program_->running;
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
}

std::unique_ptr<TInter1> TInter1::NewCaller() const
{
    return std::make_unique<TInter1>(program_);
}

TInter1& TInter1::Running()
{
    return program_->running.empty() ? *this : *program_->running.back();
}

ParseTreeView& TInter1::Tree()
{
    return ParseTree ? *ParseTree : program_->ownTree;
}

void TInter1::ReportTable(const std::string& text)
{
    program_->tableReports.push_back(text);
    Report(text);
}

void TInter1::Report(const std::string& text)
{
    Errors.Add(text);
    LastError = text;
}

std::string TInter1::N() const
{
    if (ImmediateMode && !ImmediateLineName.empty())
        return ImmediateLineName;
    std::string text = std::to_string(static_cast<long long>(LineIndex) + 1);
    if (!ImmediateMode && !FileName.empty())
        text += " of " + FileName;
    return text;
}

void TInter1::FailLine(const std::string& text)
{
    Report(text);
    if (LineFailure.empty())
        LineFailure = text;
}

std::shared_ptr<LineValue> TInter1::ValueAtWorkEnd(const std::string& soFar)
{
    lineValue_ = std::make_shared<LineValue>(soFar);
    return lineValue_;
}

void TInter1::StoreTakesValueAtEnd(const std::string& name, const std::string& value, const LineValue* before)
{
    // Only a value the member just evaluated gave: one made by an earlier
    // member of the line, or changed on its way (joined to a text), is not
    // the work's.
    if (!lineValue_ || lineValue_.get() == before || lineValue_->Ended() || value != lineValue_->SoFar())
        return;
    lineValue_->StoredBy([program = std::weak_ptr<ScriptProgram>(program_), name](const std::string& atEnd) {
        const std::shared_ptr<ScriptProgram> shared = program.lock();
        // The program's variables may have been cleared meanwhile
        // (InitAll_Program): a variable that is gone stays gone.
        if (!shared || atEnd.empty())
            return;
        if (const int i = IndexOfVariable(shared->Variables, name); i >= 0)
            shared->Variables[i] = name + "=" + atEnd;
    });
}

void TInter1::FailEndedLine(const std::string& text)
{
    Report(text);
    ExecutedFailure = text;
    if (++FailedLines == 1)
        FirstLineFailure = text;
}

bool TInter1::RefusedBesideImage(const std::string& name)
{
    // A line that runs inside an image's read-out (an event routine, a
    // call that could not be seen to wait) must not hold the read-out: what
    // waits, asks or changes the image fails its line before it begins.
    if (!core::InsideImageReadout())
        return false;
    FailLine(core::ImageBeingTakenNotice(name) + ", line " + N());
    return true;
}

void TInter1::Fail(const std::string& text) const
{
    throw ScriptError(text + " in line " + N(), true);
}

void TInter1::ShowResult(TreeNode node, const std::string& value)
{
    if (ShowResults)
        Tree().AddChild(node, value);
}

// ---- command table, files, state -----------------------------------------

int TInter1::LoadCommandTable()
{
    const std::string path = program_->programFolder + "command/command.dat";
    auto& commands_ = program_->commands;
    CommandTable.Clear();
    commands_.clear();
    program_->tableReports.clear();
    core::StringList file;
    const auto builtIn = [&](const std::string& why) {
        ReportTable(" command table " + path + " " + why + ", the built-in command table is used");
        CommandTable.Clear();
        commands_.clear();
        for (const CommandEntry& e : CompiledCommandTable()) {
            CommandTable.Add(std::string(e.name) + "=" + std::to_string(e.count));
            commands_.push_back({e.name, e.count});
        }
        return 0;
    };
    struct stat st {};
    const bool there = ::stat(path.c_str(), &st) == 0;
    if (!there && errno == ENOENT) return builtIn("not found");
    if (there && !S_ISREG(st.st_mode))
        return builtIn(std::string(platform::NotAFileReason(st.st_mode)) + ", not a command table");
    errno = 0;
    if (!there || !file.LoadFromFile(path))
        return builtIn("cannot be read: " + std::string(std::strerror(errno != 0 ? errno : EIO)));
    const CommandTableFile table = ReadCommandTableFile(file, path);
    for (const std::string& report : table.reports)
        ReportTable(report);
    for (const CommandTableFileEntry& entry : table.commands) {
        CommandTable.Add(entry.line);
        commands_.push_back({entry.name, entry.count});
    }
    // A table of no command (an empty file, or bytes of anything else)
    // would stop every command file at its first line.
    if (commands_.empty()) return builtIn("lists no command (empty or damaged)");
    return 0;
}

int TInter1::CommandCount(const std::string& name) const
{
    for (const ScriptProgram::CommandCountEntry& e : program_->commands)
        if (e.name == name)
            return e.count;
    return -1;
}

void TInter1::InitAll()
{
    Variables.Clear();
    RiseSet.Clear();
    Errors.Clear();
    // A faulty command table stays faulty for the whole run: say so again.
    for (const std::string& text : program_->tableReports)
        Errors.Add(text);
    Tokens.clear();
    Lists->Clear();
    Variants->Reset();
    ImmediateMode = 0;
    InitCaller();
}

void TInter1::InitCaller()
{
    GosubStack.Clear();
    LoopLineStack.Clear();
    LoopDepthStack.Clear();
    ForCounts.Clear();
    ForCondTokens.clear();
    BlockDepth = 0;
    LoopBack = 0;
    LineIndex = 0;
    FileLoaded = 0;
    EndReached = 0;
    InfixMode = 0;
}

LineKind TInter1::KindOf(const std::string& text, int infixMode) const
{
    return KindOfLine(text, infixMode != 0,
                      [this](const std::vector<std::string>& tokens, size_t i) -> std::optional<EngineWord> {
                          const std::string& word = tokens[i];
                          const std::string next = i + 1 < tokens.size() ? tokens[i + 1] : std::string();
                          if (VariableIndex(word) >= 0)
                              return EngineWord{next == "=" || next == "NameOf" ? LineKind::NeedsTurn
                                                                                : LineKind::OnlyReads};
                          if (Lists->Has(word))
                              return EngineWord{LineKind::NeedsTurn};
                          // The Variant and its method.
                          if (Variants->Has(word))
                              return EngineWord{VariantStepOf(next) == StepAct::Reads ? LineKind::OnlyReads
                                                                                          : LineKind::NeedsTurn,
                                                2};
                          // A command of the engine's own table the program does not know.
                          if (CommandCount(word) >= 0 && !FindCompiledCommand(word))
                              return EngineWord{LineKind::NeedsTurn};
                          return std::nullopt;
                      });
}

int TInter1::LoadComFile(const std::string& fileName)
{
    const std::string asGiven = WithSlashes(fileName);
    // A name with its whole path is where the user says; only a relative
    // one is also looked for in the command folder.
    const bool absolute = !asGiven.empty() && asGiven.front() == '/';
    const std::string inCommandFolder = absolute ? std::string() : program_->programFolder + "command/" + asGiven;
    std::string path;
    if (!asGiven.empty() && IsFile(asGiven))
        path = asGiven;
    else if (!inCommandFolder.empty() && !asGiven.empty() && IsFile(inCommandFolder))
        path = inCommandFolder;
    std::string bytes;
    if (path.empty() || !core::LoadBytes(path, bytes)) {
        // The program that runs now stays as it is: a mistyped name must
        // not wipe the variables of a night's run.
        Report(" Error, command file not found: " + fileName +
               (inCommandFolder.empty() ? std::string() : " (nor " + inCommandFolder + ")"));
        return -1;
    }
    if (OwnsProgram)
        InitAll();
    else
        InitCaller();
    ProgramLines = SplitCommandFile(bytes);
    FileName = path;
    FileLoaded = 1;
    LineIndex = 0;
    BlockDepth = 0;
    return 0;
}

int TInter1::ResetAndRun()
{
    InitAll();
    FileLoaded = 1;
    LineIndex = 0;
    BlockDepth = 0;
    core::CurrentScriptHost().ContinueRunLoop();
    return 0;
}

// ---- lines ------------------------------------------------------------------

void TInter1::Tokenize(const std::string& text)
{
    SplitScriptTokens(text, Tokens);
}

int TInter1::ExecuteLine(const LineQueue::Step& step)
{
    // The step of the outermost line stays the one a nested text runs in.
    const LineQueue::Step* const outerStep = step_;
    step_ = &step;
    struct StepBack {
        const LineQueue::Step*& step;
        const LineQueue::Step* outer;
        ~StepBack() { step = outer; }
    } stepBack{step_, outerStep};
    // A line of this caller inside one of its own (Eval, an event routine
    // on its lines) keeps the outer line's state; a line of any caller
    // inside another's is no outermost line of the program.
    const bool nested = lineDepth_ > 0;
    const bool inside = !program_->running.empty();
    LineState saved;
    if (nested)
        saved = {Tokens, ResultCode, DeclMode, EvalCount, PendingStep, CurrentLine, RootNode, LineFailure};
    // The device calls of a line run inside another (an event routine a
    // command raised) wait where they stand: only the outermost line can be
    // evaluated again. A text that is part of the line (Eval's) is of the
    // line's record: its members are replayed with the line's.
    const bool partOfLine = std::exchange(partOfLine_, false) && nested;
    std::shared_ptr<LineDeviceCalls> outerCalls;
    if (inside && !partOfLine)
        outerCalls = SwapRunningLineCalls(nullptr);
    else if (!inside)
        BeginLineCalls(LineKey());
    program_->running.push_back(this);
    struct RunningBack {
        std::vector<TInter1*>& running;
        ~RunningBack() { running.pop_back(); }
    } runningBack{program_->running};
    auto restore = [&] {
        --lineDepth_;
        ExecutedFailure = LineFailure;
        if (inside && !partOfLine)
            SwapRunningLineCalls(std::move(outerCalls));
        else if (!inside)
            EndLineCalls(false);
        if (nested) {
            LineFailure = std::move(saved.lineFailure);
            Tokens = std::move(saved.tokens);
            ResultCode = saved.resultCode;
            DeclMode = std::move(saved.declMode);
            EvalCount = saved.evalCount;
            PendingStep = std::move(saved.pendingStep);
            CurrentLine = std::move(saved.currentLine);
            RootNode = saved.rootNode;
        }
    };
    // What a pass broken off at a device call leaves as it found it: the
    // line runs again from its start once the device has answered.
    const BrokenOffPass kept{LineIndex,   LoopBack,       EndReached,
                             BlockDepth,  InfixMode,      Errors.Count(),
                             LastError,   PendingStep,    LabelLineFound,
                             inside ? RunStacks{} : KeepStacks()};
    if (!nested) {
        lineValue_.reset();
        lineStart_ = LineIndex;
        lineStartText_ = ImmediateMode || LineIndex < 0 || LineIndex >= ProgramLines.Count() ? std::string()
                                                                                           : ProgramLines[LineIndex];
        lineStartFile_ = FileName;
    }
    ++lineDepth_;
    const bool programLine = !ImmediateMode;
    int code;
    try {
        code = ExecuteLineBody();
        // Timed work of an earlier pass that failed the line at its end.
        if (const auto calls = RunningLineCalls(); calls && !inside)
            if (const std::string failure = calls->TakeWorkFailure(); !failure.empty())
                FailLine(failure);
    } catch (const DeviceCallPending&) {
        // A text that is part of the line is broken off with the line (only
        // the outermost line of the program keeps a record to break off).
        if (inside) {
            restore();
            throw;
        }
        // The line began: it is the one the run shows, until it runs again.
        ExecutedLine = CurrentLine;
        BreakOffPass(kept);
        --lineDepth_;
        return ResultCode;
    } catch (const ScriptError& e) {
        // A command's or a device's error names the line it ended here.
        const ScriptError located = e.Located ? e : ScriptError(std::string(e.what()) + " in line " + N(), true);
        Report(located.what());
        ExecutedLine = CurrentLine;
        restore();
        throw located;
    }
    ExecutedLine = CurrentLine;
    if (programLine && !LineFailure.empty() && ++FailedLines == 1)
        FirstLineFailure = LineFailure;
    restore();
    return code;
}

std::string TInter1::LineKey() const
{
    if (ImmediateMode)
        return "immediate " + ImmediateText;
    if (LineIndex < 0 || LineIndex >= ProgramLines.Count())
        return "line " + std::to_string(LineIndex);
    return "line " + std::to_string(LineIndex) + " " + ProgramLines[LineIndex];
}

TInter1::RunStacks TInter1::KeepStacks() const
{
    return {LoopLineStack, LoopDepthStack, ForCounts, ForCondTokens, CurrentLine};
}

void TInter1::PutStacks(const RunStacks& stacks)
{
    LoopLineStack = stacks.loopLine;
    LoopDepthStack = stacks.loopDepth;
    ForCounts = stacks.forCounts;
    ForCondTokens = stacks.forCond;
    CurrentLine = stacks.currentLine;
}

void TInter1::BreakOffPass(const BrokenOffPass& kept)
{
    // What each finished member filed and showed is taken into the line's
    // record while it is still there: its replay files and shows it again.
    if (const auto calls = RunningLineCalls()) {
        for (LineMember& member : calls->Members()) {
            auto* after = std::any_cast<MemberAfter>(&member.after);
            if (after == nullptr || after->filled)
                continue;
            after->filled = true;
            for (int i = after->errorsFrom; i < after->errorsTo && i < Errors.Count(); ++i)
                after->reports.push_back(Errors[i]);
            if (after->node != kNoNode) {
                after->nodeText = Tree().Text(after->node);
                if (const TreeNode child = Tree().LastChild(after->node); child != kNoNode) {
                    after->hasChild = true;
                    after->childText = Tree().Text(child);
                }
            }
        }
    }
    // Nothing of the pass stays: the position, the loop's countdown, the
    // block depth, the loops, the messages it filed; the line has not run
    // yet (a gosub it did is its finished members', see RunStacks).
    const std::string currentLine = CurrentLine;
    PutStacks(kept.stacks);
    CurrentLine = currentLine;
    LabelLineFound = kept.labelLineFound;
    LineIndex = kept.lineIndex;
    LoopBack = kept.loopBack;
    EndReached = kept.endReached;
    BlockDepth = kept.blockDepth;
    InfixMode = kept.infixMode;
    while (Errors.Count() > kept.errors)
        Errors.Delete(Errors.Count() - 1);
    LastError = kept.lastError;
    PendingStep = kept.pendingStep;
    VariantByName = 0;
    LineFailure.clear();
    ExecutedFailure.clear();
    ResultCode = 0;
    // Should a program line not run again (its run was stopped, the
    // program ends), it failed with what broke its call off. A client's
    // line that is not run again has nobody to tell.
    if (const auto calls = RunningLineCalls(); calls && !ImmediateMode) {
        calls->Gone = [this, alive = std::weak_ptr<int>(alive_)](const std::string& failure) {
            if (alive.expired() || failure.empty())
                return;
            FailEndedLine(" Error " + failure + " in line " + N());
        };
    }
    EndLineCalls(true);
}

int TInter1::ExecuteLineBody()
{
    ResultCode = 0;
    LineFailure.clear();
    DeclMode.clear();
    if (!ImmediateMode && LineIndex >= ProgramLines.Count()) {
        EndReached = 1;
        Report("line " + N() + kEndOfFileText);
        CurrentLine.clear();
        return -1;
    }
    if (LoopBack == 1) {
        LineIndex -= 2;
        LoopBack = 0;
    }
    if (LoopBack == 2)
        LoopBack = 1;
    if (!ImmediateMode && LineIndex < 0)
        LineIndex = 0;  // a jump left the program above its first line

    if (!ImmediateMode)
        LineStarted = LineIndex;
    std::string text = ImmediateMode ? ImmediateText : ProgramLines[LineIndex];
    // A refused line is the one the run shows as processed.
    CurrentLine = text;
    RefuseUnreadable(text);
    TInfToPrae::NormaliseSpacing(text);

    while (EndsWith(text, "\\") || EndsWith(text, "\\ ")) {
        text.erase(text.rfind('\\'));
        if (LineIndex + 1 >= 0 && LineIndex + 1 < ProgramLines.Count()) {
            ++LineIndex;
            text += ProgramLines[LineIndex];
            CurrentLine = text;
            RefuseUnreadable(text);
            TInfToPrae::NormaliseSpacing(text);
        } else {
            Report("line " + N() + " \\ at the end of the line and end of command file reached ");
            TInfToPrae::NormaliseSpacing(text);
            break;
        }
    }

    if (text.rfind("inf1", 0) == 0) {
        InfixMode = 1;
        text.erase(0, 5);
    }
    if (text.rfind("inf0", 0) == 0) {
        InfixMode = 0;
        text.erase(0, 5);
    }

    if (text.compare(0, 3, "end") == 0) {
        EndReached = 1;
        CurrentLine = "end";
        return ResultCode;
    }
    EndReached = 0;

    if (InfixMode) {
        Converter.InfixToPraeFix(text);
        if (!Converter.ErrorText.empty()) {
            Report(Converter.ErrorText + " in line: " + N());
            ResultCode -= 128;
        }
    }

    CurrentLine = text;
    Tokens.clear();
    Tokenize(text);
    // A blank line (blanks only) asks for nothing: no warning that a
    // parameter is missing, nothing on stderr for the spacing of a file.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        LastResult.clear();
        if (!ImmediateMode)
            ++LineIndex;
        return ResultCode;
    }
    Tokens.insert(Tokens.end(), 3, std::string());

    // A line run inside another line's evaluation (of any caller) adds its
    // own root and leaves the outer line's nodes in place.
    if (program_->running.size() == 1)
        Tree().Clear();
    RootNode = Tree().AddRoot("line " + std::to_string(LineIndex));
    EvalCount = 0;
    try {
        LastResult = Evaluate(0, RootNode);
    } catch (const StepFailed&) {
        // The step failed the line already; the rest of it is dropped.
        PendingStep.clear();
        Tokens.clear();
        LastResult.clear();
    } catch (const ArgumentRefused& refused) {
        // The step never began its work; the rest of the line is dropped
        // with it.
        FailLine(refused.what());
        PendingStep.clear();
        Tokens.clear();
        LastResult.clear();
        ResultCode -= 64;
    }

    if (!Tokens.empty()) {
        const std::string& first = Tokens.front();
        const std::string trimmed = Trim(first);
        if (first != "//" && !first.empty() && trimmed != "}" && trimmed != "{") {
            std::string message = "Parameter with no effect in Line " + N();
            for (const std::string& t : Tokens)
                message += "  " + t;
            Report(message);
            ResultCode -= 2;
        }
    }

    Tree().FullExpand();
    if (!ImmediateMode)
        ++LineIndex;
    return ResultCode;
}

void TInter1::RefuseUnreadable(const std::string& text) const
{
    if (text.size() > kMaxScriptLineLength)
        Fail(" Error, the line is " + std::to_string(text.size()) + " characters long, more than " +
             std::to_string(kMaxScriptLineLength) + " are not run");
    if (const int c = ControlCharacter(text); c >= 0)
        Fail(" Error, the line holds the control character " + Hex2(c) + " (binary data?) and is not run");
}

int TInter1::ParseAll(const LineQueue::Step& step)
{
    int count = 0;
    while (LineIndex >= 0 && LineIndex < ProgramLines.Count()) {
        ExecuteLine(step);
        // An "end" line keeps its index; without this the loop would run it
        // until the iteration limit.
        if (EndReached)
            break;
        if (++count > MAXPARSEALL) {
            Report(" Iterations > MAXPARSEALL in TInter1::ParseAll()");
            break;
        }
    }
    return 0;
}

int TInter1::EvaluateImmediate(const LineQueue::Step& step, const std::string& text)
{
    // An immediate text may run inside another immediate text (a script
    // event raised during an automation call): each keeps its own mode.
    const int savedMode = ImmediateMode;
    std::string savedText = ImmediateText;
    ImmediateMode = 1;
    ImmediateText = text;
    int code;
    try {
        code = ExecuteLine(step);
    } catch (...) {
        ImmediateMode = savedMode;
        ImmediateText = std::move(savedText);
        throw;
    }
    ImmediateMode = savedMode;
    ImmediateText = std::move(savedText);
    return code;
}

std::string TInter1::EvaluatePartOfLine(const std::string& text)
{
    // Outside a running line there is no line to be part of.
    if (step_ == nullptr)
        throw ScriptError(" Error, a text evaluated as part of a line while no line runs", true);
    partOfLine_ = true;
    try {
        return EvaluateToText(*step_, text);
    } catch (...) {
        partOfLine_ = false;
        throw;
    }
}

std::string TInter1::EvaluateToText(const LineQueue::Step& step, const std::string& text)
{
    EvaluateImmediate(step, text);
    return LastResult;
}

long double TInter1::StrToFloatDef(const std::string& text, long double fallback)
{
    const auto value = core::ReadNumber(text);
    if (value)
        return *value;
    Report(" Error at line number " + N() + "   " + text +
           " is no floating point number, is set to default: " + core::FormatScriptDefault(fallback));
    return fallback;
}

void TInter1::SetRaDecTimeDate(long double rightAscension, long double declination)
{
    if (Sett1) {
        if (std::fabs(static_cast<double>(declination) - Sett1->Declination) > 0.1) {
            if (DeclinationForm)
                DeclinationForm->SetDeclinationAndCalcSecPerLine(declination);
        }
        Sett1->RightAscensionBegin = static_cast<double>(rightAscension);
        Sett1->Declination = static_cast<double>(declination);
        if (core::MainTimeDate) {
            // With hundredths: "hh:mm:ss" alone is up to 1 s (15" of right
            // ascension) off, and every reader takes the longer form.
            Sett1->RATime = core::MainTimeDate->GetTimeStringHundredths();
            Sett1->RADate = core::MainTimeDate->GetDateString();
            Sett1->RAMinAheadUT = core::MainTimeDate->GetMinutesAheadUT();
        }
    }
    if (FileInfo1)
        FileInfo1->SetDeclination(static_cast<double>(declination));
}

// ---- the evaluator ----------------------------------------------------------

int TInter1::VariableIndex(const std::string& name) const { return IndexOfVariable(Variables, name); }

std::string TInter1::VariableValue(const std::string& name) const
{
    const int i = VariableIndex(name);
    if (i < 0)
        return "";
    const std::string& line = Variables[i];
    return line.substr(line.find('=') + 1);
}

std::string TInter1::Evaluate(int position, TreeNode parent)
{
    std::string value = EvaluateNode(position, parent);
    if (argumentCalls_.empty() || argumentCalls_.back().node != parent)
        return value;
    ArgumentCall& call = argumentCalls_.back();
    const int index = call.next++;
    const ArgumentDomain* found = DomainOf(*call.domains, call.count, index);
    if (found == nullptr)
        return value;
    const ArgumentDomain& domain = *found;
    if (domain.name == nullptr)
        throw ArgumentRefused(call.name + ", line " + N() + ": argument " + std::to_string(index + 1) +
                              " has no declared domain, nothing was done");
    if (const std::string why = DomainRefusal(domain, value); !why.empty())
        throw ArgumentRefused(call.name + ", line " + N() + ": argument " + std::to_string(index + 1) + ", " + why +
                              ", nothing was done");
    return value;
}

TInter1::CheckedArguments::CheckedArguments(TInter1& engine, std::string name,
                                            const std::array<ArgumentDomain, 3>& domains, int count, TreeNode node)
    : engine_(engine)
{
    engine_.argumentCalls_.push_back({std::move(name), &domains, count, node, 0});
}

TInter1::CheckedArguments::~CheckedArguments()
{
    engine_.argumentCalls_.pop_back();
}

bool TInter1::MayMoveTheRun(const std::string& token) const
{
    static const char* const statements[] = {"goto", "extern_goto", "gosub", "returnfromgosub",
                                             "while", "for",         "if",    "else"};
    for (const char* word : statements)
        if (token == word)
            return true;
    const std::string trimmed = Trim(token);
    if (trimmed == "{" || trimmed == "}" || token.find(':') != std::string::npos)
        return true;
    if (const Builtin* builtin = Builtins.Find(token))
        return !builtin->OnlyReads();
    // A List's method may set the program's lines.
    if (Lists->Has(token))
        return true;
    if (CommandCount(token) >= 0) {
        const CommandEntry* entry = FindCompiledCommand(token);
        return entry == nullptr || !entry->OnlyReads();
    }
    return false;
}

std::string TInter1::EvaluateNode(int position, TreeNode parent)
{
    const std::shared_ptr<LineDeviceCalls> calls = RunningLineCalls();
    if (!calls || position < 0 || position >= static_cast<int>(Tokens.size()))
        return EvaluateMember(position, parent);
    const long index = calls->BeginMember();
    if (const LineMember* done = calls->Finished(index, Tokens[static_cast<size_t>(position)])) {
        std::string value = done->value;
        if (ReplayMember(*done, position, parent, value)) {
            calls->Replayed();
            return value;
        }
        calls->DropReplay();
    }
    // Evaluated anew: what it did is recorded once it has finished.
    const std::string& token = Tokens[static_cast<size_t>(position)];
    const bool moves = MayMoveTheRun(token);
    const MemberStart start{index,
                            static_cast<int>(Tokens.size()),
                            EvalCount,
                            Errors.Count(),
                            moves && Errors.Count() > 0 ? Errors[Errors.Count() - 1] : std::string(),
                            calls->AnswersTaken(),
                            Tree().LastChild(parent),
                            token,
                            moves,
                            lineValue_.get()};
    std::string value;
    try {
        value = EvaluateMember(position, parent);
    } catch (...) {
        calls->LeaveMember();
        throw;
    }
    if (RunningLineCalls() == calls)
        RecordMember(*calls, start, position, parent, value);
    else
        calls->LeaveMember();
    return value;
}

bool TInter1::ReplayMember(const LineMember& done, int position, TreeNode parent, std::string& value)
{
    const auto* after = std::any_cast<MemberAfter>(&done.after);
    if (after == nullptr || done.consumed < 0)
        return false;
    // It consumed its tokens, and the same rest of the line follows.
    const size_t end = static_cast<size_t>(position) + static_cast<size_t>(done.consumed);
    if (end > Tokens.size() || static_cast<int>(Tokens.size()) - done.consumed != after->tokensLeft ||
        (end < Tokens.size() && Tokens[end] != done.following))
        return false;
    Tokens.erase(Tokens.begin() + position, Tokens.begin() + static_cast<std::ptrdiff_t>(end));
    if (after->stacks)
        PutStacks(*after->stacks);
    LineIndex = after->lineIndex;
    LoopBack = after->loopBack;
    EndReached = after->endReached;
    BlockDepth = after->blockDepth;
    InfixMode = after->infixMode;
    ResultCode = after->resultCode;
    VariantByName = after->variantByName;
    LabelLineFound = after->labelLineFound;
    PendingStep = after->pendingStep;
    DeclMode = after->declMode;
    LineFailure = after->lineFailure;
    for (const std::string& report : after->reports)
        Errors.Add(report);
    LastError = after->lastError;
    EvalCount += after->evaluations;
    Variants->SetTempCounter(EvalCount);
    if (after->node != kNoNode) {
        const TreeNode node = Tree().AddChild(parent, after->nodeText);
        if (after->hasChild)
            Tree().AddChild(node, after->childText);
    }
    // The work it began (an image) may have ended since: its value is the
    // one the end set, and the line's stores take it as they would have.
    if (after->lateValue) {
        lineValue_ = after->lateValue;
        value = lineValue_->Value();
    }
    return true;
}

void TInter1::RecordMember(LineDeviceCalls& calls, const MemberStart& start, int position, TreeNode parent,
                           const std::string& value)
{
    LineMember member;
    member.index = start.index;
    member.span = calls.NextMember() - start.index;
    member.token = start.token;
    member.consumed = start.tokens - static_cast<int>(Tokens.size());
    if (position < static_cast<int>(Tokens.size()))
        member.following = Tokens[static_cast<size_t>(position)];
    member.value = value;
    member.deviceCalls = calls.AnswersTaken() - start.answers;
    MemberAfter after{LineIndex,     LoopBack,       EndReached,  BlockDepth, InfixMode,   ResultCode,
                      VariantByName, LabelLineFound, PendingStep, DeclMode,   LineFailure, LastError};
    after.tokensLeft = static_cast<int>(Tokens.size());
    after.evaluations = EvalCount - start.evaluations;
    after.errorsFrom = start.errors;
    after.errorsTo = Errors.Count();
    const TreeNode last = Tree().LastChild(parent);
    after.node = last != start.lastChild ? last : kNoNode;
    if (lineValue_ && lineValue_.get() != start.lineValue && value == lineValue_->SoFar())
        after.lateValue = lineValue_;
    if (start.moves) {
        after.stacks = std::make_shared<RunStacks>(KeepStacks());
        // A member that changed the line itself (its program line, its
        // file) or replaced the error list leaves a line that cannot be
        // evaluated again.
        const bool lineChanged =
            !ImmediateMode && (lineStart_ < 0 || lineStart_ >= ProgramLines.Count() ||
                               ProgramLines[lineStart_] != lineStartText_ || FileName != lineStartFile_);
        const bool errorsReplaced =
            Errors.Count() < start.errors || (start.errors > 0 && Errors[start.errors - 1] != start.lastReport);
        if (lineChanged || errorsReplaced)
            calls.CannotRunAgain();
    }
    member.after = std::move(after);
    calls.EndMember(std::move(member));
}

std::string TInter1::EvaluateMember(int position, TreeNode parent)
{
    DepthGuard guard(evalDepth_);
    if (evalDepth_ > kMaxEvaluationDepth)
        Fail(" Error, expression nested deeper than " + std::to_string(kMaxEvaluationDepth));
    ++EvalCount;
    Variants->SetTempCounter(EvalCount);
    if (position < 0 || position >= static_cast<int>(Tokens.size())) {
        Report("line " + N() + " Parameter missing ");
        return "";
    }
    std::string token = Tokens[position];
    bool literal = false;
    if (!token.empty() && token.front() == '"') {
        token.erase(0, 1);
        literal = true;
    }
    if (!token.empty() && token.back() == '"')
        token.pop_back();
    const TreeNode node = Tree().AddChild(parent, token);
    auto remove = [&] {
        if (position < static_cast<int>(Tokens.size()))
            Tokens.erase(Tokens.begin() + position);
    };
    auto tag = [&](const std::string& t) { Tree().SetText(node, t + token); };

    if (literal) {
        remove();
        tag("(String)");
        ShowResult(node, token);
        return token;
    }
    if (token.empty()) {
        remove();
        ResultCode = -4;
        Report(" Warning , one Parameter==\"\" =missing in line " + N());
        return "";
    }
    if (token == "NULL") {
        remove();
        tag("(NULL)");
        return "";
    }
    if (token == "//") {
        tag("(//)");
        return "//";
    }
    if (token == "var" || token == "List" || token == "Variant")
        return EvaluateDeclaration(position, node, token);
    if (const Builtin* builtin = Builtins.Find(token)) {
        remove();
        tag(builtin->tag);
        if (builtin->Waits() && RefusedBesideImage(token))
            return "";
        // A built-in reads its values before it acts (a box is shown, a
        // wait begins, a file is loaded, Eval runs its text once it has
        // read it): a device call among them breaks the line off, and the
        // line's record replays the built-in once it has finished.
        std::string result;
        {
            const CheckedArguments checked(*this, builtin->name, builtin->args, builtin->ArgumentCount(), node);
            result = builtin->function(*this, position, node);
        }
        ShowResult(node, result);
        return result;
    }
    if (token == "goto" || token == "extern_goto" || token == "gosub" || token == "returnfromgosub" ||
        token == "while" || token == "for")
        return EvaluateStatement(position, node, token);
    // Blocks, conditions and jumps move the run once they have their values
    // (a line broken off restores its position, jumps and loops, and a
    // finished jump's replay moves them again).
    const std::string trimmed = Trim(token);
    if (trimmed == "{") {
        if (!ImmediateMode && LineIndex >= 0 && LineIndex < ProgramLines.Count() &&
            Trim(ProgramLines[LineIndex]) == "{" && !BlockCloses(LineIndex))
            throw ScriptError("no `}` closes the block opened in line " + N(), true);
        ++BlockDepth;
        tag("(p)");
    } else if (trimmed == "}") {
        return CloseBlock(node);
    } else if (token == "if") {
        return If(position, node);
    } else if (token == "else") {
        remove();
        tag("(p)");
        SkipStatement();
        return "";
    }
    if (token.find(':') != std::string::npos) {
        bool found = false;
        std::string line = EvaluateLabel(position, node, token, found);
        if (found)
            return line;
    }
    if (VariableIndex(token) >= 0)
        return EvaluateVariable(position, node, token);
    if (Lists->Has(token)) {
        if (DeclMode == "Assign") {
            remove();
            ShowResult(node, token);
            return token;
        }
        // A List's method reads its values before it changes the List.
        return Lists->Evaluate(*this, position, node);
    }
    if (Variants->Has(token)) {
        if (DeclMode == "Assign") {
            remove();
            return token;
        }
        // A method that changes its Variant or the store before it has read
        // its values acts from its start (a word that names no method is
        // the next operand: the Variant is only read).
        if (const StepEntry* row =
                FindStep(VariantMethodTable(), position + 1 < static_cast<int>(Tokens.size()) ? Tokens[position + 1]
                                                                                               : std::string());
            row != nullptr && row->act == StepAct::FromStart)
            LineEffect();
        return Variants->Evaluate(*this, position, node);
    }
    if (const int count = CommandCount(token); count >= 0)
        return EvaluateCommand(position, node, token, count);
    return EvaluateLiteral(position, node, token);
}

std::string TInter1::EvaluateLiteral(int position, TreeNode node, const std::string& token)
{
    const std::string trimmed = Trim(token);
    // A line's first word that names nothing is a misspelt or unknown
    // command: running on would do the rest of the night's work without it.
    // A line that starts with a value (a number, a quoted text) only does
    // nothing.
    if (EvalCount == 1 && trimmed != "}" && trimmed != "{") {
        const char first = trimmed.empty() ? '\0' : trimmed[0];
        if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_') {
            // A command of the program that the command table file leaves
            // out (a damaged or foreign file) is named with the file to mend.
            if (FindCompiledCommand(trimmed))
                Fail(" Error, unknown command " + token + ": the command table " + program_->programFolder +
                     "command/command.dat does not list it (delete the file to have it written again)");
            Fail(" Error, unknown command " + token);
        }
        ResultCode = -8;
        Report(" Code has no effect, par 0 = \"\" in line : " + N());
    }
    if (position < static_cast<int>(Tokens.size()))
        Tokens.erase(Tokens.begin() + position);
    if (token == "(" || token == ")" || token == ",") {
        ResultCode = -8;
        Report(" Error , one Parameter== " + token + "  in line " + N());
    }
    ShowResult(node, token);
    return token;
}

std::string TInter1::EvaluateDeclaration(int position, TreeNode node, const std::string& keyword)
{
    Tokens.erase(Tokens.begin() + position);
    DeclMode = keyword;
    Tree().SetText(node, "(" + keyword + ")" + keyword);
    const CheckedArguments checked(*this, keyword, *FindStep(StatementTable(), keyword), node);

    const std::string name = Evaluate(position, node);
    if (keyword == "var" && !name.empty() && VariableIndex(name) >= 0) {
        DeclMode.clear();
        return VariableValue(name);
    }
    if (name.empty()) {
        ResultCode = -32;
        if (keyword == "Variant")
            Report(" Error, variable missing after  Variant   in line: " + N());
        else
            Report(" Error, variable missing after var  in line: " + N());
    }
    // Whether a function produced the name shows in the name node's last
    // child (a function's argument nodes carry "(f" tags).
    const TreeNode nameNode = Tree().LastChild(node);
    const TreeNode lastChild = Tree().LastChild(nameNode);
    const std::string remembered = lastChild == kNoNode ? std::string("    ") : Tree().Text(lastChild);

    // A plain declaration ends after its name: nothing more is read (an
    // empty parameter would be a warning).
    const bool more = position < static_cast<int>(Tokens.size()) && !Trim(Tokens[position]).empty();
    const std::string next = more ? Evaluate(position, node) : std::string();
    DeclMode.clear();

    std::string shown;
    const char* kind;
    if (keyword == "var") {
        kind = "a variable";
        std::string value;
        const LineValue* before = lineValue_.get();
        if (next == "=")
            value = Evaluate(position, node);
        Variables.Add(name + "=" + value);
        StoreTakesValueAtEnd(name, value, before);
        shown = value;
    } else if (keyword == "List") {
        kind = "a List";
        const auto size = StrToFloatDefQuiet(next, 0);
        const int whole = (size == std::trunc(size) && size >= 0 && size <= 2147483647.0L)
                              ? static_cast<int>(size)
                              : 0;
        Lists->Declare(*this, name, whole);
        shown = name;
    } else {
        kind = "a Variant";
        std::string value;
        if (next == "=")
            value = Evaluate(position, node);
        Variants->Declare(*this, name, value);
        shown = value;
    }
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
        ResultCode = -32;
        Report(std::string(" Warning, strange name for ") + kind + "  " + name + "  in line " + N());
    }
    if (remembered.size() >= 2 && remembered[1] == 'f') {
        ResultCode = -32;
        Report(std::string(" Warning, do you really want to use a function to name ") + kind + " ?  " +
               remembered + "  in line " + N());
    }
    ShowResult(node, shown);
    return shown;
}

std::string TInter1::EvaluateVariable(int position, TreeNode node, const std::string& name)
{
    Tokens.erase(Tokens.begin() + position);
    Tree().SetText(node, "(var)" + name);
    if (DeclMode == "var") {
        // A second declaration fails its line and changes nothing: the
        // variable keeps its value, and the rest of the line is not read.
        ResultCode -= 16;
        FailLine(" Error , variable already declared " + name + ", it keeps its value  in line " + N());
        Tokens.erase(Tokens.begin() + position, Tokens.end());
        return name;
    }
    auto nextIs = [&](const char* t) {
        return position < static_cast<int>(Tokens.size()) && Tokens[position] == t;
    };
    if (nextIs("NameOf")) {
        Tree().AddChild(node, "NameOf");
        Tokens.erase(Tokens.begin() + position);
        Tokens.insert(Tokens.begin() + position, VariableValue(name));
        return Evaluate(position, node);
    }
    if (nextIs("=")) {
        Evaluate(position, node);
        const LineValue* before = lineValue_.get();
        const std::string value = Evaluate(position, node);
        // The line may have cleared the variables (InitAll_Program): look
        // the name up again.
        if (const int i = VariableIndex(name); i >= 0 && !value.empty())
            Variables[i] = name + "=" + value;
        StoreTakesValueAtEnd(name, value, before);
    }
    const int i = VariableIndex(name);
    std::string value = i >= 0 ? VariableValue(name) : std::string();
    if (i >= 0 && (PendingStep == "++" || PendingStep == "inc" || PendingStep == "--" || PendingStep == "dec")) {
        const long double step = (PendingStep == "++" || PendingStep == "inc") ? 1 : -1;
        value = core::FormatScriptStep(StrToFloatDef(value, 0) + step);
        Variables[i] = name + "=" + value;
        PendingStep.clear();
    }
    Tree().AddChild(node, value);
    return value;
}

std::string TInter1::EvaluateCommand(int position, TreeNode node, const std::string& name, int count)
{
    Tokens.erase(Tokens.begin() + position);
    // Each call keeps its own name and arguments: a command called inside
    // another's arguments must not run the outer one under its name, and
    // slots beyond the count hold nothing of an earlier command.
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The name of a setting that is also a command's (CreateNewDir)
        // names the setting there: it is read as written, never run.
        if (position < static_cast<int>(Tokens.size()) && ArgumentNamesASetting(name, i)) {
            std::string& token = Tokens[static_cast<size_t>(position)];
            if (FindSettingKeyAnyCase(Trim(token)) != nullptr && CommandCount(Trim(token)) >= 0)
                token = "\"" + Trim(token) + "\"";
        }
        args.push_back(Evaluate(position, node));
    }
    Tree().SetText(node, (count == 0 ? std::string("(f)") : "(f" + std::to_string(count) + ")") + name);
    CommandName = name;
    for (size_t i = 0; i < CommandArgs.size(); ++i)
        CommandArgs[i] = i < args.size() ? args[i] : std::string();
    if (!AnswersDuringImage(name) && RefusedBesideImage(name))
        return "";
    std::string result = ExeCom ? ExeCom->Execute(name, args) : std::string();
    ShowResult(node, result);
    return result;
}

} // namespace script

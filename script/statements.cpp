// The statements that move the run: labels, goto, extern_goto, gosub,
// returnfromgosub, while, for, if, else and the blocks. They never run a
// body themselves; they decide whether the next line (or block) is passed
// over and where the line after the body goes.

#include <climits>
#include <cmath>

#include "core/number_format.h"
#include "script/inter1.h"

namespace script {

namespace {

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

// Index of the line named `name` in a name=value list; -1 if none.
int IndexOfExactName(const core::StringList& list, const std::string& name)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list.Names(i) == name && list[i].find('=') == name.size())
            return i;
    return -1;
}

enum JumpKind { kGoto, kExternGoto, kGosub };

// A jump's target is read as a number: a label the line names gives its
// line, any other text counts as 0, and a target on no program line fails
// the jump's line.
constexpr ArgumentDomain kJumpTarget = ValueDomain("the label or line number");

constexpr StepEntry kStatements[] = {
    {"goto", 1, {{kJumpTarget}}},
    {"extern_goto", 1, {{ValueDomain("the line index")}}},
    {"gosub", 1, {{kJumpTarget}}},
    {"returnfromgosub", 0},
    {"while", 1, {{ValueDomain("the condition")}}},
    // The first and third parts are lines of their own (an assignment, a
    // step); the second is the condition.
    {"for", 3, {{TextDomain("the start"), ValueDomain("the condition"), TextDomain("the step")}}},
    {"if", 1, {{ValueDomain("the condition")}}},
    {"else", 0},
    // A declaration names what it declares; "=" and a first value may
    // follow (a List: its number of lines).
    {"var", 3, {{NameDomain("the name"), TextDomain("the ="), TextDomain("the value")}}},
    {"List", 2, {{NameDomain("the name"), ListSizeDomain("the number of lines")}}},
    {"Variant", 3, {{NameDomain("the name"), TextDomain("the ="), TextDomain("the value")}}},
};

// The row of a statement the engine reads here (always there).
const StepEntry& Row(const std::string& name)
{
    return *FindStep(kStatements, name);
}

} // namespace

std::span<const StepEntry> StatementTable()
{
    return kStatements;
}

bool TInter1::BlockCloses(int braceLine) const
{
    int depth = 1;
    for (int i = braceLine + 1; i < ProgramLines.Count(); ++i) {
        const std::string line = Trim(ProgramLines[i]);
        if (line == "{")
            ++depth;
        else if (line == "}" && --depth == 0)
            return true;
    }
    return false;
}

int TInter1::SkipStatement()
{
    const int first = LineIndex + 1;
    if (first < 0 || first >= ProgramLines.Count())
        return -2;
    if (Trim(ProgramLines[first]) != "{") {
        LineIndex = first;
        return 0;
    }
    int depth = 1;
    for (int i = first + 1; i < ProgramLines.Count(); ++i) {
        const std::string line = Trim(ProgramLines[i]);
        if (line == "{")
            ++depth;
        else if (line == "}")
            --depth;
        if (depth == 0) {
            LineIndex = i;
            return 0;
        }
    }
    return -2;  // an unclosed block is not passed over: it runs
}

std::string TInter1::EvaluateLabel(int position, TreeNode node, const std::string& token, bool& found)
{
    found = false;
    std::string label = Trim(token);
    const size_t comment = label.find("//");
    if (comment != std::string::npos)
        label = Trim(label.substr(0, comment));
    if (label.empty() || label.back() != ':')
        return "";
    Tree().SetText(node, "(l)" + token);
    for (int i = 0; i < ProgramLines.Count(); ++i) {
        if (ProgramLines[i] == label) {
            Tokens.erase(Tokens.begin() + position);
            found = true;
            LabelLineFound = i;
            return std::to_string(i);
        }
    }
    return "";
}

std::string TInter1::EvaluateStatement(int position, TreeNode node, const std::string& token)
{
    if (token == "goto")
        return Goto(position, node, kGoto);
    if (token == "extern_goto")
        return Goto(position, node, kExternGoto);
    if (token == "gosub")
        return Goto(position, node, kGosub);
    if (token == "for")
        return For(position, node);
    Tokens.erase(Tokens.begin() + position);
    if (token == "returnfromgosub") {
        Tree().SetText(node, "(p)" + token);
        if (GosubStack.Count() > 0) {
            LineIndex = core::TextToIntDef(GosubStack[GosubStack.Count() - 1], LineIndex);
            GosubStack.Delete(GosubStack.Count() - 1);
        } else {
            // Nowhere to return to: the run reached the subroutine without a
            // gosub and goes on with the next line.
            FailLine(" Error, returnfromgosub without gosub in line " + N() + ", proceed with next line");
        }
        return "";
    }
    // while
    Tree().SetText(node, "(p1)" + token);
    const CheckedArguments checked(*this, token, Row("while"), node);
    const std::string condition = Evaluate(position, node);
    return LoopCondition(condition, "");
}

std::string TInter1::Goto(int position, TreeNode node, int kind)
{
    const std::string word = Tokens[position];
    Tokens.erase(Tokens.begin() + position);
    Tree().SetText(node, "(p)" + word);
    LabelLineFound = -1;
    const CheckedArguments checked(*this, word, Row(word), node);
    const std::string target = Evaluate(position, node);
    const long double value = StrToFloatDef(target, 0);
    const long double t = kind == kExternGoto ? std::trunc(value) : std::trunc(value - 1);
    // A label on the first line is reached from just above it.
    const bool label = LabelLineFound >= 0 && target == std::to_string(LabelLineFound);
    // Only a target on a program line counts; one that leads above the
    // first line is refused like a missing label rather than sending the
    // next line outside the program. The jump did not happen: the line
    // failed, and the run goes on with the next line.
    const bool bad = kind == kExternGoto ? t <= 0 : t < (label ? -1 : 0);
    if (bad) {
        FailLine(" Error at line number " + N() + "   " + target + " is not a label and not a line number , can not " +
                 (kind == kGosub ? "gosub" : "go") + " to that position, proceed with next line");
        if (ShowResults)
            Tree().AddChild(node, "error, no label");
        return target;
    }
    // Far beyond the program: the run ends at the next line.
    const int line = t > static_cast<long double>(INT_MAX - 2) ? INT_MAX - 2 : static_cast<int>(t);
    if (kind == kGosub) {
        if (GosubStack.Count() >= kMaxGosubDepth)
            Fail(" Error, gosub nested deeper than " + std::to_string(kMaxGosubDepth) +
                 " levels (a subroutine that never returns?)");
        GosubStack.Add(std::to_string(LineIndex));
    }
    LineIndex = line;
    return target;
}

std::string TInter1::LoopCondition(const std::string& condition, const std::string& forKey)
{
    const bool truth = StrToFloatDef(condition, 0) != 0;
    const int next = LineIndex + 1;
    // A loop line that is the last program line has no body: there is
    // nothing to pass over and nothing to repeat.
    const bool hasBody = next >= 0 && next < ProgramLines.Count();
    if (!truth) {
        if (!forKey.empty()) {
            // Both counts go, so the next arrival measures its parts afresh.
            for (const std::string& key : {forKey, forKey + "cond"})
                if (const int i = IndexOfExactName(ForCounts, key); i >= 0)
                    ForCounts.Delete(i);
        }
        if (!hasBody)
            return "";
        if (Trim(ProgramLines[next]) != "{") {
            ++LineIndex;
            return "";
        }
        return SkipStatement() == -2 ? "-2" : "";
    }
    if (!hasBody)
        return "";
    if (ProgramLines[next].find('{') != std::string::npos) {
        LoopLineStack.Add(std::to_string(next));
        LoopDepthStack.Add(std::to_string(BlockDepth + 1));
    } else {
        LoopBack = 2;
    }
    return "";
}

std::string TInter1::For(int position, TreeNode node)
{
    Tokens.erase(Tokens.begin() + position);
    Tree().SetText(node, "(p3)for");
    const CheckedArguments checked(*this, "for", Row("for"), node);
    ForCondTokens.clear();
    const std::string key = std::to_string(LineIndex);
    const int entry = IndexOfExactName(ForCounts, key);
    std::string condition;
    if (entry < 0) {
        int before = EvalCount;
        Evaluate(position, node);
        ForCounts.Add(key + "=" + std::to_string(EvalCount - before));
        before = EvalCount;
        condition = Evaluate(position, node);
        ForCounts.Add(key + "cond=" + std::to_string(EvalCount - before));
        // The third part runs only before later tests; on the first pass
        // its tokens are dropped unread rather than reported as leftovers.
        while (position < static_cast<int>(Tokens.size()) && !Tokens[position].empty())
            Tokens.erase(Tokens.begin() + position);
    } else {
        const int firstCount = core::TextToIntDef(ForCounts.ValueFromIndex(entry), 0);
        const int condEntry = IndexOfExactName(ForCounts, key + "cond");
        const int condCount = condEntry < 0 ? 0 : core::TextToIntDef(ForCounts.ValueFromIndex(condEntry), 0);
        for (int i = 0; i < firstCount && position < static_cast<int>(Tokens.size()); ++i)
            Tokens.erase(Tokens.begin() + position);
        for (int i = 0; i < condCount && position < static_cast<int>(Tokens.size()); ++i) {
            ForCondTokens.push_back(Tokens[position]);
            Tokens.erase(Tokens.begin() + position);
        }
        Evaluate(position, node);
        const int at = std::min(position, static_cast<int>(Tokens.size()));
        Tokens.insert(Tokens.begin() + at, ForCondTokens.begin(), ForCondTokens.end());
        condition = Evaluate(position, node);
    }
    return LoopCondition(condition, key);
}

std::string TInter1::If(int position, TreeNode node)
{
    Tokens.erase(Tokens.begin() + position);
    Tree().SetText(node, "(p1)if");
    const CheckedArguments checked(*this, "if", Row("if"), node);
    const std::string condition = Evaluate(position, node);
    if (StrToFloatDef(condition, 0) != 0)
        return "";
    if (SkipStatement() != 0)
        return "-2";
    const int following = LineIndex + 1;
    if (following >= ProgramLines.Count())
        return "-2";
    if (ProgramLines[following] == "else")
        ++LineIndex;
    return "";
}

std::string TInter1::CloseBlock(TreeNode node)
{
    Tree().SetText(node, "(p)" + Tree().Text(node));
    const bool inLoop = LoopLineStack.Count() > 0;
    if (inLoop && core::TextToIntDef(LoopDepthStack[LoopDepthStack.Count() - 1], INT_MIN) == BlockDepth) {
        const int braceLine = core::TextToIntDef(LoopLineStack[LoopLineStack.Count() - 1], 0);
        LoopLineStack.Delete(LoopLineStack.Count() - 1);
        LoopDepthStack.Delete(LoopDepthStack.Count() - 1);
        LineIndex = braceLine - 2;
    }
    if (inLoop)
        --BlockDepth;
    return "";  // the "}" stays on the line: the leftover check passes it over
}

} // namespace script

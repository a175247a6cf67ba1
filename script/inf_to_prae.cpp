/*
 * Rewrites a script line from infix to prefix in place. The line is first spaced so that each
 * blank separates two tokens, then split, then walked from its last token to its first: operators
 * wait on a stack until the "(" of their pair is met, and everything else is collected as it
 * comes. Faults are gathered as text while the conversion runs on, so the caller has to look at
 * that text afterwards. The spacing and splitting steps also serve lines that are not converted.
 */
#include "script/inf_to_prae.h"

#include <cstring>
#include <functional>

namespace script {

namespace {

// strchr also finds the terminator of `set`, so without the first test a NUL byte would count as a
// member.
bool In(char c, const char* set)
{
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// One pass over the text: `rule` looks at each position outside double
// quotes (c at i, n after it) and says what to do there.
enum class Action { None, BlankAfterC, DeleteC };

// The flag flips before the rule is asked, so a closing quote is already outside the text and can
// get a blank after it, while an opening quote is skipped. The last character is only ever seen as
// n.
void Pass(std::string& s, const std::function<Action(char, char)>& rule)
{
    bool quoted = false;
    size_t i = 0;
    while (s.size() >= 2 && i < s.size() - 1) {
        const char c = s[i];
        const char n = s[i + 1];
        if (c == '"')
            quoted = !quoted;
        if (quoted) {
            ++i;
            continue;
        }
        switch (rule(c, n)) {
        case Action::None:
            ++i;
            break;
        case Action::BlankAfterC:
            s.insert(i + 1, 1, ' ');
            ++i;  // the new blank is looked at next
            break;
        case Action::DeleteC:
            // i stays put, so the next character moves into its place and a run of blanks shrinks
            // to one.
            s.erase(i, 1);
            // A deleted opening quote cannot happen here (c is a blank), so
            // the quote flag stays right.
            break;
        }
    }
}

// Above '9' with the character read as signed: digits, '.', and bytes
// above 127 stay attached to a sign.
bool AboveNine(char n)
{
    // So "a+b" becomes "a + b", but "a-5" becomes "a -5", where "-5" is one token and no operator.
    return static_cast<signed char>(n) > 57;
}

} // namespace

void TInfToPrae::NormaliseSpacing(std::string& s)
{
    using A = Action;
    // The first six passes put blanks after a sign, the next six before it. Doubled signs are kept
    // whole: "a==b" turns into "a== b" here and into "a == b" later. '<', '>', '/' and '!' get no
    // blanks of their own.
    Pass(s, [](char c, char n) { return In(c, "*)(^%") && n != ' ' ? A::BlankAfterC : A::None; });
    Pass(s, [](char c, char n) {
        return c == '+' && n != ' ' && n != '+' && AboveNine(n) ? A::BlankAfterC : A::None;
    });
    Pass(s, [](char c, char n) {
        return c == '-' && n != ' ' && n != '-' && AboveNine(n) ? A::BlankAfterC : A::None;
    });
    Pass(s, [](char c, char n) { return c == '&' && n != ' ' && n != '&' ? A::BlankAfterC : A::None; });
    Pass(s, [](char c, char n) { return c == '|' && n != ' ' && n != '|' ? A::BlankAfterC : A::None; });
    Pass(s, [](char c, char n) { return c == '=' && n != ' ' && n != '=' ? A::BlankAfterC : A::None; });
    Pass(s, [](char c, char n) { return In(n, "*)(^%") && c != ' ' ? A::BlankAfterC : A::None; });
    Pass(s, [](char c, char n) { return n == '+' && c != ' ' && c != '+' ? A::BlankAfterC : A::None; });
    Pass(s, [](char c, char n) { return n == '-' && c != ' ' && c != '-' ? A::BlankAfterC : A::None; });
    Pass(s, [](char c, char n) { return n == '=' && !In(c, " =!<>") ? A::BlankAfterC : A::None; });
    Pass(s, [](char c, char n) { return n == '&' && c != ' ' && c != '&' ? A::BlankAfterC : A::None; });
    Pass(s, [](char c, char n) { return n == '|' && c != ' ' && c != '|' ? A::BlankAfterC : A::None; });
    Pass(s, [](char c, char n) { return c == ' ' && n == ' ' ? A::DeleteC : A::None; });
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    s.erase(0, first);
    s.erase(s.find_last_not_of(' ') + 1);
}

int TInfToPrae::BracketBalance(const std::string& text)
{
    int balance = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '(')
            ++balance;
        else if (!quoted && c == ')')
            --balance;
    }
    return balance;
}

// Expects normalised text: an empty token ends the loop, so a leading or doubled blank would cut
// off the rest of the line. "a b" gives "a", "b" and "". Tokens already in the vector stay.
void SplitScriptTokens(const std::string& text, std::vector<std::string>& tokens)
{
    size_t start = 0;
    for (;;) {
        // After a token that reaches the end, start is one past the size, where substr would
        // throw.
        if (start > text.size())
            start = text.size();
        size_t end;
        if (start < text.size() && text[start] == '"') {
            const size_t close = text.find('"', start + 1);
            end = close == std::string::npos ? text.size() : close + 1;
        } else {
            const size_t blank = text.find(' ', start);
            end = blank == std::string::npos ? text.size() : blank;
        }
        std::string token = text.substr(start, end - start);
        const bool empty = token.empty();
        tokens.push_back(std::move(token));
        if (empty)
            return;
        start = end + 1;  // one separator character is skipped, whatever it is
    }
}

void TInfToPrae::Tokenize(const std::string& text)
{
    SplitScriptTokens(text, Tokens);
}

std::string TInfToPrae::Pop()
{
    // Each "(" takes one operator, so "( a )" ends up here although its brackets balance.
    if (OpStack.empty()) {
        ErrorText += " empty Stack in infix to praefix , to many ( or missing *,+ ... \n ";
        return "";
    }
    std::string op = OpStack.back();
    OpStack.pop_back();
    return op;
}

bool TInfToPrae::IsOperator(const std::string& t)
{
    // "=" is not listed and keeps its place: "x = ( a + b )" becomes "x = + a b".
    static const char* const kOperators[] = {"+", "-", "*", "^", "%", "/", "<", ">", "==",
                                             "!=", "<=", ">=", "&&", "||"};
    for (const char* op : kOperators)
        if (t == op)
            return true;
    return false;
}

void TInfToPrae::InfixToPraeFix(std::string& line)
{
    ErrorText.clear();
    // Pieces are found from the last token to the first; collected in that
    // order and joined backwards at the end.
    std::vector<std::string> pieces;
    const int balance = BracketBalance(line);
    if (balance != 0) {
        ErrorText = " check () ";
        if (balance > 0)
            ErrorText += " ( missing: " + std::to_string(balance) + " \n ";
        else
            ErrorText += " ) missing: " + std::to_string(-balance) + " \n ";
    }
    NormaliseSpacing(line);
    Tokens.clear();
    OpStack.clear();
    Tokenize(line);
    // Walking backwards meets an operator before the "(" that places it. For "( ( a + b ) * c )"
    // the pieces are c, b, a, +, *, which read backwards give "* + a b c".
    for (auto it = Tokens.rbegin(); it != Tokens.rend(); ++it) {
        const std::string& token = *it;
        if (token.empty())
            continue;
        if (token[0] == '"')
            pieces.push_back(token);
        else if (token == "(")
            pieces.push_back(Pop());
        else if (IsOperator(token))
            Push(token);
        else if (token == ")")
            continue;
        else
            pieces.push_back(token);
    }
    std::string output;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        output += *it;
        output += ' ';
    }
    // An operator outside parentheses is never popped: "a + b" gives "a b" and a stack count of 1.
    if (!OpStack.empty())
        ErrorText += " Stack Count: " + std::to_string(OpStack.size()) +
                     " in InfixToPraeFix , ( missing or extra +,*...  \n";
    // Removes the blank after the last piece and the doubled ones left by empty pieces from a
    // failed Pop, which would end the caller's token split early.
    NormaliseSpacing(output);
    line = output;
}

} // namespace script

#pragma once
// TInfToPrae: turns a script line written in infix form into the prefix
// form the evaluator reads, and the spacing normaliser every line passes
// through first.
//
// The converter knows no precedence: each two-operand operator stands with
// its operands inside its own pair of parentheses, "( ( a + b ) * c )".
// Everything that is not an operator or a parenthesis keeps its place, so
// keywords, names and texts are written as in prefix form. Besides the
// operators of the original set, "-" is one too, so a script can subtract
// in infix form as it adds.

#include <string>
#include <vector>

namespace script {

class TInfToPrae {
public:
    // Errors of the last conversion in the order found; empty when none.
    std::string ErrorText;
    std::vector<std::string> Tokens;
    std::vector<std::string> OpStack;

    // Converts `line` in place; ErrorText tells whether it went wrong (the
    // best-effort output is written all the same).
    void InfixToPraeFix(std::string& line);

    // Blanks around operators and brackets, runs of blanks made one, the
    // ends trimmed; double-quoted text is left alone.
    static void NormaliseSpacing(std::string& text);

    // "(" minus ")" outside double quotes.
    static int BracketBalance(const std::string& text);

    // Fills Tokens by the engine's rule (split at blanks, a token that
    // begins with a double quote runs to the next one, one empty token last).
    void Tokenize(const std::string& text);

    void Push(const std::string& op) { OpStack.push_back(op); }
    // The newest operator; on an empty stack the empty text, with an error.
    std::string Pop();

    // True for the recognised infix operators.
    static bool IsOperator(const std::string& token);
};

// The engine's token rule, shared by the engine and the converter: appends
// the tokens of `text` to `tokens`, ending with one empty token.
void SplitScriptTokens(const std::string& text, std::vector<std::string>& tokens);

} // namespace script

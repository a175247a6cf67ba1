#pragma once
// The built-in functions of the script language, as one table: name,
// operator alias, parse-tree tag and the function. The evaluator removes
// the name token and tags its node before it calls the function; the
// function reads its arguments with TInter1::Evaluate at the same position
// and returns its result text. Later groups of built-ins add their rows with
// BuiltinTable::Add.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "script/command_table.h"
#include "script/parse_tree.h"

namespace script {

class TInter1;

using BuiltinFunction = std::string (*)(TInter1& engine, int position, TreeNode node);

// What a built-in does beyond giving its value. A built-in is taken to
// change something unless its row says it only reads: while an image is
// being taken, a call from outside answers at once only when every step it
// names only reads.
enum class BuiltinKind {
    Changes,    // changes the program's state (files, lines, modes, messages)
    Waits,      // waits or asks (a box, a program's file loaded or shown)
    TakesTime,  // waits as its line's timed work (a synchronised wait, a shell line)
    OnlyReads,  // computes its value from its arguments or reads a state
};

struct Builtin {
    const char* name;
    const char* alias;  // "" when the built-in has none
    const char* tag;    // "(f2)" and the like, put in front of the node text
    BuiltinFunction function;
    BuiltinKind kind = BuiltinKind::Changes;
    // The domain of each argument the built-in reads, in their order; a
    // built-in of any number of arguments ("(fx)") gives the one domain
    // each of them has. The engine checks every argument against it as the
    // built-in reads it, before the built-in does its work.
    std::array<ArgumentDomain, 3> args{};

    bool Waits() const { return kind == BuiltinKind::Waits || kind == BuiltinKind::TakesTime; }
    bool TakesTime() const { return kind == BuiltinKind::TakesTime; }
    bool OnlyReads() const { return kind == BuiltinKind::OnlyReads; }
    // The arguments it reads (from its tag); -1 for any number.
    int ArgumentCount() const;
    // The domain of its `index`-th argument (from 0); nullptr beyond them.
    const ArgumentDomain* Domain(int index) const { return DomainOf(args, ArgumentCount(), index); }
};

// Row marks (see BuiltinKind).
constexpr BuiltinKind kBuiltinWaits = BuiltinKind::Waits;
constexpr BuiltinKind kBuiltinTakesTime = BuiltinKind::TakesTime;
constexpr BuiltinKind kBuiltinOnlyReads = BuiltinKind::OnlyReads;

class BuiltinTable {
public:
    void Add(std::span<const Builtin> rows) { rows_.insert(rows_.end(), rows.begin(), rows.end()); }
    // The row whose name or alias equals `token` exactly; nullptr if none.
    const Builtin* Find(const std::string& token) const;
    std::span<const Builtin> Rows() const { return rows_; }

private:
    std::vector<Builtin> rows_;
};

// Text and arithmetic: stringcat ... tern.
std::span<const Builtin> TextAndArithmeticBuiltins();
// Comparisons, logic, the nop family, NoMessages, program editing and the
// small utilities.
std::span<const Builtin> LogicAndProgramBuiltins();

// Every built-in of the script language (the groups above and those of
// builtins_files.h and builtins_time.h), as the engine finds them.
const BuiltinTable& ProgramBuiltins();

// The fixed number text of numeric results (1 + 2 gives "3.0000000000").
std::string ScriptNumberText(long double value);

} // namespace script

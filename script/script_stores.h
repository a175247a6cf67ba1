#pragma once
// The engine's List and Variant stores and the other neighbours it reaches
// through small interfaces: the command executor and the settings form's
// declination setter. The stores keep their places in the evaluator's rule
// order and in TInter1::InitAll; until their own code lands the engine
// holds empty ones that know no name.

#include <string>
#include <vector>

#include "script/parse_tree.h"

namespace script {

class TInter1;

// The named List variables.
class ListStore {
public:
    virtual ~ListStore() = default;
    // Empties the store (TInter1::InitAll).
    virtual void Clear() = 0;
    virtual bool Has(const std::string& name) const = 0;
    // Creates and sizes a List (the "List" declaration).
    virtual void Declare(TInter1& engine, const std::string& name, int size) = 0;
    // Evaluates the List name at `position` (its token not yet removed).
    virtual std::string Evaluate(TInter1& engine, int position, TreeNode node) = 0;
};

// The named Variant variables, with the predefined ones.
class VariantStore {
public:
    virtual ~VariantStore() = default;
    // Empties the store and makes the predefined Variants again.
    virtual void Reset() = 0;
    virtual bool Has(const std::string& name) const = 0;
    // The counter that names temporary Variants of automation results.
    virtual void SetTempCounter(int count) = 0;
    // The "Variant" declaration, set from `value` when it is not empty.
    virtual void Declare(TInter1& engine, const std::string& name, const std::string& value) = 0;
    virtual std::string Evaluate(TInter1& engine, int position, TreeNode node) = 0;
};

class EmptyListStore final : public ListStore {
public:
    void Clear() override {}
    bool Has(const std::string&) const override { return false; }
    void Declare(TInter1&, const std::string&, int) override {}
    std::string Evaluate(TInter1&, int, TreeNode) override { return ""; }
};

class EmptyVariantStore final : public VariantStore {
public:
    void Reset() override {}
    bool Has(const std::string&) const override { return false; }
    void SetTempCounter(int) override {}
    void Declare(TInter1&, const std::string&, const std::string&) override {}
    std::string Evaluate(TInter1&, int, TreeNode) override { return ""; }
};

// Runs one application command: this call's name and its evaluated
// arguments (as many as the command table gives the name); returns the
// command's result text. TExeCom implements it.
class CommandExecutor {
public:
    virtual ~CommandExecutor() = default;
    virtual std::string Execute(const std::string& name, const std::vector<std::string>& args) = 0;
};

// The settings form's declination setter (it recomputes the derived
// values). While no form is attached the engine sets Sett1's Declination
// itself.
class DeclinationSetter {
public:
    virtual ~DeclinationSetter() = default;
    virtual void SetDeclinationAndCalcSecPerLine(long double degrees) = 0;
};

} // namespace script

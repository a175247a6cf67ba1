#pragma once
// Variants: the script values that keep a type, and the store of them that
// every interpreter owns (TVariantList).
//
// A Variant is a 16-bit type code and a value, with the automation codes
// (0 Unassigned, 1 Null, 2/3/16-21 integers, 4/5 reals, 6 currency,
// 7 date, 8 wide text, 9 object, 11 Boolean, arrays with the flag 8192)
// plus the program's own 256, an 8-bit text. Texts hold the interpreter's
// bytes (Latin-1) whatever their code; the automation server converts at
// its boundary. Turning a Variant into text writes reals with the user's
// decimal separator, as the automation conversion does; the script reads
// numbers with '.' (VariantToAnsiString repairs the difference).
//
// A Variant of code 9 shares an AutomationObject: objects live as long as
// a Variant holds them.
//
// Conversions the automation rules refuse, and texts that are no integer
// for SetIntValue/SetBoolValue, raise ScriptError; the Variant keeps its
// value. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/string_list.h"
#include "script/script_stores.h"

namespace script {

class AutomationObject;

// Type codes.
enum : std::uint16_t {
    kVtEmpty = 0, kVtNull = 1, kVtI2 = 2, kVtI4 = 3, kVtR4 = 4, kVtR8 = 5, kVtCy = 6, kVtDate = 7,
    kVtBstr = 8, kVtDispatch = 9, kVtError = 10, kVtBool = 11, kVtVariant = 12, kVtUnknown = 13,
    kVtI1 = 16, kVtUi1 = 17, kVtUi2 = 18, kVtUi4 = 19, kVtI8 = 20, kVtUi8 = 21,
    kVtAnsiString = 256, kVtArray = 8192, kVtByRef = 16384,
};

struct Variant {
    std::uint16_t type = kVtEmpty;
    std::int64_t integer = 0;     // integer codes, Boolean (-1/0), currency (value * 10000)
    double real = 0;              // 4, 5, 7
    std::string text;             // 8, 256: the interpreter's bytes
    std::shared_ptr<AutomationObject> object;  // 9
    std::vector<Variant> elements;             // arrays: elements of code (type & 4095)

    static Variant Int(std::int32_t value);
    static Variant Real(double value);
    static Variant Bool(bool value);
    static Variant Text(std::string value);      // 256
    static Variant WideText(std::string value);  // 8
    static Variant Object(std::shared_ptr<AutomationObject> object);
    static Variant Typed(std::uint16_t code, std::int64_t value);  // integer codes
    bool IsArray() const { return (type & kVtArray) != 0; }
};

// An automation object a Variant can hold (Alpaca device, D-Bus object,
// the chooser). Invoke raises ScriptError with the object's message.
class AutomationObject {
public:
    enum class Call { Method = 1, Get = 2, Put = 4 };
    virtual ~AutomationObject() = default;
    virtual Variant Invoke(const std::string& member, Call kind, const std::vector<Variant>& values) = 0;
    // The identifier it was made from; what a client receives for it.
    virtual std::string Identifier() const = 0;
};

// The type-name table ("GetTypeString").
std::string TypeName(int code);

// Text of a Variant: "" for Unassigned, Null, objects; integers in decimal;
// reals with up to 15 (single: 7) significant digits and the user's
// separator; Booleans "-1"/"0". Arrays raise ScriptError.
std::string VariantText(const Variant& v);
// The automation conversion to `code`; refused ones raise ScriptError.
Variant ConvertVariant(const Variant& v, int code);

// Why a client may not store a Variant under `name` ("" when it may): a
// line must be able to read it back, so it is a word of letters, digits
// and '_' not starting with a digit, and no statement, built-in, command or
// predefined Variant (TrueVariant, FalseVariant, PiVariant ...) goes by it,
// since those are read first or belong to every client.
// A name the number reader reads ("x10" is hexadecimal 16) or that opens a
// line as the infix switch does ("inf1", "inf0") is refused as well, and so
// is a method a Variant is called with (GetVariant, NameOf, and with
// `store` the methods added to it, such as CreateObject and OleFunction1):
// "X GetVariant" would call the method, not read the Variant.
std::string VariantNameRefusal(const std::string& name, const class TVariantList* store = nullptr);

class TVariantList final : public VariantStore {
public:
    TVariantList();
    ~TVariantList() override;

    // ---- VariantStore (the engine's view) ----
    void Reset() override;
    bool Has(const std::string& name) const override { return Exists(name); }
    void SetTempCounter(int count) override { tempCounter_ = count; }
    void Declare(TInter1& engine, const std::string& name, const std::string& value) override;
    // The Variant branch of the evaluator; the token at `position` names
    // an existing Variant.
    std::string Evaluate(TInter1& engine, int position, TreeNode node) override;

    // ---- store operations ----
    void AddPredefined();
    int Add(const std::string& name);
    bool Exists(const std::string& name) const;
    // The first Variant of that name; a text that names none becomes a new
    // extra Variant holding it.
    Variant& Find(const std::string& name);
    int Count() const { return static_cast<int>(entries_.size()); }
    int Delete(const std::string& name);
    int ClearAll();
    int DeleteAllTempVariants() { return DeleteByPrefix("Temp"); }
    int DeleteAllExtraVariants() { return DeleteByPrefix("VariantName_"); }
    std::string GetString(const std::string& name);
    int SetString(const std::string& name, const std::string& text);
    int SetUString(const std::string& name, const std::string& text);
    int SetDoubleValue(const std::string& name, const std::string& text);
    int SetIntValue(const std::string& name, const std::string& text);
    int SetBoolValue(const std::string& name, const std::string& text);
    int Clear(const std::string& name);
    int Assign(const std::string& destination, const std::string& source);
    int ChangeType(const std::string& name, int code);
    int GetType(const std::string& name);
    int SetVariant(const std::string& name, const Variant& value);
    std::string NewTempName();
    int IsDecimalSepartorDifferent() const;
    std::string VariantToAnsiString(const Variant& v);
    const std::string& LastTempName() const { return lastTempName_; }
    // The names in store order (tests, the fuzz target).
    std::vector<std::string> Names() const;

    // Methods of the Variant branch beyond the store's own (the automation
    // and telescope methods): name, argument count, parse-tree prefix and
    // the work, given the engine, the receiver's name and the arguments as
    // read. Their arguments are evaluated by the method itself.
    struct ExtraMethod {
        std::string name;
        std::function<std::string(TInter1&, int position, TreeNode node, const std::string& receiver)> run;
    };
    void AddMethod(ExtraMethod method) { extraMethods_.push_back(std::move(method)); }
    // Whether `name` is a method a Variant of this list is called with.
    bool IsMethod(const std::string& name) const;
    // The names of the methods added to this list.
    std::vector<std::string> AddedMethodNames() const;

    // The engine's error list (set on every evaluation; the slew message).
    core::StringList* ErrorList = nullptr;

private:
    int DeleteByPrefix(const std::string& prefix);
    struct Entry {
        std::string name;
        Variant value;
    };
    std::vector<Entry> entries_;
    std::vector<ExtraMethod> extraMethods_;
    int tempCounter_ = 0;
    std::string lastTempName_;
    std::minstd_rand random_{20251214};
};

// "," -> "." (the first one).
std::string CommaToPoint(std::string text);

} // namespace script

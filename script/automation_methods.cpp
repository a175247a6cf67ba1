/*
 * Registers the script methods that make automation objects and call them by name, with the
 * telescope and focuser commands built from the same few steps. A registered handler evaluates its
 * operands, then hands them to a short-lived Methods object that looks up the receiver's object in
 * the Variant store, calls it, and stores or returns the answer. Objects come from one installed
 * resolver, which must be in place before a script creates one. Telescope commands also share the
 * Variants RaVariant, DecVariant and MyTelescope1, so InitTelescopeFunctions0 has to run before
 * them. Failures travel as ScriptError to the wrapper in AddAutomationMethods, which turns them
 * into a failed line.
 */
#include "script/automation_methods.h"

#include <cmath>
#include <vector>

#include "core/number_format.h"
#include "script/inter1.h"
#include "script/script_error.h"
#include "script/variants.h"

namespace script {
namespace {

// Not owned: whoever installs a resolver keeps it alive and installs nullptr before it goes. It is
// read afresh at each creation, so a change affects new objects, while those already made live on
// in their Variants.
ObjectResolver* installedResolver = nullptr;

using Call = AutomationObject::Call;

// Holds no state but the reference to the store, so a handler makes one for its statement and
// drops it afterwards; whatever must outlast a statement is kept in Variants.
class Methods {
public:
    explicit Methods(TVariantList& store) : s_(store) {}

    // Returns a shared copy of the pointer, so the object outlives the call even if the Variant is
    // given another value meanwhile. The type and the pointer are both checked: a Variant typed as
    // an object but holding none is refused as well.
    std::shared_ptr<AutomationObject> ObjectOf(const std::string& name)
    {
        const Variant& v = s_.Find(name);
        if (v.type == kVtDispatch && v.object)
            return v.object;
        throw ScriptError("the Variant " + name + " holds no automation object (" + TypeName(v.type) + ")");
    }

    ObjectResolver& Resolver()
    {
        if (installedResolver == nullptr)
            throw ScriptError("no automation objects can be made here");
        return *installedResolver;
    }

    void CreateObject(const std::string& name, const std::string& identifier, bool active)
    {
        // Refused before the resolver is asked. Choose relies on this too: an empty answer from
        // the chooser ends here and the receiver keeps its old object.
        if (identifier.empty())
            throw ScriptError("no class registered for the empty identifier");
        // Made first: a failure leaves the receiver as it was.
        auto object = active ? Resolver().GetActiveObject(identifier) : Resolver().CreateObject(identifier);
        s_.Find(name) = Variant::Object(std::move(object));
    }

    // The values as the object receives them: 8-bit texts as wide texts.
    static Variant Sent(Variant v)
    {
        // v is a copy, so the Variant in the store keeps its 8-bit type; the type code alone
        // changes and the text stays as it is.
        if (v.type == kVtAnsiString)
            v.type = kVtBstr;
        return v;
    }

    // The common path for methods, gets and puts. valueNames may mix names and plain texts: for
    // {"RaVariant", "12.5"} the first is looked up and the second, if no Variant is called that,
    // goes as the text 12.5. With asReals both are converted to reals before sending.
    Variant Invoke(const std::string& objectName, const std::string& member, Call kind,
                   const std::vector<std::string>& valueNames, bool asReals = false)
    {
        auto object = ObjectOf(objectName);
        // The values are read without a change to the store: a line broken
        // off at the device's call runs again from its start, and what it
        // changed before the call would be changed twice. A value that
        // names no Variant is sent as the text it is.
        std::vector<Variant> values;
        for (const std::string& n : valueNames) {
            const Variant given = s_.Exists(n) ? s_.Find(n) : Variant::Text(n);
            values.push_back(asReals ? ConvertVariant(given, kVtR8) : Sent(given));
        }
        // If this raises, nothing below runs, so a failed or broken-off call leaves the values'
        // types in the store as they were.
        Variant result = object->Invoke(member, kind, values);
        // Variants handed as reals hold reals from now on, once the call
        // has been answered.
        if (asReals)
            for (const std::string& n : valueNames)
                if (s_.Exists(n)) s_.Find(n) = ConvertVariant(s_.Find(n), kVtR8);
        return result;
    }

    // Gives back the name of a Variant, not its value; callers read or assign the result through
    // that name.
    std::string OleFunction(const std::string& objectName, const std::string& member,
                            const std::vector<std::string>& valueNames, bool asReals = false)
    {
        Variant result = Invoke(objectName, member, Call::Method, valueNames, asReals);
        // The temporary is named after the call has answered, so a call that raises leaves no
        // empty temporary behind.
        const std::string temp = s_.NewTempName();
        s_.Find(temp) = std::move(result);
        return temp;
    }

    // valueName follows the lookup rule of Invoke, which is how callers pass a stored Variant such
    // as TrueVariant by its name. The object's result is dropped.
    void PropertySet(const std::string& objectName, const std::string& property, const std::string& valueName)
    {
        Invoke(objectName, property, Call::Put, {valueName});
    }

    void Choose(const std::string& receiver, const std::string& device, const std::string& idName)
    {
        // What it does before the chooser has answered is done alike when
        // its line runs again with the answer.
        for (const char* name : {"DriverHelperChoser1", idName.c_str(), "ChoserDeviceType1"})
            if (!s_.Exists(name))
                s_.Add(name);
        CreateObject("DriverHelperChoser1", "DriverHelper.Chooser", false);
        s_.SetString("ChoserDeviceType1", device);
        s_.ChangeType("ChoserDeviceType1", kVtBstr);
        PropertySet("DriverHelperChoser1", "DeviceType", "ChoserDeviceType1");
        // The device type has to be put before this call. t names the temporary Variant that holds
        // the chosen identifier.
        const std::string t = OleFunction("DriverHelperChoser1", "Choose", {});
        // The identifier is kept under idName before the object is made, so it stays readable
        // there even if making the object then fails.
        s_.Assign(idName, t);
        CreateObject(receiver, s_.GetString(idName), false);
    }

    void Slew(const std::string& receiver, std::string ra, std::string dec)
    {
        // ra and dec are own copies, so a name can be replaced by its Variant's text here. The
        // checks below then judge the coordinate itself and not the name it was passed under.
        if (s_.Exists(ra))
            ra = s_.VariantToAnsiString(Variant::Text(ra));
        if (s_.Exists(dec))
            dec = s_.VariantToAnsiString(Variant::Text(dec));
        // A coordinate that is no number would send the mount to the last
        // target, one that is not finite or outside the sky to a place it
        // cannot reach: nothing is sent.
        struct Coordinate {
            const char* what;
            const std::string& text;
            double low, high;
            // True where the upper bound itself is refused: a right ascension of 24 is the same
            // place as 0 and fails, while a declination of 90 is the pole and passes.
            bool highOpen;
            const char* range;
        };
        for (const Coordinate& c : {Coordinate{"right ascension", ra, 0, 24, true, "[0, 24) h"},
                                    Coordinate{"declination", dec, -90, 90, false, "[-90, 90] degrees"}}) {
            const auto number = core::TextToFloat(CommaToPoint(c.text));
            const std::string refused = std::string("slew refused: the ") + c.what + " \"" + c.text + "\" ";
            if (!number)
                throw ScriptError(refused + "is no number; nothing was sent");
            // The value as the mount receives it: a real.
            const double value = static_cast<double>(*number);
            if (!std::isfinite(value))
                throw ScriptError(refused + "is no finite number; nothing was sent");
            // Compared after the conversion to double, since rounding can reach the bound:
            // 23.99999999999999999999 becomes 24.0 and is refused. 23.5 passes.
            if (value < c.low || value > c.high || (c.highOpen && value == c.high))
                throw ScriptError(refused + "is outside " + c.range + "; nothing was sent");
        }
        // Written once both coordinates have passed, so a refused slew leaves the two Variants
        // with their former values. Running the line again writes the same values.
        s_.SetDoubleValue("RaVariant", ra);
        s_.SetDoubleValue("DecVariant", dec);
        if (s_.GetType("RaVariant") != kVtR8 || s_.GetType("DecVariant") != kVtR8) {
            const std::string text = " Error in SlewATelescope2, wrong type,  \" VarinatName InitTelescopeFunctions0 \""
                                     " must be called first ";
            if (s_.ErrorList != nullptr)
                s_.ErrorList->Add(text);
        }
        OleFunction(receiver, "SlewToCoordinates", {"RaVariant", "DecVariant"});
    }

    void Move(const std::string& receiver, const std::string& position)
    {
        // A focuser's steps are decimal: "x10" or "$10" would move it to 16.
        const std::size_t digits = position.find_first_not_of("+-") == 1 ? 1 : 0;
        // TextToInt refuses what is no integer it can hold, the size test an empty text, and the
        // search every character from that index on that is no decimal digit. "-40" passes; "4.5"
        // and "$10" do not.
        if (!core::TextToInt(position) || position.size() == digits ||
            position.find_first_not_of("0123456789", digits) != std::string::npos)
            throw ScriptError("MoveAFocuser1: the position \"" + position +
                              "\" is no decimal whole number; nothing was sent");
        if (!s_.Exists("MoveToPosition"))
            s_.Add("MoveToPosition");
        // Stored as an integer Variant so that the object receives a whole number rather than
        // text.
        s_.SetIntValue("MoveToPosition", position);
        OleFunction(receiver, "Move", {"MoveToPosition"});
    }

private:
    TVariantList& s_;
};

// Reads the member (flag clear) and `count` values (flag set when `byName`).
struct Args {
    std::string member;
    // In the order of the operands. Read with byName they may be names of Variants, which
    // Methods::Invoke resolves later.
    std::vector<std::string> values;
};

// The member is evaluated like any operand, so an unquoted name that a
// Variant or variable also has gives that one's value: a number there
// (Position holding 12) would call a member that cannot exist.
void CheckMember(const std::string& member)
{
    if (core::TextToFloat(CommaToPoint(member)))
        throw ScriptError("the member name " + member +
                          " is a number: quote member names (\"Position\"), an unquoted name that is also a "
                          "Variant's or variable's gives its value; nothing was sent");
}

// Repeated Evaluate calls with the same position and node give the operands one after another, so
// the member must be read first and the values in their order.
Args Read(TInter1& e, int position, TreeNode node, int count, bool byName)
{
    Args a;
    a.member = e.Evaluate(position, node);
    // Checked before the values are evaluated, so a line with a wrong member ends before its other
    // operands are worked out.
    CheckMember(a.member);
    if (byName)
        e.VariantByName = 1;
    for (int i = 0; i < count; ++i)
        a.values.push_back(e.Evaluate(position, node));
    // Cleared for whatever is evaluated next, which expects values again.
    e.VariantByName = 0;
    return a;
}

// Puts the signature, such as "(f f2)", in front of the node's text for display. A missing node is
// skipped.
void Label(TInter1& e, TreeNode methodNode, const std::string& prefix)
{
    try {
        if (methodNode != kNoNode)
            e.Tree().SetText(methodNode, prefix + e.Tree().Text(methodNode));
    } catch (...) {
        // A tree that cannot be labelled changes nothing of the statement.
    }
}

} // namespace

void InstallObjectResolver(ObjectResolver* resolver) { installedResolver = resolver; }
ObjectResolver* CurrentObjectResolver() { return installedResolver; }

void AddAutomationMethods(TVariantList& store)
{
    // The handlers keep this pointer and are themselves held by the store, so it serves them as
    // long as the store stays in place.
    TVariantList* s = &store;
    using Run = std::function<std::string(TInter1&, int, TreeNode, const std::string&)>;
    // Runs `body` with the method node labelled and errors given the line.
    // What the object or the device refused (a member name, a value, a
    // move) or failed at fails the line where it stands (nothing after it
    // acts) and the file goes on; only an error of the line itself (located
    // by the engine) stops it.
    auto add = [s](const std::string& name, const std::string& prefix, Run body) {
        // name, prefix and body are copied into the handler because it runs long after the
        // registration loops and their temporary strings have gone.
        s->AddMethod({name, [name, prefix, body](TInter1& e, int position, TreeNode node, const std::string& receiver) {
                          Label(e, e.Tree().LastChild(node), prefix);
                          try {
                              return body(e, position, node, receiver);
                          } catch (const ScriptError& error) {
                              // Exceptions of other types are not caught here and reach the engine
                              // unchanged.
                              if (error.Located)
                                  throw;
                              const std::string text =
                                  " Error " + receiver + " " + name + ": " + error.what() + "  in line " + e.N();
                              e.FailLine(text);
                              throw StepFailed(text);
                          }
                      }});
    };

    for (const bool active : {false, true})
        add(active ? "GetActiveObject" : "CreateObject", "(f1)",
            [s, active](TInter1& e, int position, TreeNode node, const std::string& receiver) {
                const std::string id = e.Evaluate(position, node);
                Methods(*s).CreateObject(receiver, id, active);
                return id;
            });

    // k is the number of values after the member, so k = 2 registers OleFunction2, OleProcedure2
    // and Exec2, all labelled "(f f2)".
    for (int k = 0; k <= 3; ++k) {
        const std::string tag = "(f f" + std::to_string(k) + ")";
        add("OleFunction" + std::to_string(k), tag, [s, k](TInter1& e, int position, TreeNode node, const std::string& r) {
            const Args a = Read(e, position, node, k, k > 0);
            return Methods(*s).OleFunction(r, a.member, a.values);
        });
        add("OleProcedure" + std::to_string(k), tag, [s, k](TInter1& e, int position, TreeNode node, const std::string& r) {
            const Args a = Read(e, position, node, k, k > 0);
            Methods(*s).Invoke(r, a.member, Call::Method, a.values);
            // Without values there is no last one to return, so the member stands in as the
            // statement's result.
            return k == 0 ? a.member : a.values.back();
        });
        add("Exec" + std::to_string(k), tag, [s, k](TInter1& e, int position, TreeNode node, const std::string& r) {
            const Args a = Read(e, position, node, k, k > 0);
            std::vector<Variant> texts;
            for (const std::string& t : a.values)
                texts.push_back(Variant::WideText(t));
            Methods m(*s);
            // Bypasses Methods::Invoke: the texts are sent as wide texts without a lookup in the
            // store, and the answer returns as text, so no temporary Variant is made.
            return VariantText(m.ObjectOf(r)->Invoke(a.member, Call::Method, texts));
        });
    }
    add("OleFunction2Double", "(f f2)", [s](TInter1& e, int position, TreeNode node, const std::string& r) {
        const Args a = Read(e, position, node, 2, true);
        return Methods(*s).OleFunction(r, a.member, a.values, true);
    });
    add("OleProcedure2Double", "(f f2)", [s](TInter1& e, int position, TreeNode node, const std::string& r) {
        const Args a = Read(e, position, node, 2, true);
        // The final true converts both values to reals; Variants named here are still reals after
        // the line.
        Methods(*s).Invoke(r, a.member, Call::Method, a.values, true);
        return a.values.back();
    });
    add("OlePropertyGet0", "(f f0)", [s](TInter1& e, int position, TreeNode node, const std::string& r) {
        const Args a = Read(e, position, node, 0, false);
        return VariantText(Methods(*s).Invoke(r, a.member, Call::Get, {}));
    });
    add("OlePropertySet1", "(f f1)", [s](TInter1& e, int position, TreeNode node, const std::string& r) {
        const Args a = Read(e, position, node, 1, true);
        Methods(*s).PropertySet(r, a.member, a.values[0]);
        return a.values[0];
    });
    add("OlePropertySet1Int", "(f f1)", [s](TInter1& e, int position, TreeNode node, const std::string& r) {
        const Args a = Read(e, position, node, 1, false);
        Methods m(*s);
        auto object = m.ObjectOf(r);
        const std::string& n = a.values[0];
        // Calls the object directly because Methods::Invoke offers no integer conversion. Only the
        // value sent is converted; a Variant named by n keeps its type, unlike with the 2Double
        // methods.
        object->Invoke(a.member, Call::Put, {ConvertVariant(s->Exists(n) ? s->Find(n) : Variant::Text(n), kVtI4)});
        return a.values[0];
    });

    // ---- telescope and focuser ----
    add("InitTelescopeFunctions0", "(f0)", [s](TInter1&, int, TreeNode, const std::string& r) {
        s->Add("RaVariant");
        // Setting "0" as a double gives the Variant the real type that Slew later checks for.
        s->SetDoubleValue("RaVariant", "0");
        s->Add("DecVariant");
        s->SetDoubleValue("DecVariant", "0");
        s->Add("MyTelescope1");
        return r;
    });
    struct Set {
        const char* choose;
        const char* create;
        const char* connect;
        const char* slew;
        const char* nothing;
        // False: the commands work on the fixed Variant MyTelescope1. True: they work on the
        // Variant the statement assigns to.
        bool onReceiver;
    };
    for (const Set& set : {Set{"ChooseTelescope0", "CreateTelescope1", "ConnectTelescope0", "SlewTelescope2",
                               "SetRaDecTimeDate0", false},
                           Set{"ChooseATelescope0", "CreateATelescope1", "ConnectATelescope0", "SlewATelescope2",
                               "SetARaDecTimeDate0", true}}) {
        // Copied out because the handlers outlive the list that set refers to.
        const bool own = set.onReceiver;
        auto target = [own](const std::string& r) { return own ? r : std::string("MyTelescope1"); };
        add(set.choose, "(f0)", [s, target](TInter1&, int, TreeNode, const std::string& r) {
            Methods(*s).Choose(target(r), "Telescope", "TelescopeID1");
            return r;
        });
        add(set.create, "(f1)", [s, target, own](TInter1& e, int position, TreeNode node, const std::string& r) {
            const std::string id = e.Evaluate(position, node);
            Methods(*s).CreateObject(target(r), id, false);
            // With the fixed Variant the receiver does not hold the telescope, so the statement's
            // result is the identifier instead.
            return own ? r : id;
        });
        add(set.connect, "(f0)", [s, target](TInter1&, int, TreeNode, const std::string& r) {
            // TrueVariant must be in the store; otherwise its name would be sent as text.
            Methods(*s).PropertySet(target(r), "Connected", "TrueVariant");
            return r;
        });
        add(set.slew, "(f2)", [s, target](TInter1& e, int position, TreeNode node, const std::string& r) {
            // Two statements fix the order, right ascension before declination; as arguments of
            // one call they could be evaluated either way round.
            const std::string ra = e.Evaluate(position, node);
            const std::string dec = e.Evaluate(position, node);
            Methods(*s).Slew(target(r), ra, dec);
            return r;
        });
        // Accepted so that scripts naming it run on; it sends nothing and changes no Variant.
        add(set.nothing, "(f0)", [](TInter1&, int, TreeNode, const std::string& r) { return r; });
    }
    add("ChooseAFocuser0", "(f0)", [s](TInter1&, int, TreeNode, const std::string& r) {
        // Keeps its identifier in FocuserID1, apart from the telescope's TelescopeID1, so the two
        // choices do not overwrite each other.
        Methods(*s).Choose(r, "Focuser", "FocuserID1");
        return r;
    });
    add("CreateAFocuser1", "(f1)", [s](TInter1& e, int position, TreeNode node, const std::string& r) {
        Methods(*s).CreateObject(r, e.Evaluate(position, node), false);
        return r;
    });
    add("LinkAFocuser0", "(f0)", [s](TInter1&, int, TreeNode, const std::string& r) {
        Methods(*s).PropertySet(r, "Link", "TrueVariant");
        return r;
    });
    add("MoveAFocuser1", "(f2)", [s](TInter1& e, int position, TreeNode node, const std::string& r) {
        Methods(*s).Move(r, e.Evaluate(position, node));
        return r;
    });
}

} // namespace script

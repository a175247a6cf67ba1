#pragma once
// The automation methods of the Variant branch: objects made from an
// identifier, their methods and properties called by name with up to three
// values, and the telescope and focuser sets on top of them.
//
//   CreateObject, GetActiveObject          receiver := the object
//   OleFunction0..3, OleFunction2Double    result in a temporary Variant
//   OleProcedure0..3, OleProcedure2Double  no result kept
//   OlePropertyGet0, OlePropertySet1, OlePropertySet1Int
//   Exec0..3                               values sent as their texts
//   InitTelescopeFunctions0, ChooseTelescope0, CreateTelescope1,
//   ConnectTelescope0, SlewTelescope2, SetRaDecTimeDate0, the "A" set on
//   the receiver, ChooseAFocuser0, CreateAFocuser1, LinkAFocuser0,
//   MoveAFocuser1
//
// A failure raises ScriptError: the line ends, the receiving Variant keeps
// its value. A slew whose right ascension or declination is no number
// (it would move the mount to the last target), not finite, or outside
// [0, 24) h or [-90, 90] degrees sends nothing.
//
// Objects come from the installed ObjectResolver (the program's knows
// Alpaca devices, D-Bus objects and the chooser); without one every
// identifier is refused.

#include <memory>
#include <string>

namespace script {

class AutomationObject;
class TVariantList;

class ObjectResolver {
public:
    virtual ~ObjectResolver() = default;
    // A new object of the identifier; raises ScriptError.
    virtual std::shared_ptr<AutomationObject> CreateObject(const std::string& identifier) = 0;
    // The running object of the identifier; raises ScriptError.
    virtual std::shared_ptr<AutomationObject> GetActiveObject(const std::string& identifier) = 0;
};

// Installed by the program (and by tests); nullptr removes it.
void InstallObjectResolver(ObjectResolver* resolver);
ObjectResolver* CurrentObjectResolver();

// Adds the methods above to the store's Variant branch.
void AddAutomationMethods(TVariantList& store);

} // namespace script

#include "script/object_resolver_qt.h"

#include <algorithm>

#include "core/ini_file.h"
#include "script/alpaca_object_qt.h"
#include "script/script_error.h"

ProgramObjectResolver::ProgramObjectResolver(std::string programFolder) : programFolder_(std::move(programFolder)) {}

std::string ProgramObjectResolver::Resolve(const std::string& identifier) const
{
    const core::IniFile ini(programFolder_ + "set/automation.ini");
    const std::string alias = ini.ReadString("ProgIDs", identifier, "");
    return alias.empty() ? identifier : alias;
}

std::shared_ptr<script::AutomationObject> ProgramObjectResolver::CreateObject(const std::string& identifier)
{
    const std::string id = Resolve(identifier);
    if (IsAlpacaIdentifier(id)) {
        const core::IniFile ini(programFolder_ + "set/automation.ini");
        AlpacaTimeouts timeouts;
        timeouts.callSeconds = std::clamp(ini.ReadInteger("Automation", "CallTimeoutSeconds", 300), 1, 86400);
        auto object = std::make_shared<AlpacaObject>(id, timeouts);
        object->Probe();
        return object;
    }
    throw script::ScriptError("no class registered for " + identifier);
}

std::shared_ptr<script::AutomationObject> ProgramObjectResolver::GetActiveObject(const std::string& identifier)
{
    // An Alpaca device runs whenever it answers.
    return CreateObject(identifier);
}

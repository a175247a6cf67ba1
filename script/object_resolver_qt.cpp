/*
 * Turns an identifier from a script into an automation object. CreateObject and GetActiveObject
 * both go through Make, which replaces an alias first and then tries the driver chooser, Alpaca
 * and D-Bus in that order, throwing ScriptError when none fits. The two differ only for a D-Bus
 * service that is not running: the first starts it, the second throws. Settings are read from the
 * ini file at each use, so an edit counts from the next object on.
 */
#include "script/object_resolver_qt.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <algorithm>

#include "core/ini_file.h"
#include "script/alpaca_object_qt.h"
#include "script/dbus_object_qt.h"
#include "script/driver_chooser_form.h"
#include "script/script_error.h"

namespace {
// A name of its own keeps this connection apart from Qt's shared session bus connection, so the
// destructor can drop it alone.
const QString kConnectionName = QStringLiteral("tarvelo-objects");
}

ProgramObjectResolver::ProgramObjectResolver(std::string programFolder, std::string busAddress)
    : programFolder_(std::move(programFolder)), busAddress_(std::move(busAddress))
{
}

ProgramObjectResolver::~ProgramObjectResolver()
{
    if (busOpened_)
        QDBusConnection::disconnectFromBus(kConnectionName);
}

std::string ProgramObjectResolver::Resolve(const std::string& identifier) const
{
    const core::IniFile ini(programFolder_ + "set/automation.ini");
    // One step only: an alias that names another alias is not followed further.
    const std::string alias = ini.ReadString("ProgIDs", identifier, "");
    return alias.empty() ? identifier : alias;
}

int ProgramObjectResolver::CallSeconds() const
{
    const core::IniFile ini(programFolder_ + "set/automation.ini");
    // Values outside the range are pulled to its ends: 0 becomes 1 second, 100000 becomes 86400, a
    // full day.
    return std::clamp(ini.ReadInteger("Automation", "CallTimeoutSeconds", 300), 1, 86400);
}

std::shared_ptr<script::AutomationObject> ProgramObjectResolver::Make(const std::string& identifier, bool active)
{
    const std::string id = Resolve(identifier);
    if (id == "DriverHelper.Chooser")
        return std::make_shared<DriverChooserObject>(programFolder_);
    if (IsAlpacaIdentifier(id)) {
        AlpacaTimeouts timeouts;
        timeouts.callSeconds = CallSeconds();
        // An Alpaca device runs whenever it answers.
        auto object = std::make_shared<AlpacaObject>(id, timeouts);
        object->Probe();
        return object;
    }
    if (const auto parts = ParseDBusIdentifier(id)) {
        // Only the session bus (never the system bus): a line may name any object.
        QDBusConnection bus = busAddress_.empty()
                                  ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)
                                  : QDBusConnection::connectToBus(QString::fromStdString(busAddress_), kConnectionName);
        // Set before the check, so the destructor also removes the name of a connection that
        // failed.
        busOpened_ = true;
        if (!bus.isConnected() || bus.interface() == nullptr)
            throw script::ScriptError("no D-Bus session bus for " + identifier);
        if (!bus.interface()->isServiceRegistered(parts->service).value()) {
            if (active)
                throw script::ScriptError("no running object for " + identifier);
            // startService asks the bus to launch the service by its name; an invalid reply
            // carries the reason put into the error.
            const auto started = bus.interface()->startService(parts->service);
            if (!started.isValid())
                throw script::ScriptError("no class registered for " + identifier + ": " +
                                          started.error().message().toStdString());
        }
        return std::make_shared<DBusObject>(bus, parts->service, parts->path, parts->interface, CallSeconds());
    }
    throw script::ScriptError("no class registered for " + identifier);
}

std::shared_ptr<script::AutomationObject> ProgramObjectResolver::CreateObject(const std::string& identifier)
{
    return Make(identifier, false);
}

std::shared_ptr<script::AutomationObject> ProgramObjectResolver::GetActiveObject(const std::string& identifier)
{
    return Make(identifier, true);
}

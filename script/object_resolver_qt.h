#pragma once
// The program's automation objects by identifier (the Linux form of a
// ProgID):
//   alpaca:http://host:port/api/v1/<device type>/<number>   an Alpaca device
//   dbus:<bus name>:<object path>[:<interface>]             an object on the session bus
//   DriverHelper.Chooser                                    the driver chooser
//   an alias of [ProgIDs] in set/automation.ini             (Site.Telescope=alpaca:...)
// so command files that name ProgIDs run unchanged. Anything else raises
// "no class registered". [Automation] CallTimeoutSeconds (default 300)
// bounds every device call; connecting waits at most 5 s.

#include <string>

#include "script/automation_methods.h"

class ProgramObjectResolver final : public script::ObjectResolver {
public:
    // `programFolder` ends in '/'; `busAddress` empty for the session bus.
    explicit ProgramObjectResolver(std::string programFolder, std::string busAddress = "");
    ~ProgramObjectResolver() override;
    std::shared_ptr<script::AutomationObject> CreateObject(const std::string& identifier) override;
    std::shared_ptr<script::AutomationObject> GetActiveObject(const std::string& identifier) override;

private:
    std::string Resolve(const std::string& identifier) const;
    std::shared_ptr<script::AutomationObject> Make(const std::string& identifier, bool active);
    int CallSeconds() const;
    std::string programFolder_;
    std::string busAddress_;
    bool busOpened_ = false;
};

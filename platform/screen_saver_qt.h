#pragma once
// The screen saver of the desktop session, reached over D-Bus: the service
// org.freedesktop.ScreenSaver on the session bus. Switching it off takes an
// inhibition (Inhibit, which hands back a cookie); switching it on gives the
// cookie back (UnInhibit). The desktop also drops the inhibition when the
// program's bus connection closes, so a crash never leaves it off for good.
//
// The program never starts a bus of its own: without a session bus, or
// without a screen-saver service on it, Problem() says so and the program
// carries on.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/screen_saver.h"

namespace platform {

class DBusScreenSaver final : public ScreenSaver {
public:
    using DelayReader = std::function<std::optional<int>()>;

    // The desktop's session bus (SessionBusAddress()); the delay from the
    // desktop's settings (DesktopDelaySeconds).
    DBusScreenSaver();
    // The bus at `address` (empty: no bus); the delay from `delay` (none:
    // unknown).
    DBusScreenSaver(const QString& address, DelayReader delay);
    // Gives back an inhibition still held and closes the connection.
    ~DBusScreenSaver() override;
    DBusScreenSaver(const DBusScreenSaver&) = delete;
    DBusScreenSaver& operator=(const DBusScreenSaver&) = delete;

    bool IsActive() override { return !cookie_; }
    bool SetActive(bool active) override;
    std::optional<int> DelaySeconds() override;
    std::string Problem() override;

private:
    bool Connected() const;

    QString connectionName_;
    std::string busProblem_;
    // Why the service refused the last switch ("" after one that worked).
    std::string callProblem_;
    std::optional<uint32_t> cookie_;
    DelayReader delay_;
};

// The session bus: $DBUS_SESSION_BUS_ADDRESS, else the user bus socket
// $XDG_RUNTIME_DIR/bus when it exists; empty when there is neither.
QString SessionBusAddress();

// The idle delay of the running desktop ($XDG_CURRENT_DESKTOP) in seconds,
// read where that desktop keeps it (DelaySourceFor); `connectionName` is the
// bus connection to ask a settings service over. Nothing for a desktop
// that does not tell it.
std::optional<int> DesktopDelaySeconds(const QString& connectionName);

} // namespace platform

#pragma once
// The driver chooser ("DriverHelper.Chooser" of scripts): a window that
// lists the devices of its DeviceType and gives the identifier the user
// picks (OK), or the empty text (Cancel). The window is its line's timed
// work (script/device_call_qt.h): the program goes on while it is open,
// and the line runs again with the choice. It is shown also while
// the program is quiet, as the outside chooser was, but never when nobody
// answers the program's boxes (an unattended run): UnattendedChoice then.
//
// Devices come from the Alpaca servers of [Alpaca] Servers in
// set/automation.ini (host:port, separated by ',') and from Alpaca
// discovery: "alpacadiscovery1" by UDP to [Alpaca] DiscoveryAddress and
// DiscoveryPort (default the broadcast address and 32227), then each
// server's /management/v1/configureddevices, on the event loop while the
// line waits for the window (it opens with what was found). A field takes
// any identifier as well (alpaca:..., dbus:..., an alias).

#include <QByteArray>
#include <QDialog>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "script/variants.h"

class QLineEdit;
class QListWidget;
class QPushButton;

struct ChooserDevice {
    std::string name;
    std::string identifier;
};

// The readers of what servers and the settings say. [Alpaca] Servers:
// host:port entries separated by ',' (others left out); a discovery
// answer's AlpacaPort (0 when it has none in 1-65535); the devices of
// `deviceType` in a server's /management/v1/configureddevices body.
std::vector<std::pair<std::string, quint16>> AlpacaServerList(const std::string& list);
quint16 AlpacaDiscoveryPort(const QByteArray& datagram);
std::vector<ChooserDevice> ConfiguredDevices(const QByteArray& body, const std::string& host, quint16 port,
                                             const std::string& deviceType);

// The devices of `deviceType` ("Telescope", "Focuser") the configured and
// discovered servers report, told to `found` on the event loop once every
// server has answered or its bounded time has passed (nothing waits); not
// told once `context` is gone.
void FindAlpacaDevices(const std::string& programFolder, const std::string& deviceType, QObject* context,
                       std::function<void(std::vector<ChooserDevice>)> found);

// The chooser's answer when nobody is there to choose (no window is shown,
// nothing waits): the one entry of [ProgIDs] in set/automation.ini named as
// a driver of `deviceType` is ("Telescope", "Site.Telescope"), else the
// last choice made in the chooser (set/chooser.ini, [LastChoice]). Neither:
// ScriptError saying what to configure.
std::string UnattendedChoice(const std::string& programFolder, const std::string& deviceType);
// Keeps a choice made in the chooser for the runs nobody watches.
void KeepLastChoice(const std::string& programFolder, const std::string& deviceType, const std::string& identifier);

class TDriverChooserForm : public QDialog {
    Q_OBJECT
public:
    TDriverChooserForm(const std::string& deviceType, const std::vector<ChooserDevice>& devices,
                       QWidget* parent = nullptr);
    // The chosen identifier, "" after Cancel.
    std::string Choice() const { return choice_; }

    QListWidget* ListBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void OKButtonClick();
    std::string choice_;
};

// The chooser as scripts reach it: property DeviceType, method Choose.
class DriverChooserObject final : public script::AutomationObject {
public:
    explicit DriverChooserObject(std::string programFolder) : programFolder_(std::move(programFolder)) {}
    script::Variant Invoke(const std::string& member, Call kind, const std::vector<script::Variant>& values) override;
    std::string Identifier() const override { return "DriverHelper.Chooser"; }

private:
    std::string programFolder_;
    std::string deviceType_ = "Telescope";
};

/*
 * Answers a script's request for a device identifier, either by showing a window or, when nobody
 * can answer one, from the settings files. With a window, DriverChooserObject::Invoke hands
 * CallDeviceForLine a request whose send part starts an AlpacaSearch; the devices it finds fill a
 * TDriverChooserForm, and closing that form delivers the answer. The search and the window are
 * never waited for here: each step runs from an event loop callback. One shared callback holds the
 * pending answer, and whoever takes it first, the closed window or the stop function, empties it.
 * The script has to set DeviceType before Choose if it wants anything but a telescope.
 */
#include "script/driver_chooser_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "core/ending_signal.h"
#include "core/ini_file.h"
#include "platform/notifier.h"
#include "script/device_call_qt.h"
#include "script/script_error.h"
#include "script/script_wait.h"

namespace {

std::vector<std::pair<QString, quint16>> Servers(const core::IniFile& ini)
{
    std::vector<std::pair<QString, quint16>> servers;
    for (const auto& [host, port] : AlpacaServerList(ini.ReadString("Alpaca", "Servers", "")))
        servers.emplace_back(QString::fromStdString(host), port);
    return servers;
}

// One search on the event loop: a discovery datagram out and its answers
// for a second, then each server's configured devices, one GET at a time
// (2 s to connect, 3 s in all). A child of its caller's object: gone with
// it, it tells nothing.
class AlpacaSearch : public QObject {
public:
    // The settings are read only during construction, so the caller's ini object may be a
    // temporary. The found callback is never called from inside the constructor, even when
    // discovery cannot start.
    AlpacaSearch(QObject* context, const core::IniFile& ini, std::string deviceType,
                 std::function<void(std::vector<ChooserDevice>)> found)
        : QObject(context), servers_(Servers(ini)), deviceType_(std::move(deviceType)), found_(std::move(found))
    {
        const QHostAddress address(
            QString::fromStdString(ini.ReadString("Alpaca", "DiscoveryAddress", "255.255.255.255")));
        const int port = ini.ReadInteger("Alpaca", "DiscoveryPort", 32227);
        // Port 0 lets the system pick a free local port, to which the answers come back. A bad
        // address, a port out of range or a failed bind skips discovery only: the configured
        // servers are still asked, from a zero timer so that the caller has returned first.
        if (address.isNull() || port <= 0 || port > 65535 || !udp_.bind(QHostAddress::AnyIPv4, 0)) {
            QTimer::singleShot(0, this, [this] { NextServer(); });
            return;
        }
        connect(&udp_, &QUdpSocket::readyRead, this, [this] { ReadAnswers(); });
        udp_.writeDatagram("alpacadiscovery1", address, static_cast<quint16>(port));
        // The last read collects datagrams not yet signalled. Closing the socket before NextServer
        // means the server list no longer grows while it is being walked.
        QTimer::singleShot(1000, this, [this] {
            ReadAnswers();
            udp_.close();
            NextServer();
        });
    }

private:
    void ReadAnswers()
    {
        while (udp_.hasPendingDatagrams()) {
            // The buffer holds at most 4096 bytes; readDatagram discards whatever a longer
            // datagram has beyond that, so one sender cannot make the search allocate more.
            QByteArray datagram(static_cast<qsizetype>(std::min<qint64>(udp_.pendingDatagramSize(), 4096)), '\0');
            QHostAddress from;
            udp_.readDatagram(datagram.data(), datagram.size(), &from);
            // The server is reached at the sender's address with the port named in the answer, not
            // the port the datagram came from. An answer without a usable port gives 0 and adds
            // nothing.
            if (const quint16 alpacaPort = AlpacaDiscoveryPort(datagram))
                servers_.emplace_back(QHostAddress(from.toIPv4Address()).toString(), alpacaPort);
        }
    }

    // Asks the server at next_ and is called again by that request's finish, so one connection is
    // open at a time. With no servers left it reports the devices, possibly none, and ends the
    // search.
    void NextServer()
    {
        if (next_ >= servers_.size()) {
            // The callback and the devices are moved to locals because the callback may delete the
            // context and this search with it. No member may be touched after the call.
            const auto found = std::move(found_);
            auto devices = std::move(devices_);
            deleteLater();
            if (found)
                found(std::move(devices));
            return;
        }
        const auto [host, port] = servers_[next_++];
        auto* socket = new QTcpSocket(this);
        auto reply = std::make_shared<QByteArray>();
        // Shared by the copies of finish held by the socket's signals and both timers: the first
        // to fire ends the request, and the others return at once. Without it NextServer would run
        // twice and skip ahead in the list.
        auto done = std::make_shared<bool>(false);
        const auto finish = [this, socket, reply, done, host = host, port = port] {
            if (std::exchange(*done, true))
                return;
            // The connections are cut before abort, which can emit disconnected at once and lead
            // back in here. The socket is deleted later because this may be running inside one of
            // its own signals.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            // Only a complete header with status 200 is read further; a refusal, a timeout without
            // data or another status adds no devices, and the search goes on.
            const qsizetype at = reply->indexOf("\r\n\r\n");
            if (at >= 0 && reply->startsWith("HTTP/1.1 200"))
                for (ChooserDevice& device : ConfiguredDevices(reply->mid(at + 4), host.toStdString(), port, deviceType_))
                    if (seen_.insert(device.identifier).second)
                        devices_.push_back(std::move(device));
            NextServer();
        };
        // Connection: close makes the server's hang-up mark the end of the reply, so no length has
        // to be parsed.
        connect(socket, &QTcpSocket::connected, this, [socket, host = host] {
            socket->write("GET /management/v1/configureddevices HTTP/1.1\r\nHost: " + host.toLatin1() +
                          "\r\nConnection: close\r\n\r\n");
        });
        connect(socket, &QTcpSocket::readyRead, this, [socket, reply, finish] {
            *reply += socket->readAll();
            // The reply is cut off once it reaches 1 MiB (1048576 bytes), so a server that keeps
            // sending cannot fill memory.
            if (reply->size() >= (1 << 20))
                finish();
        });
        connect(socket, &QTcpSocket::disconnected, this, finish);
        // Bytes that arrived together with the error, such as the remote end closing, are taken
        // first so that the end of the reply is not lost.
        connect(socket, &QTcpSocket::errorOccurred, this, [socket, reply, finish](QAbstractSocket::SocketError) {
            *reply += socket->readAll();
            finish();
        });
        // The socket is the timers' context, so they go with it. Both start now: a connection made
        // after 1.5 s leaves 1.5 s for the reply.
        QTimer::singleShot(2000, socket, [socket, finish] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                finish();
        });
        // If the server keeps the connection open, what has arrived by then is still parsed, and
        // its devices count when the body is complete.
        QTimer::singleShot(3000, socket, finish);
        socket->connectToHost(host, port);
    }

    QUdpSocket udp_;
    std::vector<std::pair<QString, quint16>> servers_;
    std::string deviceType_;
    std::function<void(std::vector<ChooserDevice>)> found_;
    // Index of the next server to ask; it only moves forward.
    size_t next_ = 0;
    std::vector<ChooserDevice> devices_;
    // Identifiers already in devices_.
    std::set<std::string> seen_;
};

} // namespace

std::vector<std::pair<std::string, quint16>> AlpacaServerList(const std::string& list)
{
    std::vector<std::pair<std::string, quint16>> servers;
    for (const QString& entry : QString::fromStdString(list).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString e = entry.trimmed();
        const qsizetype colon = e.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const uint port = colon > 0 ? e.mid(colon + 1).toUInt(&ok) : 0;
        if (ok && port > 0 && port < 65536)
            servers.emplace_back(e.left(colon).toStdString(), static_cast<quint16>(port));
    }
    return servers;
}

quint16 AlpacaDiscoveryPort(const QByteArray& datagram)
{
    // Text that is not JSON, a missing key or a value that is no whole number reads as 0 and so
    // fails the range test below.
    const int port = QJsonDocument::fromJson(datagram).object().value(QStringLiteral("AlpacaPort")).toInt();
    return port > 0 && port < 65536 ? static_cast<quint16>(port) : 0;
}

std::vector<ChooserDevice> ConfiguredDevices(const QByteArray& body, const std::string& host, quint16 port,
                                             const std::string& deviceType)
{
    std::vector<ChooserDevice> devices;
    // A body that does not parse gives an empty array, hence no devices rather than an error.
    for (const QJsonValue& entry : QJsonDocument::fromJson(body).object().value(QStringLiteral("Value")).toArray()) {
        const QJsonObject d = entry.toObject();
        const QString type = d.value(QStringLiteral("DeviceType")).toString();
        if (type.compare(QString::fromStdString(deviceType), Qt::CaseInsensitive) != 0)
            continue;
        const std::string id = "alpaca:http://" + host + ":" + std::to_string(port) + "/api/v1/" +
                               type.toLower().toStdString() + "/" +
                               std::to_string(d.value(QStringLiteral("DeviceNumber")).toInt());
        devices.push_back({d.value(QStringLiteral("DeviceName")).toString().toLatin1().toStdString(), id});
    }
    return devices;
}

void FindAlpacaDevices(const std::string& programFolder, const std::string& deviceType, QObject* context,
                       std::function<void(std::vector<ChooserDevice>)> found)
{
    // Nobody keeps the pointer: the search deletes itself after telling its result, or goes
    // earlier with its parent, the context.
    new AlpacaSearch(context, core::IniFile(programFolder + "set/automation.ini"), deviceType, std::move(found));
}

namespace {

// Appended to the program folder as it stands, so that folder must end with a slash.
const char* const kLastChoiceFile = "set/chooser.ini";

bool SameText(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts keep bytes above 127 from reaching tolower as negative values, which is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "Telescope" or "<name>.Telescope", as driver ProgIDs are named.
bool NamesDriverOf(const std::string& progId, const std::string& deviceType)
{
    if (SameText(progId, deviceType))
        return true;
    // "Site.Telescope" has 14 characters and the type 9, so the dot is expected at index 4. At
    // least one character must stand before it: ".Telescope" does not match.
    return progId.size() > deviceType.size() + 1 && progId[progId.size() - deviceType.size() - 1] == '.' &&
           SameText(progId.substr(progId.size() - deviceType.size()), deviceType);
}

} // namespace

std::string UnattendedChoice(const std::string& programFolder, const std::string& deviceType)
{
    const core::IniFile ini(programFolder + "set/automation.ini");
    std::vector<std::string> named;
    // An entry without a value does not count as a configured driver.
    for (const std::string& key : ini.ReadSection("ProgIDs"))
        if (NamesDriverOf(key, deviceType) && !ini.ReadString("ProgIDs", key, "").empty())
            named.push_back(key);
    // The entry's key is returned, not its value. With several entries none is preferred, and the
    // last choice decides.
    if (named.size() == 1)
        return named[0];
    const core::IniFile kept(programFolder + kLastChoiceFile);
    const std::string last = kept.ReadString("LastChoice", deviceType, "");
    if (!last.empty())
        return last;
    std::string text = deviceType + " chooser: nobody is there to choose a device; ";
    if (named.empty()) {
        text += "name it under [ProgIDs] in " + programFolder + "set/automation.ini (Site." + deviceType +
                "=alpaca:http://HOST:PORT/api/v1/" + std::string(1, char(std::tolower(deviceType[0]))) +
                deviceType.substr(1) + "/0)";
    } else {
        text += "[ProgIDs] in " + programFolder + "set/automation.ini names several (";
        for (size_t i = 0; i < named.size(); ++i)
            text += (i ? ", " : "") + named[i];
        text += "): keep one";
    }
    text += ", or choose it once in the chooser with a display";
    throw script::ScriptError(text);
}

void KeepLastChoice(const std::string& programFolder, const std::string& deviceType, const std::string& identifier)
{
    // Cancel gives the empty text, which must not wipe out the choice kept earlier.
    if (identifier.empty())
        return;
    core::IniFile kept(programFolder + kLastChoiceFile);
    kept.WriteString("LastChoice", deviceType, identifier);
    kept.UpdateFile();
}

TDriverChooserForm::TDriverChooserForm(const std::string& deviceType, const std::vector<ChooserDevice>& devices,
                                       QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromStdString(deviceType + " Chooser"));
    setObjectName(QStringLiteral("DriverChooserForm"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromStdString("Select the " + deviceType + " device:"), this));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    for (const ChooserDevice& d : devices) {
        auto* item = new QListWidgetItem(QString::fromStdString(d.name + "  (" + d.identifier + ")"), ListBox1);
        // The visible text mixes name and identifier, so the bare identifier is stored with the
        // item for the handler below.
        item->setData(Qt::UserRole, QString::fromStdString(d.identifier));
    }
    layout->addWidget(ListBox1);
    layout->addWidget(new QLabel(QStringLiteral("Identifier:"), this));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    layout->addWidget(Edit1);
    auto* buttons = new QHBoxLayout;
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);

    // Picking a device only fills Edit1, the one place the choice is read from, so the user can
    // still edit it or type another. The item is null when the list has no current one.
    connect(ListBox1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item != nullptr)
            Edit1->setText(item->data(Qt::UserRole).toString());
    });
    connect(OKButton, &QPushButton::clicked, this, &TDriverChooserForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TDriverChooserForm::OKButtonClick()
{
    // The only place choice_ is set, so leaving the window any other way gives the empty text.
    choice_ = Edit1->text().trimmed().toLatin1().toStdString();
    accept();
}

script::Variant DriverChooserObject::Invoke(const std::string& member, Call kind,
                                            const std::vector<script::Variant>& values)
{
    if (member == "DeviceType" && kind == Call::Put && values.size() == 1) {
        deviceType_ = script::VariantText(values[0]);
        return {};
    }
    if (member == "DeviceType" && kind == Call::Get)
        return script::Variant::WideText(deviceType_);
    if (member == "Choose" && kind == Call::Method && values.empty()) {
        // A window nobody answers would wait for ever.
        if (!platform::CurrentNotifier().SomeoneAnswers()) {
            // Throws ScriptError when the settings give no answer, so the message below is printed
            // only for a choice really taken.
            const std::string choice = UnattendedChoice(programFolder_, deviceType_);
            std::fprintf(stderr, "Tarvelo: %s chooser: nobody is there to choose; %s is taken\n",
                         deviceType_.c_str(), choice.c_str());
            std::fflush(stderr);
            return script::Variant::WideText(choice);
        }
        // The window is the line's timed work: the line runs again with the
        // choice once it is closed, and the program goes on meanwhile.
        script::DeviceCall call;
        // The line's record compares this text when the line runs again, and a different request
        // drops the record. It must therefore hold nothing that changes between runs.
        call.request = "DriverHelper.Chooser Choose " + deviceType_;
        call.what = deviceType_ + " chooser";
        // The folder and type are copied, since the window opens later, when this object may be
        // gone or its DeviceType changed.
        call.send = [folder = programFolder_, type = deviceType_](std::function<void(script::DeviceAnswer)> answered) {
            auto tell = std::make_shared<std::function<void(script::DeviceAnswer)>>(std::move(answered));
            // Empty until the window exists and again once it is deleted, so the stop function can
            // tell whether there is one to close.
            auto form = std::make_shared<QPointer<TDriverChooserForm>>();
            // The search runs on the event loop; the window opens with what
            // it found.
            auto* search = new QObject(QCoreApplication::instance());
            FindAlpacaDevices(folder, type, search, [search, form, folder, type, tell](std::vector<ChooserDevice> devices) {
                // Deleted later, not now: the AlpacaSearch calling this is a child of it and is
                // still running.
                search->deleteLater();
                auto* shown = new TDriverChooserForm(type, devices, QApplication::activeWindow());
                *form = shown;
                shown->setAttribute(Qt::WA_DeleteOnClose);
                // Runs for OK, Cancel and closing alike. Cancel is a successful answer with an
                // empty text, not a failure.
                QObject::connect(shown, &QDialog::finished, shown, [shown, folder, type, tell](int) {
                    KeepLastChoice(folder, type, shown->Choice());
                    script::DeviceAnswer answer;
                    answer.value = script::Variant::WideText(shown->Choice());
                    if (const auto told = std::exchange(*tell, nullptr))
                        told(std::move(answer));
                });
                // open returns at once, unlike exec, so no nested event loop runs here.
                shown->open();
            });
            // The program's end stops the search or closes the window: the
            // call fails so.
            return std::function<void()>([search = QPointer<QObject>(search), form, type, tell] {
                // The callback is taken before the window is closed below; otherwise the finished
                // handler would answer first with an empty text, and the call would not fail.
                if (const auto told = std::exchange(*tell, nullptr)) {
                    script::DeviceAnswer answer;
                    answer.failed = true;
                    answer.error = type + " chooser " + script::kLineBrokenOff + " (" + core::EndingSignalName() + ")";
                    told(std::move(answer));
                }
                // Deleting the search's parent ends a search still under way without telling its
                // result; after the search the pointer is null and this does nothing.
                delete search.data();
                if (*form)
                    (*form)->close();
            });
        };
        return script::CallDeviceForLine(call);
    }
    throw script::ScriptError("the driver chooser has no member " + member);
}

#include "script/driver_chooser_form.h"

#include <QApplication>
#include <QElapsedTimer>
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
#include <QUdpSocket>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>

#include "core/ending_signal.h"
#include "core/ini_file.h"
#include "platform/notifier.h"
#include "script/device_call_qt.h"
#include "script/script_error.h"
#include "script/script_wait.h"

namespace {

// One GET on a blocking socket, bounded; the body, or "" on any failure.
QByteArray Get(const QString& host, quint16 port, const QByteArray& target)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(2000))
        return {};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: " + host.toLatin1() + "\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while ((socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) &&
           clock.elapsed() < 3000 && reply.size() < (1 << 20)) {
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(200))
            reply += socket.readAll();
    }
    const qsizetype at = reply.indexOf("\r\n\r\n");
    return at < 0 || !reply.startsWith("HTTP/1.1 200") ? QByteArray() : reply.mid(at + 4);
}

std::vector<std::pair<QString, quint16>> Servers(const core::IniFile& ini)
{
    std::vector<std::pair<QString, quint16>> servers;
    for (const auto& [host, port] : AlpacaServerList(ini.ReadString("Alpaca", "Servers", "")))
        servers.emplace_back(QString::fromStdString(host), port);
    return servers;
}

// Alpaca discovery: one datagram out, answers for a second.
void Discover(const core::IniFile& ini, std::vector<std::pair<QString, quint16>>& servers)
{
    const QHostAddress address(QString::fromStdString(ini.ReadString("Alpaca", "DiscoveryAddress", "255.255.255.255")));
    const int port = ini.ReadInteger("Alpaca", "DiscoveryPort", 32227);
    if (address.isNull() || port <= 0 || port > 65535)
        return;
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0))
        return;
    socket.writeDatagram("alpacadiscovery1", address, static_cast<quint16>(port));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) {
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(100))
            continue;
        while (socket.hasPendingDatagrams()) {
            QByteArray datagram(static_cast<qsizetype>(std::min<qint64>(socket.pendingDatagramSize(), 4096)), '\0');
            QHostAddress from;
            socket.readDatagram(datagram.data(), datagram.size(), &from);
            if (const quint16 alpacaPort = AlpacaDiscoveryPort(datagram))
                servers.emplace_back(QHostAddress(from.toIPv4Address()).toString(), alpacaPort);
        }
    }
}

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
    const int port = QJsonDocument::fromJson(datagram).object().value(QStringLiteral("AlpacaPort")).toInt();
    return port > 0 && port < 65536 ? static_cast<quint16>(port) : 0;
}

std::vector<ChooserDevice> ConfiguredDevices(const QByteArray& body, const std::string& host, quint16 port,
                                             const std::string& deviceType)
{
    std::vector<ChooserDevice> devices;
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

std::vector<ChooserDevice> FindAlpacaDevices(const std::string& programFolder, const std::string& deviceType)
{
    const core::IniFile ini(programFolder + "set/automation.ini");
    auto servers = Servers(ini);
    Discover(ini, servers);
    std::vector<ChooserDevice> devices;
    std::set<std::string> seen;
    for (const auto& [host, port] : servers) {
        const QByteArray body = Get(host, port, "/management/v1/configureddevices");
        for (ChooserDevice& device : ConfiguredDevices(body, host.toStdString(), port, deviceType))
            if (seen.insert(device.identifier).second)
                devices.push_back(std::move(device));
    }
    return devices;
}

namespace {

const char* const kLastChoiceFile = "set/chooser.ini";

bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "Telescope" or "<name>.Telescope", as driver ProgIDs are named.
bool NamesDriverOf(const std::string& progId, const std::string& deviceType)
{
    if (SameText(progId, deviceType))
        return true;
    return progId.size() > deviceType.size() + 1 && progId[progId.size() - deviceType.size() - 1] == '.' &&
           SameText(progId.substr(progId.size() - deviceType.size()), deviceType);
}

} // namespace

std::string UnattendedChoice(const std::string& programFolder, const std::string& deviceType)
{
    const core::IniFile ini(programFolder + "set/automation.ini");
    std::vector<std::string> named;
    for (const std::string& key : ini.ReadSection("ProgIDs"))
        if (NamesDriverOf(key, deviceType) && !ini.ReadString("ProgIDs", key, "").empty())
            named.push_back(key);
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

    connect(ListBox1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item != nullptr)
            Edit1->setText(item->data(Qt::UserRole).toString());
    });
    connect(OKButton, &QPushButton::clicked, this, &TDriverChooserForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TDriverChooserForm::OKButtonClick()
{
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
            const std::string choice = UnattendedChoice(programFolder_, deviceType_);
            std::fprintf(stderr, "Tarvelo: %s chooser: nobody is there to choose; %s is taken\n",
                         deviceType_.c_str(), choice.c_str());
            std::fflush(stderr);
            return script::Variant::WideText(choice);
        }
        // The window is the line's timed work: the line runs again with the
        // choice once it is closed, and the program goes on meanwhile.
        script::DeviceCall call;
        call.request = "DriverHelper.Chooser Choose " + deviceType_;
        call.what = deviceType_ + " chooser";
        call.send = [folder = programFolder_, type = deviceType_](std::function<void(script::DeviceAnswer)> answered) {
            auto* form = new TDriverChooserForm(type, FindAlpacaDevices(folder, type), QApplication::activeWindow());
            form->setAttribute(Qt::WA_DeleteOnClose);
            auto tell = std::make_shared<std::function<void(script::DeviceAnswer)>>(std::move(answered));
            QObject::connect(form, &QDialog::finished, form, [form, folder, type, tell](int) {
                KeepLastChoice(folder, type, form->Choice());
                script::DeviceAnswer answer;
                answer.value = script::Variant::WideText(form->Choice());
                if (const auto told = std::exchange(*tell, nullptr))
                    told(std::move(answer));
            });
            form->open();
            // The program's end closes the window: the call fails so.
            return std::function<void()>([form = QPointer<TDriverChooserForm>(form), type, tell] {
                if (const auto told = std::exchange(*tell, nullptr)) {
                    script::DeviceAnswer answer;
                    answer.failed = true;
                    answer.error = type + " chooser " + script::kLineBrokenOff + " (" + core::EndingSignalName() + ")";
                    told(std::move(answer));
                }
                if (form)
                    form->close();
            });
        };
        return script::CallDeviceForLine(call);
    }
    throw script::ScriptError("the driver chooser has no member " + member);
}

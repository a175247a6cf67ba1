#include "timesync/sntp_udp_qt.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace timesync {

namespace {

// IPv4 senders seen on a dual-stack socket come as ::ffff:a.b.c.d; the
// cycle compares plain texts, so give both sides the same form.
QHostAddress Plain(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

} // namespace

SntpUdpEndpoint::SntpUdpEndpoint(TSNTPClient& client, bool actAsServer, std::uint16_t serverPort)
    : client_(client)
{
    clientSocket_ = new QUdpSocket();
    if (!clientSocket_->bind(QHostAddress::Any, 0))
        client_.NMUDP1Status("Can not open a UDP socket: " +
                             clientSocket_->errorString().toStdString());
    Bind(clientSocket_);
    if (actAsServer) OpenServer(serverPort);
}

bool SntpUdpEndpoint::OpenServer(std::uint16_t port)
{
    serverSocket_ = new QUdpSocket();
    if (serverSocket_->bind(QHostAddress::Any, port)) {
        Bind(serverSocket_);
        return true;
    }
    client_.NMUDP1Status("Can not act as a time server on port " + std::to_string(port) + ": " +
                         serverSocket_->errorString().toStdString());
    delete serverSocket_;
    serverSocket_ = nullptr;
    return false;
}

void SntpUdpEndpoint::CloseServer()
{
    if (!serverSocket_) return;
    QObject::disconnect(serverSocket_, nullptr, nullptr, nullptr);
    serverSocket_->close();
    serverSocket_->deleteLater();  // it may be inside its own signal
    serverSocket_ = nullptr;
}

bool SntpUdpEndpoint::Serve(bool on, std::uint16_t port)
{
    if (on && serverSocket_ && serverSocket_->localPort() == port) return true;
    CloseServer();
    return on ? OpenServer(port) : true;
}

SntpUdpEndpoint::~SntpUdpEndpoint()
{
    *alive_ = false;
    // The endpoint may go from inside one of its sockets' signals.
    for (QUdpSocket* s : {clientSocket_, serverSocket_}) {
        if (!s) continue;
        QObject::disconnect(s, nullptr, nullptr, nullptr);
        s->close();
        s->deleteLater();
    }
}

void SntpUdpEndpoint::Bind(QUdpSocket* socket)
{
    std::shared_ptr<bool> alive = alive_;
    QObject::connect(socket, &QUdpSocket::readyRead, socket, [this, socket, alive] {
        while (*alive && socket->hasPendingDatagrams()) {
            const QNetworkDatagram d = socket->receiveDatagram(TNTP1::kMaxBytes + 1);
            if (!d.isValid()) break;
            const QByteArray data = d.data();
            client_.NMUDP1DataReceived(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                       static_cast<std::size_t>(data.size()),
                                       Plain(d.senderAddress()).toString().toStdString(),
                                       static_cast<std::uint16_t>(d.senderPort()));
        }
    });
}

std::uint16_t SntpUdpEndpoint::ServerPort() const
{
    return serverSocket_ ? serverSocket_->localPort() : 0;
}

bool SntpUdpEndpoint::SendTo(const std::string& host, std::uint16_t port,
                             const std::vector<std::uint8_t>& bytes)
{
    const int serial = ++lookup_;
    const QByteArray payload(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()));
    std::shared_ptr<bool> alive = alive_;
    auto send = [this, port, payload, alive](const QHostAddress& to) {
        if (!*alive) return;
        if (clientSocket_->writeDatagram(payload, to, port) != payload.size()) {
            client_.NMUDP1Status("Send failed: " + clientSocket_->errorString().toStdString());
            return;
        }
        client_.NMUDP1DataSend(Plain(to).toString().toStdString(), port);
    };
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(host))) {
        send(literal);
        return true;
    }
    QHostInfo::lookupHost(QString::fromStdString(host), clientSocket_,
                          [this, serial, alive, send](const QHostInfo& info) {
                              if (!*alive || serial != lookup_) return;  // a later send is out
                              const auto addresses = info.addresses();
                              if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
                                  client_.NMUDP1InvalidHost();
                                  return;
                              }
                              // Our socket is dual-stack; take an IPv4 address when
                              // there is one, as most servers answer there.
                              QHostAddress to = addresses.first();
                              for (const QHostAddress& a : addresses)
                                  if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                                      to = a;
                                      break;
                                  }
                              send(to);
                          });
    return true;
}

bool SntpUdpEndpoint::Reply(const std::string& address, std::uint16_t port,
                            const std::vector<std::uint8_t>& bytes)
{
    QUdpSocket* socket = serverSocket_ ? serverSocket_ : clientSocket_;
    const QByteArray payload(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()));
    return socket->writeDatagram(payload, QHostAddress(QString::fromStdString(address)), port) ==
           payload.size();
}

SntpEndpointFactory QtEndpointFactory()
{
    return [](TSNTPClient& client) -> std::unique_ptr<SntpEndpoint> {
        return std::make_unique<SntpUdpEndpoint>(client, client.ActAsServer != 0,
                                                 client.ServerPort);
    };
}

void SntpTimer5::Attach(SntpHooks& hooks)
{
    timer_.setSingleShot(true);
    if (!connected_) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (client_) client_->Timer5Timer();
        });
        connected_ = true;
    }
    hooks.StartTimer5 = [this](int ms) { timer_.start(ms); };
    hooks.StopTimer5 = [this] { timer_.stop(); };
}

} // namespace timesync

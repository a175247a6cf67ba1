#include "timesync/sntp_udp_qt.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "timesync/udp_receive_stamp.h"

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

// The socket address of `to` for a socket of `family`.
socklen_t SocketAddress(int family, const QHostAddress& to, std::uint16_t port,
                        sockaddr_storage& out)
{
    out = {};
    bool isV4 = false;
    const quint32 v4 = to.toIPv4Address(&isV4);
    if (family == AF_INET) {
        if (!isV4) return 0;
        auto& a = reinterpret_cast<sockaddr_in&>(out);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(v4);
        return sizeof a;
    }
    auto& a = reinterpret_cast<sockaddr_in6&>(out);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    if (isV4) {
        // ::ffff:a.b.c.d, as a dual-stack socket reaches an IPv4 host.
        a.sin6_addr.s6_addr[10] = 0xFF;
        a.sin6_addr.s6_addr[11] = 0xFF;
        const std::uint32_t net = htonl(v4);
        std::memcpy(a.sin6_addr.s6_addr + 12, &net, 4);
    } else {
        const Q_IPV6ADDR six = to.toIPv6Address();
        std::memcpy(a.sin6_addr.s6_addr, six.c, 16);
    }
    a.sin6_scope_id = to.scopeId().isEmpty() ? 0 : to.scopeId().toUInt();
    return sizeof a;
}

int FamilyOf(int fd)
{
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0 ? a.ss_family : AF_INET;
}

std::uint16_t PortOf(int fd)
{
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(a).sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6&>(a).sin6_port);
}

// A UDP socket bound on every address: IPv6 taking IPv4 as well where the
// machine has IPv6, plain IPv4 where it has not. -1 with errno set.
int BoundSocket(std::uint16_t port)
{
    int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        const int error = errno;
        ::close(fd);
        if (error != EAFNOSUPPORT && error != EADDRNOTAVAIL) {
            errno = error;
            return -1;
        }
    }
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

} // namespace

// Our time server's own thread. It reads no clock of the program's (those
// belong to the GUI thread): the GUI thread hands it the served clock as
// days ahead of CLOCK_REALTIME with its source, refreshed whenever it
// changes and at least every turn of the event loop's timers, and the
// kernel stamps each request as it comes. Anything on the server port that
// is no request goes to the GUI thread as before.
class SntpUdpEndpoint::ServerThread {
public:
    using Post = std::function<void(std::function<void(TSNTPClient&)>)>;

    ServerThread(int fd, const TSNTPClient::ServedClock& clock, Post post)
        : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), clock_(clock),
          post_(std::move(post))
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~ServerThread()
    {
        stop_ = true;
        const std::uint64_t one = 1;
        if (wake_ < 0 || ::write(wake_, &one, sizeof one) < 0) {
            // Without the wake-up the thread sees stop_ within its poll bound.
        }
        thread_.join();
        if (wake_ >= 0) ::close(wake_);
    }
    void SetClock(const TSNTPClient::ServedClock& clock)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clock_ = clock;
    }

private:
    void Run()
    {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        while (!stop_) {
            if (::poll(fds, 2, 500) < 0 && errno != EINTR) return;
            if (stop_ || fds[1].revents != 0) return;
            StampedDatagram d;
            while (ReceiveStamped(fd_, TNTP1::kMaxBytes + 1, d)) Handle(d);
        }
    }

    void Handle(const StampedDatagram& d)
    {
        if (d.bytes.size() < TNTP1::kHeaderBytes || (d.bytes[0] & 7) != 3) {
            post_([d](TSNTPClient& client) {
                client.NMUDP1DataReceived(d.bytes.data(), d.bytes.size(), d.address, d.port,
                                          &d.received);
            });
            return;
        }
        TSNTPClient::ServedClock clock;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            clock = clock_;
        }
        if (!clock.Serve) {
            const std::string text = "Request from " + d.address +
                                     " not answered: the program clock's time zone is not applied yet";
            post_([text](TSNTPClient& client) { client.NMUDP1Served(text); });
            return;
        }
        int version = 0;
        const std::vector<std::uint8_t> answer = TSNTPClient::ServedAnswer(
            d.bytes.data(), d.bytes.size(), RealtimeDays(d.received) + clock.AheadOfRealtime,
            clock.Source, [&clock] { return RealtimeDays(RealtimeNow()) + clock.AheadOfRealtime; },
            version);
        std::string text;
        if (answer.empty()) {
            text = "Request of version " + std::to_string(version) + " from " + d.address +
                   " not answered";
        } else {
            ssize_t sent = -1;
            do {
                sent = ::sendto(fd_, answer.data(), answer.size(), 0,
                                reinterpret_cast<const sockaddr*>(&d.from), d.fromLength);
            } while (sent < 0 && errno == EINTR);
            text = sent == static_cast<ssize_t>(answer.size()) ? "SendTime to a Client"
                                                                : "Error, no response";
        }
        post_([text](TSNTPClient& client) { client.NMUDP1Served(text); });
    }

    int fd_;
    int wake_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    TSNTPClient::ServedClock clock_;
    Post post_;
    std::thread thread_;
};

SntpUdpEndpoint::SntpUdpEndpoint(TSNTPClient& client, bool actAsServer, std::uint16_t serverPort)
    : client_(client)
{
    QObject::connect(&servedClockTimer_, &QTimer::timeout, [this] { ClockChanged(); });
    std::string why;
    clientSocket_ = Open(0, why);
    if (!clientSocket_) client_.NMUDP1Status("Can not open a UDP socket: " + why);
    if (actAsServer) OpenServer(serverPort);
}

QSocketNotifier* SntpUdpEndpoint::Open(std::uint16_t port, std::string& why)
{
    const int fd = BoundSocket(port);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    EnableReceiveStamps(fd);
    auto* socket = new QSocketNotifier(fd, QSocketNotifier::Read);
    std::shared_ptr<bool> alive = alive_;
    QObject::connect(socket, &QSocketNotifier::activated, socket, [this, socket, alive] {
        if (*alive) Read(socket);
    });
    return socket;
}

void SntpUdpEndpoint::Close(QSocketNotifier*& socket)
{
    if (!socket) return;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->setEnabled(false);
    ::close(static_cast<int>(socket->socket()));
    socket->deleteLater();  // it may be inside its own signal
    socket = nullptr;
}

bool SntpUdpEndpoint::OpenServer(std::uint16_t port)
{
    serverFd_ = BoundSocket(port);
    if (serverFd_ < 0) {
        serverPort_ = 0;
        client_.NMUDP1Status("Can not act as a time server on port " + std::to_string(port) +
                             ": " + std::strerror(errno));
        return false;
    }
    EnableReceiveStamps(serverFd_);
    serverPort_ = PortOf(serverFd_);
    std::shared_ptr<bool> alive = alive_;
    QObject* gui = guiThread_;
    TSNTPClient* client = &client_;
    serverThread_ = std::make_unique<ServerThread>(
        serverFd_, client_.ServedClockNow(),
        [gui, client, alive](std::function<void(TSNTPClient&)> job) {
            QMetaObject::invokeMethod(
                gui,
                [client, alive, job = std::move(job)] {
                    if (*alive) job(*client);
                },
                Qt::QueuedConnection);
        });
    servedClockTimer_.start(100);
    return true;
}

void SntpUdpEndpoint::CloseServer()
{
    servedClockTimer_.stop();
    serverThread_.reset();  // joined before its socket closes
    if (serverFd_ >= 0) ::close(serverFd_);
    serverFd_ = -1;
    serverPort_ = 0;
}

void SntpUdpEndpoint::ClockChanged()
{
    if (serverThread_) serverThread_->SetClock(client_.ServedClockNow());
}

bool SntpUdpEndpoint::Serve(bool on, std::uint16_t port)
{
    if (on && serverThread_ && serverPort_ == port) return true;
    CloseServer();
    return on ? OpenServer(port) : true;
}

SntpUdpEndpoint::~SntpUdpEndpoint()
{
    *alive_ = false;
    // The endpoint may go from inside one of its sockets' signals.
    Close(clientSocket_);
    CloseServer();
    guiThread_->deleteLater();
}

void SntpUdpEndpoint::Read(QSocketNotifier* socket)
{
    const int fd = static_cast<int>(socket->socket());
    std::shared_ptr<bool> alive = alive_;
    StampedDatagram d;
    // One more byte than any datagram we take, so an oversized one shows.
    while (*alive && ReceiveStamped(fd, TNTP1::kMaxBytes + 1, d))
        client_.NMUDP1DataReceived(d.bytes.data(), d.bytes.size(), d.address, d.port,
                                   &d.received);
    if (*alive) ClockChanged();
}

std::uint16_t SntpUdpEndpoint::ServerPort() const { return serverThread_ ? serverPort_ : 0; }

bool SntpUdpEndpoint::Write(const QHostAddress& to, std::uint16_t port,
                            const std::vector<std::uint8_t>& bytes, std::string& why)
{
    if (!clientSocket_) {
        why = "no socket";
        return false;
    }
    const int fd = static_cast<int>(clientSocket_->socket());
    sockaddr_storage address{};
    const socklen_t length = SocketAddress(FamilyOf(fd), to, port, address);
    if (length == 0) {
        why = "no IPv6 on this machine";
        return false;
    }
    ssize_t sent = -1;
    do {
        sent = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
                        length);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    why = sent < 0 ? std::strerror(errno) : "cut short";
    return false;
}

// The bytes given are the request as the cycle made it; what goes out is
// the same request stamped again at the send (RequestBytesNow).
bool SntpUdpEndpoint::SendTo(const std::string& host, std::uint16_t port,
                             const std::vector<std::uint8_t>& /*bytes*/)
{
    const int serial = ++lookup_;
    std::shared_ptr<bool> alive = alive_;
    auto send = [this, port, alive](const QHostAddress& to) {
        if (!*alive) return;
        // T1 is taken now, right before the datagram goes out.
        std::string why;
        if (!Write(to, port, client_.RequestBytesNow(), why)) {
            client_.NMUDP1Status("Send failed: " + why);
            return;
        }
        client_.NMUDP1DataSend(Plain(to).toString().toStdString(), port);
    };
    if (!clientSocket_) return false;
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
    // A request that came to the client socket: the answer leaves from it.
    std::string why;
    return Write(QHostAddress(QString::fromStdString(address)), port, bytes, why);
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

#pragma once
// The SNTP client's UDP endpoint on Qt: requests go out from a socket on an
// ephemeral port; a second socket listens on the server port only while
// "Act as a time server" is on. Host names are resolved with QHostInfo;
// every datagram is handed to the client with its sender's address and
// port and the kernel's receive time (udp_receive_stamp.h), which Qt's
// sockets do not pass on: the sockets are the system's own, watched by
// QSocketNotifiers. Timer5 is a QTimer.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "timesync/sntp_client.h"

class QHostAddress;
class QSocketNotifier;

namespace timesync {

class SntpUdpEndpoint final : public SntpEndpoint {
public:
    // Binds the client socket and, with actAsServer, the server socket on
    // serverPort (a refusal, such as a port taken or below 1024 without the
    // right, is a status text; the client works on).
    SntpUdpEndpoint(TSNTPClient& client, bool actAsServer, std::uint16_t serverPort);
    ~SntpUdpEndpoint() override;

    bool SendTo(const std::string& host, std::uint16_t port,
                const std::vector<std::uint8_t>& bytes) override;
    bool Reply(const std::string& address, std::uint16_t port,
               const std::vector<std::uint8_t>& bytes) override;
    bool Serve(bool on, std::uint16_t port) override;
    void ClockChanged() override;

    // The port the server socket listens on; 0 without one.
    std::uint16_t ServerPort() const;

private:
    // A dual-stack UDP socket on `port` (0: any), stamped by the kernel and
    // watched for datagrams; nullptr with the system's reason in `why`.
    QSocketNotifier* Open(std::uint16_t port, std::string& why);
    void Close(QSocketNotifier*& socket);
    void Read(QSocketNotifier* socket);
    bool Write(const QHostAddress& to, std::uint16_t port,
               const std::vector<std::uint8_t>& bytes, std::string& why);
    bool OpenServer(std::uint16_t port);
    void CloseServer();

    class ServerThread;
    TSNTPClient& client_;
    // The server port is answered from a thread of its own (created with
    // the port), so a request never waits for the event loop.
    std::unique_ptr<ServerThread> serverThread_;
    QTimer servedClockTimer_;
    // Where the server thread's news are handled; it goes with deleteLater,
    // as the endpoint may be freed from inside one of them.
    QObject* guiThread_ = new QObject();
    QSocketNotifier* clientSocket_ = nullptr;
    int serverFd_ = -1;
    std::uint16_t serverPort_ = 0;
    // Cleared when the endpoint goes, so a handler still on the stack (the
    // cycle may free the endpoint from inside a datagram) stops at once.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int lookup_ = 0;  // serial of the latest send, so a stale lookup is dropped
};

// The factory the window gives the client: endpoints with the client's
// ActAsServer and ServerPort at creation.
SntpEndpointFactory QtEndpointFactory();

// Timer5 as a single-shot QTimer: fills the hooks' StartTimer5/StopTimer5 and
// calls the client's Timer5Timer when it fires.
class SntpTimer5 {
public:
    void Attach(SntpHooks& hooks);
    void SetClient(TSNTPClient* client) { client_ = client; }
    QTimer& Timer() { return timer_; }

private:
    QTimer timer_;
    TSNTPClient* client_ = nullptr;
    bool connected_ = false;
};

} // namespace timesync

#pragma once
// The SNTP client's UDP endpoint on Qt: requests go out from a socket on an
// ephemeral port; a second socket listens on the server port only while
// "Act as a time server" is on. Host names are resolved with QHostInfo;
// every datagram is handed to the client with its sender's address and
// port. Timer5 is a QTimer.

#include <QTimer>

#include <cstdint>
#include <memory>

#include "timesync/sntp_client.h"

class QUdpSocket;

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

    // The port the server socket listens on; 0 without one.
    std::uint16_t ServerPort() const;

private:
    void Bind(QUdpSocket* socket);
    bool OpenServer(std::uint16_t port);
    void CloseServer();

    TSNTPClient& client_;
    QUdpSocket* clientSocket_ = nullptr;
    QUdpSocket* serverSocket_ = nullptr;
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

#pragma once
// An Alpaca-like device server for tests, on loopback, on a thread of its
// own: telescope 0 and focuser 0. It logs every request ("PUT
// /api/v1/telescope/0/connected Connected=True&ClientID=..."), refuses
// calls before Connected (ErrorNumber 1031), answers interfaceversion,
// and can be told to answer an error, garbage, a body of the test's, or
// nothing, and to keep the connection open after a whole answer (with
// Content-Length or chunked) as devices may. It stops with the object;
// every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class AlpacaSimulator {
public:
    // Hold answers interfaceversion and holds every other call without a
    // word until the client closes or the simulator stops; HoldAll holds
    // interfaceversion too (a device that never answers its first call);
    // HalfAnswer sends the head and a part of the body of those calls, then
    // holds.
    enum class Mode { Normal, ErrorNumber, NoJson, Silent, Canned, Hold, HalfAnswer, HoldAll };
    // How an answer is framed: Content-Length and closed, or kept open after
    // a Content-Length or chunked answer until the client closes.
    enum class Framing { Close, KeepAlive, ChunkedKeepAlive };

    AlpacaSimulator()
    {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listen_, 8);
        // Discovery answers on a UDP port of its own.
        udp_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in udp{};
        udp.sin_family = AF_INET;
        udp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(udp_, reinterpret_cast<sockaddr*>(&udp), sizeof udp);
        length = sizeof udp;
        getsockname(udp_, reinterpret_cast<sockaddr*>(&udp), &length);
        discoveryPort_ = ntohs(udp.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~AlpacaSimulator()
    {
        stop_ = true;
        thread_.join();
        close(listen_);
        close(udp_);
    }

    int Port() const { return port_; }
    int DiscoveryPort() const { return discoveryPort_; }
    std::string Base(const std::string& device) const
    {
        return "alpaca:http://127.0.0.1:" + std::to_string(port_) + "/api/v1/" + device + "/0";
    }
    void SetMode(Mode mode) { mode_ = mode; }
    void SetFraming(Framing framing) { framing_ = framing; }
    // Every answer but interfaceversion comes this late.
    void SetDelayMs(int ms) { delayMs_ = ms; }
    // Mode::Canned answers every call but interfaceversion with this body.
    void SetCanned(const std::string& body)
    {
        std::lock_guard lock(mutex_);
        canned_ = body;
    }
    void ClearLog()
    {
        std::lock_guard lock(mutex_);
        log_.clear();
    }
    // Every request without its transaction fields.
    std::vector<std::string> Requests()
    {
        std::vector<std::string> out;
        for (std::string line : Log()) {
            const size_t client = line.find("ClientID=");
            if (client != std::string::npos)
                line.erase(client > 0 && (line[client - 1] == '&' || line[client - 1] == '?') ? client - 1 : client);
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> Log()
    {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // Requests without the transaction fields and without interfaceversion.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> out;
        for (std::string line : Log()) {
            if (line.find("interfaceversion") != std::string::npos || line.find("/management/") != std::string::npos ||
                line.rfind("UDP", 0) == 0)
                continue;
            const size_t client = line.find("ClientID=");
            if (client != std::string::npos)
                line.erase(client > 0 && (line[client - 1] == '&' || line[client - 1] == '?') ? client - 1 : client);
            out.push_back(line);
        }
        return out;
    }

private:
    void Serve()
    {
        while (!stop_) {
            pollfd p[2] = {{listen_, POLLIN, 0}, {udp_, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0)
                continue;
            if (p[1].revents & POLLIN) {
                char buffer[512];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = recvfrom(udp_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n > 0 && std::string(buffer, static_cast<size_t>(n)) == "alpacadiscovery1") {
                    {
                        std::lock_guard lock(mutex_);
                        log_.push_back("UDP alpacadiscovery1");
                    }
                    const std::string answer = "{\"AlpacaPort\":" + std::to_string(port_) + "}";
                    sendto(udp_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
                }
            }
            if (!(p[0].revents & POLLIN))
                continue;
            const int client = accept(listen_, nullptr, nullptr);
            if (client < 0)
                continue;
            Handle(client);
            close(client);
        }
    }

    void Handle(int client)
    {
        std::string request;
        size_t headerEnd = std::string::npos;
        size_t length = 0;
        for (int i = 0; i < 100; ++i) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                if (headerEnd != std::string::npos)
                    break;
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
            headerEnd = request.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                const size_t at = request.find("Content-Length: ");
                length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
                if (request.size() >= headerEnd + 4 + length)
                    break;
            }
        }
        if (headerEnd == std::string::npos)
            return;
        const std::string line = request.substr(0, request.find("\r\n"));
        const std::string method = line.substr(0, line.find(' '));
        std::string target = line.substr(method.size() + 1);
        target = target.substr(0, target.find(' '));
        std::string path = target.substr(0, target.find('?'));
        const std::string form =
            method == "GET" ? (target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1))
                            : request.substr(headerEnd + 4, length);
        {
            std::lock_guard lock(mutex_);
            log_.push_back(method + " " + path + " " + form);
        }
        const std::string member = path.substr(path.rfind('/') + 1);
        const std::string device = path.substr(0, path.rfind('/'));
        std::string body;
        const Mode mode = mode_;
        if (mode == Mode::Silent) {
            // Holds the connection without answering (bounded by the test's stop).
            for (int i = 0; i < 100 && !stop_; ++i)
                usleep(50000);
            return;
        }
        if (((mode == Mode::Hold || mode == Mode::HalfAnswer) && member != "interfaceversion") || mode == Mode::HoldAll) {
            if (mode == Mode::HalfAnswer) {
                const std::string half = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 48\r\n"
                                         "\r\n{\"Value\":5.5,";
                (void)!write(client, half.data(), half.size());
            }
            HoldUntilClosed(client, 12000);
            return;
        }
        if (member != "interfaceversion" && delayMs_ > 0) {
            for (int waited = 0; waited < delayMs_ && !stop_; waited += 10)
                usleep(10000);
        }
        if (mode == Mode::Canned && member != "interfaceversion") {
            std::lock_guard lock(mutex_);
            body = canned_;
        } else if (mode == Mode::NoJson && member != "interfaceversion") {
            body = "<html>not json</html>";
        } else if (mode == Mode::ErrorNumber && member != "interfaceversion") {
            body = R"({"Value":null,"ErrorNumber":1025,"ErrorMessage":"Target outside limits","ClientTransactionID":1,"ServerTransactionID":1})";
        } else if (path == "/management/v1/configureddevices") {
            body = R"({"Value":[{"DeviceName":"Simulated mount","DeviceType":"Telescope","DeviceNumber":0,"UniqueID":"t0"},)"
                   R"({"DeviceName":"Simulated focuser","DeviceType":"Focuser","DeviceNumber":0,"UniqueID":"f0"}],)"
                   R"("ErrorNumber":0,"ErrorMessage":""})";
        } else if (member == "interfaceversion") {
            body = R"({"Value":3,"ErrorNumber":0,"ErrorMessage":""})";
        } else if (member == "connected") {
            if (method == "PUT")
                connected_[device] = form.find("Connected=True") != std::string::npos;
            body = std::string(R"({"ErrorNumber":0,"ErrorMessage":"","Value":)") +
                   (connected_[device] ? "true" : "false") + "}";
        } else if (!connected_[device]) {
            body = R"({"ErrorNumber":1031,"ErrorMessage":"Not connected"})";
        } else if (member == "position") {
            body = R"({"Value":1234,"ErrorNumber":0,"ErrorMessage":""})";
        } else if (member == "rightascension") {
            body = R"({"Value":5.5,"ErrorNumber":0,"ErrorMessage":""})";
        } else if (member == "name") {
            body = R"({"Value":"Simulated mount","ErrorNumber":0,"ErrorMessage":""})";
        } else {
            body = R"({"ErrorNumber":0,"ErrorMessage":""})";
        }
        const Framing framing = framing_;
        std::string reply;
        if (framing == Framing::ChunkedKeepAlive) {
            // Chunks of 7 bytes, the first with an extension, a trailer at the end.
            reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                    "Connection: keep-alive\r\n\r\n";
            for (size_t at = 0; at < body.size(); at += 7) {
                const std::string part = body.substr(at, 7);
                char size[16];
                std::snprintf(size, sizeof size, "%zx", part.size());
                reply += std::string(size) + (at == 0 ? ";part=first" : "") + "\r\n" + part + "\r\n";
            }
            reply += "0\r\nX-Checked: yes\r\n\r\n";
        } else {
            reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: " +
                    (framing == Framing::Close ? "close" : "keep-alive") + "\r\n\r\n" + body;
        }
        (void)!write(client, reply.data(), reply.size());
        if (framing == Framing::Close)
            return;
        // Kept open until the client closes (bounded by 60 s and the stop).
        HoldUntilClosed(client, 1200);
    }

    // Until the client closes, the simulator stops or `turns` of 50 ms.
    void HoldUntilClosed(int client, int turns)
    {
        for (int i = 0; i < turns && !stop_; ++i) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buffer[512];
            if (read(client, buffer, sizeof buffer) <= 0)
                return;
        }
    }

    int listen_ = -1;
    int udp_ = -1;
    int port_ = 0;
    int discoveryPort_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<Mode> mode_{Mode::Normal};
    std::atomic<Framing> framing_{Framing::Close};
    std::atomic<int> delayMs_{0};
    std::string canned_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::map<std::string, bool> connected_;
};

} // namespace test_support

#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon with a configuration
// of its own (no service directories, so nothing of this machine is started
// on it) on a socket in a temporary folder. It ends with the test program,
// however that ends, and a test ends it at tear-down.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace private_bus {

// The bus's configuration, listening on the socket `socketPath`.
inline std::string Config(const std::string& socketPath)
{
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + socketPath + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// The bus run as a child of the test. It is spawned (posix_spawn: the
// child shares nothing with the test but its exec), never forked: a fork of
// a program whose threads run (Qt's D-Bus thread, an image's read-out) may
// copy a lock held by another thread, and ThreadSanitizer stops the test
// for it. `setpriv --pdeathsig` (when present) ends the bus with the test
// however the test ends.
class PrivateBus {
public:
    ~PrivateBus() { Stop(); }

    // Starts `daemon` and reads the address it prints; a test failure when
    // either fails.
    void Start(const QString& daemon) { ASSERT_TRUE(TryStart(daemon)) << "the bus did not start"; }

    // The same for a program without a test around it: false when either
    // fails.
    bool TryStart(const QString& daemon)
    {
        if (!folder_.isValid() || pid_ > 0)
            return false;
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray::fromStdString(Config(folder_.filePath(QStringLiteral("bus")).toStdString())));
        file.close();

        int address[2];
        if (::pipe2(address, O_CLOEXEC) != 0)
            return false;
        const std::string daemonPath = daemon.toStdString();
        const std::string configArg = "--config-file=" + config.toStdString();
        const std::string setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv")).toStdString();
        std::vector<std::string> args;
        if (!setpriv.empty())
            args = {setpriv, "--pdeathsig", "TERM", "--"};
        for (const std::string& a : {daemonPath, configArg, std::string("--nofork"), std::string("--print-address=3")})
            args.push_back(a);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The address comes on descriptor 3 (dup2 leaves it open across the exec).
        posix_spawn_file_actions_adddup2(&actions, address[1], 3);
        const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(address[1]);
        if (failed != 0) {
            pid_ = 0;
            ::close(address[0]);
            return false;
        }
        std::string out;
        for (int i = 0; i < 20 && out.find('\n') == std::string::npos; ++i) {
            pollfd ready{address[0], POLLIN, 0};
            if (::poll(&ready, 1, 500) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(address[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(address[0]);
        address_ = QString::fromStdString(out).trimmed();
        return !address_.isEmpty();
    }

    // Ends this test's own bus (and no other).
    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (!Reaped(5000)) {
            ::kill(pid_, SIGKILL);
            Reaped(5000);
        }
        pid_ = 0;
    }

    const QString& Address() const { return address_; }

private:
    bool Reaped(int ms)
    {
        for (int waited = 0; waited <= ms; waited += 10) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno == ECHILD))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    QTemporaryDir folder_;
    pid_t pid_ = 0;
    QString address_;
};

} // namespace private_bus

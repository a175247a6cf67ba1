#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon with a configuration
// of its own (no service directories, so nothing of this machine is started
// on it) on a socket in a temporary folder. It ends with the test program,
// however that ends, and a test ends it at tear-down.

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <string>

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

// The bus run as a QProcess of the test.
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
        if (!folder_.isValid())
            return false;
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray::fromStdString(Config(folder_.filePath(QStringLiteral("bus")).toStdString())));
        file.close();
        process_.setProgram(daemon);
        process_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                               QStringLiteral("--print-address")});
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start();
        if (!process_.waitForStarted(10000))
            return false;
        QByteArray out;
        for (int i = 0; i < 20 && !out.contains('\n'); ++i) {
            process_.waitForReadyRead(500);
            out += process_.readAllStandardOutput();
        }
        address_ = QString::fromUtf8(out).trimmed();
        return !address_.isEmpty();
    }

    // Ends this test's own bus (and no other).
    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    const QString& Address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess process_;
    QString address_;
};

} // namespace private_bus

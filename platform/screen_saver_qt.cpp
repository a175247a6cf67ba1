/*
 * Switches the desktop's screen saver off and on over the session bus and reads its idle delay.
 * Each object opens a bus connection of its own; switching off obtains a cookie, and that cookie
 * is what later gives the inhibition back. The delay takes a separate path: the desktop's name
 * picks a settings program, a bus call or a file, and the value is then scaled to seconds. The
 * calls block the calling thread, within the time limits set below. Failures are kept as texts for
 * Problem().
 */
#include "platform/screen_saver_qt.h"

#include <cerrno>
#include <unistd.h>
#include <sys/stat.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>

#include "platform/file_door.h"

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kApplication = QStringLiteral("Tarvelo");
const QString kReason = QStringLiteral("Taking images");

// A call to a desktop service never holds the window up for long.
constexpr int kCallTimeoutMs = 3000;
constexpr int kProgramTimeoutMs = 2000;

// Qt finds connections by name, so a fresh name for each object keeps one object's disconnect from
// closing another's connection.
QString NewConnectionName()
{
    static std::atomic<int> count{0};
    return QStringLiteral("tarvelo-screensaver-%1").arg(++count);
}

std::optional<long long> GSettingsValue(const char* schema, const char* key)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, {QStringLiteral("get"), QString::fromLatin1(schema), QString::fromLatin1(key)});
    // False also when the program could not be started. After the kill a second wait collects the
    // process before QProcess is destroyed, so the worst case is about twice the limit.
    if (!process.waitForFinished(kProgramTimeoutMs)) {
        process.kill();
        process.waitForFinished(kProgramTimeoutMs);
        return std::nullopt;
    }
    // Output of a run that failed is not parsed; an unknown schema or key ends this way.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return ParseSettingsInteger(process.readAllStandardOutput().toStdString());
}

std::optional<long long> XfconfValue(const QString& connectionName, const char* channel, const char* property)
{
    // Attaches to the connection already opened under this name; an unknown or empty name gives
    // one that is not connected.
    QDBusConnection bus(connectionName);
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.xfce.Xfconf"), QStringLiteral("/org/xfce/Xfconf"), QStringLiteral("org.xfce.Xfconf"),
        QStringLiteral("GetProperty"));
    call << QString::fromLatin1(channel) << QString::fromLatin1(property);
    // No activation: asking for a number must not start the settings daemon.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariant value = reply.arguments().first();
    // The property arrives wrapped in a D-Bus variant, which has to be opened before it can be
    // read as a number.
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const long long number = value.toLongLong(&ok);
    return ok ? std::optional<long long>(number) : std::nullopt;
}

std::optional<long long> KdeFileValue(const char* file, const char* key)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const std::string path = (folder + QLatin1Char('/') + QString::fromLatin1(file)).toStdString();
    // Through the file door: a FIFO or a device in its place never holds
    // the start, and what is refused is said once, with the file's path.
    std::string text, reason;
    // Only a refusal stops here. Any other outcome goes on to the parser, which finds nothing in
    // an empty text.
    if (ReadWholeFile(path, text, &reason, 1u << 20) == FileRead::Refused) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            std::fprintf(stderr, "Screen locker settings %s %s: not read, the desktop's delay is not known\n",
                         path.c_str(), reason.c_str());
        return std::nullopt;
    }
    return KdeDaemonValue(text, key);
}

} // namespace

// The explicit address wins. Otherwise the usual socket is tried: with XDG_RUNTIME_DIR at
// /run/user/1000 the result is "unix:path=/run/user/1000/bus", if that file exists. An empty
// result makes the constructor report that there is no session bus.
QString SessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString socket = runtime + QStringLiteral("/bus");
        if (QFileInfo::exists(socket))
            return QStringLiteral("unix:path=") + socket;
    }
    return {};
}

// The connection is used for Xfconf only; the other two stores work without a bus. A Timeout of 5
// in KDE's file comes out as 300, because its unit is a minute.
std::optional<int> DesktopDelaySeconds(const QString& connectionName)
{
    const DelaySource* source = DelaySourceFor(qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString());
    if (!source)
        return std::nullopt;
    std::optional<long long> value;
    switch (source->store) {
    case DelayStore::GSettings: value = GSettingsValue(source->schema, source->key); break;
    case DelayStore::Xfconf: value = XfconfValue(connectionName, source->schema, source->key); break;
    case DelayStore::KdeFile: value = KdeFileValue(source->schema, source->key); break;
    }
    return DelayFromValue(value, source->secondsPerUnit);
}

DBusScreenSaver::DBusScreenSaver() : DBusScreenSaver(SessionBusAddress(), {})
{
    // The reader can only be made after the other constructor has chosen the name. It captures a
    // copy of the name rather than the object.
    const QString name = connectionName_;
    delay_ = [name] { return DesktopDelaySeconds(name); };
}

DBusScreenSaver::DBusScreenSaver(const QString& address, DelayReader delay) : delay_(std::move(delay))
{
    if (address.isEmpty()) {
        // Returning here leaves connectionName_ empty, which tells the destructor that there is
        // nothing to disconnect. A failed connect below keeps its name, so its entry is still
        // removed.
        busProblem_ = kNoSessionBus;
        return;
    }
    connectionName_ = NewConnectionName();
    if (!QDBusConnection::connectToBus(address, connectionName_).isConnected())
        busProblem_ = kNoSessionBus;
}

DBusScreenSaver::~DBusScreenSaver()
{
    // The inhibition must be given back first, while the connection still exists.
    if (cookie_)
        SetActive(true);
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
}

// Asks the live connection as well, so a bus that goes away later is noticed.
bool DBusScreenSaver::Connected() const
{
    return busProblem_.empty() && QDBusConnection(connectionName_).isConnected();
}

bool DBusScreenSaver::SetActive(bool active)
{
    // Asking for the present state succeeds without a call, so a second inhibition is not taken
    // over a cookie still held.
    if (active == IsActive())
        return true;
    if (!Connected())
        return false;
    QDBusConnection bus(connectionName_);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       active ? QStringLiteral("UnInhibit") : QStringLiteral("Inhibit"));
    // Reading the cookie relies on IsActive() being false only while cookie_ has a value; the
    // early return above has ruled out the other case.
    if (active)
        call << *cookie_;
    else
        call << kApplication << kReason;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    const bool answered = reply.type() == QDBusMessage::ReplyMessage;
    // An answered call clears the former refusal, so Problem() does not go on repeating it.
    callProblem_ = answered ? std::string()
                            : "the screen-saver service refused: " + reply.errorName().toStdString();
    if (active) {
        // Whatever the answer, the inhibition is not ours to give back again:
        // a service that went away took it with it.
        cookie_.reset();
        return answered;
    }
    if (!answered || reply.arguments().isEmpty())
        return false;
    bool ok = false;
    // Without a number there would be nothing to pass to UnInhibit later, so such an answer counts
    // as a failure.
    const uint cookie = reply.arguments().first().toUInt(&ok);
    if (!ok) {
        callProblem_ = "the screen-saver service gave no cookie";
        return false;
    }
    cookie_ = cookie;
    return true;
}

std::optional<int> DBusScreenSaver::DelaySeconds()
{
    // Calling an empty std::function would throw; without a reader the delay is unknown.
    return delay_ ? delay_() : std::nullopt;
}

// Goes from the most basic cause to the most particular: no bus, no service, then the last call's
// refusal.
std::string DBusScreenSaver::Problem()
{
    if (!busProblem_.empty())
        return busProblem_;
    if (!Connected())
        return kNoSessionBus;
    QDBusConnectionInterface* daemon = QDBusConnection(connectionName_).interface();
    // A service that is not running yet counts as present if the bus can start it on demand.
    const bool present = daemon && (daemon->isServiceRegistered(kService).value() ||
                                    daemon->activatableServiceNames().value().contains(kService));
    if (!present)
        return kNoScreenSaverService;
    return callProblem_;
}

} // namespace platform

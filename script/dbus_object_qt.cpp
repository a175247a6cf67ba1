/*
 * Makes objects of other programs on the bus callable from a script line. Invoke builds a message,
 * either a plain method call or a Get or Set of the properties interface, and hands
 * CallDeviceForLine its text, a way to send it and a name for errors. When the call is sent, Send
 * starts it without waiting, and the reply, the time-out or the break-off comes back through one
 * shared callback. ParseDBusIdentifier and Identifier convert between the identifier text and its
 * parts.
 */
#include "script/dbus_object_qt.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDebug>
#include <QPointer>

#include <memory>
#include <utility>

#include "core/ending_signal.h"
#include "script/dbus_values_qt.h"
#include "script/device_call_qt.h"
#include "script/script_error.h"
#include "script/script_wait.h"

using script::ScriptError;
using script::Variant;

namespace {

// The value of the object's reply to `member`; raises ScriptError for an
// error reply or a value with no Variant form.
Variant ReplyValue(const QDBusMessage& reply, const std::string& member, const std::string& identifier)
{
    // A time-out takes this way too, since QtDBus delivers it as an error reply.
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw ScriptError(reply.errorMessage().toLatin1().toStdString() + " (" + reply.errorName().toStdString() +
                          ", " + member + " of " + identifier + ")");
    if (reply.arguments().isEmpty())
        return Variant();
    const auto result = script_dbus::FromDBus(reply.arguments().first());
    if (!result)
        throw ScriptError("the answer of " + member + " has no Variant form (" + reply.signature().toStdString() + ")");
    return *result;
}

// The call as the line makes it: its destination, member and typed values
// (the serial it gets when sent is no part of it).
std::string RequestText(const QDBusMessage& call)
{
    QString text;
    // The temporary QDebug writes out its buffer when it is destroyed at the end of this
    // statement, so the text is complete before it is read.
    QDebug(&text) << call;
    return text.toStdString();
}

} // namespace

// For "dbus::1.42:/a/b:c.d" the rest after the prefix is ":1.42:/a/b:c.d" and ":/" is found at 5.
// That gives the service ":1.42", the path "/a/b" and the interface "c.d". Without a third part
// the interface stays empty.
std::optional<DBusIdentifier> ParseDBusIdentifier(const std::string& identifier)
{
    if (identifier.rfind("dbus:", 0) != 0)
        return std::nullopt;
    const std::string rest = identifier.substr(5);
    // The bus name may itself hold ':' (a unique name ":1.42"): the path
    // begins at the first ":/".
    const size_t pathAt = rest.find(":/");
    if (pathAt == std::string::npos || pathAt == 0)
        return std::nullopt;
    DBusIdentifier id;
    id.service = QString::fromLatin1(rest.substr(0, pathAt).c_str());
    std::string path = rest.substr(pathAt + 1);
    const size_t interfaceAt = path.find(':');
    if (interfaceAt != std::string::npos) {
        id.interface = QString::fromLatin1(path.substr(interfaceAt + 1).c_str());
        path.erase(interfaceAt);
    }
    id.path = QString::fromLatin1(path.c_str());
    // QDBusObjectPath empties a path that breaks the D-Bus rules, such as one with a trailing
    // slash, so a malformed path is refused here.
    if (!QDBusObjectPath(id.path).path().size() || id.path.isEmpty())
        return std::nullopt;
    return id;
}

DBusObject::DBusObject(QDBusConnection connection, QString service, QString path, QString interface, int callSeconds)
    : connection_(std::move(connection)), service_(std::move(service)), path_(std::move(path)),
      interface_(std::move(interface)), callMs_(callSeconds * 1000)
{
    script_dbus::RegisterListTypes();
}

std::string DBusObject::Identifier() const
{
    std::string id = "dbus:" + service_.toStdString() + ":" + path_.toStdString();
    if (!interface_.isEmpty())
        id += ":" + interface_.toStdString();
    return id;
}

Variant DBusObject::Invoke(const std::string& member, Call kind, const std::vector<Variant>& values)
{
    const QString name = QString::fromLatin1(member.c_str());
    QDBusMessage call;
    if (kind == Call::Method) {
        call = QDBusMessage::createMethodCall(service_, path_, interface_, name);
        QList<QVariant> args;
        for (const Variant& v : values) {
            const QVariant q = script_dbus::ToDBus(v);
            if (!q.isValid())
                throw ScriptError("a " + script::TypeName(v.type) + " value has no D-Bus form");
            args.push_back(q);
        }
        call.setArguments(args);
    } else {
        const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
        if (kind == Call::Get) {
            call = QDBusMessage::createMethodCall(service_, path_, properties, QStringLiteral("Get"));
            call.setArguments({interface_, name});
        } else {
            // Any number of values but one leaves q invalid, so a wrong count and a value without
            // a D-Bus form share one error.
            const QVariant q = values.size() == 1 ? script_dbus::ToDBus(values[0]) : QVariant();
            if (!q.isValid())
                throw ScriptError("the property " + member + " takes one value D-Bus can carry");
            call = QDBusMessage::createMethodCall(service_, path_, properties, QStringLiteral("Set"));
            // Set declares its third argument as a variant; without the QDBusVariant wrapper the
            // value would go out under its own type and the signature would not match.
            call.setArguments({interface_, name, QVariant::fromValue(QDBusVariant(q))});
        }
    }
    script::DeviceCall device;
    device.request = RequestText(call);
    // Capturing `this` is possible because CallDeviceForLine uses `send` before it returns, while
    // Invoke still runs. What outlives Invoke is made in Send, whose closures hold copies of the
    // member and identifier instead of the object.
    device.send = [this, call, member](std::function<void(script::DeviceAnswer)> answered) {
        return Send(call, member, std::move(answered));
    };
    device.what = "D-Bus call " + member + " of " + Identifier();
    return script::CallDeviceForLine(device);
}

std::function<void()> DBusObject::Send(const QDBusMessage& call, const std::string& member,
                                       std::function<void(script::DeviceAnswer)> answered)
{
    // Told once: by the reply (or the bus's time-out), or by the break-off.
    auto tell = std::make_shared<std::function<void(script::DeviceAnswer)>>(std::move(answered));
    // Both closures below share the one callback behind `tell`. It is taken out before it is
    // called, so a second call, even one made from inside the first, finds it empty and does
    // nothing.
    const auto finish = [tell](script::DeviceAnswer answer) {
        if (const auto told = std::exchange(*tell, nullptr))
            told(std::move(answer));
    };
    const std::string identifier = Identifier();
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, callMs_));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [finish, member, identifier](QDBusPendingCallWatcher* done) {
                         // The watcher is the sender of the signal being handled, so it is deleted
                         // later from the event loop.
                         done->deleteLater();
                         script::DeviceAnswer answer;
                         // A ScriptError must not leave a slot and pass through Qt's event loop;
                         // it travels as a failed answer and is raised when the line runs again.
                         try {
                             answer.value = ReplyValue(done->reply(), member, identifier);
                         } catch (const ScriptError& error) {
                             answer.failed = true;
                             answer.error = error.what();
                         }
                         finish(std::move(answer));
                     });
    // The program's end: the reply is no longer waited for, the call fails.
    return [finish, member, identifier, pending = QPointer<QDBusPendingCallWatcher>(watcher)] {
        // The QPointer is null once the watcher has been deleted. Otherwise the disconnect comes
        // first, so a reply that arrives before the deferred deletion reaches no one.
        if (pending) {
            QObject::disconnect(pending, nullptr, nullptr, nullptr);
            pending->deleteLater();
        }
        script::DeviceAnswer answer;
        answer.failed = true;
        answer.error = "D-Bus call " + member + " of " + identifier + " " + script::kLineBrokenOff + " (" +
                       core::EndingSignalName() + ")";
        finish(std::move(answer));
    };
}

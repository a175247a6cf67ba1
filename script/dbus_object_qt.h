#pragma once
// Objects of other programs on the session bus as automation objects.
//
// Identifier: dbus:<bus name>:<object path>[:<interface>]. A method call
// sends the values typed by their Variant codes (the table of
// dbus_values_qt.h: a literal 3 is a text, as scripts write it) and gives
// the first out value; properties go through org.freedesktop.DBus.Properties.
// An error reply raises ScriptError with its message; no reply within
// `callSeconds` raises the bus's time-out.
//
// A call of a script line that may be broken off (script/device_call_qt.h)
// is sent without waiting: the line is timed work until the reply or the
// time-out comes from the event loop, and then runs again taking that
// answer; the end of the program breaks the call off at once (the reply is
// no longer waited for and the call raises ScriptError naming the signal).
// Any other call waits on the calling thread without turning the event
// loop.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <functional>
#include <string>

#include "script/device_calls.h"
#include "script/variants.h"

class DBusObject final : public script::AutomationObject {
public:
    DBusObject(QDBusConnection connection, QString service, QString path, QString interface, int callSeconds);
    script::Variant Invoke(const std::string& member, Call kind, const std::vector<script::Variant>& values) override;
    std::string Identifier() const override;

private:
    // Sends `call` without waiting: `answered` is told once from the event
    // loop. Gives what breaks the call off.
    std::function<void()> Send(const QDBusMessage& call, const std::string& member,
                               std::function<void(script::DeviceAnswer)> answered);

    QDBusConnection connection_;
    QString service_;
    QString path_;
    QString interface_;
    int callMs_;
};

struct DBusIdentifier {
    QString service;
    QString path;
    QString interface;
};
// The parts of a dbus: identifier; nothing when it is none.
std::optional<DBusIdentifier> ParseDBusIdentifier(const std::string& identifier);

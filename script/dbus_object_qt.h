#pragma once
// Objects of other programs on the session bus as automation objects.
//
// Identifier: dbus:<bus name>:<object path>[:<interface>]. A method call
// sends the values typed by their Variant codes (the table of
// dbus_values_qt.h: a literal 3 is a text, as scripts write it) and gives
// the first out value; properties go through org.freedesktop.DBus.Properties.
// An error reply raises ScriptError with its message. Calls wait without
// turning the event loop, at most `callSeconds`.

#include <QDBusConnection>
#include <QString>

#include "script/variants.h"

class DBusObject final : public script::AutomationObject {
public:
    DBusObject(QDBusConnection connection, QString service, QString path, QString interface, int callSeconds);
    script::Variant Invoke(const std::string& member, Call kind, const std::vector<script::Variant>& values) override;
    std::string Identifier() const override;

private:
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

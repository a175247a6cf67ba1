#pragma once
// Variants on D-Bus, one table both ways, for the automation server and the
// D-Bus objects scripts call:
//   3 i, 5 d (4, 7 and currency go as d), 8/256 s (s comes in as 8), 11 b,
//   2 n, 17 y, 19 u, 20 x, 18 q, 21 t, 0/1 an empty s, arrays of these,
//   an object as its identifier (going out) or an object path (coming in,
//   made into an object by the caller's maker).
// Anything else has no D-Bus form: nothing (the caller refuses it).
// Texts are the interpreter's Latin-1 bytes.

#include <QDBusObjectPath>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>

#include "script/variants.h"

namespace script_dbus {

using ObjectPathMaker = std::function<std::optional<script::Variant>(const QDBusObjectPath&)>;

QString FromBytes(const std::string& bytes);
// The bytes of a text; nothing when it holds a character beyond Latin-1.
std::optional<std::string> Latin1(const QString& text);
// A received value (a QDBusVariant is unwrapped); nothing when it has no
// Variant form (dicts, structs, nested arrays, paths without a maker).
std::optional<script::Variant> FromDBus(const QVariant& value, const ObjectPathMaker& objectOf = {});
// What goes out for a Variant; an invalid QVariant when D-Bus cannot carry it.
QVariant ToDBus(const script::Variant& v);
// The list types QtDBus marshals (once per process).
void RegisterListTypes();

} // namespace script_dbus

/*
 * Converts values between the script's Variants and the QVariants that QtDBus sends and receives.
 * Coming in, FromDBus unwraps variants, hands object paths to the caller's maker and reads basic
 * values and flat arrays through FromQVariant. Going out, ToDBus picks the exact C++ type for the
 * type code, because QtDBus derives the D-Bus signature from it. A value that does not fit gives
 * an empty result instead of an exception, so callers must check. RegisterListTypes has to run
 * before a list other than texts or bytes is sent.
 */
#include "script/dbus_values_qt.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace script_dbus {

using script::Variant;

namespace {

// ---- D-Bus values to Variants and back ----------------------------------------

struct Basic {
    char signature;
    std::uint16_t code;
};
// What a client can send, and what goes out for each code.
constexpr Basic kBasics[] = {
    {'i', script::kVtI4},  {'d', script::kVtR8},  {'s', script::kVtBstr}, {'b', script::kVtBool},
    {'n', script::kVtI2},  {'y', script::kVtUi1}, {'u', script::kVtUi4},  {'x', script::kVtI8},
    {'q', script::kVtUi2}, {'t', script::kVtUi8},
};

std::optional<std::uint16_t> CodeOf(char signature)
{
    for (const Basic& b : kBasics)
        if (b.signature == signature)
            return b.code;
    return std::nullopt;
}

// The code decides which field of the Variant is filled: `real` for doubles, `text` for strings,
// `integer` for the rest. Only a string can fail, when it holds a character beyond Latin-1.
std::optional<Variant> FromQVariant(const QVariant& q, std::uint16_t code)
{
    Variant v;
    v.type = code;
    switch (code) {
    case script::kVtR8:
        v.real = q.toDouble();
        return v;
    case script::kVtBstr: {
        const auto text = Latin1(q.toString());
        if (!text)
            return std::nullopt;
        v.text = *text;
        return v;
    }
    case script::kVtBool:
        // True is -1, all bits set, as automation booleans have it; BasicOut accepts any value but
        // 0 as true.
        v.integer = q.toBool() ? -1 : 0;
        return v;
    case script::kVtUi8:
        // The 64 bits are kept, not the number: 18446744073709551615 is stored as -1, and the cast
        // in BasicOut turns it back.
        v.integer = static_cast<std::int64_t>(q.toULongLong());
        return v;
    default:
        v.integer = q.toLongLong();
        return v;
    }
}

// A basic value read from an array argument.
std::optional<Variant> ReadElement(const QDBusArgument& argument, char signature)
{
    const auto code = CodeOf(signature);
    if (!code)
        return std::nullopt;
    QVariant q;
    // Reading from a QDBusArgument goes by the static type of the variable and moves on to the
    // next element, so each signature needs a variable of exactly its own type.
    switch (signature) {
    case 'i': { int x; argument >> x; q = x; break; }
    case 'd': { double x; argument >> x; q = x; break; }
    case 's': { QString x; argument >> x; q = x; break; }
    case 'b': { bool x; argument >> x; q = x; break; }
    case 'n': { short x; argument >> x; q = x; break; }
    case 'y': { uchar x; argument >> x; q = x; break; }
    case 'u': { uint x; argument >> x; q = x; break; }
    case 'x': { qlonglong x; argument >> x; q = x; break; }
    case 'q': { ushort x; argument >> x; q = x; break; }
    case 't': { qulonglong x; argument >> x; q = x; break; }
    default: return std::nullopt;
    }
    return FromQVariant(q, *code);
}

// The code is passed apart from v.type so that ListOut can put every element out under the code of
// its array. A code without a case gives an invalid QVariant, which tells the caller that there is
// no D-Bus form.
QVariant BasicOut(const Variant& v, std::uint16_t code)
{
    switch (code) {
    case script::kVtI4: return QVariant(static_cast<int>(v.integer));
    case script::kVtR8:
    case script::kVtR4:
    case script::kVtDate: return QVariant(v.real);
    // Currency is held as an integer scaled by 10000: 12500 goes out as 1.25.
    case script::kVtCy: return QVariant(static_cast<double>(v.integer) / 10000);
    case script::kVtBstr:
    case script::kVtAnsiString: return QVariant(FromBytes(v.text));
    case script::kVtBool: return QVariant(v.integer != 0);
    case script::kVtI2:
    // D-Bus has no signed byte, so this code goes out as a 16-bit integer, which holds its whole
    // range.
    case script::kVtI1: return QVariant::fromValue(static_cast<short>(v.integer));
    case script::kVtUi1: return QVariant::fromValue(static_cast<uchar>(v.integer));
    case script::kVtUi4: return QVariant::fromValue(static_cast<uint>(v.integer));
    case script::kVtI8: return QVariant::fromValue(static_cast<qlonglong>(v.integer));
    case script::kVtUi2: return QVariant::fromValue(static_cast<ushort>(v.integer));
    case script::kVtUi8: return QVariant::fromValue(static_cast<qulonglong>(v.integer));
    case script::kVtEmpty:
    case script::kVtNull: return QVariant(QString());
    case script::kVtDispatch: return QVariant(v.object ? FromBytes(v.object->Identifier()) : QString());
    default: return {};
    }
}

// T must be the type BasicOut gives for `code`, or one QVariant can convert it to; value<T>()
// yields a default T without an error when it cannot convert. An empty array still gives a typed
// empty list.
template <class T>
QVariant ListOut(const Variant& v, std::uint16_t code)
{
    QList<T> list;
    for (const Variant& e : v.elements)
        list.push_back(BasicOut(e, code).value<T>());
    return QVariant::fromValue(list);
}

} // namespace

QString FromBytes(const std::string& bytes) { return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// The interpreter's bytes are Latin-1: a text with anything else would not
// arrive as written.
std::optional<std::string> Latin1(const QString& text)
{
    // For example, the euro sign is U+20AC, so a text holding it is refused as a whole and not
    // sent on with a replacement character.
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return std::nullopt;
    return text.toLatin1().toStdString();
}


// A client's value: a basic type or an array of one; nothing else.
std::optional<Variant> FromDBus(const QVariant& value, const ObjectPathMaker& objectOf)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        if (!objectOf)
            return std::nullopt;
        return objectOf(value.value<QDBusObjectPath>());
    }
    // The maker is passed along, so an object path inside a variant is still turned into an
    // object. Variants nested in each other are unwrapped one by one.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return FromDBus(value.value<QDBusVariant>().variant(), objectOf);
    if (value.canConvert<QDBusArgument>() && value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        const QString signature = argument.currentSignature();
        // An array of a basic type has a signature of two characters, such as "ai". "aai" has
        // three and "a{sv}" five, so both are refused before anything is read.
        if (signature.size() != 2 || signature[0] != u'a')
            return std::nullopt;  // dicts, structs, nested arrays
        const char element = static_cast<char>(signature[1].toLatin1());
        const auto code = CodeOf(element);
        if (!code)
            return std::nullopt;
        Variant array;
        array.type = static_cast<std::uint16_t>(script::kVtArray | *code);
        argument.beginArray();
        while (!argument.atEnd()) {
            auto item = ReadElement(argument, element);
            if (!item)
                return std::nullopt;
            array.elements.push_back(std::move(*item));
        }
        argument.endArray();
        return array;
    }
    const auto typeId = value.metaType().id();
    // QtDBus delivers arrays of strings and of bytes as QStringList and QByteArray, not as a
    // QDBusArgument, so they need branches of their own.
    if (typeId == QMetaType::QStringList) {
        Variant array;
        array.type = script::kVtArray | script::kVtBstr;
        for (const QString& s : value.toStringList()) {
            auto item = FromQVariant(s, script::kVtBstr);
            if (!item)
                return std::nullopt;
            array.elements.push_back(*item);
        }
        return array;
    }
    if (typeId == QMetaType::QByteArray) {
        Variant array;
        array.type = script::kVtArray | script::kVtUi1;
        // Without the cast a byte of 200 would become -56 where char is signed.
        for (const char c : value.toByteArray())
            array.elements.push_back(Variant::Typed(script::kVtUi1, static_cast<unsigned char>(c)));
        return array;
    }
    struct Row {
        int metaType;
        std::uint16_t code;
    };
    // This pairs the same types and codes as kBasics, but by Qt type id. A type added to only one
    // of them would be read as a single value or as an array element, but not as both.
    const Row rows[] = {
        {QMetaType::Int, script::kVtI4},        {QMetaType::Double, script::kVtR8},
        {QMetaType::QString, script::kVtBstr},  {QMetaType::Bool, script::kVtBool},
        {QMetaType::Short, script::kVtI2},      {QMetaType::UChar, script::kVtUi1},
        {QMetaType::UInt, script::kVtUi4},      {QMetaType::LongLong, script::kVtI8},
        {QMetaType::UShort, script::kVtUi2},    {QMetaType::ULongLong, script::kVtUi8},
    };
    for (const Row& row : rows)
        if (row.metaType == typeId)
            return FromQVariant(value, row.code);
    return std::nullopt;
}

// What a client receives for a Variant; nothing for what D-Bus cannot carry.
QVariant ToDBus(const Variant& v)
{
    if (!v.IsArray())
        return BasicOut(v, v.type);
    // The low 12 bits hold the element code; the mask takes the array flag off.
    const auto code = static_cast<std::uint16_t>(v.type & 4095);
    switch (code) {
    case script::kVtI4: return ListOut<int>(v, code);
    case script::kVtR8:
    case script::kVtR4: return ListOut<double>(v, code);
    case script::kVtBstr:
    case script::kVtAnsiString: {
        QStringList list;
        for (const Variant& e : v.elements)
            list.push_back(FromBytes(e.text));
        return list;
    }
    case script::kVtBool: return ListOut<bool>(v, code);
    case script::kVtI2: return ListOut<short>(v, code);
    case script::kVtUi1: {
        QByteArray bytes;
        for (const Variant& e : v.elements)
            bytes.push_back(static_cast<char>(e.integer));
        return bytes;
    }
    case script::kVtUi4: return ListOut<uint>(v, code);
    case script::kVtI8: return ListOut<qlonglong>(v, code);
    case script::kVtUi2: return ListOut<ushort>(v, code);
    case script::kVtUi8: return ListOut<qulonglong>(v, code);
    default: return {};
    }
}

void RegisterListTypes()
{
    // The initializer of a static local runs once, at the first call, so each further DBusObject
    // costs nothing here. Lists of strings and of bytes are absent because QtDBus already knows
    // QStringList and QByteArray.
    static const bool done = [] {
        qDBusRegisterMetaType<QList<int>>();
        qDBusRegisterMetaType<QList<double>>();
        qDBusRegisterMetaType<QList<bool>>();
        qDBusRegisterMetaType<QList<short>>();
        qDBusRegisterMetaType<QList<uint>>();
        qDBusRegisterMetaType<QList<qlonglong>>();
        qDBusRegisterMetaType<QList<ushort>>();
        qDBusRegisterMetaType<QList<qulonglong>>();
        return true;
    }();
    (void)done;
}


} // namespace script_dbus

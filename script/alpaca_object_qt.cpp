/*
 * Makes script calls on an Alpaca device into HTTP requests and the JSON answers into Variants.
 * The constructor splits the identifier into host, port and path; Invoke checks the member and its
 * values, builds the request and hands it to script::CallDeviceForLine with a function that starts
 * an AlpacaExchange on a Qt socket. The exchange asks AlpacaReplyLength whether the answer is
 * complete, and AlpacaReplyValue then checks and decodes it. Input refused before sending throws
 * ScriptError; a failure after that comes back in the DeviceAnswer. The transaction counter is
 * shared by the objects of the process.
 */
#include "script/alpaca_object_qt.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <limits>
#include <optional>
#include <unistd.h>

#include "core/ending_signal.h"
#include "core/number_format.h"
#include "core/script_host.h"
#include "script/device_call_qt.h"
#include "script/script_error.h"
#include "script/script_wait.h"

using script::ScriptError;
using script::Variant;

namespace {

std::string Lower(std::string text)
{
    // The cast matters: tolower is undefined for negative values, which Latin-1 bytes from 0x80 on
    // are where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The standard's method parameters, by lower-case member name.
struct MethodRow {
    const char* member;
    // In the order the script gives its values, and spelled as the form sends them. Azimuth comes
    // before Altitude in the AltAz rows, so swapping two names here would swap the values at the
    // device.
    std::vector<const char*> parameters;
};
// Invoke demands exactly as many values as a row has names. A method without a row can still be
// called, but only without values, as there would be no names to send them under.
const MethodRow kMethods[] = {
    {"slewtocoordinates", {"RightAscension", "Declination"}},
    {"slewtocoordinatesasync", {"RightAscension", "Declination"}},
    {"synctocoordinates", {"RightAscension", "Declination"}},
    {"slewtoaltaz", {"Azimuth", "Altitude"}},
    {"slewtoaltazasync", {"Azimuth", "Altitude"}},
    {"synctoaltaz", {"Azimuth", "Altitude"}},
    {"slewtotarget", {}},
    {"slewtotargetasync", {}},
    {"synctotarget", {}},
    {"moveaxis", {"Axis", "Rate"}},
    {"pulseguide", {"Direction", "Duration"}},
    {"abortslew", {}},
    {"findhome", {}},
    {"park", {}},
    {"unpark", {}},
    {"setpark", {}},
    {"move", {"Position"}},
    {"halt", {}},
    {"commandblind", {"Command", "Raw"}},
    {"commandbool", {"Command", "Raw"}},
    {"commandstring", {"Command", "Raw"}},
    {"action", {"Action", "Parameters"}},
};

// The bare text of a value, before any range check or encoding. Reals are written with 17 digits,
// enough for a double to be read back unchanged.
std::string ValueText(const Variant& v)
{
    switch (v.type) {
    case script::kVtR8:
    case script::kVtR4:
    case script::kVtDate: return core::FormatGeneral(v.real, 17);
    case script::kVtBool: return v.integer != 0 ? "True" : "False";
    case script::kVtBstr:
    case script::kVtAnsiString: return v.text;
    case script::kVtEmpty: return "";
    default:
        // Arrays and objects have no single text and are refused; what is left is taken as a whole
        // number held in `integer`.
        if (v.IsArray() || v.type == script::kVtDispatch)
            throw ScriptError("an Alpaca device takes no " + script::TypeName(v.type) + " value");
        return std::to_string(v.integer);
    }
}

// The types whose value lies in `real`; the checks must not read that field for the others.
bool IsReal(const Variant& v)
{
    return v.type == script::kVtR8 || v.type == script::kVtR4 || v.type == script::kVtDate;
}

// The standard's bounds of the numeric values a call sends, by lower-case
// form key: whether the value is a whole number, and its range [low, high]
// (high itself outside when `highOpen`). A value beyond them would make the
// device do what it cannot (a slew to 30 h, a move to 12.5 steps).
struct ValueBound {
    const char* key;
    bool whole;
    double low;
    double high;
    // With it set the range is [low, high): a right ascension of 24 is refused and 23.999 passes,
    // while a declination of 90, whose row leaves it unset, passes.
    bool highOpen;
    const char* unit;
};
// As a range it lets each finite double through, but a row that uses it still has its value
// checked for being a number at all.
constexpr double kAny = std::numeric_limits<double>::max();
// Looked up by form key, not by member, so one row serves a property put and a method parameter
// alike. A key without a row is sent unchecked, except that a real must still be finite.
const ValueBound kBounds[] = {
    {"rightascension", false, 0, 24, true, " h"},
    {"targetrightascension", false, 0, 24, true, " h"},
    {"declination", false, -90, 90, false, " degrees"},
    {"targetdeclination", false, -90, 90, false, " degrees"},
    {"azimuth", false, 0, 360, true, " degrees"},
    {"altitude", false, -90, 90, false, " degrees"},
    {"sitelatitude", false, -90, 90, false, " degrees"},
    {"sitelongitude", false, -180, 180, false, " degrees"},
    {"siteelevation", false, -300, 10000, false, " m"},
    {"position", true, INT32_MIN, INT32_MAX, false, ""},
    {"axis", true, 0, 2, false, ""},
    {"direction", true, 0, 3, false, ""},
    {"duration", true, 0, INT32_MAX, false, " ms"},
    {"slewsettletime", true, 0, INT32_MAX, false, " s"},
    {"rate", false, -kAny, kAny, false, ""},
    {"guideraterightascension", false, -kAny, kAny, false, ""},
    {"guideratedeclination", false, -kAny, kAny, false, ""},
    {"rightascensionrate", false, -kAny, kAny, false, ""},
    {"declinationrate", false, -kAny, kAny, false, ""},
};

// Control characters shown as escapes, so a refusal names what was given
// without breaking its own line.
std::string Shown(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Without the unsigned value, bytes from 0x80 on could count as below 0x20 and be escaped,
        // though they are ordinary Latin-1 letters.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7f)
            out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
        else
            out += ch;
    }
    return out;
}

// The text sent for the form key `key`; a value that cannot be right is
// refused before anything goes out.
std::string CheckedValueText(const std::string& member, const std::string& key, const Variant& v)
{
    // Only builds the error; each check below throws it. The text goes through Shown because it
    // may come straight from the script.
    const auto refuse = [&](const std::string& text, const std::string& why) {
        return ScriptError("the Alpaca value " + key + " \"" + Shown(text) + "\" of " + member + " " + why +
                           "; nothing was sent");
    };
    // Done before the key is looked up, so NaN and the infinities are refused for keys without a
    // bound too. Only a NaN differs from itself, which is how the first case is told apart.
    if (IsReal(v) && !std::isfinite(v.real))
        throw refuse(v.real != v.real ? "NAN" : v.real > 0 ? "INF" : "-INF", "is no finite number");
    const std::string text = ValueText(v);
    const std::string name = Lower(key);
    const ValueBound* bound = nullptr;
    for (const ValueBound& b : kBounds)
        if (name == b.key)
            bound = &b;
    if (bound == nullptr)
        return text;
    // Refused by its type, before its text is looked at: a bounded key wants a number, and True or
    // False is none.
    if (v.type == script::kVtBool)
        throw refuse(text, "is no number");
    // A real is judged by its own value, anything else by parsing the text that would be sent, so
    // a string "12.5" meets the same bounds as the number.
    const std::optional<long double> number =
        IsReal(v) ? std::optional<long double>(v.real) : core::TextToFloat(text);
    if (!number)
        throw refuse(text, "is no number");
    // A long double may hold what a double cannot, such as 1e400 where it is the wider type;
    // narrowed, that becomes infinite and is refused here.
    if (!std::isfinite(static_cast<double>(*number)))
        throw refuse(text, "is no finite number");
    // 12.0 equals its floor and passes; 12.5 has the floor 12 and is refused.
    if (bound->whole && *number != std::floor(*number))
        throw refuse(text, "is no whole number");
    // The upper end is tested twice because it may be open. The message shows the same rule: "[0,
    // 24) h" for a right ascension, "[-90, 90] degrees" for a declination.
    if (*number < bound->low || *number > bound->high || (bound->highOpen && *number == bound->high)) {
        throw refuse(text, "is outside [" + core::FormatGeneral(bound->low) + ", " + core::FormatGeneral(bound->high) +
                               (bound->highOpen ? ")" : "]") + bound->unit);
    }
    // What goes out is the text as given, not the parsed number written anew.
    return text;
}

// Alpaca member names (and device types) are letters and digits: anything
// else would change the request line, add headers or reach another path.
bool IsAlpacaName(const std::string& name)
{
    if (name.empty())
        return false;
    // The ranges are spelled out in ASCII, so neither the locale nor a Latin-1 letter such as 0xE9
    // can widen what passes.
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

bool IsDigits(const std::string& text)
{
    // Nine digits at most keep the number below 2^31: 999999999 passes, a tenth digit is refused.
    if (text.empty() || text.size() > 9)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A host name or address as the request's Host line and the socket take
// it: letters, digits, '.', '-', '_', and ':' of an IPv6 address.
bool IsHostName(const std::string& host)
{
    if (host.empty())
        return false;
    for (const char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_' || c == ':'))
            return false;
    return true;
}

QByteArray Encoded(const std::string& text)
{
    // The Latin-1 bytes become Unicode and are then encoded as UTF-8, so byte 0xE9 is sent as
    // %C3%A9. '&', '=' and spaces are escaped too; left bare, they would split or change the
    // form's fields.
    return QUrl::toPercentEncoding(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

Variant FromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return Variant::Bool(value.toBool());
    case QJsonValue::Double: {
        // The QVariant tells whether Qt holds the number as an integer. 5 becomes an Int,
        // 3000000000 is beyond 32 bits and becomes a kVtI8, and 5.5 becomes a Real.
        const QVariant q = value.toVariant();
        if (q.metaType().id() == QMetaType::LongLong) {
            const qlonglong n = q.toLongLong();
            if (n >= INT32_MIN && n <= INT32_MAX)
                return Variant::Int(static_cast<std::int32_t>(n));
            return Variant::Typed(script::kVtI8, n);
        }
        return Variant::Real(value.toDouble());
    }
    // Texts are Latin-1 in the program, so characters outside it are lost here.
    case QJsonValue::String: return Variant::WideText(value.toString().toLatin1().toStdString());
    case QJsonValue::Array: {
        Variant array;
        std::uint16_t code = script::kVtVariant;
        for (const QJsonValue& element : value.toArray()) {
            array.elements.push_back(FromJson(element));
            // The first element sets the element type and a differing one turns it into
            // kVtVariant. [1, 2] stays an array of Ints; [1, 2.5, 3] turns mixed at 2.5, and the 3
            // does not turn it back.
            code = array.elements.size() == 1 || array.elements.back().type == code ? array.elements.back().type
                                                                                    : script::kVtVariant;
        }
        array.type = static_cast<std::uint16_t>(script::kVtArray | (array.elements.empty() ? script::kVtVariant : code));
        return array;
    }
    // Null and undefined end here, so a method whose answer has no Value returns a default
    // Variant.
    default: return Variant();
    }
}

// The status number of an answer's head (0 when it has none).
int StatusOf(const QByteArray& head)
{
    // The head comes without its closing blank line, so a head of one status line has no line end
    // at all and is taken whole. "HTTP/1.1 200 OK" gives 200; a second word that is no number
    // gives 0.
    const qsizetype statusEnd = head.indexOf("\r\n");
    const QList<QByteArray> parts = (statusEnd < 0 ? head : head.left(statusEnd)).split(' ');
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// The trimmed value of the head's field `name` (lower case), if present.
std::optional<QByteArray> HeadField(const QByteArray& head, const QByteArray& name)
{
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().toLower() == name)
            return lines[i].mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

// Whether the answer's body comes in chunks.
bool Chunked(const QByteArray& head)
{
    const auto coding = HeadField(head, "transfer-encoding");
    // A search rather than a comparison, so a list of codings such as "gzip, chunked" counts as
    // well.
    return coding && coding->toLower().contains("chunked");
}

// The size of the chunk whose size line runs from `at` to `eol` in `data`,
// a chunk extension (from ';' on) left out; `ok` false when it is no hex
// number.
qlonglong ChunkSize(const QByteArray& data, qsizetype at, qsizetype eol, bool& ok)
{
    QByteArray sizeText = data.mid(at, eol - at);
    const qsizetype extension = sizeText.indexOf(';');
    if (extension >= 0)
        sizeText.truncate(extension);
    // Sizes are hexadecimal: "1A;x=1" is cut to "1A" and gives 26.
    return sizeText.trimmed().toLongLong(&ok, 16);
}

// A JSON value as a refusal shows it, shortened.
std::string JsonText(const QJsonValue& value)
{
    // A QJsonDocument holds an array or object at its top, so the value is wrapped in an array and
    // the two brackets are cut off again.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    text = text.mid(1, text.size() - 2);
    // 57 bytes and the three dots make 60, the longest text that is shown whole.
    if (text.size() > 60)
        text = text.left(57) + "...";
    return Shown(QString::fromUtf8(text).toLatin1().toStdString());
}

// What the standard's telescope and focuser properties read as.
enum class ValueKind { Any, Number, Boolean, Text };
// Takes the lower-case name. A property not listed reads as Any: its value may be of any kind
// FromJson takes, but it must still be there.
ValueKind KindOf(const std::string& property)
{
    static const char* const numbers[] = {
        "rightascension", "declination", "altitude", "azimuth", "siderealtime", "targetrightascension",
        "targetdeclination", "sitelatitude", "sitelongitude", "siteelevation", "guideraterightascension",
        "guideratedeclination", "rightascensionrate", "declinationrate", "focallength", "aperturearea",
        "aperturediameter", "slewsettletime", "position", "maxstep", "maxincrement", "stepsize", "temperature",
        "interfaceversion"};
    static const char* const booleans[] = {"connected", "slewing", "tracking", "athome", "atpark", "ismoving",
                                           "absolute", "tempcomp", "tempcompavailable", "doesrefraction",
                                           "ispulseguiding"};
    static const char* const texts[] = {"name", "description", "driverinfo", "driverversion", "utcdate"};
    for (const char* n : numbers)
        if (property == n)
            return ValueKind::Number;
    for (const char* n : booleans)
        if (property == n)
            return ValueKind::Boolean;
    // Each property whose name begins with "can" must answer a Boolean, without being listed one
    // by one.
    if (property.rfind("can", 0) == 0)
        return ValueKind::Boolean;
    for (const char* n : texts)
        if (property == n)
            return ValueKind::Text;
    return ValueKind::Any;
}

int ClientId()
{
    // Fixed for the life of the process and always within 1 to 65535: process number 65535 gives
    // 1, 65536 gives 2. Zero cannot come out.
    static const int id = static_cast<int>(getpid() % 65535) + 1;
    return id;
}

// Raised before use, so the first call sends 1. It is atomic, so two threads cannot get the same
// number.
std::atomic<int> transaction{0};

// A call the program's end broke off, with the signal that ends it.
std::string BrokenOffText(const std::string& where)
{
    return "Alpaca device " + where + " call " + script::kLineBrokenOff + " (" + core::EndingSignalName() + ")";
}

} // namespace

// Searching backwards from position 0 tests only the start of the text. The prefix must be in
// lower case; its seven characters are what the constructor cuts off.
bool IsAlpacaIdentifier(const std::string& identifier) { return identifier.rfind("alpaca:", 0) == 0; }

// Contacts nothing; Probe does that. Throws ScriptError at the first part that is wrong, so an
// object that exists has a checked host, port and path.
AlpacaObject::AlpacaObject(const std::string& identifier, AlpacaTimeouts timeouts)
    : identifier_(identifier), timeouts_(timeouts)
{
    // Every part is checked, never pasted: the host, port and path make the
    // request's first lines.
    const auto refuse = [&identifier](const std::string& why) {
        return ScriptError("no class registered for " + Shown(identifier) +
                           " (an Alpaca device is alpaca:http://host:port/api/v1/<device type>/<number>: " + why + ")");
    };
    if (!IsAlpacaIdentifier(identifier))
        throw refuse("not an Alpaca identifier");
    // StrictMode makes a malformed address invalid, where the default mode would try to repair it.
    const QUrl url(QString::fromLatin1(identifier.substr(7).c_str()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http"))
        throw refuse("no http address");
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        throw refuse("a user, query or fragment is no part of a device's address");
    // In the fully encoded form an international host name is plain ASCII, which IsHostName
    // accepts. An IPv6 address comes without its brackets; Invoke puts them back.
    host_ = url.host(QUrl::FullyEncoded).toStdString();
    if (!IsHostName(host_))
        throw refuse("the host \"" + Shown(host_) + "\" is no host name or address");
    // 80 is used when the address names no port; a port of 0 is refused below.
    port_ = url.port(80);
    if (port_ < 1 || port_ > 65535)
        throw refuse("the port " + std::to_string(port_) + " is outside 1-65535");
    // Empty parts are skipped, so a closing slash does not count as a fifth part. Percent escapes
    // stay as written, and the '%' is then refused by the checks of type and number.
    const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 4 || parts[0] != QLatin1String("api") || parts[1] != QLatin1String("v1"))
        throw refuse("the path is not /api/v1/<device type>/<number>");
    deviceType_ = Lower(parts[2].toStdString());
    if (!IsAlpacaName(deviceType_))
        throw refuse("the device type \"" + Shown(parts[2].toStdString()) + "\" is not letters and digits");
    const std::string number = parts[3].toStdString();
    if (!IsDigits(number))
        throw refuse("the device number \"" + Shown(number) + "\" is no whole number");
    // Built anew from the checked parts, with the type in lower case: /api/v1/Telescope/0 is kept
    // as /api/v1/telescope/0. It has no closing slash; Invoke adds one before the member.
    path_ = "/api/v1/" + deviceType_ + "/" + number;
}

void AlpacaObject::Probe()
{
    // The value is dropped. As KindOf lists interfaceversion as a number, an answer without a
    // numeric Value counts as a failure here too.
    Invoke("InterfaceVersion", Call::Get, {});
}

Variant AlpacaObject::Invoke(const std::string& member, Call kind, const std::vector<Variant>& values)
{
    if (!IsAlpacaName(member))
        throw ScriptError("the member name \"" + Shown(member) +
                          "\" is no Alpaca member name (letters and digits only); nothing was sent");
    // Two spellings are kept: `key` as the script wrote it, for the form field of a property put,
    // and `name` in lower case, for the path and the tables.
    std::string key = member;
    std::string name = Lower(member);
    // A focuser's Link is sent as Connected. Path and form key must change together, or the device
    // would get a field that does not belong to the member.
    if (deviceType_ == "focuser" && name == "link") {
        name = "connected";
        key = "Connected";
    }
    QByteArray form;
    auto field = [&](const std::string& k, const std::string& v) {
        if (!form.isEmpty())
            form += '&';
        form += Encoded(k) + '=' + Encoded(v);
    };
    if (kind == Call::Put) {
        if (values.size() != 1)
            throw ScriptError("the property " + member + " takes one value");
        field(key, CheckedValueText(member, key, values[0]));
    } else if (kind == Call::Method) {
        const MethodRow* row = nullptr;
        for (const MethodRow& r : kMethods)
            if (name == r.member)
                row = &r;
        // From here on a missing row means there are no values, so the loop below never reads
        // through a null `row`.
        if (row == nullptr && !values.empty())
            throw ScriptError("the Alpaca " + deviceType_ + " has no method " + member + " with values");
        if (row != nullptr && row->parameters.size() != values.size())
            throw ScriptError("the Alpaca method " + member + " takes " + std::to_string(row->parameters.size()) +
                              " values, not " + std::to_string(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            field(row->parameters[i], CheckedValueText(member, row->parameters[i], values[i]));
    }
    // An IPv6 address needs brackets so that its colons are not taken for the port's: "::1" with
    // port 80 becomes "[::1]:80".
    const std::string hostPort =
        (host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
    const std::string where = "http://" + hostPort + path_ + "/" + name;
    // The call as the line makes it, whatever the transaction's number: a
    // line evaluated again takes this call's answer from its record.
    const std::string call = std::to_string(static_cast<int>(kind)) + " " + where + "?" + form.toStdString();
    // These two fields must come after `call` is taken. The transaction number changes with each
    // call, so including it would keep an evaluated line from finding its recorded answer.
    field("ClientID", std::to_string(ClientId()));
    field("ClientTransactionID", std::to_string(++transaction));
    QByteArray request;
    const QByteArray target = QByteArray::fromStdString(path_ + "/" + name);
    const QByteArray hostHeader = QByteArray::fromStdString(hostPort);
    // A read carries its fields in the query, a put or a method in the body. Both ask the device
    // to close afterwards, which also ends an answer that states no length.
    if (kind == Call::Get) {
        request = "GET " + target + "?" + form + " HTTP/1.1\r\nHost: " + hostHeader +
                  "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
    } else {
        request = "PUT " + target + " HTTP/1.1\r\nHost: " + hostHeader +
                  "\r\nAccept: application/json\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: " + QByteArray::number(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
    }
    // The property name is filled in for a read only; left empty, it tells AlpacaReplyValue that a
    // missing Value is no failure.
    const Reading reading{where, member + " of " + identifier_, kind == Call::Get ? name : std::string()};

    script::DeviceCall device;
    device.request = call;
    // Captures `this` for host, port and timeouts, so the object must live until the call is sent.
    // Request and reading are copied.
    device.send = [this, request, reading](std::function<void(script::DeviceAnswer)> answered) {
        return Send(request, reading, std::move(answered));
    };
    device.what = "Alpaca device " + where + " call";
    return script::CallDeviceForLine(device);
}

namespace {

// A request under way while the event loop turns: the socket's signals and
// a timer move it on, and `done` is told once, with the device's whole
// answer or why there is none (the same texts as a call that waits).
class AlpacaExchange final : public std::enable_shared_from_this<AlpacaExchange> {
public:
    using Done = std::function<void(const QByteArray* reply, const std::string& failure)>;

    AlpacaExchange(std::string where, AlpacaTimeouts timeouts) : where_(std::move(where)), timeouts_(timeouts) {}

    // To be called once, on an object already owned by a shared_ptr; shared_from_this throws
    // otherwise.
    void Start(const std::string& host, int port, QByteArray request, Done done)
    {
        // The exchange owns itself while it runs, so it outlives a caller that drops its pointer.
        // Finish breaks this circle; a path that ended without Finish would leak the object and
        // its socket.
        self_ = shared_from_this();
        done_ = std::move(done);
        request_ = std::move(request);
        socket_ = new QTcpSocket;
        // The socket is the timer's parent and deletes it, which is why Finish only clears the
        // pointer.
        timer_ = new QTimer(socket_);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, socket_, [this] { TimedOut(); });
        QObject::connect(socket_, &QTcpSocket::connected, socket_, [this] { Connected(); });
        QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { Read(); });
        QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] { Closed(); });
        QObject::connect(socket_, &QAbstractSocket::errorOccurred, socket_, [this](QAbstractSocket::SocketError) {
            // Qt reports the device's closing as an error too. Once connected, the answer may
            // already be there, so it is handled as a close; before that the device was not
            // reached.
            if (connected_)
                Closed();
            else
                Finish(nullptr, "Alpaca device " + where_ + " not reached: " + socket_->errorString().toStdString());
        });
        // Started ahead of connectToHost, so the host name's lookup counts towards the connect
        // limit.
        timer_->start(timeouts_.connectSeconds * 1000);
        socket_->connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    }

    // The program ends: the socket is closed, the call fails.
    void BreakOff() { Finish(nullptr, BrokenOffText(where_)); }

private:
    void Connected()
    {
        if (socket_ == nullptr)
            return;
        connected_ = true;
        // Restarts the same timer with the second limit. Read does not restart it, so callSeconds
        // covers the whole answer and not the gap between two pieces.
        timer_->start(timeouts_.callSeconds * 1000);
        socket_->write(request_);
    }

    void TimedOut()
    {
        if (socket_ == nullptr)
            return;
        if (!connected_)
            Finish(nullptr, "Alpaca device " + where_ + " not reached: " + socket_->errorString().toStdString());
        else
            Finish(nullptr, "Alpaca device " + where_ + " gave no answer within " +
                                std::to_string(timeouts_.callSeconds) + " s");
    }

    void Read()
    {
        if (socket_ == nullptr)
            return;
        reply_ += socket_->readAll();
        // 1 << 24 is 16777216 bytes, head and body together; it bounds the memory a device that
        // never stops sending can take.
        if (reply_.size() > (1 << 24)) {
            Finish(nullptr, "Alpaca device " + where_ + " answered more than 16 MB");
            return;
        }
        // A device may keep the connection open after its answer: the
        // answer ends where its length says.
        const qsizetype whole = AlpacaReplyLength(reply_);
        // Not complete yet: the bytes stay in reply_, and the next readyRead measures again from
        // the start.
        if (whole < 0)
            return;
        reply_.truncate(whole);
        Finish(&reply_, {});
    }

    // The device closed: the answer is what came.
    void Closed()
    {
        if (socket_ == nullptr)
            return;
        // Picks up bytes that arrived along with the close, before the socket is dropped.
        reply_ += socket_->readAll();
        const qsizetype whole = AlpacaReplyLength(reply_);
        // Without a known length all that came is passed on, even if it was cut short;
        // AlpacaReplyValue then judges it.
        if (whole >= 0)
            reply_.truncate(whole);
        Finish(&reply_, {});
    }

    // Each ending goes through here, and only the first has an effect. A null `reply` means there
    // is no answer and `failure` says why.
    void Finish(const QByteArray* reply, const std::string& failure)
    {
        if (socket_ == nullptr)
            return;
        // Cleared before anything else, because abort() can signal a disconnect: the handlers test
        // socket_ and return when it is null.
        QTcpSocket* socket = std::exchange(socket_, nullptr);
        timer_ = nullptr;
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        // Deleted later, not now, since this may be running inside one of the socket's own
        // signals.
        socket->deleteLater();
        // Holds the object until this method returns. `reply` may point to reply_, so `done` must
        // not run after the object is gone.
        const std::shared_ptr<AlpacaExchange> keep = std::exchange(self_, nullptr);
        const Done done = std::exchange(done_, nullptr);
        if (done)
            done(reply, failure);
    }

    std::string where_;
    AlpacaTimeouts timeouts_;
    QByteArray request_;
    QByteArray reply_;
    // Null before Start and after Finish, which makes it the test for a running exchange.
    QTcpSocket* socket_ = nullptr;
    QTimer* timer_ = nullptr;
    // Decides which text a timeout gives and whether a socket error means unreachable or closed.
    bool connected_ = false;
    Done done_;
    std::shared_ptr<AlpacaExchange> self_;
};

} // namespace

std::function<void()> AlpacaObject::Send(const QByteArray& request, const Reading& reading,
                                         std::function<void(script::DeviceAnswer)> answered)
{
    // The function returned below shares ownership of the exchange, so it may be called even after
    // the answer came; Finish then does nothing.
    auto exchange = std::make_shared<AlpacaExchange>(reading.where, timeouts_);
    exchange->Start(host_, port_, request,
                    [reading, answered = std::move(answered)](const QByteArray* reply, const std::string& failure) {
                        script::DeviceAnswer answer;
                        answer.failed = reply == nullptr;
                        answer.error = failure;
                        if (reply != nullptr) {
                            // This runs from the socket's signals, and an exception must not
                            // travel through Qt's event loop. A refused answer therefore becomes a
                            // failed DeviceAnswer with the same text.
                            try {
                                answer.value =
                                    AlpacaReplyValue(*reply, reading.where, reading.what, reading.propertyRead);
                            } catch (const ScriptError& error) {
                                answer.failed = true;
                                answer.error = error.what();
                            }
                        }
                        answered(std::move(answer));
                    });
    // The program's end closes the socket: the call fails so.
    return [exchange] { exchange->BreakOff(); };
}

// Counts from the first byte, head included. -1 means the end is not known yet: more bytes are
// needed, or the answer ends only when the device closes.
qsizetype AlpacaReplyLength(const QByteArray& received)
{
    const qsizetype headerEnd = received.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return -1;
    const qsizetype bodyStart = headerEnd + 4;
    const QByteArray head = received.left(headerEnd);
    const int status = StatusOf(head);
    if (status == 204 || status == 304)
        return bodyStart;  // answers that never have a body
    // Asked before the content length, so a chunked answer that also states a length is measured
    // by its chunks.
    if (Chunked(head)) {
        qsizetype at = bodyStart;
        for (;;) {
            const qsizetype eol = received.indexOf("\r\n", at);
            if (eol < 0)
                return -1;
            bool ok = false;
            const qlonglong size = ChunkSize(received, at, eol, ok);
            // No later byte can mend a bad size line, so the answer is taken to end with what is
            // there instead of waiting for the timeout.
            if (!ok || size < 0)
                return received.size();
            if (size == 0) {
                // The last chunk, then trailer lines up to an empty one.
                const qsizetype trailer = eol + 2;
                // Without trailer lines the empty line follows at once. For a body
                // "5\r\nhello\r\n0\r\n\r\n", counted from its start, the second size line is at
                // 10, `trailer` is 13 and the answer ends at 15.
                if (received.size() >= trailer + 2 && received.mid(trailer, 2) == "\r\n")
                    return trailer + 2;
                const qsizetype end = received.indexOf("\r\n\r\n", trailer);
                return end < 0 ? -1 : end + 4;
            }
            // The 4 stands for the line ends after the size and after the data. Subtracting from
            // the received size, not adding to `size`, keeps a huge stated size from overflowing.
            if (size > received.size() - eol - 4)
                return -1;
            at = eol + 2 + size + 2;
        }
    }
    if (const auto length = HeadField(head, "content-length")) {
        bool ok = false;
        const qlonglong size = length->toLongLong(&ok);
        // A stated length not yet reached gives -1; one that is negative or no number is ignored,
        // and the close ends the answer.
        if (ok && size >= 0)
            return received.size() - bodyStart >= size ? bodyStart + static_cast<qsizetype>(size) : -1;
    }
    return -1;  // ends when the device closes
}

// Checks from the outside in: HTTP head, status, JSON, error number, then Value. Each step relies
// on those before it, and each failure throws ScriptError.
Variant AlpacaReplyValue(const QByteArray& reply, const std::string& where, const std::string& what,
                         const std::string& propertyRead)
{
    const qsizetype headerEnd = reply.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        throw ScriptError("Alpaca device " + where + " gave no HTTP answer");
    const QByteArray head = reply.left(headerEnd);
    QByteArray body = reply.mid(headerEnd + 4);
    const int status = StatusOf(head);
    // Joined before the status is looked at, so that the text of an HTTP error is shown without
    // chunk sizes in it.
    if (Chunked(head)) {
        QByteArray plain;
        qsizetype at = 0;
        while (at < body.size()) {
            const qsizetype eol = body.indexOf("\r\n", at);
            if (eol < 0)
                break;
            bool ok = false;
            const qsizetype size = ChunkSize(body, at, eol, ok);
            // Size 0 is the regular last chunk. The limit by the body's size also keeps the next
            // position from overflowing.
            if (!ok || size <= 0 || size > body.size())
                break;  // a size beyond the body cannot be right
            plain += body.mid(eol + 2, size);
            at = eol + 2 + size + 2;
        }
        body = plain;
    }
    if (status != 200)
        throw ScriptError("Alpaca device " + where + " answered HTTP " + std::to_string(status) + ": " +
                          body.trimmed().left(200).toStdString());
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(body, &parseError);
    if (!json.isObject())
        throw ScriptError("Alpaca device " + where + " answered no JSON: " + parseError.errorString().toStdString());
    const QJsonObject answer = json.object();
    // Anything but the standard's shape is a failure, never an empty success.
    const auto malformed = [&](const std::string& why) {
        return ScriptError("Alpaca device " + where + " gave no standard answer to " + what + ": " + why);
    };
    const QJsonValue errorValue = answer.value(QStringLiteral("ErrorNumber"));
    if (errorValue.isUndefined())
        throw malformed("ErrorNumber is missing");
    const double errorNumber = errorValue.toDouble();
    if (!errorValue.isDouble() || errorNumber != std::floor(errorNumber) || std::fabs(errorNumber) > INT32_MAX)
        throw malformed("ErrorNumber " + JsonText(errorValue) + " is no whole number");
    const QJsonValue message = answer.value(QStringLiteral("ErrorMessage"));
    if (!message.isUndefined() && !message.isNull() && !message.isString())
        throw malformed("ErrorMessage " + JsonText(message) + " is no text");
    const int error = static_cast<int>(errorNumber);
    // A device can report its own failure under HTTP status 200. A missing or null message gives
    // an empty text here, and the number and the member still tell what failed.
    if (error != 0)
        throw ScriptError(message.toString().toLatin1().toStdString() + " (Alpaca error " + std::to_string(error) +
                          ", " + what + ")");
    const QJsonValue value = answer.value(QStringLiteral("Value"));
    if (value.isObject())
        throw malformed("Value " + JsonText(value) + " is a JSON object, which no Variant holds");
    if (!propertyRead.empty()) {
        if (value.isUndefined() || value.isNull())
            throw malformed("the property read gave no Value");
        const ValueKind kind = KindOf(propertyRead);
        // Kinds are not converted: a Number property answered with the text "1.5" is refused,
        // where FromJson would have made a text Variant of it.
        if (kind == ValueKind::Number && !value.isDouble())
            throw malformed("Value " + JsonText(value) + " is no number");
        if (kind == ValueKind::Boolean && !value.isBool())
            throw malformed("Value " + JsonText(value) + " is no Boolean");
        if (kind == ValueKind::Text && !value.isString())
            throw malformed("Value " + JsonText(value) + " is no text");
    }
    // For a put or a method the Value is optional and of any kind but an object; missing, it gives
    // a default Variant.
    return FromJson(value);
}

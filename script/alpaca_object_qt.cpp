#include "script/alpaca_object_qt.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>

#include <atomic>
#include <cctype>
#include <cmath>
#include <unistd.h>

#include "core/number_format.h"
#include "script/script_error.h"

using script::ScriptError;
using script::Variant;

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The standard's method parameters, by lower-case member name.
struct MethodRow {
    const char* member;
    std::vector<const char*> parameters;
};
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
        if (v.IsArray() || v.type == script::kVtDispatch)
            throw ScriptError("an Alpaca device takes no " + script::TypeName(v.type) + " value");
        return std::to_string(v.integer);
    }
}

QByteArray Encoded(const std::string& text)
{
    return QUrl::toPercentEncoding(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

Variant FromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return Variant::Bool(value.toBool());
    case QJsonValue::Double: {
        const QVariant q = value.toVariant();
        if (q.metaType().id() == QMetaType::LongLong) {
            const qlonglong n = q.toLongLong();
            if (n >= INT32_MIN && n <= INT32_MAX)
                return Variant::Int(static_cast<std::int32_t>(n));
            return Variant::Typed(script::kVtI8, n);
        }
        return Variant::Real(value.toDouble());
    }
    case QJsonValue::String: return Variant::WideText(value.toString().toLatin1().toStdString());
    case QJsonValue::Array: {
        Variant array;
        std::uint16_t code = script::kVtVariant;
        for (const QJsonValue& element : value.toArray()) {
            array.elements.push_back(FromJson(element));
            code = array.elements.size() == 1 || array.elements.back().type == code ? array.elements.back().type
                                                                                    : script::kVtVariant;
        }
        array.type = static_cast<std::uint16_t>(script::kVtArray | (array.elements.empty() ? script::kVtVariant : code));
        return array;
    }
    default: return Variant();
    }
}

int ClientId()
{
    static const int id = static_cast<int>(getpid() % 65535) + 1;
    return id;
}

std::atomic<int> transaction{0};

} // namespace

bool IsAlpacaIdentifier(const std::string& identifier) { return identifier.rfind("alpaca:", 0) == 0; }

AlpacaObject::AlpacaObject(const std::string& identifier, AlpacaTimeouts timeouts)
    : identifier_(identifier), timeouts_(timeouts)
{
    const QUrl url(QString::fromLatin1(identifier.substr(7).c_str()));
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!IsAlpacaIdentifier(identifier) || url.scheme() != QLatin1String("http") || url.host().isEmpty() ||
        parts.size() != 4 || parts[0] != QLatin1String("api") || parts[1] != QLatin1String("v1"))
        throw ScriptError("no class registered for " + identifier +
                          " (an Alpaca device is alpaca:http://host:port/api/v1/<device type>/<number>)");
    host_ = url.host().toStdString();
    port_ = url.port(80);
    deviceType_ = Lower(parts[2].toStdString());
    path_ = "/api/v1/" + deviceType_ + "/" + parts[3].toStdString();
}

void AlpacaObject::Probe()
{
    Invoke("InterfaceVersion", Call::Get, {});
}

Variant AlpacaObject::Invoke(const std::string& member, Call kind, const std::vector<Variant>& values)
{
    std::string key = member;
    std::string name = Lower(member);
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
        field(key, ValueText(values[0]));
    } else if (kind == Call::Method) {
        const MethodRow* row = nullptr;
        for (const MethodRow& r : kMethods)
            if (name == r.member)
                row = &r;
        if (row == nullptr && !values.empty())
            throw ScriptError("the Alpaca " + deviceType_ + " has no method " + member + " with values");
        if (row != nullptr && row->parameters.size() != values.size())
            throw ScriptError("the Alpaca method " + member + " takes " + std::to_string(row->parameters.size()) +
                              " values, not " + std::to_string(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            field(row->parameters[i], ValueText(values[i]));
    }
    field("ClientID", std::to_string(ClientId()));
    field("ClientTransactionID", std::to_string(++transaction));

    const std::string where = "http://" + host_ + ":" + std::to_string(port_) + path_ + "/" + name;
    QByteArray request;
    const QByteArray target = QByteArray::fromStdString(path_ + "/" + name);
    const QByteArray hostHeader = QByteArray::fromStdString(host_ + ":" + std::to_string(port_));
    if (kind == Call::Get) {
        request = "GET " + target + "?" + form + " HTTP/1.1\r\nHost: " + hostHeader +
                  "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
    } else {
        request = "PUT " + target + " HTTP/1.1\r\nHost: " + hostHeader +
                  "\r\nAccept: application/json\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: " + QByteArray::number(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
    }

    // A blocking socket: the call waits here, bounded, without turning the
    // event loop.
    QTcpSocket socket;
    socket.connectToHost(QString::fromStdString(host_), static_cast<quint16>(port_));
    if (!socket.waitForConnected(timeouts_.connectSeconds * 1000))
        throw ScriptError("Alpaca device " + where + " not reached: " + socket.errorString().toStdString());
    socket.write(request);
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = static_cast<qint64>(timeouts_.callSeconds) * 1000;
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
        const qint64 left = limit - clock.elapsed();
        if (left <= 0)
            throw ScriptError("Alpaca device " + where + " gave no answer within " +
                              std::to_string(timeouts_.callSeconds) + " s");
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 200))))
            reply += socket.readAll();
        if (reply.size() > (1 << 24))
            throw ScriptError("Alpaca device " + where + " answered more than 16 MB");
    }
    reply += socket.readAll();

    return AlpacaReplyValue(reply, where, member + " of " + identifier_);
}

Variant AlpacaReplyValue(const QByteArray& reply, const std::string& where, const std::string& what)
{
    const qsizetype headerEnd = reply.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        throw ScriptError("Alpaca device " + where + " gave no HTTP answer");
    const QByteArray head = reply.left(headerEnd);
    QByteArray body = reply.mid(headerEnd + 4);
    const qsizetype statusEnd = head.indexOf("\r\n");
    const QList<QByteArray> statusParts = (statusEnd < 0 ? head : head.left(statusEnd)).split(' ');
    const int status = statusParts.size() >= 2 ? statusParts[1].toInt() : 0;
    if (head.toLower().contains("transfer-encoding: chunked")) {
        QByteArray plain;
        qsizetype at = 0;
        while (at < body.size()) {
            const qsizetype eol = body.indexOf("\r\n", at);
            if (eol < 0)
                break;
            bool ok = false;
            const qsizetype size = body.mid(at, eol - at).trimmed().toLongLong(&ok, 16);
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
    const int error = answer.value(QStringLiteral("ErrorNumber")).toInt();
    if (error != 0)
        throw ScriptError(answer.value(QStringLiteral("ErrorMessage")).toString().toLatin1().toStdString() +
                          " (Alpaca error " + std::to_string(error) + ", " + what + ")");
    return FromJson(answer.value(QStringLiteral("Value")));
}

// What a client can hand to SetVariant: any value in the `v`, nested,
// huge. The input describes the value (one byte picks the kind, the next
// bytes its content); it goes over a real D-Bus connection (a peer
// connection inside this process, on a socket in a folder of its own) so
// the reader gets what the wire gives: libdbus's checks, Qt's
// demarshalling, then the server's conversion (the name to Latin-1, the
// value to a Variant, an object path to an object) and back out as a
// GetVariant would send it. A value the server cannot store is refused;
// a crash, undefined behaviour or memory without bound is a fault.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include "script/dbus_values_qt.h"
#include "script/variants.h"

namespace {

// The server side: the checks and conversion of the automation server.
class Receiver final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = m.arguments();
        bool stored = false;
        if (m.signature() == QLatin1String("sv")) {
            const auto name = script_dbus::Latin1(args[0].toString());
            const auto value = script_dbus::FromDBus(
                args[1].value<QDBusVariant>().variant(),
                [](const QDBusObjectPath& path) -> std::optional<script::Variant> {
                    if (path.path().size() > 4096)
                        return std::nullopt;
                    return script::Variant::Text(path.path().toStdString());
                });
            if (name && value) {
                stored = true;
                const QVariant out = script_dbus::ToDBus(*value);
                (void)out;
                try {
                    (void)script::VariantText(*value);
                } catch (const std::exception&) {
                }
            }
        }
        connection.send(stored ? m.createReply()
                               : m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                    QStringLiteral("refused")));
        return true;
    }
};

// Reads the input front to back; past its end every read gives 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t Number(int bytes)
    {
        std::uint32_t n = 0;
        for (int i = 0; i < bytes; ++i)
            n |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return n;
    }
    QByteArray Bytes(std::size_t n)
    {
        n = std::min(n, size_ - std::min(at_, size_));
        QByteArray b(reinterpret_cast<const char*>(data_ + at_), static_cast<qsizetype>(n));
        at_ += n;
        return b;
    }
    // A text of the next length byte's bytes, or a huge one repeated (up to
    // a quarter megabyte, a megabyte per message in all: enough to be far
    // beyond any value a script uses, small enough for many runs a second).
    QByteArray Text()
    {
        const std::uint8_t length = Byte();
        if (length == 255) {
            const QByteArray unit = Bytes(Byte() % 8 + 1);
            qsizetype times = static_cast<qsizetype>(Number(2)) * 4;
            if (unit.isEmpty() || times * unit.size() > hugeLeft_)
                times = 0;
            hugeLeft_ -= times * unit.size();
            return unit.repeated(times);
        }
        return Bytes(length);
    }
    // A count of list elements: usually a few, now and then thousands.
    std::uint32_t Count(std::uint32_t few)
    {
        const std::uint8_t b = Byte();
        if (b != 255)
            return b % few;
        const std::uint32_t many = Number(2);
        if (static_cast<qsizetype>(many) * 8 > hugeLeft_)
            return 0;
        hugeLeft_ -= static_cast<qsizetype>(many) * 8;
        return many;
    }
    bool AtEnd() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    qsizetype hugeLeft_ = 1 << 20;
};

template <class T>
QVariant ListOf(Input& in, T (*element)(Input&))
{
    QList<T> list;
    const std::uint32_t count = in.Count(16);
    for (std::uint32_t i = 0; i < count; ++i)
        list.push_back(element(in));
    return QVariant::fromValue(list);
}

QVariant Value(Input& in, int depth);

// A well-formed object path made of the bytes (a client's library sends
// no other): each byte a letter, a digit, '_' or the '/' between elements.
QString Path(const QByteArray& bytes)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/";
    QString path = QStringLiteral("/");
    for (const char c : bytes) {
        const char next = kChars[static_cast<unsigned char>(c) % 64];
        if (next == '/' && path.endsWith(QLatin1Char('/')))
            continue;
        path += QLatin1Char(next);
    }
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QVariant Value(Input& in, int depth)
{
    // Typed lists (ai, ad) only at the top: inside another container Qt
    // 6.4's marshalling of them can leave libdbus's writer in a broken state
    // on the sending side, which is no part of the reader. (A struct, which
    // Qt writes only through a QDBusArgument of its own, takes the reader's
    // path of a dict: a signature that is no array of a basic type.)
    const int kind = depth > 32 ? in.Byte() % 10 : depth > 0 ? in.Byte() % 17 : in.Byte() % 20;
    switch (kind) {
    case 0: return QVariant(static_cast<int>(in.Number(4)));
    case 1: {
        const std::uint64_t bits = in.Number(4) | static_cast<std::uint64_t>(in.Number(4)) << 32;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    case 2: return QVariant(QString::fromUtf8(in.Text()));
    case 3: return QVariant(in.Byte() % 2 != 0);
    case 4: return QVariant::fromValue(static_cast<short>(in.Number(2)));
    case 5: return QVariant::fromValue(static_cast<uchar>(in.Byte()));
    case 6: return QVariant::fromValue(static_cast<uint>(in.Number(4)));
    case 7: return QVariant::fromValue(static_cast<qlonglong>(in.Number(4)) << 32 | in.Number(4));
    case 8: return QVariant::fromValue(static_cast<ushort>(in.Number(2)));
    case 9: return QVariant::fromValue(static_cast<qulonglong>(in.Number(4)) << 32 | in.Number(4));
    case 10: return QVariant::fromValue(QDBusVariant(Value(in, depth + 1)));
    case 11: {
        QStringList list;
        const std::uint32_t count = in.Count(8);
        for (std::uint32_t i = 0; i < count; ++i)
            list.push_back(QString::fromLatin1(in.Text()));
        return list;
    }
    case 12: return in.Text();  // ay
    case 13: return QVariant::fromValue(QDBusObjectPath(Path(in.Text())));
    case 14: {
        // A client's library sends only well-formed signatures.
        static const char* const kSignatures[] = {"", "s", "v", "ai", "a{sv}", "(ids)", "aav", "a(yv)"};
        return QVariant::fromValue(QDBusSignature(QString::fromLatin1(kSignatures[in.Byte() % 8])));
    }
    case 15: {
        QVariantList list;  // av
        const int count = in.Byte() % 6;
        for (int i = 0; i < count; ++i)
            list.push_back(Value(in, depth + 1));
        return list;
    }
    case 16: {
        QVariantMap map;  // a{sv}
        const int count = in.Byte() % 6;
        for (int i = 0; i < count; ++i)
            map.insert(QString::fromLatin1(in.Text()), Value(in, depth + 1));
        return map;
    }
    case 17:
    case 18: return ListOf<int>(in, [](Input& i) { return static_cast<int>(i.Number(4)); });
    default: return ListOf<double>(in, [](Input& i) { return static_cast<double>(static_cast<int>(i.Number(4))) / 7; });
    }
}

struct Peer {
    QThread thread;
    QObject* context = nullptr;  // lives on the thread
    QDBusServer* server = nullptr;
    Receiver receiver;
    std::atomic<bool> ready{false};
    QDBusConnection serverSide{QString()};
    QDBusConnection client{QString()};
    std::string folder;
};

Peer& Connection()
{
    static Peer* peer = [] {
        static int argc = 1;
        static char name[] = "dbus_variant_fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        script_dbus::RegisterListTypes();
        auto* p = new Peer;
        char pattern[] = "/tmp/tarvelo-dbus-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        p->folder = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Connection().folder, ec);
        });
        p->thread.start();
        p->context = new QObject;
        p->context->moveToThread(&p->thread);
        // Calls reach the receiver on its thread: this one waits for them.
        p->receiver.moveToThread(&p->thread);
        QString address;
        QMetaObject::invokeMethod(p->context, [p, &address] {
            p->server = new QDBusServer(QStringLiteral("unix:dir=") + QString::fromStdString(p->folder));
            p->server->setAnonymousAuthenticationAllowed(true);
            QObject::connect(p->server, &QDBusServer::newConnection, p->context, [p](const QDBusConnection& c) {
                p->serverSide = c;
                p->serverSide.registerVirtualObject(QStringLiteral("/Tarvelo"), &p->receiver,
                                                    QDBusConnection::SingleNode);
                p->ready = true;
            });
            address = p->server->address();
        }, Qt::BlockingQueuedConnection);
        p->client = QDBusConnection::connectToPeer(address, QStringLiteral("fuzz-client"));
        for (int i = 0; i < 2000 && !p->ready; ++i)
            QThread::msleep(5);
        if (!p->client.isConnected() || !p->ready)
            std::abort();
        return p;
    }();
    return *peer;
}

} // namespace

// Qt's D-Bus library keeps a small block now and then when it marshals a
// map whose values it cannot all write (seen with Qt 6.4); that is Qt's,
// not the reader's, and would end every run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6DBus.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 16384)
        return 0;
    Peer& peer = Connection();
    Input in(data, size);
    // A name as long as a length byte allows (a longer one only costs time).
    const QString name = QString::fromUtf8(in.Bytes(in.Byte()));
    const QVariant value = Value(in, 0);
    QDBusMessage call = QDBusMessage::createMethodCall(QString(), QStringLiteral("/Tarvelo"),
                                                       QStringLiteral("org.quorvane.Tarvelo.ITarvelo"),
                                                       QStringLiteral("SetVariant"));
    call.setArguments({name, QVariant::fromValue(QDBusVariant(value))});
    const QDBusMessage reply = peer.client.call(call, QDBus::Block, 10000);
    // A message the wire refuses never leaves; anything else is answered.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
        std::fprintf(stderr, "no reply: %s\n", qPrintable(reply.errorMessage()));
        std::abort();
    }
    return 0;
}

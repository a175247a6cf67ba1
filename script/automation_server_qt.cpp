#include "script/automation_server_qt.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "core/automation_clients.h"
#include "core/ending_signal.h"
#include "core/image_hold.h"
#include "core/ini_file.h"
#include "core/script_host.h"
#include "platform/main_thread.h"
#include "core/message_log.h"
#include "core/messages.h"
#include "platform/paths.h"
#include "script/automation_methods.h"
#include "script/automation_switches.h"
#include "script/command_table.h"
#include "script/dbus_object_qt.h"
#include "script/dbus_values_qt.h"
#include "script/inf_to_prae.h"
#include "script/object_resolver_qt.h"
#include "script/inter1.h"
#include "script/script_runner_qt.h"
#include "script/line_queue_qt.h"
#include "script/script_error.h"
#include "script/script_wait.h"
#include "script/variants.h"

using script::Variant;
using script_dbus::FromDBus;
using script_dbus::Latin1;
using script_dbus::RegisterListTypes;
using script_dbus::ToDBus;

namespace {

const QString kObjectPath = QStringLiteral("/Tarvelo");
const QString kInterface = QStringLiteral("org.quorvane.Tarvelo.ITarvelo");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kException = QStringLiteral("org.quorvane.Tarvelo.Error.Exception");
const QString kBusy = QStringLiteral("org.quorvane.Tarvelo.Error.Busy");

// Whether the line names the method GetVariant (parsed as the engine
// parses it): its answer is the Variant itself. GetVariantCount and a
// text that merely holds the word are answered as text.
bool NamesGetVariant(const std::string& text)
{
    std::string line = text;
    script::TInfToPrae::NormaliseSpacing(line);
    std::vector<std::string> tokens;
    script::SplitScriptTokens(line, tokens);
    return std::find(tokens.begin(), tokens.end(), "GetVariant") != tokens.end();
}

const char* const kIntrospection = R"(  <interface name="org.quorvane.Tarvelo.ITarvelo">
    <method name="EvaluateAString">
      <arg name="Param1" type="s" direction="in"/>
      <arg name="Param2" type="v" direction="out"/>
    </method>
    <method name="SetVariant">
      <arg name="name" type="s" direction="in"/>
      <arg name="varinat1" type="v" direction="in"/>
    </method>
    <property name="Property1" type="i" access="readwrite"/>
  </interface>
)";

// Work the server's thread hands to the main thread: through the main
// thread's own queue, under a lock of the program's own, as the read-out
// hands its work (what the work reads was written before it was handed
// over); only where the main thread is known (unknown, every thread counts
// as it and the work would run here) and else through Qt's event queue.
void LaterOnMainThread(std::function<void()> work)
{
    if (platform::HasMainThreadPoster() && !platform::OnMainThread())
        platform::PostToMain(std::move(work));
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

// ---- the target ------------------------------------------------------------------

InterpreterAutomationTarget::InterpreterAutomationTarget(ScriptRunner& runner) : runner_(runner) {}

InterpreterAutomationTarget::~InterpreterAutomationTarget() = default;

script::TInter1* InterpreterAutomationTarget::EngineOf(const std::string& caller)
{
    std::unique_ptr<script::TInter1>& engine = engines_[caller];
    if (!engine)
        engine = runner_.NewCaller();
    return engine.get();
}

Variant InterpreterAutomationTarget::EvaluateAString(const script::LineQueue::Step& step, const std::string& caller,
                                                    const std::string& text)
{
    script::TInter1* const engine = EngineOf(caller);
    // The busy flag tells whether this line started timed work; a run that
    // waits for its own keeps its flag when the line started none.
    const int keptBusy = core::InterpreterBusy;
    core::InterpreterBusy = 0;
    pending_ = false;
    valueAtEnd_.reset();
    Variant v;
    try {
        if (NamesGetVariant(text)) {
            v = runner_.EvaluateToVariant(step, text, engine);
            if (v.type == script::kVtAnsiString)
                v.type = script::kVtBstr;
        } else {
            v = Variant::WideText(runner_.EvaluateToTextRaising(step, text, engine));
        }
    } catch (...) {
        core::InterpreterBusy = keptBusy;
        throw;
    }
    pending_ = core::InterpreterBusy != 0;
    const std::string failure = engine->ExecutedFailure;
    if (!failure.empty() || !pending_) {
        // Nothing goes on: the flag is the run's again.
        pending_ = false;
        core::InterpreterBusy = keptBusy;
    }
    if (!failure.empty())
        throw script::ScriptError(failure);
    // The line's result is the value its work sets at its end (the line
    // gave it on, or stored it and shows it): the answer waits for it.
    if (pending_)
        if (std::shared_ptr<script::LineValue> atEnd = engine->LineValueAtEnd();
            atEnd && (v.type == script::kVtBstr || v.type == script::kVtAnsiString) && v.text == atEnd->SoFar())
            valueAtEnd_ = std::move(atEnd);
    return v;
}

void InterpreterAutomationTarget::SetVariant(const std::string& name, const Variant& value)
{
    runner_.SetVariant(name, value);
}

bool InterpreterAutomationTarget::OnlyReads(const std::string& caller, const std::string& text)
{
    return runner_.OnlyReads(text, EngineOf(caller));
}

int ReadCallWaitSeconds(const std::string& programFolder)
{
    const core::IniFile ini(programFolder + "set/automation.ini");
    const int seconds = ini.ReadInteger("Server", "CallWaitSeconds", 20);
    return std::clamp(seconds, 1, 3600);
}

// ---- the queue both threads share -----------------------------------------------

struct AutomationServer::Shared {
    struct Call {
        quint64 id;
        QDBusMessage message;
        bool evaluate;  // EvaluateAString, else SetVariant
        std::string text;
        Variant value;
        // Its line waits, asks or changes what an image depends on: while
        // an image is being taken it waits until the image has ended.
        bool waitsForImage = false;
        // When it was queued (steady milliseconds).
        std::int64_t queuedMs = 0;
        // Its line began and was broken off until a device answers: it is
        // no longer refused as too late.
        bool begun = false;
    };
    std::mutex mutex;
    std::deque<Call> queue;
    quint64 nextId = 1;
    std::atomic<int> clients{0};
    // Clients whose call asked the program to end (under the mutex).
    QSet<QString> leaving;
    QDBusConnection connection{QString()};
    QThread thread;
    Receiver* receiver = nullptr;
    AutomationServer* server = nullptr;  // GUI thread; null once it is gone
};

// Lives on the server thread: receives, checks, converts and queues calls,
// answers the property and expired calls, and watches the clients.
class AutomationServer::Receiver final : public QDBusVirtualObject {
public:
    Receiver(std::shared_ptr<Shared> shared, int waitMs) : shared_(std::move(shared)), waitMs_(waitMs) {}

    // Whichever thread QtDBus delivers on, the work happens on the server
    // thread, where blocking questions to the bus are safe.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        QMetaObject::invokeMethod(this, [this, message] { Receive(message); }, Qt::QueuedConnection);
        return true;
    }

    QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }

    void Setup()
    {
        watcher_ = new QDBusServiceWatcher(QString(), shared_->connection,
                                           QDBusServiceWatcher::WatchForUnregistration, this);
        QObject::connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                         [this](const QString& name) { ClientLeft(name); });
    }

private:
    void Reply(const QDBusMessage& reply) { shared_->connection.send(reply); }
    void Error(const QDBusMessage& m, const QString& name, const QString& text) { Reply(m.createErrorReply(name, text)); }

    bool SameUser(const QString& sender)
    {
        if (const auto it = uids_.find(sender); it != uids_.end())
            return *it == getuid();
        QDBusConnectionInterface* bus = shared_->connection.interface();
        if (bus == nullptr)
            return false;
        const QDBusReply<uint> uid = bus->serviceUid(sender);
        if (!uid.isValid())
            return false;
        uids_.insert(sender, uid.value());
        return uid.value() == getuid();
    }

    void AddClient(const QString& sender)
    {
        if (sender.isEmpty() || clients_.contains(sender))
            return;
        clients_.insert(sender);
        watcher_->addWatchedService(sender);
        {
            std::lock_guard lock(shared_->mutex);
            shared_->clients = static_cast<int>(clients_.size());
        }
        // It may have gone before the watch stood.
        QDBusConnectionInterface* bus = shared_->connection.interface();
        if (bus != nullptr && !bus->isServiceRegistered(sender).value())
            ClientLeft(sender);
    }

    void ClientLeft(const QString& name)
    {
        if (!clients_.remove(name))
            return;
        {
            // The count and the leaving set change together: a close that
            // asks in between would count a client that asked the program
            // to end and has gone as one that still uses it.
            std::lock_guard lock(shared_->mutex);
            shared_->leaving.remove(name);
            shared_->clients = static_cast<int>(clients_.size());
        }
        watcher_->removeWatchedService(name);
        uids_.remove(name);
        {
            // Its calls not yet begun are dropped unrun: nobody hears them.
            std::lock_guard lock(shared_->mutex);
            auto& q = shared_->queue;
            q.erase(std::remove_if(q.begin(), q.end(),
                                   [&name](const Shared::Call& c) { return c.message.service() == name; }),
                    q.end());
        }
        if (clients_.isEmpty()) {
            std::shared_ptr<Shared> shared = shared_;
            LaterOnMainThread([shared] {
                if (shared->server != nullptr && shared->clients == 0)
                    emit shared->server->LastClientGone();
            });
        }
    }

    void Receive(const QDBusMessage& m)
    {
        if (!SameUser(m.service())) {
            Error(m, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                  QStringLiteral("Tarvelo takes calls from its own user only"));
            return;
        }
        const QString interface = m.interface();
        const QString member = m.member();
        const QString signature = m.signature();
        const QList<QVariant> args = m.arguments();
        if (interface == QLatin1String("org.freedesktop.DBus.Introspectable") &&
            member == QLatin1String("Introspect")) {
            Reply(m.createReply(QStringLiteral(
                "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
                "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
                "    <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method>\n"
                "  </interface>\n"
                "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
                "    <method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                "<arg type=\"v\" direction=\"out\"/></method>\n"
                "    <method name=\"Set\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                "<arg type=\"v\" direction=\"in\"/></method>\n"
                "    <method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/>"
                "<arg type=\"a{sv}\" direction=\"out\"/></method>\n"
                "  </interface>\n") + QString::fromLatin1(kIntrospection) + QStringLiteral("</node>\n")));
            return;
        }
        if (interface == kProperties) {
            AddClient(m.service());
            Properties(m, member, signature, args);
            return;
        }
        if (!interface.isEmpty() && interface != kInterface) {
            Error(m, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                  QStringLiteral("No interface ") + interface + QStringLiteral(" on /Tarvelo"));
            return;
        }
        Shared::Call call{0, m, true, {}, {}};
        if (member == QLatin1String("EvaluateAString")) {
            if (signature != QLatin1String("s")) {
                Error(m, kInvalidArgs, QStringLiteral("EvaluateAString takes one text (s), not ") + signature);
                return;
            }
            const auto text = Latin1(args[0].toString());
            if (!text) {
                Error(m, kInvalidArgs, QStringLiteral("The text holds a character outside Latin-1; nothing ran"));
                return;
            }
            call.text = *text;
            // The end asked (ExitProgram) waits for no image: it stops the
            // image, or its start routine, under way.
            call.waitsForImage = !script::TextAnswersDuringImage(call.text) && !script::LineAsksTheEnd(call.text);
        } else if (member == QLatin1String("SetVariant")) {
            if (signature != QLatin1String("sv")) {
                Error(m, kInvalidArgs, QStringLiteral("SetVariant takes a name and a value (sv), not ") + signature);
                return;
            }
            const auto name = Latin1(args[0].toString());
            // An object path the client hands over is that client's object.
            const QString sender = m.service();
            std::shared_ptr<Shared> shared = shared_;
            const auto value = FromDBus(args[1].value<QDBusVariant>().variant(),
                                        [shared, sender](const QDBusObjectPath& path) -> std::optional<Variant> {
                                            return Variant::Object(std::make_shared<DBusObject>(
                                                shared->connection, sender, path.path(), QString(), 300));
                                        });
            if (!name || !value) {
                Error(m, kInvalidArgs,
                      QStringLiteral("SetVariant takes a Latin-1 name and a basic value or an array of one; "
                                     "nothing was stored"));
                return;
            }
            // A name no line can read back would store a Variant for nobody;
            // a statement's, command's or built-in's name would be read as
            // that; a predefined Variant belongs to every client.
            if (const std::string refusal = script::VariantNameRefusal(*name); !refusal.empty()) {
                Error(m, kInvalidArgs,
                      QString::fromLatin1(refusal.c_str()) + QStringLiteral("; nothing was stored"));
                return;
            }
            call.evaluate = false;
            call.text = *name;
            call.value = *value;
            // A store changes what lines read: it waits as any change does.
            call.waitsForImage = true;
        } else {
            Error(m, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                  QStringLiteral("No method ") + member + QStringLiteral(" on ") + kInterface);
            return;
        }
        AddClient(m.service());
        Queue(std::move(call));
    }

    void Properties(const QDBusMessage& m, const QString& member, const QString& signature, const QList<QVariant>& args)
    {
        const bool ours = !args.isEmpty() && args[0].toString() == kInterface;
        if (member == QLatin1String("Get") && signature == QLatin1String("ss")) {
            if (ours && args[1].toString() == QLatin1String("Property1"))
                Reply(m.createReply(QVariant::fromValue(QDBusVariant(QVariant(0)))));
            else
                Error(m, kInvalidArgs, QStringLiteral("No such property"));
        } else if (member == QLatin1String("Set") && signature == QLatin1String("ssv")) {
            // The property keeps nothing: a write is accepted and changes nothing.
            if (ours && args[1].toString() == QLatin1String("Property1") &&
                args[2].value<QDBusVariant>().variant().metaType().id() == QMetaType::Int)
                Reply(m.createReply());
            else
                Error(m, kInvalidArgs, QStringLiteral("Property1 takes an int32 (i)"));
        } else if (member == QLatin1String("GetAll") && signature == QLatin1String("s")) {
            QVariantMap all;
            if (ours)
                all.insert(QStringLiteral("Property1"), 0);
            Reply(m.createReply(QVariant::fromValue(all)));
        } else {
            Error(m, kInvalidArgs, QStringLiteral("Unknown properties call ") + member + QStringLiteral(" (") +
                                       signature + QStringLiteral(")"));
        }
    }

    void Queue(Shared::Call call)
    {
        quint64 id;
        {
            std::lock_guard lock(shared_->mutex);
            id = call.id = shared_->nextId++;
            call.queuedMs = core::SteadyMs();
            shared_->queue.push_back(std::move(call));
        }
        std::shared_ptr<Shared> shared = shared_;
        // The GUI thread hands it to the queue of callers at its next
        // event-loop turn.
        LaterOnMainThread([shared, id] {
            if (shared->server != nullptr)
                shared->server->Arrived(id);
        });
        QTimer::singleShot(waitMs_, this, [this, id] { Expire(id); });
    }

    // Not begun in time: the client hears so, and the call never runs. A
    // call that waits for an image's end has its time counted from that
    // end: an image of any length is no reason to refuse it.
    void Expire(quint64 id)
    {
        std::optional<QDBusMessage> message;
        {
            std::lock_guard lock(shared_->mutex);
            auto& q = shared_->queue;
            const auto it = std::find_if(q.begin(), q.end(), [id](const Shared::Call& c) { return c.id == id; });
            if (it == q.end() || it->begun)
                return;
            if (it->waitsForImage) {
                const std::int64_t lastEnd = core::LastImageEndMs();
                if (core::ImageBeingTaken()) {
                    QTimer::singleShot(waitMs_, this, [this, id] { Expire(id); });
                    return;
                }
                if (lastEnd > it->queuedMs) {
                    const std::int64_t left = lastEnd + waitMs_ - core::SteadyMs();
                    if (left > 0) {
                        QTimer::singleShot(static_cast<int>(left), this, [this, id] { Expire(id); });
                        return;
                    }
                }
            }
            message = it->message;
            q.erase(it);
        }
        Error(*message, kBusy,
              QStringLiteral("Tarvelo was busy: the call was not begun within %1 s and will not run")
                  .arg(waitMs_ / 1000));
    }

    std::shared_ptr<Shared> shared_;
    int waitMs_;
    QDBusServiceWatcher* watcher_ = nullptr;
    QSet<QString> clients_;
    QHash<QString, uint> uids_;
};

// ---- the server --------------------------------------------------------------

AutomationServer::AutomationServer(AutomationTarget& target, AutomationServerOptions options, QObject* parent)
    : QObject(parent), target_(target), options_(std::move(options)), shared_(std::make_shared<Shared>())
{
    RegisterListTypes();
    shared_->server = this;
    // Calls that waited for an image's end begin once it has ended, in
    // their order, from the event loop.
    imageEndListener_ = core::AddImageEndListener([this] {
        QMetaObject::invokeMethod(this, [this] {
            std::vector<quint64> deferred = std::move(afterImage_);
            afterImage_.clear();
            for (const quint64 id : deferred)
                Arrived(id);
        }, Qt::QueuedConnection);
    });
    static std::atomic<int> serial{0};
    connectionName_ = QStringLiteral("tarvelo-automation-%1").arg(++serial);
}

namespace {

// Why a line was broken off by the session's end: its signal named.
std::string BrokenOffBySignal(const std::string& text)
{
    // Ended by ExitProgram or the window's close, no signal is named.
    if (core::EndingSignal() == 0)
        return text + ": broken off, Tarvelo ends";
    return text + ": broken off, Tarvelo ends on " + core::EndingSignalName();
}

} // namespace

AutomationServer::~AutomationServer()
{
    core::RemoveImageEndListener(imageEndListener_);
    shared_->server = nullptr;
    // A call whose work is under way is answered before the server goes,
    // and so is every call that still waits its turn.
    if (script::LineQueue::HeldBy(this))
        script::LineQueue::TimedWorkEnded();
    std::deque<Shared::Call> unbegun;
    {
        std::lock_guard lock(shared_->mutex);
        unbegun.swap(shared_->queue);
    }
    for (const Shared::Call& call : unbegun) {
        // A line that began and waits for its device's answer was broken off.
        if (call.begun)
            core::SetClientLineBrokenOff(true);
        shared_->connection.send(
            call.begun ? call.message.createErrorReply(kException, QString::fromStdString(BrokenOffBySignal(call.text)))
                       : call.message.createErrorReply(
                             kBusy, QStringLiteral("Tarvelo ended before the call's turn came; it did not run")));
    }
    if (started_) {
        core::SetAutomationExitHook({});
        // Replies sent go out before the connection closes: the bus answers
        // this ping only after everything queued before it.
        shared_->connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                QStringLiteral("/org/freedesktop/DBus"),
                                                                QStringLiteral("org.freedesktop.DBus.Peer"),
                                                                QStringLiteral("Ping")),
                                 QDBus::Block, 5000);
    }
    if (shared_->thread.isRunning()) {
        shared_->connection.unregisterService(QString::fromLatin1(script::kAutomationServiceName));
        shared_->connection.unregisterObject(kObjectPath);
        // The receiver goes on its own thread, as that thread ends.
        QMetaObject::invokeMethod(shared_->receiver, "deleteLater", Qt::QueuedConnection);
        shared_->receiver = nullptr;
        shared_->thread.quit();
        shared_->thread.wait();
    }
    QDBusConnection::disconnectFromBus(connectionName_);
}

bool AutomationServer::Start()
{
    shared_->connection = options_.busAddress.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                              : QDBusConnection::connectToBus(options_.busAddress, connectionName_);
    if (!shared_->connection.isConnected()) {
        problem_ = "no D-Bus session bus: " + shared_->connection.lastError().message().toStdString();
        return false;
    }
    shared_->thread.setObjectName(QStringLiteral("automation server"));
    // The receiver is set up here and handed to its thread before that
    // thread starts: all it reads of its setup was written before the
    // thread began, and nothing waits across threads for it.
    auto* receiver = new Receiver(shared_, options_.callWaitSeconds * 1000);
    receiver->Setup();
    receiver->moveToThread(&shared_->thread);
    shared_->receiver = receiver;
    shared_->thread.start();
    if (!shared_->connection.registerVirtualObject(kObjectPath, receiver, QDBusConnection::SingleNode)) {
        problem_ = "the object /Tarvelo cannot be put on the bus";
        return false;
    }
    if (!shared_->connection.registerService(QString::fromLatin1(script::kAutomationServiceName))) {
        problem_ = std::string("the name ") + script::kAutomationServiceName +
                   " is owned by another program (a second Tarvelo?): this one runs without an automation server";
        shared_->connection.unregisterObject(kObjectPath);
        return false;
    }
    started_ = true;
    core::SetAutomationExitHook([this] { ExitRequested(); });
    return true;
}

int AutomationServer::ClientCount() const { return shared_->clients; }

int AutomationServer::ClientsStillUsing() const
{
    std::lock_guard lock(shared_->mutex);
    return std::max(0, shared_->clients - static_cast<int>(shared_->leaving.size()));
}

void AutomationServer::ExitRequested()
{
    // Only a client's own line; a command file's ExitProgram asks as before.
    if (current_.isEmpty())
        return;
    exitAsked_ = true;
    core::SetClientEndRequest("ExitProgram of automation client " + current_.toStdString() + " (its line \"" +
                              currentText_ + "\")");
    std::lock_guard lock(shared_->mutex);
    shared_->leaving.insert(current_);
}

int AutomationServer::QueuedCalls() const
{
    std::lock_guard lock(shared_->mutex);
    return static_cast<int>(shared_->queue.size());
}

void AutomationServer::SetReady(bool ready)
{
    ready_ = ready;
    if (!ready_)
        return;
    // The calls that came during the start-up take their turns in the order
    // they came.
    std::vector<quint64> held = std::move(heldCalls_);
    heldCalls_.clear();
    for (const quint64 id : held)
        Arrived(id);
}

void AutomationServer::Arrived(quint64 id)
{
    if (!ready_) {
        heldCalls_.push_back(id);
        return;
    }
    std::string text;
    bool evaluate = false;
    QString sender;
    {
        std::lock_guard lock(shared_->mutex);
        const auto it = std::find_if(shared_->queue.begin(), shared_->queue.end(),
                                     [id](const Shared::Call& c) { return c.id == id; });
        if (it == shared_->queue.end())
            return;  // refused as too late, or its client has gone
        text = it->text;
        evaluate = it->evaluate;
        sender = it->message.service();
    }
    std::shared_ptr<Shared> shared = shared_;
    script::LineQueue::Line line{
        sender.toStdString(), evaluate ? text : "SetVariant " + text,
        [shared, id](const script::LineQueue::Step& step) {
            return shared->server ? shared->server->RunCall(step, id) : script::LineQueue::Then{};
        },
        [shared, id] { return shared->server && shared->server->StillAsked(id); },
        // The program ends before the call's turn: its client hears that it
        // did not run, now rather than when the server goes.
        [shared, id, text](const std::string& why) {
            QDBusMessage message;
            {
                std::lock_guard lock(shared->mutex);
                const auto it = std::find_if(shared->queue.begin(), shared->queue.end(),
                                             [id](const Shared::Call& c) { return c.id == id; });
                if (it == shared->queue.end())
                    return;
                message = it->message;
                shared->queue.erase(it);
            }
            shared->connection.send(message.createErrorReply(kBusy, QString::fromStdString(text + ": " + why)));
        }};
    // A client's ExitProgram is the end asked: it does not wait behind
    // another caller's timed work (a wait, a device's answer), it ends it.
    if (evaluate && script::LineQueue::HeldForTimedWork() && !script::LineQueue::LineRunning() &&
        script::LineAsksTheEnd(text)) {
        script::LineQueue::AnswerAtOnce(std::move(line));
        return;
    }
    // A call that only reads is answered now, beside a line that runs or
    // an image; the others wait their turn.
    if (evaluate && (script::LineQueue::Busy() || core::ImageBeingTaken()) && target_.OnlyReads(sender.toStdString(), text))
        script::LineQueue::AnswerAtOnce(std::move(line));
    else
        script::LineQueue::Ask(std::move(line));
}

bool AutomationServer::StillAsked(quint64 id)
{
    std::lock_guard lock(shared_->mutex);
    const auto it = std::find_if(shared_->queue.begin(), shared_->queue.end(),
                                 [id](const Shared::Call& c) { return c.id == id; });
    if (it == shared_->queue.end())
        return false;
    // An image taken by hand: a call that depends on it begins after its
    // end, in a turn it asks for then.
    if (it->waitsForImage && core::ImageBeingTaken() && !(it->evaluate && target_.OnlyReads(it->message.service().toStdString(), it->text))) {
        afterImage_.push_back(id);
        return false;
    }
    return true;
}

script::LineQueue::Then AutomationServer::RunCall(const script::LineQueue::Step& step, quint64 id)
{
    Shared::Call call;
    {
        std::lock_guard lock(shared_->mutex);
        auto& q = shared_->queue;
        const auto it = std::find_if(q.begin(), q.end(), [id](const Shared::Call& c) { return c.id == id; });
        if (it == q.end())
            return {};
        call = std::move(*it);
        q.erase(it);
    }
    // A call that answers at once inside a line that turns the loop has its
    // own sender.
    const QString outerCaller = current_;
    const bool outerExit = exitAsked_;
    const std::string outerText = currentText_;
    current_ = call.message.service();
    currentText_ = call.text;
    exitAsked_ = false;
    QDBusMessage reply;
    bool timed = false;
    Variant result;
    std::shared_ptr<script::LineValue> valueAtEnd;
    const bool endingBefore = core::SessionEnding();
    try {
        if (call.evaluate) {
            result = target_.EvaluateAString(step, current_.toStdString(), call.text);
            valueAtEnd = target_.ValueAtWorkEnd();
            // A line that asked the program to end is answered now: the end
            // comes after the reply.
            timed = target_.TimedWorkPending() && !exitAsked_;
            if (target_.TimedWorkPending() && exitAsked_)
                core::InterpreterBusy = 0;
            const QVariant out = ToDBus(result);
            reply = out.isValid()
                        ? call.message.createReply(QVariant::fromValue(QDBusVariant(out)))
                        : call.message.createErrorReply(kInvalidArgs,
                                                        QStringLiteral("The result has a type D-Bus cannot carry"));
        } else {
            target_.SetVariant(call.text, call.value);
            reply = call.message.createReply();
        }
    } catch (const script::ScriptError& error) {
        reply = call.message.createErrorReply(kException, QString::fromLatin1(error.what()));
    }
    // The line that asked the end is answered as it ran: the end is its work.
    const bool lineAskedEnd = exitAsked_;
    current_ = outerCaller;
    currentText_ = outerText;
    exitAsked_ = outerExit;
    if (script::LineQueue::RunsAgain()) {
        // Broken off until a device answers: the call runs again then, and
        // that run answers it.
        std::lock_guard lock(shared_->mutex);
        call.begun = true;
        shared_->queue.push_front(std::move(call));
        return {};
    }
    std::shared_ptr<Shared> shared = shared_;
    if (!timed) {
        // Broken off by the session's end: no success for a line that did
        // not do its work.
        if (!endingBefore && !lineAskedEnd && core::SessionEnding() && reply.type() == QDBusMessage::ReplyMessage)
            reply = call.message.createErrorReply(kException, QString::fromStdString(BrokenOffBySignal(call.text)));
        return [shared, reply] { shared->connection.send(reply); };
    }
    // The line runs until its work has ended: the queue stays held, the
    // answer waits for that end, and the next line comes after it. Work
    // that fails its line at its end (an image that is not whole, a wait
    // broken off by the session's end) answers with that failure, as a
    // line that failed at once does.
    // The line's value that its work sets at its end (an image line's file
    // created last) is the answer's, unless the line had no value to give.
    if (reply.type() != QDBusMessage::ReplyMessage)
        valueAtEnd.reset();
    return [shared, reply, message = call.message, text = call.text, result, valueAtEnd] {
        script::LineQueue::HoldForTimedWork(
            [shared, reply, message, text, result, valueAtEnd](const std::string& failure) {
                core::InterpreterBusy = 0;
                std::string why = failure;
                if (why.empty() && core::SessionEnding())
                    why = BrokenOffBySignal(text);
                if (core::SessionEnding())
                    core::SetClientLineBrokenOff(true);
                QDBusMessage answer = reply;
                if (why.empty() && valueAtEnd && valueAtEnd->Ended()) {
                    Variant atEnd = result;
                    atEnd.text = valueAtEnd->Value();
                    answer = message.createReply(QVariant::fromValue(QDBusVariant(ToDBus(atEnd))));
                }
                shared->connection.send(why.empty() ? answer
                                                    : message.createErrorReply(kException, QString::fromStdString(why)));
            },
            shared->server);
    };
}

// ---- the program's session -------------------------------------------------------

AutomationSession::AutomationSession(ScriptRunner& runner, const std::vector<std::string>& arguments,
                                     std::function<bool()> endingBySignal, QString busAddress, QObject* parent)
    : QObject(parent), target_(runner), endingBySignal_(std::move(endingBySignal))
{
    // Scripts make automation objects whether or not the server runs.
    resolver_ = std::make_unique<ProgramObjectResolver>(platform::ProgramFolder());
    script::InstallObjectResolver(resolver_.get());
    const script::AutomationSwitches switches = script::ReadAutomationSwitches(arguments);
    AutomationServerOptions options;
    options.callWaitSeconds = ReadCallWaitSeconds(platform::ProgramFolder());
    options.busAddress = std::move(busAddress);
    server_ = std::make_unique<AutomationServer>(target_, options);
    const bool started = server_->Start();
    // The activation file is the session bus's; a private bus reads none.
    // Only a program that holds the name writes it: a night without a bus
    // (a cron job) would otherwise name its own folder for the desktop's
    // bus to start the program in.
    if (started && options.busAddress.isEmpty())
        script::WriteServiceFileAfterClaim(arguments);
    if (!started) {
        const std::string text = " Automation server not started: " + server_->Problem();
        core::WriteProgramMessage(text);
        std::fprintf(stderr, "Tarvelo:%s\n", text.c_str());
        server_.reset();
        return;
    }
    if (switches.automation)
        connect(server_.get(), &AutomationServer::LastClientGone, this, [this] {
            quitting_ = true;
            QCoreApplication::exit(0);
        });
    core::SetAutomationCloseCheck([this] { return CloseAllowed(); });
}

AutomationSession::~AutomationSession()
{
    core::SetAutomationCloseCheck({});
    script::InstallObjectResolver(nullptr);
}

void AutomationSession::HoldCallsUntilStarted()
{
    if (server_)
        server_->SetReady(false);
}

void AutomationSession::ProgramStarted()
{
    if (server_)
        server_->SetReady(true);
}

bool AutomationSession::CloseAllowed()
{
    if (quitting_ || !server_ || server_->ClientsStillUsing() == 0 || (endingBySignal_ && endingBySignal_()))
        return true;
    if (nobodyToAsk_) {
        // The question would take its safe answer (No) and the program would
        // run on with nobody to end it.
        const std::string text = " Automation clients were still connected (" +
                                 std::to_string(server_->ClientsStillUsing()) +
                                 "); Tarvelo ends all the same: nobody is there to answer the question";
        core::WriteProgramMessage(text);
        std::fprintf(stderr, "Tarvelo:%s\n", text.c_str());
        std::fflush(stderr);
        return true;
    }
    return core::MessageDlg("Automation clients still use Tarvelo. Ending it now may make them fail.\n\n"
                            "End Tarvelo all the same?",
                            platform::DialogKind::Warning, platform::DialogButtons::YesNoDefaultNo) == platform::IDYES;
}

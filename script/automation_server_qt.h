#pragma once
// The automation server: other programs of the user drive Tarvelo through
// its interpreter over the D-Bus session bus.
//
//   name org.quorvane.Tarvelo, object /Tarvelo,
//   interface org.quorvane.Tarvelo.ITarvelo:
//     EvaluateAString(s Param1) -> v Param2
//     SetVariant(s name, v varinat1)
//     property Property1 (i, read-write; reads 0, a write changes nothing)
//
// A line's ScriptError goes back as org.quorvane.Tarvelo.Error.Exception
// with its message; errors a line reports the ordinary way (codes, the
// error list) give a normal reply. Values the server cannot carry, a text
// with a character outside Latin-1 (the interpreter's bytes), a wrong
// signature: org.freedesktop.DBus.Error.InvalidArgs, and nothing runs.
// Only the session bus, never the system bus or TCP: a line can start a
// program. A caller of another Unix user is refused.
//
// Threads: a server thread of its own receives calls, checks and converts
// them and queues them; it touches no widget and no interpreter state. The
// GUI thread begins each queued call at its next event-loop turn, so a
// call also runs nested inside a line that turns the loop (the engine
// keeps the outer line's state). A call not begun within
// `callWaitSeconds` gets org.quorvane.Tarvelo.Error.Busy and never runs;
// a begun call runs to its end.
//
// Clients are the callers' unique names, watched until they leave the bus;
// LastClientGone is emitted on the GUI thread when the last one has left.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace script {
struct Variant;
class ObjectResolver;
}
class TInterpreterForm1;

// Who runs the calls (on the GUI thread). Both raise ScriptError.
class AutomationTarget {
public:
    virtual ~AutomationTarget() = default;
    // The text's result: a Variant for a text holding "GetVariant", else
    // the result text (as a wide text).
    virtual script::Variant EvaluateAString(const std::string& text) = 0;
    virtual void SetVariant(const std::string& name, const script::Variant& value) = 0;
};

// The interpreter window as the target.
class InterpreterAutomationTarget final : public AutomationTarget {
public:
    explicit InterpreterAutomationTarget(TInterpreterForm1& window) : window_(window) {}
    script::Variant EvaluateAString(const std::string& text) override;
    void SetVariant(const std::string& name, const script::Variant& value) override;

private:
    TInterpreterForm1& window_;
};

struct AutomationServerOptions {
    // The bus to serve on: empty for the user's session bus; tests give the
    // address of a private one.
    QString busAddress;
    int callWaitSeconds = 20;
};

// [Server] CallWaitSeconds of set/automation.ini in the program folder
// (default 20, under the bus's 25 s default client time-out).
int ReadCallWaitSeconds(const std::string& programFolder);

class AutomationServer : public QObject {
    Q_OBJECT
public:
    AutomationServer(AutomationTarget& target, AutomationServerOptions options, QObject* parent = nullptr);
    ~AutomationServer() override;

    // Connects, puts the object on the bus and claims the name. False with
    // Problem() when it cannot (no session bus, the name owned by another
    // program); the program then runs without a server.
    bool Start();
    const std::string& Problem() const { return problem_; }
    int ClientCount() const;
    // Calls received and not yet begun.
    int QueuedCalls() const;

signals:
    void LastClientGone();

private:
    struct Shared;
    class Receiver;
    void BeginNext();

    AutomationTarget& target_;
    AutomationServerOptions options_;
    std::shared_ptr<Shared> shared_;
    std::string problem_;
    QString connectionName_;
};

// The server as the program runs it: claimed once the interpreter window
// exists (a second instance runs without one and logs why); with the
// AUTOMATION switch the program quits as a posted quit does (windows freed
// in order, settings saved, no close question) once its last client has
// gone; a user's close while clients are present asks first, unless the
// session ends by a signal (`endingBySignal`).
class AutomationSession : public QObject {
    Q_OBJECT
public:
    AutomationSession(TInterpreterForm1& window, const std::vector<std::string>& arguments,
                      std::function<bool()> endingBySignal, QString busAddress = {}, QObject* parent = nullptr);
    ~AutomationSession() override;
    AutomationServer* Server() { return server_.get(); }

private:
    bool CloseAllowed();

    InterpreterAutomationTarget target_;
    std::unique_ptr<script::ObjectResolver> resolver_;
    std::unique_ptr<AutomationServer> server_;
    std::function<bool()> endingBySignal_;
    bool quitting_ = false;
};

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
// A line's ScriptError, and a line whose command failed (no image taken,
// a program not started), go back as org.quorvane.Tarvelo.Error.Exception
// with the message; warnings a line reports the ordinary way (codes, the
// error list) give a normal reply. A line that starts timed work (a wait,
// an exposure) is answered when that work has ended; meanwhile other calls
// wait their turn. A line the session's end broke off (a signal) is an
// Exception that names the signal. A call whose line asks the program to end (ExitProgram)
// is answered first; its client no longer counts as one still using the
// program. Values the server cannot carry, a text
// with a character outside Latin-1 (the interpreter's bytes), a SetVariant
// name that is empty or holds blanks (no line could read it back), a wrong
// signature: org.freedesktop.DBus.Error.InvalidArgs, and nothing runs.
// Only the session bus, never the system bus or TCP: a line can start a
// program. A caller of another Unix user is refused.
//
// Threads: a server thread of its own receives calls, checks and converts
// them and queues them; it touches no widget and no interpreter state. The
// GUI thread hands each call, as it comes, to the queue of callers
// (script/line_queue_qt.h), which runs it in its turn: one line at a time,
// first come first served, the command file's and every client's; a call
// whose text only reads (every command it names answers at once, no jump,
// a Variant read) is answered at once, also while another line runs. A
// call not begun within `callWaitSeconds` gets
// org.quorvane.Tarvelo.Error.Busy and never runs; the calls of a client
// that has left the bus are dropped unrun; a begun call runs to its end
// and is answered then; calls still waiting when the server ends are
// answered Busy.
//
// Clients are the callers' unique names, watched until they leave the bus;
// LastClientGone is emitted on the GUI thread when the last one has left.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/line_queue_qt.h"
#include "script/line_value.h"

namespace script {
class TInter1;
struct Variant;
class ObjectResolver;
}
class ScriptRunner;

// Who runs the calls (on the GUI thread). Both raise ScriptError.
class AutomationTarget {
public:
    virtual ~AutomationTarget() = default;
    // The text's result, run in the queue's step for `caller` (a client's
    // unique name on the bus, whose own lines these are): a Variant for a
    // text holding "GetVariant", else the result text (as a wide text).
    virtual script::Variant EvaluateAString(const script::LineQueue::Step& step, const std::string& caller,
                                            const std::string& text) = 0;
    virtual void SetVariant(const std::string& name, const script::Variant& value) = 0;
    // Whether the last EvaluateAString left timed work going (a wait, an
    // exposure on a timer): its call is answered once the work has ended
    // (the queue of callers hears that end).
    virtual bool TimedWorkPending() const { return false; }
    // When the last EvaluateAString's result is the value its work sets at
    // its end (an image line: the file created last), that value; its call
    // is answered with it. nullptr: the result stands.
    virtual std::shared_ptr<script::LineValue> ValueAtWorkEnd() const { return nullptr; }
    // Whether the text only reads as a line of `caller`, with the engine's
    // names (a variable read, a Variant read by a method that only reads
    // it): it is answered at once. Asked on the GUI thread only.
    virtual bool OnlyReads(const std::string& /*caller*/, const std::string& /*text*/) { return false; }
};

// The script runner as the target.
// A line that failed (a command that could not do its work, the
// interpreter's LineFailure) raises ScriptError with its message. A line
// that started timed work (it set InterpreterBusy) counts as pending until
// the work's end (InterpreterScriptHost). Each client's lines run in an
// engine of its own on the program (its position, jumps, loops, program
// lines, loaded file, infix mode and end): its goto, gosub,
// returnfromgosub, LoadComFile, inf1 or end never moves the command file.
class InterpreterAutomationTarget final : public AutomationTarget {
public:
    explicit InterpreterAutomationTarget(ScriptRunner& runner);
    ~InterpreterAutomationTarget() override;
    script::Variant EvaluateAString(const script::LineQueue::Step& step, const std::string& caller,
                                    const std::string& text) override;
    void SetVariant(const std::string& name, const script::Variant& value) override;
    bool TimedWorkPending() const override { return pending_; }
    std::shared_ptr<script::LineValue> ValueAtWorkEnd() const override { return valueAtEnd_; }
    bool OnlyReads(const std::string& caller, const std::string& text) override;

private:
    // The client's engine, made at its first call.
    script::TInter1* EngineOf(const std::string& caller);
    ScriptRunner& runner_;
    bool pending_ = false;
    std::shared_ptr<script::LineValue> valueAtEnd_;
    std::map<std::string, std::unique_ptr<script::TInter1>> engines_;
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
    // Clients less those whose call asked the program to end.
    int ClientsStillUsing() const;
    // Calls received and not yet begun.
    int QueuedCalls() const;
    // While the program's start-up has not finished (the camera not linked
    // yet) calls wait as they wait for their turn, within callWaitSeconds,
    // and then run in their order: an early call would get what an
    // unfinished start-up has (no camera, no temperature). Ready unless
    // told otherwise.
    void SetReady(bool ready);

signals:
    void LastClientGone();

private:
    struct Shared;
    class Receiver;
    // A call has come: it is handed to the queue of callers (or answered at
    // once when it only reads).
    void Arrived(quint64 id);
    // The call still waits for its turn (not refused, its client there).
    bool StillAsked(quint64 id);
    script::LineQueue::Then RunCall(const script::LineQueue::Step& step, quint64 id);
    void ExitRequested();

    AutomationTarget& target_;
    AutomationServerOptions options_;
    std::shared_ptr<Shared> shared_;
    std::string problem_;
    QString connectionName_;
    bool started_ = false;
    // The sender of the call that runs, and whether its line asked to end.
    QString current_;
    std::string currentText_;
    bool exitAsked_ = false;
    // Calls that came before the start-up had finished, handed on after it.
    std::vector<quint64> heldCalls_;
    // Calls whose turn came while an image taken by hand ran: handed on
    // again after its end.
    std::vector<quint64> afterImage_;
    bool ready_ = true;
    int imageEndListener_ = 0;
};

// The server as the program runs it: claimed once the script runner
// exists (a second instance runs without one and logs why); with the
// AUTOMATION switch the program quits as a posted quit does (windows freed
// in order, settings saved, no close question) once its last client has
// gone; a user's close while clients are present asks first, unless the
// session ends by a signal (`endingBySignal`) or nobody is there to answer
// (an unattended command file, whose end is the program's: the program
// ends and stderr says clients were connected).
class AutomationSession : public QObject {
    Q_OBJECT
public:
    AutomationSession(ScriptRunner& runner, const std::vector<std::string>& arguments,
                      std::function<bool()> endingBySignal, QString busAddress = {}, QObject* parent = nullptr);
    ~AutomationSession() override;
    AutomationServer* Server() { return server_.get(); }
    // The program's start-up is under way: calls wait until ProgramStarted.
    void HoldCallsUntilStarted();
    void ProgramStarted();
    // Nobody answers the close question: a close always ends the program.
    void SetNobodyToAsk(bool nobody) { nobodyToAsk_ = nobody; }

private:
    bool CloseAllowed();

    InterpreterAutomationTarget target_;
    std::unique_ptr<script::ObjectResolver> resolver_;
    std::unique_ptr<AutomationServer> server_;
    std::function<bool()> endingBySignal_;
    bool quitting_ = false;
    bool nobodyToAsk_ = false;
};

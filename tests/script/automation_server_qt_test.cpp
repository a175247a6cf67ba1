// The automation server on a private session bus (a dbus-daemon of this
// test, on a socket in a temporary folder, stopped here and ending with
// this process), with the interpreter window as its target. Clients are
// gdbus (an independent client) and QtDBus; every call is made without
// blocking the GUI thread, which has to begin the queued calls.
#include "script/automation_server_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QThread>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLabel>
#include <QLineEdit>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <thread>

#include "core/caller.h"
#include "core/automation_clients.h"
#include "core/ending_signal.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "script/automation_methods.h"
#include "script/command_table.h"
#include "script/object_resolver_qt.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/line_queue_qt.h"
#include "script/script_host_qt.h"
#include "script/variants.h"
#include "platform/notifier.h"
#include "tests/qt_application.h"
#include "platform/main_thread_qt.h"
#include "tests/private_bus.h"
#include "tests/queued_line.h"
#include "tests/spawned_process.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

// Spins the GUI thread's loop until `done` or `ms` have passed.
template <class Done>
bool SpinUntil(Done done, int ms = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// "TurnLoop" turns the event loop as a drift-scan line does until the
// test's nested call has its answer, and looks at the quiet flag then.
// "NoImage" is a command that could not do its work, as a refused image;
// "WaitForSec s" is timed work that lets the script go on from a timer, as
// the program's waits do; "ExitProgram" asks for the end as the program's does
// (busy, then the request); "Mark X" notes X in the order the lines ran.
class LoopLayer : public script::CommandExecutor {
public:
    std::string Execute(const std::string& name, const std::vector<std::string>& args) override
    {
        if (name == "TurnLoop" && turn) {
            SpinUntil(turn);
            quietAfterNestedCall = core::Quiet() ? 1 : 0;
        }
        if (name == "NoImage") {
            // The line of the caller whose command this is, as the
            // program's command layer fails it.
            engine->Running().FailLine("NoImage, line 0: no image was taken");
            return "/images/earlier.fit";
        }
        if (name == "WaitForSec") {
            core::InterpreterBusy = 1;
            ++waitsBegun;
            QTimer::singleShot(static_cast<int>(std::stod(args[0]) * 1000), &timers, [] {
                core::CurrentScriptHost().ContinueRunLoop();
            });
            return args[0];
        }
        if (name == "Mark") {
            marks.push_back(args[0]);
            return args[0];
        }
        if (name == "ExitProgram") {
            core::InterpreterBusy = 1;
            core::AutomationExitRequested();
            return "";
        }
        return args.empty() ? "0" : args[0];
    }
    std::function<bool()> turn;
    int quietAfterNestedCall = -1;
    script::TInter1* engine = nullptr;
    int waitsBegun = 0;
    // What each "Mark X" line said, in the order they ran.
    std::vector<std::string> marks;
    // A wait's timer goes with the layer: it resumes no later test's run.
    QObject timers;
};

// Another program's object on the bus (interface test.Peer: Echo s->s,
// Twice i->i, Fail, Silent that never replies, property Level i),
// answering on QtDBus's own thread.
class PeerObject : public QDBusVirtualObject {
public:
    int Level() const { return level_; }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override
    {
        const QString member = m.member();
        const QList<QVariant> args = m.arguments();
        if (member == QLatin1String("Echo") && m.signature() == QLatin1String("s"))
            bus.send(m.createReply(args[0]));
        else if (member == QLatin1String("Twice") && m.signature() == QLatin1String("i"))
            bus.send(m.createReply(2 * args[0].toInt()));
        else if (member == QLatin1String("Fail"))
            bus.send(m.createErrorReply(QStringLiteral("test.Peer.Error.Jammed"), QStringLiteral("the focuser is jammed")));
        else if (member == QLatin1String("Silent"))
            return true;
        else if (member == QLatin1String("Get") && args.size() == 2 && args[1].toString() == QLatin1String("Level"))
            bus.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant(level_.load())))));
        else if (member == QLatin1String("Set") && args.size() == 3 && args[1].toString() == QLatin1String("Level")) {
            level_ = args[2].value<QDBusVariant>().variant().toInt();
            bus.send(m.createReply());
        } else
            bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                        QStringLiteral("no such call ") + member + QStringLiteral(" (") + m.signature() + QStringLiteral(")")));
        return true;
    }

private:
    std::atomic<int> level_{0};
};

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class AutomationServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        daemon_ = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        gdbus_ = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
        if (daemon_.isEmpty() || gdbus_.isEmpty())
            GTEST_SKIP() << "dbus-daemon or gdbus is not installed";
        StartBus();
        // The server's thread hands its calls to the main thread as in the
        // program: through the main thread's own queue and waker.
        waker_ = std::make_unique<platform::MainThreadWakerQt>();
        folder_ = test_support::FreshOutputFolder(test_support::CurrentTestName());
        script::WriteCommandTableFileIfMissing(folder_ + "command/command.dat");
        std::ofstream(folder_ + "command/command.dat", std::ios::app) << "TurnLoop=1\r\nNoImage=0\r\nMark=1\r\n";
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
        core::NoMessagesSetting = 0;
        runner_ = std::make_unique<ScriptRunner>(folder_);
        form_ = std::make_unique<TInterpreterForm1>(*runner_);
        InterpreterForm1 = form_.get();
        auto layer = std::make_unique<LoopLayer>();
        layer_ = layer.get();
        layer_->engine = &runner_->Interpreter();
        runner_->SetCommandLayer(std::move(layer));
        target_ = std::make_unique<InterpreterAutomationTarget>(*runner_);
        ASSERT_NO_FATAL_FAILURE(StartServer(1));
        transcript_.open(test_support::OutputFolder("automation_server") + test_support::CurrentTestName() + ".txt");
    }

    void TearDown() override
    {
        server_.reset();
        // The next test's bus is another: its client connects anew.
        client_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("test-client"));
        target_.reset();
        InterpreterForm1 = nullptr;
        form_.reset();
        runner_.reset();
        core::InterpreterActive = 0;
        core::NoMessagesSetting = 0;
        waker_.reset();
        bus_.Stop();
    }

    // The server on the test's bus (in place of one started before), calls
    // waiting their turn at most `callWaitSeconds`.
    void StartServer(int callWaitSeconds)
    {
        server_.reset();
        AutomationServerOptions options;
        options.busAddress = address_;
        options.callWaitSeconds = callWaitSeconds;
        server_ = std::make_unique<AutomationServer>(*target_, options);
        ASSERT_TRUE(server_->Start()) << server_->Problem();
    }

    void StartBus()
    {
        bus_.Start(daemon_);
        address_ = bus_.Address();
    }

    // Starts gdbus on the private bus; the GUI thread stays free.
    std::unique_ptr<test_support::SpawnedProcess> StartGdbus(const QStringList& tail)
    {
        std::vector<std::string> args{"call", "--address", address_.toStdString(), "--dest", "org.quorvane.Tarvelo",
                                      "--object-path", "/Tarvelo", "--timeout", "20"};
        for (const QString& a : tail)
            args.push_back(a.toStdString());
        return std::make_unique<test_support::SpawnedProcess>(gdbus_.toStdString(), args);
    }

    Outcome Finish(test_support::SpawnedProcess& p, const QStringList& tail)
    {
        SpinUntil([&] { return !p.Running(); });
        Outcome o;
        o.exitCode = p.ExitCode();
        o.out = QString::fromUtf8(p.Out()).trimmed().toStdString();
        o.err = QString::fromUtf8(p.Err()).trimmed().toStdString();
        transcript_ << "$ gdbus call ... " << tail.join(QLatin1Char(' ')).toStdString() << "\n"
                    << o.out << (o.err.empty() ? "" : "\n" + o.err) << "\n\n";
        transcript_.flush();
        return o;
    }

    // The session ends on SIGTERM while the call runs: the server goes,
    // and the call's answer is what its caller got.
    Outcome EndOnSigterm(test_support::SpawnedProcess& p, const QStringList& tail)
    {
        core::SetEndingSignal(SIGTERM);
        core::SetSessionEnding(true);
        server_.reset();
        const Outcome o = Finish(p, tail);
        core::SetSessionEnding(false);
        core::SetEndingSignal(0);
        core::InterpreterBusy = 0;
        return o;
    }

    Outcome Gdbus(const QStringList& tail)
    {
        auto p = StartGdbus(tail);
        return Finish(*p, tail);
    }

    Outcome Evaluate(const QString& text)
    {
        return Gdbus({QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.EvaluateAString"), text});
    }

    // A QtDBus call from this thread, answered while the loop turns.
    QDBusMessage QtCall(const QString& interface, const QString& member, const QList<QVariant>& args)
    {
        if (!client_.isConnected())
            client_ = QDBusConnection::connectToBus(address_, QStringLiteral("test-client"));
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.quorvane.Tarvelo"),
                                                        QStringLiteral("/Tarvelo"), interface, member);
        m.setArguments(args);
        QDBusPendingCall pending = client_.asyncCall(m, 20000);
        SpinUntil([&] { return pending.isFinished(); });
        return pending.reply();
    }

    script::TVariantList& Store() { return dynamic_cast<script::TVariantList&>(*runner_->Interpreter().Variants); }

    QString daemon_, gdbus_, address_;
    private_bus::PrivateBus bus_;
    QDBusConnection client_{QString()};
    std::string folder_;
    std::unique_ptr<ScriptRunner> runner_;
    std::unique_ptr<TInterpreterForm1> form_;
    LoopLayer* layer_ = nullptr;
    std::unique_ptr<InterpreterAutomationTarget> target_;
    std::unique_ptr<AutomationServer> server_;
    std::unique_ptr<platform::MainThreadWakerQt> waker_;
    std::ofstream transcript_;
};

class DBusObjects : public AutomationServerTest {
protected:
    void SetUp() override
    {
        AutomationServerTest::SetUp();
        if (IsSkipped())
            return;
        peer_ = std::make_unique<PeerObject>();
        peer_->moveToThread(&peerThread_);
        peerThread_.start();
        peerBus_ = QDBusConnection::connectToBus(address_, QStringLiteral("test-peer"));
        ASSERT_TRUE(peerBus_.registerVirtualObject(QStringLiteral("/peer"), peer_.get()));
        ASSERT_TRUE(peerBus_.registerService(QStringLiteral("test.peer")));
        resolver_ = std::make_unique<ProgramObjectResolver>(folder_, address_.toStdString());
        script::InstallObjectResolver(resolver_.get());
        // The program's host: a line waits for its device call as its
        // timed work.
        host_ = std::make_unique<InterpreterScriptHost>(*runner_, nullptr);
        core::InstallScriptHost(host_.get());
    }
    void TearDown() override
    {
        core::InstallScriptHost(nullptr);
        host_.reset();
        script::InstallObjectResolver(nullptr);
        // Objects in Variants hold the resolver's connection: gone first.
        if (form_)
            runner_->Interpreter().InitAll();
        resolver_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("test-peer"));
        peerThread_.quit();
        peerThread_.wait();
        peer_.reset();
        AutomationServerTest::TearDown();
    }
    // A line of a caller that waits for it (a call breaks it off, and it
    // runs again with the answer).
    std::string Run(const std::string& line)
    {
        return queued_line::Run(
            [&](const script::LineQueue::Step& step) { return runner_->EvaluateToTextRaising(step, line); }, line);
    }

    std::unique_ptr<InterpreterScriptHost> host_;
    std::unique_ptr<PeerObject> peer_;
    QThread peerThread_;
    QDBusConnection peerBus_{QString()};
    std::unique_ptr<ProgramObjectResolver> resolver_;
};

TEST_F(AutomationServerTest, LinesComeBackAsTextOrTypedVariants)
{
    EXPECT_EQ(Evaluate(QStringLiteral("add 1 2")).out, "(<'3.0000000000'>,)");
    EXPECT_EQ(Evaluate(QStringLiteral("TrueVariant GetVariant")).out, "(<true>,)");

    const QDBusMessage pi = QtCall(QStringLiteral("org.quorvane.Tarvelo.ITarvelo"), QStringLiteral("EvaluateAString"),
                                   {QStringLiteral("PiVariant GetVariant")});
    ASSERT_EQ(pi.type(), QDBusMessage::ReplyMessage) << pi.errorMessage().toStdString();
    const QVariant value = pi.arguments().at(0).value<QDBusVariant>().variant();
    EXPECT_EQ(value.metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(value.toDouble(), 3.14159265358979);

    EXPECT_EQ(Gdbus({QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.SetVariant"),
                     QStringLiteral("v1"), QStringLiteral("<int32 42>")})
                  .out,
              "()");
    EXPECT_EQ(Evaluate(QStringLiteral("v1 GetTypeString")).out, "(<'int 32 bit'>,)");
    EXPECT_EQ(Evaluate(QStringLiteral("v1 GetVariant")).out, "(<42>,)");
    Gdbus({QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.SetVariant"),
           QStringLiteral("list"), QStringLiteral("<[1.5, 2.5]>")});
    EXPECT_EQ(Evaluate(QStringLiteral("list GetType")).out, "(<'8197'>,)");
    EXPECT_EQ(Evaluate(QStringLiteral("list GetVariant")).out, "(<[1.5, 2.5]>,)");

    // A line with "GetVariant" whose result names no Variant: its text, and
    // one more extra Variant in the store.
    const int before = Store().Count();
    EXPECT_EQ(Evaluate(QStringLiteral("stringcat GetVariant x")).out, "(<'GetVariantx'>,)");
    EXPECT_EQ(Store().Count(), before + 1);

    // GetVariantCount only reads: its answer is the count as text, and the
    // store keeps its size however often it is asked.
    const int count = Store().Count();
    const std::string counted = "(<'" + std::to_string(count) + "'>,)";
    EXPECT_EQ(Evaluate(QStringLiteral("TrueVariant GetVariantCount")).out, counted);
    EXPECT_EQ(Evaluate(QStringLiteral("TrueVariant GetVariantCount")).out, counted);
    EXPECT_EQ(Store().Count(), count);
}

TEST_F(AutomationServerTest, Property1ReadsZeroAndAWriteChangesNothing)
{
    const QStringList get{QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                          QStringLiteral("org.quorvane.Tarvelo.ITarvelo"), QStringLiteral("Property1")};
    EXPECT_EQ(Gdbus(get).out, "(<0>,)");
    EXPECT_EQ(Gdbus({QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                     QStringLiteral("org.quorvane.Tarvelo.ITarvelo"), QStringLiteral("Property1"),
                     QStringLiteral("<int32 7>")})
                  .out,
              "()");
    EXPECT_EQ(Gdbus(get).out, "(<0>,)");
    const Outcome introspection = Gdbus({QStringLiteral("--method"),
                                         QStringLiteral("org.freedesktop.DBus.Introspectable.Introspect")});
    EXPECT_NE(introspection.out.find("EvaluateAString"), std::string::npos) << introspection.out;
    EXPECT_NE(introspection.out.find("varinat1"), std::string::npos);
}

TEST_F(AutomationServerTest, ErrorsGoBackAsDBusErrorsAndTheNextCallIsServed)
{
    Gdbus({QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.SetVariant"),
           QStringLiteral("v1"), QStringLiteral("<int32 42>")});
    const Outcome raised = Evaluate(QStringLiteral("v1 SetIntValue abc"));
    EXPECT_NE(raised.exitCode, 0);
    EXPECT_NE(raised.err.find("org.quorvane.Tarvelo.Error.Exception"), std::string::npos) << raised.err;
    EXPECT_NE(raised.err.find("'abc' is not a valid integer value"), std::string::npos) << raised.err;
    EXPECT_EQ(Store().GetString("v1"), "42");

    // Reported the ordinary way: a normal reply.
    EXPECT_EQ(Evaluate(QStringLiteral("add 1 abc")).out, "(<'1.0000000000'>,)");

    struct Refused {
        const char* what;
        QStringList tail;
    };
    const Refused refused[] = {
        {"a dict", {QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.SetVariant"),
                    QStringLiteral("d"), QStringLiteral("<{'a': 1}>")}},
        {"a text outside Latin-1",
         {QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.EvaluateAString"),
          QStringLiteral("Variant ran = \u20ac")}},
        {"a name outside Latin-1", {QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.SetVariant"),
                                    QStringLiteral("ran\u0394"), QStringLiteral("<1>")}},
        // Names no line can read back.
        {"an empty name", {QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.SetVariant"),
                           QString(), QStringLiteral("<1>")}},
        {"a name with blanks", {QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.SetVariant"),
                                QStringLiteral("ran d"), QStringLiteral("<1>")}},
        {"a name with a tab", {QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.SetVariant"),
                               QStringLiteral("ran\td"), QStringLiteral("<1>")}},
    };
    for (const Refused& r : refused) {
        const Outcome o = Gdbus(r.tail);
        EXPECT_NE(o.exitCode, 0) << r.what;
        EXPECT_NE(o.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos) << r.what << ": " << o.err;
        EXPECT_EQ(Evaluate(QStringLiteral("add 1 1")).out, "(<'2.0000000000'>,)") << r.what;
    }
    // gdbus types its arguments from the introspection data: QtDBus sends
    // an int32 where a text belongs.
    const QDBusMessage wrong = QtCall(QStringLiteral("org.quorvane.Tarvelo.ITarvelo"),
                                      QStringLiteral("EvaluateAString"), {QVariant(42)});
    EXPECT_EQ(wrong.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_EQ(Evaluate(QStringLiteral("add 1 1")).out, "(<'2.0000000000'>,)");
    EXPECT_FALSE(Store().Exists("ran"));
    EXPECT_FALSE(Store().Exists("d"));
    EXPECT_FALSE(Store().Exists(""));
    EXPECT_FALSE(Store().Exists("ran d"));
    EXPECT_FALSE(Store().Exists("ran\td"));
}

TEST_F(AutomationServerTest, ALineWhoseCommandFailedIsAnExceptionWithItsMessage)
{
    const Outcome refused = Evaluate(QStringLiteral("NoImage"));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("org.quorvane.Tarvelo.Error.Exception"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("NoImage, line 0: no image was taken"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    // Also when the failure sits inside another expression, and for a
    // line that asks for its Variant.
    EXPECT_NE(Evaluate(QStringLiteral("stringcat a NoImage")).err.find("no image was taken"), std::string::npos);
    EXPECT_NE(Evaluate(QStringLiteral("stringcat NoImage GetVariant")).err.find("no image was taken"),
              std::string::npos);
    const Outcome unknown = Evaluate(QStringLiteral("FooBarBaz 1 2"));
    EXPECT_NE(unknown.err.find("org.quorvane.Tarvelo.Error.Exception"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("FooBarBaz"), std::string::npos) << unknown.err;
    // The next line starts clean.
    EXPECT_EQ(Evaluate(QStringLiteral("add 1 1")).out, "(<'2.0000000000'>,)");
}

TEST_F(AutomationServerTest, ATimedCommandIsAnsweredWhenItsWorkHasEndedOneCallAtATime)
{
    // Calls wait their turn here longer than the fixture's 1 s.
    ASSERT_NO_FATAL_FAILURE(StartServer(20));
    InterpreterScriptHost host(*runner_, nullptr);
    core::InstallScriptHost(&host);

    // A run that waits for its own timed work keeps its flag through a call.
    core::InterpreterBusy = 1;
    EXPECT_EQ(Evaluate(QStringLiteral("add 1 1")).out, "(<'2.0000000000'>,)");
    EXPECT_EQ(core::InterpreterBusy, 1);
    core::InterpreterBusy = 0;

    const QStringList tail{QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.EvaluateAString"),
                           QStringLiteral("WaitForSec 1.5")};
    QElapsedTimer clock;
    clock.start();
    auto first = StartGdbus(tail);
    auto second = StartGdbus(tail);
    qint64 firstDone = -1, secondDone = -1;
    SpinUntil([&] {
        if (firstDone < 0 && !first->Running())
            firstDone = clock.elapsed();
        if (secondDone < 0 && !second->Running())
            secondDone = clock.elapsed();
        return firstDone >= 0 && secondDone >= 0;
    }, 30000);
    core::InstallScriptHost(nullptr);
    EXPECT_EQ(Finish(*first, tail).out, "(<'1.5'>,)");
    EXPECT_EQ(Finish(*second, tail).out, "(<'1.5'>,)");
    // Each answer came after its own wait, and the second wait began only
    // after the first had ended.
    EXPECT_GE(std::min(firstDone, secondDone), 1500);
    EXPECT_GE(std::max(firstDone, secondDone), 3000);
    EXPECT_EQ(layer_->waitsBegun, 2);
    EXPECT_EQ(core::InterpreterBusy, 0);
}

TEST_F(AutomationServerTest, AClientAskingToEndIsAnsweredAndNoLongerHoldsTheProgram)
{
    server_.reset();  // the session claims the name itself
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped(notifier);
    // Unattended: the quiet rule answers the close question with No.
    core::NoMessagesSetting = 1;
    AutomationSession session(*runner_, {"tarvelo"}, [] { return false; }, address_);
    ASSERT_NE(session.Server(), nullptr);

    const QDBusMessage exit = QtCall(QStringLiteral("org.quorvane.Tarvelo.ITarvelo"),
                                     QStringLiteral("EvaluateAString"), {QStringLiteral("ExitProgram")});
    ASSERT_EQ(exit.type(), QDBusMessage::ReplyMessage) << exit.errorMessage().toStdString();
    EXPECT_EQ(exit.arguments().at(0).value<QDBusVariant>().variant().toString(), QString());
    ASSERT_EQ(session.Server()->ClientCount(), 1);  // still on the bus
    EXPECT_TRUE(core::AutomationClientsAllowClose());

    // Another client that still uses the program holds it.
    {
        QDBusConnection other = QDBusConnection::connectToBus(address_, QStringLiteral("test-client-2"));
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.quorvane.Tarvelo"),
                                                        QStringLiteral("/Tarvelo"),
                                                        QStringLiteral("org.quorvane.Tarvelo.ITarvelo"),
                                                        QStringLiteral("EvaluateAString"));
        m.setArguments({QStringLiteral("add 1 1")});
        QDBusPendingCall pending = other.asyncCall(m, 20000);
        SpinUntil([&] { return pending.isFinished(); });
        EXPECT_FALSE(core::AutomationClientsAllowClose());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("test-client-2"));
    EXPECT_TRUE(SpinUntil([&] { return core::AutomationClientsAllowClose(); }, 5000));
    core::InterpreterBusy = 0;
}

TEST_F(AutomationServerTest, ACallNestedInALineThatTurnsTheLoopLeavesTheOuterLineIntact)
{
    std::unique_ptr<test_support::SpawnedProcess> nested;
    const QStringList tail{QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.EvaluateAString"),
                           QStringLiteral("mul 2 3")};
    nested = StartGdbus(tail);
    layer_->turn = [&] { return !nested->Running(); };

    // The outer line of the command file still runs after the nested call:
    // it is quiet as its own, whatever the client's call was.
    script::TInter1& e = runner_->Interpreter();
    e.ProgramLines = core::StringList(std::vector<std::string>{"Variant outer = add 10 TurnLoop 5"});
    e.LineIndex = 0;
    form_->Button13Click();
    EXPECT_EQ(Finish(*nested, tail).out, "(<'6.0000000000'>,)");
    // The outer line went on with its own tokens and code.
    EXPECT_EQ(Store().GetString("outer"), "15.0000000000");
    EXPECT_EQ(e.Errors.Count(), 1) << e.LastError;  // the end of the command file only
    EXPECT_EQ(layer_->quietAfterNestedCall, 1);
}

// The queue of callers across the command file, clients, the window's typed
// line and a jump to a label: lines run in the order they were asked, the
// file's next line after those asked during its wait, a departed client's
// call never, and nothing runs beside the file's wait.
class LineTurns : public AutomationServerTest {
protected:
    void SetUp() override
    {
        AutomationServerTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(StartServer(20));
        host_ = std::make_unique<InterpreterScriptHost>(*runner_, nullptr);
        core::InstallScriptHost(host_.get());
    }
    void TearDown() override
    {
        core::InstallScriptHost(nullptr);
        host_.reset();
        AutomationServerTest::TearDown();
    }
    void RunFile(const std::vector<std::string>& lines)
    {
        script::TInter1& e = runner_->Interpreter();
        e.ProgramLines = core::StringList(lines);
        e.LineIndex = 0;
        form_->Button13Click();
    }
    // A call sent from a connection of its own, its answer not waited for.
    QDBusPendingCall Send(const QString& connection, const QString& line)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address_, connection);
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.quorvane.Tarvelo"), QStringLiteral("/Tarvelo"),
                                                        QStringLiteral("org.quorvane.Tarvelo.ITarvelo"),
                                                        QStringLiteral("EvaluateAString"));
        m.setArguments({line});
        return bus.asyncCall(m, 20000);
    }
    // Lets the server hand the calls sent so far to the queue.
    void Settle() { SpinUntil([] { return false; }, 300); }
    std::unique_ptr<InterpreterScriptHost> host_;
};

TEST_F(LineTurns, CallersTakeTurnsInTheOrderAskedAndADepartedClientsCallNeverRuns)
{
    RunFile({"Mark f1", "WaitForSec 3", "Mark f2", "WaitForSec 0.5", "Mark f3", "end"});
    ASSERT_EQ(layer_->marks, std::vector<std::string>{"f1"});
    QDBusPendingCall c1 = Send(QStringLiteral("c1"), QStringLiteral("Mark c1"));
    Settle();
    QDBusPendingCall gone = Send(QStringLiteral("gone"), QStringLiteral("Mark gone"));
    Settle();
    QDBusPendingCall c2 = Send(QStringLiteral("c2"), QStringLiteral("Mark c2"));
    Settle();
    QDBusConnection::disconnectFromBus(QStringLiteral("gone"));
    // Nothing ran beside the file's wait.
    EXPECT_EQ(layer_->marks, std::vector<std::string>{"f1"});
    ASSERT_TRUE(SpinUntil([&] { return !runner_->RunPending() && c1.isFinished() && c2.isFinished(); }, 20000));
    // Both clients asked during the first wait: both ran before the file's
    // next line, each with its own answer.
    EXPECT_EQ(layer_->marks, (std::vector<std::string>{"f1", "c1", "c2", "f2", "f3"}));
    EXPECT_EQ(QDBusPendingReply<QDBusVariant>(c1).value().variant().toString(), QStringLiteral("c1"));
    EXPECT_EQ(QDBusPendingReply<QDBusVariant>(c2).value().variant().toString(), QStringLiteral("c2"));
    EXPECT_EQ(layer_->waitsBegun, 2);
    for (const char* name : {"c1", "c2"})
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
}

TEST_F(LineTurns, TheWindowsTypedLineAndAJumpToALabelWaitTheirTurn)
{
    RunFile({"WaitForSec 1", "Mark f2", "end", "R:", "Mark routine", "end"});
    form_->Edit2->setText(QStringLiteral("Mark typed"));
    form_->Button8Click();
    core::CurrentScriptHost().AskScriptEvent("extern_goto R:", {});
    // Asked during the file's wait, the jump (an event's routine) goes
    // ahead of the typed line and does not end the file's wait.
    ASSERT_TRUE(SpinUntil([&] { return !runner_->RunPending(); }, 20000));
    EXPECT_EQ(layer_->marks, (std::vector<std::string>{"routine", "typed", "f2"}));
}

// A wait behind an operator is a wait: the client's line waits its turn
// and never takes over the command file's wait (which would leave the file
// held for ever).
TEST_F(LineTurns, AClientsWaitInsideAnExpressionWaitsItsTurn)
{
    RunFile({"Mark f1", "WaitForSec 2", "Mark f2", "end"});
    ASSERT_EQ(layer_->marks, std::vector<std::string>{"f1"});
    QDBusPendingCall waits = Send(QStringLiteral("c1"), QStringLiteral("add 1 +WaitForSec 1"));
    Settle();
    // Not answered beside the file's wait, and no second wait began.
    EXPECT_FALSE(waits.isFinished());
    EXPECT_EQ(layer_->waitsBegun, 1);
    ASSERT_TRUE(SpinUntil([&] { return !runner_->RunPending() && waits.isFinished(); }, 30000));
    EXPECT_EQ(layer_->marks, (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(layer_->waitsBegun, 2);
    EXPECT_FALSE(waits.isError()) << waits.error().message().toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("c1"));
}

// A client's infix switch and file load are the client's own: the command
// file goes on in its own mode, from its own line and with its own values,
// naming its own file; a line naming what an earlier client's line
// declares runs after it.
TEST_F(LineTurns, AClientsLineNeverTakesTheCommandFilesFileOrMode)
{
    core::StringList other{std::vector<std::string>{"Mark other", "end"}};
    ASSERT_TRUE(other.SaveToFile(folder_ + "command/other.txt"));
    core::StringList run{std::vector<std::string>{"Mark f1", "var k = 7", "WaitForSec 2", "Mark f2",
                                                  "var r = + 2 3", "Mark r", "Mark k", "Mark f3", "end"}};
    ASSERT_TRUE(run.SaveToFile(folder_ + "command/run.txt"));
    ASSERT_EQ(runner_->LoadCommandFile(folder_ + "command/run.txt"), 0);
    form_->Button13Click();
    ASSERT_EQ(layer_->marks, std::vector<std::string>{"f1"});
    QDBusPendingCall infix = Send(QStringLiteral("c2"), QStringLiteral("inf1 nop"));
    QDBusPendingCall load = Send(QStringLiteral("c3"), QStringLiteral("LoadComFile other.txt"));
    Settle();
    QDBusPendingCall declare = Send(QStringLiteral("c4"), QStringLiteral("List qq 0"));
    Settle();
    QDBusPendingCall push = Send(QStringLiteral("c5"), QStringLiteral("qq Push \"c5\""));
    Settle();
    EXPECT_EQ(layer_->marks, std::vector<std::string>{"f1"});
    ASSERT_TRUE(SpinUntil([&] { return !runner_->RunPending() && push.isFinished() && load.isFinished(); }, 30000));
    // The file ran once, in its own order and prefix mode, with its own
    // values, to its end.
    EXPECT_EQ(layer_->marks, (std::vector<std::string>{"f1", "f2", "5.0000000000", "7", "f3"}));
    EXPECT_NE(runner_->Interpreter().FileName.find("run.txt"), std::string::npos) << runner_->Interpreter().FileName;
    EXPECT_NE(form_->Label6->text().toStdString().find("run.txt"), std::string::npos);
    for (QDBusPendingCall* call : {&infix, &load, &declare, &push})
        EXPECT_FALSE(call->isError()) << call->error().message().toStdString();
    for (const char* name : {"c2", "c3", "c4", "c5"})
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
}

TEST_F(LineTurns, AVariantReadIsAnsweredAtOnceDuringAnotherCallersWait)
{
    RunFile({"WaitForSec 5", "end"});
    const Outcome pi = Evaluate(QStringLiteral("PiVariant GetVariant"));
    EXPECT_EQ(pi.exitCode, 0) << pi.err;
    EXPECT_NE(pi.out.find("3.14159"), std::string::npos) << pi.out;
    // Answered while the file's wait still held the queue.
    EXPECT_TRUE(script::LineQueue::HeldBy(runner_.get()));
    form_->Button4Click();
    script::LineQueue::Release(runner_.get());
    core::InterpreterBusy = 0;
}

TEST_F(LineTurns, AClientsEndAnswersItsOwnResult)
{
    EXPECT_EQ(Evaluate(QStringLiteral("add 5 5")).out, "(<'10.0000000000'>,)");
    EXPECT_EQ(Evaluate(QStringLiteral("end")).out, "(<''>,)");
}

TEST_F(LineTurns, ALineBrokenOffBySignalFailsNamingIt)
{
    const QStringList tail{QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.EvaluateAString"),
                           QStringLiteral("WaitForSec 60")};
    auto p = StartGdbus(tail);
    ASSERT_TRUE(SpinUntil([&] { return layer_->waitsBegun == 1 && script::LineQueue::HeldForTimedWork(); }));
    // The session ends on SIGTERM: the server goes with the call's work
    // still under way.
    const Outcome o = EndOnSigterm(*p, tail);
    EXPECT_NE(o.exitCode, 0) << o.out;
    EXPECT_NE(o.err.find("org.quorvane.Tarvelo.Error.Exception"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("WaitForSec 60: broken off, Tarvelo ends on SIGTERM"), std::string::npos) << o.err;
}

TEST_F(AutomationServerTest, ACallNotBegunInTimeGetsBusyAndNeverRuns)
{
    const QStringList tail{QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.EvaluateAString"),
                           QStringLiteral("Variant late = 1")};
    auto p = StartGdbus(tail);
    // The GUI thread is held past the call's wait of 1 s.
    p->WaitForEnd(6000);
    const Outcome o = Finish(*p, tail);
    EXPECT_NE(o.err.find("org.quorvane.Tarvelo.Error.Busy"), std::string::npos) << o.err;
    SpinUntil([] { return false; }, 300);
    EXPECT_FALSE(Store().Exists("late"));
    EXPECT_EQ(server_->QueuedCalls(), 0);
    EXPECT_EQ(Evaluate(QStringLiteral("add 1 1")).out, "(<'2.0000000000'>,)");
}

TEST_F(AutomationServerTest, CallsBeforeTheStartUpHasFinishedWaitForItThenRun)
{
    ASSERT_NO_FATAL_FAILURE(StartServer(120));
    server_->SetReady(false);  // the start-up runs

    const QStringList tail{QStringLiteral("--method"), QStringLiteral("org.quorvane.Tarvelo.ITarvelo.EvaluateAString"),
                           QStringLiteral("Variant early = 1")};
    auto p = StartGdbus(tail);
    ASSERT_TRUE(SpinUntil([&] { return server_->QueuedCalls() == 1; }));
    // The loop turns; the call is not begun.
    SpinUntil([] { return false; }, 300);
    EXPECT_FALSE(Store().Exists("early"));
    EXPECT_EQ(server_->QueuedCalls(), 1);

    server_->SetReady(true);  // the start-up has finished
    const Outcome o = Finish(*p, tail);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(Store().Exists("early"));
    EXPECT_EQ(server_->QueuedCalls(), 0);
}

// A client's call is quiet while it runs and sets nothing for the others:
// the user's own actions after it are as the user's settings have them,
// and only NoMessages (the user's setting, written by its built-in) makes
// them quiet.
TEST_F(AutomationServerTest, ACallLeavesTheUsersQuietSettingAsItIsAndNoMessagesQuietsIt)
{
    for (const int unattended : {0, 1}) {
        SCOPED_TRACE(unattended);
        core::InterpreterActive = unattended;
        core::NoMessagesSetting = 0;
        EXPECT_EQ(Evaluate(QStringLiteral("add 1 1")).exitCode, 0);
        EXPECT_EQ(Evaluate(QStringLiteral("PiVariant GetVariant")).exitCode, 0);
        EXPECT_EQ(core::InterpreterActive, unattended);
        EXPECT_EQ(core::Quiet(), unattended != 0);
        EXPECT_EQ(Evaluate(QStringLiteral("NoMessages 1")).exitCode, 0);
        EXPECT_EQ(core::InterpreterActive, unattended);
        EXPECT_TRUE(core::Quiet());
    }
    core::NoMessagesSetting = 0;
    core::InterpreterActive = 0;
}

TEST_F(AutomationServerTest, ClientsAreCountedUntilTheyLeaveTheBus)
{
    int gone = 0;
    QObject::connect(server_.get(), &AutomationServer::LastClientGone, [&] { ++gone; });
    EXPECT_EQ(Evaluate(QStringLiteral("add 1 1")).exitCode, 0);
    // gdbus has left the bus by now: its name goes, and with it the last client.
    EXPECT_TRUE(SpinUntil([&] { return gone == 1; }, 60000));
    EXPECT_EQ(server_->ClientCount(), 0);

    QtCall(QStringLiteral("org.quorvane.Tarvelo.ITarvelo"), QStringLiteral("EvaluateAString"), {QStringLiteral("add 1 1")});
    EXPECT_EQ(server_->ClientCount(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("test-client"));
    client_ = QDBusConnection(QString());
    EXPECT_TRUE(SpinUntil([&] { return gone == 2; }, 60000));
}

TEST_F(AutomationServerTest, ASecondServerFindsTheNameTaken)
{
    AutomationServerOptions options;
    options.busAddress = address_;
    AutomationServer second(*target_, options);
    EXPECT_FALSE(second.Start());
    EXPECT_NE(second.Problem().find("owned by another program"), std::string::npos);
    EXPECT_EQ(Evaluate(QStringLiteral("add 1 1")).out, "(<'2.0000000000'>,)");
}

TEST_F(AutomationServerTest, ClosingWithClientsPresentAsksUnlessASignalEndsTheSession)
{
    server_.reset();  // the session claims the name itself
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped(notifier);
    bool signalled = false;
    AutomationSession session(*runner_, {"tarvelo"}, [&] { return signalled; }, address_);
    ASSERT_NE(session.Server(), nullptr);
    EXPECT_TRUE(core::AutomationClientsAllowClose());  // nobody there
    EXPECT_TRUE(notifier.Calls().empty());

    QtCall(QStringLiteral("org.quorvane.Tarvelo.ITarvelo"), QStringLiteral("EvaluateAString"), {QStringLiteral("add 1 1")});
    ASSERT_EQ(session.Server()->ClientCount(), 1);
    notifier.QueueAnswer(platform::IDNO);
    EXPECT_FALSE(core::AutomationClientsAllowClose());
    ASSERT_EQ(notifier.Calls().size(), 1u);
    EXPECT_EQ(notifier.Calls()[0].buttons, platform::DialogButtons::YesNoDefaultNo);
    notifier.QueueAnswer(platform::IDYES);
    EXPECT_TRUE(core::AutomationClientsAllowClose());
    // Quiet: no box, the safe answer.
    core::InterpreterActive = 1;
    EXPECT_FALSE(core::AutomationClientsAllowClose());
    core::InterpreterActive = 0;
    signalled = true;
    EXPECT_TRUE(core::AutomationClientsAllowClose());
    EXPECT_EQ(notifier.Calls().size(), 2u);
    // An unattended command file: nobody answers, the close goes on.
    signalled = false;
    core::InterpreterActive = 1;
    session.SetNobodyToAsk(true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(core::AutomationClientsAllowClose());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Automation clients were still connected (1); Tarvelo ends all the same"), std::string::npos)
        << err;
    EXPECT_EQ(notifier.Calls().size(), 2u);
    core::InterpreterActive = 0;
}

TEST_F(DBusObjects, ScriptsCallAnotherProgramsObject)
{
    Run("Variant p");
    EXPECT_EQ(Run("p CreateObject dbus:test.peer:/peer:test.Peer"), "dbus:test.peer:/peer:test.Peer");
    // A literal goes as a text; a number needs a Variant.
    EXPECT_EQ(Run("p Exec1 Echo 3"), "3");
    Run("Variant n");
    Run("n SetIntValue 21");
    const std::string temp = Run("p OleFunction1 Twice n");
    EXPECT_EQ(Store().GetType(temp), script::kVtI4);
    EXPECT_EQ(Store().GetString(temp), "42");
    // A text where an int32 belongs: the object refuses, the line fails.
    Run("p OleFunction1 Twice 3");
    EXPECT_NE(runner_->Interpreter().ExecutedFailure.find("Twice"), std::string::npos)
        << runner_->Interpreter().ExecutedFailure;
    EXPECT_EQ(Run("p OlePropertySet1Int Level 7"), "7");
    EXPECT_EQ(peer_->Level(), 7);
    EXPECT_EQ(Run("p OlePropertyGet0 Level"), "7");
    Run("p GetActiveObject dbus:test.nobody:/x");
    EXPECT_NE(runner_->Interpreter().ExecutedFailure, "");
    EXPECT_EQ(Store().GetType("p"), script::kVtDispatch);
    EXPECT_EQ(Evaluate(QStringLiteral("p GetVariant")).out, "(<'dbus:test.peer:/peer:test.Peer'>,)");

    // A line that fails in the object: the client gets the object's message.
    const Outcome failed = Evaluate(QStringLiteral("p OleProcedure0 Fail"));
    EXPECT_NE(failed.err.find("org.quorvane.Tarvelo.Error.Exception"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("the focuser is jammed"), std::string::npos) << failed.err;
}

// A call the object fails ends its line where it stands: nothing after it
// in the line acts, whatever would take its value, and the line fails.
TEST_F(DBusObjects, AFailedCallEndsItsLineBeforeAnythingAfterItActs)
{
    Run("Variant t");
    Run("t CreateObject dbus:test.peer:/peer:test.Peer");
    Run("List l 0");
    script::TInter1& e = runner_->Interpreter();
    const struct {
        const char* line;
        std::function<bool()> acted;
    } cases[] = {
        {"l Push t OleFunction0 Fail", [&] { return Run("l Count") != "0"; }},
        {"AddMessage2 devmsg t OleFunction0 Fail",
         [&] {
             for (const std::string& m : e.Messages.Lines())
                 if (m.find("devmsg") != std::string::npos) return true;
             return false;
         }},
        {"var p = t OleFunction0 Fail", [&] { return e.VariableIndex("p") >= 0; }},
    };
    for (const auto& c : cases) {
        Run(c.line);
        EXPECT_NE(e.ExecutedFailure.find("the focuser is jammed"), std::string::npos) << c.line << ": "
                                                                                      << e.ExecutedFailure;
        EXPECT_FALSE(c.acted()) << c.line;
    }
}

TEST_F(DBusObjects, AnObjectAClientHandsOverIsCalledByAScript)
{
    // The peer hands over its own object: the path belongs to its name.
    QDBusMessage hand = QDBusMessage::createMethodCall(QStringLiteral("org.quorvane.Tarvelo"), QStringLiteral("/Tarvelo"),
                                                       QStringLiteral("org.quorvane.Tarvelo.ITarvelo"),
                                                       QStringLiteral("SetVariant"));
    hand.setArguments({QStringLiteral("handed"),
                       QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/peer"))))) });
    QDBusPendingCall pending = peerBus_.asyncCall(hand, 20000);
    SpinUntil([&] { return pending.isFinished(); });
    ASSERT_FALSE(pending.isError()) << pending.error().message().toStdString();
    EXPECT_EQ(Store().GetType("handed"), script::kVtDispatch);
    EXPECT_EQ(Run("handed Exec1 Echo hello"), "hello");
}

// A client's line calling an object that never replies leaves the program
// free (a read is answered meanwhile), whatever the line did before the
// call; the program's end breaks the call off and the client hears a
// failure naming the signal. Nothing after the call in the line happened:
// no message logged.
class DBusCallNobodyAnswers : public DBusObjects {
protected:
    // `before`: a message the line logs before the call, logged once.
    void EndsOnSigterm(const std::string& line, const std::string& call, const std::string& before = {})
    {
        // A call that held the main thread would end by this bound, after
        // the read's own.
        std::filesystem::create_directories(folder_ + "set");
        std::ofstream(folder_ + "set/automation.ini") << "[Automation]\r\nCallTimeoutSeconds=40\r\n";
        // The queue is the process's: an earlier test's program end leaves
        // the line it broke off held (the program would have ended).
        script::LineQueue::Reset();
        // The program's host: a client's line waits for its work.
        Run("Variant p");
        Run("List l");
        Run("p CreateObject dbus:test.peer:/peer:test.Peer");
        const QStringList tail{QStringLiteral("--method"),
                               QStringLiteral("org.quorvane.Tarvelo.ITarvelo.EvaluateAString"),
                               QString::fromStdString(line)};
        auto p = StartGdbus(tail);
        ASSERT_TRUE(SpinUntil([&] { return script::LineQueue::HeldForTimedWork(); }));
        const Outcome read = Evaluate(QStringLiteral("PiVariant GetVariant"));
        EXPECT_NE(read.out.find("3.14159"), std::string::npos) << read.err;
        EXPECT_TRUE(script::LineQueue::HeldForTimedWork());
        const Outcome o = EndOnSigterm(*p, tail);
        EXPECT_NE(o.exitCode, 0) << o.out;
        EXPECT_NE(o.err.find("org.quorvane.Tarvelo.Error.Exception"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(call + ": broken off, Tarvelo ends on SIGTERM"), std::string::npos) << o.err;
        const script::TInter1& e = runner_->Interpreter();
        int logged = 0;
        for (int i = 0; i < e.Messages.Count(); ++i) {
            EXPECT_EQ(e.Messages[i].find("pos"), std::string::npos) << e.Messages[i];
            logged += !before.empty() && e.Messages[i] == before;
        }
        EXPECT_EQ(logged, before.empty() ? 0 : 1);
    }
};

TEST_F(DBusCallNobodyAnswers, TheProgramsEndBreaksOffACallThatIsTheLinesFirstStep)
{
    EndsOnSigterm("p OleProcedure0 Silent", "p OleProcedure0 Silent");
}

TEST_F(DBusCallNobodyAnswers, TheProgramsEndBreaksOffACallWhoseAnswerTheLinePushes)
{
    EndsOnSigterm("l Push p OleFunction0 Silent", "p OleFunction0 Silent");
}

TEST_F(DBusCallNobodyAnswers, TheProgramsEndBreaksOffACallWhoseAnswerTheLineLogs)
{
    EndsOnSigterm("AddMessage2 \"pos\" p OleFunction0 Silent", "p OleFunction0 Silent");
}

TEST_F(DBusCallNobodyAnswers, TheProgramsEndBreaksOffACallAfterAStepThatActed)
{
    EndsOnSigterm("stringcat AddMessage \"pre\" p OleFunction0 Silent", "p OleFunction0 Silent", "pre");
}

TEST_F(DBusCallNobodyAnswers, TheProgramsEndBreaksOffACallAfterABeepAndAStore)
{
    script::LineQueue::Reset();
    Run("var y = a");
    EndsOnSigterm("stringcat MessageBeep0 stringcat y = stringcat y \"b\" p OleFunction0 Silent",
                  "p OleFunction0 Silent");
    EXPECT_EQ(runner_->Interpreter().VariableValue("y"), "ab");
}

} // namespace

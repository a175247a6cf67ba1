// The D-Bus screen saver against a real bus: a private dbus-daemon on a
// socket in a temporary folder, started here and stopped here (it also ends
// with this process), with a small stand-in for the desktop's
// org.freedesktop.ScreenSaver service registered from this process.
#include "platform/screen_saver_qt.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <mutex>
#include <sys/prctl.h>

#include "tests/private_bus.h"

namespace {

// Qt allows one application object at a time, so the tests share this one and it is not deleted.
// argc and argv are static because Qt keeps referring to them as long as the application exists.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// The desktop's side: hands out cookies and notes what reached it.
class FakeScreenSaverService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Hands out a copy made under the lock, because the slots write from the service's thread
    // while the test reads from its own.
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

public slots:
    // Notes the cookie before counting on, so the record shows the one the caller receives: 41 for
    // the first call, 42 for the next.
    uint Inhibit(const QString& application, const QString& /*reason*/)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("Inhibit " + application.toStdString() + " cookie " + std::to_string(next_));
        return next_++;
    }
    // Records the cookie as it arrives, without checking that it was handed out; the tests compare
    // it with the one from Inhibit.
    void UnInhibit(uint cookie)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("UnInhibit cookie " + std::to_string(cookie));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    // Not zero, so a cookie left at zero by the caller would show up in the record.
    uint next_ = 41;
};

// Gives each test its own bus, and on request a service on it. TearDown also runs after a skipped
// SetUp; the thread is then not running and the bus was not started, so both steps find nothing to
// do.
class DBusScreenSaverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the D-Bus connections and the service thread need an application
        // object.
        App();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus_.Start(daemon);
        address_ = bus_.Address();
    }

    void TearDown() override
    {
        // The order matters: the connection goes first so that no further calls arrive, then the
        // thread is ended and waited for, and only then is the service deleted, when no slot can
        // still be running in it. A QThread destroyed while running would abort the program.
        if (serviceThread_.isRunning()) {
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
            serviceThread_.quit();
            serviceThread_.wait();
        }
        service_.reset();
        bus_.Stop();
    }

    // Puts the desktop's service on the bus; it answers from its own thread,
    // so a blocking call from this thread reaches it.
    void RegisterService()
    {
        service_ = std::make_unique<FakeScreenSaverService>();
        // Done from this thread while it still owns the object, since Qt lets only the owning
        // thread move an object to another.
        service_->moveToThread(&serviceThread_);
        serviceThread_.start();
        // Connections are kept by name for the whole process. TearDown must drop this same name,
        // or the next test would get the old connection back instead of one to its new bus.
        QDBusConnection desktop = QDBusConnection::connectToBus(address_, QStringLiteral("fake-desktop"));
        ASSERT_TRUE(desktop.isConnected());
        ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), service_.get(),
                                           QDBusConnection::ExportAllSlots));
        // The name is claimed last, so a client that sees it on the bus also finds the object
        // behind it.
        ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }

    private_bus::PrivateBus bus_;
    QString address_;
    QThread serviceThread_;
    std::unique_ptr<FakeScreenSaverService> service_;
};

TEST_F(DBusScreenSaverTest, InhibitAndUnInhibitReachTheService)
{
    RegisterService();
    // The function passed in supplies the delay; its 300 comes back in delayText below.
    platform::DBusScreenSaver saver(address_, [] { return std::optional<int>(300); });
    EXPECT_EQ(saver.Problem(), "");
    EXPECT_TRUE(saver.IsActive());

    ASSERT_TRUE(saver.SetActive(false));
    EXPECT_FALSE(saver.IsActive());
    EXPECT_TRUE(saver.SetActive(false));  // held already: no second inhibition
    const platform::ScreenSaverState off = platform::ReadScreenSaverState(saver);
    EXPECT_EQ(off.active, 0);
    EXPECT_EQ(off.stateText, "Screensaver is turned off");
    EXPECT_EQ(off.delayText, "Screensaver delay time = 300");

    ASSERT_TRUE(saver.SetActive(true));
    EXPECT_TRUE(saver.IsActive());
    // Three switches leave two records, as the second SetActive(false) sends nothing, and
    // UnInhibit carries the cookie that Inhibit returned.
    EXPECT_EQ(service_->Calls(), (std::vector<std::string>{"Inhibit Tarvelo cookie 41", "UnInhibit cookie 41"}));
}

TEST_F(DBusScreenSaverTest, AnInhibitionStillHeldIsGivenBackAtTheEnd)
{
    RegisterService();
    {
        // The saver is destroyed at the end of this block and the record is read right after it,
        // so the release must have reached the service by the time the destructor returns.
        platform::DBusScreenSaver saver(address_, {});
        ASSERT_TRUE(saver.SetActive(false));
    }
    EXPECT_EQ(service_->Calls(), (std::vector<std::string>{"Inhibit Tarvelo cookie 41", "UnInhibit cookie 41"}));
}

TEST_F(DBusScreenSaverTest, AMissingServiceOrBusIsToldAndNothingBreaks)
{
    // The bus is running but nobody owns the service's name on it. With no delay function given,
    // the delay reads as unknown.
    platform::DBusScreenSaver noService(address_, {});
    EXPECT_EQ(noService.Problem(), platform::kNoScreenSaverService);
    EXPECT_FALSE(noService.SetActive(false));
    EXPECT_TRUE(noService.IsActive());
    const platform::ScreenSaverState state = platform::ReadScreenSaverState(noService);
    EXPECT_EQ(state.active, 1);
    EXPECT_EQ(state.stateText, "Screensaver: no screen-saver service on the session bus");
    EXPECT_EQ(state.delayText, "Screensaver delay time = unknown");

    // An empty address and a socket that does not exist are told as the same problem, and after
    // the refused switch the saver still counts as active.
    for (const QString& address : {QString(), QStringLiteral("unix:path=/nonexistent/tarvelo/bus")}) {
        platform::DBusScreenSaver noBus(address, {});
        EXPECT_EQ(noBus.Problem(), platform::kNoSessionBus);
        EXPECT_FALSE(noBus.SetActive(false));
        EXPECT_TRUE(noBus.IsActive());
    }
}

} // namespace

#include "screen_saver_qt_test.moc"

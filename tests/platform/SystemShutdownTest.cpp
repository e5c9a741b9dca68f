/*
 * Checks who is asked to power the machine off, in which order, and what the caller learns.
 * requestPowerOff tries the desktop's session manager (GNOME or Xfce) on the session bus before
 * the login manager on the system bus, and gives false when nobody answers. The fakes note the
 * calls that reach them, so a test can tell both who was asked and who was left alone. The last
 * test covers the recorder that replaces the real shutdown while an override is in scope.
 */
#include "platform/qt/SystemShutdown.h"

#include <QDBusConnection>
#include <QDBusServer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Stand-ins for the services that take a shut-down request, served to the player's D-Bus
// calls over private peer-to-peer buses (one plays the session bus, one the system bus).
namespace {

// The interface name in Q_CLASSINFO is what callers address; without it Qt would derive one from
// the class name and the call would find no method.
class FakeGnomeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    int shutdowns = 0;
public slots:
    void Shutdown() { ++shutdowns; }
};

class FakeXfceSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.xfce.Session.Manager")
public:
    QList<bool> shutdowns;  // allow_save of each request
public slots:
    void Shutdown(bool allowSave) { shutdowns << allowSave; }
};

class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QList<bool> powerOffs;  // interactive flag of each request
public slots:
    void PowerOff(bool interactive) { powerOffs << interactive; }
};

// A private bus with one peer: objects served here answer the player's calls. They live in a
// thread of their own, because the player's calls block the thread that makes them.
class PeerBus {
public:
    // The handler is connected before the client, or the announcement of the new connection could
    // be missed. Connection names are registered process-wide, so each bus in the tests has its
    // own.
    explicit PeerBus(const QString& name) : server_(std::make_unique<QDBusServer>()) {
        server_->setAnonymousAuthenticationAllowed(true);
        QObject::connect(server_.get(), &QDBusServer::newConnection,
                         [this](const QDBusConnection& c) { served_ = std::make_unique<QDBusConnection>(c); });
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToPeer(server_->address(), name));
        // The announcement arrives through the event loop, which this wait keeps running. After a
        // timeout served_ stays null, hence the checks in serve() and the destructor.
        QTRY_VERIFY_WITH_TIMEOUT(served_ != nullptr, 5000);
        thread_.start();
    }
    ~PeerBus() {
        QDBusConnection::disconnectFromPeer(client_->name());
        if (served_) QDBusConnection::disconnectFromPeer(served_->name());
        thread_.quit();
        thread_.wait();
        // The fakes live in thread_, so they may be deleted from here only after it has finished.
        for (QObject* object : objects_) delete object;
    }
    template <class Fake>
    Fake* serve(const QString& path) {
        auto* fake = new Fake;
        // Moved before it is registered, so that the first call already runs in thread_. It has no
        // parent, as moveToThread needs; the bus keeps ownership.
        fake->moveToThread(&thread_);
        objects_.push_back(fake);
        if (served_) served_->registerObject(path, fake, QDBusConnection::ExportAllSlots);
        return fake;
    }
    QDBusConnection& client() { return *client_; }

private:
    std::unique_ptr<QDBusServer> server_;
    std::unique_ptr<QDBusConnection> client_;
    std::unique_ptr<QDBusConnection> served_;
    QThread thread_;
    std::vector<QObject*> objects_;
};

}  // namespace

TEST(DBusShutdownTest, TheDesktopSessionIsAskedFirst) {
    PeerBus session("session-a"), system("system-a");
    auto* gnome = session.serve<FakeGnomeSession>("/org/gnome/SessionManager");
    auto* login = system.serve<FakeLogin>("/org/freedesktop/login1");
    platform::DBusShutdown shutdown(session.client(), system.client());
    EXPECT_TRUE(shutdown.requestPowerOff());
    EXPECT_EQ(gnome->shutdowns, 1);
    EXPECT_TRUE(login->powerOffs.isEmpty());
}

TEST(DBusShutdownTest, OtherSessionsAndThenTheLoginManagerAreTried) {
    {
        PeerBus session("session-b"), system("system-b");
        auto* xfce = session.serve<FakeXfceSession>("/org/xfce/SessionManager");
        auto* login = system.serve<FakeLogin>("/org/freedesktop/login1");
        EXPECT_TRUE(platform::DBusShutdown(session.client(), system.client()).requestPowerOff());
        EXPECT_EQ(xfce->shutdowns, QList<bool>{true});  // programs may save their work
        EXPECT_TRUE(login->powerOffs.isEmpty());
    }
    {
        PeerBus session("session-c"), system("system-c");
        // Nothing is served on the session bus, so the request has to fall through to the system
        // bus.
        auto* login = system.serve<FakeLogin>("/org/freedesktop/login1");
        EXPECT_TRUE(platform::DBusShutdown(session.client(), system.client()).requestPowerOff());
        EXPECT_EQ(login->powerOffs, QList<bool>{true});  // interactive, never forced
    }
}

TEST(DBusShutdownTest, NoServiceNoBusGivesFalse) {
    {
        PeerBus session("session-d"), system("system-d");
        EXPECT_FALSE(platform::DBusShutdown(session.client(), system.client()).requestPowerOff());
    }
    // An unreachable address gives a connection object that is not connected, and the request must
    // return false on it too.
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/kesh-bus", "none");
    EXPECT_FALSE(none.isConnected());
    EXPECT_FALSE(platform::DBusShutdown(none, none).requestPowerOff());
    QDBusConnection::disconnectFromBus("none");
}

TEST(RecordingShutdownTest, CountsRequestsWhileInstalled) {
    platform::RecordingShutdown recorder;
    {
        platform::SystemShutdownOverride use(recorder);
        EXPECT_TRUE(platform::systemShutdown().requestPowerOff());
        // A refused request counts as well, hence the two requests below.
        recorder.result = false;
        EXPECT_FALSE(platform::systemShutdown().requestPowerOff());
    }
    EXPECT_EQ(recorder.requests, 2);
    EXPECT_NE(&platform::systemShutdown(), &recorder);
    EXPECT_EQ(GetOSKind(), "UX");
}

#include "SystemShutdownTest.moc"

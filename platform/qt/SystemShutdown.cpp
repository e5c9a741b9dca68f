#include "platform/qt/SystemShutdown.h"

#include <QDBusMessage>
#include <QVariant>

#include <iterator>

namespace platform {

namespace {

struct Request {
    bool onSystemBus;
    const char* service;
    const char* path;
    const char* interface;
    const char* method;
    QVariantList arguments;
    int timeoutMs;
};

bool ask(const QDBusConnection& bus, const Request& r) {
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(r.service, r.path, r.interface, r.method);
    call.setArguments(r.arguments);
    // Interactive: the login manager may ask the user to authorise the request meanwhile.
    call.setInteractiveAuthorizationAllowed(true);
    return bus.call(call, QDBus::Block, r.timeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

DBusShutdown::DBusShutdown(QDBusConnection session, QDBusConnection system)
    : session_(std::move(session)), system_(std::move(system)) {}

bool DBusShutdown::requestPowerOff() {
    // The sessions' requests return once their dialog is up; the login manager's waits while
    // an authorisation is asked, so it gets longer.
    const Request requests[] = {
        {false, "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Shutdown",
         {}, 10000},
        {false, "org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logoutAndShutdown", {}, 10000},
        {false, "org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager", "Shutdown",
         {QVariant(true)}, 10000},
        {true, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PowerOff",
         {QVariant(true)}, 60000},
    };
    for (const Request& r : requests)
        if (ask(r.onSystemBus ? system_ : session_, r)) return true;
    return false;
}

bool RecordingShutdown::requestPowerOff() {
    ++requests;
    return result;
}

SystemShutdown& systemShutdown() {
    if (SystemShutdown* standIn = SystemShutdownOverride::installed()) return *standIn;
    // Kept to the end of the process, past the application object, like the bus connections.
    static auto* desktop = new DBusShutdown(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    return *desktop;
}

}  // namespace platform

std::string GetOSKind() { return "UX"; }

#pragma once
// Shutting the computer down, politely: the request goes to the desktop session (or, without
// one, to the login manager), which lets running programs save their work, ask their user or
// hold the shut-down back. Nothing here ever forces a power-off.
//
//   platform::systemShutdown().requestPowerOff();
//
// Tests install a RecordingShutdown with SystemShutdownOverride; the real request is never
// made by a test.

#include "platform/qt/ServiceOverride.h"

#include <QDBusConnection>

#include <string>

namespace platform {

class SystemShutdown {
public:
    virtual ~SystemShutdown() = default;
    // True when a service of the system took the request (the session may still be cancelled
    // by its user or by a program that has unsaved work).
    virtual bool requestPowerOff() = 0;
};

// The shut-down in use: the system's, unless a test installed another.
SystemShutdown& systemShutdown();

// Asks over D-Bus, first service that answers wins:
//   session bus: org.gnome.SessionManager Shutdown (GNOME, Cinnamon, MATE: shows the session's
//                shut-down dialog), org.kde.Shutdown logoutAndShutdown (Plasma),
//                org.xfce.SessionManager Shutdown with saving allowed (Xfce);
//   system bus:  org.freedesktop.login1 PowerOff, interactive (may ask for authorisation;
//                honours the inhibitor locks that programs take to save their work).
class DBusShutdown : public SystemShutdown {
public:
    DBusShutdown(QDBusConnection session, QDBusConnection system);
    bool requestPowerOff() override;

private:
    QDBusConnection session_;
    QDBusConnection system_;
};

// Counts requests and answers them with a fixed result; shuts nothing down.
class RecordingShutdown : public SystemShutdown {
public:
    bool requestPowerOff() override;
    int requests = 0;
    bool result = true;
};

// Installs a shut-down for its lifetime (a test's scope) and puts the previous one back.
using SystemShutdownOverride = ServiceOverride<SystemShutdown>;

}  // namespace platform

// The kind of system the program runs on, as the Windows family names were told apart
// ("W3x", "W9x", "NT"); here always "UX", so no Windows privilege step is ever taken.
std::string GetOSKind();

#pragma once

// The demo switch: a per-device flag that start-up reads. Signing in with the demo account's
// credentials turns it on, and signing the demo account out turns it off, each followed by a
// restart of the interface. The demo engine itself is composed by start-up (ui/app).

#include <QCoro/QCoroTask>
#include <QString>

namespace qm {

struct DemoMode {
    // True only for the demo account's credentials: the build settings QM_DEMO_EMAIL and
    // QM_DEMO_PASSWORD_SHA256 (hex), which have working defaults. The e-mail is compared trimmed
    // and in lower case, the password exactly as typed; both parts are compared in constant time.
    static bool matches(const QString& email, const QString& password);
    // Replaces the build settings (tests); empty ones make no credentials the demo account's.
    static void setCredentials(const QString& email, const QString& passwordSha256Hex);
    // Back to the build settings (tests).
    static void useBuildCredentials();
    // The demo account's address, the one the demo engine signs in with.
    static QString accountEmail();
    // The preference flag "demo_mode"; a missing flag or any error reads as off.
    static QCoro::Task<bool> isOn();
    // Writes true, or removes the flag: it is never stored as false.
    static QCoro::Task<> setOn(bool on);
};

} // namespace qm

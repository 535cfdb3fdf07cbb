/*
 * Compares typed credentials with the demo account's and keeps the demo flag in the application's
 * preferences. The credentials live in one process-wide object that starts from the build settings
 * and that setCredentials replaces, so matches and accountEmail follow whichever pair was set
 * last.
 */
#include "ui/state/demo_mode.h"

#include "ui/kit/ui_log.h"
#include "ui/state/local_prefs.h"

#include "core/crypto/bytes.h"

#include <QCryptographicHash>

namespace qm {

namespace {
const QString kDemoFlag = QStringLiteral("demo_mode");

struct DemoCredentials {
    QString email = QStringLiteral(QM_DEMO_EMAIL);
    QString passwordSha256 = QStringLiteral(QM_DEMO_PASSWORD_SHA256);
};

// Created on first use and returned by reference, so assigning to the result changes it for later
// callers.
DemoCredentials& demoCredentials()
{
    static DemoCredentials credentials;
    return credentials;
}
} // namespace

void DemoMode::setCredentials(const QString& email, const QString& passwordSha256Hex)
{
    demoCredentials() = DemoCredentials{email, passwordSha256Hex};
}

void DemoMode::useBuildCredentials()
{
    demoCredentials() = DemoCredentials{};
}

bool DemoMode::matches(const QString& email, const QString& password)
{
    const QString* demoEmail = &demoCredentials().email;
    const QString* demoDigest = &demoCredentials().passwordSha256;
    // Without this test, an empty configured address would equal an empty typed one.
    if (demoEmail->isEmpty() || demoDigest->isEmpty()) {
        return false;
    }
    const QByteArray typedDigest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    // Decoding the hex first compares raw digest bytes, so upper or lower case in the setting
    // makes no difference.
    const QByteArray wantedDigest = QByteArray::fromHex(demoDigest->toLatin1());
    const bool sameEmail = constantTimeEquals(email.trimmed().toLower().toUtf8(), demoEmail->trimmed().toLower().toUtf8());
    const bool samePassword = constantTimeEquals(typedDigest, wantedDigest);
    // Both comparisons always run: no early exit tells which part was wrong.
    return sameEmail & samePassword;
}

QString DemoMode::accountEmail()
{
    return demoCredentials().email.trimmed().toLower();
}

QCoro::Task<bool> DemoMode::isOn()
{
    try {
        auto store = appPreferences()();
        // No store at all reads as off, like a missing flag.
        co_return store && store->boolean(kDemoFlag).value_or(false);
    } catch (...) {
        traceDropped("demo_mode isOn");
        co_return false;
    }
}

QCoro::Task<> DemoMode::setOn(bool on)
{
    auto store = appPreferences()();
    if (on) {
        store->setValue(kDemoFlag, PrefValue(true));
    } else {
        store->remove(kDemoFlag);
    }
    co_return;
}

} // namespace qm

#include "ui/state/demo_mode.h"

#include "core/connection_log.h"
#include "engine/fake_sftp.h"
#include "ui/state/local_prefs.h"

#include "core/crypto/bytes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>

namespace qm {

namespace {
const QString kDemoFlag = QStringLiteral("demo_mode");

struct DemoCredentials {
    QString email = QStringLiteral(QM_DEMO_EMAIL);
    QString passwordSha256 = QStringLiteral(QM_DEMO_PASSWORD_SHA256);
};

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

bool DemoMode::matches(const QString& email, const QString& password)
{
    const QString* demoEmail = &demoCredentials().email;
    const QString* demoDigest = &demoCredentials().passwordSha256;
    if (demoEmail->isEmpty() || demoDigest->isEmpty()) {
        return false;
    }
    const QByteArray typedDigest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray wantedDigest = QByteArray::fromHex(demoDigest->toLatin1());
    const bool sameEmail = constantTimeEquals(email.trimmed().toLower().toUtf8(), demoEmail->trimmed().toLower().toUtf8());
    const bool samePassword = constantTimeEquals(typedDigest, wantedDigest);
    // Both comparisons always run: no early exit tells which part was wrong.
    return sameEmail & samePassword;
}

FakeEngine::FakeEngine() : account_(std::make_shared<LocalOnlyAccountService>(AccountStatus::signedIn))
{
    services_.vault = std::make_shared<StatusOnlyVault>(QString());
    services_.account = account_;
    services_.sessions = std::make_shared<EmptySessionManager>();
    // The demo log stays in memory: its flushes are never scheduled.
    ConnectionLogImpl::Options options;
    options.schedule = [](QObject*, std::chrono::milliseconds, std::function<void()>) {};
    services_.connectionLog = std::make_shared<ConnectionLogImpl>(
        QDir::temp().filePath(QStringLiteral("quillmere-demo-%1/connection_log.json").arg(QCoreApplication::applicationPid())),
        options);
    services_.sftpFor = std::make_shared<FakeSftpBrowsers>();
    services_.securityEventLinks = std::make_shared<TextStream>();
}

QCoro::Task<bool> DemoMode::isOn()
{
    try {
        auto store = appPreferences()();
        co_return store && store->boolean(kDemoFlag).value_or(false);
    } catch (...) {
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

std::shared_ptr<FakeEngine> DemoMode::engine()
{
    return std::make_shared<FakeEngine>();
}

} // namespace qm

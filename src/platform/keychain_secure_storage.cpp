#include "platform/keychain_secure_storage.h"

#include "core/secret_bytes.h"
#include "platform/platform_errors.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <qt6keychain/keychain.h>

#include <memory>

namespace qm {
namespace {

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename J>
std::unique_ptr<J, JobDeleter> makeJob(const QString& service, const QString& key)
{
    std::unique_ptr<J, JobDeleter> job(new J(service));
    job->setAutoDelete(false);
    // Never the plain-text file QtKeychain can fall back to.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<void> run(QKeychain::Job* job)
{
    // A job may finish inside start(); the awaiter only connects once suspended.
    bool done = false;
    const auto connection = QObject::connect(job, &QKeychain::Job::finished, [&done] { done = true; });
    job->start();
    if (!done) {
        co_await qCoro(job, &QKeychain::Job::finished);
    }
    QObject::disconnect(connection);
}

// Every keyring QtKeychain speaks to (Secret Service, KWallet) is reached over the session bus.
// Without one the answer is known: asking anyway loads libsecret and the GLib libraries under it
// and starts a bus launcher, while the start waits for the answer.
bool sessionBusConnected()
{
    return QDBusConnection::sessionBus().isConnected();
}

[[noreturn]] void noKeyring()
{
    throw SecureStorageException(QStringLiteral("unavailable"), QStringLiteral("no session bus"));
}

[[noreturn]] void raise(const QKeychain::Job& job)
{
    switch (job.error()) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        throw SecureStorageException(QStringLiteral("access_denied"), job.errorString());
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        throw SecureStorageException(QStringLiteral("unavailable"), job.errorString());
    default:
        throw SecureStorageException(QStringLiteral("failed"), job.errorString());
    }
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key)
{
    if (!sessionBusConnected()) {
        noKeyring();
    }
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        raise(*job);
    }
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value)
{
    if (!sessionBusConnected()) {
        wipe(value);
        noKeyring();
    }
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    wipe(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        raise(*job);
    }
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key)
{
    if (!sessionBusConnected()) {
        noKeyring();
    }
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        raise(*job);
    }
}

} // namespace qm

#pragma once

// The platform appliers: each leaves a small script behind that waits for this process to end,
// then finishes the replacement and starts the program again. Paths reach the scripts only
// through environment variables, never through the script's text.

#include "update/update_download.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qm::selfupdate {

struct ProcessOutcome {
    int exitCode = 0;
    QString out;
    QString err;
};

class UpdateProcessRunner {
public:
    virtual ~UpdateProcessRunner() = default;
    // Runs to its end with `env` added to the inherited environment; throws when it cannot start.
    virtual QCoro::Task<ProcessOutcome> run(QString program, QStringList args, QMap<QString, QString> env) = 0;
    // Starts it detached (it outlives this process); throws when it cannot start.
    virtual void startDetached(const QString& program, const QStringList& args, const QMap<QString, QString>& env) = 0;
};

class QProcessUpdateRunner final : public UpdateProcessRunner {
public:
    QCoro::Task<ProcessOutcome> run(QString program, QStringList args, QMap<QString, QString> env) override;
    void startDetached(const QString& program, const QStringList& args, const QMap<QString, QString>& env) override;
};

// The package is a gzip tar of the bundle folder ("bundle", at the top or one folder down).
class LinuxUpdateApplier final : public UpdateApplier {
public:
    // The file every bundle of ours carries: a folder without it is not ours to replace.
    static constexpr auto bundleMarker = ".quillmere-bundle";
    static const QString& relaunchScript();

    LinuxUpdateApplier(std::shared_ptr<UpdateProcessRunner> runner, QString executablePath,
                       std::function<qint64()> nowMs = {}, qint64 pid = 0);

    QCoro::Task<bool> canApply() override;
    QCoro::Task<> apply(QString packagePath, ReleaseInfo release) override;

private:
    bool canApplyNow() const;
    QString findBundle(const QString& staging) const;
    bool passes(const QString& folder) const;

    std::shared_ptr<UpdateProcessRunner> runner_;
    QString bundle_;
    QString root_;
    QString exeName_;
    std::function<qint64()> nowMs_;
    qint64 pid_;
};

struct AuthenticodeInfo {
    QString status;
    QString subject;
    bool valid() const { return status == QLatin1String("Valid"); }
    bool unsigned_() const { return status == QLatin1String("NotSigned"); }
};

bool authenticodeAccepts(const AuthenticodeInfo& package, const AuthenticodeInfo& running);

class WindowsUpdateApplier final : public UpdateApplier {
public:
    using EnvLookup = std::function<QString(const QString&)>;
    static const QString& signatureCommand();
    static const QString& relaunchCommand();

    WindowsUpdateApplier(std::shared_ptr<UpdateProcessRunner> runner, QString executablePath, EnvLookup env = {},
                         qint64 pid = 0);

    QCoro::Task<bool> canApply() override;
    QCoro::Task<> apply(QString packagePath, ReleaseInfo release) override;
    QCoro::Task<AuthenticodeInfo> authenticode(QString path);
    // "/ALLUSERS" under a Program Files folder, else "/CURRENTUSER".
    QString scope() const;
    static QString setupArguments(const QString& scope, const QString& packagePath);

private:
    std::shared_ptr<UpdateProcessRunner> runner_;
    QString executable_;
    EnvLookup env_;
    qint64 pid_;
};

} // namespace qm::selfupdate

/*
 * Replaces the installed program with a downloaded package and arranges for it to start again. On
 * Linux the archive is unpacked beside the running bundle and two renames swap the folders. On
 * Windows the package's Authenticode result is compared with that of the running program, and the
 * setup is left to a detached command. Both reach outside programs through the process runner and
 * pass a process id for the script to wait on. Nothing here ends the process, so after apply() the
 * caller has to quit before the script can go on.
 */
#include "update/update_appliers.h"

#include "core/async_wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace qm::selfupdate {

namespace {

// QProcess replaces the child's whole environment with the one it is given, so the inherited
// values are copied first; with env alone the child would lose PATH, for one. On an equal name the
// value from env wins.
QProcessEnvironment withAdded(const QMap<QString, QString>& env)
{
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        all.insert(it.key(), it.value());
    }
    return all;
}

// Best effort: a missing folder is fine, and a failed removal is not reported.
void removeTree(const QString& path)
{
    if (QFileInfo::exists(path)) {
        QDir(path).removeRecursively();
    }
}

// Zero, the default of both constructors, stands for this process; a positive number is taken as
// given.
qint64 ownPid(qint64 given)
{
    return given > 0 ? given : QCoreApplication::applicationPid();
}

} // namespace

QCoro::Task<ProcessOutcome> QProcessUpdateRunner::run(QString program, QStringList args, QMap<QString, QString> env)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(withAdded(env));
    // One relay joins two endings into a single signal to wait on. QProcess emits no finished for
    // a program that never started, so that error has to wake the wait as well. A crash is not
    // forwarded, because finished follows it.
    WaitWake relay;
    QObject::connect(process.get(), &QProcess::finished, &relay, &WaitWake::woke);
    QObject::connect(process.get(), &QProcess::errorOccurred, &relay, [&relay](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            Q_EMIT relay.woke();
        }
    });
    process->start(program, args);
    co_await waitForSignal(&relay, &WaitWake::woke, std::chrono::milliseconds(-1));
    if (process->error() == QProcess::FailedToStart) {
        throw std::runtime_error(process->errorString().toStdString());
    }
    ProcessOutcome outcome;
    // A crashed program has no meaningful exit code; -1 makes it fail the callers' tests for zero.
    outcome.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    outcome.out = QString::fromUtf8(process->readAllStandardOutput());
    outcome.err = QString::fromUtf8(process->readAllStandardError());
    co_return outcome;
}

void QProcessUpdateRunner::startDetached(const QString& program, const QStringList& args,
                                         const QMap<QString, QString>& env)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setProcessEnvironment(withAdded(env));
    // The child outlives this process, so its standard streams are tied to the null device instead
    // of to anything this process holds.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        throw std::runtime_error(process.errorString().toStdString());
    }
}

const QString& LinuxUpdateApplier::relaunchScript()
{
    static const QString script = QStringLiteral(
        "while kill -0 \"$QV_PID\" 2>/dev/null; do sleep 0.2; done; rm -rf -- \"$QV_OLD\"; exec \"$QV_EXE\"");
    return script;
}

LinuxUpdateApplier::LinuxUpdateApplier(std::shared_ptr<UpdateProcessRunner> runner, QString executablePath,
                                       std::function<qint64()> nowMs, qint64 pid)
    : runner_(std::move(runner)), nowMs_(std::move(nowMs)), pid_(ownPid(pid))
{
    // For /opt/app/tool the bundle is /opt/app, the root is /opt and the name is tool. The root
    // matters because the staging folder and the renamed old bundle are both placed there.
    const QFileInfo exe(executablePath);
    bundle_ = exe.absolutePath();
    root_ = QFileInfo(bundle_).absolutePath();
    exeName_ = exe.fileName();
    if (!nowMs_) {
        nowMs_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
}

// Tries a real write, since permission bits do not reveal a read-only mount, for one. The probe
// goes into the root, because renaming the bundle changes the entries of its parent folder. The
// process id in the name keeps two running copies apart.
bool LinuxUpdateApplier::canApplyNow() const
{
    QFile probe(QDir(root_).filePath(QStringLiteral(".quillmere-write-test-%1").arg(pid_)));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    probe.close();
    if (!probe.remove()) {
        return false;
    }
    // Only a folder our packaging made is renamed and removed, never a shared one like /usr/bin.
    return QFileInfo(bundle_).isDir() && QFileInfo::exists(QDir(bundle_).filePath(QLatin1String(bundleMarker)));
}

QCoro::Task<bool> LinuxUpdateApplier::canApply()
{
    co_return canApplyNow();
}

// The executable must have the running program's file name, because the relaunch script starts
// that name inside the new bundle. One execute bit of the three is enough. The link test is
// separate because isDir() follows links.
bool LinuxUpdateApplier::passes(const QString& folder) const
{
    const QFileInfo exe(QDir(folder).filePath(exeName_));
    const auto exec = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink() && exe.isFile() && (exe.permissions() & exec) &&
           QFileInfo::exists(QDir(folder).filePath(QLatin1String(bundleMarker)));
}

// Prefers "bundle" directly in staging, then looks one folder down in name order, so that the pick
// does not depend on the order of the file system. An empty result means that no candidate passed.
QString LinuxUpdateApplier::findBundle(const QString& staging) const
{
    const QString direct = QDir(staging).filePath(QStringLiteral("bundle"));
    if (passes(direct)) {
        return direct;
    }
    const auto entries = QDir(staging).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A linked folder could lead the search out of the staging folder.
        if (entry.isSymLink()) {
            continue;
        }
        const QString nested = QDir(entry.absoluteFilePath()).filePath(QStringLiteral("bundle"));
        if (passes(nested)) {
            return nested;
        }
    }
    return {};
}

// The installed bundle stays untouched until the first rename, so an earlier failure only has to
// clear the staging folder. Writability is tested again here because time has passed since
// canApply(). Members are read after the wait, so the caller must keep this object alive until the
// task ends.
QCoro::Task<> LinuxUpdateApplier::apply(QString packagePath, ReleaseInfo release)
{
    if (!canApplyNow()) {
        throw UpdateInstallException(UpdateFailure::notWritable);
    }
    // Unpacking beside the bundle lets the swap be a rename instead of a copy between file
    // systems. Leftovers of an earlier attempt at the same version are cleared first, or they
    // could mix with the new files.
    const QString staging = root_ + QStringLiteral("/.quillmere-update-") + release.version;
    removeTree(staging);
    if (!QDir().mkpath(staging)) {
        throw UpdateInstallException(UpdateFailure::notWritable, QStringLiteral("cannot create ") + staging);
    }
    const auto runner = runner_;
    // The last option gives the files to the user who unpacks them; tar run as root would
    // otherwise restore the owners recorded in the archive.
    const QStringList tarArgs{QStringLiteral("-xzf"), packagePath, QStringLiteral("-C"), staging,
                              QStringLiteral("--no-same-owner")};
    const QMap<QString, QString> noEnv;
    const ProcessOutcome tar = co_await runner->run(QStringLiteral("tar"), tarArgs, noEnv);
    if (tar.exitCode != 0) {
        removeTree(staging);
        throw UpdateInstallException(UpdateFailure::extract, tar.err);
    }
    const QString found = findBundle(staging);
    if (found.isEmpty()) {
        removeTree(staging);
        throw UpdateInstallException(UpdateFailure::extract, QStringLiteral("no bundle"));
    }
    // The old bundle is moved aside, not deleted, as this process still runs from it. With the
    // clock at 5000, /opt/app becomes /opt/app.old-5000, so an older leftover does not block the
    // rename.
    const QString old = bundle_ + QStringLiteral(".old-") + QString::number(nowMs_());
    if (!QDir().rename(bundle_, old)) {
        removeTree(staging);
        throw UpdateInstallException(UpdateFailure::launch, QStringLiteral("cannot rename ") + bundle_);
    }
    // Between the two renames nothing lies at the bundle's path, so a failure here first tries to
    // put the old folder back.
    if (!QDir().rename(found, bundle_)) {
        QDir().rename(old, bundle_);
        removeTree(staging);
        throw UpdateInstallException(UpdateFailure::launch, QStringLiteral("cannot move the new bundle into place"));
    }
    // The new bundle has already been moved out, so this clears only what was left around it.
    removeTree(staging);
    const QMap<QString, QString> env{{QStringLiteral("QV_PID"), QString::number(pid_)},
                                     {QStringLiteral("QV_OLD"), old},
                                     {QStringLiteral("QV_EXE"), bundle_ + QLatin1Char('/') + exeName_}};
    // The new bundle is in place by now; a script that cannot start is reported, and the folders
    // stay swapped.
    try {
        runner->startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), relaunchScript()}, env);
    } catch (const std::exception& error) {
        throw UpdateInstallException(UpdateFailure::launch, QString::fromUtf8(error.what()));
    }
}

// A validly signed running program demands a valid package with the same subject. Otherwise an
// unsigned or a valid package will do, but one with a status such as "HashMismatch" is still
// refused.
bool authenticodeAccepts(const AuthenticodeInfo& package, const AuthenticodeInfo& running)
{
    if (running.valid()) {
        return package.valid() && package.subject == running.subject;
    }
    return package.unsigned_() || package.valid();
}

// Prints the status on the first line and the subject, or an empty text, on the second;
// authenticode() relies on that order. "Stop" turns an error into a failing exit code, and
// -LiteralPath keeps brackets in a path from acting as wildcards.
const QString& WindowsUpdateApplier::signatureCommand()
{
    static const QString command = QStringLiteral(
        "$ErrorActionPreference='Stop'; $s = Get-AuthenticodeSignature -LiteralPath $env:QV_FILE; "
        "Write-Output ([string]$s.Status); if ($s.SignerCertificate) { Write-Output $s.SignerCertificate.Subject } "
        "else { Write-Output '' }");
    return command;
}

// Wait-Process reports an error when the process has already ended; "SilentlyContinue" lets the
// command go on and start the setup all the same.
const QString& WindowsUpdateApplier::relaunchCommand()
{
    static const QString command = QStringLiteral(
        "$ErrorActionPreference='SilentlyContinue'; Wait-Process -Id ([int]$env:QV_PID); "
        "Start-Process -FilePath $env:QV_SETUP -ArgumentList $env:QV_ARGS");
    return command;
}

WindowsUpdateApplier::WindowsUpdateApplier(std::shared_ptr<UpdateProcessRunner> runner, QString executablePath,
                                           EnvLookup env, qint64 pid)
    : runner_(std::move(runner)), executable_(std::move(executablePath)), env_(std::move(env)), pid_(ownPid(pid))
{
    if (!env_) {
        env_ = [](const QString& name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); };
    }
}

QCoro::Task<bool> WindowsUpdateApplier::canApply()
{
    co_return true;
}

QCoro::Task<AuthenticodeInfo> WindowsUpdateApplier::authenticode(QString path)
{
    const auto runner = runner_;
    const QStringList args{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                           signatureCommand()};
    QMap<QString, QString> env;
    env.insert(QStringLiteral("QV_FILE"), path);
    const ProcessOutcome outcome = co_await runner->run(QStringLiteral("powershell.exe"), args, env);
    // The starting status is neither valid nor unsigned, so a package whose check could not run is
    // refused by authenticodeAccepts().
    AuthenticodeInfo info{QStringLiteral("UnknownError"), {}};
    if (outcome.exitCode != 0) {
        co_return info;
    }
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    const QStringList lines = outcome.out.split(lineBreak);
    // Splitting an empty text still gives one empty element, so the output itself is tested too;
    // otherwise the empty element would overwrite the starting status.
    if (!lines.isEmpty() && !outcome.out.isEmpty()) {
        info.status = lines.at(0).trimmed();
    }
    if (lines.size() >= 2) {
        info.subject = lines.at(1).trimmed();
    }
    co_return info;
}

// Cuts at the last separator of either kind and compares in lower case, as Windows paths ignore
// case. With ProgramFiles set to C:\Program Files, C:\Program Files\App\app.exe gives /ALLUSERS.
// An unset variable is skipped, because each path starts with the empty text.
QString WindowsUpdateApplier::scope() const
{
    QString folder = executable_;
    const auto cut = std::max(folder.lastIndexOf(QLatin1Char('\\')), folder.lastIndexOf(QLatin1Char('/')));
    folder = (cut >= 0 ? folder.left(cut) : folder).toLower();
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        const QString value = env_(QString::fromLatin1(name));
        if (!value.isEmpty() && folder.startsWith(value.toLower())) {
            return QStringLiteral("/ALLUSERS");
        }
    }
    return QStringLiteral("/CURRENTUSER");
}

// One string rather than a list, since it travels through a single environment variable to
// -ArgumentList. The log path is quoted for folders with spaces: D:\my dl\setup.exe gives
// /LOG="D:\my dl\install.log".
QString WindowsUpdateApplier::setupArguments(const QString& scope, const QString& packagePath)
{
    const auto cut = std::max(packagePath.lastIndexOf(QLatin1Char('\\')), packagePath.lastIndexOf(QLatin1Char('/')));
    const QString folder = cut >= 0 ? packagePath.left(cut) : packagePath;
    return QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /RELAUNCH=1 ") + scope +
           QStringLiteral(" /LOG=\"") + folder + QStringLiteral("\\install.log\"");
}

// Both signatures are read before anything is started, so a refusal leaves the installation as it
// was. The setup runs from the download path after this process ends, so the package must stay
// there until then.
QCoro::Task<> WindowsUpdateApplier::apply(QString packagePath, ReleaseInfo release)
{
    Q_UNUSED(release);
    const AuthenticodeInfo running = co_await authenticode(executable_);
    const AuthenticodeInfo package = co_await authenticode(packagePath);
    if (!authenticodeAccepts(package, running)) {
        throw UpdateInstallException(UpdateFailure::authenticode, package.status);
    }
    const QMap<QString, QString> env{{QStringLiteral("QV_PID"), QString::number(pid_)},
                                     {QStringLiteral("QV_SETUP"), packagePath},
                                     {QStringLiteral("QV_ARGS"), setupArguments(scope(), packagePath)}};
    const QStringList args{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-WindowStyle"),
                           QStringLiteral("Hidden"), QStringLiteral("-Command"), relaunchCommand()};
    try {
        runner_->startDetached(QStringLiteral("powershell.exe"), args, env);
    } catch (const std::exception& error) {
        throw UpdateInstallException(UpdateFailure::launch, QString::fromUtf8(error.what()));
    }
}

} // namespace qm::selfupdate

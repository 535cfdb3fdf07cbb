#include "links/local_device.h"

#include "core/contracts/exceptions.h"
#include "core/owner_only.h"
#include "ssh/authorized_keys.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <stdexcept>
#include <system_error>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qm {

namespace {

QString envValue(const char* name)
{
    return qEnvironmentVariable(name);
}

[[noreturn]] void writeDenied(const QString& detail)
{
    throw VaultException(VaultError::localWriteDenied, detail);
}

bool isBlank(const QString& line)
{
    return line.trimmed().isEmpty();
}

// Writes all of `bytes` to `fd`; false on any failure.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

// The file that a path names, through symbolic links, so that a rename replaces the target and
// keeps the link.
QString resolvedTarget(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty()) {
            return target;
        }
    }
    return path;
}

void ensureSshDir(const QString& dir)
{
    if (QFileInfo(dir).isDir()) {
        return;
    }
    if (!ensureOwnerOnlyFolder(dir)) {
        writeDenied(QStringLiteral("cannot create ") + dir);
    }
}

const QString kCopySuffix = QStringLiteral(".qm-");

// Removes the "<name>.qm-<pid>" copies beside `target` that a killed run of the program left: the
// ones whose process is gone. A running process may be writing its copy at this moment.
void removeStaleCopies(const QString& target)
{
    const QFileInfo info(target);
    const QString prefix = info.fileName() + kCopySuffix;
    const QDir dir = info.dir();
    const QStringList names = dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        bool numeric = false;
        const qlonglong pid = name.mid(prefix.size()).toLongLong(&numeric, 10);
        if (!numeric || pid <= 0 || pid == ::getpid() || pid > std::numeric_limits<pid_t>::max()) {
            continue;
        }
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            QFile::remove(dir.filePath(name));
        }
    }
}

// Replaces `path` by `text`: an exclusive owner-only temporary file beside it, written, synced
// and renamed over it. A crash leaves the old file or the new one, whole.
void replaceFile(const QString& path, const QByteArray& text)
{
    const QString target = resolvedTarget(path);
    removeStaleCopies(target);
    try {
        writeOwnerOnlyAtomically(target, target + kCopySuffix + QString::number(::getpid()), text);
    } catch (const std::system_error& e) {
        writeDenied(QString::fromUtf8(e.what()));
    }
}

// Closes a descriptor when it goes; closing the lock file's descriptor releases the lock.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    ~FdCloser()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Closes now; false when the close reports an error (a write that did not reach the file).
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

constexpr std::chrono::seconds kLockWait{10};
constexpr std::chrono::milliseconds kLockRetry{5};

// Takes the lock that every writer of the user's ~/.ssh files holds for a whole read, change and
// rename: the program's scripts on hosts, its other instances and other processes of this computer
// that follow the same convention (flock on the lock file). The wait gives the event loop back; the
// holder keeps it for one change only. Answers the descriptor to close, or -1 where no lock can be
// had (a folder the user cannot write, a file system without locks): the change goes on as before.
QCoro::Task<int> lockSshFiles(QString dir)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(AuthorizedKeys::kLockFileName);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        co_return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            co_return fd;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            ::close(fd);
            co_return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            writeDenied(QStringLiteral("cannot lock ") + path);
        }
        co_await QCoro::sleepFor(kLockRetry);
    }
}

// The whole file behind `fd` from its start; none on a read error.
std::optional<QByteArray> readFrom(int fd)
{
    QByteArray bytes;
    char buffer[16384];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        bytes.append(buffer, n);
        offset += n;
    }
}

std::optional<QByteArray> readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

// --- SysLocalDevice ---

SysLocalDevice::SysLocalDevice(Options options) : options_(std::move(options)) {}

QString SysLocalDevice::realHome()
{
    QString home = envValue("HOME");
    if (home.isEmpty()) {
        home = envValue("USERPROFILE");
    }
    return home;
}

QString SysLocalDevice::localUsername()
{
    for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
        const QString value = envValue(name);
        if (!value.isEmpty()) {
            return value;
        }
    }
    return {};
}

QStringList SysLocalDevice::hostKeyPaths()
{
    QStringList paths;
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        paths << QStringLiteral("/etc/ssh/ssh_host_%1_key.pub").arg(QLatin1String(type));
    }
    return paths;
}

QString SysLocalDevice::home() const
{
    return options_.home ? *options_.home : realHome();
}

QString SysLocalDevice::sshDir() const
{
    return home() + QStringLiteral("/.ssh");
}

QString SysLocalDevice::authorizedKeysPath() const
{
    return sshDir() + QStringLiteral("/authorized_keys");
}

QString SysLocalDevice::username() const
{
    return options_.username ? *options_.username : localUsername();
}

QCoro::Task<std::optional<LocalSshdInfo>> SysLocalDevice::probe() const
{
    const QString user = username();
    const int port = options_.port;
    const QStringList keyPaths = options_.hostKeyPaths ? *options_.hostKeyPaths : hostKeyPaths();
    if (user.isEmpty()) {
        co_return std::nullopt;
    }
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
        const bool connected = co_await qCoro(socket).waitForConnected(std::chrono::milliseconds(2000));
        if (!connected) {
            co_return std::nullopt;
        }
        socket.abort();
    }
    LocalSshdInfo info;
    info.username = user;
    info.port = port;
    for (const QString& path : keyPaths) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        if (const auto bytes = readWhole(path)) {
            info.hostKeyLines << QString::fromUtf8(*bytes).trimmed();
        }
    }
    co_return info;
}

QCoro::Task<> SysLocalDevice::addAuthorizedKey(QString line)
{
    const std::optional<QString> prefix = AuthorizedKeys::keyPrefixOfLine(line);
    if (!prefix) {
        throw std::invalid_argument("not an authorized_keys line");
    }
    const QString dir = sshDir();
    ensureSshDir(dir);
    const QString path = authorizedKeysPath();
    const QByteArray native = QFile::encodeName(path);
    const QByteArray lineBytes = line.toUtf8() + '\n';
    const int lockFd = co_await lockSshFiles(dir);
    const FdCloser lock(lockFd);
    // A missing file is made the owner's alone from its first byte; one that is there, also one
    // another program made a moment ago, is appended to.
    int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool created = fd >= 0;
    if (!created) {
        if (errno != EEXIST) {
            writeDenied(QStringLiteral("cannot create ") + path);
        }
        fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            writeDenied(QStringLiteral("cannot open ") + path);
        }
    }
    FdCloser file(fd);
    QByteArray out = lineBytes;
    if (!created) {
        removeStaleCopies(resolvedTarget(path));
        const std::optional<QByteArray> current = readFrom(fd);
        if (!current) {
            writeDenied(QStringLiteral("cannot read ") + path);
        }
        const QStringList existingLines = QString::fromUtf8(*current).split(QLatin1Char('\n'));
        for (const QString& existing : existingLines) {
            if (AuthorizedKeys::keyPrefixOfLine(existing) == prefix) {
                co_return;
            }
        }
        if (!current->isEmpty() && !current->endsWith('\n')) {
            out.prepend('\n');
        }
    }
    if (!writeAll(fd, out) || ::fsync(fd) != 0 || !file.close()) {
        writeDenied(QStringLiteral("cannot write ") + path);
    }
}

QCoro::Task<int> SysLocalDevice::removeAuthorizedLines(std::function<bool(const QString&)> test)
{
    const QString path = authorizedKeysPath();
    if (!QFileInfo::exists(path)) {
        co_return 0;
    }
    // Held from the read to the rename: an append in between would be lost.
    const int lockFd = co_await lockSshFiles(sshDir());
    const FdCloser lock(lockFd);
    const std::optional<QByteArray> current = readWhole(path);
    if (!current) {
        if (!QFileInfo::exists(path)) {
            co_return 0;
        }
        writeDenied(QStringLiteral("cannot read ") + path);
    }
    QStringList kept;
    int dropped = 0;
    const QStringList lines = QString::fromUtf8(*current).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (isBlank(line) || !test(line)) {
            kept << line;
        } else {
            ++dropped;
        }
    }
    if (dropped == 0) {
        co_return 0;
    }
    replaceFile(path, kept.join(QLatin1Char('\n')).toUtf8());
    co_return dropped;
}

QCoro::Task<> SysLocalDevice::removeAuthorizedKey(QString linkId)
{
    const QString marker = QStringLiteral("quillmere-link:") + linkId;
    // Named first: GCC 12 destroys a lambda temporary of a co_await expression twice.
    std::function<bool(const QString&)> test = [marker](const QString& line) { return line.contains(marker); };
    co_await removeAuthorizedLines(std::move(test));
}

QString SysLocalDevice::readAuthorizedKeys() const
{
    const auto bytes = readWhole(authorizedKeysPath());
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// --- SysLocalShare ---

QString SysLocalShare::hostname() const
{
    QString name = QHostInfo::localHostName();
    if (name.endsWith(QStringLiteral(".local"))) {
        name.chop(6);
    }
    return name.isEmpty() ? QStringLiteral("this-device") : name;
}

QCoro::Task<QStringList> SysLocalShare::ipv4Addresses() const
{
    QStringList plain;
    QStringList tailscale;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() || address.isLinkLocal()) {
                continue;
            }
            const QString text = address.toString();
            (isTailscaleAddress(text) ? tailscale : plain) << text;
        }
    }
    co_return plain + tailscale;
}

bool SysLocalShare::isTailscaleAddress(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    bool firstOk = false;
    bool secondOk = false;
    const int first = parts[0].toInt(&firstOk);
    const int second = parts[1].toInt(&secondOk);
    return firstOk && secondOk && first == 100 && second >= 64 && second <= 127;
}

QCoro::Task<QString> SysLocalShare::readAuthorizedKeys() const
{
    co_return device_.readAuthorizedKeys();
}

QCoro::Task<> SysLocalShare::removeAuthorizedLines(std::function<bool(const QString&)> test)
{
    co_await device_.removeAuthorizedLines(std::move(test));
}

QCoro::Task<LocalRunResult> SysLocalShare::run(QStringList arguments, QMap<QString, QString> environment) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        env.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("/bin/sh"), arguments);
    auto job = qCoro(process);
    if (!co_await job.waitForStarted(kRunTimeout)) {
        co_return LocalRunResult{};
    }
    if (!co_await job.waitForFinished(kRunTimeout)) {
        process.kill();
        process.waitForFinished(1000);
        co_return LocalRunResult{};
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        co_return LocalRunResult{};
    }
    co_return LocalRunResult{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

QCoro::Task<std::optional<QString>> SysLocalShare::findExecutable(QString name) const
{
    const QString path = QStandardPaths::findExecutable(name);
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

QCoro::Task<std::optional<QString>> SysLocalShare::versionLine(QString executable) const
{
    static const char* const kFlags[] = {"-v", "-V", "--version"};
    for (const char* flag : kFlags) {
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments;
        arguments << QString::fromLatin1(flag);
        process.start(executable, arguments);
        auto job = qCoro(process);
        if (!co_await job.waitForStarted(kVersionTimeout)) {
            continue;
        }
        if (!co_await job.waitForFinished(kVersionTimeout)) {
            process.kill();
            process.waitForFinished(1000);
            continue;
        }
        const QString text = QString::fromUtf8(process.readAll()).trimmed();
        if (!text.isEmpty()) {
            co_return text.split(QLatin1Char('\n')).first().trimmed();
        }
    }
    co_return std::nullopt;
}

QCoro::Task<bool> SysLocalShare::installMultiplexer() const
{
    co_return false;
}

} // namespace qm

/*
 * Decides by a lock file whether this start becomes the running instance or passes its link to the
 * one that is. `start` prepares the folder, tries the lock, and then either listens or calls
 * `handOff`. A message is one line, answered with `ok`: `serve` reads it, and `deliver` emits its
 * link or queues it. The start's own link takes another way and waits in `initial_` for
 * `initialLink`. The lock must be held before `listen`, which removes any socket file it finds.
 */
#include "platform/single_instance_app_links.h"

#include <QCoro/QCoroLocalSocket>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace qm {
namespace {

// A link is a few hundred bytes; a file path at most a few thousand.
constexpr qint64 maxMessage = 64 * 1024;
constexpr int idleClientMs = 5000;
// Links kept while nobody listens; the oldest go first.
constexpr qsizetype maxUnheard = 16;
const QByteArray okReply = QByteArrayLiteral("ok\n");
const QByteArray activateMessage = QByteArrayLiteral("activate");
const QByteArray linkPrefix = QByteArrayLiteral("link ");

// Checks both the arguments of this start and what a later start sends. `file` belongs here
// because `linkFromArguments` turns a plain path into such an address.
bool isAcceptedLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("quillmere") || scheme == QLatin1String("https") || scheme == QLatin1String("file"));
}

// The socket file is user-only already; the peer's credentials are checked as well.
bool peerIsThisUser(const QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials, not the peer's message. If they cannot be read, the
    // peer counts as another user.
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::geteuid();
}

// Milliseconds left, between 0 and `cap`: 2500 left with a cap of 1000 gives 1000. The lower bound
// keeps out -1, which Qt's waits take as endless.
int remaining(const QDeadlineTimer& deadline, int cap)
{
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, cap));
}

} // namespace

SingleInstanceAppLinks::SingleInstanceAppLinks(QString runtimeFolder, QObject* parent)
    : AppLinks(parent), folder_(QDir(runtimeFolder).filePath(QStringLiteral("quillmere")))
{
}

SingleInstanceAppLinks::~SingleInstanceAppLinks() = default;

QString SingleInstanceAppLinks::defaultRuntimeFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Qt's fallback is a private folder under the temporary folder.
    return xdg.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : xdg;
}

std::optional<QUrl> SingleInstanceAppLinks::linkFromArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        // Options are skipped, so a file whose name begins with a dash must be given as a path
        // such as `./-a`.
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) {
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        // An argument with a scheme that is not accepted, such as `mailto:x`, is passed over; only
        // one without a scheme is tried as a file.
        if (!url.scheme().isEmpty() && isAcceptedLink(url)) {
            return url;
        }
        const QFileInfo file(argument);
        if (url.scheme().isEmpty() && file.isFile()) {
            // Absolute, because the instance that receives the link may have another working
            // folder.
            return QUrl::fromLocalFile(file.absoluteFilePath());
        }
    }
    return std::nullopt;
}

bool SingleInstanceAppLinks::preparePrivateFolder()
{
    if (QFileInfo(folder_).isSymLink() || !QDir().mkpath(folder_)) {
        return false;
    }
    // `mkpath` also succeeds on a folder that was already there, so kind and owner are read
    // afresh. `isDir` and `ownerId` follow links, hence the separate link test.
    const QFileInfo info(folder_);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != ::geteuid()) {
        return false;
    }
    return QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QCoro::Task<SingleInstanceAppLinks::Outcome> SingleInstanceAppLinks::start(QStringList arguments, int patienceMs)
{
    const auto link = linkFromArguments(arguments);
    if (!preparePrivateFolder()) {
        qWarning("Quillmere: no private runtime folder at %s; running without single-instance hand-off",
                 qPrintable(folder_));
        initial_ = link;
        co_return Outcome::primary;
    }
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(QStringLiteral("instance.lock")));
    // Only a dead owner makes the lock stale, never its age.
    lock_->setStaleLockTime(0);
    // The lock is held for as long as `lock_` lives; a local object here would release it on
    // return.
    if (lock_->tryLock(0)) {
        initial_ = link;
        listen();
        co_return Outcome::primary;
    }
    // Only this error means that another process holds the lock. Others, such as a missing
    // permission, tell nothing about an instance, so the start goes on as primary.
    const bool taken = lock_->error() == QLockFile::LockFailedError;
    lock_.reset();
    if (!taken) {
        qWarning("Quillmere: cannot take the instance lock in %s", qPrintable(folder_));
        initial_ = link;
        co_return Outcome::primary;
    }
    // The encoded address contains no line break, so the message stays a single line.
    const QByteArray message = link ? linkPrefix + link->toEncoded() : activateMessage;
    co_return (co_await handOff(message, patienceMs)) ? Outcome::handedOff : Outcome::unreachable;
}

QCoro::Task<std::optional<QUrl>> SingleInstanceAppLinks::initialLink()
{
    // A copy: QCoro moves from a returned lvalue, which would empty the member.
    std::optional<QUrl> link = initial_;
    co_return link;
}

void SingleInstanceAppLinks::listen()
{
    const QString path = QDir(folder_).filePath(QStringLiteral("instance.sock"));
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by an instance that died; the lock says no instance owns it now.
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        qWarning("Quillmere: cannot listen for later starts: %s", qPrintable(server_->errorString()));
        // The lock stays held all the same, so a later start cannot become primary and ends as
        // `unreachable`.
        delete server_;
        server_ = nullptr;
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            serve(socket);
        }
    });
}

void SingleInstanceAppLinks::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Started once and not renewed by incoming data: a client has five seconds in all to send its
    // line. As a child of the socket it goes away with it.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
    idle->start(idleClientMs);

    auto handle = [this, socket] {
        if (!socket->canReadLine()) {
            // Without a line end the handler waits for more data, but gives up once over 65536
            // bytes have piled up.
            if (socket->bytesAvailable() > maxMessage) {
                socket->abort();
            }
            return;
        }
        const QByteArray line = socket->readLine(maxMessage).trimmed();
        if (line == activateMessage) {
            Q_EMIT activationRequested();
        } else if (line.startsWith(linkPrefix)) {
            const QUrl url = QUrl::fromEncoded(line.mid(linkPrefix.size()), QUrl::StrictMode);
            if (!isAcceptedLink(url)) {
                // Closed without `ok`, so the sender's `handOff` does not take the link as
                // delivered.
                socket->abort();
                return;
            }
            deliver(url);
            Q_EMIT activationRequested();
        } else {
            socket->abort();
            return;
        }
        // Answered after the signals, so the later start ends only when its link has been emitted
        // or queued.
        socket->write(okReply);
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, handle);
    // The line may have arrived before the connection to `readyRead` was made, and no further
    // signal would announce it.
    handle();
}

void SingleInstanceAppLinks::deliver(const QUrl& link)
{
    // Behind links still waiting for their first receiver, to keep the order.
    if (unheard_.isEmpty() && isSignalConnected(QMetaMethod::fromSignal(&AppLinks::linkReceived))) {
        Q_EMIT linkReceived(link);
        return;
    }
    unheard_.append(link);
    if (unheard_.size() > maxUnheard) {
        unheard_.removeFirst();
    }
}

void SingleInstanceAppLinks::connectNotify(const QMetaMethod& signal)
{
    AppLinks::connectNotify(signal);
    if (signal != QMetaMethod::fromSignal(&AppLinks::linkReceived) || unheard_.isEmpty()) {
        return;
    }
    // After the connection is made, on the next turn.
    QTimer::singleShot(0, this, [this] {
        // Emptied before emitting, so a second receiver connected in the same turn causes no
        // repeat. Until this runs the list is not empty, and `deliver` puts new links behind the
        // old ones.
        const auto links = std::exchange(unheard_, {});
        for (const QUrl& link : links) {
            Q_EMIT linkReceived(link);
        }
    });
}

QCoro::Task<bool> SingleInstanceAppLinks::handOff(QByteArray message, int patienceMs)
{
    const QString path = QDir(folder_).filePath(QStringLiteral("instance.sock"));
    const QDeadlineTimer deadline(patienceMs);
    message.append('\n');
    // Each round uses a new socket, and even a patience of 0 gets one try. With 3000, a round
    // waits up to 1000 for the connection, and each wait for data is capped at 2000 or the time
    // left.
    do {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (co_await qCoro(socket).waitForConnected(remaining(deadline, 1000))) {
            socket.write(message);
            while (!socket.canReadLine() && !deadline.hasExpired()
                   && socket.state() == QLocalSocket::ConnectedState) {
                if (!co_await qCoro(socket).waitForReadyRead(remaining(deadline, 2000))) {
                    break;
                }
            }
            // Reads at most four bytes, one more than `ok` and its line end, so a longer answer
            // cannot match.
            if (socket.canReadLine() && socket.readLine(okReply.size() + 1) == okReply) {
                co_return true;
            }
        }
        // The instance may have taken the lock and not be listening yet.
        QTimer pause;
        pause.start(std::chrono::milliseconds(remaining(deadline, 100)));
        co_await pause;
    } while (!deadline.hasExpired());
    co_return false;
}

} // namespace qm

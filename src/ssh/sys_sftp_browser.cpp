/*
 * Turns a remote file client's answers into browser entries and its status errors into failures
 * that carry a kind and a path. Two browsers share one interface: the first works directly on a
 * client it owns, the second asks a session for its current browser at each call and passes the
 * call on. Where SFTP cannot say that a target exists, a refused request is followed by a look at
 * the path. Calls are coroutines taking their arguments by value, so these outlive each
 * suspension.
 */
#include "ssh/sys_sftp_browser.h"

#include "ssh/resilient_session.h"

#include <libssh/sftp.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace qm {
namespace {

constexpr quint32 kTypeShift = 12;
constexpr quint32 kTypeDirectory = 4;
constexpr quint32 kTypeLink = 10;

// `name` and `path` are the caller's; the rest comes from the attributes the server sent.
SftpEntry entryFrom(const SftpClientEntry& a, QString name, QString path)
{
    // A field whose flag the server did not send keeps the default of SftpEntry, so a missing size
    // or owner is not taken from the zero in `a`.
    SftpEntry e;
    e.name = std::move(name);
    e.path = std::move(path);
    if (a.flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        // The file type sits in the four bits above the twelve permission bits. For example, octal
        // 040755 shifted by 12 gives 4, a directory, and masked with 07777 leaves 0755; 0120777
        // gives 10, a link.
        const quint32 type = (a.mode >> kTypeShift) & 0xF;
        e.isDirectory = type == kTypeDirectory;
        e.isLink = type == kTypeLink;
        e.mode = a.mode & 07777;
    }
    if (a.flags & SSH_FILEXFER_ATTR_SIZE) {
        e.size = a.size;
    }
    if (a.flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        e.modified = UtcTime(std::chrono::seconds(a.modifiedSeconds));
    }
    if (a.flags & SSH_FILEXFER_ATTR_UIDGID) {
        e.uid = a.uid;
        e.gid = a.gid;
        e.ownerName = a.owner;
        e.groupName = a.group;
    }
    return e;
}

// The last part of the path: "/var/log" has its last slash at 4, so the name starts at 5, "log".
// Without a slash lastIndexOf gives -1 and the whole path is kept. The root has no last part and
// stands for itself.
QString statName(const QString& path)
{
    if (path == QLatin1String("/")) {
        return path;
    }
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

SysSftpBrowser::SysSftpBrowser(std::unique_ptr<SftpClient> client) : client_(std::move(client))
{
    // The other methods use client_ unchecked and rely on this test. When it throws, the
    // destructor, which also uses client_, does not run.
    if (!client_) {
        throw std::invalid_argument("SysSftpBrowser needs an SFTP client");
    }
}

SysSftpBrowser::~SysSftpBrowser()
{
    close();
}

void SysSftpBrowser::close()
{
    // Set apart from the client's own state, so isClosed is true from here on whatever the client
    // reports. The destructor comes through here again after an explicit close.
    closed_ = true;
    client_->close();
}

bool SysSftpBrowser::isClosed() const
{
    return closed_ || client_->isClosed();
}

// Statuses without a kind of their own become `other`. The server's text is preferred; if it is
// empty, the number stands in, so status 4 reads "SFTP error 4".
SftpFailure SysSftpBrowser::failureOf(const SftpStatusException& status, const QString& path)
{
    SftpFailureKind kind = SftpFailureKind::other;
    switch (status.status()) {
    case SSH_FX_NO_SUCH_FILE:
        kind = SftpFailureKind::notFound;
        break;
    case SSH_FX_PERMISSION_DENIED:
        kind = SftpFailureKind::permissionDenied;
        break;
    case SSH_FX_OP_UNSUPPORTED:
        kind = SftpFailureKind::unsupported;
        break;
    default:
        break;
    }
    const QString message = status.serverMessage().isEmpty()
                                ? QStringLiteral("SFTP error %1").arg(status.status())
                                : status.serverMessage();
    return SftpFailure(kind, message, path);
}

QCoro::Task<QString> SysSftpBrowser::home()
{
    QString home = co_await client_->home();
    co_return home;
}

QCoro::Task<std::vector<SftpEntry>> SysSftpBrowser::list(QString path)
{
    const std::vector<SftpClientEntry> names = co_await client_->list(path);
    // Keeps joined paths free of a double slash: "/" stays "/" and gives "/etc", while "/var"
    // becomes "/var/" and gives "/var/log".
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    std::vector<SftpEntry> out;
    out.reserve(names.size());
    for (const SftpClientEntry& a : names) {
        // The folder itself and its parent come with the server's listing but are not entries of
        // it.
        if (a.name == QLatin1String(".") || a.name == QLatin1String("..")) {
            continue;
        }
        out.push_back(entryFrom(a, a.name, prefix + a.name));
    }
    sortListing(out);
    co_return out;
}

QCoro::Task<std::optional<SftpEntry>> SysSftpBrowser::stat(QString path, bool followLink)
{
    std::optional<SftpClientEntry> found;
    try {
        if (followLink) {
            found = co_await client_->stat(path);
        } else {
            found = co_await client_->lstat(path);
        }
    } catch (const SftpStatusException& status) {
        // Only a missing path counts as an answer: `found` stays empty and the caller gets
        // nullopt. Any other status, such as a denied permission, is thrown, so it can't be
        // mistaken for absence.
        if (status.status() != SSH_FX_NO_SUCH_FILE) {
            throw failureOf(status, path);
        }
    }
    if (!found) {
        co_return std::nullopt;
    }
    std::optional<SftpEntry> entry = entryFrom(*found, statName(path), path);
    co_return entry;
}

QCoro::Task<void> SysSftpBrowser::mkdir(QString path)
{
    try {
        // 0777 is what the server takes when no mode is sent: its umask decides.
        co_await client_->mkdir(path, 0777);
    } catch (const SftpStatusException& status) {
        throw failureOf(status, path);
    }
}

QCoro::Task<void> SysSftpBrowser::rename(QString from, QString to)
{
    try {
        co_await client_->rename(from, to);
    } catch (const SftpStatusException& status) {
        throw failureOf(status, from);
    }
}

// Asks with lstat, so a link whose target is gone still counts as present. A refusal with any
// status counts as absent; other exceptions, such as a lost connection, pass through to the
// caller.
QCoro::Task<bool> SysSftpBrowser::isThere(QString path)
{
    bool present = false;
    try {
        const SftpClientEntry there = co_await client_->lstat(path);
        Q_UNUSED(there)
        present = true;
    } catch (const SftpStatusException&) {
    }
    co_return present;
}

QCoro::Task<void> SysSftpBrowser::renameNoReplace(QString from, QString to)
{
    // The refusal is kept past the handler because co_await is not allowed inside a catch block,
    // and isThere has to be awaited before the error can be chosen.
    std::exception_ptr refused;
    try {
        co_await client_->renameNoReplace(from, to);
    } catch (const SftpStatusException&) {
        refused = std::current_exception();
    }
    if (!refused) {
        co_return;
    }
    // SFTP has no status for "exists": a refused rename with the target there is one.
    const bool present = co_await isThere(to);
    if (present) {
        throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + to, to);
    }
    // The target is not there, so the first refusal is the real reason. Rethrowing it gives back
    // the typed status for failureOf, with the source as the path at fault.
    try {
        std::rethrow_exception(refused);
    } catch (const SftpStatusException& status) {
        throw failureOf(status, from);
    }
}

QCoro::Task<void> SysSftpBrowser::remove(QString path)
{
    try {
        // lstat describes a link and not its target, so a link to a folder goes to removeFile and
        // the folder stays.
        const SftpClientEntry self = co_await client_->lstat(path);
        if (self.isDirectory) {
            co_await client_->removeDirectory(path);
        } else {
            co_await client_->removeFile(path);
        }
    } catch (const SftpStatusException& status) {
        throw failureOf(status, path);
    }
}

QCoro::Task<void> SysSftpBrowser::chmod(QString path, quint32 mode)
{
    try {
        // Drops the file type bits, so a whole mode such as 0100644 is sent as 0644.
        co_await client_->chmod(path, mode & 07777);
    } catch (const SftpStatusException& status) {
        throw failureOf(status, path);
    }
}

QCoro::Task<void> SysSftpBrowser::chown(QString path, std::optional<quint32> uid, std::optional<quint32> gid)
{
    try {
        // The client's chown takes both ids at once, so a missing one is filled with the current
        // value. With uid 1000 given, no gid, and a path owned by 500:50, the call sends 1000 and
        // 50. With both given, no lookup is made.
        if (!uid || !gid) {
            // The link's own owner, not its target's.
            const SftpClientEntry self = co_await client_->lstat(path);
            if (self.flags & SSH_FILEXFER_ATTR_UIDGID) {
                uid = uid.value_or(self.uid);
                gid = gid.value_or(self.gid);
            }
        }
        // Still incomplete means that the server sent no owner. Failing here avoids sending an
        // invented id.
        if (!uid || !gid) {
            throw SftpFailure(SftpFailureKind::unsupported, QStringLiteral("Owner unknown: ") + path, path);
        }
        co_await client_->chown(path, int(*uid), int(*gid));
    } catch (const SftpStatusException& status) {
        throw failureOf(status, path);
    }
}

QCoro::Task<void> SysSftpBrowser::upload(QString path, QByteArray bytes, Progress onProgress, SftpWrite write)
{
    // Taken first, because `bytes` is moved into the client call below and its size can't be
    // relied on afterwards.
    const auto total = quint64(bytes.size());
    if (write == SftpWrite::exclusive) {
        std::exception_ptr refused;
        try {
            co_await client_->create(path, std::move(bytes));
        } catch (const SftpStatusException&) {
            refused = std::current_exception();
        }
        if (refused) {
            // SFTP has no status for "exists": a refused exclusive open with the path there is one.
            const bool present = co_await isThere(path);
            if (present) {
                throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + path, path);
            }
            std::rethrow_exception(refused);
        }
    } else {
        // A link at the path is replaced, never followed: a link planted in a shared folder must
        // not send the bytes elsewhere.
        co_await client_->upload(path, std::move(bytes));
    }
    // Progress comes once, after the whole write succeeded, and also for empty content, as (0, 0).
    // A failed upload reports nothing.
    if (onProgress) {
        onProgress(total, total);
    }
}

QCoro::Task<QByteArray> SysSftpBrowser::download(QString path, Progress onProgress)
{
    // After each piece that arrived: nothing for an empty file, no report twice for the same count.
    auto reported = std::make_shared<quint64>(0);
    // The count is behind a shared pointer because copying a std::function copies its captures,
    // and all copies must see the same last report. Counts of 0, 100, 100 and 250 reach the caller
    // as 100 and 250.
    const SftpClient::Progress progress = [onProgress, reported](quint64 done, quint64 total) {
        if (onProgress && done > *reported) {
            *reported = done;
            onProgress(done, total);
        }
    };
    QByteArray bytes = co_await client_->download(path, progress);
    co_return bytes;
}

QCoro::Task<QString> SysSftpBrowser::realPath(QString path)
{
    QString real;
    try {
        real = co_await client_->realPath(path);
    } catch (const SftpStatusException& status) {
        throw failureOf(status, path);
    }
    co_return real;
}

// --- one session's browser, taken anew for every call ---

namespace {

// Holds the session weakly, so an open browser does not keep it alive. Each operation awaits
// browser() first and keeps the result in a local, which holds that browser until the forwarded
// call is done.
class SessionSftpBrowser final : public SftpBrowser {
public:
    explicit SessionSftpBrowser(std::weak_ptr<ResilientSession> session) : session_(std::move(session)) {}

    QCoro::Task<QString> home() override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        QString home = co_await b->home();
        co_return home;
    }
    QCoro::Task<std::vector<SftpEntry>> list(QString path) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        std::vector<SftpEntry> entries = co_await b->list(std::move(path));
        co_return entries;
    }
    QCoro::Task<std::optional<SftpEntry>> stat(QString path, bool followLink) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        std::optional<SftpEntry> entry = co_await b->stat(std::move(path), followLink);
        co_return entry;
    }
    QCoro::Task<void> mkdir(QString path) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        co_await b->mkdir(std::move(path));
    }
    QCoro::Task<void> rename(QString from, QString to) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        co_await b->rename(std::move(from), std::move(to));
    }
    QCoro::Task<void> renameNoReplace(QString from, QString to) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        co_await b->renameNoReplace(std::move(from), std::move(to));
    }
    QCoro::Task<void> writeNew(QString path, QByteArray bytes, SftpNewFile finish) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        co_await b->writeNew(std::move(path), std::move(bytes), finish);
    }
    QCoro::Task<void> remove(QString path) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        co_await b->remove(std::move(path));
    }
    QCoro::Task<void> chmod(QString path, quint32 mode) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        co_await b->chmod(std::move(path), mode);
    }
    QCoro::Task<void> chown(QString path, std::optional<quint32> uid, std::optional<quint32> gid) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        co_await b->chown(std::move(path), uid, gid);
    }
    QCoro::Task<void> upload(QString path, QByteArray bytes, Progress onProgress, SftpWrite write) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        co_await b->upload(std::move(path), std::move(bytes), std::move(onProgress), write);
    }
    QCoro::Task<QByteArray> download(QString path, Progress onProgress) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        QByteArray bytes = co_await b->download(std::move(path), std::move(onProgress));
        co_return bytes;
    }
    QCoro::Task<QString> realPath(QString path) override
    {
        const std::shared_ptr<SftpBrowser> b = co_await browser();
        QString real = co_await b->realPath(std::move(path));
        co_return real;
    }
    // Closes only this front: later calls fail in browser(), while the session's own browser is
    // left untouched and calls already forwarded run on.
    void close() override { closed_ = true; }
    bool isClosed() const override { return closed_; }

private:
    // The one gate for every forwarded call. Nothing is cached, so each call gets whatever browser
    // the session hands out at that moment.
    QCoro::Task<std::shared_ptr<SftpBrowser>> browser()
    {
        if (closed_) {
            throw SftpFailure(SftpFailureKind::other, QStringLiteral("SFTP closed"));
        }
        // The strong reference lives in the coroutine frame, so the session can't be destroyed
        // while its sftp() is awaited.
        const std::shared_ptr<ResilientSession> held = session_.lock();
        if (!held) {
            throw std::logic_error("session is not connected");
        }
        std::shared_ptr<SftpBrowser> b = co_await held->sftp();
        co_return b;
    }

    std::weak_ptr<ResilientSession> session_;
    bool closed_ = false;
};

} // namespace

std::shared_ptr<SftpBrowser> SysSftpBrowser::forSession(const std::shared_ptr<TerminalSession>& session)
{
    // The cast gives null for a null session as well as for one of another type, and both are
    // refused at once instead of at the first call.
    auto ssh = std::dynamic_pointer_cast<ResilientSession>(session);
    if (!ssh) {
        throw std::invalid_argument("SFTP needs an engine session");
    }
    return std::make_shared<SessionSftpBrowser>(ssh);
}

} // namespace qm

#include "files/sftp_ops.h"


namespace qm {
namespace {

bool isDotEntry(const QString& name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// A refused chmod leaves the bits the target side gave: the copy itself is done.
QCoro::Task<void> tryChmod(std::shared_ptr<SftpBrowser> browser, QString path, std::optional<quint32> mode)
{
    if (!mode) {
        co_return;
    }
    try {
        co_await browser->chmod(path, *mode);
    } catch (const SftpFailure&) {
    }
}

// A new file only, readable by this account alone until the bytes are in; then the source's mode.
QCoro::Task<void> copyFile(std::shared_ptr<SftpBrowser> browser, QString source, QString target,
                           std::optional<quint32> mode)
{
    QByteArray bytes = co_await browser->download(source);
    SftpNewFile finish;
    finish.mode = mode;
    co_await browser->writeNew(target, std::move(bytes), finish);
}

// The bits a folder holds while it is filled: nobody else looks in before its own bits come.
constexpr quint32 kFillingMode = 0700;

QCoro::Task<void> copyDirectory(std::shared_ptr<SftpBrowser> browser, QString source, QString target)
{
    // A folder or link that appeared at the name fails the mkdir: nothing is copied into it.
    std::exception_ptr refused;
    try {
        co_await browser->mkdir(target);
    } catch (const SftpFailure&) {
        refused = std::current_exception();
    }
    if (refused) {
        // A host tells "exists" only by a plain failure.
        const std::optional<SftpEntry> there = co_await browser->stat(target, false);
        if (there) {
            throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + target, target);
        }
        std::rethrow_exception(refused);
    }
    co_await tryChmod(browser, target, kFillingMode);
    const std::vector<SftpEntry> children = co_await browser->list(source);
    for (const SftpEntry& child : children) {
        if (isDotEntry(child.name)) {
            continue;
        }
        // The listed path, not the link's path joined with the name: a side that follows only a
        // path's last link (the in-memory tree) finds a child of a linked folder only there.
        const QString from = child.path.isEmpty() ? SftpPaths::join(source, child.name) : child.path;
        const QString to = SftpPaths::join(target, child.name);
        co_await SftpOps::copy(browser, from, to);
    }
}

} // namespace

QCoro::Task<bool> SftpOps::exists(std::shared_ptr<SftpBrowser> browser, QString path)
{
    const std::optional<SftpEntry> entry = co_await browser->stat(path, false);
    co_return entry.has_value();
}

QCoro::Task<void> SftpOps::touch(std::shared_ptr<SftpBrowser> browser, QString path)
{
    co_await browser->upload(path, QByteArray());
}

QCoro::Task<void> SftpOps::copy(std::shared_ptr<SftpBrowser> browser, QString source, QString target)
{
    const std::optional<SftpEntry> self = co_await browser->stat(source, false);
    if (!self) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + source, source);
    }
    if (self->isLink) {
        const std::optional<SftpEntry> pointed = co_await browser->stat(source, true);
        if (!pointed) {
            co_return;
        }
        if (pointed->isDirectory) {
            co_await copyDirectory(browser, source, target);
            // The filling bits go; the link's own bits say nothing of what it points to.
            co_await tryChmod(browser, target, pointed->mode);
        } else {
            // The target's bits, not the link's own (0777 on most sides).
            co_await copyFile(browser, source, target, pointed->mode);
        }
        co_return;
    }
    if (self->isDirectory) {
        // The folder's own bits last: a read-only folder still takes its children first.
        co_await copyDirectory(browser, source, target);
        co_await tryChmod(browser, target, self->mode);
        co_return;
    }
    co_await copyFile(browser, source, target, self->mode);
}

QCoro::Task<SftpMoveResult> SftpOps::move(std::shared_ptr<SftpBrowser> browser, QString source, QString target)
{
    bool renamed = true;
    try {
        co_await browser->renameNoReplace(source, target);
    } catch (const SftpFailure& failure) {
        if (failure.kind() == SftpFailureKind::notFound || failure.kind() == SftpFailureKind::exists) {
            throw;
        }
        renamed = false;
    } catch (const std::exception&) {
        renamed = false;
    }
    if (!renamed) {
        co_await copy(browser, source, target);
        co_await deleteRecursive(browser, source);
    }
    SftpMoveResult result{target, !renamed};
    co_return result;
}

QCoro::Task<void> SftpOps::deleteRecursive(std::shared_ptr<SftpBrowser> browser, QString path)
{
    const std::optional<SftpEntry> self = co_await browser->stat(path, false);
    if (!self) {
        co_return;
    }
    if (self->isDirectory && !self->isLink) {
        const std::vector<SftpEntry> children = co_await browser->list(path);
        for (const SftpEntry& child : children) {
            if (isDotEntry(child.name)) {
                continue;
            }
            const QString below = SftpPaths::join(path, child.name);
            co_await deleteRecursive(browser, below);
        }
    }
    co_await browser->remove(path);
}

QCoro::Task<void> SftpOps::mkdirs(std::shared_ptr<SftpBrowser> browser, QString path)
{
    const QStringList steps = SftpPaths::ancestors(path);
    for (const QString& step : steps) {
        if (step == QLatin1String("/") || step == QLatin1String(".")) {
            continue;
        }
        const std::optional<SftpEntry> there = co_await browser->stat(step);
        if (!there) {
            co_await browser->mkdir(step);
        } else if (!there->isDirectory) {
            throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Not a directory: ") + step, step);
        }
    }
}

QCoro::Task<QString> SftpOps::uniqueName(std::shared_ptr<SftpBrowser> browser, QString folder, QString name,
                                         QString label)
{
    const bool taken = co_await exists(browser, SftpPaths::join(folder, name));
    if (!taken) {
        co_return name;
    }
    QString stem = name;
    QString extension;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (!name.startsWith(QLatin1Char('.')) && dot > 0) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    for (int n = 1; n <= 999; ++n) {
        const QString tag = n == 1 ? label : label + QLatin1Char(' ') + QString::number(n);
        const QString candidate = stem + QStringLiteral(" (") + tag + QLatin1Char(')') + extension;
        const bool used = co_await exists(browser, SftpPaths::join(folder, candidate));
        if (!used) {
            co_return candidate;
        }
    }
    throw SftpFailure(SftpFailureKind::exists, QStringLiteral("No free name for ") + name,
                      SftpPaths::join(folder, name));
}

} // namespace qm

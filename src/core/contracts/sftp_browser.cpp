/*
 * Holds what is the same for every side: the listing order, the path text helpers, the failure's
 * constructor and a default writeNew. That default is composed of the upload, chmod, chown and
 * remove each side implements. Apart from join, the path helpers normalize their input first, so
 * their slash handling can assume single separators and no trailing one.
 */
#include "core/contracts/sftp_browser.h"

#include <algorithm>
#include <exception>

namespace qm {

QString SftpEntry::toString() const
{
    return QStringLiteral("SftpEntry(") + path + (isDirectory ? QStringLiteral("/)") : QStringLiteral(")"));
}

// Lower-cases each name once instead of at every comparison. The sort is stable, so names that
// differ only in case keep their incoming order.
void sortListing(std::vector<SftpEntry>& entries)
{
    std::vector<std::pair<QString, SftpEntry>> keyed;
    keyed.reserve(entries.size());
    for (SftpEntry& e : entries) {
        QString key = e.name.toLower();
        keyed.emplace_back(std::move(key), std::move(e));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.isDirectory != b.second.isDirectory) {
            return a.second.isDirectory;
        }
        return a.first < b.first;
    });
    entries.clear();
    for (auto& k : keyed) {
        entries.push_back(std::move(k.second));
    }
}

QCoro::Task<void> SftpBrowser::writeNew(QString path, QByteArray bytes, SftpNewFile finish)
{
    // Stays outside the try: if this fails, the path may hold somebody else's file, which the
    // cleanup below must not remove.
    co_await upload(path, QByteArray(), {}, SftpWrite::exclusive);
    std::exception_ptr failed;
    try {
        try {
            co_await chmod(path, 0600);
        } catch (const SftpFailure&) {
        }
        // Replaces, since the empty file made above already exists and an exclusive write would
        // fail on it.
        co_await upload(path, std::move(bytes), {}, SftpWrite::replace);
        // Before the mode: a change of owner clears the set-id bits.
        if (finish.uid || finish.gid) {
            try {
                co_await chown(path, finish.uid, finish.gid);
            } catch (const SftpFailure&) {
            }
        }
        if (finish.mode) {
            try {
                co_await chmod(path, *finish.mode);
            } catch (const SftpFailure&) {
            }
        }
    } catch (...) {
        // A coroutine cannot co_await inside a catch handler, so the exception is kept and the
        // removal runs after it.
        failed = std::current_exception();
    }
    if (failed) {
        try {
            co_await remove(path);
        } catch (const std::exception&) {
            // The connection that failed the write may refuse this too.
        }
        // The caller gets the failure of the write, not one from the removal.
        std::rethrow_exception(failed);
    }
}

// The text is read back through message() because the parameter has been moved from by then. what_
// keeps a byte copy so that what() can return a pointer that lives as long as the exception.
SftpFailure::SftpFailure(SftpFailureKind kind, QString message, std::optional<QString> path)
    : TypedCodedException<SftpFailureKind>(kind, std::move(message)), kind_(kind), path_(std::move(path)),
      what_(this->message().toStdString())
{
}

QString SftpPaths::normalize(const QString& path)
{
    if (path.isEmpty()) {
        return QStringLiteral("/");
    }
    QString out;
    out.reserve(path.size());
    for (const QChar c : path) {
        if (c == QLatin1Char('/') && out.endsWith(QLatin1Char('/'))) {
            continue;
        }
        out.append(c);
    }
    // Runs are already collapsed, so one chop is enough: "//a///b/" became "/a/b/" and ends as
    // "/a/b".
    if (out.size() > 1 && out.endsWith(QLatin1Char('/'))) {
        out.chop(1);
    }
    return out;
}

QString SftpPaths::parent(const QString& path)
{
    const QString n = normalize(path);
    const qsizetype slash = n.lastIndexOf(QLatin1Char('/'));
    // -1 is a bare name and 0 a top-level path or the root; "/a/b" has its slash at 2 and gives
    // "/a".
    if (slash <= 0) {
        return QStringLiteral("/");
    }
    return n.left(slash);
}

QString SftpPaths::baseName(const QString& path)
{
    const QString n = normalize(path);
    if (n == QLatin1String("/")) {
        return n;
    }
    return n.mid(n.lastIndexOf(QLatin1Char('/')) + 1);
}

QString SftpPaths::join(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || folder == QLatin1String(".")) {
        return name;
    }
    if (folder.endsWith(QLatin1Char('/'))) {
        return folder + name;
    }
    return folder + QLatin1Char('/') + name;
}

QStringList SftpPaths::ancestors(const QString& path)
{
    const QString n = normalize(path);
    if (n == QLatin1String("/")) {
        return {n};
    }
    QStringList out;
    // Joined as `join` does, so a leading "." stays an element of its own.
    QString prefix = n.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& part : n.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix = join(prefix, part);
        out.append(prefix);
    }
    return out;
}

bool SftpPaths::isWithin(const QString& path, const QString& folder)
{
    const QString p = normalize(path);
    const QString f = normalize(folder);
    if (p == f) {
        return true;
    }
    // Needs its own case: appending a slash to the root would give "//", which no normalized path
    // starts with.
    if (f == QLatin1String("/")) {
        return p.startsWith(QLatin1Char('/'));
    }
    // The added slash keeps "/ab" from counting as inside "/a".
    return p.startsWith(f + QLatin1Char('/'));
}

} // namespace qm

#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include "core/coded_exception.h"
#include "core/observable.h"
#include "core/utc_time.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// One file, folder or link as a browser reports it. `mode` holds only the low 12 bits of the
// POSIX mode (rwx, set-user-id, set-group-id, restricted deletion), never the file type. An entry
// reached through a followed link describes the target (`isLink` false).
struct SftpEntry {
    QString name;
    QString path;
    bool isDirectory = false;
    bool isLink = false;
    std::optional<quint64> size;
    std::optional<UtcTime> modified;
    std::optional<quint32> mode;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    // Their names where the server tells them (its long listing); empty otherwise.
    QString ownerName;
    QString groupName;

    // "SftpEntry(/path/)" for a folder, "SftpEntry(/path)" otherwise.
    QString toString() const;
    bool operator==(const SftpEntry&) const = default;
};

// Folders first, then by the lower-cased names, code unit by code unit: the order of a listing.
void sortListing(std::vector<SftpEntry>& entries);

enum class SftpFailureKind { notFound, exists, notEmpty, permissionDenied, unsupported, other };

// A file operation that cannot be done. Its message (an English prefix and the path, or the
// server's own words) is its only text form: it is what callers show.
class SftpFailure : public TypedCodedException<SftpFailureKind> {
public:
    SftpFailure(SftpFailureKind kind, QString message, std::optional<QString> path = std::nullopt);

    SftpFailureKind kind() const noexcept { return kind_; }
    const std::optional<QString>& path() const noexcept { return path_; }
    const char* className() const noexcept override { return "SftpFailure"; }
    const QString& toString() const noexcept { return message(); }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    SftpFailureKind kind_;
    std::optional<QString> path_;
    std::string what_;
};

// How `upload` treats a file already at the path.
enum class SftpWrite {
    // The file is replaced (or created).
    replace,
    // Only a new file is written: an existing path fails with `exists`, "Already exists: ".
    exclusive,
};

// What a file written by `writeNew` is given once its bytes are in; an absent value stays as the
// private new file has it.
struct SftpNewFile {
    std::optional<quint32> mode;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
};

// The files of one side (a host over SFTP, this computer, an in-memory tree) as the engine works
// on them. Paths are POSIX paths. `stat` gives nothing for a missing path; every other problem is
// an SftpFailure, except those the browser does not recognise (a lost connection), which pass
// through as they came. Progress gets (bytes done, bytes in total).
class SftpBrowser {
public:
    using Progress = std::function<void(quint64 done, quint64 total)>;

    virtual ~SftpBrowser() = default;
    virtual QCoro::Task<QString> home() = 0;
    // The children, never "." or "..".
    virtual QCoro::Task<std::vector<SftpEntry>> list(QString path) = 0;
    virtual QCoro::Task<std::optional<SftpEntry>> stat(QString path, bool followLink = true) = 0;
    // One folder; its parent must exist.
    virtual QCoro::Task<void> mkdir(QString path) = 0;
    virtual QCoro::Task<void> rename(QString from, QString to) = 0;
    // A rename that never replaces: an entry at `to` (a link or a folder too) fails it with
    // `exists`, "Already exists: ", decided by the side in the same step as the rename.
    virtual QCoro::Task<void> renameNoReplace(QString from, QString to) = 0;
    // A file, a link (never its target) or an empty folder.
    virtual QCoro::Task<void> remove(QString path) = 0;
    virtual QCoro::Task<void> chmod(QString path, quint32 mode) = 0;
    // An absent id keeps its current value.
    virtual QCoro::Task<void> chown(QString path, std::optional<quint32> uid, std::optional<quint32> gid) = 0;
    // Writes the whole file; progress once at the end, (n, n).
    virtual QCoro::Task<void> upload(QString path, QByteArray bytes, Progress onProgress = {},
                                     SftpWrite write = SftpWrite::replace) = 0;
    virtual QCoro::Task<QByteArray> download(QString path, Progress onProgress = {}) = 0;
    // A new file only (an entry at the path fails with `exists` and is never followed), readable
    // by this account alone while its bytes go in; then given `finish`'s owners and mode, where
    // the side lets this account give them (a refusal keeps the private file). A failure after
    // the file was made removes it where it can. This default writes the empty file exclusively,
    // makes it private and replaces it: a side whose replacing upload writes a new private file
    // and renames it over (a host) never shows the bytes under other bits.
    virtual QCoro::Task<void> writeNew(QString path, QByteArray bytes, SftpNewFile finish);
    // The path with its links resolved, absolute; fails with `notFound` when it is not there.
    virtual QCoro::Task<QString> realPath(QString path) = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

// POSIX path text helpers, the same for every side; none touches a browser.
namespace SftpPaths {
// "" gives "/"; runs of "/" become one; a final "/" goes (but "/" stays). "." and ".." stay.
QString normalize(const QString& path);
// Of the normalized path: "/" for "/", a top-level path or a bare name.
QString parent(const QString& path);
// Of the normalized path: "/" for "/", else the last component.
QString baseName(const QString& path);
// The name alone for an empty folder or "."; folder + name when the folder ends with "/"; else
// folder + "/" + name. Neither is normalized.
QString join(const QString& folder, const QString& name);
// The cumulative prefixes of the normalized path, shortest first, ending with the path; the root
// itself only for "/".
QStringList ancestors(const QString& path);
// Whether the path is the folder or lies below it (both normalized first).
bool isWithin(const QString& path, const QString& folder);
} // namespace SftpPaths

} // namespace qm

QM_ENUM_NAMES(qm::SftpFailureKind, {qm::SftpFailureKind::notFound, "not_found"},
              {qm::SftpFailureKind::exists, "exists"}, {qm::SftpFailureKind::notEmpty, "not_empty"},
              {qm::SftpFailureKind::permissionDenied, "permission_denied"},
              {qm::SftpFailureKind::unsupported, "unsupported"}, {qm::SftpFailureKind::other, "other"});

#pragma once

#include "core/contracts/sftp_browser.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

enum class TrashKind { file, directory, symlink };

// One entry of a host's trash: named by its id in the trash folder, remembered with where it came
// from in the trash's index.
struct TrashItem {
    QString id;
    QString name;
    std::optional<QString> originalPath;
    UtcTime trashedAt;
    quint64 size = 0;
    TrashKind kind = TrashKind::file;
    std::optional<quint32> mode;

    // The index record: id, name, original_path, trashed_at, size, kind, and mode when known.
    Json toJson() const;
    // A record of the index; nothing for one without a non-empty text id.
    static std::optional<TrashItem> fromJson(const Json& record);
    bool operator==(const TrashItem&) const = default;
};

// An item that could not be moved into the trash (the host refused the rename): the caller may
// offer to delete it for good instead.
class TrashUnavailable : public std::exception {
public:
    TrashUnavailable(QString path, std::exception_ptr cause, QString causeText);

    const QString& path() const noexcept { return path_; }
    const std::exception_ptr& cause() const noexcept { return cause_; }
    // "TrashUnavailable(<path>): <the cause's text>".
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString path_;
    std::exception_ptr cause_;
    QString causeText_;
    std::string what_;
};

// The trash kept on a host itself, under the account's home in ".quillmere/trash": trashing is one
// rename into it under a time-stamped name, and index.json remembers where each item came from.
// It keeps nothing between calls; the changes of one host (one queue key) run one after another,
// so that two at the same time do not write over each other's index.
class ServerTrash {
public:
    using Clock = std::function<UtcTime()>;

    // `restoredLabel` names a restored item whose name is taken ("notes (restored).txt");
    // `queueKey` tells which host the changes are queued for (the trash folder when empty).
    ServerTrash(std::shared_ptr<SftpBrowser> browser, QString home, QString restoredLabel, Clock clock = nowUtc,
                QString queueKey = {});

    QString baseDir() const;
    QString dir() const;
    QString indexPath() const;
    QString pathOf(const QString& id) const;

    QCoro::Task<TrashItem> trash(QString path);
    // Everything in the trash folder, newest first.
    QCoro::Task<std::vector<TrashItem>> list();
    // Back to where it came from (the folders made again), under a free name; gives that path.
    QCoro::Task<QString> restore(QString id);
    QCoro::Task<void> deletePermanently(QString id);
    // Removes every entry; gives how many there were.
    QCoro::Task<int> empty();

    // "20260921T101530042": the UTC time to the millisecond.
    static QString stamp(UtcTime time);
    // The name in an id ("<stamp>-<name>"), else the id itself.
    static QString nameOfId(const QString& id);
    // The time of an id's stamp, when it starts with one.
    static std::optional<UtcTime> timeOfId(const QString& id);

private:
    QCoro::Task<void> ensure();
    QCoro::Task<std::vector<TrashItem>> readIndex();
    QCoro::Task<void> writeIndex(std::vector<TrashItem> items);
    QCoro::Task<std::vector<TrashItem>> listNow();
    QCoro::Task<void> dropRecord(QString id);

    std::shared_ptr<SftpBrowser> browser_;
    QString home_;
    QString restoredLabel_;
    Clock clock_;
    QString queueKey_;
};

} // namespace qm

QM_ENUM_NAMES(qm::TrashKind, {qm::TrashKind::file, "file"}, {qm::TrashKind::directory, "directory"},
              {qm::TrashKind::symlink, "symlink"});

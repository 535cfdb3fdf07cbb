#pragma once

#include "core/contracts/file_records.h"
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

// The trash kept on a host itself, under the account's home in ".quillmere/trash": trashing is one
// rename into it under a time-stamped name, and index.json remembers where each item came from.
// It keeps nothing between calls; the changes of one host (one queue key) run one after another,
// and each change of the index holds a lock file on the host, so that two programs (two devices)
// at the same time do not write over each other's index either.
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
    // The file every writer of the index holds while it reads, changes and replaces it.
    QString lockPath() const;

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

private:
    QCoro::Task<void> ensure();
    QCoro::Task<std::vector<TrashItem>> readIndex();
    // Only with the host lock held.
    QCoro::Task<void> writeIndex(std::vector<TrashItem> items);
    QCoro::Task<QString> lockHost();
    QCoro::Task<void> unlockHost(QString token);
    // Reads, changes and writes the index under the host lock; `dropAbsent` first drops the
    // records whose entry is not in the folder.
    QCoro::Task<void> changeIndex(std::function<void(std::vector<TrashItem>&)> change, bool dropAbsent = false);
    QCoro::Task<TrashItem> trashLocked(QString normalized, SftpEntry entry);
    QCoro::Task<std::vector<TrashItem>> listNow();
    QCoro::Task<void> dropRecord(QString id);

    std::shared_ptr<SftpBrowser> browser_;
    QString home_;
    QString restoredLabel_;
    Clock clock_;
    QString queueKey_;
};

} // namespace qm

#pragma once

#include "core/contracts/sftp_browser.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qm {

// The temporaries that saves on hosts create, on record from before their first byte until they
// are renamed over their document or removed, so that those a cut connection (or the end of the
// program) left on a host go at the next connection to it. Only a name on record is ever removed:
// a file that merely looks like one of ours is nobody's leftover.
//
// The records live in a file of this copy of the program in `folder`, written through one private
// descriptor and locked while the copy runs. Another copy on the same data folder never touches a
// locked file, so the temporary of a save it is still making stays; the file of a copy that has
// ended (its lock released, also by a crash) is taken over by the next copy that looks.
class SaveTemporaries {
public:
    static constexpr int kMaxRecords = 512;
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // Without a folder the records last for this run only.
    explicit SaveTemporaries(QString folder = {});
    ~SaveTemporaries();
    SaveTemporaries(const SaveTemporaries&) = delete;
    SaveTemporaries& operator=(const SaveTemporaries&) = delete;

    // A save on `host` is about to create `temporary`.
    void begin(const QString& host, const QString& temporary);
    // The temporary is renamed, removed, not ours, or holds the only copy of a text: the program
    // never removes it.
    void settle(const QString& temporary);
    // The save has ended with the temporary still there: the next connection removes it.
    void leave(const QString& temporary);
    // The temporaries on `host` whose saves have ended, in this run or in a copy of the program
    // that no longer runs.
    QStringList staleOn(const QString& host);
    // Removes those through `browser`, a connection to `host` that answers; gives how many went.
    static QCoro::Task<int> sweep(std::shared_ptr<SaveTemporaries> self, std::shared_ptr<SftpBrowser> browser,
                                  QString host);

private:
    enum class State { saving, left, sweeping };
    struct Record {
        QString host;
        QString path;
        qint64 at = 0;
        State state = State::saving;
    };

    bool openFolder();
    bool openOwn();
    bool store();
    void adopt();
    void add(Record record);
    void drop(const QString& path);
    static std::vector<Record> parse(const QByteArray& bytes);
    static QCoro::Task<int> removeParts(std::shared_ptr<SftpBrowser> browser, QString folder, QStringList names);

    QString folder_;
    int folderFd_ = -1;
    int ownFd_ = -1;
    QString ownName_;
    bool folderFailed_ = false;
    std::vector<Record> records_;
};

} // namespace qm

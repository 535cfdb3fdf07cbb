#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <vector>

namespace qm {

// One entry of a remote folder.
struct SftpBrowserEntry {
    QString name;
    quint64 size = 0;
    bool isDirectory = false;

    bool operator==(const SftpBrowserEntry&) const = default;
};

// The remote file system of one connected session, as the files pane and the terminal upload see
// it. Failures raise; `close` ends the underlying client and may be called more than once.
class SftpBrowser {
public:
    using Progress = std::function<void(quint64 done, quint64 total)>;

    virtual ~SftpBrowser() = default;
    virtual QCoro::Task<QString> home() = 0;
    virtual QCoro::Task<std::vector<SftpBrowserEntry>> list(QString folder) = 0;
    // Written under a temporary name and renamed when complete: a failure leaves nothing under `path`.
    virtual QCoro::Task<void> upload(QString path, QByteArray bytes, Progress progress = {}) = 0;
    virtual void close() = 0;
};

namespace SftpPaths {
// The name alone for an empty folder or "."; folder + name when the folder ends with "/"; else
// folder + "/" + name.
QString join(const QString& folder, const QString& name);
} // namespace SftpPaths

} // namespace qm

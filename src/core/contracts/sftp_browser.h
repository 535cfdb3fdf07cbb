#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include "core/observable.h"

#include <functional>
#include <memory>
#include <optional>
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

enum class SftpDirection { upload, download };

// One transfer of a pane browser, newest last in its list.
struct SftpTransfer {
    int id = 0;
    QString name;
    SftpDirection direction = SftpDirection::upload;
    quint64 total = 0;
    quint64 done = 0;
    // Set when the transfer failed.
    std::optional<QString> error;

    bool operator==(const SftpTransfer&) const = default;
};

// The files pane's (and the terminal upload's) view of a session's remote files: the home folder
// resolved once, and every transfer recorded in an observable list.
class PaneSftpBrowser {
public:
    virtual ~PaneSftpBrowser() = default;

    // The remote home folder, asked once.
    virtual QCoro::Task<QString> resolveInitialPath() = 0;
    virtual QCoro::Task<std::vector<SftpBrowserEntry>> list(QString folder) = 0;
    // Uploads `bytes` as `name` in `folder` and records the transfer, newest last. Never raises: a
    // failure is the returned transfer's (and the list's) error text.
    virtual QCoro::Task<SftpTransfer> uploadBytes(QString folder, QString name, QByteArray bytes) = 0;
    virtual Observable<std::vector<SftpTransfer>>& transfers() = 0;
    // Ends the browser's SFTP client; later calls fail.
    virtual void dispose() = 0;
};

class TerminalSession;

// Opens SFTP browsers over the connection of a terminal session. Both throw
// std::invalid_argument for a session that has no SFTP (not one of the engine's SSH sessions).
class SftpBrowserFactory {
public:
    virtual ~SftpBrowserFactory() = default;

    virtual std::shared_ptr<SftpBrowser> browserFor(const std::shared_ptr<TerminalSession>& session) = 0;
    virtual std::unique_ptr<PaneSftpBrowser> paneFor(const std::shared_ptr<TerminalSession>& session) = 0;
};

namespace SftpPaths {
// The name alone for an empty folder or "."; folder + name when the folder ends with "/"; else
// folder + "/" + name.
QString join(const QString& folder, const QString& name);
} // namespace SftpPaths

} // namespace qm

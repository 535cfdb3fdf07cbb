#pragma once

// The files pane's (and the terminal upload's) view of a session's remote files: the home
// folder resolved once, and every transfer recorded in an observable list.

#include "core/contracts/sftp_browser.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

enum class SftpDirection { upload, download };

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

class EngineSftpBrowser {
public:
    explicit EngineSftpBrowser(std::shared_ptr<SftpBrowser> browser);
    ~EngineSftpBrowser();
    EngineSftpBrowser(const EngineSftpBrowser&) = delete;
    EngineSftpBrowser& operator=(const EngineSftpBrowser&) = delete;

    // The remote home folder, asked once.
    QCoro::Task<QString> resolveInitialPath();
    QCoro::Task<std::vector<SftpBrowserEntry>> list(QString folder);
    // Uploads `bytes` as `name` in `folder` and records the transfer, newest last. Never raises: a
    // failure is the returned transfer's (and the list's) error text.
    QCoro::Task<SftpTransfer> uploadBytes(QString folder, QString name, QByteArray bytes);
    Observable<std::vector<SftpTransfer>>& transfers() { return transfers_; }

    // Ends the browser's SFTP client; later calls fail.
    void dispose();

    // How a failure reads in a transfer and on screen: "connection lost" for a lost connection,
    // "Class(code)" for our other coded errors, else the error's own text.
    static QString printedError(const std::exception& error);

private:
    void update(int id, const std::function<void(SftpTransfer&)>& change);

    std::shared_ptr<SftpBrowser> browser_;
    std::optional<QString> home_;
    Observable<std::vector<SftpTransfer>> transfers_;
    int nextId_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

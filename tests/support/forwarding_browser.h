/*
 * Passes SFTP calls through to a wrapped browser and returns its tasks unchanged, so results and
 * exceptions reach the caller as the inner browser produced them.
 */
#pragma once

// An SFTP browser that hands every call to another one: tests override the calls they watch.

#include "core/contracts/sftp_browser.h"

#include <memory>

namespace qm::test {

// Overrides see calls made through this wrapper. Calls the inner browser makes on itself bypass
// them.
class ForwardingBrowser : public SftpBrowser {
public:
    // The pointer must not be null, as the methods dereference it without a check.
    explicit ForwardingBrowser(std::shared_ptr<SftpBrowser> inner) : inner_(std::move(inner)) {}
    QCoro::Task<QString> home() override { return inner_->home(); }
    QCoro::Task<std::vector<SftpEntry>> list(QString p) override { return inner_->list(p); }
    QCoro::Task<std::optional<SftpEntry>> stat(QString p, bool f) override { return inner_->stat(p, f); }
    QCoro::Task<void> mkdir(QString p) override { return inner_->mkdir(p); }
    QCoro::Task<void> rename(QString from, QString to) override { return inner_->rename(from, to); }
    QCoro::Task<void> renameNoReplace(QString from, QString to) override { return inner_->renameNoReplace(from, to); }
    QCoro::Task<void> remove(QString p) override { return inner_->remove(p); }
    QCoro::Task<void> chmod(QString p, quint32 m) override { return inner_->chmod(p, m); }
    QCoro::Task<void> chown(QString p, std::optional<quint32> u, std::optional<quint32> g) override
    {
        return inner_->chown(p, u, g);
    }
    QCoro::Task<void> upload(QString p, QByteArray b, Progress o, SftpWrite w) override { return inner_->upload(p, b, o, w); }
    QCoro::Task<QByteArray> download(QString p, Progress o) override { return inner_->download(p, o); }
    QCoro::Task<QString> realPath(QString p) override { return inner_->realPath(p); }
    // Closes the shared inner browser, so other holders of it are affected too; isClosed()
    // likewise reports the inner state.
    void close() override { inner_->close(); }
    bool isClosed() const override { return inner_->isClosed(); }

protected:
    // Protected so that an override can still reach the real browser after noting a call.
    std::shared_ptr<SftpBrowser> inner_;
};

} // namespace qm::test

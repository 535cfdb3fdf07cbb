#pragma once

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"

#include <stdexcept>

namespace qm::test {

// A terminal session whose link the test drives; only what the root and the link views read is
// there. The session engine's own sessions are tested against a real sshd elsewhere.
class DrivenSession : public TerminalSession {
public:
    explicit DrivenSession(QString endpoint = QStringLiteral("ada@build.example")) : endpoint_(std::move(endpoint)) {}

    QString id() const override { return QStringLiteral("s1"); }
    QString sessionId() const override { return QStringLiteral("k1"); }
    std::optional<QString> hostId() const override { return std::nullopt; }
    QString title() const override { return endpoint_; }
    Observable<std::optional<QString>>& customName() override { return customName_; }
    QString endpoint() const override { return endpoint_; }
    Observable<LinkStatus>& link() override { return link_; }
    Observable<ConnectProgress>& connectProgress() override { return progress_; }
    Observable<ActivePersistence>& persistence() override { return persistence_; }
    bool isPersistent() const override { return false; }
    std::vector<HostPath> paths() const override { return {}; }
    Observable<std::optional<HostPath>>& forcedPath() override { return forcedPath_; }
    std::optional<QString> terminalPaletteId() const override { return std::nullopt; }
    TerminalModel& terminal() override { throw std::logic_error("no terminal in this test"); }
    Observable<std::vector<SessionLink>>& links() override { return links_; }
    Observable<QStringList>& alsoOpenOn() override { return alsoOpenOn_; }
    void sendText(const QString&) override {}
    QCoro::Task<> runSnippet(const QString&) override { co_return; }
    void usePath(const std::optional<HostPath>&) override {}
    void reconnectNow() override { ++reconnects; }
    void rename(const std::optional<QString>&) override {}
    void resize(int, int) override {}
    QCoro::Task<> close() override { co_return; }
    QCoro::Task<> terminate() override { co_return; }

    int reconnects = 0;

private:
    QString endpoint_;
    Observable<std::optional<QString>> customName_;
    Observable<LinkStatus> link_;
    Observable<ConnectProgress> progress_;
    Observable<ActivePersistence> persistence_{ActivePersistence::none};
    Observable<std::optional<HostPath>> forcedPath_;
    Observable<std::vector<SessionLink>> links_;
    Observable<QStringList> alsoOpenOn_;
};

} // namespace qm::test

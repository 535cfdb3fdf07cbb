#pragma once

// A terminal session whose title, endpoint and link status the test sets; a rename shows in its
// title and closes are counted.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "terminal/vterm_terminal_model.h"

namespace qm::test {

class NoticeFakeSession final : public TerminalSession {
public:
    NoticeFakeSession(QString id, std::optional<QString> hostId, QString title = QStringLiteral("web-1"),
                      QString endpoint = QStringLiteral("ada@10.0.0.5:22"))
        : id_(std::move(id)), hostId_(std::move(hostId)), title_(std::move(title)), endpoint_(std::move(endpoint))
    {
    }

    QString id() const override { return id_; }
    QString sessionId() const override { return id_; }
    std::optional<QString> hostId() const override { return hostId_; }
    QString title() const override { return customName_.value().value_or(title_); }
    Observable<std::optional<QString>>& customName() override { return customName_; }
    QString endpoint() const override { return endpoint_; }
    Observable<LinkStatus>& link() override { return link_; }
    Observable<ConnectProgress>& connectProgress() override { return progress_; }
    Observable<ActivePersistence>& persistence() override { return persistence_; }
    bool isPersistent() const override { return false; }
    std::vector<HostPath> paths() const override { return {}; }
    Observable<std::optional<HostPath>>& forcedPath() override { return forcedPath_; }
    std::optional<QString> terminalPaletteId() const override { return std::nullopt; }
    TerminalModel& terminal() override { return terminal_; }
    Observable<std::vector<SessionLink>>& links() override { return links_; }
    Observable<QStringList>& alsoOpenOn() override { return alsoOpenOn_; }
    void sendText(const QString&) override {}
    QCoro::Task<> runSnippet(const QString&) override { co_return; }
    void usePath(const std::optional<HostPath>& path) override { forcedPath_.set(path); }
    void reconnectNow() override {}
    void rename(const std::optional<QString>& name) override { customName_.set(name); }
    void resize(int, int) override {}
    QCoro::Task<> close() override
    {
        ++closes;
        co_return;
    }
    QCoro::Task<> terminate() override { co_return; }

    void setLink(LinkState state, std::optional<QString> reason = std::nullopt, int attempt = 0,
                 std::optional<HostPath> forcedPath = std::nullopt)
    {
        LinkStatus status;
        status.state = state;
        status.reason = std::move(reason);
        status.attempt = attempt;
        status.forcedPath = std::move(forcedPath);
        link_.set(status);
    }

    int closes = 0;

private:
    QString id_;
    std::optional<QString> hostId_;
    QString title_;
    QString endpoint_;
    Observable<std::optional<QString>> customName_;
    Observable<LinkStatus> link_;
    Observable<ConnectProgress> progress_;
    Observable<ActivePersistence> persistence_;
    Observable<std::optional<HostPath>> forcedPath_;
    Observable<std::vector<SessionLink>> links_;
    Observable<QStringList> alsoOpenOn_;
    VtermTerminalModel terminal_;
};

} // namespace qm::test

#pragma once

// A terminal session whose link status the test sets, and an updater whose release checks the
// test publishes.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "ssh/terminal_model.h"
#include "ui/shell/shell_ports.h"

namespace qm::test {

class NoticeFakeSession final : public TerminalSession {
public:
    NoticeFakeSession(QString id, std::optional<QString> hostId, QString title = QStringLiteral("web-1"))
        : id_(std::move(id)), hostId_(std::move(hostId)), title_(std::move(title))
    {
    }

    QString id() const override { return id_; }
    QString sessionId() const override { return id_; }
    std::optional<QString> hostId() const override { return hostId_; }
    QString title() const override { return title_; }
    Observable<std::optional<QString>>& customName() override { return customName_; }
    QString endpoint() const override { return QStringLiteral("ada@10.0.0.5:22"); }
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
    void rename(const std::optional<QString>&) override {}
    void resize(int, int) override {}
    QCoro::Task<> close() override { co_return; }
    QCoro::Task<> terminate() override { co_return; }

    void setLink(LinkState state, std::optional<QString> reason = std::nullopt, int attempt = 0)
    {
        LinkStatus status;
        status.state = state;
        status.reason = std::move(reason);
        status.attempt = attempt;
        link_.set(status);
    }

private:
    QString id_;
    std::optional<QString> hostId_;
    QString title_;
    Observable<std::optional<QString>> customName_;
    Observable<LinkStatus> link_;
    Observable<ConnectProgress> progress_;
    Observable<ActivePersistence> persistence_;
    Observable<std::optional<HostPath>> forcedPath_;
    Observable<std::vector<SessionLink>> links_;
    Observable<QStringList> alsoOpenOn_;
    TerminalModel terminal_;
};

class FakeUpdates final : public AppUpdates {
public:
    Observable<std::optional<ReleaseCheck>>& check() override { return check_; }
    Observable<std::optional<ReleaseInfo>>& bannerRelease() override { return banner_; }
    UpdateInstallMode installMode() const override { return mode; }
    StoreChannel storeChannel() const override { return StoreChannel::direct; }
    bool installable(const ReleaseInfo&) const override { return canInstall; }
    QCoro::Task<> snooze() override
    {
        ++snoozes;
        banner_.set(std::nullopt);
        co_return;
    }
    QString actionLabel(const AppLocalizations& l10n, const ReleaseInfo& release) const override
    {
        return NoAppUpdates().actionLabel(l10n, release);
    }
    QCoro::Task<> runAction(QWidget*, ReleaseInfo release) override
    {
        actions.push_back(release.version);
        co_return;
    }

    // Publishes a completed check that offers `release`.
    void offer(const ReleaseInfo& release)
    {
        ReleaseCheck next;
        next.latest = release;
        next.updateAvailable = true;
        check_.set(next);
    }
    void setBanner(std::optional<ReleaseInfo> release) { banner_.set(std::move(release)); }

    UpdateInstallMode mode = UpdateInstallMode::linuxArchive;
    bool canInstall = false;
    int snoozes = 0;
    QStringList actions;

private:
    Observable<std::optional<ReleaseCheck>> check_;
    Observable<std::optional<ReleaseInfo>> banner_;
};

inline ReleaseInfo release(const QString& version, std::optional<QUrl> url = QUrl(QStringLiteral("https://example.org/q.tar.gz")))
{
    ReleaseInfo info;
    info.version = version;
    info.label = version;
    info.url = std::move(url);
    return info;
}

} // namespace qm::test

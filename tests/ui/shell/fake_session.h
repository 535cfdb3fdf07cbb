#pragma once

// An updater whose release checks the test publishes (and the session fake of the notices).

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "notice_fake_session.h"
#include "ui/shell/shell_ports.h"

namespace qm::test {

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

#pragma once

// The engine's updater and installer as the test drives them (and the session fake of the notices).

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "notice_fake_session.h"
#include "core/contracts/update_records.h"
#include "ui/shell/shell_ports.h"

#include <QDateTime>

namespace qm::test {

// Says whether a release installs here, as the test sets it.
class FakeUpdateInstaller final : public selfupdate::UpdateInstaller {
public:
    Observable<selfupdate::UpdateInstallState>& state() override { return state_; }
    bool installable(const selfupdate::ReleaseInfo&) const override { return canInstall; }
    QCoro::Task<bool> install(selfupdate::ReleaseInfo) override { co_return false; }
    void reset() override {}

    bool canInstall = false;

private:
    Observable<selfupdate::UpdateInstallState> state_;
};

// The engine's release checks as the test runs them, and the banner's release as the test sets
// it; `actions` records the releases whose action the shell ran (through `actionRunner`).
class FakeUpdates final : public selfupdate::AppUpdates {
public:
    FakeUpdates() { build_.storeChannel = StoreChannel::direct; }

    Observable<selfupdate::AppUpdateState>& state() override { return state_; }
    bool enabled() const override { return true; }
    QCoro::Task<std::optional<selfupdate::ReleaseCheck>> check() override
    {
        const std::optional<selfupdate::ReleaseCheck> last = state_.value().check;
        co_return last;
    }
    void onResume() override {}
    void snooze() override
    {
        ++snoozes;
        banner_.reset();
        touch();
    }
    void skipVersion(const QString&) override {}
    void whatsNewShown() override {}
    std::optional<selfupdate::ReleaseInfo> bannerRelease() const override { return banner_; }
    selfupdate::UpdateInstallMode installMode() const override { return mode; }
    const selfupdate::AppBuildInfo& build() const override { return build_; }

    // Runs a check that finishes offering `release`.
    void offer(const selfupdate::ReleaseInfo& release)
    {
        selfupdate::AppUpdateState next = state_.value();
        next.phase = selfupdate::UpdateCheckPhase::checking;
        state_.set(next);
        selfupdate::ReleaseCheck check;
        check.latest = release;
        check.updateAvailable = true;
        next.check = check;
        next.phase = selfupdate::UpdateCheckPhase::done;
        state_.set(next);
    }
    void setBanner(std::optional<selfupdate::ReleaseInfo> release)
    {
        banner_ = std::move(release);
        touch();
    }
    UpdateActionRunner actionRunner()
    {
        return [this](QWidget*, selfupdate::ReleaseInfo release) -> QCoro::Task<> {
            actions.push_back(release.version);
            return finished();
        };
    }

    const std::shared_ptr<FakeUpdateInstaller> installer = std::make_shared<FakeUpdateInstaller>();
    selfupdate::UpdateInstallMode mode = selfupdate::UpdateInstallMode::linuxArchive;
    bool& canInstall = installer->canInstall;
    int snoozes = 0;
    QStringList actions;

private:
    static QCoro::Task<> finished() { co_return; }
    // A change of state with the check as it was, as a snooze makes: the banner is read again.
    void touch()
    {
        selfupdate::AppUpdateState next = state_.value();
        next.checkedAt = QDateTime::fromMSecsSinceEpoch(++touches_, Qt::UTC);
        state_.set(next);
    }

    Observable<selfupdate::AppUpdateState> state_;
    std::optional<selfupdate::ReleaseInfo> banner_;
    selfupdate::AppBuildInfo build_;
    qint64 touches_ = 0;
};

inline selfupdate::ReleaseInfo release(const QString& version,
                                       std::optional<QString> url = QStringLiteral("https://example.org/q.tar.gz"))
{
    selfupdate::ReleaseInfo info;
    info.version = version;
    info.url = std::move(url);
    return info;
}

} // namespace qm::test

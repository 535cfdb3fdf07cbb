/*
 * Declares the adapter that lets the shell follow and run updates through the engine. The
 * observables carry what the shell displays, while the remaining members keep what is needed to
 * get from a displayed release back to the engine's one.
 */
#pragma once

// The shell's view of the self-update (banner, notices), filled from the engine's controller and
// installer.

#include "core/contracts/update_records.h"
#include "ui/shell/shell_ports.h"

#include <map>
#include <memory>

namespace qm {

class EngineShellUpdates final : public AppUpdates {
public:
    EngineShellUpdates(state::ProviderContainer& container, std::shared_ptr<selfupdate::AppUpdates> updates,
                       std::shared_ptr<selfupdate::UpdateInstaller> installer);

    Observable<std::optional<ReleaseCheck>>& check() override { return check_; }
    Observable<std::optional<ReleaseInfo>>& bannerRelease() override { return banner_; }
    UpdateInstallMode installMode() const override;
    StoreChannel storeChannel() const override { return updates_->build().storeChannel; }
    bool installable(const ReleaseInfo& release) const override;
    QCoro::Task<> snooze() override;
    QString actionLabel(const AppLocalizations& l10n, const ReleaseInfo& release) const override;
    QCoro::Task<> runAction(QWidget* context, ReleaseInfo release) override;

    static ReleaseInfo viewOf(const selfupdate::ReleaseInfo& release);

private:
    void follow(const selfupdate::AppUpdateState& state);
    std::optional<selfupdate::ReleaseInfo> engineRelease(const QString& version) const;

    state::ProviderContainer& container_;
    std::shared_ptr<selfupdate::AppUpdates> updates_;
    std::shared_ptr<selfupdate::UpdateInstaller> installer_;
    // Empty until the engine's state first carries a check.
    Observable<std::optional<ReleaseCheck>> check_;
    Observable<std::optional<ReleaseInfo>> banner_;
    // Engine records by version, filled by `follow` and searched by `engineRelease`.
    std::map<QString, selfupdate::ReleaseInfo> known_;
    // Phase of the last state followed; tells a check that just finished from one that was done
    // before.
    selfupdate::UpdateCheckPhase seenPhase_ = selfupdate::UpdateCheckPhase::idle;
    // Its callback captures `this`. Declared last, it is destroyed before the members that
    // `follow` uses.
    Subscription watch_;
};

} // namespace qm

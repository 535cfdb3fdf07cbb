/*
 * Translates the engine's update state into the shell's own records and publishes them through two
 * observables. Every engine state passes through `follow`, which also stores the engine's release
 * records by version. The shell hands back only its view of a release, so the install check, the
 * label and the action use the version to find the engine's record again.
 */
#include "ui/app/shell_updates.h"

#include "ui/screens/update/update_prompt.h"

#include <QUrl>

namespace qm {

EngineShellUpdates::EngineShellUpdates(state::ProviderContainer& container, std::shared_ptr<selfupdate::AppUpdates> updates,
                                       std::shared_ptr<selfupdate::UpdateInstaller> installer)
    : container_(container), updates_(std::move(updates)), installer_(std::move(installer))
{
    // Subscribing covers later changes; the direct call after it takes over the state that exists
    // already.
    watch_ = updates_->state().subscribe([this](const selfupdate::AppUpdateState& state) { follow(state); });
    follow(updates_->state().value());
}

ReleaseInfo EngineShellUpdates::viewOf(const selfupdate::ReleaseInfo& release)
{
    ReleaseInfo view;
    view.version = release.version;
    view.label = release.label();
    // Without an address the view's `url` stays a default, empty QUrl.
    if (release.url) {
        view.url = QUrl(*release.url);
    }
    view.allNotes = release.allNotes();
    return view;
}

void EngineShellUpdates::follow(const selfupdate::AppUpdateState& state)
{
    // Keyed by version: a later record of the same version replaces the earlier one, and older
    // versions stay findable.
    const auto remember = [this](const std::optional<selfupdate::ReleaseInfo>& release) {
        if (release) {
            known_[release->version] = *release;
        }
    };
    if (state.check) {
        remember(state.check->latest);
        remember(state.check->current);
        ReleaseCheck view;
        if (state.check->latest) {
            view.latest = viewOf(*state.check->latest);
        }
        // The view keeps only the version string of the current release; it is empty when the
        // check names none.
        view.current = state.check->current ? state.check->current->version : QString();
        view.minimumSupported = state.check->minimumSupported.value_or(QString());
        view.updateAvailable = state.check->updateAvailable;
        view.required = state.check->required;
        // Only a check that just finished is news: neither the phase moving to "checking" nor a
        // snooze or skipped version (the state changes, the check stays done) is.
        const bool finished =
            state.phase == selfupdate::UpdateCheckPhase::done && seenPhase_ != selfupdate::UpdateCheckPhase::done;
        // Checking to done publishes; done to done, as after a snooze, does not. The first state
        // that carries a check is published whatever its phase, since `check_` is still empty
        // then.
        if (finished || !check_.value()) {
            check_.set(view);
        }
    }
    // Updated only after the comparison above, which needs the phase of the previous state.
    seenPhase_ = state.phase;
    // Asked anew on every state, because a snooze can change the banner without a new check.
    const auto banner = updates_->bannerRelease();
    banner_.set(banner ? std::optional<ReleaseInfo>(viewOf(*banner)) : std::nullopt);
}

// Gives a copy of the stored record, or nothing for a version that no check has carried.
std::optional<selfupdate::ReleaseInfo> EngineShellUpdates::engineRelease(const QString& version) const
{
    const auto found = known_.find(version);
    return found == known_.end() ? std::nullopt : std::optional<selfupdate::ReleaseInfo>(found->second);
}

UpdateInstallMode EngineShellUpdates::installMode() const
{
    // The shell and the engine each have their own enum, so the values are mapped by name; `none`
    // leaves the switch.
    switch (updates_->installMode()) {
    case selfupdate::UpdateInstallMode::windowsInstaller:
        return UpdateInstallMode::windowsInstaller;
    case selfupdate::UpdateInstallMode::linuxArchive:
        return UpdateInstallMode::linuxArchive;
    case selfupdate::UpdateInstallMode::sparkle:
        return UpdateInstallMode::sparkle;
    case selfupdate::UpdateInstallMode::none:
        break;
    }
    return UpdateInstallMode::none;
}

bool EngineShellUpdates::installable(const ReleaseInfo& release) const
{
    const auto known = engineRelease(release.version);
    // False for an unknown version and also when there is no installer.
    return known && installer_ && installer_->installable(*known);
}

QCoro::Task<> EngineShellUpdates::snooze()
{
    updates_->snooze();
    co_return;
}

QString EngineShellUpdates::actionLabel(const AppLocalizations& l10n, const ReleaseInfo& release) const
{
    return updateActionLabelFor(l10n, container_, engineRelease(release.version));
}

QCoro::Task<> EngineShellUpdates::runAction(QWidget* context, ReleaseInfo release)
{
    const auto known = engineRelease(release.version);
    // A version without an engine record runs nothing. The copy in `known` lives in the coroutine
    // frame while the action is awaited.
    if (!known) {
        co_return;
    }
    co_await runUpdateAction(context, container_, *known);
}

} // namespace qm

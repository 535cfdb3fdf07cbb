#pragma once

// What the shell's bars, bell and notice sources need of the navigation state and of the
// self-update: the navigation as a small interface that follows the navigation controller, and
// the engine's release checks as the banner and the notices read them.

#include "core/contracts/update_records.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/state/providers.h"
#include "ui/state/nav_state.h"
#include "ui/state/parc_section.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qm {

class AppLocalizations;

// ---- Navigation ------------------------------------------------------------------------------

enum class NavTargetKind { session, parc, editor, data, browser, vault, settings };

struct ShellNavState {
    NavTargetKind target = NavTargetKind::session;
    // The library's section when the target is the library.
    ParcSection section = ParcSection::hosts;
    PhoneTab phoneTab = PhoneTab::sessions;
    // The session in front.
    std::optional<QString> activeSessionId;
    std::optional<QString> lastSessionId;

    bool operator==(const ShellNavState&) const = default;
};

class ShellNavigation {
public:
    virtual ~ShellNavigation() = default;
    virtual Observable<ShellNavState>& state() = 0;
    virtual void openVault() = 0;
    virtual void openParc(ParcSection section) = 0;
    // Also on the tab already selected, which applies the tab's rule again.
    virtual void setPhoneTab(PhoneTab tab) = 0;
};

// Records where the shell is; opening a place only changes the recorded state.
class RecordedNavigation final : public ShellNavigation {
public:
    Observable<ShellNavState>& state() override { return state_; }
    void openVault() override;
    void openParc(ParcSection section) override;
    void setPhoneTab(PhoneTab tab) override;

private:
    Observable<ShellNavState> state_;
};

extern const providers::Provider<std::shared_ptr<ShellNavigation>> shellNavigationProvider;
// Follows the navigation state.
extern const MirrorProvider<ShellNavState> shellNavStateProvider;

// ---- Security events --------------------------------------------------------------------------

// Fetches the security event with this id and shows it over `context`'s window.
using SecurityEventOpener = std::function<void(QWidget* context, QString id)>;
extern const providers::Provider<SecurityEventOpener> securityEventOpenerProvider;

// ---- Self-update -----------------------------------------------------------------------------

// The last release check that finished. Every finished check is news, even with the same answer;
// nothing else is: neither the phase moving to "checking" nor a snooze or a skipped version (the
// state changes, the check stays done).
struct FinishedReleaseCheck {
    selfupdate::ReleaseCheck check;
    // How many such checks this follower has published: the same answer twice is two checks.
    quint64 count = 0;

    bool operator==(const FinishedReleaseCheck&) const = default;
};

// Follows the engine's release checks for the banner and the notices; without them (the demo
// engine runs none) it never finds a release.
class ShellUpdates {
public:
    explicit ShellUpdates(std::shared_ptr<selfupdate::AppUpdates> updates);

    // None before the first finished check.
    Observable<std::optional<FinishedReleaseCheck>>& check() { return check_; }
    // The release the banner offers, none when there is nothing to offer (no update, a required
    // one, a skipped version, a snooze in force, a native updater).
    Observable<std::optional<selfupdate::ReleaseInfo>>& bannerRelease() { return banner_; }

private:
    void follow(const selfupdate::AppUpdateState& state);

    std::shared_ptr<selfupdate::AppUpdates> updates_;
    Observable<std::optional<FinishedReleaseCheck>> check_;
    Observable<std::optional<selfupdate::ReleaseInfo>> banner_;
    selfupdate::UpdateCheckPhase seenPhase_ = selfupdate::UpdateCheckPhase::idle;
    Subscription watch_;
};

extern const providers::Provider<std::shared_ptr<ShellUpdates>> shellUpdatesProvider;
extern const MirrorProvider<std::optional<FinishedReleaseCheck>> releaseCheckProvider;
extern const MirrorProvider<std::optional<selfupdate::ReleaseInfo>> updateBannerReleaseProvider;

// Runs an offered release's action over `context`: the install prompt when it installs here,
// else its download page in the browser.
using UpdateActionRunner = std::function<QCoro::Task<>(QWidget* context, selfupdate::ReleaseInfo release)>;
extern const providers::Provider<UpdateActionRunner> updateActionRunnerProvider;

} // namespace qm

QM_ENUM_NAMES(qm::NavTargetKind, {qm::NavTargetKind::session, "session"}, {qm::NavTargetKind::parc, "parc"},
              {qm::NavTargetKind::editor, "editor"}, {qm::NavTargetKind::data, "data"},
              {qm::NavTargetKind::browser, "browser"}, {qm::NavTargetKind::vault, "vault"},
              {qm::NavTargetKind::settings, "settings"});

#pragma once

// What the shell's bars, bell and notice sources need of the navigation state and of the
// self-update subsystem, as small interfaces. The navigation follows the navigation controller;
// the application installs the self-update's view over the engine's release checks, and without
// them (the demo engine runs none) the default never finds a release.

#include "core/observable.h"
#include "core/store_channel.h"
#include "state/provider.h"
#include "ui/state/providers.h"
#include "ui/state/nav_state.h"
#include "ui/kit/parc_section.h"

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

extern const state::Provider<std::shared_ptr<ShellNavigation>> shellNavigationProvider;
// Follows the navigation state.
extern const MirrorProvider<ShellNavState> shellNavStateProvider;

// ---- Security events --------------------------------------------------------------------------

// Fetches the security event with this id and shows it over `context`'s window.
using SecurityEventOpener = std::function<void(QWidget* context, QString id)>;
extern const state::Provider<SecurityEventOpener> securityEventOpenerProvider;

// ---- Self-update -----------------------------------------------------------------------------

enum class UpdateInstallMode { none, windowsInstaller, linuxArchive, sparkle };

struct ReleaseInfo {
    QString version;
    // The version, then " · " and the build token when there is one.
    QString label;
    std::optional<QUrl> url;
    // Language code -> release notes, trimmed and non-empty.
    QMap<QString, QString> allNotes;

    bool operator==(const ReleaseInfo&) const = default;
};

// One completed release check. Not comparable on purpose: every check counts as a change.
struct ReleaseCheck {
    std::optional<ReleaseInfo> latest;
    QString current;
    QString minimumSupported;
    bool updateAvailable = false;
    bool required = false;
};

class AppUpdates {
public:
    virtual ~AppUpdates() = default;
    // The last release check, none before the first.
    virtual Observable<std::optional<ReleaseCheck>>& check() = 0;
    // The release the banner offers, none when there is nothing to offer (no update, a required
    // one, a skipped version, a snooze in force, a native updater).
    virtual Observable<std::optional<ReleaseInfo>>& bannerRelease() = 0;
    virtual UpdateInstallMode installMode() const = 0;
    virtual StoreChannel storeChannel() const = 0;
    // True when this build can download, verify and install the release itself.
    virtual bool installable(const ReleaseInfo& release) const = 0;
    // Hides the offer of this version for three days.
    virtual QCoro::Task<> snooze() = 0;
    // "Install…" when installable here, else the download wording of the distribution channel.
    virtual QString actionLabel(const AppLocalizations& l10n, const ReleaseInfo& release) const = 0;
    // The platform updater, the install prompt, or the download page in the browser.
    virtual QCoro::Task<> runAction(QWidget* context, ReleaseInfo release) = 0;
};

// Never finds a release.
class NoAppUpdates final : public AppUpdates {
public:
    Observable<std::optional<ReleaseCheck>>& check() override { return check_; }
    Observable<std::optional<ReleaseInfo>>& bannerRelease() override { return banner_; }
    UpdateInstallMode installMode() const override { return UpdateInstallMode::none; }
    StoreChannel storeChannel() const override { return StoreChannels::current(); }
    bool installable(const ReleaseInfo&) const override { return false; }
    QCoro::Task<> snooze() override { co_return; }
    QString actionLabel(const AppLocalizations& l10n, const ReleaseInfo& release) const override;
    QCoro::Task<> runAction(QWidget*, ReleaseInfo) override { co_return; }

private:
    Observable<std::optional<ReleaseCheck>> check_;
    Observable<std::optional<ReleaseInfo>> banner_;
};

extern const state::Provider<std::shared_ptr<AppUpdates>> appUpdatesProvider;
// Follow the updater's last check and the release the banner offers.
extern const MirrorProvider<std::optional<ReleaseCheck>> releaseCheckProvider;
extern const MirrorProvider<std::optional<ReleaseInfo>> updateBannerReleaseProvider;

} // namespace qm

QM_ENUM_NAMES(qm::NavTargetKind, {qm::NavTargetKind::session, "session"}, {qm::NavTargetKind::parc, "parc"},
              {qm::NavTargetKind::editor, "editor"}, {qm::NavTargetKind::data, "data"},
              {qm::NavTargetKind::browser, "browser"}, {qm::NavTargetKind::vault, "vault"},
              {qm::NavTargetKind::settings, "settings"});

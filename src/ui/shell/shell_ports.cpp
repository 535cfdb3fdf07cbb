#include "ui/shell/shell_ports.h"

#include "ui/app/security_events.h"
#include "ui/util/notice_text.h"

namespace qm {

void RecordedNavigation::openVault()
{
    ShellNavState next = state_.value();
    next.target = NavTargetKind::vault;
    next.phoneTab = PhoneTab::vault;
    state_.set(next);
}

void RecordedNavigation::openParc(ParcSection section)
{
    ShellNavState next = state_.value();
    next.target = NavTargetKind::parc;
    next.section = section;
    next.phoneTab = PhoneTab::parc;
    state_.set(next);
}

void RecordedNavigation::setPhoneTab(PhoneTab tab)
{
    ShellNavState next = state_.value();
    next.phoneTab = tab;
    switch (tab) {
    case PhoneTab::sessions:
        if (next.lastSessionId) {
            next.target = NavTargetKind::session;
            next.activeSessionId = next.lastSessionId;
        }
        break;
    case PhoneTab::parc: next.target = NavTargetKind::parc; break;
    case PhoneTab::vault: next.target = NavTargetKind::vault; break;
    case PhoneTab::settings: next.target = NavTargetKind::settings; break;
    }
    state_.set(next);
}

const state::Provider<std::shared_ptr<ShellNavigation>> shellNavigationProvider{
    "shellNavigation", [](state::Ref&) -> std::shared_ptr<ShellNavigation> { return std::make_shared<RecordedNavigation>(); }};

const MirrorProvider<ShellNavState> shellNavStateProvider{
    "shellNavState", [] {
        return std::make_shared<ListenableNotifier<ShellNavState>>(
            [](state::Ref& ref) -> Observable<ShellNavState>& { return ref.watch(shellNavigationProvider)->state(); });
    }};

const state::Provider<SecurityEventOpener> securityEventOpenerProvider{
    "securityEventOpener", [](state::Ref& ref) {
        state::ProviderContainer* container = &ref.container();
        return SecurityEventOpener([container](QWidget* context, QString id) {
            openSecurityEvent(QPointer<QWidget>(context), *container, std::nullopt, std::move(id));
        });
    }};

QString NoAppUpdates::actionLabel(const AppLocalizations& l10n, const ReleaseInfo&) const
{
    return updateActionLabel(l10n, enumNameQ(storeChannel()));
}

const state::Provider<std::shared_ptr<AppUpdates>> appUpdatesProvider{
    "appUpdates", [](state::Ref&) -> std::shared_ptr<AppUpdates> { return std::make_shared<NoAppUpdates>(); }};

const MirrorProvider<std::optional<ReleaseCheck>> releaseCheckProvider{
    "releaseCheck", [] {
        return std::make_shared<ListenableNotifier<std::optional<ReleaseCheck>>>(
            [](state::Ref& ref) -> Observable<std::optional<ReleaseCheck>>& { return ref.watch(appUpdatesProvider)->check(); });
    }};

const MirrorProvider<std::optional<ReleaseInfo>> updateBannerReleaseProvider{
    "updateBannerRelease", [] {
        return std::make_shared<ListenableNotifier<std::optional<ReleaseInfo>>>(
            [](state::Ref& ref) -> Observable<std::optional<ReleaseInfo>>& {
                return ref.watch(appUpdatesProvider)->bannerRelease();
            });
    }};

} // namespace qm

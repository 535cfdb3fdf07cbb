/*
 * Builds the providers the shell's bars and notices read. Navigation runs from navProvider through
 * ControllerNavigation::sync() into one observable, which shellNavStateProvider republishes;
 * commands go the other way, to the navProvider notifier. Release checks run from the engine's
 * AppUpdates through ShellUpdates::follow(), which fills two observables that two more mirror
 * providers expose. The remaining two providers hand out callables bound to the container, so a
 * widget can open a security event or run an update with just its context and the data.
 */
#include "ui/shell/shell_ports.h"

#include "ui/shell/security_events.h"
#include "ui/screens/update/update_prompt.h"

namespace qm {

void RecordedNavigation::openVault()
{
    // The state is copied, changed and set once, so observers get the target and the tab in one
    // step. The section and both session ids carry over.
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
        // Without a last session only the tab changes: coming from the vault, phoneTab becomes
        // sessions while target stays vault. With one, that session also becomes the active one.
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

namespace {

NavTargetKind targetKindOf(const WorkspaceTarget& target)
{
    if (std::holds_alternative<SessionTarget>(target)) return NavTargetKind::session;
    if (std::holds_alternative<ParcTarget>(target)) return NavTargetKind::parc;
    if (std::holds_alternative<EditorTarget>(target)) return NavTargetKind::editor;
    if (std::holds_alternative<DataTarget>(target)) return NavTargetKind::data;
    if (std::holds_alternative<BrowserTarget>(target)) return NavTargetKind::browser;
    if (std::holds_alternative<VaultTarget>(target)) return NavTargetKind::vault;
    // The fallback for every alternative not tested above, so a kind newly added to
    // WorkspaceTarget reads as settings until it gets its own line here.
    return NavTargetKind::settings;
}

// The shell's bars over the navigation controller.
class ControllerNavigation final : public ShellNavigation {
public:
    // sync() runs in the body, after state_ is constructed, so the first reader already finds the
    // controller's state.
    explicit ControllerNavigation(providers::ProviderContainer& container) : container_(container) { sync(); }
    Observable<ShellNavState>& state() override { return state_; }
    void openVault() override { container_.notifier(navProvider).openVault(); }
    void openParc(ParcSection section) override { container_.notifier(navProvider).openParc(section); }
    void setPhoneTab(PhoneTab tab) override { container_.notifier(navProvider).setPhoneTab(tab); }

    // Rebuilds the whole state instead of editing the old one. The section is therefore kept only
    // while the target is the library; for any other target it falls back to the default, hosts,
    // unlike in RecordedNavigation, where it survives.
    void sync()
    {
        const NavState nav = container_.read(navProvider);
        ShellNavState next;
        next.target = targetKindOf(nav.target);
        if (const auto* parc = std::get_if<ParcTarget>(&nav.target)) {
            next.section = parc->section;
        }
        next.phoneTab = nav.phoneTab;
        next.activeSessionId = nav.activeSessionId();
        next.lastSessionId = nav.lastSessionId;
        state_.set(next);
    }

private:
    providers::ProviderContainer& container_;
    Observable<ShellNavState> state_;
};

} // namespace

const providers::Provider<std::shared_ptr<ShellNavigation>> shellNavigationProvider{
    "shellNavigation", [](providers::Ref& ref) -> std::shared_ptr<ShellNavigation> {
        auto navigation = std::make_shared<ControllerNavigation>(ref.container());
        // The listener holds a weak pointer, so it does not keep the navigation alive; a change
        // arriving after the last owner let go is ignored.
        ref.listen(navProvider, [weak = std::weak_ptr<ControllerNavigation>(navigation)](const auto&, const auto&) {
            if (auto alive = weak.lock()) {
                alive->sync();
            }
        });
        return navigation;
    }};

const MirrorProvider<ShellNavState> shellNavStateProvider{
    "shellNavState", [] {
        return std::make_shared<ListenableNotifier<ShellNavState>>(
            [](providers::Ref& ref) -> Observable<ShellNavState>& { return ref.watch(shellNavigationProvider)->state(); });
    }};

const providers::Provider<SecurityEventOpener> securityEventOpenerProvider{
    "securityEventOpener", [](providers::Ref& ref) {
        // The returned function can be called long after this builder ends, so it captures the
        // container's address and not `ref`. The container must outlive every copy of the
        // function.
        providers::ProviderContainer* container = &ref.container();
        return SecurityEventOpener([container](QWidget* context, QString id) {
            // The QPointer turns null if the widget is destroyed while the event is still being
            // opened.
            openSecurityEvent(QPointer<QWidget>(context), *container, std::nullopt, std::move(id));
        });
    }};

ShellUpdates::ShellUpdates(std::shared_ptr<selfupdate::AppUpdates> updates) : updates_(std::move(updates))
{
    // Without an updates object nothing is subscribed, and both observables keep their initial
    // value.
    if (!updates_) {
        return;
    }
    watch_ = updates_->state().subscribe([this](const selfupdate::AppUpdateState& state) { follow(state); });
    // Follows the current state by hand, so a check that finished before this object existed is
    // published too.
    follow(updates_->state().value());
}

void ShellUpdates::follow(const selfupdate::AppUpdateState& state)
{
    if (state.check) {
        // A check counts as finished on the step into `done`, not while the phase stays there. The
        // second condition below publishes a result already present at the first look, whatever
        // the phase.
        const bool finished =
            state.phase == selfupdate::UpdateCheckPhase::done && seenPhase_ != selfupdate::UpdateCheckPhase::done;
        if (finished || !check_.value()) {
            // The count makes equal answers differ. First result: count 1; phase `checking`:
            // nothing published; `done` again with the same answer: count 2, which compares
            // unequal to the first.
            const quint64 count = check_.value() ? check_.value()->count + 1 : 1;
            check_.set(FinishedReleaseCheck{*state.check, count});
        }
    }
    // Must come after the comparison above, which needs the previous phase. The banner is
    // refreshed on every state change, as a snooze alters it without a new check.
    seenPhase_ = state.phase;
    banner_.set(updates_->bannerRelease());
}

const providers::Provider<std::shared_ptr<ShellUpdates>> shellUpdatesProvider{
    "shellUpdates", [](providers::Ref& ref) { return std::make_shared<ShellUpdates>(ref.read(engineProvider).updates); }};

const MirrorProvider<std::optional<FinishedReleaseCheck>> releaseCheckProvider{
    "releaseCheck", [] {
        return std::make_shared<ListenableNotifier<std::optional<FinishedReleaseCheck>>>(
            [](providers::Ref& ref) -> Observable<std::optional<FinishedReleaseCheck>>& {
                return ref.watch(shellUpdatesProvider)->check();
            });
    }};

const MirrorProvider<std::optional<selfupdate::ReleaseInfo>> updateBannerReleaseProvider{
    "updateBannerRelease", [] {
        return std::make_shared<ListenableNotifier<std::optional<selfupdate::ReleaseInfo>>>(
            [](providers::Ref& ref) -> Observable<std::optional<selfupdate::ReleaseInfo>>& {
                return ref.watch(shellUpdatesProvider)->bannerRelease();
            });
    }};

const providers::Provider<UpdateActionRunner> updateActionRunnerProvider{
    "updateActionRunner", [](providers::Ref& ref) {
        providers::ProviderContainer* container = &ref.container();
        return UpdateActionRunner([container](QWidget* context, selfupdate::ReleaseInfo release) {
            // The task goes back to the caller, and the release is moved in, so the action works
            // on its own copy.
            return runUpdateAction(context, *container, std::move(release));
        });
    }};

} // namespace qm

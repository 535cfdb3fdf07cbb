#include "ui/state/desktop_ports.h"

#include "ui/state/startup_providers.h"

namespace qm {

const state::NotifierProvider<DesktopEditorsNotifier> desktopEditorsProvider{
    "desktopEditors", [] { return std::make_shared<DesktopEditorsNotifier>(); }};

const state::NotifierProvider<AppLockedNotifier> appLockedProvider{"appLocked",
                                                                   [] { return std::make_shared<AppLockedNotifier>(); }};

const state::NotifierProvider<UpdateCheckRequest> updateCheckRequestProvider{
    "updateCheckRequest", [] { return std::make_shared<UpdateCheckRequest>(); }};

const state::Provider<bool> updateMenuEnabledProvider{
    "updateMenuEnabled", [](state::Ref& ref) { return ref.watch(releaseFetcherProvider) != nullptr; }};

const state::Provider<GoOffline> localShareGoOfflineProvider{"localShareGoOffline",
                                                             [](state::Ref&) { return GoOffline(); }};

const state::Provider<PresenceProof> presenceProofProvider{"presenceProof", [](state::Ref&) -> PresenceProof {
                                                               return [](QPointer<QWidget>, QString) -> QCoro::Task<bool> {
                                                                   co_return false;
                                                               };
                                                           }};

const state::Provider<std::shared_ptr<CliConfirmationsPort>> cliConfirmationsPortProvider{
    "cliConfirmationsPort", [](state::Ref&) { return std::shared_ptr<CliConfirmationsPort>(); }};

} // namespace qm

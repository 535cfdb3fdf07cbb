#include "ui/state/desktop_ports.h"

#include "core/contracts/remote_access.h"
#include "core/contracts/update_records.h"
#include "ui/state/providers.h"

namespace qm {

const state::NotifierProvider<DesktopEditorsNotifier> desktopEditorsProvider{
    "desktopEditors", [] { return std::make_shared<DesktopEditorsNotifier>(); }};

const state::NotifierProvider<AppLockedNotifier> appLockedProvider{"appLocked",
                                                                   [] { return std::make_shared<AppLockedNotifier>(); }};

const state::NotifierProvider<UpdateCheckRequest> updateCheckRequestProvider{
    "updateCheckRequest", [] { return std::make_shared<UpdateCheckRequest>(); }};

const state::Provider<bool> updateMenuEnabledProvider{
    "updateMenuEnabled", [](state::Ref& ref) {
        const auto& updates = ref.watch(engineProvider).updates;
        return updates != nullptr && updates->enabled();
    }};

const state::Provider<GoOffline> localShareGoOfflineProvider{
    "localShareGoOffline", [](state::Ref& ref) -> GoOffline {
        std::shared_ptr<LocalShareActions> share = ref.watch(localShareProvider);
        if (!share) {
            return GoOffline();
        }
        return [share]() -> QCoro::Task<> { co_await share->goOffline(); };
    }};

} // namespace qm

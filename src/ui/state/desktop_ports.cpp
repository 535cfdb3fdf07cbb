#include "ui/state/desktop_ports.h"

#include "core/contracts/remote_access.h"
#include "core/contracts/update_records.h"
#include "ui/state/providers.h"

namespace qm {

const providers::NotifierProvider<DesktopEditorsNotifier> desktopEditorsProvider{
    "desktopEditors", [] { return std::make_shared<DesktopEditorsNotifier>(); }};

const providers::NotifierProvider<AppLockedNotifier> appLockedProvider{"appLocked",
                                                                   [] { return std::make_shared<AppLockedNotifier>(); }};

const providers::NotifierProvider<UpdateCheckRequest> updateCheckRequestProvider{
    "updateCheckRequest", [] { return std::make_shared<UpdateCheckRequest>(); }};

const providers::Provider<bool> updateMenuEnabledProvider{
    "updateMenuEnabled", [](providers::Ref& ref) {
        const auto& updates = ref.watch(engineProvider).updates;
        return updates != nullptr && updates->enabled();
    }};

const providers::Provider<GoOffline> localShareGoOfflineProvider{
    "localShareGoOffline", [](providers::Ref& ref) -> GoOffline {
        std::shared_ptr<LocalShareActions> share = ref.watch(localShareProvider);
        if (!share) {
            return GoOffline();
        }
        return [share]() -> QCoro::Task<> { co_await share->goOffline(); };
    }};

} // namespace qm

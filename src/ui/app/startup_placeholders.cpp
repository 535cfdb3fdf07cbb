/*
 * Defines a minimal desktop lifecycle, which records its state and runs clean-up actions, and the
 * default values of the start-up providers.
 */
#include "ui/app/startup_placeholders.h"

namespace qm {

QCoro::Task<> DesktopLifecycle::install()
{
    installed_ = true;
    co_return;
}

QCoro::Task<> DesktopLifecycle::dispose()
{
    auto actions = std::move(cleanups_);
    // The list is emptied before the actions run, so an action that adds another clean-up does not
    // disturb the loop; that new one is not run here.
    cleanups_.clear();
    for (auto& action : actions) {
        action();
    }
    installed_ = false;
    disposed_ = true;
    co_return;
}

const state::Provider<std::shared_ptr<DesktopLifecycle>> desktopLifecycleProvider{
    "desktopLifecycle", [](state::Ref&) { return std::make_shared<DesktopLifecycle>(); }};

QCoro::Task<> installDesktopLifecycle(state::ProviderContainer& container)
{
    auto lifecycle = container.read(desktopLifecycleProvider);
    co_await lifecycle->install();
}

const state::Provider<std::shared_ptr<LocalNotificationsNotifier>> systemNotifierProvider{
    "systemNotifier", [](state::Ref&) { return std::make_shared<LocalNotificationsNotifier>(); }};

// The default is a null pointer, so readers must check it.
const state::Provider<std::shared_ptr<HttpReleaseFetcher>> releaseFetcherProvider{
    "releaseFetcher", [](state::Ref&) { return std::shared_ptr<HttpReleaseFetcher>(); }};

const state::Provider<RestartFunction> appRestartProvider{
    "appRestart", [](state::Ref&) -> RestartFunction { return []() -> QCoro::Task<> { co_return; }; }};

} // namespace qm

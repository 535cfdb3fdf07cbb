/*
 * Supplies three provider overrides that put working controllers behind the relay providers. Each
 * builder gathers its services from the container that is building it and hands them over as
 * callbacks. Those callbacks can run late, so the MCP ones check a shared flag and the poll goes
 * through a container handle. The poll override owns no controller: it reads the one the CLI
 * override built each time it is called.
 */
#include "ui/app/relay_overrides.h"

#include "state/container_handle.h"
#include "relay/cli_confirmations.h"
#include "relay/mcp_relay_controller.h"
#include "ui/screens/cli/cli_confirmations_host.h"
#include "ui/desktop/mcp_relay_host.h"
#include "ui/state/account_events.h"
#include "ui/state/device_settings.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"

namespace qm {

state::Override mcpApprovalsOverride()
{
    return mcpApprovalsProvider.overrideWith([](state::Ref& ref) -> std::shared_ptr<McpApprovals> {
        // The callbacks below outlive this builder call, so they capture the container's address
        // and not the `ref` parameter.
        state::ProviderContainer* container = &ref.container();
        // Cleared at disposal: a request still being answered then touches nothing of the container.
        auto alive = std::make_shared<bool>(true);
        McpRelayController::Services services;
        services.relay = ref.read(mcpRelayActionsProvider);
        services.vault = ref.read(vaultProvider);
        services.sessions = ref.read(sessionManagerProvider);
        services.log = ref.read(connectionLogProvider);
        // After disposal this yields an empty set, so no grant counts as auto-run.
        services.autoRunGrantIds = [container, alive] {
            return *alive ? container->read(deviceSettingsProvider).autoRunGrantIds : QSet<QString>();
        };
        // Once the flag is cleared the task ends without storing the grant.
        services.allowAutoRun = [container, alive](QString grant) -> QCoro::Task<> {
            if (*alive) {
                co_await container->notifier(deviceSettingsProvider).setGrantAutoRun(grant, true);
            }
        };
        services.notify = [container, alive](const McpNotice& notice) {
            if (!*alive) {
                return;
            }
            // Every relay notice enters the list as info with a count of 1; its creation time is
            // the moment of delivery.
            QmNotice added;
            added.id = notice.id;
            added.kind = QmNoticeKind::info;
            added.code = notice.code;
            added.args = notice.args;
            added.createdAt = nowUtc();
            added.count = 1;
            container->notifier(notificationsProvider).add(added);
        };
        auto controller = std::make_shared<McpRelayController>(std::move(services));
        // The flag falls before `dispose`, so a callback that the disposal sets off already finds
        // it cleared. The captured pointer keeps the controller alive until this has run.
        ref.onDispose([controller, alive] {
            *alive = false;
            controller->dispose();
        });
        return controller;
    });
}

state::Override cliConfirmationsOverride()
{
    return cliConfirmationsProvider.overrideWith([](state::Ref& ref) -> std::shared_ptr<CliConfirmations> {
        // Watched, not read once: the controller is built around one actions object, which
        // `services.actions` returns on every call.
        auto actions = ref.watch(relayMachineActionsProvider);
        state::ProviderContainer* container = &ref.container();
        CliConfirmationsController::Services services;
        services.actions = [actions] { return actions; };
        // The disposed check comes first and short-circuits the read, so a disposed container
        // counts as signed out.
        services.signedIn = [container] {
            return !container->isDisposed() && container->read(accountStatusProvider) == AccountStatus::signedIn;
        };
        auto controller = std::make_shared<CliConfirmationsController>(std::move(services));
        ref.onDispose([controller] { controller->stop(); });
        return controller;
    });
}

state::Override cliConfirmationsPollOverride()
{
    return cliConfirmationsPollProvider.overrideWith([](state::Ref& ref) -> std::function<void()> {
        // Called after the events poll's waits: the container may have gone since.
        const state::ContainerHandle held(ref.container());
        // The handle is captured by value and asked at each call; a null container ends the poll
        // quietly.
        return [held] {
            state::ProviderContainer* container = held.get();
            if (!container) {
                return;
            }
            if (const auto controller = container->read(cliConfirmationsProvider)) {
                // Not awaited; the controller ends its own failures.
                controller->pollNow();
            }
        };
    });
}

} // namespace qm

/*
 * Bundles the shell's session actions into callbacks that a session menu can run without knowing
 * the provider container. The two callbacks that open or focus a session do nothing once the
 * context widget is gone. The others use the container without that check, so it has to outlive
 * the returned services.
 */
#include "ui/screens/session/session_menu_services.h"

#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/screens/session/session_link_sheet.h"
#include "ui/screens/common/session_actions.h"

#include <QPointer>

namespace qm {

namespace {

// The link sheet without its outcome, which it reports itself.
QCoro::Task<void> linkSheetFor(QWidget* context, providers::ProviderContainer* ref, TerminalSessionPtr session)
{
    auto sheet = showLinkSheet(context, *ref, std::move(session));
    const std::optional<SessionLink> made = co_await sheet;
    Q_UNUSED(made);
}

} // namespace

SessionMenuServices shellSessionMenuServices(QWidget* context, providers::ProviderContainer& ref)
{
    SessionMenuServices services;
    services.vault = ref.read(vaultProvider);
    QPointer<QWidget> view(context);
    // The lambdas copy this pointer; capturing `ref` by value would copy the container itself.
    providers::ProviderContainer* container = &ref;
    services.openLocalTerminal = [view, container] {
        if (view) {
            openLocalTerminal(view, *container);
        }
    };
    services.focusOrOpenHostSession = [view, container](const QString& hostId, std::optional<HostPath> viaPath, bool forceNew) {
        if (view) {
            // The last two arguments swap places here: the callback takes the path before
            // forceNew, the action takes it after.
            focusOrOpenHostSession(view, *container, hostId, forceNew, std::move(viaPath));
        }
    };
    services.hasSessionLinker = [container] { return container->read(sessionLinkerProvider) != nullptr; };
    services.showLinkSheet = [container](QWidget* at, TerminalSessionPtr session) {
        return linkSheetFor(at, container, std::move(session));
    };
    services.openHostLibrary = [container] { container->notifier(navProvider).openParc(ParcSection::hosts); };
    return services;
}

} // namespace qm

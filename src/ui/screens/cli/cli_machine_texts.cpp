/*
 * Supplies the texts, the shared machine list and the action plumbing that CLI screens build on.
 * An action goes through runRelayAction(), which awaits it, turns success or failure into one
 * toast and then invalidates relayMachinesProvider so the list is fetched again.
 * confirmEndAllSessions() puts a question in front of that same path. Because widgets and the
 * container can disappear while a coroutine is suspended, these two hold a QPointer and a
 * ContainerHandle across each await and test them before use.
 */
#include "ui/screens/cli/cli_machine_texts.h"

#include "providers/container_handle.h"
#include "core/contracts/exceptions.h"
#include "core/held_error.h"
#include "core/contracts/relay_machine_actions.h"
#include "core/relay_errors.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/error_text.h"
#include "ui/kit/format.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/cli/cli_second_factor.h"
#include "ui/state/providers.h"

#include <QPainter>
#include <QPointer>

namespace qm {

const providers::FutureProvider<std::vector<RelayMachine>> relayMachinesProvider{
    "relayMachines", [](providers::Ref& ref) -> QCoro::Task<std::vector<RelayMachine>> {
        auto actions = ref.watch(relayMachineActionsProvider);
        const AccountStatus status = ref.watch(accountStatusProvider);
        std::vector<RelayMachine> list;
        // Without a service or a signed-in account the result is an empty list, not an error, so
        // machines() is not called then. An exception from machines() itself leaves the coroutine
        // and becomes the provider's failure.
        if (!actions || status != AccountStatus::signedIn) {
            co_return list;
        }
        list = co_await actions->machines();
        co_return list;
    }};

// Checks the specific cases first and leaves the rest to failureText(). The missing key has to be
// picked out of VaultException before the generic VaultError wording at the end could claim it.
QString relayErrorText(const AppLocalizations& l10n, const std::exception_ptr& error)
{
    const Failure failure(error);
    // This computer holds no key for the relay.
    if (const auto* vault = failure.as<VaultException>(); vault && codeAs<RelayError>(*vault) == RelayError::cliKeyMissing) {
        return l10n.cliKeyMissing();
    }
    if (const auto* refused = failure.as<AccountException>()) {
        const auto relay = codeAs<RelayError>(*refused);
        // These three codes share their wording with the second-factor dialog, so the same refusal
        // reads alike in a toast and in the dialog.
        if (relay == RelayError::secondFactorRequired || relay == RelayError::secondFactorInvalid
            || relay == RelayError::invalidSecondFactor) {
            return cliSecondFactorError(l10n, error);
        }
    }
    // The relay's other refusals are shown with their code, the locked vault as the dialogs say it.
    return failureText(l10n, failure, worded(AccountError::notFound, l10n.cliCodeNotFound()),
                       worded(AccountError::network, l10n.cliNetworkError()), genericWithCode<AccountError>(l10n),
                       worded(VaultError::locked, l10n.cliVaultLocked()), genericWithTextForm<VaultError>(l10n));
}

QString cliFailureDetail(const std::exception_ptr& error)
{
    if (const auto* coded = dynamic_cast<const CodedException*>(heldError(error))) {
        return coded->toString();
    }
    return whatOf(error, QStringLiteral("unknown"));
}

bool cliShownOnline(const RelayMachine& machine, UtcTime now)
{
    return machine.online && !machine.expiredAt(now);
}

QString cliOnlineText(const AppLocalizations& l10n, const RelayMachine& machine, UtcTime now)
{
    return cliShownOnline(machine, now) ? l10n.cliOnline() : l10n.cliOffline();
}

QString cliExpiryText(const AppLocalizations& l10n, const RelayMachine& machine, UtcTime now)
{
    // Expiry is tested before the missing date, and the missing date before the dereference below,
    // which needs a value in expiresAt.
    if (machine.expiredAt(now)) {
        return l10n.cliExpired();
    }
    if (!machine.expiresAt) {
        return l10n.cliExpiresNever();
    }
    return l10n.cliExpiresOn(shortDate(*machine.expiresAt));
}

// Matches the platform without regard to case and appends a non-empty arch: "Darwin" with "arm64"
// gives "macOS arm64". A platform not listed here keeps the spelling it came with, so "FreeBSD"
// without arch stays "FreeBSD".
QString relayPlatformLabel(const QString& platform, const std::optional<QString>& arch)
{
    const QString lower = platform.toLower();
    QString label = platform;
    if (lower == QLatin1String("linux")) {
        label = QStringLiteral("Linux");
    } else if (lower == QLatin1String("macos") || lower == QLatin1String("darwin")) {
        label = QStringLiteral("macOS");
    } else if (lower == QLatin1String("windows")) {
        label = QStringLiteral("Windows");
    }
    if (arch && !arch->isEmpty()) {
        label += QLatin1Char(' ') + *arch;
    }
    return label;
}

QString cliKindLabel(const AppLocalizations& l10n, CliMachineKind kind)
{
    return kind == CliMachineKind::setup ? l10n.cliKindSetup() : l10n.cliKindMachine();
}

// The parameters live in the coroutine frame, and that matters for `action`: a coroutine lambda
// reads its captures from the closure, so the closure must outlast the task it started.
QCoro::Task<> runRelayAction(QWidget* context, providers::ProviderContainer& container,
                             std::function<QCoro::Task<>()> action, QString successText)
{
    QPointer<QWidget> view(context);
    const providers::ContainerHandle held(container);
    std::exception_ptr failure;
    try {
        // Called inside the try, so that an exception thrown by the plain call, before there is a
        // task, is reported like one that arrives through the await.
        auto task = action();
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (view) {
        const AppLocalizations& l10n = kitL10n(view.data());
        QmToasts::show(view, failure ? relayErrorText(l10n, failure) : successText);
    }
    // Separate from the toast's check: the list is reloaded even when the view has gone, provided
    // the container still exists.
    if (auto* live = held.get()) {
        live->invalidate(relayMachinesProvider);
    }
}

// A count of zero or less returns without asking. Otherwise the success text is prepared from
// `count` before the question opens, and the toast shows that text.
QCoro::Task<> confirmEndAllSessions(QWidget* context, providers::ProviderContainer& container, int count,
                                    std::optional<QString> machineId)
{
    if (count <= 0) {
        co_return;
    }
    // The window, not the view: a list reload may build the view again while the question is open.
    QPointer<QWidget> view(context ? context->window() : nullptr);
    const providers::ContainerHandle held(container);
    const AppLocalizations& l10n = kitL10n(context);
    const QString success = l10n.cliSessionsEnded(count);
    auto asking = confirmQm(context, l10n.actionCancel(), l10n.cliEndSession(), l10n.cliEndAllSessions(),
                            l10n.cliEndAllSessionsConfirm(count));
    const bool confirmed = co_await std::move(asking);
    // The question can stay open for any length of time, so the container is fetched again through
    // the handle instead of using the reference parameter.
    providers::ProviderContainer* live = held.get();
    if (!confirmed || !view || !live) {
        co_return;
    }
    auto actions = live->read(relayMachineActionsProvider);
    // Captures by value, since the closure moves into runRelayAction() and runs after this scope's
    // references may have ended. An empty machineId is passed on as it is and stands for every
    // machine.
    std::function<QCoro::Task<>()> run = [actions, machineId]() -> QCoro::Task<> {
        if (!actions) {
            co_return;
        }
        const int ended = co_await actions->endAllSessions(machineId);
        Q_UNUSED(ended);
    };
    auto running = runRelayAction(view.data(), *live, std::move(run), success);
    co_await std::move(running);
}

QCoro::Task<> showCliModal(QWidget* context, std::function<QWidget*(QWidget* route)> build, int maxWidth)
{
    QmDialogOptions options;
    options.maxWidth = maxWidth;
    options.dismissible = false;
    // Adapts the caller's builder, which takes a plain QWidget, to the route type. The callback is
    // moved in because the builder may run after the caller's own copy is gone.
    QmRouteBuilder builder = [build = std::move(build)](QmRoute& route) -> QWidget* { return build(&route); };
    auto shown = showQmDialog<bool>(context, builder, options);
    const auto result = co_await std::move(shown);
    Q_UNUSED(result);
}

// Takes the tokens as its argument so it can be handed to labels as a style function, as the
// journal rows do with their time column.
QmTextStyle cliMutedMono(const Qm& tokens)
{
    QmTextStyle style = tokens.type.monoSmall();
    style.color = tokens.colors.inkMuted;
    return style;
}

// Accepts null, so a first build can call it before any view exists. Hiding also frees the view's
// place in its layout, which lets the replacement take the space before the deletion happens.
void retireCliView(QWidget* view)
{
    if (view == nullptr) {
        return;
    }
    view->hide();
    view->setObjectName(QString());
    // findChildren() searches recursively, so names of deeply nested widgets are cleared as well.
    for (QWidget* child : view->findChildren<QWidget*>()) {
        child->setObjectName(QString());
    }
    view->deleteLater();
}

// The state is fixed at construction and has no setter; a machine that changes state needs a new
// mark.
CliOnlineMark::CliOnlineMark(bool online, QWidget* parent) : QWidget(parent), online_(online)
{
    setFixedSize(8, 8);
}

void CliOnlineMark::paintEvent(QPaintEvent*)
{
    const Qm tokens = qm(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 1.5-pixel pen: the ellipse is 8 - 2 × 0.75 = 6.5 pixels wide, and the
    // outline reaches 0.75 further on each side, exactly to the widget's edge. The filled dot has
    // no pen and stays 6.5 pixels wide.
    const QRectF dot = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (online_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tokens.colors.success);
    } else {
        painter.setPen(QPen(tokens.colors.inkMuted, 1.5));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(dot);
}

QString cliPlainName(const QString& text)
{
    return outsideLine(text);
}

} // namespace qm

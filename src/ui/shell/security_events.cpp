/*
 * Shows security events and the banner that asks for a password change. A link's id passes through
 * SecurityEventsHost, which checks its form, waits for sign-in and opens one event at a time
 * through openSecurityEvent(). That function fetches the event if only an id is given, marks a new
 * one as seen and shows it in a dialog or a bottom sheet. The host's single pending slot serves
 * both waits, for sign-in and for the event on screen. The banner is independent of this and
 * follows two providers for its visibility.
 */
#include "ui/shell/security_events.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/account/security_activity.h"
#include "ui/screens/vault/change_password_dialog.h"
#include "ui/screens/vault/breached_password_dialog.h"

#include "core/contracts/account_service.h"
#include "core/contracts/exceptions.h"
#include "core/deep_links.h"
#include "ui/state/providers.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/shell_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

namespace qm {

namespace {

QmIcon lockReset()
{
    static const QmIcon icon = QmIcon::stroked(
        QStringLiteral("M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2M7 11V7a5 5 0 0 1 9.9-1M12 15v2"));
    return icon;
}

// The pointer turns null when the widget is destroyed, so this can be asked after any wait. A
// widget that exists but is hidden, by itself or through a parent, counts as not shown.
bool shown(const QPointer<QWidget>& context)
{
    return context && context->isVisible();
}

} // namespace

// The builder captures the services this provider watched, so callers need only a route and an
// event. The route becomes the parent of the sheet and thereby owns it.
const providers::Provider<SecurityEventSheetBuilder> securityEventSheetProvider{
    "securityEventSheet", [](providers::Ref& ref) {
        auto account = ref.watch(accountProvider);
        auto machines = ref.watch(relayMachineActionsProvider);
        return SecurityEventSheetBuilder([account, machines](QmRoute& route, const SecurityEvent& event) -> QWidget* {
            return new SecurityEventSheet(account, machines, event, &route);
        });
    }};

// Empty by default, which makes the banner use its own dialog. An override with a real function
// takes over the button.
const providers::Provider<std::function<void(QWidget*)>> changePasswordDialogProvider{
    "changePasswordDialog", [](providers::Ref&) { return std::function<void(QWidget*)>(); }};

// Returns nothing only when the event could not be obtained. Otherwise the caller gets the event
// in its latest known state, even if the context vanished and nothing was shown. The context is a
// guarded pointer because it can be destroyed during either wait.
QCoro::Task<std::optional<SecurityEvent>> openSecurityEvent(QPointer<QWidget> context, providers::ProviderContainer& container,
                                                            std::optional<SecurityEvent> event, std::optional<QString> id)
{
    std::shared_ptr<AccountService> account = container.read(accountProvider);
    const SecurityEventSheetBuilder sheet = container.read(securityEventSheetProvider);
    if (!event) {
        // The id goes into a server path: only the server's own id form is asked for.
        const std::optional<QString> accepted = id ? acceptedSecurityEventId(*id) : std::nullopt;
        std::optional<QString> failure;
        // An id the server cannot have, or an event it no longer holds.
        bool gone = !accepted;
        if (!accepted) {
            failure = enumNameQ(AccountError::notFound);
        } else {
            try {
                SecurityEvent fetched = co_await account->securityEvent(*accepted);
                event = std::move(fetched);
            } catch (const AccountException& error) {
                // Only "not found" means the event is gone; other errors keep their code and are
                // reported as a general failure.
                gone = error.is(AccountError::notFound);
                failure = error.code();
            } catch (const std::exception& error) {
                failure = QString::fromUtf8(error.what());
            }
        }
        if (failure) {
            // The message needs a visible widget, but the result is empty either way.
            if (shown(context)) {
                const AppLocalizations& l10n = kitL10n(context);
                QmToasts::show(context, gone ? l10n.securityEventGone() : l10n.errorGeneric(*failure));
            }
            co_return std::nullopt;
        }
    }
    // Tested again because the fetch may have taken a while. Leaving before the next step also
    // means that an event nobody saw is not marked as seen.
    if (!shown(context)) {
        co_return event;
    }
    if (event->status == QStringLiteral("new")) {
        // Runs on its own so the sheet does not wait for the server. Service and id are passed as
        // parameters, which are copied into the coroutine; captures would die with the temporary
        // lambda at its first suspension.
        [](std::shared_ptr<AccountService> service, QString eventId) -> QCoro::Task<> {
            try {
                co_await service->actOnSecurityEvent(eventId, QStringLiteral("seen"));
            } catch (...) {
                traceDropped("security_events openSecurityEvent");
                // Nothing on screen depends on it.
            }
        }(account, event->id);
        // Changed locally without waiting for the answer, so the sheet and the returned event say
        // "seen" even if the request fails.
        event->status = QStringLiteral("seen");
    }
    if (!sheet) {
        co_return event;
    }
    const SecurityEvent showing = *event;
    QmRouteBuilder builder = [sheet, showing](QmRoute& route) { return sheet(route, showing); };
    std::optional<SecurityEvent> closedWith;
    // The window's width decides, not that of the context: 600 gives a dialog up to 560 wide, 599
    // a bottom sheet.
    if (context->window()->width() >= 600) {
        QmDialogOptions options;
        options.maxWidth = 560;
        closedWith = co_await showQmDialog<SecurityEvent>(context, builder, options);
    } else {
        QmSheetOptions options;
        options.side = QmSheetSide::bottom;
        closedWith = co_await showQmSheet<SecurityEvent>(context, builder, options);
    }
    // A sheet closed with a result hands back its updated event. If it was dismissed without one,
    // the event as it was shown is returned.
    if (closedWith) {
        co_return closedWith;
    }
    co_return showing;
}

// ---- Host ------------------------------------------------------------------------------------

SecurityEventsHost::SecurityEventsHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent), container_(container)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child != nullptr) {
        layout->addWidget(child);
    }
    account_ = container_.listen(accountStatusProvider, [this](const auto&, const AccountStatus& status) {
        if (status != AccountStatus::signedIn || !pending_) {
            return;
        }
        // Empties the slot before opening, so a further status change cannot open the same link
        // twice. The timer moves the opening out of the provider's notification, and is dropped if
        // the host is destroyed first.
        const QString id = *std::exchange(pending_, std::nullopt);
        QTimer::singleShot(0, this, [this, id] { openLinked(id); });
    });
    // After the first frame.
    QTimer::singleShot(0, this, [this] { subscribe(); });
}

// The coroutine in openLinked() holds the same flag, so it can learn that the host is gone without
// touching it.
SecurityEventsHost::~SecurityEventsHost()
{
    *alive_ = false;
}

void SecurityEventsHost::subscribe()
{
    const auto stream = container_.read(securityEventLinksProvider);
    if (!stream) {
        return;
    }
    links_ = stream->listen([this](const QString& id) { onLink(id); });
}

// An id of the wrong form is dropped without a message. A valid one opens at once, or is kept
// until the account listener sees a sign-in.
void SecurityEventsHost::onLink(const QString& id)
{
    const std::optional<QString> accepted = acceptedSecurityEventId(id);
    if (!accepted) {
        return;
    }
    if (container_.read(accountStatusProvider) == AccountStatus::signedIn) {
        openLinked(*accepted);
    } else {
        pending_ = accepted;
    }
}

// At most one event is on screen and at most one waits. If B and then C arrive while A is open, C
// replaces B, and closing A opens C.
void SecurityEventsHost::openLinked(const QString& id)
{
    if (showing_) {
        pending_ = id;
        return;
    }
    showing_ = true;
    [](SecurityEventsHost* host, std::shared_ptr<bool> alive, QString eventId) -> QCoro::Task<> {
        providers::ProviderContainer& container = host->container_;
        try {
            co_await openSecurityEvent(QPointer<QWidget>(host), container, std::nullopt, eventId);
        } catch (...) {
            traceDropped("security_events openLinked");
            // Nobody waits for a link: the slot is freed and the next one still shown.
        }
        // The flag is read before any access to host, which is a raw pointer and may have been
        // destroyed while the event was open.
        if (!*alive) {
            co_return;
        }
        // Has to be cleared before the next openLinked(), which would otherwise only park the id
        // again.
        host->showing_ = false;
        if (auto next = std::exchange(host->pending_, std::nullopt)) {
            host->openLinked(*next);
        }
    }(this, alive_, id);
}

// ---- Password change banner ------------------------------------------------------------------

PasswordChangeBanner::PasswordChangeBanner(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("password-change-banner"));
    const Qm t = qm(this);
    const AppLocalizations& l10n = kitL10n(this);
    auto* content = new QWidget(this);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QmIconView(lockReset(), 16, content, qmTint(&QmColors::warning));
    icon->setObjectName(QStringLiteral("password-change-banner-icon"));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new ClampedText(l10n.passwordChangeBannerText(), t.type.smallStrong(), 3, content);
    text->setObjectName(QStringLiteral("password-change-banner-text"));
    row->addWidget(text, 1);
    action_ = new QmButton(l10n.vaultChangePassword(), QmButtonVariant::secondary, this);
    action_->setObjectName(QStringLiteral("password-change-banner-action"));
    action_->setSmall(!t.touch());
    action_->setOnPressed([this] {
        if (const auto open = container_.read(changePasswordDialogProvider)) {
            open(this);
            return;
        }
        // The callback captures the container and not the banner, so checking the password does
        // not depend on the banner still existing.
        providers::ProviderContainer* container = &container_;
        showChangePasswordDialog(container_, this, [container](QWidget* context, QString password) {
            return confirmPasswordNotPwned(context, *container, std::move(password));
        });
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 10, 8);
    layout->addWidget(new QmActionRow(content, {action_}, 560, Qt::AlignVCenter, this));
    // Visibility depends on two providers, so both are listened to. The handlers ignore the values
    // passed in and let refresh() read the two together.
    flag_ = container_.listen(passwordChangeRequiredProvider, [this](const auto&, const auto&) { refresh(); });
    account_ = container_.listen(accountStatusProvider, [this](const auto&, const auto&) { refresh(); });
    refresh();
}

// Signing out hides the banner even if the flag is still set, and signing in again brings it back.
void PasswordChangeBanner::refresh()
{
    setVisible(container_.read(passwordChangeRequiredProvider) &&
               container_.read(accountStatusProvider) == AccountStatus::signedIn);
}

// A line one pixel high along the bottom edge separates the banner from what lies below it.
void PasswordChangeBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Qm t = qm(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.colors.line);
}

} // namespace qm

/*
 * Lists the account's security events and lets the user answer one. SecurityActivityPage turns its
 * filter fields into a request, keeps the pages it gets in events_, and hands a tapped event to
 * the opener it was given, which returns the changed event or none. SecurityEventSheet shows one
 * event, sends the answer and pops with the event that the service returned. Both widgets draw by
 * throwing away content_ and building it anew in rebuild(), so a change of state is a change of
 * fields followed by rebuild(). Coroutines check alive_ after each wait before they touch the
 * widget.
 */
#include "ui/screens/account/security_activity.h"

#include "core/contracts/account_service.h"
#include "core/contracts/exceptions.h"
#include "core/contracts/relay_machine_actions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/error_text.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/account/account_kit.h"
#include "ui/screens/common/social_sign_in_block.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/state/notice_text.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

namespace {

// Treats an empty string like a missing one, so the texts below get no stray separators or empty
// brackets.
bool present(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Warning for what waits for an answer, danger for what was refused or reported. The rest,
// including a status unknown here, is muted.
QColor statusColor(const QmColors& c, const QString& status)
{
    if (status == QLatin1String("pending")) {
        return c.warning;
    }
    if (status == QLatin1String("reported") || status == QLatin1String("denied")) {
        return c.danger;
    }
    return c.inkMuted;
}

// The status is captured by value because the style callback can run long after this call,
// whenever the label needs its style. The key becomes the object name.
QmElidedLabel* statusLabel(const AppLocalizations& l10n, const QString& status, const QString& key, QWidget* parent)
{
    auto* label = new QmElidedLabel(securityEventStatusLabel(l10n, status), [status](const Qm& t) {
        QmTextStyle style = t.type.smallStrong();
        style.color = statusColor(t.colors, status);
        return style;
    }, parent);
    label->setObjectName(key);
    return label;
}

// The page as a full-window route.
class ActivityRoute : public QmRoute {
public:
    ActivityRoute(QWidget* window, QWidget* content) : QmRoute(window, true, Qt::transparent, qm(window).motion.duration(160))
    {
        // Opened in this constructor's body and not in the base's, where the surfaceGeometry()
        // override would not be in force yet.
        open(new QmRouteSurface(content, 0, Qt::Edges(), false, this));
    }

protected:
    // Ignores the progress value: the page covers the window from the first frame on and does not
    // grow or slide.
    QRect surfaceGeometry(double) const override { return rect(); }
};

} // namespace

// Turns a group of the type filter into the event types to ask for. An unknown group gives an
// empty list, the same that filter() sends for no group at all, so a new entry in the type menu
// needs its codes here too.
QStringList securityGroupCodes(const QString& group)
{
    if (group == QLatin1String("sign_in")) {
        return {QStringLiteral("new_device"), QStringLiteral("new_country"), QStringLiteral("web_login"),
                QStringLiteral("admin_web_login"), QStringLiteral("device_revoked"), QStringLiteral("web_sessions_revoked"),
                QStringLiteral("account_locked")};
    }
    if (group == QLatin1String("credentials")) {
        return {QStringLiteral("passkey_added"), QStringLiteral("passkey_removed"), QStringLiteral("password_changed"),
                QStringLiteral("totp_enabled"), QStringLiteral("totp_disabled"), QStringLiteral("totp_recovery_code_used"),
                QStringLiteral("recovery_key_rotated"), QStringLiteral("google_linked"), QStringLiteral("google_unlinked"),
                QStringLiteral("apple_linked"), QStringLiteral("apple_unlinked"), QStringLiteral("trusted_device_added"),
                QStringLiteral("not_me_reported")};
    }
    if (group == QLatin1String("cli")) {
        return {QStringLiteral("cli_confirmation_requested"), QStringLiteral("cli_machine_activated"),
                QStringLiteral("cli_machine_mismatch"), QStringLiteral("cli_machine_revoked"),
                QStringLiteral("cli_machine_revoked_all")};
    }
    if (group == QLatin1String("claude")) {
        return {QStringLiteral("mcp_authorized"), QStringLiteral("mcp_revoked_all")};
    }
    return {};
}

// Collects the values that a title may need and leaves the wording to accountEventTitle(). The
// four arguments are set for every type, empty where the event has nothing to say.
QString securityEventTitle(const AppLocalizations& l10n, const SecurityEvent& event)
{
    QMap<QString, QString> args;
    // The actor goes first, then the name of the device, then an empty text.
    args[QStringLiteral("device")] = present(event.actor) ? *event.actor : event.device ? event.device->name : QString();
    QStringList place;
    // The title keeps the place short: city or country, not both. City Lyon and country France
    // give Lyon and the flag, while securityEventPlace() names both.
    if (present(event.city)) {
        place << *event.city;
    } else if (present(event.country)) {
        place << *event.country;
    }
    if (!event.flag.isEmpty()) {
        place << event.flag;
    }
    args[QStringLiteral("place")] = place.join(QLatin1Char(' '));
    args[QStringLiteral("client")] = present(event.hostLabel) ? *event.hostLabel : event.client.value_or(QString());
    args[QStringLiteral("passkey")] = event.passkey.value_or(QString());
    return accountEventTitle(l10n, event.type, args);
}

// Builds the long form of the place: city and country joined by a comma, the flag, then a dot and
// the IP. Missing parts take their separators with them; an event with only an IP gives just that,
// and one with nothing gives an empty text, for which callers show no line.
QString securityEventPlace(const SecurityEvent& event)
{
    QStringList where;
    if (present(event.city)) {
        where << *event.city;
    }
    if (present(event.country)) {
        where << *event.country;
    }
    QString first = where.join(QStringLiteral(", "));
    // The flag only follows a named place and is never shown by itself; trimmed() removes the
    // space left by an empty flag.
    if (!first.isEmpty()) {
        first = (first + QLatin1Char(' ') + event.flag).trimmed();
    }
    QStringList parts;
    if (!first.isEmpty()) {
        parts << first;
    }
    if (present(event.ip)) {
        parts << *event.ip;
    }
    return parts.join(QStringLiteral(" · "));
}

// An unknown status is shown as it came, so a new one still gets a label, though untranslated.
QString securityEventStatusLabel(const AppLocalizations& l10n, const QString& status)
{
    if (status == QLatin1String("new")) return l10n.securityEventStatusNew();
    if (status == QLatin1String("seen")) return l10n.securityEventStatusSeen();
    if (status == QLatin1String("pending")) return l10n.securityEventStatusPending();
    if (status == QLatin1String("approved")) return l10n.securityEventStatusApproved();
    if (status == QLatin1String("denied")) return l10n.securityEventStatusDenied();
    if (status == QLatin1String("confirmed")) return l10n.securityEventStatusConfirmed();
    if (status == QLatin1String("reported")) return l10n.securityEventStatusReported();
    if (status == QLatin1String("expired")) return l10n.securityEventStatusExpired();
    return status;
}

// Asks for the master password and has it checked. False stands for several cases that the caller
// cannot tell apart: no machine actions, a dismissed dialog, an empty password, a context
// destroyed meanwhile, or a wrong password. The arguments are taken by value, so they last through
// both waits.
QCoro::Task<bool> proveLocalPresence(QWidget* context, std::shared_ptr<RelayMachineActions> machines, QString reason)
{
    // This platform has no local authentication to ask: the master password proves presence.
    if (!machines) {
        co_return false;
    }
    // The widget can be destroyed while the dialog is open; QPointer then turns null, where a
    // plain pointer would dangle.
    QPointer<QWidget> guard(context);
    const AppLocalizations& l10n = kitL10n(context);
    auto asking = askSocialPassword(context, reason, QStringLiteral("presence-password"), l10n.fieldMasterPassword());
    const std::optional<QString> password = co_await asking;
    if (!password || password->isEmpty() || !guard) {
        co_return false;
    }
    auto checking = machines->verifyMasterPassword(*password);
    const bool ok = co_await checking;
    co_return ok;
}

// --- The sheet ---------------------------------------------------------------------------------

SecurityEventSheet::SecurityEventSheet(std::shared_ptr<AccountService> account, std::shared_ptr<RelayMachineActions> machines,
                                       SecurityEvent event, QWidget* parent)
    : QWidget(parent), account_(std::move(account)), machines_(std::move(machines)), event_(std::move(event))
{
    // This outer layout stays for the sheet's life; rebuild() only exchanges the content_ inside
    // it.
    setObjectName(QStringLiteral("security-event"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    rebuild();
}

// With alive_ gone, the weak_ptr in act() expires, and a late answer no longer reaches this sheet.
SecurityEventSheet::~SecurityEventSheet()
{
    *alive_ = false;
}

// Draws the sheet from event_, error_ and busy_. It runs at the start, when an action begins and
// when one fails.
void SecurityEventSheet::rebuild()
{
    if (content_) {
        content_->hide();
        // Deleted later, not at once: act() calls this from the press handler of a button inside
        // the old content, which must still exist when the handler returns. Hidden first, so that
        // the layout gives it no room until then.
        content_->deleteLater();
    }
    const AppLocalizations& l10n = kitL10n(this);
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    const QString& type = event_.type;
    // Chosen by prefix first, then by exact type. What matches nothing gets the shield, for
    // example new_device, and also totp_recovery_code_used, as only the enabled and disabled codes
    // of totp are listed.
    const QmIcon icon = type.startsWith(QLatin1String("cli_"))   ? AccountIcons::terminal()
                        : type.startsWith(QLatin1String("mcp_")) ? AccountIcons::robot()
                        : (type.startsWith(QLatin1String("passkey_")) || type.startsWith(QLatin1String("totp_enabled")) ||
                           type == QLatin1String("totp_disabled") || type == QLatin1String("password_changed") ||
                           type == QLatin1String("recovery_key_rotated"))
                            ? AccountIcons::key()
                            : AccountIcons::shield();
    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    head->addWidget(new QmIconView(icon, 18, content_), 0, Qt::AlignTop);
    auto* title = new QmWrappedLabel(securityEventTitle(l10n, event_), [](const Qm& t) { return t.type.title(); }, content_);
    title->setObjectName(QStringLiteral("security-event-title"));
    head->addWidget(title, 1);
    head->addWidget(statusLabel(l10n, event_.status, QStringLiteral("security-event-status"), content_), 0, Qt::AlignTop);
    column->addLayout(head);

    // Drops rows without a value, so the calls below can pass an empty text for what the event
    // lacks instead of testing each field.
    const auto row = [&](const QString& label, const QString& value, bool selectable = false) {
        if (!value.isEmpty()) {
            column->addWidget(new QmKeyValue(label, value, false, selectable, content_));
        }
    };
    QStringList who;
    if (present(event_.actor)) {
        who << *event_.actor;
    }
    if (present(event_.platform)) {
        who << QStringLiteral("(") + *event_.platform + QStringLiteral(")");
    }
    row(l10n.securityEventWho(), who.join(QLatin1Char(' ')));
    // The subject of the event can be a host or client, or a passkey; both rows bear the same
    // label, and the empty one is dropped.
    row(l10n.securityEventWhat(), event_.hostLabel ? event_.hostLabel->trimmed() : event_.client.value_or(QString()));
    row(l10n.securityEventWhat(), event_.passkey.value_or(QString()));
    row(l10n.securityEventWhen(), shortDateTime(event_.at) + QStringLiteral(" · ") + relativeTime(l10n, event_.at));
    row(l10n.securityEventWhere(), securityEventPlace(event_), true);
    row(l10n.securityEventBrowser(), event_.agent.value_or(QString()));
    // Reads as name, platform in brackets, then a note if the device has been revoked, with single
    // spaces between the parts.
    if (event_.device) {
        QStringList device{event_.device->name};
        if (present(event_.device->platform)) {
            device << QStringLiteral("(") + *event_.device->platform + QStringLiteral(")");
        }
        if (event_.device->revoked) {
            device << QStringLiteral("· ") + l10n.securityEventDeviceRevoked();
        }
        row(l10n.securityEventDeviceLabel(), device.join(QLatin1Char(' ')));
    }
    // Only events that carry a confirmation show a command. It can be long, so its box stops
    // growing at 200 pixels and the buttons stay within reach.
    if (event_.confirmation) {
        column->addWidget(new QmWrappedLabel(l10n.securityEventCommand(), [](const Qm& t) { return t.type.label(); }, content_));
        auto* box = new AccountBox(content_);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(10, 8, 10, 8);
        auto* command = new QmSelectableText(event_.confirmation->command, [](const Qm& t) { return t.type.mono(); }, box);
        command->setObjectName(QStringLiteral("security-event-command"));
        command->setMaximumHeight(200);
        boxLayout->addWidget(command);
        column->addWidget(box);
        if (present(event_.confirmation->reason)) {
            column->addWidget(new QmWrappedLabel(l10n.cliConfirmReasonLine(*event_.confirmation->reason),
                                                 [](const Qm& t) { return t.type.caption(); }, content_));
        }
    }
    if (event_.decidedAt) {
        column->addWidget(new QmWrappedLabel(l10n.securityEventDecided(relativeTime(l10n, event_.decidedAt)),
                                             [](const Qm& t) { return t.type.caption(); }, content_));
    }
    QString hint;
    // Reported wins over the two pending hints; an event that is answered in another way gets no
    // hint.
    if (event_.status == QLatin1String("reported")) {
        hint = l10n.securityEventHintReported();
    } else if (event_.pending() && event_.isApproval()) {
        hint = l10n.securityEventHintApproval();
    } else if (event_.pending() && event_.isDecision()) {
        hint = l10n.securityEventHintDecision();
    }
    if (!hint.isEmpty()) {
        column->addWidget(new QmWrappedLabel(hint, [](const Qm& t) { return t.type.caption(); }, content_));
    }
    if (error_) {
        auto* error = new QmWrappedLabel(*error_, accountErrorStyle, content_);
        error->setObjectName(QStringLiteral("security-event-error"));
        column->addWidget(error);
    }

    auto* footer = new QWidget(content_);
    auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
    const QStringList& actions = event_.actions;
    // Nothing left to answer, so the sheet offers Close. This is also where it ends up after act()
    // has cleared the actions of an event that is gone.
    const bool onlySeen = actions.isEmpty() || (actions.size() == 1 && actions.front() == QLatin1String("seen"));
    // Adds one footer button. Without an action it closes the sheet; with one it starts act() and
    // is off while busy_ is set, the primary one also showing the progress.
    const auto add = [&](const QString& label, QmButtonVariant variant, const QString& key, const QString& action) {
        auto* b = new QmButton(label, variant, footer);
        b->setObjectName(key);
        if (action.isEmpty()) {
            // Hands back the event as it stands. For a caller that swaps it into its list, this
            // changes nothing.
            b->setOnPressed([this] { QmRoute::popFrom(this, std::any(event_)); });
        } else {
            b->setBusy(busy_ && variant == QmButtonVariant::primary);
            b->setOnPressed([this, action] { act(action); });
            b->setSurfaceEnabled(!busy_);
        }
        buttons->addWidget(b);
    };
    if (onlySeen) {
        add(l10n.actionClose(), QmButtonVariant::ghost, QStringLiteral("security-event-close"), QString());
    }
    // The buttons follow the actions that the event allows, in this fixed order and not in the
    // order of the list.
    if (actions.contains(QStringLiteral("deny"))) {
        add(l10n.securityEventRefuse(), QmButtonVariant::ghost, QStringLiteral("security-event-deny"), QStringLiteral("deny"));
    }
    if (actions.contains(QStringLiteral("approve"))) {
        add(l10n.securityEventAllow(), QmButtonVariant::primary, QStringLiteral("security-event-approve"), QStringLiteral("approve"));
    }
    if (actions.contains(QStringLiteral("not_me"))) {
        add(l10n.securityEventNotMe(), QmButtonVariant::danger, QStringLiteral("security-event-not-me"), QStringLiteral("not_me"));
    }
    if (actions.contains(QStringLiteral("was_me"))) {
        add(l10n.securityEventWasMe(), QmButtonVariant::primary, QStringLiteral("security-event-was-me"), QStringLiteral("was_me"));
    }
    column->addSpacing(6);
    column->addWidget(footer);
    layout()->addWidget(content_);
    content_->show();
    // Rows, hints and buttons differ from one build to the next, so the route has to be fitted to
    // the new height.
    refitRoute(this);
}

// Sends one answer, in up to three steps: a confirmation for not_me, a password check for approve,
// then the request. Success closes the sheet; a failure keeps it open with an error.
QCoro::Task<> SecurityEventSheet::act(QString action)
{
    // Stops a second press while an answer is on its way.
    if (busy_) {
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    // Asked before busy_ is set, so cancelling leaves the sheet exactly as it was, with nothing to
    // undo.
    if (action == QLatin1String("not_me")) {
        auto asking = confirmQm(this, l10n.actionCancel(), l10n.securityEventNotMe(), l10n.securityEventNotMe(),
                                l10n.securityEventNotMeConfirm());
        const bool confirmed = co_await asking;
        if (!confirmed || alive.expired()) {
            co_return;
        }
    }
    busy_ = true;
    error_.reset();
    // Shows the busy state and removes the error of an earlier try before the waiting starts.
    rebuild();
    // Only approving asks for the password; deny, was_me and not_me go straight to the request.
    if (action == QLatin1String("approve")) {
        auto proving = proveLocalPresence(this, machines_, l10n.cliConfirmReason(event_.actor.value_or(QString())));
        const bool proved = co_await proving;
        if (alive.expired()) {
            co_return;
        }
        // A dismissed dialog lands here as well. The request is not sent, and the buttons come
        // back so that the user can try again.
        if (!proved) {
            error_ = kitL10n(this).cliConfirmAuthFailed();
            busy_ = false;
            rebuild();
            co_return;
        }
    }
    // Lives in this coroutine's frame, which lasts through the co_await below, so the callback can
    // fill it by reference. Still empty afterwards means that the request failed.
    std::optional<SecurityEvent> answered;
    auto acting = account_->actOnSecurityEvent(event_.id, action);
    auto settling = settle(alive, std::move(acting), [&answered](SecurityEvent got) { answered = std::move(got); },
                           [this](const Failure& caught) {
                               // Conflict and not found mean that this event can no longer be
                               // answered. Emptying its actions makes rebuild() show Close instead
                               // of buttons that would fail again.
                               if (caught.is(AccountError::conflict) || caught.is(AccountError::notFound)) {
                                   error_ = kitL10n(this).securityEventGone();
                                   event_.actions.clear();
                               } else if (const auto* refused = caught.as<AccountException>()) {
                                   error_ = kitL10n(this).errorGeneric(refused->code());
                               } else {
                                   const auto* other = caught.as<std::exception>();
                                   error_ = kitL10n(this).errorGeneric(other != nullptr ? QString::fromUtf8(other->what())
                                                                                        : QStringLiteral("unknown"));
                               }
                           });
    const bool shown = co_await settling;
    // The sheet is gone, so there is nothing to close or redraw.
    if (!shown) {
        co_return;
    }
    if (answered) {
        // The returned event goes to whoever opened the sheet; busy_ stays set, as the sheet is
        // closing and must take no further press.
        QmRoute::popFrom(this, std::any(*answered));
        co_return;
    }
    // Reached only after a failure: error_ is set, and the rebuild shows it with the buttons on
    // again.
    busy_ = false;
    rebuild();
}

// --- The activity page -------------------------------------------------------------------------

SecurityActivityPage::SecurityActivityPage(providers::ProviderContainer& container, SecurityEventShower opener, QWidget* parent)
    : QWidget(parent), container_(container), opener_(std::move(opener))
{
    setObjectName(QStringLiteral("security-activity-page"));
    // Paints its own background, because ActivityRoute puts a transparent barrier over the window
    // and its contents would show through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // Events and devices load side by side and neither waits for the other; each redraws the page
    // when it arrives.
    load(false);
    loadDevices();
}

SecurityActivityPage::~SecurityActivityPage()
{
    *alive_ = false;
}

// Turns the filter fields into a request. A field without a choice stays unset or empty, meaning
// no limit. With more set, the request continues from where the last page ended.
SecurityEventsFilter SecurityActivityPage::filter(bool more) const
{
    SecurityEventsFilter f;
    f.types = group_ ? securityGroupCodes(*group_) : QStringList();
    f.status = status_;
    // Zero stands for all time and sends no start. With 30, events from the last 30 days counted
    // from this moment are asked for, not from midnight.
    if (periodDays_ > 0) {
        f.from = nowUtc() - std::chrono::days(periodDays_);
    }
    f.device = device_;
    if (more) {
        // Comes from the last page that load() stored, so it belongs to the filters in force then;
        // this is why the setters start over with load(false).
        f.before = nextBefore_;
    }
    f.limit = 50;
    return f;
}

// Like the other setters, changes one filter and loads the first page again, which replaces the
// list. None means all types.
void SecurityActivityPage::setGroup(std::optional<QString> group)
{
    group_ = std::move(group);
    load(false);
}

// Takes days; 0 lifts the limit.
void SecurityActivityPage::setPeriod(int days)
{
    periodDays_ = days;
    load(false);
}

void SecurityActivityPage::setStatus(std::optional<QString> status)
{
    status_ = std::move(status);
    load(false);
}

// Takes a device id, not its name; none means all devices.
void SecurityActivityPage::setDevice(std::optional<QString> device)
{
    device_ = std::move(device);
    load(false);
}

void SecurityActivityPage::loadMore()
{
    load(true);
}

void SecurityActivityPage::refreshList()
{
    load(false);
}

// Loads the first page, or with more the next one, using the filters as they are at the call. The
// page is redrawn twice: at once to show the loading line, and again with the result.
QCoro::Task<> SecurityActivityPage::load(bool more)
{
    std::weak_ptr<bool> alive = alive_;
    loading_ = true;
    error_.reset();
    // The events already there stay visible during the wait, with the loading line below them.
    rebuild();
    const SecurityEventsFilter asked = filter(more);
    auto loading = container_.read(accountProvider)->securityEvents(asked);
    auto settling = settle(
        alive, std::move(loading),
        [this, more](SecurityEventsPage page) {
            // A further page is appended: 50 events and another 50 make 100. A first page replaces
            // whatever was listed.
            if (more) {
                events_.insert(events_.end(), page.events.begin(), page.events.end());
            } else {
                events_ = page.events;
            }
            hasMore_ = page.hasMore;
            // The next loadMore() reads this through filter(true), so it has to be stored together
            // with hasMore_.
            nextBefore_ = page.nextBefore;
            pendingCount_ = page.pendingCount;
        },
        [this](const Failure& caught) {
            // An AccountException gives its code, another std::exception its what(), and anything
            // else an empty text. The stored events are kept, but rebuild() shows the error in
            // their place.
            const auto* refused = caught.as<AccountException>();
            const auto* other = caught.as<std::exception>();
            error_ = kitL10n(this).errorGeneric(refused ? refused->code() : other ? QString::fromUtf8(other->what()) : QString());
        });
    const bool shown = co_await settling;
    // The page was closed during the wait; its fields are gone.
    if (!shown) {
        co_return;
    }
    loading_ = false;
    rebuild();
}

// Fetches the devices for the device filter. A failure is only traced and shows no error, as the
// list of events works without it; the page then simply has no device menu.
QCoro::Task<> SecurityActivityPage::loadDevices()
{
    std::weak_ptr<bool> alive = alive_;
    auto loading = container_.read(accountProvider)->devices();
    // Without the list the events name no devices.
    auto settling = settle(
        alive, std::move(loading),
        [this](std::vector<AccountDevice> got) {
            devices_ = std::move(got);
            rebuild();
        },
        [](const Failure& failure) { traceDropped("security activity devices", failure); });
    co_await settling;
}

// Shows one event through the opener and takes over what changed. The event is a copy, because a
// reload during the wait can replace events_. Without an opener a tap does nothing.
QCoro::Task<> SecurityActivityPage::open(SecurityEvent event)
{
    if (!opener_) {
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    const bool wasPending = event.pending();
    auto opening = opener_(this, event);
    const std::optional<SecurityEvent> back = co_await opening;
    // None means that the sheet was closed without a result, so there is nothing to update.
    if (!back || alive.expired()) {
        co_return;
    }
    // Swaps the event in place, which keeps the scroll order and needs no new request. If a reload
    // has dropped it from the list, nothing matches.
    for (SecurityEvent& e : events_) {
        if (e.id == back->id) {
            e = *back;
        }
    }
    // Counts down only when the event went from pending to answered, for example from 3 to 2; just
    // looking at it leaves the count alone. The count covers more than the loaded events, so it
    // cannot be derived from events_.
    if (wasPending && !back->pending()) {
        pendingCount_ = std::max(0, pendingCount_ - 1);
    }
    rebuild();
}

// Draws the whole page from the fields: header, filters, pending count, then an error, an empty
// note or the rows, and at the end the loading line or the button for more.
void SecurityActivityPage::rebuild()
{
    if (content_) {
        content_->hide();
        // Deferred because the refresh, filter and more controls inside this content call
        // rebuild() from their own handlers and must outlive them.
        content_->deleteLater();
    }
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    content_ = new QWidget(this);
    auto* outer = new QVBoxLayout(content_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* refresh = new QmButton(l10n.actionRefresh(), QmButtonVariant::ghost);
    refresh->setObjectName(QStringLiteral("activity-refresh"));
    refresh->setIcon(AccountIcons::sync());
    refresh->setOnPressed([this] { refreshList(); });
    // Off during a load, so that refreshing cannot stack up requests.
    refresh->setSurfaceEnabled(!loading_);
    outer->addWidget(new QmSheetHeader(l10n.securityActivityTitle(), std::nullopt, [this] { QmRoute::popFrom(this); }, {refresh},
                                       content_));
    // Signed out, the page ends after the header and a note. This branch returns early, so it has
    // to add and show content_ itself.
    if (container_.read(accountStatusProvider) != AccountStatus::signedIn) {
        auto* text = new QmWrappedLabel(l10n.cliSignInRequired(), [](const Qm& t) { return t.type.smallMuted(); }, content_);
        text->setContentsMargins(20, 16, 20, 16);
        outer->addWidget(text);
        outer->addStretch(1);
        layout()->addWidget(content_);
        content_->show();
        return;
    }
    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(QStringLiteral("activity-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(10);
    column->addWidget(new QmWrappedLabel(l10n.securityActivityIntro(), [](const Qm& t) { return t.type.caption(); }, inner));

    auto* filters = new QWidget(inner);
    auto* filterFlow = new QmWrapLayout(filters, 12, Qt::AlignLeft);
    // Puts a label above a menu and adds the pair to the wrapping row as one box, so a narrow
    // window never splits them. The label also serves as the menu's accessible name.
    const auto labelled = [&](const QString& label, QWidget* select) {
        auto* box = new QWidget(filters);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(4);
        boxColumn->addWidget(new QmElidedLabel(label, [](const Qm& t) { return t.type.label(); }, box));
        select->setParent(box);
        select->setFixedWidth(190);
        select->setAccessibleName(label);
        boxColumn->addWidget(select);
        filterFlow->addWidget(box);
    };
    const bool small = !tokens.type.touch();
    {
        // The menu needs a value for each entry, so an empty string stands for all types here and
        // is turned back into none for setGroup(). The device and status menus do the same.
        QList<QmMenuItem<QString>> items{{QString(), QmMenuEntry{l10n.securityActivityAllTypes()}},
                                         {QStringLiteral("sign_in"), QmMenuEntry{l10n.securityGroupSignIn()}},
                                         {QStringLiteral("credentials"), QmMenuEntry{l10n.securityGroupCredentials()}},
                                         {QStringLiteral("cli"), QmMenuEntry{l10n.securityGroupCli()}},
                                         {QStringLiteral("claude"), QmMenuEntry{l10n.securityGroupClaude()}}};
        auto* select = new QmSelect<QString>(group_.value_or(QString()), items, [this](const QString& v) {
            setGroup(v.isEmpty() ? std::nullopt : std::optional<QString>(v));
        }, small);
        select->setObjectName(QStringLiteral("activity-filter-type"));
        labelled(l10n.securityActivityFilterType(), select);
    }
    {
        QList<QmMenuItem<int>> items;
        for (const int days : {7, 30, 90}) {
            items.append({days, QmMenuEntry{l10n.securityPeriodDays(days)}});
        }
        // Matches filter(), which sets a start only for a period above 0.
        items.append({0, QmMenuEntry{l10n.securityPeriodAll()}});
        auto* select = new QmSelect<int>(periodDays_, items, [this](const int& v) { setPeriod(v); }, small);
        select->setObjectName(QStringLiteral("activity-filter-period"));
        labelled(l10n.securityActivityFilterPeriod(), select);
    }
    // Left out until loadDevices() has brought something to choose from.
    if (!devices_.empty()) {
        QList<QmMenuItem<QString>> items{{QString(), QmMenuEntry{l10n.securityActivityAllDevices()}}};
        for (const AccountDevice& d : devices_) {
            items.append({d.id, QmMenuEntry{d.name + QStringLiteral(" (") + d.platform + QStringLiteral(")")}});
        }
        auto* select = new QmSelect<QString>(device_.value_or(QString()), items, [this](const QString& v) {
            setDevice(v.isEmpty() ? std::nullopt : std::optional<QString>(v));
        }, small);
        select->setObjectName(QStringLiteral("activity-filter-device"));
        labelled(l10n.securityActivityFilterDevice(), select);
    }
    {
        // Both values go to the service as they are, in the status field of the request. Decided
        // is a filter value only; securityEventStatusLabel() has no text for it.
        QList<QmMenuItem<QString>> items{{QString(), QmMenuEntry{l10n.securityStatusAll()}},
                                         {QStringLiteral("pending"), QmMenuEntry{l10n.securityStatusPending()}},
                                         {QStringLiteral("decided"), QmMenuEntry{l10n.securityStatusDecided()}}};
        auto* select = new QmSelect<QString>(status_.value_or(QString()), items, [this](const QString& v) {
            setStatus(v.isEmpty() ? std::nullopt : std::optional<QString>(v));
        }, small);
        select->setObjectName(QStringLiteral("activity-filter-status"));
        labelled(l10n.securityActivityFilterStatus(), select);
    }
    column->addWidget(filters);

    // The number comes from the service with each page and is lowered by open() when an event is
    // answered.
    if (pendingCount_ > 0) {
        auto* pending = new QmWrappedLabel(l10n.securityActivityPending(pendingCount_), [](const Qm& t) {
            QmTextStyle style = t.type.smallStrong();
            style.color = t.colors.warning;
            return style;
        }, inner);
        pending->setObjectName(QStringLiteral("activity-pending"));
        column->addWidget(pending);
    }
    // An error takes the place of the rows, even when earlier events are still stored.
    if (error_) {
        auto* error = new QmWrappedLabel(*error_, accountErrorStyle, inner);
        error->setObjectName(QStringLiteral("activity-error"));
        // Tested together with loading_, so that the first load does not claim that there are no
        // events before the answer is in.
        column->addWidget(error);
    } else if (events_.empty() && !loading_) {
        QmEmptyState::Params params;
        params.title = l10n.securityActivityEmpty();
        column->addWidget(new QmEmptyState(params, inner));
    } else {
        for (const SecurityEvent& event : events_) {
            auto* row = new AccountTappableRow(inner);
            row->setObjectName(QStringLiteral("activity-") + event.id);
            // Gives the row one spoken name, the same title that it shows.
            row->setSemanticLabel(securityEventTitle(l10n, event));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 8, 0, 8);
            line->setSpacing(10);
            auto* when = new QmElidedLabel(shortDateTime(event.at), [](const Qm& t) { return t.type.monoSmall(); }, row);
            when->setFixedWidth(92);
            line->addWidget(when, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout();
            texts->setSpacing(2);
            texts->addWidget(new QmElidedLabel(securityEventTitle(l10n, event), [](const Qm& t) { return t.type.bodyStrong(); }, row));
            // Actor and platform form the first half of the caption and the place the second,
            // joined by a dot; if both are missing, the line is not added at all.
            QStringList who;
            if (present(event.actor)) {
                who << *event.actor;
            }
            if (present(event.platform)) {
                who << QStringLiteral("(") + *event.platform + QStringLiteral(")");
            }
            QStringList caption;
            if (!who.isEmpty()) {
                caption << who.join(QLatin1Char(' '));
            }
            if (const QString place = securityEventPlace(event); !place.isEmpty()) {
                caption << place;
            }
            if (!caption.isEmpty()) {
                texts->addWidget(new QmElidedLabel(caption.join(QStringLiteral(" · ")), [](const Qm& t) { return t.type.caption(); }, row));
            }
            line->addLayout(texts, 1);
            line->addWidget(statusLabel(l10n, event.status, QStringLiteral("activity-status-") + event.id, row));
            // Only a pending event gets the prominent button that invites an answer; the others
            // offer their details.
            auto* openButton = new QmButton(event.pending() ? l10n.securityEventAnswer() : l10n.securityEventDetails(),
                                            event.pending() ? QmButtonVariant::primary : QmButtonVariant::ghost, row);
            openButton->setObjectName(QStringLiteral("activity-open-") + event.id);
            openButton->setSmall(small);
            // Copied for the handlers: the loop variable refers into events_, which load() can
            // replace while this row still exists.
            const SecurityEvent copy = event;
            openButton->setOnPressed([this, copy] { open(copy); });
            // A tap anywhere on the row does the same as the button.
            row->setOnTap([this, copy] { open(copy); });
            line->addWidget(openButton);
            column->addWidget(row);
        }
    }
    if (loading_) {
        column->addWidget(new QmWrappedLabel(l10n.loading(), [](const Qm& t) { return t.type.smallMuted(); }, inner));
    }
    // Hidden during a load; otherwise a second press would ask for the same nextBefore_ again and
    // list those events twice.
    if (hasMore_ && !loading_) {
        auto* more = new QmButton(l10n.securityEventMore(), QmButtonVariant::secondary, inner);
        more->setObjectName(QStringLiteral("activity-more"));
        more->setOnPressed([this] { loadMore(); });
        auto* moreRow = new QHBoxLayout();
        moreRow->addWidget(more);
        moreRow->addStretch(1);
        column->addLayout(moreRow);
    }
    column->addStretch(1);
    // Set only now that inner has its layout and contents, so the scroll area can size it
    // properly. From here on the scroll area owns it.
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);
    layout()->addWidget(content_);
    content_->show();
}

// Opens the page over the window that holds the context and finishes when its route does. The
// container is passed by reference to the page and must outlive it.
QCoro::Task<> openSecurityActivityPage(QWidget* context, providers::ProviderContainer& container, SecurityEventShower opener)
{
    if (context == nullptr || context->window() == nullptr) {
        co_return;
    }
    QWidget* window = context->window();
    // Made without a parent; the route's surface receives it as its content.
    auto* page = new SecurityActivityPage(container, std::move(opener));
    auto* route = new ActivityRoute(window, page);
    co_await route->awaiter();
}

} // namespace qm

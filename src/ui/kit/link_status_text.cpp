/*
 * Turns a link's status into catalogue text and keeps that text current on screen. The free
 * functions are pure: they map state, reason, path and retry time to words. `LinkCountdown` calls
 * its builder at once, on each new status, and every second while a timed retry is pending.
 * `LinkStatusLabel` subscribes to an observable status and writes the result into an elided label,
 * using a countdown only in detailed mode.
 */
#include "ui/kit/link_status_text.h"

#include "core/tailscale.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"

#include <QEvent>
#include <QHBoxLayout>

namespace qm {

// A missing reason and a code without a row both read as the unknown reason, so the raw code never
// reaches the user.
QString linkReasonText(const AppLocalizations& l10n, const std::optional<QString>& reason)
{
    using Text = QString (AppLocalizations::*)() const;
    static const QHash<QString, Text> texts{
        {QStringLiteral("auth_failed"), &AppLocalizations::reasonAuthFailed},
        {QStringLiteral("host_key_changed"), &AppLocalizations::reasonHostKeyChanged},
        {QStringLiteral("vault_locked"), &AppLocalizations::reasonVaultLocked},
        {QStringLiteral("unreachable"), &AppLocalizations::reasonUnreachable},
        {QStringLiteral("timeout"), &AppLocalizations::reasonTimeout},
        {QStringLiteral("closed_by_host"), &AppLocalizations::reasonClosedByHost},
        {QStringLiteral("suspended"), &AppLocalizations::reasonSuspended},
        {QStringLiteral("path_switch"), &AppLocalizations::reasonPathSwitch},
        {QStringLiteral("local_shell_failed"), &AppLocalizations::reasonLocalShellFailed},
        {QStringLiteral("device_not_listening"), &AppLocalizations::remoteReasonNotListening},
        {QStringLiteral("device_key_refused"), &AppLocalizations::remoteReasonAuthFailed},
        {QStringLiteral("relay_totp_required"), &AppLocalizations::remoteReasonTotpRequired},
        {QStringLiteral("relay_not_confirmed"), &AppLocalizations::remoteReasonNotConfirmed},
        {QStringLiteral("relay_ticket_refused"), &AppLocalizations::remoteReasonTicketRefused},
        {QStringLiteral("relay_session_expired"), &AppLocalizations::remoteReasonSessionExpired},
        {QStringLiteral("relay_network"), &AppLocalizations::remoteReasonNetwork},
        {QStringLiteral("relay_presence_error"), &AppLocalizations::remoteReasonPresenceError},
        {QStringLiteral("relay_ws_error"), &AppLocalizations::remoteReasonWsError},
        {QStringLiteral("relay_api_error"), &AppLocalizations::remoteReasonApiError},
        {QStringLiteral("relay_unavailable"), &AppLocalizations::remoteReasonUnavailable},
        {QStringLiteral("relay_no_answer"), &AppLocalizations::remoteReasonNoAnswer},
        {QStringLiteral("relay_too_many"), &AppLocalizations::remoteReasonTooMany},
    };
    if (reason) {
        if (const auto it = texts.constFind(*reason); it != texts.constEnd()) {
            return (l10n.*(*it))();
        }
    }
    return l10n.reasonUnknown();
}

QString linkStatusText(const AppLocalizations& l10n, const LinkStatus& status)
{
    switch (status.state) {
    case LinkState::connecting:
        // Attempt 0 is the first connection and carries no number; from 1 on the text names the
        // attempt.
        return status.attempt < 1 ? l10n.linkConnecting() : l10n.linkConnectingAttempt(status.attempt);
    case LinkState::connected:
        return l10n.linkConnected();
    case LinkState::reconnecting:
        return l10n.linkReconnecting(status.attempt);
    case LinkState::offline:
        return l10n.linkOffline();
    case LinkState::failed:
        return l10n.linkFailed(linkReasonText(l10n, status.reason));
    case LinkState::closed:
        return l10n.linkClosed();
    }
    return l10n.linkClosed();
}

// A connecting state counts as a retry only from attempt 1 on, which keeps the very first
// connection free of retry details.
bool linkRetryPending(const LinkStatus& status)
{
    return status.state == LinkState::reconnecting || (status.state == LinkState::connecting && status.attempt > 0);
}

QString linkStatusDetailText(const AppLocalizations& l10n, const LinkStatus& status, UtcTime now)
{
    if (!linkRetryPending(status)) {
        return linkStatusText(l10n, status);
    }
    QStringList parts;
    // While the network is awaited no countdown is shown, since `LinkCountdown::ticks` also stops
    // the timer then and a number would freeze.
    if (status.waitingForNetwork) {
        parts << l10n.linkWaitingNetwork();
        if (status.reason) {
            parts << linkReasonText(l10n, status.reason);
        }
    } else {
        parts << linkStatusText(l10n, status);
        if (status.reason) {
            parts << linkReasonText(l10n, status.reason);
        }
        const auto seconds = linkRetrySecondsLeft(status, now);
        parts << (seconds ? l10n.linkRetryIn(*seconds) : l10n.linkRetryNow());
    }
    return parts.join(QStringLiteral(" · "));
}

std::optional<qint64> linkRetrySecondsLeft(const LinkStatus& status, UtcTime now)
{
    if (!status.retryAt) {
        return std::nullopt;
    }
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(*status.retryAt - now).count();
    // Rounds up so that the count does not reach 0 while time remains: 2,001 ms gives 3, 1 ms
    // gives 1. A deadline already passed gives 0, which differs from no deadline at all.
    return ms > 0 ? (ms + 999) / 1000 : 0;
}

// A path is named only when one is forced and the link is up or being set up; offline, failed and
// closed links give none.
std::optional<QString> linkPathText(const AppLocalizations& l10n, const LinkStatus& status)
{
    if (!status.forcedPath) {
        return std::nullopt;
    }
    const QString name = pathDisplayName(*status.forcedPath);
    switch (status.state) {
    case LinkState::connected:
        return l10n.linkViaPath(name);
    case LinkState::connecting:
    case LinkState::reconnecting:
        return l10n.linkTryingPath(name);
    default:
        return std::nullopt;
    }
}

std::optional<QString> linkHintText(const AppLocalizations& l10n, const LinkStatus& status, const QString& address)
{
    const bool relevantState = linkRetryPending(status) || status.state == LinkState::failed;
    // An absent reason compares unequal to both codes, so no separate test for it is needed.
    const bool relevantReason = status.reason == u"unreachable" || status.reason == u"timeout";
    if (relevantState && relevantReason && isTailscaleAddress(address)) {
        return l10n.hintTailscale();
    }
    return std::nullopt;
}

QString pathDisplayName(const HostPath& path)
{
    const QString label = path.label.trimmed();
    // A label of spaces only counts as empty and falls back to the path's key.
    return label.isEmpty() ? path.key() : label;
}

namespace {
// One clock shared by all countdowns, created on first use. While it is empty,
// `LinkCountdown::now` reads the real time, so setting an empty function restores that.
std::function<UtcTime()>& clockFn()
{
    static std::function<UtcTime()> clock;
    return clock;
}
} // namespace

LinkCountdown::LinkCountdown(LinkStatus status, Builder builder, QObject* parent)
    : QObject(parent), status_(std::move(status)), builder_(std::move(builder))
{
    // Whole-second steps the user reads: a coarse timer could show a second twice.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        build();
        if (!ticks(status_)) {
            timer_.stop();
        }
    });
    sync();
    // The builder already runs here, before the constructor returns, so whatever it uses must
    // exist by then, and it cannot rely on the owner's pointer to this countdown.
    build();
}

void LinkCountdown::setStatus(LinkStatus status)
{
    status_ = std::move(status);
    sync();
    build();
}

// The deadline is not compared with the clock: ticking goes on after it has passed, until a status
// arrives that no longer qualifies.
bool LinkCountdown::ticks(const LinkStatus& status)
{
    return linkRetryPending(status) && status.retryAt.has_value() && !status.waitingForNetwork;
}

void LinkCountdown::setClockForTesting(std::function<UtcTime()> clock)
{
    clockFn() = std::move(clock);
}

UtcTime LinkCountdown::now()
{
    return clockFn() ? clockFn()() : nowUtc();
}

void LinkCountdown::sync()
{
    if (ticks(status_)) {
        // A running timer is left alone, because starting it again would restart its second, and
        // frequent status changes could then hold back the tick.
        if (!timer_.isActive()) {
            timer_.start();
        }
    } else {
        timer_.stop();
    }
}

void LinkCountdown::build()
{
    if (builder_) {
        builder_(now());
    }
}

// The link is kept as a reference, so `owner` is there to hold alive whatever contains it for as
// long as the label exists.
LinkStatusLabel::LinkStatusLabel(Observable<LinkStatus>& link, std::shared_ptr<const void> owner,
                                 std::optional<QmTextStyle> style, bool detailed, QWidget* parent)
    : QWidget(parent), owner_(std::move(owner)), link_(link), style_(std::move(style)), detailed_(detailed)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Created before the countdown, whose constructor calls `refresh` and so writes to this label.
    label_ = new QmElidedLabel(QString(), textStyle(), this);
    layout->addWidget(label_);
    if (detailed_) {
        countdown_ = new LinkCountdown(link_.value(), [this](UtcTime now) { refresh(now); }, this);
    } else {
        refresh(LinkCountdown::now());
    }
    // `refresh` reads the status from the link and not from `next`, so the link must already hold
    // the new value when it notifies.
    subscription_ = link_.subscribe([this](const LinkStatus& next) {
        if (countdown_ != nullptr) {
            countdown_->setStatus(next);
        } else {
            refresh(LinkCountdown::now());
        }
    });
}

QmTextStyle LinkStatusLabel::textStyle() const
{
    // Without a style of its own the label follows the theme.
    return style_.value_or(qm(this).type.small());
}

QString LinkStatusLabel::text() const
{
    return label_->text();
}

void LinkStatusLabel::refresh(UtcTime now)
{
    const auto& l10n = kitL10n(this);
    label_->setText(detailed_ ? linkStatusDetailText(l10n, link_.value(), now) : linkStatusText(l10n, link_.value()));
    setAccessibleName(label_->text());
}

QSize LinkStatusLabel::sizeHint() const
{
    return label_->sizeHint();
}

QSize LinkStatusLabel::minimumSizeHint() const
{
    return label_->minimumSizeHint();
}

void LinkStatusLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Style and catalogue are looked up through this widget, so a new parent, palette or language
    // can change either. The text is rebuilt even though the status is the same.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange
        || event->type() == QEvent::PaletteChange) {
        if (label_ != nullptr) {
            label_->setTextStyle(textStyle());
            refresh(LinkCountdown::now());
        }
    }
}

} // namespace qm

#pragma once

// The words for a session's connection state: the state line, the failure reason, the access path
// in use, the seconds before the next retry and the Tailscale hint. Shared by the session rail and
// header, the reconnect banner and the notices.

#include "core/contracts/session_records.h"
#include "core/observable.h"
#include "core/utc_time.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/tokens.h"

#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class QmElidedLabel;

// The reason code worded; an unknown code or none gives the unknown-reason text.
QString linkReasonText(const AppLocalizations& l10n, const std::optional<QString>& reason);
// The one-line state: "Connecting", "Reconnecting, attempt 3", "Failed: host unreachable", …
QString linkStatusText(const AppLocalizations& l10n, const LinkStatus& status);
// True while the engine will try again by itself: reconnecting, or connecting past the first try.
bool linkRetryPending(const LinkStatus& status);
// The state line with the reason and the retry countdown, joined with " · ".
QString linkStatusDetailText(const AppLocalizations& l10n, const LinkStatus& status, UtcTime now);
// Whole seconds until the retry, rounded up; 0 once it is due; none without a retry time.
std::optional<qint64> linkRetrySecondsLeft(const LinkStatus& status, UtcTime now);
// "via …" while connected, "trying …" while connecting or reconnecting, when a path is reported.
std::optional<QString> linkPathText(const AppLocalizations& l10n, const LinkStatus& status);
// The Tailscale hint for a host that is unreachable or timing out on a Tailscale address.
std::optional<QString> linkHintText(const AppLocalizations& l10n, const LinkStatus& status, const QString& address);
// The trimmed label, else "address:port".
QString pathDisplayName(const HostPath& path);

// Rebuilds its owner's content once a second while a retry is pending, so the seconds count down.
// It ticks only while a retry is pending, a retry time is set and the engine is not waiting for
// the network; otherwise no timer runs. Destroyed with its parent, timer included.
class LinkCountdown : public QObject {
    Q_OBJECT
public:
    using Builder = std::function<void(UtcTime now)>;

    // `builder` runs on every build: at once, on each `setStatus` and on each tick.
    LinkCountdown(LinkStatus status, Builder builder, QObject* parent);

    void setStatus(LinkStatus status);
    const LinkStatus& status() const { return status_; }
    bool isTicking() const { return timer_.isActive(); }

    static bool ticks(const LinkStatus& status);
    // The clock the countdown reads; tests set their own.
    static void setClockForTesting(std::function<UtcTime()> clock);
    static UtcTime now();

private:
    void sync();
    void build();

    LinkStatus status_;
    Builder builder_;
    QTimer timer_;
};

// One line naming a session's link state; `detailed` shows the detail line with its countdown.
// Rebuilds on every change of the link and on a language change; cut with an ellipsis.
class LinkStatusLabel : public QWidget {
    Q_OBJECT
public:
    // `owner` keeps the observable alive (the session that holds it).
    LinkStatusLabel(Observable<LinkStatus>& link, std::shared_ptr<const void> owner,
                    std::optional<QmTextStyle> style, bool detailed, QWidget* parent = nullptr);

    QString text() const;
    LinkCountdown* countdown() const { return countdown_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh(UtcTime now);

    QmTextStyle textStyle() const;

    std::shared_ptr<const void> owner_;
    Observable<LinkStatus>& link_;
    std::optional<QmTextStyle> style_;
    bool detailed_;
    QmElidedLabel* label_ = nullptr;
    LinkCountdown* countdown_ = nullptr;
    Subscription subscription_;
};

} // namespace qm

/*
 * Turns quick-unlock modes and authenticator kinds into localized names, descriptions, reasons and
 * icons, and drives the control that switches between the modes. The free functions keep no state
 * apart from icons built once. The control draws itself in refresh(), which reads the settings and
 * the quick-unlock information from the provider container and runs again whenever either provider
 * reports a change. A choice goes from the segments to select(), which asks the settings notifier
 * for the change and refreshes before and after it. busy_ links the two: while it is set,
 * refresh() takes the segments' handler away.
 */
#include "ui/screens/vault/quick_unlock_controls.h"

#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_toasts.h"

#include <QGridLayout>
#include <QResizeEvent>

namespace qm {

std::optional<QString> quickUnlockUnavailableReason(const AppLocalizations& l10n, const std::optional<QuickUnlockInfo>& info)
{
    // Missing information gives no reason either, so nothing is called unavailable while the facts
    // are still loading.
    if (info && !info->available) {
        return l10n.vaultQuickUnlockNoAuthenticator();
    }
    return std::nullopt;
}

std::optional<QString> quickUnlockAutomaticUnavailableReason(const AppLocalizations& l10n,
                                                             const std::optional<QuickUnlockInfo>& info)
{
    // Judged apart from the authenticator: a device may lack one way of unlocking, the other or
    // both, and refresh() joins whatever reasons result.
    if (info && !info->automaticAvailable) {
        return l10n.vaultQuickUnlockAutomaticUnavailable();
    }
    return std::nullopt;
}

QString quickUnlockModeBody(const AppLocalizations& l10n, QuickUnlockMode mode)
{
    switch (mode) {
    case QuickUnlockMode::off:
        return l10n.vaultQuickUnlockOffBody();
    case QuickUnlockMode::authenticator:
        return l10n.vaultQuickUnlockBody();
    case QuickUnlockMode::automatic:
        return l10n.vaultQuickUnlockAutomaticBody();
    }
    // Reached only by a value outside the enum. Without a default label the compiler can warn when
    // a newly added mode has no text here.
    return {};
}

QString quickUnlockKindKey(QuickUnlockKind kind)
{
    switch (kind) {
    case QuickUnlockKind::faceId:
        return QStringLiteral("faceId");
    case QuickUnlockKind::touchId:
        return QStringLiteral("touchId");
    case QuickUnlockKind::fingerprint:
        return QStringLiteral("fingerprint");
    case QuickUnlockKind::windowsHello:
        return QStringLiteral("windowsHello");
    case QuickUnlockKind::deviceCredential:
        return QStringLiteral("deviceCredential");
    case QuickUnlockKind::none:
        break;
    }
    return QStringLiteral("other");
}

QString quickUnlockKindName(const AppLocalizations& l10n, QuickUnlockKind kind)
{
    return l10n.vaultQuickUnlockKindName(quickUnlockKindKey(kind));
}

QString quickUnlockModeName(const AppLocalizations& l10n, QuickUnlockMode mode, QuickUnlockKind kind)
{
    switch (mode) {
    case QuickUnlockMode::off:
        return l10n.quickUnlockModeOff();
    case QuickUnlockMode::authenticator:
        return quickUnlockKindName(l10n, kind);
    case QuickUnlockMode::automatic:
        return l10n.quickUnlockModeAutomatic();
    }
    return {};
}

QmIcon quickUnlockIcon(QuickUnlockKind kind)
{
    switch (kind) {
    case QuickUnlockKind::faceId: {
        // A function-local static: the icon is built on the first call, and later calls return
        // copies of it.
        static const QmIcon face = QmIcon::stroked(QStringLiteral(
            "M4 8V6a2 2 0 0 1 2-2h2M16 4h2a2 2 0 0 1 2 2v2M20 16v2a2 2 0 0 1-2 2h-2M8 20H6a2 2 0 0 1-2-2v-2"
            "M9 9v1M15 9v1M9 15c1.5 1.3 4.5 1.3 6 0"));
        return face;
    }
    case QuickUnlockKind::windowsHello: {
        static const QmIcon shield = QmIcon::stroked(QStringLiteral("M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"));
        return shield;
    }
    case QuickUnlockKind::deviceCredential: {
        static const QmIcon pinPad = QmIcon::stroked(QStringLiteral(
            "M5 4h2v2H5zM11 4h2v2h-2zM17 4h2v2h-2zM5 10h2v2H5zM11 10h2v2h-2zM17 10h2v2h-2zM5 16h2v2H5zM11 16h2v2h-2z"
            "M17 16h2v2h-2z"));
        return pinPad;
    }
    // These kinds share the fingerprint glyph below, so a caller gets an icon even when no kind is
    // known.
    case QuickUnlockKind::touchId:
    case QuickUnlockKind::fingerprint:
    case QuickUnlockKind::none:
        break;
    }
    static const QmIcon fingerprint = QmIcon::stroked(QStringLiteral(
        "M12 11v3a8 8 0 0 1-1.5 4.5M8 12a4 4 0 0 1 8 0v2a12 12 0 0 1-.6 3.6M5 10a7 7 0 0 1 14 0v3M5 14v1"));
    return fingerprint;
}

QmIcon quickUnlockModeIcon(QuickUnlockMode mode, QuickUnlockKind kind)
{
    switch (mode) {
    case QuickUnlockMode::automatic: {
        static const QmIcon openLock = QmIcon::stroked(QStringLiteral("M5 11h14v10H5zM8 11V7a4 4 0 0 1 7.7-1.5"));
        return openLock;
    }
    case QuickUnlockMode::authenticator:
        return quickUnlockIcon(kind);
    case QuickUnlockMode::off:
        break;
    }
    static const QmIcon masked = QmIcon::stroked(
        QStringLiteral("M3 7h18v10H3zM6 11l2 2M8 11l-2 2M11 11l2 2M13 11l-2 2M16 11l2 2M18 11l-2 2"));
    return masked;
}

// --- mode control ---

namespace {
// The order is a contract: refresh() fills the enabled flags and the tooltips by position, so a
// mode added or moved here must be added or moved in those lists too.
const QList<QuickUnlockMode> kModes{QuickUnlockMode::off, QuickUnlockMode::authenticator, QuickUnlockMode::automatic};
}

QuickUnlockModeControl::QuickUnlockModeControl(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("quick-unlock-mode"));
    const auto& l10n = kitL10n(parent);
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(8);
    label_ = new QmElidedLabel(l10n.vaultUnlockModeLabel(), [](const Qm& t) { return t.type.bodyStrong(); }, this);
    segments_ = new QmSegmented<QuickUnlockMode>(kModes, QuickUnlockMode::off, {}, {}, this);
    segments_->setAccessibleName(l10n.vaultUnlockModeLabel());
    body_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.bodyMuted(); }, this);
    reasons_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.smallMuted(); }, this);
    // oneRow_ starts as false, so the stacked form is laid out first; resizeEvent() switches once
    // the real width is known.
    placeLabel();

    // The listeners hold the flag weakly and test whether it has expired. alive_ is the last
    // member and so the first destroyed: a callback that arrives while subscriptions_ is being
    // torn down already finds it gone.
    std::weak_ptr<bool> alive = alive_;
    auto again = [this, alive](const auto&, const auto&) {
        if (!alive.expired()) {
            refresh();
        }
    };
    subscriptions_.push_back(container_.listen(settingsProvider, again));
    subscriptions_.push_back(container_.listen(quickUnlockInfoProvider, again));
    refresh();
}

QuickUnlockModeControl::~QuickUnlockModeControl()
{
    *alive_ = false;
}

void QuickUnlockModeControl::placeLabel()
{
    // The two forms use different rows and spans, so each widget leaves its old cell before it
    // gets a new one. On the first call there is nothing to remove.
    grid_->removeWidget(label_);
    grid_->removeWidget(segments_);
    grid_->removeWidget(body_);
    grid_->removeWidget(reasons_);
    if (oneRow_) {
        segments_->setFixedWidth(380);
        grid_->addWidget(label_, 0, 0);
        grid_->addWidget(segments_, 0, 1, Qt::AlignRight);
        grid_->addWidget(body_, 1, 0, 1, 2);
        grid_->addWidget(reasons_, 2, 0, 1, 2);
    } else {
        // setFixedWidth() sets the minimum and the maximum alike, so both must be lifted here, or
        // the segments would stay 380 wide after leaving the one-row form.
        segments_->setMinimumWidth(0);
        segments_->setMaximumWidth(QWIDGETSIZE_MAX);
        grid_->addWidget(label_, 0, 0, 1, 2);
        grid_->addWidget(segments_, 1, 0, 1, 2);
        grid_->addWidget(body_, 2, 0, 1, 2);
        grid_->addWidget(reasons_, 3, 0, 1, 2);
    }
}

void QuickUnlockModeControl::resizeEvent(QResizeEvent* event)
{
    const bool oneRow = event->size().width() >= oneRowWidth;
    // Laid out anew only when the width crosses the limit: going from 700 to 600 moves nothing,
    // going from 600 to 559 stacks the rows.
    if (oneRow != oneRow_) {
        oneRow_ = oneRow;
        placeLabel();
    }
    QWidget::resizeEvent(event);
}

void QuickUnlockModeControl::refresh()
{
    const auto& l10n = kitL10n(this);
    const auto async = container_.read(quickUnlockInfoProvider);
    // Without a value the kind falls back to none, and the authenticator segment carries the
    // catalogue's "other" name until the information arrives.
    const std::optional<QuickUnlockInfo> info = async.hasValue() ? async.value : std::nullopt;
    const QuickUnlockKind kind = info ? info->kind : QuickUnlockKind::none;
    const QuickUnlockMode mode = container_.read(settingsProvider).quickUnlockMode;
    QStringList labels;
    for (QuickUnlockMode m : kModes) {
        labels.append(quickUnlockModeName(l10n, m, kind));
    }
    segments_->setLabels(labels);
    segments_->setValue(mode);
    // Off can be chosen in every case; the other two need information that is present and allows
    // them.
    segments_->setEnabledValues(QList<bool>{true, info && info->available, info && info->automaticAvailable});
    const auto reasonA = quickUnlockUnavailableReason(l10n, info);
    const auto reasonB = quickUnlockAutomaticUnavailableReason(l10n, info);
    segments_->setTooltips({QString(), reasonA.value_or(QString()), reasonB.value_or(QString())});
    // No input while a change runs or while the information loads.
    if (!busy_ && info) {
        std::weak_ptr<bool> alive = alive_;
        segments_->setOnChanged([this, alive](const QuickUnlockMode& chosen) {
            if (!alive.expired()) {
                select(chosen);
            }
        });
    } else {
        segments_->setOnChanged({});
    }
    body_->setText(quickUnlockModeBody(l10n, mode));
    QStringList reasons;
    for (const auto& reason : {reasonA, reasonB}) {
        if (reason) {
            reasons.append(*reason);
        }
    }
    reasons_->setText(reasons.join(QStringLiteral(" · ")));
    reasons_->setVisible(!reasons.isEmpty());
}

QString QuickUnlockModeControl::bodyText() const
{
    return body_->text();
}

QString QuickUnlockModeControl::reasonsText() const
{
    // isHidden() follows the setVisible() call in refresh(), so the text is reported even while a
    // parent is not shown yet, when isVisible() would still be false.
    return reasons_->isHidden() ? QString() : reasons_->text();
}

QCoro::Task<> QuickUnlockModeControl::select(QuickUnlockMode mode)
{
    // Compared with the stored mode rather than with the segments' value, so picking the mode
    // already in force starts no change and shows no toast.
    if (busy_ || mode == container_.read(settingsProvider).quickUnlockMode) {
        co_return;
    }
    busy_ = true;
    // With busy_ set, this removes the handler before the change starts and puts the segments back
    // on the stored mode until the change is through.
    refresh();
    std::weak_ptr<bool> alive = alive_;
    // Lives in the coroutine frame, so the callback's reference stays valid across the wait. It
    // keeps its false when the change fails.
    bool done = false;
    auto change = container_.notifier(settingsProvider).setQuickUnlockMode(mode);
    // A change that failed reads as one not made.
    auto settling = settle(alive, std::move(change), [&done](bool changed) { done = changed; },
                           [](const Failure& failure) { traceDropped("quick_unlock_controls select", failure); });
    const bool shown = co_await settling;
    // Everything below uses members, so the coroutine has to end here when the control has gone.
    if (!shown) {
        co_return;
    }
    busy_ = false;
    refresh();
    // Turning quick unlock off gives no toast; the redrawn control is the only answer.
    if (mode == QuickUnlockMode::off) {
        co_return;
    }
    const auto& l10n = kitL10n(this);
    QString message;
    if (done) {
        message = l10n.vaultQuickUnlockEnabled();
    } else if (mode == QuickUnlockMode::automatic) {
        message = l10n.vaultQuickUnlockAutomaticUnavailable();
    } else {
        message = l10n.vaultQuickUnlockCancelled();
    }
    QmToasts::show(this, message);
}

} // namespace qm

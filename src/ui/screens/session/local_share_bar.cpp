/*
 * Shows whether a local terminal is shared with the user's other devices, and offers the one
 * action that fits. State flows one way: the publisher's info reaches `refresh`, which sets the
 * text, the visibility and the button. `authorize` and `revoke` do not touch these themselves;
 * they await the publisher and report the outcome in a toast. Both can outlive the bar, so after
 * an await they use only local copies until they have checked that it still exists.
 */
#include "ui/screens/session/local_share_bar.h"

#include "core/contracts/exceptions.h"
#include "ui/app/device_settings.h"
#include "ui/theme/qm.h"
#include "ui/util/format.h"
#include "ui/widgets/qm_button.h"
#include "ui/widgets/qm_kit.h"
#include "ui/widgets/qm_toasts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

namespace qm {

// Yields no publisher by default, which the bar takes to mean that there is nothing to share, and
// hides.
const state::Provider<std::shared_ptr<LocalSharePublisher>> localSharePublisherProvider{
    "localSharePublisher", [](state::Ref&) -> std::shared_ptr<LocalSharePublisher> { return nullptr; }};

QString localTerminalSubtitle(const AppLocalizations& l10n, bool shareable, ActivePersistence multiplexer,
                              const std::optional<LocalShareInfo>& info)
{
    if (!shareable) {
        return l10n.localShareLocalOnly();
    }
    // Absent info counts as not shared, so the subtitle can be built before any state is known.
    const bool shared = info && info->state == LocalShareState::shared;
    return activePersistenceLabel(l10n, multiplexer) + QStringLiteral(" · ") +
           (shared ? l10n.localShareShared() : l10n.localShareNotShared());
}

// Shareability is tested before the state, so a session that cannot be shared gets its explanation
// whatever the publisher reports. An empty result makes `refresh` hide the whole bar.
QString localShareHint(const AppLocalizations& l10n, bool shareable, const LocalShareInfo& info)
{
    if (!shareable) {
        return l10n.localShareNoMultiplexer();
    }
    switch (info.state) {
    case LocalShareState::unsupported:
        return {};
    case LocalShareState::sshdOff:
        return l10n.localShareSshdOffLinux();
    case LocalShareState::notShared:
        return l10n.localShareNotSharedHint();
    case LocalShareState::shared:
        // An unknown host name is replaced by the wording for "this device", so the sentence has
        // no gap.
        return l10n.localShareSharedHint(info.hostname.isEmpty() ? l10n.deviceThisDevice() : info.hostname);
    }
    return {};
}

LocalShareBar::LocalShareBar(state::ProviderContainer& container, std::shared_ptr<LocalTerminalSession> session,
                             QWidget* parent)
    : QWidget(parent), container_(container), session_(std::move(session)),
      publisher_(container.read(localSharePublisherProvider))
{
    setObjectName(QStringLiteral("local-share-bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);
    auto* label = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.smallMuted(); }, this);
    label->setObjectName(QStringLiteral("local-share-text"));
    label_ = label;
    row->addWidget(label_, 1);
    action_ = new QmLinkButton(QString(), this);
    row->addWidget(action_);
    // Without a publisher there is no subscription and `refresh` never runs: the text stays empty
    // and the button has no handler.
    if (!publisher_) {
        hide();
        return;
    }
    sub_ = publisher_->info().subscribe([this](const LocalShareInfo& info) { refresh(info); });
    refresh(publisher_->info().value());
}

// Running coroutines hold copies of this flag. It drops before the members and the `QWidget` base
// are torn down, so a coroutine that resumes later sees that the bar is gone.
LocalShareBar::~LocalShareBar()
{
    *alive_ = false;
}

QSize LocalShareBar::sizeHint() const
{
    return {400, 28};
}

void LocalShareBar::refresh(const LocalShareInfo& info)
{
    const AppLocalizations& l10n = kitL10n(this);
    const bool shareable = session_->shareable();
    text_ = localShareHint(l10n, shareable, info);
    // The cast holds because the constructor stores a `QmElidedLabel` in `label_`; another kind of
    // widget there would break it.
    static_cast<QmElidedLabel*>(label_)->setText(text_);
    setVisible(!text_.isEmpty());
    // The text can stand without a button: with the SSH server off there is a hint but nothing to
    // press.
    action_->setVisible(shareable && (info.state == LocalShareState::notShared || info.state == LocalShareState::shared));
    // One button serves both actions, so name, label and handler change together. In other states
    // they keep their last values while the button is hidden.
    if (shareable && info.state == LocalShareState::notShared) {
        action_->setObjectName(QStringLiteral("local-share-authorize"));
        action_->setLabel(l10n.actionAuthorizeDevices());
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // being awaited.
        action_->setOnPressed([this] { authorize(); });
    } else if (shareable && info.state == LocalShareState::shared) {
        action_->setObjectName(QStringLiteral("local-share-revoke"));
        action_->setLabel(l10n.actionRevokeAuthorization());
        action_->setOnPressed([this] { revoke(); });
    }
}

void LocalShareBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Qm q = qm(this);
    painter.fillRect(rect(), q.colors.surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), q.colors.line);
}

QCoro::Task<> LocalShareBar::authorize()
{
    // The copies live in the coroutine, so the publisher survives the call and the flag can be
    // read even after the bar has been deleted.
    const std::shared_ptr<LocalSharePublisher> publisher = publisher_;
    const std::shared_ptr<bool> alive = alive_;
    QPointer<LocalShareBar> self(this);
    const AppLocalizations& l10n = kitL10n(this);
    std::optional<QString> failure;
    try {
        co_await publisher->authorize(std::nullopt);
    } catch (const VaultException& error) {
        // Only the missing SSH server has its own message; any other vault error is reported as a
        // denied write.
        failure = error.code() == QStringLiteral("local_sshd_unavailable") ? l10n.localShareSshdOff() : l10n.localShareWriteDenied();
    }
    // This check must come before any use of the bar, which the toast needs as its context.
    if (*alive && self) {
        QmToasts::show(self, failure.value_or(l10n.localShareAuthorizedToast()));
    }
}

QCoro::Task<> LocalShareBar::revoke()
{
    const std::shared_ptr<LocalSharePublisher> publisher = publisher_;
    const std::shared_ptr<bool> alive = alive_;
    QPointer<LocalShareBar> self(this);
    const AppLocalizations& l10n = kitL10n(this);
    // Fetched before the first await, since `container_` is a member and may be out of reach
    // afterwards.
    auto& device = container_.notifier(deviceSettingsProvider);
    std::optional<QString> failure;
    try {
        // Remote access goes off before the lines are removed, so nothing reaches in between.
        co_await device.setRemoteAccess(false);
        // Reached only if switching remote access off succeeded; a vault error there skips this
        // step and leaves the authorised lines in place. The local `publisher` matters here, as
        // the bar may already have gone during the first await.
        co_await publisher->revoke();
    } catch (const VaultException&) {
        failure = l10n.localShareWriteDenied();
    }
    if (*alive && self) {
        QmToasts::show(self, failure.value_or(l10n.localShareRevokedToast()));
    }
}

} // namespace qm

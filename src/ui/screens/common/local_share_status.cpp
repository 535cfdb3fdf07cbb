#include "ui/screens/common/local_share_status.h"

#include "core/contracts/exceptions.h"
#include "ui/state/device_settings.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"

#include "ui/state/providers.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_route.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <any>
#include <QPainter>
#include <QPointer>

namespace qm {

QString localTerminalSubtitle(const AppLocalizations& l10n, bool shareable, ActivePersistence multiplexer,
                              const std::optional<LocalShareInfo>& info)
{
    if (!shareable) {
        return l10n.localShareLocalOnly();
    }
    const bool shared = info && info->state == LocalShareState::shared;
    return activePersistenceLabel(l10n, multiplexer) + QStringLiteral(" · ") +
           (shared ? l10n.localShareShared() : l10n.localShareNotShared());
}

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
        return l10n.localShareSharedHint(info.hostname.isEmpty() ? l10n.deviceThisDevice() : info.hostname);
    }
    return {};
}

LocalShareStatus::LocalShareStatus(providers::ProviderContainer& container, std::function<bool()> shareable, bool compact,
                                   QWidget* parent)
    : QWidget(parent), container_(container), shareable_(std::move(shareable)), compact_(compact),
      publisher_(container.read(localShareProvider))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(compact_ ? QMargins(12, 4, 12, 4) : QMargins());
    row->setSpacing(compact_ ? 8 : 12);
    if (compact_) {
        auto* label = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.smallMuted(); }, this);
        label_ = label;
        action_ = new QmLinkButton(QString(), this);
    } else {
        auto* label = new QmWrappedLabel(QString(), [](const Qm& q) { return q.type.bodyMuted(); }, this);
        label_ = label;
        action_ = new QmButton(QString(), QmButtonVariant::secondary, this);
    }
    label_->setObjectName(QStringLiteral("local-share-text"));
    row->addWidget(label_, 1);
    row->addWidget(action_, 0, Qt::AlignVCenter);
    if (!publisher_) {
        hide();
        return;
    }
    // One action for the status's life: it authorizes or revokes as the share stands when pressed;
    // refresh() greys it out where neither applies.
    const auto pressed = [this] {
        const LocalShareState state = publisher_->info().value().state;
        if (state == LocalShareState::notShared) {
            authorize();
        } else if (state == LocalShareState::shared) {
            revoke();
        }
    };
    if (auto* link = qobject_cast<QmLinkButton*>(action_)) {
        link->setOnPressed(pressed);
    } else if (auto* button = qobject_cast<QmButton*>(action_)) {
        button->setOnPressed(pressed);
    }
    sub_ = publisher_->info().subscribe([this](const LocalShareInfo& info) { refresh(info); });
    refresh(publisher_->info().value());
}

LocalShareStatus::~LocalShareStatus()
{
    *alive_ = false;
}

void LocalShareStatus::refresh(const LocalShareInfo& info)
{
    const AppLocalizations& l10n = kitL10n(this);
    const bool shareable = shareable_();
    text_ = localShareHint(l10n, shareable, info);
    if (compact_) {
        static_cast<QmElidedLabel*>(label_)->setText(text_);
    } else {
        static_cast<QmWrappedLabel*>(label_)->setText(text_);
    }
    setVisible(!text_.isEmpty());
    const bool offered = shareable && (info.state == LocalShareState::notShared || info.state == LocalShareState::shared);
    action_->setVisible(offered);
    action_->setSurfaceEnabled(offered);
    if (!offered) {
        return;
    }
    const bool authorizing = info.state == LocalShareState::notShared;
    action_->setObjectName(authorizing ? QStringLiteral("local-share-authorize") : QStringLiteral("local-share-revoke"));
    const QString label = authorizing ? l10n.actionAuthorizeDevices() : l10n.actionRevokeAuthorization();
    if (auto* link = qobject_cast<QmLinkButton*>(action_)) {
        link->setLabel(label);
    } else if (auto* button = qobject_cast<QmButton*>(action_)) {
        button->setLabel(label);
    }
    action_->setAccessibleName(label);
}

LocalShareBar::LocalShareBar(providers::ProviderContainer& container, std::shared_ptr<LocalTerminalSession> session,
                             QWidget* parent)
    : LocalShareStatus(container, [session] { return session->shareable(); }, true, parent)
{
    setObjectName(QStringLiteral("local-share-bar"));
}

QSize LocalShareBar::sizeHint() const
{
    return {400, 28};
}

void LocalShareBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Qm q = qm(this);
    painter.fillRect(rect(), q.colors.surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), q.colors.line);
}

QString localShareKeyLabel(const SshKeyItem& key)
{
    const QString& fingerprint = key.fingerprintSha256;
    const QString shown = fingerprint.size() > 16 ? fingerprint.left(16) + QStringLiteral("…") : fingerprint;
    return key.label + QStringLiteral(" (") + shown + QStringLiteral(")");
}

namespace {

QmIcon keyIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M15 3a6 6 0 1 0 0 .01M10.5 11.5L3 19v2h3v-2h2v-2h2l2.5-2.5M16.5 7.5h.01"));
    return icon;
}

} // namespace

LocalShareDialog::LocalShareDialog(std::shared_ptr<LocalShareActions> publisher, std::vector<SshKeyItem> keys, QWidget* parent)
    : QWidget(parent), publisher_(std::move(publisher))
{
    setObjectName(QStringLiteral("local-share-dialog"));
    // This install's own device key is the "one key per device" item already.
    const std::optional<SshKeyItem> own = publisher_->quillmereKey();
    for (SshKeyItem& key : keys) {
        if (!own || key.id != own->id) {
            keys_.push_back(std::move(key));
        }
    }
    const AppLocalizations& l10n = kitL10n(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    auto* title = new QmWrappedLabel(l10n.localShareDialogTitle(), [](const Qm& t) { return t.type.title(); }, this);
    title->setAccessibleName(l10n.localShareDialogTitle());
    column->addWidget(title);
    column->addWidget(new QmWrappedLabel(l10n.localShareDialogBody(), [](const Qm& t) { return t.type.bodyMuted(); }, this));

    column->addWidget(new QmElidedLabel(l10n.localShareKeyChoice(), [](const Qm& t) { return t.type.label(); }, this));
    QList<QmMenuItem<std::optional<QString>>> items;
    QmMenuEntry perDevice;
    perDevice.label = l10n.localShareQuillmereKey();
    perDevice.icon = keyIcon();
    items.append({std::nullopt, perDevice});
    for (const SshKeyItem& key : keys_) {
        QmMenuEntry entry;
        entry.label = localShareKeyLabel(key);
        entry.icon = keyIcon();
        items.append({std::optional<QString>(key.id), entry});
    }
    auto* select = new QmSelect<std::optional<QString>>(std::optional<std::optional<QString>>(std::optional<QString>()), items,
                                                       [this](const std::optional<QString>& id) { choose(id); }, false, this);
    select->setObjectName(QStringLiteral("local-share-key"));
    select->setAccessibleName(l10n.localShareKeyChoice());
    select_ = select;
    column->addWidget(select_);

    column->addWidget(new QmElidedLabel(l10n.localShareLineLabel(), [](const Qm& t) { return t.type.label(); }, this));
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("local-share-line-frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 6, 8, 6);
    line_ = new QLabel(frame);
    line_->setObjectName(QStringLiteral("local-share-line"));
    line_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    line_->setWordWrap(true);
    line_->setFont(fontWithFeatures(qm(parent).type.monoStyle(11)));
    line_->setAccessibleName(l10n.localShareLineLabel());
    frameLayout->addWidget(line_);
    column->addWidget(frame);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
    cancel->setObjectName(QStringLiteral("local-share-cancel"));
    cancel->setOnPressed([this] { QmRoute::popFrom(this); });
    confirm_ = new QmButton(l10n.actionAuthorize(), QmButtonVariant::primary, this);
    confirm_->setObjectName(QStringLiteral("local-share-confirm"));
    confirm_->setOnPressed([this] { QmRoute::popFrom(this, std::any(Choice{chosen_})); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    refresh();
}

QList<std::optional<QString>> LocalShareDialog::choices() const
{
    QList<std::optional<QString>> out{std::nullopt};
    for (const SshKeyItem& key : keys_) {
        out.append(key.id);
    }
    return out;
}

void LocalShareDialog::choose(std::optional<QString> keyId)
{
    chosen_ = std::move(keyId);
    static_cast<QmSelect<std::optional<QString>>*>(select_)->setValue(std::optional<std::optional<QString>>(chosen_));
    refresh();
}

QString LocalShareDialog::preview() const
{
    std::optional<SshKeyItem> key;
    if (chosen_) {
        for (const SshKeyItem& k : keys_) {
            if (k.id == *chosen_) {
                key = k;
            }
        }
    } else {
        key = publisher_->quillmereKey();
    }
    return publisher_->authorizedLinePreview(key).value_or(QString());
}

void LocalShareDialog::refresh()
{
    const QString text = preview();
    line_->setText(text);
    // At most three lines of the line are shown; the whole of it stays selectable.
    const int lineHeight = line_->fontMetrics().lineSpacing();
    line_->setMaximumHeight(lineHeight * 3 + 2);
}

QCoro::Task<bool> showLocalShareDialog(QWidget* context, providers::ProviderContainer& ref)
{
    const std::shared_ptr<LocalShareActions> publisher = ref.read(localShareProvider);
    if (!publisher) {
        co_return false;
    }
    std::vector<SshKeyItem> keys;
    if (const auto vault = ref.read(vaultProvider)) {
        for (const auto& key : vault->allOf<SshKeyItem>()) {
            keys.push_back(*key);
        }
    }
    QPointer<QWidget> view(context);
    QmRouteBuilder builder = [publisher, keys](QmRoute& route) -> QWidget* { return new LocalShareDialog(publisher, keys, &route); };
    std::optional<LocalShareDialog::Choice> choice;
    if (qm(context).touch()) {
        auto sheet = showQmSheet<LocalShareDialog::Choice>(context, builder, QmSheetOptions{true, QmSheetSide::bottom, 520});
        choice = co_await sheet;
    } else {
        QmDialogOptions options;
        options.maxWidth = 520;
        auto dialog = showQmDialog<LocalShareDialog::Choice>(context, builder, options);
        choice = co_await dialog;
    }
    if (!choice || !view) {
        co_return false;
    }
    const AppLocalizations& l10n = kitL10n(view);
    std::optional<QString> failure;
    try {
        auto authorizing = publisher->authorize(choice->keyId);
        co_await authorizing;
    } catch (const VaultException& error) {
        failure = error.is(VaultError::localSshdUnavailable) ? l10n.localShareSshdOff() : l10n.localShareWriteDenied();
    }
    if (view && view->isVisible()) {
        QmToasts::show(view, failure.value_or(l10n.localShareAuthorizedToast()));
    }
    co_return !failure;
}

QCoro::Task<> LocalShareStatus::authorize()
{
    auto asking = showLocalShareDialog(this, container_);
    const bool authorized = co_await asking;
    Q_UNUSED(authorized);
}

QCoro::Task<> LocalShareStatus::revoke()
{
    const std::shared_ptr<LocalShareActions> publisher = publisher_;
    const std::shared_ptr<bool> alive = alive_;
    QPointer<LocalShareStatus> self(this);
    const AppLocalizations& l10n = kitL10n(this);
    auto& device = container_.notifier(deviceSettingsProvider);
    std::optional<QString> failure;
    try {
        // Remote access goes off before the lines are removed, so nothing reaches in between.
        co_await device.setRemoteAccess(false);
        co_await publisher->revoke();
    } catch (const VaultException&) {
        failure = l10n.localShareWriteDenied();
    }
    if (*alive && self) {
        QmToasts::show(self, failure.value_or(l10n.localShareRevokedToast()));
    }
}

} // namespace qm

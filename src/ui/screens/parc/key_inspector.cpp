#include "ui/screens/parc/key_inspector.h"

#include "l10n/generated/app_localizations.h"
#include "ui/state/providers.h"
#include "ui/screens/parc/key_sheets.h"
#include "ui/screens/parc/parc_panel.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_secret_field.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_toasts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace qm {

KeyUsers keyUsersOf(const QString& keyId, const std::vector<std::shared_ptr<const HostItem>>& hosts,
                    const std::vector<std::shared_ptr<const IdentityItem>>& identities)
{
    KeyUsers users;
    for (const auto& host : hosts) {
        if (host->sshKeyId == keyId) {
            users.hosts.append(host->label);
        }
    }
    for (const auto& identity : identities) {
        if (identity->sshKeyId == keyId) {
            users.identities.append(identity->label);
        }
    }
    return users;
}

KeyInspector::KeyInspector(providers::ProviderContainer& ref, std::shared_ptr<const SshKeyItem> key,
                           std::function<QCoro::Task<>()> onDelete, QWidget* parent)
    : QWidget(parent), ref_(ref), key_(std::move(key)), onDelete_(std::move(onDelete))
{
    setObjectName(QStringLiteral("key-inspector-") + key_->id);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    subscriptions_.push_back(ref_.listen(vaultRevisionProvider, [this](const auto&, const auto&) { rebuild(); }));
    subscriptions_.push_back(ref_.listen(vaultStatusProvider, [this](const auto&, const auto&) { rebuild(); }));
    rebuild();
}

KeyInspector::~KeyInspector() = default;

void KeyInspector::rebuild()
{
    const AppLocalizations& l10n = kitL10n(this);
    const bool touch = qm(this).touch();
    const bool unlocked = ref_.read(vaultStatusProvider) == VaultStatus::unlocked;
    const SshKeyItem& key = *key_;
    QPointer<KeyInspector> self(this);

    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new QmKeyValue(l10n.fieldAlgorithm(), keyAlgorithmName(key.algorithm), true, false, body));
    column->addWidget(new QmKeyValue(l10n.fieldFingerprint(), key.fingerprintSha256, true, true, body));
    if (key.comment && !key.comment->isEmpty()) {
        column->addWidget(new QmKeyValue(l10n.fieldComment(), *key.comment, true, false, body));
    }
    if (key.createdOnDevice) {
        column->addWidget(new QmKeyValue(l10n.colFirstSeen(), l10n.createdOnDevice(*key.createdOnDevice), false, false, body));
    }
    column->addWidget(new QmKeyValue(l10n.fieldPassphrase(), key.passphrase ? l10n.keyProtected() : l10n.keyUnprotected(),
                                     false, false, body));
    auto* copy = new QmButton(l10n.actionCopy(), QmButtonVariant::ghost, body);
    copy->setObjectName(QStringLiteral("key-copy-public"));
    copy->setIcon(QmIcons::copy());
    copy->setSmall(true);
    copy->setOnPressed([self] {
        if (self) {
            self->copyPublicKey();
        }
    });
    column->addWidget(new QmSectionTitle(l10n.fieldPublicKey(), false, copy, body));
    auto* publicLine = makeFramedNote(key.publicKey, true, body);
    publicLine->setObjectName(QStringLiteral("key-public-line"));
    column->addWidget(publicLine);
    column->addWidget(new QmSectionTitle(l10n.fieldPrivateKey(), false, nullptr, body));
    auto* privateKey = new QmSecretField(l10n.fieldPrivateKey(), key.privateKey, unlocked, true, true,
                                         l10n.privateKeyWarning(), body);
    privateKey->setObjectName(QStringLiteral("key-private"));
    column->addWidget(privateKey);
    if (key.passphrase) {
        auto* passphrase = new QmSecretField(l10n.fieldPassphrase(), key.passphrase, unlocked, false, false, std::nullopt, body);
        passphrase->setObjectName(QStringLiteral("key-passphrase"));
        column->addWidget(passphrase);
    }
    const KeyUsers users = keyUsersOf(key.id, vaultItems<HostItem>(ref_), vaultItems<IdentityItem>(ref_));
    auto* usedTitle = new QmSectionTitle(l10n.keyUsedByHosts(users.count()), false, nullptr, body);
    usedTitle->setObjectName(QStringLiteral("key-used-by"));
    column->addWidget(usedTitle);
    for (const QString& host : users.hosts) {
        column->addWidget(new QmElidedLabel(host, [](const Qm& t) { return t.type.body(); }, body));
    }
    for (const QString& identity : users.identities) {
        column->addWidget(new QmElidedLabel(l10n.identitiesTitle() + QStringLiteral(": ") + identity,
                                            [](const Qm& t) { return t.type.body(); }, body));
    }
    column->addStretch(1);

    auto* footer = new QWidget();
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* remove = new QmButton(l10n.actionDelete(), QmButtonVariant::danger, footer);
    remove->setObjectName(QStringLiteral("key-delete"));
    remove->setSmall(!touch);
    remove->setOnPressed([self] {
        if (self) {
            self->confirmDelete();
        }
    });
    auto* install = new QmButton(l10n.actionInstallPublicKey(), QmButtonVariant::primary, footer);
    install->setObjectName(QStringLiteral("key-install"));
    install->setSmall(!touch);
    providers::ProviderContainer* container = &ref_;
    const auto keyPtr = key_;
    install->setOnPressed([self, container, keyPtr] {
        if (self) {
            showInstallKeySheet(self, *container, keyPtr);
        }
    });
    row->addWidget(remove);
    row->addStretch(1);
    row->addWidget(install);

    const QString subtitle = keyAlgorithmName(key.algorithm) + QStringLiteral(" · ") + key.fingerprintSha256.left(20);
    auto* inspector = new QmInspector(key.label, subtitle, body, [self] {
        if (self) {
            Q_EMIT self->closed();
        }
    }, {}, footer, this);
    if (inspector_) {
        inspector_->hide();
        inspector_->deleteLater();
    }
    inspector_ = inspector;
    layout()->addWidget(inspector);
}

QCoro::Task<> KeyInspector::copyPublicKey()
{
    QPointer<QWidget> self(this);
    const QString text = key_->publicKey;
    const QString toast = kitL10n(this).actionCopied();
    const auto clipboard = kitClipboard();
    co_await writeSecretText(clipboard, text);
    scheduleSecretClipboardClear(clipboard, text);
    if (self && self->isVisible()) {
        QmToasts::show(self, toast);
    }
}

QCoro::Task<> KeyInspector::confirmDelete()
{
    QPointer<QWidget> self(this);
    const auto onDelete = onDelete_;
    const bool confirmed = co_await confirmDeleteItem(this, key_->label);
    if (!confirmed || !self || !onDelete) {
        co_return;
    }
    co_await onDelete();
}

} // namespace qm

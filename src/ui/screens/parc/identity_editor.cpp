/*
 * Builds and saves the form for one identity: name, user, password and SSH key. What the user
 * types lives in the text controllers and keyId_, which belong to the editor, while buildBody
 * creates the widgets that show them, so a new body picks up unsaved input. Changes of vault
 * status assemble the form again, and vault revisions refresh the key list alone. saveNow checks
 * the two required fields, builds an IdentityItem from that state and hands it to the inherited
 * store().
 */
#include "ui/screens/parc/identity_editor.h"

#include "l10n/generated/app_localizations.h"
#include "ui/state/providers.h"
#include "ui/screens/parc/key_sheets.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_secret_field.h"
#include "ui/kit/qm_text_field.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qm {

using KeyChoice = std::optional<QString>;

IdentityEditor::IdentityEditor(providers::ProviderContainer& ref, std::optional<IdentityItem> initial, SaveAction onSave,
                               ItemAction onDelete, QWidget* parent)
    : ParcItemEditor(QStringLiteral("identity-editor-"), std::move(initial), std::move(onSave), std::move(onDelete), parent),
      ref_(ref)
{
    // The controllers and keyId_ must be set before assemble(), because buildBody reads them.
    // Being children of the editor rather than of the body, they keep their text when a body is
    // replaced.
    labelText_ = new QmTextController(initial_ ? initial_->label : QString(), this);
    userText_ = new QmTextController(initial_ ? initial_->username : QString(), this);
    passwordText_ = new QmTextController(initial_ ? initial_->password.value_or(QString()) : QString(), this);
    keyId_ = initial_ ? initial_->sshKeyId : std::nullopt;
    assemble();
    subscriptions_.push_back(ref_.listen(vaultRevisionProvider, [this](const auto&, const auto&) { refreshKeys(); }));
    // Whether the password fields are enabled is fixed when the body is built, so a lock or unlock
    // needs a new body.
    subscriptions_.push_back(ref_.listen(vaultStatusProvider, [this](const auto&, const auto&) { assemble(); }));
}

IdentityEditor::~IdentityEditor() = default;

QString IdentityEditor::editorTitle() const
{
    return initial_ ? initial_->label : kitL10n(this).actionNewIdentity();
}

std::optional<QString> IdentityEditor::editorSubtitle() const
{
    return initial_ ? std::optional<QString>(initial_->username) : std::nullopt;
}

QWidget* IdentityEditor::buildBody()
{
    const AppLocalizations& l10n = kitL10n(this);
    const bool unlocked = ref_.read(vaultStatusProvider) == VaultStatus::unlocked;
    // The select's callback goes through this guarded pointer and does nothing once the editor is
    // gone.
    QPointer<IdentityEditor> self(this);
    const auto dirty = touchOnChange();
    QVBoxLayout* column = nullptr;
    QWidget* body = newBody(column);
    label_ = newNameField(QStringLiteral("identity-name"), labelText_, labelError_, body);
    column->addWidget(label_);
    user_ = new QmTextField(true, false, body);
    user_->setObjectName(QStringLiteral("identity-user"));
    user_->setController(userText_);
    user_->setLabel(l10n.fieldUsername());
    user_->setAccessibleName(l10n.fieldUsername());
    user_->setCopyable(true);
    user_->setPasteable(true);
    // The error is kept in a member so that a body built after a failed save still shows it;
    // newNameField gets labelError_ for the same reason.
    user_->setError(userError_);
    user_->setOnChanged(dirty);
    column->addWidget(user_);
    password_ = new QmTextField(false, false, body);
    password_->setObjectName(QStringLiteral("identity-password"));
    password_->setController(passwordText_);
    password_->setLabel(l10n.fieldPassword());
    password_->setAccessibleName(l10n.fieldPassword());
    password_->setObscure(true);
    // Without an unlocked vault the password can't be edited, copied or pasted.
    password_->setCopyable(unlocked);
    password_->setPasteable(unlocked);
    password_->setFieldEnabled(unlocked);
    password_->setOnChanged(dirty);
    column->addWidget(password_);
    // The select starts with no items; refreshKeys fills it, and needs keySelect_ to be set first.
    auto* select = new QmSelect<KeyChoice>(keyId_, {}, [self](const KeyChoice& id) {
        if (self) {
            self->chooseKey(id);
            self->touch();
        }
    }, false, body);
    select->setObjectName(QStringLiteral("identity-key"));
    select->setAccessibleName(l10n.fieldKey());
    keySelect_ = select;
    refreshKeys();
    column->addWidget(new QmField(l10n.fieldKey(), select, std::nullopt, body));
    // Cleared first, since the pointer may still refer to a field of an earlier body. The field
    // shows the password the editor was opened with, not the text being typed, and a new identity
    // has none.
    stored_ = nullptr;
    if (initial_ && initial_->password) {
        stored_ = new QmSecretField(l10n.fieldPassword(), initial_->password, unlocked, false, false, std::nullopt, body);
        stored_->setObjectName(QStringLiteral("identity-stored-password"));
        column->addWidget(stored_);
    }
    column->addStretch(1);
    return body;
}

// Rebuilds the choices from the vault, with "no key" first as the empty option. keyId_ is left as
// it is even when no listed key matches it, so a vault change alone never alters what will be
// saved.
void IdentityEditor::refreshKeys()
{
    if (keySelect_ == nullptr) {
        return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    QList<QmMenuItem<KeyChoice>> items{QmMenuItem<KeyChoice>{std::nullopt, {l10n.keyNone()}}};
    for (const auto& key : vaultItems<SshKeyItem>(ref_)) {
        items.append(QmMenuItem<KeyChoice>{key->id, {key->label + QStringLiteral(" · ") + keyAlgorithmName(key->algorithm)}});
    }
    // The cast holds because buildBody only ever stores a QmSelect<KeyChoice> here.
    auto* select = static_cast<QmSelect<KeyChoice>*>(keySelect_);
    select->setItems(items);
    select->setValue(keyId_);
}

// Also works before a select exists: the id is kept and refreshKeys applies it later. It doesn't
// mark the form as changed; the select's own callback calls touch() for that.
void IdentityEditor::chooseKey(std::optional<QString> keyId)
{
    keyId_ = std::move(keyId);
    if (keySelect_) {
        static_cast<QmSelect<KeyChoice>*>(keySelect_)->setValue(keyId_);
    }
}

QCoro::Task<> IdentityEditor::saveNow()
{
    // A second save while one is running is dropped, not queued.
    if (saving_) {
        co_return;
    }
    const QString required = kitL10n(this).requiredField();
    const QString labelText = labelText_->text().trimmed();
    const QString userText = userText_->text().trimmed();
    // Both fields are checked before returning, so two blank fields show two errors at once. A
    // name of only spaces trims to empty and counts as missing; a valid field has its old error
    // cleared.
    labelError_ = labelText.isEmpty() ? required : QString();
    userError_ = userText.isEmpty() ? required : QString();
    label_->setError(labelError_);
    user_->setError(userError_);
    if (!labelError_.isEmpty() || !userError_.isEmpty()) {
        co_return;
    }
    IdentityItem item;
    // An existing identity keeps its id, so the save refers to the same item; a new id is drawn
    // only after the checks pass.
    item.id = initial_ ? initial_->id : ref_.read(vaultProvider)->newId();
    item.updatedAt = nowUtc();
    item.label = labelText;
    item.username = userText;
    // The password is not trimmed, as spaces may belong to it. An empty field is stored as no
    // password, so clearing it removes the old one.
    const QString password = passwordText_->text();
    item.password = password.isEmpty() ? std::nullopt : std::optional<QString>(password);
    item.sshKeyId = keyId_;
    co_await store(std::move(item));
}

} // namespace qm

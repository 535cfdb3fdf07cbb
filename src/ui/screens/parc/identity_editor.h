/*
 * Declares the identity form on top of ParcItemEditor, which it supplies with a title, a subtitle,
 * a body and a save step. The field pointers refer to widgets of the current body and are replaced
 * whenever buildBody runs, so callers should fetch them again rather than keep them. The
 * controllers, the chosen key and the error texts outlast a body.
 */
#pragma once

// The editor of one reusable identity: a name, a user, a password and/or a key.

#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/screens/parc/parc_item_editor.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qm {

class QmSecretField;
class QmSelectBase;
class QmTextController;
class QmTextField;

class IdentityEditor : public ParcItemEditor<IdentityItem> {
    Q_OBJECT
public:
    IdentityEditor(providers::ProviderContainer& ref, std::optional<IdentityItem> initial, SaveAction onSave,
                   ItemAction onDelete, QWidget* parent = nullptr);
    ~IdentityEditor() override;

    QmTextField* labelField() const { return label_; }
    QmTextField* userField() const { return user_; }
    QmTextField* passwordField() const { return password_; }
    QmSelectBase* keySelect() const { return keySelect_; }
    // Null when the identity is new or was opened without a password.
    QmSecretField* storedPassword() const { return stored_; }
    std::optional<QString> chosenKeyId() const { return keyId_; }
    void chooseKey(std::optional<QString> keyId);

    QCoro::Task<> saveNow() override;

protected:
    QString editorTitle() const override;
    std::optional<QString> editorSubtitle() const override;
    QWidget* buildBody() override;

private:
    void refreshKeys();

    // Held by reference, so the container must outlive the editor.
    providers::ProviderContainer& ref_;
    QmTextController* labelText_ = nullptr;
    QmTextController* userText_ = nullptr;
    QmTextController* passwordText_ = nullptr;
    // The key to be saved; empty means none.
    std::optional<QString> keyId_;
    QString labelError_;
    QString userError_;
    QmTextField* label_ = nullptr;
    QmTextField* user_ = nullptr;
    QmTextField* password_ = nullptr;
    // Held as the base type so that this header needs no definition of the select template; the
    // source file casts it back.
    QmSelectBase* keySelect_ = nullptr;
    QmSecretField* stored_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace qm

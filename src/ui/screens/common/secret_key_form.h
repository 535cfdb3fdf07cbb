#pragma once

// The entry of a secret key or token in a dialog: a link to the page that makes one, the hidden
// one-line field, the note that it is kept in the vault, and Cancel and the confirming button.

#include <QString>

class QVBoxLayout;
class QWidget;

namespace qm {

class QmButton;
class QmLinkButton;
class QmTextField;

struct SecretKeyFormSpec {
    QString linkLabel;
    QString linkName;
    QString fieldLabel;
    QString fieldName;
    // Shown in the empty field; none when empty.
    QString hint;
    QString okLabel;
    QString cancelName;
    QString okName;
};

struct SecretKeyFormParts {
    QmLinkButton* link = nullptr;
    QmTextField* field = nullptr;
    QmButton* cancel = nullptr;
    QmButton* ok = nullptr;
};

// Adds the form to `layout`, its widgets made children of `owner` in the order of the keyboard.
// The caller gives the link, the field's Enter and the buttons their actions.
SecretKeyFormParts addSecretKeyForm(QVBoxLayout* layout, QWidget* owner, const SecretKeyFormSpec& spec);

} // namespace qm

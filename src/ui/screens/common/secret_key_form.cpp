/*
 * Appends the secret key form to a dialog's layout from top to bottom and returns the widgets the
 * caller must wire up. Names and most texts come from the spec; the storage note and the Cancel
 * label come from the catalogue.
 */
#include "ui/screens/common/secret_key_form.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qm {

// The returned pointers own nothing: the widgets belong to the owner and are valid only as long as
// it keeps them.
SecretKeyFormParts addSecretKeyForm(QVBoxLayout* layout, QWidget* owner, const SecretKeyFormSpec& spec)
{
    const AppLocalizations& l = kitL10n(owner);
    SecretKeyFormParts parts;
    layout->addSpacing(8);
    parts.link = new QmLinkButton(spec.linkLabel, owner);
    parts.link->setObjectName(spec.linkName);
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(parts.link);
    // The stretch keeps the link at its own width instead of the full row.
    linkRow->addStretch(1);
    layout->addLayout(linkRow);
    layout->addSpacing(12);
    parts.field = new QmTextField(true, true, owner);
    parts.field->setObjectName(spec.fieldName);
    parts.field->setLabel(spec.fieldLabel);
    if (!spec.hint.isEmpty()) {
        parts.field->setHint(spec.hint);
    }
    parts.field->setObscure(true);
    parts.field->setMaxLines(1);
    parts.field->setTextCapitalization(QmTextCapitalization::none);
    // Set on the inner editor, so that assistive tools can name the field.
    parts.field->editor()->setAccessibleName(spec.fieldLabel);
    layout->addWidget(parts.field);
    layout->addSpacing(8);
    layout->addWidget(new QmWrappedLabel(l.githubTokenStored(), [](const Qm& t) { return t.type.smallMuted(); }, owner));
    layout->addSpacing(24);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Created before the confirming button, since Qt's default tab order follows creation.
    parts.cancel = new QmButton(l.actionCancel(), QmButtonVariant::ghost, owner);
    parts.cancel->setObjectName(spec.cancelName);
    parts.ok = new QmButton(spec.okLabel, QmButtonVariant::primary, owner);
    parts.ok->setObjectName(spec.okName);
    buttons->addWidget(parts.cancel);
    buttons->addWidget(parts.ok);
    layout->addLayout(buttons);
    return parts;
}

} // namespace qm

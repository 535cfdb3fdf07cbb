/*
 * Edits one port forward and turns the typed text into a storable item. The text lives in
 * controllers and the choices in hostId_ and kind_, so the widgets can be rebuilt without losing
 * input. saveNow() takes a snapshot of the input, checks it, rebuilds the form with the errors
 * found, and only for error-free input builds the item. A bind address that is not recognised as
 * loopback needs a confirmation before the item goes to store(). The free functions hold the
 * checks and the conversion and do not depend on the widgets.
 */
#include "ui/screens/parc/forward_editor.h"

#include "l10n/generated/app_localizations.h"
#include "ui/state/providers.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_text_field.h"

#include <QHBoxLayout>
#include <QHostAddress>
#include <QPointer>
#include <QVBoxLayout>

namespace qm {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

} // namespace

// The keys are the ones buildBody() looks up to place each message, so a renamed key would make
// its error invisible. The bind address has no check because an empty one has a default.
QHash<QString, QString> forwardInputErrors(const ForwardInput& input, const QString& required, const QString& badPort)
{
    QHash<QString, QString> errors;
    // Text of spaces alone counts as empty, in line with the trimming in forwardFromInput().
    if (input.label.trimmed().isEmpty()) {
        errors.insert(QStringLiteral("label"), required);
    }
    if (!input.hostId) {
        errors.insert(QStringLiteral("host"), required);
    }
    if (!parsePort(input.bindPort)) {
        errors.insert(QStringLiteral("bindPort"), badPort);
    }
    // A dynamic forward has no fixed destination, so whatever is left in the hidden destination
    // fields must not block saving.
    if (input.kind != PortForwardKind::dynamic) {
        if (!parsePort(input.destPort)) {
            errors.insert(QStringLiteral("destPort"), badPort);
        }
        if (input.destAddress.trimmed().isEmpty()) {
            errors.insert(QStringLiteral("destAddress"), required);
        }
    }
    return errors;
}

// Expects input that forwardInputErrors() accepted. The fallbacks to an empty host id and port 0
// only matter for input that was not checked.
PortForwardItem forwardFromInput(const ForwardInput& input, const QString& id)
{
    PortForwardItem forward;
    forward.id = id;
    forward.updatedAt = nowUtc();
    forward.label = input.label.trimmed();
    forward.hostId = input.hostId.value_or(QString());
    forward.kind = input.kind;
    const QString bind = input.bindAddress.trimmed();
    // An empty bind address would listen on every interface on many hosts: keep it on loopback.
    forward.bindAddress = bind.isEmpty() ? kLoopback : bind;
    forward.bindPort = parsePort(input.bindPort).value_or(0);
    // For a dynamic forward the destination stays unset, even if text was typed before the kind
    // was changed.
    if (input.kind != PortForwardKind::dynamic) {
        forward.destinationAddress = input.destAddress.trimmed();
        forward.destinationPort = parsePort(input.destPort);
    }
    return forward;
}

bool bindsBeyondLoopback(const PortForwardItem& forward)
{
    // A remote forward listens on the SSH server's side, so its bind address does not open a port
    // on this device.
    if (forward.kind == PortForwardKind::remote) {
        return false;
    }
    const QString bind = forward.bindAddress.trimmed();
    // QHostAddress parses numeric addresses only, so this name has to be compared as text.
    if (bind.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    const QHostAddress address(bind);
    return address.isNull() || !address.isLoopback();
}

ForwardEditor::ForwardEditor(providers::ProviderContainer& ref, std::optional<PortForwardItem> initial, SaveAction onSave,
                             ItemAction onDelete, QWidget* parent)
    : ParcItemEditor(QStringLiteral("forward-editor-"), std::move(initial), std::move(onSave), std::move(onDelete), parent),
      ref_(ref)
{
    const auto portText = [](std::optional<int> port) { return port ? QString::number(*port) : QString(); };
    // These lines read the base's initial_ because the parameter was moved from above. The
    // controllers belong to the editor and not to the form body, so typed text survives a rebuild
    // of the fields.
    label_ = new QmTextController(initial_ ? initial_->label : QString(), this);
    bindAddress_ = new QmTextController(initial_ ? initial_->bindAddress : kLoopback, this);
    bindPort_ = new QmTextController(initial_ ? portText(initial_->bindPort) : QString(), this);
    // A stored dynamic forward has no destination, so loopback is offered in case the user
    // switches it to another kind.
    destAddress_ = new QmTextController(initial_ ? initial_->destinationAddress.value_or(kLoopback) : kLoopback, this);
    destPort_ = new QmTextController(initial_ ? portText(initial_->destinationPort) : QString(), this);
    if (initial_) {
        hostId_ = initial_->hostId;
        kind_ = initial_->kind;
    }
    // buildBody() reads the controllers, hostId_ and kind_, so they must be set before the form is
    // assembled.
    assemble();
    subscriptions_.push_back(ref_.listen(vaultRevisionProvider, [this](const auto&, const auto&) { refreshHosts(); }));
}

ForwardEditor::~ForwardEditor() = default;

// Gives null for a key without a field. The pointer is good only until the next buildBody(), which
// creates new fields.
QmTextField* ForwardEditor::field(const QString& key) const
{
    return fields_.value(key);
}

QString ForwardEditor::editorTitle() const
{
    return initial_ ? initial_->label : kitL10n(this).actionNewForward();
}

QWidget* ForwardEditor::buildBody()
{
    const AppLocalizations& l10n = kitL10n(this);
    QPointer<ForwardEditor> self(this);
    const auto dirty = touchOnChange();
    QVBoxLayout* column = nullptr;
    QWidget* body = newBody(column);
    // The entries still point to the fields of the previous body.
    fields_.clear();
    // Captures by reference, which works because it is called only while buildBody() runs.
    auto makeField = [&](const QString& key, QmTextController* controller, const QString& label, bool mono, bool port,
                         QWidget* parent) {
        auto* f = new QmTextField(mono, key == QLatin1String("label") && isNew(), parent);
        f->setObjectName(QStringLiteral("forward-") + key);
        f->setController(controller);
        f->setLabel(label);
        f->setAccessibleName(label);
        // A key without an error yields an empty string, which also leaves a corrected field
        // without its old message.
        f->setError(errors_.value(key));
        f->setOnChanged(dirty);
        if (port) {
            f->setKeyboardType(QmKeyboardType::number);
            f->setInputFormatters(digitsOnly());
            f->setFixedWidth(96);
        }
        fields_.insert(key, f);
        return f;
    };
    column->addWidget(makeField(QStringLiteral("label"), label_, l10n.fieldName(), false, false, body));
    // Starts without items. refreshHosts() fills it, and can do so only after hostSelect_ has been
    // set below.
    auto* host = new QmSelect<QString>(hostId_, {}, [self](const QString& id) {
        if (self) {
            self->chooseHost(id);
            self->touch();
        }
    }, false, body);
    host->setObjectName(QStringLiteral("forward-host"));
    host->setAccessibleName(l10n.colHost());
    host->setPlaceholder(l10n.actionChoose());
    hostSelect_ = host;
    refreshHosts();
    auto* hostField = new QmField(l10n.colHost(), host, errors_.contains(QStringLiteral("host")) ? std::optional<QString>(errors_.value(QStringLiteral("host"))) : std::nullopt, body);
    column->addWidget(hostField);
    auto* kind = new QmSelect<PortForwardKind>(
        kind_,
        {QmMenuItem<PortForwardKind>{PortForwardKind::local, {l10n.kindLocal()}},
         QmMenuItem<PortForwardKind>{PortForwardKind::remote, {l10n.kindRemote()}},
         QmMenuItem<PortForwardKind>{PortForwardKind::dynamic, {l10n.kindDynamic()}}},
        [self](const PortForwardKind& k) {
            if (self) {
                self->chooseKind(k);
                self->touch();
            }
        },
        false, body);
    kind->setObjectName(QStringLiteral("forward-kind"));
    kind->setAccessibleName(l10n.forwardKind());
    kindSelect_ = kind;
    column->addWidget(new QmField(l10n.forwardKind(), kind, std::nullopt, body));
    auto* bindRow = new QWidget(body);
    auto* bind = new QHBoxLayout(bindRow);
    bind->setContentsMargins(0, 0, 0, 0);
    bind->setSpacing(10);
    bind->addWidget(makeField(QStringLiteral("bindAddress"), bindAddress_, l10n.fieldBindAddress(), true, false, bindRow), 1);
    bind->addWidget(makeField(QStringLiteral("bindPort"), bindPort_, l10n.fieldBindPort(), true, true, bindRow), 0, Qt::AlignTop);
    column->addWidget(bindRow);
    destRow_ = new QWidget(body);
    auto* dest = new QHBoxLayout(destRow_);
    dest->setContentsMargins(0, 0, 0, 0);
    dest->setSpacing(10);
    dest->addWidget(makeField(QStringLiteral("destAddress"), destAddress_, l10n.fieldDestinationAddress(), true, false, destRow_), 1);
    dest->addWidget(makeField(QStringLiteral("destPort"), destPort_, l10n.fieldDestinationPort(), true, true, destRow_), 0, Qt::AlignTop);
    column->addWidget(destRow_);
    // The row is hidden and not left out, so chooseKind() can show it again without a rebuild.
    destRow_->setVisible(kind_ != PortForwardKind::dynamic);
    column->addStretch(1);
    return body;
}

// Runs on each vault revision as well as from buildBody(), so a host added or renamed while the
// editor is open appears in the menu.
void ForwardEditor::refreshHosts()
{
    if (hostSelect_ == nullptr) {
        return;
    }
    QList<QmMenuItem<QString>> items;
    for (const auto& host : vaultItems<HostItem>(ref_)) {
        items.append(QmMenuItem<QString>{host->id, {host->label + QStringLiteral("  ") + host->address}});
    }
    // The cast relies on buildBody() storing a QmSelect<QString> in this base pointer.
    auto* select = static_cast<QmSelect<QString>*>(hostSelect_);
    select->setItems(items);
    select->setValue(hostId_);
}

// Does not mark the editor as changed; the menu callback calls touch() itself. The form must have
// been built, as the select is used without a null check.
void ForwardEditor::chooseHost(const QString& hostId)
{
    hostId_ = hostId;
    static_cast<QmSelect<QString>*>(hostSelect_)->setValue(hostId_);
}

void ForwardEditor::chooseKind(PortForwardKind kind)
{
    kind_ = kind;
    static_cast<QmSelect<PortForwardKind>*>(kindSelect_)->setValue(kind);
    if (destRow_) {
        destRow_->setVisible(kind != PortForwardKind::dynamic);
    }
}

ForwardInput ForwardEditor::input() const
{
    // The values are matched by position to the fields of ForwardInput. Most are strings, so a
    // changed order there would still compile and mix them up.
    return ForwardInput{label_->text(), hostId_, kind_, bindAddress_->text(), bindPort_->text(), destAddress_->text(), destPort_->text()};
}

QCoro::Task<> ForwardEditor::saveNow()
{
    // Keeps a second save from starting while the first waits for the dialog or the store.
    if (saving_) {
        co_return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    // The snapshot is what gets checked and stored; typing while the dialog is open does not alter
    // it.
    const ForwardInput typed = input();
    errors_ = forwardInputErrors(typed, l10n.requiredField(), l10n.invalidPort());
    if (!errors_.isEmpty()) {
        assemble();
        co_return;
    }
    // errors_ is empty now, and this rebuild removes messages left from an earlier attempt.
    assemble();
    // An edited forward keeps its id, and a new one gets a fresh id from the vault.
    const PortForwardItem forward = forwardFromInput(typed, initial_ ? initial_->id : ref_.read(vaultProvider)->newId());
    QPointer<ForwardEditor> self(this);
    saving_ = true;
    if (bindsBeyondLoopback(forward)) {
        const bool confirmed = co_await confirmQm(this, l10n.actionCancel(), l10n.actionSave(), l10n.forwardPublicBindConfirm());
        // The editor may have been destroyed while the dialog was open, so self is tested before a
        // member is used.
        if (!self) {
            co_return;
        }
        if (!confirmed) {
            // Declining leaves the form as typed, and the flag is released so that saving can be
            // tried again.
            self->saving_ = false;
            co_return;
        }
    }
    co_await store(forward);
}

} // namespace qm

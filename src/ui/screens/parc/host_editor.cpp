/*
 * Edits one host in a form: name, access paths, group, credentials, tags and terminal options. The
 * constructor builds the form once and puts it into an inspector frame that can be replaced later
 * without losing what was typed; refreshLists() then fills the selects from the vault and runs
 * again on each new revision. Controls write to members and call touch(), which marks the editor
 * dirty and renews the footer. Saving goes through runSave(), save() and validate(), which turns
 * the members into a HostItem for the callback given by the owner. The editor does not write to
 * the vault itself, and a locked vault clears the password and asks for the editor to be closed.
 */
#include "ui/screens/parc/host_editor.h"
#include "ui/kit/outside_text.h"

#include "core/contracts/vault_repository.h"
#include "ui/state/providers.h"
#include "ui/screens/parc/groups_screens.h"
#include "ui/screens/common/handoff.h"
#include "ui/screens/common/kept_session_row.h"
#include "ui/screens/common/local_share_status.h"
#include "ui/screens/common/session_actions.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/settled.h"
#include "ui/kit/terminal_palettes.h"
#include "ui/kit/error_text.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_secret_field.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "core/group_ops.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

// --- validation ---

bool isValidHostAddress(const QString& address)
{
    // The limit is the longest DNS name, 253 characters, plus two for the brackets of an IPv6
    // address. A leading "-" is refused because a command line such as ssh's would take the
    // address for an option.
    if (address.isEmpty() || address.startsWith(u'-') || address.size() > 253 + 2) {
        return false;
    }
    // Tested before the colon branch below, which would otherwise try to read a relay address as
    // IPv6 and refuse it. "relay:box1" passes, "relay:-box" does not, as the part after the colon
    // must begin with a letter or digit.
    if (isRelayAddress(address)) {
        static const QRegularExpression device(QStringLiteral("^relay:[A-Za-z0-9][A-Za-z0-9._-]*$"));
        return device.match(address).hasMatch();
    }
    if (address.startsWith(u'[') && address.endsWith(u']')) {
        QHostAddress ip;
        return ip.setAddress(address.mid(1, address.size() - 2)) && ip.protocol() == QAbstractSocket::IPv6Protocol;
    }
    // What still has a colon here must be a bare IPv6 address. "example.com:22" is therefore
    // refused; the port has a field of its own.
    if (address.contains(u':')) {
        QHostAddress ip;
        return ip.setAddress(address) && ip.protocol() == QAbstractSocket::IPv6Protocol;
    }
    // A host name or an IPv4 address: dot-separated labels of letters, digits, "_" and "-", none
    // starting with "-".
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]{0,62})(\\.[A-Za-z0-9_][A-Za-z0-9_-]{0,62})*\\.?$"));
    // A label has one first character and up to 62 more, 63 in all, and one final dot is accepted:
    // "web-1.example.com." passes, while "web..com" fails on its empty label.
    return name.match(address).hasMatch();
}

bool isValidUserName(const QString& user)
{
    // One to 64 characters, not starting with "-", so that a name cannot pass for a command
    // option: "deploy-1" is accepted and "-l" is not. Empty text fails here; validate() treats a
    // blank user name as "none given" and does not ask.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._@][A-Za-z0-9._@-]{0,63}$"));
    return pattern.match(user).hasMatch();
}

namespace {

// A small muted note with an info icon, 12 above what follows.
QWidget* noteRow(const QString& text, const QString& key, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(key);
    // Gives the row the full text as its accessible name, as the icon says nothing by itself.
    row->setAccessibleName(text);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 12);
    h->setSpacing(8);
    h->addWidget(new QmIconView(QmIcons::info(), 16, row, qmTint(&QmColors::inkMuted)), 0, Qt::AlignTop);
    h->addWidget(new QmWrappedLabel(text, [](const Qm& t) { return t.type.smallMuted(); }, row), 1);
    return row;
}

// Empties a layout for refilling, nested layouts included. Widgets are hidden at once but deleted
// later, because callers can be running inside a callback of one of them, as when a tag removes
// itself. A widget that must survive has to leave the layout first, as rebuildTags() does with its
// input.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

QString algorithmLabel(SshKeyAlgorithm algorithm)
{
    switch (algorithm) {
    case SshKeyAlgorithm::ed25519: return QStringLiteral("ed25519");
    case SshKeyAlgorithm::rsa: return QStringLiteral("RSA");
    case SshKeyAlgorithm::ecdsa: return QStringLiteral("ECDSA");
    }
    // Reached for a value outside the listed ones. The switch has no default, so a compiler can
    // warn when an algorithm is added and not named here.
    return {};
}

// The selects use an empty id for their "none" entry, while the host stores an absent value. This
// turns the one into the other, and does the same for blank text fields.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A named field: the label above the control.
QWidget* labelled(const QString& label, QWidget* control, QWidget* parent)
{
    // An interactive control also gets the label as its spoken name, because the visible label is
    // a separate widget.
    if (auto* i = qobject_cast<QmInteractive*>(control)) {
        i->setSemanticLabel(label);
    }
    return new QmField(label, control, std::nullopt, parent);
}

} // namespace

// --- HostEditor ---

HostEditor::HostEditor(providers::ProviderContainer& ref, std::optional<HostItem> host, bool isNew, Callbacks callbacks,
                       QWidget* parent)
    : QWidget(parent), ref_(ref), host_(std::move(host)), isNew_(isNew || !host_), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("host-editor"));
    // The text lives in these controllers and not in the fields, which are attached to them in
    // buildForm(); they must therefore exist before the form is built.
    label_ = new QmTextController(host_ ? host_->label : QString(), this);
    username_ = new QmTextController(host_ ? host_->username.value_or(QString()) : QString(), this);
    passwordText_ = new QmTextController(host_ ? host_->password.value_or(QString()) : QString(), this);
    tagText_ = new QmTextController(QString(), this);
    if (host_) {
        for (const HostPath& path : host_->accessPaths()) {
            // Drafts are shared pointers so that a row of PathsSection and this editor can mean
            // the same draft, whatever its position in the list.
            paths_.push_back(std::make_shared<PathDraft>(path));
        }
        groupId_ = host_->groupId;
        useIdentity_ = host_->identityId.has_value();
        identityId_ = host_->identityId;
        sshKeyId_ = host_->sshKeyId;
        tags_ = host_->tags;
        persistence_ = host_->persistence;
        paletteId_ = host_->terminalPaletteId;
        startupSnippetId_ = host_->startupSnippetId;
    }
    if (paths_.empty()) {
        // There is always at least one path: removePath() refuses to take the last, and validate()
        // reads the first without a test.
        paths_.push_back(std::make_shared<PathDraft>());
    }
    // Set before buildForm(), which passes it to the stored password field and, through
    // rebuildCredentials(), to the password field.
    unlocked_ = ref_.read(vaultStatusProvider) == VaultStatus::unlocked;

    frame_ = new QVBoxLayout(this);
    frame_->setContentsMargins(0, 0, 0, 0);
    // The order matters: the frame takes the finished form, and refreshLists() fills selects that
    // buildForm() has created.
    form_ = buildForm();
    buildFrame();
    refreshLists();

    // The listeners hold a weak token next to the raw this pointer and do nothing once the token
    // has expired with the editor.
    const std::weak_ptr<bool> alive = alive_;
    // A change of groups, identities, keys or snippets elsewhere renews the choices here without
    // touching what has been typed.
    revision_ = ref_.listen(vaultRevisionProvider, [this, alive](const auto&, const qint64&) {
        if (!alive.expired()) {
            refreshLists();
        }
    });
    status_ = ref_.listen(vaultStatusProvider, [this, alive](const auto&, const VaultStatus& status) {
        if (!alive.expired()) {
            onVaultStatus(status);
        }
    });
    sessions_ = ref_.listen(sessionsProvider, [this, alive](const auto&, const auto&) {
        if (!alive.expired()) {
            refreshKept();
        }
    });
}

HostEditor::~HostEditor()
{
    *alive_ = false;
    // Cancelled by hand at the start, so that no change is delivered to an editor that is partly
    // destroyed.
    revision_.cancel();
    status_.cancel();
    sessions_.cancel();
    // The password never outlives the editor in its controller.
    passwordText_->setText(QString());
}

const AppLocalizations& HostEditor::l10n() const
{
    return kitL10n(this);
}

QSize HostEditor::sizeHint() const
{
    // A preferred size only; buildFrame() lifts the inspector's own width limits so that the
    // holder decides.
    return {QmInspector::panelWidth, 600};
}

// Makes the frame around the form: title, address line, Connect and footer. It runs at the start
// and again after a save that changed what the frame shows.
void HostEditor::buildFrame()
{
    const AppLocalizations& l = l10n();
    if (inspector_ != nullptr) {
        // Keeps the form (and what it holds) across the new frame.
        form_->setParent(this);
        form_->hide();
        inspector_->hide();
        // Deleted later, and after the form has been given back to the editor; as a child of the
        // old inspector the form would be destroyed with it.
        inspector_->deleteLater();
        inspector_ = nullptr;
        // The footer and the Connect button go with the old inspector. rebuildFooter() asks
        // footer_ for the focus, so it must not find the old one.
        footer_ = nullptr;
        connect_ = nullptr;
    }
    const QString title = isNew_ ? l.actionNewHost() : (host_ ? host_->label : QString());
    std::optional<QString> subtitle;
    if (host_) {
        // An IPv6 address is bracketed before its port, as in "[::1]:22".
        const bool ipv6 = QHostAddress(host_->address).protocol() == QAbstractSocket::IPv6Protocol;
        subtitle = (ipv6 ? u'[' + host_->address + u']' : host_->address) + u':' + QString::number(host_->port);
    }
    QList<QWidget*> actions;
    // A host that is not stored yet has no Connect button. After the first save buildFrame() runs
    // again and adds it.
    if (host_ && !isNew_) {
        connect_ = new QmButton(l.actionConnect(), QmButtonVariant::primary);
        connect_->setObjectName(QStringLiteral("host-connect"));
        connect_->setIcon(QmIcons::bolt());
        connect_->setSmall(!qm(this).touch());
        connect_->setOnPressed([this] { runConnect(); });
        actions.append(connect_);
    }
    inspector_ = new QmInspector(title, subtitle, form_, [this] {
        Q_EMIT closed();
    }, actions, new QWidget, this);
    // The editor fills whatever holds it: the inline panel, a sheet or a page.
    inspector_->setMinimumWidth(0);
    inspector_->setMaximumWidth(QWIDGETSIZE_MAX);
    inspector_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Shown by hand, because the form was hidden when it was moved out of the previous inspector.
    form_->show();
    frame_->addWidget(inspector_);
    if (storedBox_ != nullptr) {
        // The form outlives the frame, so its session section has to follow here when a new host
        // becomes a stored one.
        storedBox_->setVisible(host_ && !isNew_);
    }
    rebuildFooter();
}

// Replaces the footer as a whole, since its buttons depend on the state: Save is active when
// something changed or the host is new, and Delete exists for a stored host alone.
void HostEditor::rebuildFooter()
{
    QWidget* box = inspector_->footerBar();
    QLayout* layout = box->layout();
    // Asked before the old footer is cleared. If one of its buttons had the keyboard focus, the
    // new Save button receives it, so that keyboard use does not have to start over at the top.
    const bool hadFocus = footer_ != nullptr && footer_->isAncestorOf(QApplication::focusWidget());
    clearLayout(layout);
    const AppLocalizations& l = l10n();
    QmEditorFooter::Params params;
    params.saveLabel = l.actionSave();
    params.cancelLabel = l.actionCancel();
    // For a stored host without changes no save action is set, so the footer has nothing to run.
    if (dirty_ || isNew_) {
        params.onSave = [this] { runSave(); };
    }
    params.onCancel = [this] {
        Q_EMIT closed();
    };
    if (host_ && !isNew_) {
        params.deleteLabel = l.actionDelete();
        params.onDelete = [this] { runDelete(); };
    }
    params.dirty = dirty_;
    params.dirtyLabel = l.unsavedChanges();
    footer_ = new QmEditorFooter(params, box);
    footer_->setObjectName(QStringLiteral("host-footer"));
    footer_->saveButton()->setObjectName(QStringLiteral("host-save"));
    footer_->cancelButton()->setObjectName(QStringLiteral("host-cancel"));
    if (footer_->deleteButton() != nullptr) {
        footer_->deleteButton()->setObjectName(QStringLiteral("host-delete"));
    }
    layout->addWidget(footer_);
    if (hadFocus) {
        footer_->saveButton()->setFocus(Qt::OtherFocusReason);
    }
}

// Creates the controls once for the life of the editor. The selects that depend on the vault start
// empty and get their entries from refreshLists(); a control's callback stores the new value in a
// member first and then calls touch().
QWidget* HostEditor::buildForm()
{
    const AppLocalizations& l = l10n();
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("host-form"));
    auto* v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    // Name.
    name_ = new QmTextField(false, isNew_, form);
    name_->setObjectName(QStringLiteral("host-name"));
    name_->setController(label_);
    name_->setLabel(l.fieldName());
    name_->editor()->setAccessibleName(l.fieldName());
    // The controller already holds the new text, so the callback has only to mark the change. The
    // user name and password fields work the same way.
    name_->setOnChanged([this](const QString&) { touch(); });
    v->addWidget(name_);

    // The device-host note (another device of the account).
    deviceNote_ = new QWidget(form);
    deviceNoteLayout_ = new QVBoxLayout(deviceNote_);
    deviceNoteLayout_->setContentsMargins(0, 0, 0, 0);
    v->addWidget(deviceNote_);

    // This computer's own host.
    localHost_ = new QWidget(form);
    localHost_->setObjectName(QStringLiteral("local-host-section"));
    localHost_->setVisible(false);
    auto* localLayout = new QVBoxLayout(localHost_);
    localLayout->setContentsMargins(0, 0, 0, 12);
    localLayout->setSpacing(8);
    v->addWidget(localHost_);
    // Sharing may be unavailable, in which case the provider gives no object and the section stays
    // hidden. Otherwise changes in the sharing state call refreshLocalHost().
    if (const std::shared_ptr<LocalShareActions> share = ref_.read(localShareProvider)) {
        localShare_ = share->info().subscribe([this](const LocalShareInfo&) { refreshLocalHost(); });
    }
    refreshLocalHost();

    // Access paths.
    pathsSection_ = new PathsSection(&paths_, form);
    connect(pathsSection_, &PathsSection::changed, this, &HostEditor::touch);
    connect(pathsSection_, &PathsSection::addRequested, this, &HostEditor::addPath);
    connect(pathsSection_, &PathsSection::removeRequested, this, &HostEditor::removePath);
    connect(pathsSection_, &PathsSection::reorderRequested, this, &HostEditor::reorderPath);
    v->addWidget(pathsSection_);

    // Group.
    auto* group = new QmSelect<QString>(std::nullopt, {}, [this](const QString& id) {
        // The chosen id becomes the member's value, with the empty id of the first entry stored as
        // no group. refreshLists() then sets the select to the new value; the identity, key,
        // palette and snippet selects follow the same steps.
        groupId_ = nonEmpty(id);
        touch();
        refreshLists();
    }, false, form);
    group->setObjectName(QStringLiteral("host-group"));
    group->setPlaceholder(l.groupNone());
    groupSelect_ = group;
    v->addWidget(labelled(l.fieldGroup(), group, form));
    auto* manage = new QmButton(l.actionManageGroupsEllipsis(), QmButtonVariant::ghost, form);
    manage->setObjectName(QStringLiteral("host-manage-groups"));
    manage->setSmall(true);
    // The manager is not awaited. What it changes comes back through the vault revision listener,
    // which refills the group select.
    manage->setOnPressed([this] { showGroupsManager(this, ref_); });
    auto* manageRow = new QHBoxLayout;
    manageRow->setContentsMargins(0, 0, 0, 0);
    manageRow->addWidget(manage);
    manageRow->addStretch(1);
    v->addLayout(manageRow);

    // Identity.
    v->addWidget(new QmSectionTitle(l.fieldIdentity(), false, nullptr, form));
    // True stands for a saved identity, false for a user name, password and key kept in the host
    // itself.
    auto* credentials = new QmSegmented<bool>({true, false}, useIdentity_, {l.identityUseSaved(), l.identityInline()},
                                              [this](const bool& use) { setUseIdentity(use); }, form);
    credentials->setObjectName(QStringLiteral("host-credentials"));
    credentials_ = credentials;
    v->addWidget(credentials);
    credentialsBox_ = new QWidget(form);
    credentialsLayout_ = new QVBoxLayout(credentialsBox_);
    credentialsLayout_->setContentsMargins(0, 0, 0, 0);
    credentialsLayout_->setSpacing(12);
    v->addWidget(credentialsBox_);

    auto* identity = new QmSelect<QString>(std::nullopt, {}, [this](const QString& id) {
        identityId_ = nonEmpty(id);
        touch();
        refreshLists();
    }, false);
    identity->setObjectName(QStringLiteral("host-identity"));
    identity->setPlaceholder(l.optionNone());
    identitySelect_ = identity;
    user_ = new QmTextField(true, false);
    user_->setObjectName(QStringLiteral("host-user"));
    user_->setController(username_);
    user_->setLabel(l.fieldUsername());
    user_->editor()->setAccessibleName(l.fieldUsername());
    user_->setOnChanged([this](const QString&) { touch(); });
    password_ = new QmTextField(false, false);
    password_->setObjectName(QStringLiteral("host-password"));
    password_->setController(passwordText_);
    password_->setLabel(l.fieldPassword());
    password_->setObscure(true);
    password_->editor()->setAccessibleName(l.fieldPassword());
    password_->setAutofillHints({QStringLiteral("password")});
    password_->setOnChanged([this](const QString&) { touch(); });
    // A revealed password is copied only through the field's own copy, which clears the clipboard.
    password_->editor()->setContextMenuPolicy(Qt::NoContextMenu);
    // Sends the key presses of the inner editor to eventFilter(), which replaces the line edit's
    // own copy and cut.
    password_->editor()->installEventFilter(this);
    auto* key = new QmSelect<QString>(std::nullopt, {}, [this](const QString& id) {
        sshKeyId_ = nonEmpty(id);
        touch();
        refreshLists();
    }, false);
    key->setObjectName(QStringLiteral("host-key"));
    key->setPlaceholder(l.optionNone());
    keySelect_ = key;
    // Built just for a host that was opened with a password; storedPassword_ stays null otherwise,
    // and its users test for that.
    if (host_ && host_->password && !host_->password->isEmpty()) {
        storedPassword_ = new QmSecretField(l.fieldPassword(), host_->password, unlocked_, true, false);
        storedPassword_->setObjectName(QStringLiteral("host-stored-password"));
    }
    // Every credential control belongs to the box from the start, so the ones the current mode
    // does not show are still freed with the editor.
    for (QWidget* w : std::initializer_list<QWidget*>{identitySelect_, user_, password_, keySelect_, storedPassword_}) {
        if (w != nullptr && w->parentWidget() == nullptr) {
            w->setParent(credentialsBox_);
            // Hidden until rebuildCredentials() shows the ones that belong to the current mode.
            w->hide();
        }
    }
    rebuildCredentials();

    // Tags.
    v->addWidget(new QmSectionTitle(l.fieldTags(), false, nullptr, form));
    tagsBox_ = new QWidget(form);
    tagsBox_->setObjectName(QStringLiteral("host-tags"));
    // The layout installs itself on tagsBox_, so no pointer is kept; rebuildTags() gets it back
    // through layout().
    new QmWrapLayout(tagsBox_, 4, Qt::AlignLeft | Qt::AlignVCenter);
    tagInput_ = new QmTextField(false, false);
    tagInput_->setObjectName(QStringLiteral("host-tag-input"));
    tagInput_->setController(tagText_);
    tagInput_->setSmall(true);
    tagInput_->setHint(l.actionAddTag());
    tagInput_->editor()->setAccessibleName(l.actionAddTag());
    tagInput_->setFixedWidth(140);
    // A tag counts once it is submitted. Text still standing in this field is not in tags_, so it
    // does not mark the editor as changed and is not saved.
    tagInput_->setOnSubmitted([this](const QString& text) { addTag(text); });
    v->addWidget(tagsBox_);
    rebuildTags();

    // Terminal.
    v->addWidget(new QmSectionTitle(l.settingsTerminal(), false, nullptr, form));
    auto* persistence = new QmSelect<SessionPersistence>(
        persistence_,
        {{SessionPersistence::automatic, {l.persistenceAuto()}},
         {SessionPersistence::tmux, {l.persistenceTmux()}},
         {SessionPersistence::screen, {l.persistenceScreen()}},
         {SessionPersistence::none, {l.persistenceNone()}}},
        {}, false, form);
    // Set after construction because the callback needs the select itself. The four entries are
    // fixed, so refreshLists() leaves this select alone and its shown value is set here.
    persistence->setOnChanged([this, persistence](const SessionPersistence& value) {
        persistence_ = value;
        persistence->setValue(value);
        touch();
    });
    persistence->setObjectName(QStringLiteral("host-persistence"));
    v->addWidget(labelled(l.fieldPersistence(), persistence, form));
    auto* palette = new QmSelect<QString>(std::nullopt, {}, [this](const QString& id) {
        paletteId_ = nonEmpty(id);
        touch();
        refreshLists();
    }, false, form);
    palette->setObjectName(QStringLiteral("host-palette"));
    paletteSelect_ = palette;
    v->addWidget(labelled(l.fieldPalette(), palette, form));
    auto* snippet = new QmSelect<QString>(std::nullopt, {}, [this](const QString& id) {
        startupSnippetId_ = nonEmpty(id);
        touch();
        refreshLists();
    }, false, form);
    snippet->setObjectName(QStringLiteral("host-startup-snippet"));
    snippetSelect_ = snippet;
    v->addWidget(labelled(l.fieldStartupSnippet(), snippet, form));

    // Last session and kept sessions: a stored host only.
    storedBox_ = new QWidget(form);
    storedLayout_ = new QVBoxLayout(storedBox_);
    storedLayout_->setContentsMargins(0, 0, 0, 0);
    storedLayout_->setSpacing(12);
    storedLayout_->addWidget(new QmSectionTitle(l.colLastSession(), false, nullptr, storedBox_));
    kept_ = new QWidget(storedBox_);
    kept_->setObjectName(QStringLiteral("host-kept"));
    keptLayout_ = new QVBoxLayout(kept_);
    keptLayout_->setContentsMargins(0, 0, 0, 0);
    keptLayout_->setSpacing(4);
    storedLayout_->addWidget(kept_);
    v->addWidget(storedBox_);
    storedBox_->setVisible(host_ && !isNew_);
    return form;
}

// Switches between saved identity and own credentials. The values of the mode being left stay in
// their members and fields, so switching back brings them up again; validate() writes just those
// of the mode in use.
void HostEditor::setUseIdentity(bool use)
{
    // Choosing the present mode again must not mark the editor as changed.
    if (use == useIdentity_) {
        return;
    }
    useIdentity_ = use;
    static_cast<QmSegmented<bool>*>(credentials_)->setValue(use);
    rebuildCredentials();
    touch();
}

void HostEditor::rebuildCredentials()
{
    // The controls live on; only their place in the form changes.
    for (QWidget* w : credentialsBox_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        w->hide();
    }
    // Deletes the layout items and not the widgets, which are placed again below. clearLayout()
    // would be wrong here, as it also deletes the controls.
    while (QLayoutItem* item = credentialsLayout_->takeAt(0)) {
        delete item;
    }
    const AppLocalizations& l = l10n();
    auto place = [this](QWidget* w) {
        w->setParent(credentialsBox_);
        credentialsLayout_->addWidget(w);
        // Needed after the loop above has hidden the box's children; adding a widget to a layout
        // does not undo an explicit hide.
        w->show();
    };
    if (useIdentity_) {
        // On the first pass the select sits directly in the box and gets a labelled field around
        // it. Later passes find that field as its parent and reuse it, so switching modes back and
        // forth does not wrap it again.
        QWidget* field = identitySelect_->parentWidget() != nullptr && qobject_cast<QmField*>(identitySelect_->parentWidget())
                             ? identitySelect_->parentWidget()
                             : labelled(l.fieldIdentity(), identitySelect_, credentialsBox_);
        place(field);
        // The select was hidden by itself in buildForm(), and showing the field around it does not
        // cancel that.
        identitySelect_->show();
    } else {
        place(user_);
        place(password_);
        QWidget* field = keySelect_->parentWidget() != nullptr && qobject_cast<QmField*>(keySelect_->parentWidget())
                             ? keySelect_->parentWidget()
                             : labelled(l.fieldKey(), keySelect_, credentialsBox_);
        place(field);
        keySelect_->show();
        if (storedPassword_ != nullptr) {
            place(storedPassword_);
        }
    }
    // Applied whichever mode is shown, so the password field is in the right state when the user
    // switches to it.
    password_->setFieldEnabled(unlocked_);
    password_->setCopyable(unlocked_);
}

void HostEditor::rebuildTags()
{
    auto* wrap = static_cast<QmWrapLayout*>(tagsBox_->layout());
    // Taken out first, because clearLayout() deletes the widgets it finds and the input with its
    // text and callbacks is to be used again.
    tagInput_->setParent(nullptr);
    clearLayout(wrap);
    for (const QString& tag : tags_) {
        // Removing a tag ends in rebuildTags(), which discards the chip whose callback is still
        // running; this works because clearLayout() defers the deletion.
        auto* chip = new QmTag(tag, [this, tag] {
            QStringList next = tags_;
            next.removeAll(tag);
            tags_ = next;
            touch();
            rebuildTags();
        }, tagsBox_);
        chip->setObjectName(QStringLiteral("host-tag-") + tag);
        wrap->addWidget(chip);
    }
    tagInput_->setParent(tagsBox_);
    // Added after the chips, so the input stays at the end of the row.
    wrap->addWidget(tagInput_);
    tagInput_->show();
}

// Refills each select from the vault and then sets its value from the matching member, in that
// order, so that the value is looked up among the new entries. The first entry of each list has an
// empty id and means "none" or "default".
void HostEditor::refreshLists()
{
    const AppLocalizations& l = l10n();
    const std::shared_ptr<VaultRepository> vault = ref_.read(vaultProvider);
    const QmColors colors = qm(this).colors;

    QList<QmMenuItem<QString>> groups{{QString(), {l.groupNone()}}};
    bool groupFound = false;
    for (const GroupItem& g : GroupOps::sortedGroups(*vault)) {
        QmMenuEntry entry{g.label};
        if (g.color) {
            entry.icon = QmIcon::dot();
            entry.iconColor = groupColorOf(*g.color, colors);
        }
        groups.append({g.id, entry});
        groupFound = groupFound || (groupId_ && g.id == *groupId_);
    }
    auto* group = static_cast<QmSelect<QString>*>(groupSelect_);
    group->setItems(groups);
    // A group id that is not among the vault's groups is shown as no group. Just the display falls
    // back: groupId_ keeps its value, and a later refresh that finds the group shows it again.
    group->setValue(groupFound ? groupId_ : std::optional<QString>(QString()));

    QList<QmMenuItem<QString>> identities{{QString(), {l.optionNone()}}};
    for (const auto& identity : vault->allOf<IdentityItem>()) {
        // Reads as label and user name: an identity "Ops" for "root" becomes "Ops (root)", which
        // tells apart identities with like labels.
        identities.append({identity->id, {identity->label + QStringLiteral(" (") + identity->username + u')'}});
    }
    auto* identity = static_cast<QmSelect<QString>*>(identitySelect_);
    identity->setItems(identities);
    identity->setValue(identityId_);

    QList<QmMenuItem<QString>> keys{{QString(), {l.optionNone()}}};
    for (const auto& key : vault->allOf<SshKeyItem>()) {
        keys.append({key->id, {key->label + QStringLiteral(" · ") + algorithmLabel(key->algorithm)}});
    }
    auto* key = static_cast<QmSelect<QString>*>(keySelect_);
    key->setItems(keys);
    key->setValue(sshKeyId_);

    QList<QmMenuItem<QString>> palettes{{QString(), {l.paletteDefault()}}};
    for (const QmTerminalPalette& palette : terminalPalettes()) {
        palettes.append({palette.id, {palette.name}});
    }
    auto* palette = static_cast<QmSelect<QString>*>(paletteSelect_);
    palette->setItems(palettes);
    // No choice is shown through the empty id, which selects the default entry at the top of the
    // list.
    palette->setValue(paletteId_ ? paletteId_ : std::optional<QString>(QString()));

    QList<QmMenuItem<QString>> snippets{{QString(), {l.optionNone()}}};
    for (const auto& snippet : vault->allOf<SnippetItem>()) {
        snippets.append({snippet->id, {snippet->label}});
    }
    auto* snippet = static_cast<QmSelect<QString>*>(snippetSelect_);
    snippet->setItems(snippets);
    snippet->setValue(startupSnippetId_ ? startupSnippetId_ : std::optional<QString>(QString()));

    if (storedPassword_ != nullptr) {
        storedPassword_->setRevealable(unlocked_);
    }
    refreshKept();
    refreshDeviceNote();
}

// Fills the last session line and the list of kept sessions. It runs for sessions coming and going
// as well as on each refreshLists(), and does nothing for a host that is not stored.
void HostEditor::refreshKept()
{
    if (keptLayout_ == nullptr || !host_ || isNew_) {
        return;
    }
    if (lastSession_ == nullptr) {
        lastSession_ = new QmKeyValue(l10n().colLastSession(), relativeTime(l10n(), host_->lastConnectedAt), false, false,
                                      storedBox_);
        // Position 1 lies between the section title at 0 and the kept sessions. The line is made
        // once, on the first call with a stored host.
        storedLayout_->insertWidget(1, lastSession_);
    }
    // Emptied before the test below, so that a list which has become empty leaves nothing behind.
    clearLayout(keptLayout_);
    const std::vector<KeptSession> kept = keptSessions(handoffSources(ref_), host_->id);
    if (kept.empty()) {
        return;
    }
    const AppLocalizations& l = l10n();
    const int n = static_cast<int>(kept.size());
    QmButton* terminateAll = nullptr;
    // Ending them together is offered from two sessions on; for a single one it would do no more
    // than ending that one.
    if (n >= 2) {
        terminateAll = new QmButton(l.actionTerminateAll(), QmButtonVariant::secondary);
        terminateAll->setObjectName(QStringLiteral("kept-terminate-all"));
        terminateAll->setSmall(true);
        // The callback gets its own copy, as host_ is replaced when the editor saves.
        const HostItem host = *host_;
        terminateAll->setOnPressed([this, host] { terminateAllKeptSessions(this, ref_, host); });
    }
    auto* title = new QmSectionTitle(l.keptSessionsCount(n), false, terminateAll, kept_);
    title->setObjectName(QStringLiteral("kept-title"));
    keptLayout_->addWidget(title);
    for (const KeptSession& session : kept) {
        keptLayout_->addWidget(new KeptSessionRow(ref_, session, false, kept_));
    }
    keptLayout_->addWidget(new QmWrappedLabel(l.keptHint(), [](const Qm& t) { return t.type.smallMuted(); }, kept_));
}

// Shows at most one note, for a host that stands for another device of the account. Reachable with
// a relay path: none. Reachable without one: the hint about the missing relay. Not reachable: the
// offline hint.
void HostEditor::refreshDeviceNote()
{
    clearLayout(deviceNoteLayout_);
    if (!host_) {
        return;
    }
    const HandoffSources sources = handoffSources(ref_);
    const std::optional<DevicePresenceItem> presence = presenceOfHost(sources, host_->id);
    if (!presence) {
        return;
    }
    // The stored version is preferred over the one the form was opened with, because label and
    // paths may have changed since. The form's copy serves when the vault does not have the host.
    HostItem current = *host_;
    if (const auto stored = ref_.read(vaultProvider)->byId<HostItem>(host_->id)) {
        current = *stored;
    }
    const AppLocalizations& l = l10n();
    if (presence->reachableAt(sources.now)) {
        const std::vector<HostPath> paths = current.accessPaths();
        if (std::any_of(paths.begin(), paths.end(), [](const HostPath& p) { return isRelayAddress(p.address); })) {
            return;
        }
        deviceNoteLayout_->addWidget(
            noteRow(l.deviceHostNoRelayHint(current.label), QStringLiteral("device-host-no-relay-note"), deviceNote_));
        return;
    }
    deviceNoteLayout_->addWidget(
        noteRow(l.deviceHostOfflineHint(current.label), QStringLiteral("device-host-offline-note"), deviceNote_));
}

void HostEditor::refreshLocalHost()
{
    const std::shared_ptr<LocalShareActions> share = ref_.read(localShareProvider);
    // Keyed on this computer's own host id: the published one is empty while its SSH server is off.
    const std::optional<QString> localId = share ? std::optional<QString>(share->localHostId()) : std::nullopt;
    const bool shown = host_ && localId && *localId == host_->id;
    // The status row follows the sharing state itself; the block is rebuilt only when it comes or goes.
    if (shown == localHostShown_ && localId == shownLocalHostId_) {
        return;
    }
    localHostShown_ = shown;
    shownLocalHostId_ = localId;
    clearLayout(static_cast<QVBoxLayout*>(localHost_->layout()));
    localHost_->setVisible(shown);
    if (!shown) {
        return;
    }
    const AppLocalizations& l = l10n();
    auto* layout = static_cast<QVBoxLayout*>(localHost_->layout());
    layout->addWidget(new QmWrappedLabel(l.localHostManagedNote(), [](const Qm& t) { return t.type.smallMuted(); }, localHost_));
    layout->addWidget(new QmSectionTitle(l.localHostShareSection(), false, nullptr, localHost_));
    // Read from the sharing state at the moment of the call, so the answer follows later changes.
    // share is not null here, because the section is shown only when it supplied the local id.
    const auto multiplexed = [share] {
        const ActivePersistence m = share->info().value().multiplexer;
        return m == ActivePersistence::tmux || m == ActivePersistence::screen;
    };
    layout->addWidget(new LocalShareStatus(ref_, multiplexed, false, localHost_));
}

// Called on each change of a value. The first call renews the footer so that Save and the
// "unsaved" text appear; the following ones return at once, so typing does not rebuild the footer
// for each letter. save() clears the flag.
void HostEditor::touch()
{
    if (dirty_) {
        return;
    }
    dirty_ = true;
    rebuildFooter();
}

void HostEditor::addTag(const QString& text)
{
    // Tags are compared and stored trimmed and in lower case: "  Prod " becomes "prod" and is
    // ignored if "prod" is already there. In that case the typed text stays in the field.
    const QString tag = text.trimmed().toLower();
    if (tag.isEmpty() || tags_.contains(tag)) {
        return;
    }
    QStringList next = tags_;
    next.append(tag);
    tags_ = next;
    tagText_->setText(QString());
    rebuildTags();
    touch();
    // Comes last, because rebuildTags() has taken the input out of its parent and put it back,
    // which costs it the focus. The next tag can then be typed right away.
    tagInput_->focusEditor();
}

void HostEditor::addPath()
{
    // The new draft has a blank address, which validate() reports as required until it is filled
    // in.
    paths_.push_back(std::make_shared<PathDraft>());
    pathsSection_->rebuild();
    touch();
}

void HostEditor::removePath(const std::shared_ptr<PathDraft>& draft)
{
    if (paths_.size() <= 1) {
        return;
    }
    // Searched by pointer and not by content, so of two paths with the same text the intended one
    // is removed.
    const auto it = std::find(paths_.begin(), paths_.end(), draft);
    if (it == paths_.end()) {
        return;
    }
    paths_.erase(it);
    pathsSection_->rebuild();
    touch();
}

// The first path has a special part, as validate() copies it into the host's own address and port;
// moving another path to the top changes both.
void HostEditor::reorderPath(int from, int to)
{
    const int count = static_cast<int>(paths_.size());
    if (from < 0 || from >= count) {
        return;
    }
    std::shared_ptr<PathDraft> draft = paths_[static_cast<std::size_t>(from)];
    paths_.erase(paths_.begin() + from);
    // After the removal, count - 1 is the end of the list. With A, B, C, reorderPath(0, 2) leaves
    // B, C and then gives B, C, A.
    to = std::clamp(to, 0, count - 1);
    paths_.insert(paths_.begin() + to, std::move(draft));
    pathsSection_->rebuild();
    touch();
}

// Checks the whole form and builds the host from it. It does not stop at the first error, so that
// the faulty fields are marked together, and returns nothing if there was one.
std::optional<HostItem> HostEditor::validate()
{
    const AppLocalizations& l = l10n();
    const QString label = label_->text().trimmed();
    labelError_ = label.isEmpty() ? std::optional<QString>(l.requiredField()) : std::nullopt;
    bool failed = labelError_.has_value();
    std::vector<HostPath> paths;
    for (const auto& draft : paths_) {
        // "[::1]" is taken as typed but stored as the address it brackets: that is what is dialled
        // and what ssh takes.
        const QString typed = draft->address->text().trimmed();
        // The typed text is what gets checked, brackets included. Invalid text is kept as it is,
        // which separates an empty field from a wrong address below.
        const QString address = isValidHostAddress(typed) ? unbracketedAddress(typed) : typed;
        if (address.isEmpty()) {
            draft->addressError = l.requiredField();
        } else if (!isValidHostAddress(typed)) {
            draft->addressError = l.invalidHostAddress();
        } else {
            draft->addressError.reset();
        }
        bool ok = false;
        const int port = draft->port->text().trimmed().toInt(&ok);
        // "22" passes; "0" and "70000" are out of range, and "abc" leaves ok false. The error is
        // cleared here as soon as the port is right.
        draft->portError = ok && port >= 1 && port <= 65535 ? std::nullopt : std::optional<QString>(l.invalidPort());
        failed = failed || draft->addressError || draft->portError;
        // Paths with errors are added as well, which does no harm: the list is used only when
        // nothing has failed.
        paths.push_back(HostPath{draft->label->text().trimmed(), address, port});
    }
    const QString user = username_->text().trimmed();
    userError_.reset();
    // The user name matters only when the host carries its own credentials, and may be left blank.
    if (!useIdentity_ && !user.isEmpty() && !isValidUserName(user)) {
        userError_ = l.invalidUserName();
        failed = true;
    }
    refreshErrors();
    if (failed) {
        return std::nullopt;
    }
    // Starts from a default HostItem and not from host_, so a field that is not set below does not
    // carry over from the host being edited. A new field of the host needs a line here.
    HostItem out;
    // A host passed in keeps its id, even when it is new to the vault; a fresh id is made only
    // after the checks have passed.
    out.id = host_ ? host_->id : ref_.read(vaultProvider)->newId();
    out.updatedAt = nowUtc();
    out.label = label;
    out.address = paths.front().address;
    out.port = paths.front().port;
    if (paths.size() >= 2 || !paths.front().label.isEmpty()) {
        out.paths = paths;
    }
    out.groupId = groupId_;
    // The fields of the other mode stay unset, so saving with an identity removes a user name,
    // password and key that the host had, and the reverse.
    if (useIdentity_) {
        out.identityId = identityId_;
    } else {
        out.username = nonEmpty(user);
        // Not trimmed, unlike the other texts, since spaces can be part of a password.
        out.password = nonEmpty(passwordText_->text());
        out.sshKeyId = sshKeyId_;
    }
    out.tags = tags_;
    out.persistence = persistence_;
    out.terminalPaletteId = paletteId_;
    out.startupSnippetId = startupSnippetId_;
    out.lastConnectedAt = host_ ? host_->lastConnectedAt : std::nullopt;
    return out;
}

void HostEditor::refreshErrors()
{
    // An empty text clears the field's error. The errors of paths are kept in their drafts, where
    // the section reads them.
    name_->setError(labelError_.value_or(QString()));
    user_->setError(userError_.value_or(QString()));
    pathsSection_->refreshErrors();
}

QCoro::Task<> HostEditor::save()
{
    const std::optional<HostItem> built = validate();
    // With errors the editor stays open and shows them, as validate() has already marked the
    // fields.
    if (!built || !callbacks_.save) {
        co_return;
    }
    const HostItem host = *built;
    // The host as this form read it: a version stored meanwhile is kept, not written over.
    const std::optional<HostItem> editedFrom = isNew_ ? std::nullopt : host_;
    QPointer<HostEditor> self(this);
    // Copied into the coroutine, because the editor and its callbacks_ may be destroyed while the
    // save is running.
    const auto callback = callbacks_.save;
    QCoro::Task<> saving = callback(host, editedFrom);
    co_await saving;
    // If the editor was closed or hidden meanwhile, the host has been saved but there is no view
    // to bring up to date.
    if (!self || !self->isVisible()) {
        co_return;
    }
    // From now on the editor stands for the stored host: a second save updates it, never adds one.
    const bool retitle = isNew_ || !host_ || host_->label != host.label || host_->address != host.address ||
                         host_->port != host.port;
    host_ = host;
    isNew_ = false;
    // Cleared before either rebuild, so the footer comes back without the mark for unsaved
    // changes.
    dirty_ = false;
    if (retitle) {
        buildFrame();
        // For a host that was new until now, earlier calls returned early; this one adds the
        // session line.
        refreshKept();
    } else {
        rebuildFooter();
    }
}

// Asks first and then calls the owner's callback with a copy of the host. The editor can disappear
// during the question, so it is tested before callbacks_ is read, and nothing of it is used after
// that.
QCoro::Task<> HostEditor::deleteHost()
{
    if (!host_ || isNew_ || !callbacks_.remove) {
        co_return;
    }
    const HostItem host = *host_;
    const AppLocalizations& l = l10n();
    QPointer<HostEditor> self(this);
    const bool confirmed = co_await confirmQm(this, l.actionCancel(), l.actionDelete(), l.deleteConfirm(outsideLine(host.label)));
    if (!confirmed || !self) {
        co_return;
    }
    const auto callback = callbacks_.remove;
    QCoro::Task<> removing = callback(host);
    co_await removing;
}

namespace {

// Runs a user action; a failure becomes a toast over the view while it is shown.
QCoro::Task<> reportFailures(QPointer<QWidget> view, std::function<QCoro::Task<>()> action)
{
    // The action is a by-value parameter and so stays alive in this coroutine, together with its
    // captures, until the work it started has finished.
    QCoro::Task<> running = action();
    // The empty callback is the success case, which is not announced here. A failure reaches the
    // user as text, so callers like runSave() need not wait for the task.
    auto settling = settle([view] { return stillShown(view); }, std::move(running), [] {},
                           [view](const Failure& failure) { QmToasts::show(view, failureText(kitL10n(view), failure)); });
    co_await settling;
}

} // namespace

void HostEditor::runSave()
{
    reportFailures(this, [this]() { return save(); });
}

void HostEditor::runDelete()
{
    reportFailures(this, [this]() { return deleteHost(); });
}

void HostEditor::runConnect()
{
    // Connects to the host as last read or saved; unsaved changes in the form do not count.
    if (!host_ || !callbacks_.connect) {
        return;
    }
    const HostItem host = *host_;
    // Host and callback are copied, so that connecting can go on if the editor is closed by it.
    const auto callback = callbacks_.connect;
    reportFailures(this, [callback, host]() { return callback(host); });
}

void HostEditor::onVaultStatus(VaultStatus status)
{
    // Unlocking gives back the password controls. Locking disables them and then, the first time,
    // clears the secrets and asks to be closed.
    unlocked_ = status == VaultStatus::unlocked;
    password_->setFieldEnabled(unlocked_);
    password_->setCopyable(unlocked_);
    if (storedPassword_ != nullptr) {
        storedPassword_->setRevealable(unlocked_);
    }
    if (unlocked_ || closedByLock_) {
        return;
    }
    // A locked vault takes its secrets with it: nothing typed or stored stays on screen.
    closedByLock_ = true;
    // Cleared before closed() is emitted, because the owner's handler decides what happens to the
    // editor from there on.
    passwordText_->setText(QString());
    if (storedPassword_ != nullptr) {
        storedPassword_->setValue(std::nullopt);
    }
    Q_EMIT closed();
}

bool HostEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (password_ != nullptr && watched == password_->editor() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Copy and cut both go to the field's own copy, and cut leaves the text in place. With a
        // locked vault nothing is copied, but the key is still swallowed, so the line edit's
        // built-in shortcut does not run.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)) {
            if (unlocked_) {
                password_->copy();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qm

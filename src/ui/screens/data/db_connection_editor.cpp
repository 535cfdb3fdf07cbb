/*
 * Fills in, tries out and stores a database connection from a sheet. The form copies its starting
 * values into controllers and plain fields, and validate() turns them back into an item for both
 * saving and testing. It writes nothing to the vault itself: it emits the item, the route closes
 * with it, and the coroutine that opened the sheet stores it. A test opens a detached session and
 * closes it again, with its progress held in one state that setTest() shows. Widgets can go while
 * a coroutine waits, so guarded pointers are checked before further use.
 */
#include "ui/screens/data/db_connection_editor.h"
#include "ui/screens/data/db_cross_fade.h"

#include "core/utc_time.h"
#include "l10n/generated/app_localizations.h"
#include "ui/screens/common/edited_item_save.h"
#include "ui/kit/qm_accessible.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/rail_icons.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// Without a base the form starts on mysql, so the port starts at 3306, the usual MySQL port. The
// two starting values belong together: a change of one needs the other.
QString portOf(const std::optional<DbConnectionItem>& base)
{
    return base ? QString::number(base->port) : QStringLiteral("3306");
}

} // namespace

// An item means editing and a templateItem means copying; the item wins when both are given. Only
// the item is kept, so a copy counts as new: it gets the title of a new connection and a fresh id.
// The build order matters: refreshHosts() needs via_, rebuildTags() needs tagRow_, and the vault
// listener comes last because its callback uses via_.
DbConnectionEditor::DbConnectionEditor(providers::ProviderContainer& container, std::optional<DbConnectionItem> item,
                                       std::optional<DbConnectionItem> templateItem, QWidget* parent)
    : QWidget(parent), container_(container), item_(std::move(item))
{
    setObjectName(QStringLiteral("db-editor"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const std::optional<DbConnectionItem> base = item_ ? item_ : templateItem;
    QString label;
    if (item_) {
        label = item_->label;
    } else if (templateItem) {
        // A template labelled "shop" starts as "shop (copie)". The other values, password and tags
        // included, come over unchanged through base.
        label = templateItem->label + QString::fromUtf8(kDbCopySuffix);
    }
    engine_ = base ? base->engine : DbEngine::mysql;
    viaHostId_ = base ? base->viaHostId : std::nullopt;
    tls_ = base && base->tls;
    tags_ = base ? base->tags : QStringList();
    // The texts live in these controllers, not in the fields. As children of the editor they are
    // there for as long as validate() can be called.
    name_ = new QmTextController(label, this);
    host_ = new QmTextController(base ? base->host : QStringLiteral("127.0.0.1"), this);
    port_ = new QmTextController(portOf(base), this);
    user_ = new QmTextController(base ? base->username : QString(), this);
    password_ = new QmTextController(base ? base->password : QString(), this);
    database_ = new QmTextController(base ? base->database.value_or(QString()) : QString(), this);
    tag_ = new QmTextController(QString(), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QmSheetHeader(title(), l10n.dataCloudNote(), [this] { Q_EMIT cancelled(); }, {}, this);
    layout->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(20, 12, 20, 16);
    form->setSpacing(12);

    // Opened, the sheet has the keyboard on its first field rather than on its frame.
    nameField_ = field(QStringLiteral("db-label"), l10n.fieldName(), name_, false, true);
    // field() makes the input a child of the editor; this moves it into the content that scrolls.
    nameField_->setParent(body);
    form->addWidget(nameField_);
    if (!item_) {
        // Done only for a new or copied connection. The call is queued, so it runs from the event
        // loop after the constructor has finished, and the guarded pointer covers a sheet that is
        // gone by then.
        QPointer<QmTextField> focus(nameField_);
        QMetaObject::invokeMethod(this, [focus] {
            if (focus) {
                focus->focusEditor();
            }
        }, Qt::QueuedConnection);
    }
    // Typing takes the error away without checking the new text; the next check comes with Save or
    // Test.
    nameField_->setOnChanged([this](const QString&) { nameField_->setError(QString()); });

    auto* engineChoice = new QmSegmented<DbEngine>(
        {DbEngine::mysql, DbEngine::mariadb, DbEngine::postgres}, engine_,
        {dbEngineDisplayName(DbEngine::mysql), dbEngineDisplayName(DbEngine::mariadb), dbEngineDisplayName(DbEngine::postgres)},
        [this](const DbEngine& engine) { setEngine(engine); }, body);
    engineChoice->setObjectName(QStringLiteral("db-engine"));
    engineChoice->setAccessibleName(l10n.dataEngine());
    // Kept as a base pointer, so setEngine() has to cast it back to QmSegmented<DbEngine>. The
    // cast is not checked at run time: a new value type here must be changed there too. The same
    // goes for via_ and its QmSelect<QString>.
    engineChoice_ = engineChoice;
    form->addWidget(new QmField(l10n.dataEngine(), engineChoice, std::nullopt, body));

    auto* address = new QHBoxLayout;
    address->setSpacing(10);
    hostField_ = field(QStringLiteral("db-host"), l10n.dataHost(), host_, true);
    hostField_->setParent(body);
    hostField_->setOnChanged([this](const QString&) { hostField_->setError(QString()); });
    portField_ = field(QStringLiteral("db-port"), l10n.dataPort(), port_, true);
    portField_->setParent(body);
    // Digits alone still allow an empty port or 70000, so validate() checks the range as well.
    portField_->setInputFormatters(digitsOnly());
    portField_->setKeyboardType(QmKeyboardType::number);
    portField_->setOnChanged([this](const QString&) {
        // From the first edit on, setEngine() leaves the port alone, so a port typed by hand
        // survives a change of engine.
        portEdited_ = true;
        portField_->setError(QString());
    });
    // Host and port share the width 3 to 1: of 410 pixels, 10 go to the gap, 300 to the host and
    // 100 to the port, as far as their minimum widths allow.
    address->addWidget(hostField_, 3);
    address->addWidget(portField_, 1);
    form->addLayout(address);

    userField_ = field(QStringLiteral("db-username"), l10n.dataFieldUser(), user_, true);
    userField_->setParent(body);
    userField_->setAutofillHints({QStringLiteral("username")});
    userField_->setOnChanged([this](const QString&) { userField_->setError(QString()); });
    form->addWidget(userField_);
    QmTextField* password = field(QStringLiteral("db-password"), l10n.dataFieldPassword(), password_, false);
    password->setParent(body);
    password->setObscure(true);
    password->setAutofillHints({QStringLiteral("password")});
    form->addWidget(password);
    QmTextField* database = field(QStringLiteral("db-database"), l10n.dataDatabase(), database_, true);
    database->setParent(body);
    database->setNote(l10n.dataDatabaseHelper());
    form->addWidget(database);

    form->addWidget(new QmSectionTitle(l10n.dataTunnel(), false, nullptr, body));
    // The select works on plain strings, so an empty id stands for "no tunnel" and is turned into
    // nullopt on the way out. It starts without entries; refreshHosts() fills it.
    auto* via = new QmSelect<QString>(viaHostId_.value_or(QString()), {}, [this](const QString& id) {
        setViaHost(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    }, false, body);
    via->setObjectName(QStringLiteral("db-via"));
    via->setAccessibleName(l10n.dataTunnel());
    via->setPlaceholder(l10n.dataNoTunnel());
    via_ = via;
    form->addWidget(new QmField(l10n.dataTunnel(), via, l10n.dataTunnelHelper(), body));
    refreshHosts();

    tlsSwitch_ = new QmSwitch(tls_, [this](bool on) { setTls(on); }, l10n.dataTls(), std::nullopt, body);
    tlsSwitch_->setObjectName(QStringLiteral("db-tls"));
    form->addWidget(tlsSwitch_);

    form->addWidget(new QmSectionTitle(l10n.fieldTags(), false, nullptr, body));
    tagRow_ = new QWidget(body);
    new QmWrapLayout(tagRow_, 4, Qt::AlignLeft | Qt::AlignVCenter);
    form->addWidget(tagRow_);
    rebuildTags();
    form->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 10, 20, 14);
    row->setSpacing(8);
    test_ = new QmButton(l10n.dataTestConnection(), QmButtonVariant::secondary, footer);
    test_->setObjectName(QStringLiteral("db-test"));
    test_->setIcon(QmIcons::bolt());
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    test_->setOnPressed([this] { runTest(); });
    row->addWidget(test_);
    // The colour follows testState_ at the moment the style is asked for, so setTest() has to
    // update the label after changing the state. Idle and running would give the danger colour
    // too, but they come without a message.
    message_ = new QmClampedLabel(QString(), [this](const Qm& t) {
        QmTextStyle style = t.type.small();
        style.color = testState_ == TestState::ok ? t.colors.success : t.colors.danger;
        return style;
    }, 2, footer);
    message_->setObjectName(QStringLiteral("db-test-message"));
    row->addWidget(message_, 1);
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::secondary, footer);
    cancel->setObjectName(QStringLiteral("db-cancel"));
    cancel->setOnPressed([this] { Q_EMIT cancelled(); });
    row->addWidget(cancel);
    auto* saving = new QmButton(l10n.actionSave(), QmButtonVariant::primary, footer);
    saving->setObjectName(QStringLiteral("db-save"));
    saving->setOnPressed([this] { save(); });
    row->addWidget(saving);
    layout->addWidget(footer);

    // Hosts can change while the form is open, so each new vault revision fills the tunnel list
    // again. The subscription is a member and lasts as long as the editor.
    vaultChanges_ = container_.listen(vaultRevisionProvider, [this](const auto&, const auto&) { refreshHosts(); });
}

DbConnectionEditor::~DbConnectionEditor() = default;

QString DbConnectionEditor::title() const
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    return item_ ? l10n.dataEditConnection() : l10n.dataNewConnection();
}

QmTextField* DbConnectionEditor::field(const QString& key, const QString& label, QmTextController* text, bool mono, bool autofocus)
{
    auto* input = new QmTextField(mono, autofocus, this);
    input->setObjectName(key);
    input->setController(text);
    input->setLabel(label);
    input->setAccessibleName(label);
    return input;
}

// Replaces the whole list and then selects the current id again. It only shows viaHostId_ and
// never changes it, so a vault change cannot alter what the form will save.
void DbConnectionEditor::refreshHosts()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QList<QmMenuItem<QString>> items;
    items.append({QString(), QmMenuEntry{l10n.dataNoTunnel(), RailIcons::globe()}});
    auto hosts = container_.read(vaultProvider)->allOf<HostItem>();
    // Sorted without regard to case, so "alpha" comes before "Beta". Hosts whose labels differ
    // only in case keep the order the vault gave them.
    std::stable_sort(hosts.begin(), hosts.end(), [](const auto& a, const auto& b) { return a->label.toLower() < b->label.toLower(); });
    for (const auto& host : hosts) {
        QmMenuEntry entry{host->label, RailIcons::computer()};
        // A host without a user name shows as "@" followed by its address.
        entry.detail = host->username.value_or(QString()) + QLatin1Char('@') + host->address;
        items.append({host->id, entry});
    }
    auto* select = static_cast<QmSelect<QString>*>(via_);
    select->setItems(items);
    select->setValue(viaHostId_.value_or(QString()));
}

// Empties the row and lays it out again from tags_: one chip per tag, then the input. The input is
// made on the first call and reused afterwards, so it keeps its controller and callbacks across
// rebuilds.
void DbConnectionEditor::rebuildTags()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QLayout* flow = tagRow_->layout();
    while (flow->count() > 0) {
        QLayoutItem* entry = flow->takeAt(0);
        if (QWidget* widget = entry->widget(); widget != nullptr && widget != tagInput_) {
            widget->hide();
            // A chip's own remove callback leads here, so the chip must live until that callback
            // has returned. It is hidden now and deleted from the event loop; deleting the layout
            // item does not delete the widget.
            widget->deleteLater();
        }
        delete entry;
    }
    // The chips and the input live inside the editor, which is there for each of their taps.
    for (const QString& tag : tags_) {
        auto* chip = new QmTag(tag, [this, tag] { removeTag(tag); }, tagRow_);
        chip->setObjectName(QStringLiteral("db-tag-") + tag);
        flow->addWidget(chip);
    }
    if (tagInput_ == nullptr) {
        tagInput_ = new QmTextField(false, false, tagRow_);
        tagInput_->setObjectName(QStringLiteral("db-tag-input"));
        tagInput_->setController(tag_);
        tagInput_->setHint(l10n.actionAddTag());
        tagInput_->setAccessibleName(l10n.actionAddTag());
        tagInput_->setSmall(true);
        tagInput_->setFixedWidth(170);
        tagInput_->setOnSubmitted([this](const QString&) { addTag(); });
        auto* add = new QmIconButton(QmIcons::plus(), l10n.actionAddTag(), tagInput_);
        add->setObjectName(QStringLiteral("db-tag-add"));
        add->setSize(24);
        add->setOnPressed([this] { addTag(); });
        tagInput_->setSuffix(add);
    }
    flow->addWidget(tagInput_);
}

void DbConnectionEditor::setEngine(DbEngine engine)
{
    engine_ = engine;
    static_cast<QmSegmented<DbEngine>*>(engineChoice_)->setValue(engine);
    // The default port follows the engine until the user edits the port. For example, going from
    // mysql to postgres replaces the text with the default of postgres, but a port typed before
    // stays.
    if (!portEdited_) {
        // Set through the controller: not the user's edit, so the port stays "not edited".
        port_->setText(QString::number(dbDefaultPort(engine)));
        portEdited_ = false;
    }
    // An earlier result was got with the previous engine, so it is taken off the screen.
    setTest(TestState::idle, std::nullopt);
}

void DbConnectionEditor::setViaHost(std::optional<QString> hostId)
{
    viaHostId_ = std::move(hostId);
    static_cast<QmSelect<QString>*>(via_)->setValue(viaHostId_.value_or(QString()));
    setTest(TestState::idle, std::nullopt);
}

void DbConnectionEditor::setTls(bool tls)
{
    tls_ = tls;
    tlsSwitch_->setValue(tls);
}

void DbConnectionEditor::addTag()
{
    const QString tag = tag_->text().trimmed();
    // Blank input and a tag that is already there change nothing, and the typed text stays. The
    // comparison is exact: "prod" and "Prod" are two tags, while " prod " is trimmed and counts as
    // "prod".
    if (tag.isEmpty() || tags_.contains(tag)) {
        return;
    }
    tags_.append(tag);
    tag_->setText(QString());
    rebuildTags();
}

void DbConnectionEditor::removeTag(const QString& tag)
{
    tags_.removeAll(tag);
    rebuildTags();
}

// Works out all four errors before setting them, so one press marks each wrong field and also
// clears those that are right by now. It stores nothing, but for a new connection each successful
// call takes another id: a tested item and the one saved after it do not share theirs.
std::optional<DbConnectionItem> DbConnectionEditor::validate()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    bool parsed = false;
    const int port = port_->text().trimmed().toInt(&parsed);
    const QString required = l10n.requiredField();
    const QString nameError = name_->text().trimmed().isEmpty() ? required : QString();
    const QString hostError = host_->text().trimmed().isEmpty() ? required : QString();
    const QString userError = user_->text().trimmed().isEmpty() ? required : QString();
    // An empty port fails to parse, 0 and 70000 are out of range, and 1 and 65535 are the
    // outermost values that pass.
    const QString portError = !parsed || port < 1 || port > 65535 ? l10n.invalidPort() : QString();
    nameField_->setError(nameError);
    hostField_->setError(hostError);
    userField_->setError(userError);
    portField_->setError(portError);
    if (!nameError.isEmpty() || !hostError.isEmpty() || !userError.isEmpty() || !portError.isEmpty()) {
        return std::nullopt;
    }
    DbConnectionItem item;
    // An edited connection keeps its id, so storing it replaces the old version rather than adding
    // a second one.
    item.id = item_ ? item_->id : container_.read(vaultProvider)->newId();
    item.updatedAt = nowUtc();
    item.label = name_->text().trimmed();
    item.engine = engine_;
    item.host = host_->text().trimmed();
    item.port = port;
    item.username = user_->text().trimmed();
    // The password is the one text taken as typed, since spaces at its ends can be part of it.
    item.password = password_->text();
    const QString database = database_->text().trimmed();
    // A blank database name becomes nullopt, so the item tells "none given" apart from a name.
    item.database = database.isEmpty() ? std::nullopt : std::optional<QString>(database);
    item.viaHostId = viaHostId_;
    item.tls = tls_;
    item.tags = tags_;
    return item;
}

void DbConnectionEditor::save()
{
    std::optional<DbConnectionItem> item = validate();
    if (item) {
        Q_EMIT saved(*item);
    }
}

// Tries the form's values as they are now, without saving them. The item, manager and session are
// held in the coroutine's own variables, so the attempt can finish and close its session even when
// the sheet is closed meanwhile.
QCoro::Task<> DbConnectionEditor::runTest()
{
    // A second press during a test does nothing; the first attempt goes on.
    if (testState_ == TestState::running) {
        co_return;
    }
    const std::optional<DbConnectionItem> item = validate();
    if (!item) {
        co_return;
    }
    // The button takes no focus while it runs: the editor holds the keyboard meanwhile (else it
    // falls to the page under the sheet) and gives it back to the button when the answer is in.
    const bool focused = test_->hasFocus();
    if (focused) {
        setFocus(Qt::OtherFocusReason);
    }
    setTest(TestState::running, std::nullopt);
    const QPointer<DbConnectionEditor> self(this);
    const std::shared_ptr<DbManager> manager = container_.read(dbManagerProvider);
    bool ready = false;
    std::optional<QString> error;
    if (manager) {
        DbSessionPtr session = manager->detachedSession(*item);
        co_await session->open();
        // State and error are read before close(), while they still tell how opening went.
        ready = session->state() == DbSessionState::ready;
        error = session->error();
        co_await session->close();
    } else {
        // A bundle without the database client (the program always has one).
        error = AppLocalizations::of(this).dataDemoUnavailable();
    }
    // The editor may have been destroyed during either wait. Up to here only local variables are
    // used; members are touched only after this check.
    if (!self) {
        co_return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(self);
    if (ready) {
        self->setTest(TestState::ok, l10n.dataTestOk());
    } else {
        // A failure without a text of its own gets the general message, so a failed test is never
        // shown without words.
        self->setTest(TestState::failed, error.value_or(l10n.dataConnectionFailed()));
    }
    QWidget* now = QApplication::focusWidget();
    // The button takes the keyboard back only if it had it before and nobody has moved it since:
    // focus is nowhere, on the editor, or on something around it. A user who went on to the host
    // field stays there.
    if (focused && self->test_->isVisible() && (now == nullptr || now == self || now->isAncestorOf(self))) {
        self->test_->setFocus(Qt::OtherFocusReason);
    }
    // The outcome is read out after the button is heard taking the keyboard back.
    announceAccessibleAlertWhenSettled(self->message_);
}

// The one place where state, message, icon and busy mark change, which keeps them in step. Going
// from idle to running has no message before or after, so nothing fades.
void DbConnectionEditor::setTest(TestState state, std::optional<QString> message)
{
    const bool changed = message != testMessage_;
    // The old message fades out as the new one fades in.
    const QPixmap before = changed ? dbFadeSnapshot(message_, kMessageFadeMs) : QPixmap();
    testState_ = state;
    testMessage_ = std::move(message);
    test_->setBusy(state == TestState::running);
    switch (state) {
    case TestState::ok: test_->setIcon(QmIcons::check()); break;
    case TestState::failed: test_->setIcon(QmIcons::alert()); break;
    default: test_->setIcon(QmIcons::bolt()); break;
    }
    message_->setText(testMessage_.value_or(QString()));
    message_->setAccessibleName(testMessage_.value_or(QString()));
    message_->update();
    if (changed) {
        dbCrossFadeFrom(message_, before, kMessageFadeMs);
    }
}

void openDataManager(QWidget* context, providers::ProviderContainer& container)
{
    // The context serves only as a check here: a page that is gone or hidden no longer switches
    // the screen.
    if (context == nullptr || !context->isVisible()) {
        return;
    }
    container.notifier(navProvider).openData(std::nullopt);
}

// Waits for the sheet, then stores what it returned. The items are taken by value because the
// coroutine runs on after its caller has returned; the container is a reference and must outlive
// the whole run.
QCoro::Task<std::optional<DbConnectionItem>> editDbConnection(QWidget* context, providers::ProviderContainer& container,
                                                              std::optional<DbConnectionItem> item,
                                                              std::optional<DbConnectionItem> templateItem)
{
    const QPointer<QWidget> caller(context);
    providers::ProviderContainer* ref = &container;
    QmRouteBuilder builder = [ref, item, templateItem](QmRoute& route) -> QWidget* {
        auto* editor = new DbConnectionEditor(*ref, item, templateItem, &route);
        QmRoute* owner = &route;
        // Closing without a value makes the awaited result empty, and then nothing is stored. The
        // route is the context object of both connections, so they end with it.
        QObject::connect(editor, &DbConnectionEditor::cancelled, owner, [owner] { owner->pop(); });
        QObject::connect(editor, &DbConnectionEditor::saved, owner, [owner](const DbConnectionItem& saved) { owner->pop(saved); });
        return editor;
    };
    QmSheetOptions options;
    options.width = 460;
    const QWidget* window = context != nullptr ? context->window() : nullptr;
    // A window 720 pixels wide or more gets the sheet at its right side, a narrower one at the
    // bottom. Without a window it is the bottom too.
    options.side = window != nullptr && window->width() >= 720 ? QmSheetSide::right : QmSheetSide::bottom;
    auto asking = showQmSheet<DbConnectionItem>(context, builder, options);
    const std::optional<DbConnectionItem> saved = co_await asking;
    if (!saved) {
        co_return std::nullopt;
    }
    const DbConnectionItem stored = *saved;
    const std::shared_ptr<VaultRepository> vault = container.read(vaultProvider);
    const std::shared_ptr<DbManager> manager = container.read(dbManagerProvider);
    // Saved over the connection as this form read it: a version stored meanwhile is kept.
    QCoro::Task<EditSaveResult> saving = saveEditedItem(nullptr, vault, stored, item);
    const EditSaveResult found = co_await saving;
    // Only a connection that already has a session is handed to the manager again; for others no
    // session is asked for.
    if (manager && manager->sessionOf(stored.id)) {
        // The next connect uses the saved settings.
        manager->sessionFor(stored);
    }
    // The item is stored by now. If the page that asked is gone or hidden, only the message is
    // left out.
    if (caller && caller->isVisible()) {
        if (found.keptOtherVersion()) {
            tellKeptVersion(caller, found);
        } else {
            QmToasts::show(caller, AppLocalizations::of(caller).dataConnectionSaved());
        }
    }
    co_return stored;
}

// The context is used only before the first wait, so it need not live longer than the question.
// The item is a copy for the same reason: its id is needed after the waits.
QCoro::Task<bool> deleteDbConnection(QWidget* context, providers::ProviderContainer& container, DbConnectionItem item)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto asking = confirmQm(context, l10n.actionCancel(), l10n.actionDelete(), l10n.dataDeleteConnection(),
                            l10n.dataDeleteConnectionBody(item.label), true);
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return false;
    }
    const std::shared_ptr<VaultRepository> vault = container.read(vaultProvider);
    if (const std::shared_ptr<DbManager> manager = container.read(dbManagerProvider)) {
        // Closing is awaited before the removal, so the session is dealt with while its connection
        // is still in the vault.
        co_await manager->closeSession(item.id);
    }
    co_await vault->remove(item.id);
    co_return true;
}

} // namespace qm

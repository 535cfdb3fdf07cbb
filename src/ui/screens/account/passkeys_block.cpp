/*
 * Shows the account's passkeys and changes them through PasskeyActions. The first show event
 * starts load(), which fills passkeys_; add(), rename() and remove() first ask in a dialog, then
 * hand their call to run(), which keeps busy_ set for its length and turns a failure into
 * message_. The coroutines change the fields, and refresh() redraws the list, the add button and
 * the error line from them. Since the block can be destroyed during a co_await, the coroutines
 * hold a weak_ptr to alive_ and check it before touching a member again.
 */
#include "ui/screens/account/passkeys_block.h"

#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/error_text.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/account/account_kit.h"
#include "ui/screens/common/passkey_sign_in_button.h"
#include "ui/screens/common/social_sign_in_block.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// The name prompt: pops the field's text when saved.
class PasskeyRenameForm : public QWidget {
public:
    PasskeyRenameForm(const QString& current, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("passkey-rename"));
        const AppLocalizations& l10n = kitL10n(parent);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 20);
        column->setSpacing(12);
        auto* title = new QmWrappedLabel(l10n.passkeyRenameTitle(), [](const Qm& t) { return t.type.title(); }, this);
        title->setAccessibleName(l10n.passkeyRenameTitle());
        column->addWidget(title);
        field_ = new QmTextField(false, true, this);
        field_->setObjectName(QStringLiteral("passkey-rename-field"));
        field_->setLabel(l10n.passkeyNameLabel());
        field_->setMaxLines(1);
        field_->controller()->setText(current);
        // Submitting the field takes the same path as the Save button, so both give the dialog the
        // same result.
        field_->setOnSubmitted([this](const QString&) { save(); });
        field_->editor()->setAccessibleName(l10n.passkeyNameLabel());
        column->addWidget(field_);
        auto* footer = new QWidget(this);
        auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
        auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, footer);
        cancel->setObjectName(QStringLiteral("passkey-rename-cancel"));
        // Pops without a value, which rename() sees as an empty optional and takes as no change.
        cancel->setOnPressed([this] { QmRoute::popFrom(this); });
        auto* ok = new QmButton(l10n.actionSave(), QmButtonVariant::secondary, footer);
        ok->setObjectName(QStringLiteral("passkey-rename-save"));
        ok->setOnPressed([this] { save(); });
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        column->addWidget(footer);
    }

private:
    // The any must hold a QString, the type that rename() names in showQmDialog. The text goes out
    // as typed; rename() trims it and drops an empty or unchanged name.
    void save() { QmRoute::popFrom(this, std::any(field_->text())); }
    QmTextField* field_ = nullptr;
};

} // namespace

// Builds the fixed parts once; the rows inside list_ are left to refresh(), which makes them anew
// each time. Without passkey actions the block is hidden and load() does nothing.
PasskeysBlock::PasskeysBlock(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), actions_(container.read(passkeyActionsProvider))
{
    setObjectName(QStringLiteral("passkeys-block"));
    const AppLocalizations& l10n = kitL10n(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new QmSectionTitle(l10n.passkeysTitle(), false, nullptr, this));
    column->addWidget(new QmWrappedLabel(l10n.passkeysBody(), [](const Qm& t) { return t.type.smallMuted(); }, this));
    list_ = new QWidget(this);
    list_->setObjectName(QStringLiteral("passkeys-list"));
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    column->addWidget(list_);
    add_ = new QmButton(l10n.actionAddPasskey(), QmButtonVariant::secondary, this);
    add_->setObjectName(QStringLiteral("passkey-add"));
    add_->setIcon(QmIcons::plus());
    add_->setSmall(!qm(parent ? parent : this).type.touch());
    // Kept for the block's life: refresh() shows it busy while a passkey is made.
    add_->setOnPressed([this] { add(); });
    auto* addRow = new QHBoxLayout();
    addRow->addWidget(add_);
    addRow->addStretch(1);
    column->addLayout(addRow);
    messageLabel_ = new QmWrappedLabel(QString(), accountErrorStyle, this);
    messageLabel_->setObjectName(QStringLiteral("passkeys-error"));
    column->addWidget(messageLabel_);
    setVisible(actions_ != nullptr);
    // Needs list_, add_ and messageLabel_ to exist, so it comes last. With passkeys_ still unset
    // it shows the syncing text.
    refresh();
}

// Once alive_ goes with the block, the weak_ptrs held by suspended coroutines expire, which is
// what keeps them from using a destroyed this.
PasskeysBlock::~PasskeysBlock()
{
    *alive_ = false;
}

void PasskeysBlock::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget is shown again; loaded_ limits the fetch to the
    // first one.
    if (!loaded_) {
        loaded_ = true;
        // After the first frame.
        QTimer::singleShot(0, this, [this] { load(); });
    }
}

// Fetches the list and stores it; loading_ turns away a second call while one is running.
QCoro::Task<> PasskeysBlock::load()
{
    if (!actions_ || loading_) {
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    loading_ = true;
    ++loads_;
    auto listing = actions_->list();
    // On a failure passkeys_ stays unset, so refresh() shows the network message and not the text
    // for an account without passkeys.
    auto settling = settle(
        alive, std::move(listing),
        [this](std::vector<AccountPasskey> got) {
            passkeys_ = std::move(got);
            loadFailed_ = false;
        },
        [this](const Failure&) { loadFailed_ = true; });
    const bool shown = co_await settling;
    // False means that the block went away meanwhile, so not even loading_ may be written.
    if (!shown) {
        co_return;
    }
    loading_ = false;
    refresh();
}

// Redraws everything that changes from the fields alone. The list has three states: passkeys_
// unset (still loading, or failed), set but empty, and set with one row per passkey.
void PasskeysBlock::refresh()
{
    const AppLocalizations& l10n = kitL10n(this);
    QVBoxLayout* layout = clearedHolder(list_);
    if (!passkeys_) {
        auto* state = new QmWrappedLabel(loadFailed_ ? l10n.accountNetwork() : l10n.syncSyncing(),
                                         [](const Qm& t) { return t.type.smallMuted(); }, list_);
        state->setObjectName(QStringLiteral("passkeys-state"));
        layout->addWidget(state);
    } else if (passkeys_->empty()) {
        auto* empty = new QmWrappedLabel(l10n.passkeysEmpty(), [](const Qm& t) { return t.type.smallMuted(); }, list_);
        empty->setObjectName(QStringLiteral("passkeys-empty"));
        layout->addWidget(empty);
    } else {
        for (const AccountPasskey& passkey : *passkeys_) {
            auto* row = new AccountRuledRow(list_);
            row->setObjectName(QStringLiteral("passkey-") + passkey.id);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 8, 0, 8);
            line->setSpacing(10);
            line->addWidget(new QmIconView(AccountIcons::key(), 18, row, qmTint(&QmColors::inkMuted)));
            auto* texts = new QVBoxLayout();
            texts->setSpacing(2);
            auto* nameLine = new QHBoxLayout();
            nameLine->setSpacing(8);
            nameLine->addWidget(new QmElidedLabel(passkey.name, [](const Qm& t) { return t.type.body(); }, row));
            if (passkey.backedUp) {
                nameLine->addWidget(new QmBadge(l10n.passkeySynced(), false, row));
            }
            nameLine->addStretch(1);
            texts->addLayout(nameLine);
            texts->addWidget(new QmElidedLabel(passkey.lastUsedAt ? l10n.passkeyLastUsed(relativeTime(l10n, passkey.lastUsedAt))
                                                                  : l10n.passkeyNeverUsed(),
                                               [](const Qm& t) { return t.type.smallMuted(); }, row));
            line->addLayout(texts, 1);
            auto* renameButton = new QmIconButton(QmIcons::pencil(), l10n.actionRename(), row);
            renameButton->setObjectName(QStringLiteral("passkey-rename-") + passkey.id);
            auto* deleteButton = new QmIconButton(QmIcons::bin(), l10n.actionRemove(), row);
            deleteButton->setObjectName(QStringLiteral("passkey-delete-") + passkey.id);
            // Captured by value: the loop variable refers into passkeys_, whose elements add() and
            // remove() can move or erase while these buttons still exist.
            renameButton->setOnPressed([this, passkey] { rename(passkey); });
            deleteButton->setOnPressed([this, passkey] { remove(passkey); });
            // Off while an action runs; run() calls refresh() before and after it, and that
            // switches the buttons.
            renameButton->setSurfaceEnabled(!busy_);
            deleteButton->setSurfaceEnabled(!busy_);
            line->addWidget(renameButton);
            line->addWidget(deleteButton);
            layout->addWidget(row);
        }
    }
    add_->setBusy(busy_);
    messageLabel_->setText(message_.value_or(QString()));
    messageLabel_->setVisible(message_.has_value());
}

// Picks the text from the most specific case to the least: a wrong password, then an
// AccountException by its code, then the what() of another std::exception, and at last "unknown".
QString PasskeysBlock::messageOf(const Failure& failure) const
{
    const AppLocalizations& l10n = kitL10n(this);
    if (failure.is(VaultError::wrongPassword)) {
        return l10n.vaultUnlockWrongPassword();
    }
    if (const auto* refused = failure.as<AccountException>()) {
        return passkeyErrorMessage(l10n, refused->code());
    }
    const auto* other = failure.as<std::exception>();
    return l10n.errorGeneric(other != nullptr ? QString::fromUtf8(other->what()) : QStringLiteral("unknown"));
}

// Frames every change to the passkeys: busy on and old message cleared, the action, then busy off
// with the new message if it failed. The parameter is taken by value because a lambda coroutine
// reads its captures from the closure; the copy in this coroutine's frame keeps them alive until
// the action ends.
QCoro::Task<> PasskeysBlock::run(std::function<QCoro::Task<>()> action)
{
    std::weak_ptr<bool> alive = alive_;
    busy_ = true;
    message_.reset();
    // Has to precede the action: a QCoro task starts running as soon as it is called, and the
    // buttons should be off by then.
    refresh();
    auto running = action();
    // Nothing to do on success, since the action itself has already updated passkeys_.
    auto settling = settle([alive] { return !alive.expired(); }, std::move(running), [] {},
                           [this](const Failure& failure) { message_ = messageOf(failure); });
    const bool shown = co_await settling;
    if (shown) {
        busy_ = false;
        refresh();
    }
}

// Asks for the password, then registers a passkey through run(). A dismissed dialog ends here,
// before run(), so it neither clears an older message nor shows the block as busy.
QCoro::Task<> PasskeysBlock::add()
{
    std::weak_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    auto asking = askSocialPassword(this, l10n.passkeyAddBody(), QStringLiteral("passkey-add-password"), l10n.actionAddPasskey(),
                                    l10n.actionContinue());
    const std::optional<QString> password = co_await asking;
    if (!password || alive.expired()) {
        co_return;
    }
    // The copied shared_ptr keeps the actions object alive through the call even if the block, and
    // its own actions_, are destroyed meanwhile.
    auto actions = actions_;
    const QString typed = *password;
    auto running = run([this, alive, actions, typed]() -> QCoro::Task<> {
        auto adding = actions->add(typed);
        const std::optional<AccountPasskey> added = co_await adding;
        // An empty result without an exception leaves the list as it was, with no toast and no
        // error.
        if (added && !alive.expired()) {
            // The list may be unset because it failed or has not come yet, and push_back needs one
            // to exist.
            if (!passkeys_) {
                passkeys_.emplace();
            }
            passkeys_->push_back(*added);
            QmToasts::show(this, kitL10n(this).passkeyAddedToast());
        }
    });
    co_await running;
}

// Asks for a new name and stores it, with no password. The passkey is a copy, so id and old name
// hold even if passkeys_ changes while the dialog is open.
QCoro::Task<> PasskeysBlock::rename(AccountPasskey passkey)
{
    std::weak_ptr<bool> alive = alive_;
    QmDialogOptions options;
    options.maxWidth = 420;
    const QString current = passkey.name;
    // The builder copies the name, so it does not depend on this coroutine's variables when the
    // route calls it.
    QmRouteBuilder builder = [current](QmRoute& route) -> QWidget* { return new PasskeyRenameForm(current, &route); };
    auto shown = showQmDialog<QString>(this, builder, options);
    const std::optional<QString> answer = co_await shown;
    if (!answer || alive.expired()) {
        co_return;
    }
    const QString name = answer->trimmed();
    // " Phone " typed over "Phone" trims to the same name and sends no request.
    if (name.isEmpty() || name == current) {
        co_return;
    }
    auto actions = actions_;
    const QString id = passkey.id;
    auto running = run([this, alive, actions, id, name]() -> QCoro::Task<> {
        auto renaming = actions->rename(id, name);
        const AccountPasskey renamed = co_await renaming;
        if (!alive.expired() && passkeys_) {
            for (AccountPasskey& p : *passkeys_) {
                if (p.id == id) {
                    // Takes the whole returned record, not just the name, and keeps its place in
                    // the list.
                    p = renamed;
                }
            }
            QmToasts::show(this, kitL10n(this).actionDone());
        }
    });
    co_await running;
}

// Asks for the password under a text that names the passkey, then deletes it by id through run().
QCoro::Task<> PasskeysBlock::remove(AccountPasskey passkey)
{
    std::weak_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    auto asking = askSocialPassword(this, l10n.passkeyDeleteBody(passkey.name), QStringLiteral("passkey-delete-password"),
                                    l10n.passkeysTitle(), l10n.actionRemove(), QmButtonVariant::danger);
    const std::optional<QString> password = co_await asking;
    if (!password || alive.expired()) {
        co_return;
    }
    auto actions = actions_;
    const QString id = passkey.id;
    const QString typed = *password;
    auto running = run([this, alive, actions, id, typed]() -> QCoro::Task<> {
        auto removing = actions->remove(id, typed);
        // Throws on a refusal, which skips the erase below and reaches run() as a failure, so the
        // row stays.
        co_await removing;
        if (!alive.expired() && passkeys_) {
            // Erased by id and not by position, because the list may have changed since the button
            // was pressed.
            std::erase_if(*passkeys_, [&id](const AccountPasskey& p) { return p.id == id; });
            QmToasts::show(this, kitL10n(this).passkeyDeletedToast());
        }
    });
    co_await running;
}

} // namespace qm

/*
 * Draws the Telegram alerts block of the account screen and sends its link, test and remove
 * requests. A provider fetches the current settings, and rebuild() turns them, together with the
 * edit, busy and error state, into a fresh set of widgets on each change. Button presses go
 * through runAction(), which lets one request run at a time and, on success, invalidates the
 * provider so that the block follows the server's answer. link() adds the form checks before that
 * step and closes the form after it.
 */
#include "ui/screens/account/telegram_alerts_block.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/relay_machine_actions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/account/account_kit.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qm {

// Yields an empty optional when there is no machines service or nobody is signed in, which
// rebuild() treats as a reason to hide the block. Both inputs are watched before the first
// co_await, so signing in or out runs the fetch again.
const providers::FutureProvider<std::optional<TelegramAlerts>> telegramAlertsProvider{
    "telegramAlerts", [](providers::Ref& ref) -> QCoro::Task<std::optional<TelegramAlerts>> {
        auto actions = ref.watch(relayMachineActionsProvider);
        const AccountStatus status = ref.watch(accountStatusProvider);
        if (!actions || status != AccountStatus::signedIn) {
            co_return std::nullopt;
        }
        auto asking = actions->telegram();
        const TelegramAlerts alerts = co_await asking;
        co_return std::optional<TelegramAlerts>(alerts);
    }};

// Turns a failure into text for the block, both for a failed fetch and for a failed action. The
// raw code is compared first because it has no AccountError member to match on; every other
// failure goes to failureText(), with validationFailed worded as an invalid chat.
QString telegramErrorText(const AppLocalizations& l10n, const Failure& failure)
{
    // A code the program has no member for: the bot could not deliver.
    if (const auto* refused = failure.as<AccountException>(); refused && refused->code() == QLatin1String("telegram_failed")) {
        return l10n.telegramFailed();
    }
    return failureText(l10n, failure, worded(AccountError::validationFailed, l10n.telegramInvalidChat()));
}

TelegramAlertsBlock::TelegramAlertsBlock(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("telegram-alerts"));
    // The controllers belong to the block and not to content_, so text typed in the fields
    // outlives the widgets that each rebuild() replaces.
    chat_ = new QmTextController({}, this);
    token_ = new QmTextController({}, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The listener captures this, so the subscription must be cancelled in the destructor.
    subscription_ = container_.listen(telegramAlertsProvider, [this](const auto&, const auto&) { rebuild(); });
    rebuild();
}

TelegramAlertsBlock::~TelegramAlertsBlock()
{
    *alive_ = false;
    subscription_.cancel();
    // token_ still exists here: child objects are deleted by the QObject base destructor, after
    // this body has run.
    token_->setText(QString());
}

// Replaces the whole content from the provider's value and the members editing_, ownBot_, busy_
// and error_. Code that changes one of these members has to call this to make the change visible.
void TelegramAlertsBlock::rebuild()
{
    // This often runs inside the press handler of a button in content_, so the old widgets are
    // deleted later by the event loop and not at once. Hiding them first keeps the old and new
    // content from showing together until then.
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    const auto value = container_.read(telegramAlertsProvider);
    // There are two optionals to pass: the provider may have no value yet, or its value may be the
    // empty optional for a signed-out account. Either one hides the block, while an error shows it
    // with the error text.
    const bool ready = (value.hasValue() && value.value && value.value->has_value()) || value.hasError();
    setVisible(ready);
    if (!ready) {
        return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    const bool small = !qm(this).type.touch();
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new QmSectionTitle(l10n.telegramTitle(), false, nullptr, content_));
    column->addWidget(new QmWrappedLabel(l10n.telegramIntro(), [](const Qm& t) { return t.type.smallMuted(); }, content_));
    if (value.hasError()) {
        column->addWidget(new QmWrappedLabel(telegramErrorText(l10n, Failure(value.error)),
                                             [](const Qm& t) { return t.type.smallMuted(); }, content_));
        layout()->addWidget(content_);
        return;
    }
    // Both dereferences hold here, because ready was true and the error case has returned.
    const TelegramAlerts alerts = **value.value;
    const bool ownBotNeeded = !alerts.botAvailable;
    // A linked account shows its status and actions until Edit sets editing_. An unlinked one gets
    // the form at once, without a Cancel button, since there is no status view to go back to.
    if (alerts.linked && !editing_) {
        auto* status = new QmWrappedLabel(alerts.ownBot ? l10n.telegramLinkedOwnBot() : l10n.telegramLinked(),
                                          [](const Qm& t) { return t.type.body(); }, content_);
        status->setObjectName(QStringLiteral("telegram-linked"));
        column->addWidget(status);
        auto* row = new QWidget(content_);
        auto* buttons = new QmWrapLayout(row, 8, Qt::AlignLeft);
        auto* test = new QmButton(l10n.telegramTest(), QmButtonVariant::secondary, row);
        test->setObjectName(QStringLiteral("telegram-test"));
        auto* edit = new QmButton(l10n.telegramEdit(), QmButtonVariant::ghost, row);
        edit->setObjectName(QStringLiteral("telegram-edit"));
        auto* remove = new QmButton(l10n.telegramRemove(), QmButtonVariant::danger, row);
        remove->setObjectName(QStringLiteral("telegram-remove"));
        for (QmButton* b : {test, edit, remove}) {
            b->setSmall(small);
            buttons->addWidget(b);
        }
        // The request itself captures nothing from the block; it works on the service handed to it
        // by runAction(), so it does not depend on the block staying alive.
        test->setOnPressed([this] {
            runAction([](std::shared_ptr<RelayMachineActions> actions) -> QCoro::Task<> {
                auto testing = actions->testTelegram();
                co_await testing;
            }, kitL10n(this).telegramTestSent());
        });
        edit->setOnPressed([this] {
            editing_ = true;
            rebuild();
        });
        remove->setOnPressed([this] {
            runAction([](std::shared_ptr<RelayMachineActions> actions) -> QCoro::Task<> {
                auto removing = actions->removeTelegram();
                co_await removing;
            }, kitL10n(this).telegramRemoved());
        });
        for (QmButton* b : {test, edit, remove}) {
            b->setSurfaceEnabled(!busy_);
        }
        column->addWidget(row);
    } else {
        column->addWidget(new QmWrappedLabel(l10n.telegramHowTo(), [](const Qm& t) { return t.type.ui(11, t.colors.inkMuted); },
                                             content_));
        auto* chat = new QmTextField(true, false, content_);
        chat->setObjectName(QStringLiteral("telegram-chat"));
        chat->setController(chat_);
        chat->setLabel(l10n.telegramChatId());
        chat->setHint(QStringLiteral("123456789"));
        chat->setKeyboardType(QmKeyboardType::number);
        chat->setMaxLines(1);
        chat->setFieldEnabled(!busy_);
        chat->editor()->setAccessibleName(l10n.telegramChatId());
        column->addWidget(chat);
        if (alerts.botAvailable) {
            auto* choice = new QmLinkButton(ownBot_ ? l10n.telegramUseQuillmereBot() : l10n.telegramUseOwnBot(), content_);
            choice->setObjectName(QStringLiteral("telegram-own-bot"));
            // Switching back and forth keeps a typed token in token_, though link() sends it only
            // while the token field applies.
            choice->setOnPressed([this] {
                ownBot_ = !ownBot_;
                rebuild();
            });
            auto* choiceRow = new QHBoxLayout();
            choiceRow->addWidget(choice);
            choiceRow->addStretch(1);
            column->addLayout(choiceRow);
        }
        // With botAvailable false the token field appears even when ownBot_ is false, and the
        // choice link above is left out.
        if (ownBot_ || ownBotNeeded) {
            auto* token = new QmTextField(true, false, content_);
            token->setObjectName(QStringLiteral("telegram-bot"));
            token->setController(token_);
            token->setLabel(l10n.telegramBotToken());
            token->setObscure(true);
            token->setMaxLines(1);
            token->setFieldEnabled(!busy_);
            token->editor()->setAccessibleName(l10n.telegramBotToken());
            column->addWidget(token);
            column->addWidget(new QmWrappedLabel(l10n.telegramBotHint(), [](const Qm& t) { return t.type.ui(11, t.colors.inkMuted); },
                                                 content_));
        }
        auto* row = new QWidget(content_);
        auto* buttons = new QmWrapLayout(row, 8, Qt::AlignLeft);
        if (editing_) {
            auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, row);
            cancel->setObjectName(QStringLiteral("telegram-cancel"));
            cancel->setSmall(small);
            cancel->setOnPressed([this] {
                editing_ = false;
                rebuild();
            });
            cancel->setSurfaceEnabled(!busy_);
            buttons->addWidget(cancel);
        }
        auto* save = new QmButton(l10n.telegramSave(), QmButtonVariant::primary, row);
        save->setObjectName(QStringLiteral("telegram-save"));
        save->setSmall(small);
        save->setBusy(busy_);
        save->setOnPressed([this] { link(); });
        buttons->addWidget(save);
        column->addWidget(row);
    }
    if (error_) {
        auto* error = new QmWrappedLabel(*error_, accountErrorStyle, content_);
        error->setObjectName(QStringLiteral("telegram-error"));
        column->addWidget(error);
    }
    layout()->addWidget(content_);
    content_->show();
}

// Checks the form, then saves it through runAction(). A failed check sets error_ and rebuilds
// without sending a request.
QCoro::Task<> TelegramAlertsBlock::link()
{
    std::weak_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    // Spaces around the chat id are dropped, so " 42 " is sent as "42" and a field of spaces
    // counts as empty.
    const QString chat = chat_->text().trimmed();
    const auto value = container_.read(telegramAlertsProvider);
    const bool ownBotNeeded = value.hasValue() && value.value && value.value->has_value() && !(*value.value)->botAvailable;
    if (chat.isEmpty()) {
        error_ = l10n.telegramInvalidChat();
        rebuild();
        co_return;
    }
    if (ownBotNeeded && token_->text().trimmed().isEmpty()) {
        error_ = l10n.telegramBotRequired();
        rebuild();
        co_return;
    }
    // Without an own bot the token is nullopt, even if text is left in token_ from before the user
    // switched back to the shared bot.
    const std::optional<QString> token = ownBot_ || ownBotNeeded ? std::optional<QString>(token_->text()) : std::nullopt;
    auto running = runAction([token, chat](std::shared_ptr<RelayMachineActions> actions) -> QCoro::Task<> {
        auto setting = actions->setTelegram(token, chat);
        co_await setting;
    }, l10n.telegramSaved());
    co_await running;
    // The block may have been destroyed during the await, so expiry is tested before error_, which
    // is a member. A failed save leaves error_ set, and returning here keeps the form open with
    // its text for another try.
    if (alive.expired() || error_) {
        co_return;
    }
    // Only the token is cleared; chat_ keeps its text, so a later Edit in this block starts from
    // it.
    token_->setText(QString());
    editing_ = false;
    rebuild();
}

// Runs one request with the shared busy, toast and error handling. The action is taken by value so
// that it lives in this coroutine's frame: the lambda from link() is itself a coroutine that reads
// its captures through that object, and a reference could dangle once the caller moved on.
QCoro::Task<> TelegramAlertsBlock::runAction(std::function<QCoro::Task<>(std::shared_ptr<RelayMachineActions>)> action,
                                             QString success)
{
    std::shared_ptr<RelayMachineActions> actions = container_.read(relayMachineActionsProvider);
    // A second press while a request runs is dropped. busy_ is set below before anything is
    // awaited, so two presses cannot both get past this test.
    if (!actions || busy_) {
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    busy_ = true;
    error_.reset();
    rebuild();
    auto running = action(std::move(actions));
    // Both callbacks use this, so settle() is given a check that turns false once the block, and
    // alive_ with it, is destroyed. The weak pointer is what allows this: a shared copy would keep
    // the flag from ever expiring while the request runs.
    auto settling = settle([alive] { return !alive.expired(); }, std::move(running),
                           [this, success] {
                               busy_ = false;
                               QmToasts::show(this, success);
                               rebuild();
                               // Makes the provider fetch the settings again; the listener from
                               // the constructor then rebuilds, for example from the form to the
                               // linked status after a first save.
                               container_.invalidate(telegramAlertsProvider);
                           },
                           [this](const Failure& failure) {
                               busy_ = false;
                               error_ = telegramErrorText(kitL10n(this), failure);
                               rebuild();
                           });
    co_await settling;
}

} // namespace qm

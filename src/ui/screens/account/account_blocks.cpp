// The blocks of the signed-in view that follow the account's second factor and identity links,
// and the places of the passkeys and alerts blocks.

#include "ui/screens/account/account_section.h"

#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/account/account_kit.h"
#include "ui/screens/account/passkeys_block.h"
#include "ui/screens/account/second_factor.h"
#include "ui/screens/account/telegram_alerts_block.h"
#include "ui/screens/account/totp_dialogs.h"
#include "ui/screens/common/social_sign_in_block.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qm {

namespace {

// A short Latin name used in object names and in the rebuild key, so it must stay the same
// whatever the interface language. Anything that is not Apple comes out as "google".
QString memberOf(SocialProvider provider)
{
    return provider == SocialProvider::apple ? QStringLiteral("apple") : QStringLiteral("google");
}

// A state row: icon, text, and at most one button at the end.
QWidget* stateRow(QWidget* parent, QmIcon icon, const QString& text, const QString& textKey, QmButton* button)
{
    // Icon and label sit in a widget of their own, so that the action row can place the button
    // beside them as one unit. The label takes all spare width and is elided when the text is
    // longer.
    auto* content = new QWidget(parent);
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new QmIconView(std::move(icon), 18, content, qmTint(&QmColors::inkMuted)));
    auto* label = new QmElidedLabel(text, [](const Qm& t) { return t.type.body(); }, content);
    label->setObjectName(textKey);
    line->addWidget(label, 1);
    QList<QWidget*> actions;
    // A null button is normal: states such as "unknown" or "still checking" have nothing to press,
    // and the row then gets an empty action list.
    if (button) {
        actions.append(button);
    }
    return new QmActionRow(content, actions, 440, Qt::AlignVCenter, parent);
}

// Tries the most specific wording first: the last sign-in method, then the words for this
// provider, then the account form's general message. The three "unavailable" codes share one text,
// so the user reads the same sentence whichever of them the server sends.
QString linkMessage(const AppLocalizations& l10n, const Failure& failure, const QString& name)
{
    // A code the program has no member for: the server's refusal to unlink the last way in.
    if (const auto* refused = failure.as<AccountException>(); refused && refused->code() == QLatin1String("last_sign_in_method")) {
        return l10n.socialLastMethod();
    }
    const QString unavailable = l10n.socialUnavailable(name);
    const std::optional<QString> own =
        ownWords(failure, worded(AccountError::conflict, l10n.socialLinkedElsewhere(name)),
                 worded(AccountError::socialUnavailable, unavailable), worded(AccountError::googleUnavailable, unavailable),
                 worded(AccountError::appleUnavailable, unavailable), worded(AccountError::socialFailed, l10n.socialFailed(name)));
    return own ? *own : accountFailureMessage(l10n, failure);
}

// Links or unlinks with the account password. An unlink that completes has removed the link; a
// link answers false when the user gave up the identity step.
QCoro::Task<bool> changeSocialLink(std::shared_ptr<SocialSignInActions> actions, bool link, QString password)
{
    // Only linking has an answer to pass on. Unlinking reports trouble by throwing, so reaching
    // the end of that branch already means success and true is returned. Failures of both branches
    // leave through the awaiting caller.
    if (link) {
        auto linking = actions->link(password);
        const bool changed = co_await linking;
        co_return changed;
    }
    auto unlinking = actions->unlink(password);
    co_await unlinking;
    co_return true;
}

} // namespace

// Rebuilds the second-factor block, but only when something it shows has changed. The key joins
// every input of the block: with actions present, the factor on, no check running or failed, and
// online, it is "1/2/0/0/0", and "1/2/0/0/0/busy" while another action runs. A new input that
// affects the block has to be added to the key, or its change will not be drawn.
void AccountSection::refreshTotpBlock(bool offline)
{
    auto actions = container_.read(totpActionsProvider);
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(actions ? 1 : 0)
                            .arg(totpOn_ ? (*totpOn_ ? 2 : 1) : 0)
                            .arg(totpLoading_)
                            .arg(totpCheckFailed_)
                            .arg(offline)
                            + (busy_ ? QStringLiteral("/busy") : QString());
    // refresh() runs after many unrelated changes; leaving here keeps the present button, and with
    // it the keyboard focus, in place.
    if (key == shownTotpKey_) {
        return;
    }
    shownTotpKey_ = key;
    QVBoxLayout* layout = clearedHolder(totpHolder_);
    // Without second-factor actions the holder is emptied and hidden, so it leaves no gap in the
    // column.
    totpHolder_->setVisible(actions != nullptr);
    if (!actions) {
        return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    layout->addWidget(new QmSectionTitle(l10n.totpTitle(), false, nullptr, totpHolder_));
    layout->addWidget(new QmWrappedLabel(l10n.totpBody(), [](const Qm& t) { return t.type.smallMuted(); }, totpHolder_));
    QString text;
    QmButton* button = nullptr;
    // Without an answer there are two cases. Offline, after a failed check, or with no check under
    // way the state is called unknown; only a check that is running online shows the progress
    // text. The retry button appears after a failed check alone, since otherwise there is nothing
    // to repeat.
    if (!totpOn_ && (offline || totpCheckFailed_ || !totpLoading_)) {
        text = l10n.totpUnknown();
        if (totpCheckFailed_) {
            button = new QmButton(l10n.actionRetry(), QmButtonVariant::secondary, totpHolder_);
            button->setObjectName(QStringLiteral("totp-retry"));
            button->setOnPressed([this] { loadTotp(); });
            button->setSurfaceEnabled(!offline);
        }
    } else if (!totpOn_) {
        text = l10n.syncSyncing();
    } else {
        const bool on = *totpOn_;
        text = on ? l10n.totpEnabled() : l10n.totpDisabled();
        button = new QmButton(on ? l10n.actionDisable() : l10n.actionEnable(),
                              on ? QmButtonVariant::secondary : QmButtonVariant::primary, totpHolder_);
        button->setObjectName(QStringLiteral("totp-toggle"));
        button->setOnPressed([this] { toggleTotp(); });
        // Switching the factor needs the server, and busy_ keeps it from overlapping another
        // account action.
        button->setSurfaceEnabled(!offline && !busy_);
    }
    if (button) {
        button->setSmall(!qm(this).type.touch());
        button->setAccessibleName(button->label());
    }
    // Comparing the optional with true is false for an empty one as well, so the ticked shield
    // appears only when the factor is known to be on.
    layout->addWidget(stateRow(totpHolder_, totpOn_ == true ? AccountIcons::shieldTick() : AccountIcons::shield(), text,
                               QStringLiteral("totp-state"), button));
    if (offline) {
        auto* note = new QmWrappedLabel(l10n.accountNetwork(), [](const Qm& t) { return t.type.smallMuted(); }, totpHolder_);
        note->setObjectName(QStringLiteral("totp-offline-note"));
        layout->addWidget(note);
    }
}

// Opens the dialog that matches the present state, enrolment when off and disabling when on, and
// takes over the new state only if that dialog reports completion.
QCoro::Task<> AccountSection::toggleTotp()
{
    std::weak_ptr<bool> alive = alive_;
    providers::ProviderContainer* container = &container_; // the section may be gone once the dialog ends
    // Read before the dialog opens, because the member may be reset by a status change while the
    // dialog is up, and the section itself may be destroyed.
    const bool on = totpOn_.value_or(false);
    auto showing = on ? showTotpDisableDialog(this, container_) : showTotpEnrolDialog(this, container_);
    const bool done = co_await showing;
    // Invalidated whatever the outcome and before the check on the section, so that a section
    // built later does not start from an outdated value. Hence the local container pointer instead
    // of the member, which also means the container has to outlive the dialog.
    container->invalidate(totpEnabledProvider);
    if (!done || alive.expired()) {
        co_return;
    }
    // The completed dialog is proof enough, so the value is flipped here without asking the server
    // again; refresh() then sees a different key and redraws the block.
    totpOn_ = !on;
    QmToasts::show(this, on ? kitL10n(this).totpDisabledToast() : kitL10n(this).totpEnabledToast());
    refresh();
}

// Works in two passes over the providers. The first starts missing checks and collects the key;
// the second rebuilds the blocks if that key differs from the shown one. The checks end in
// refresh(), which leads back here with their answers.
void AccountSection::refreshLinkBlocks()
{
    const auto providers = container_.read(socialSignInProvidersProvider);
    const bool offline = syncStatus_ == SyncStatus::offline;
    const std::pair<AccountStatus, SyncStatus> now{shownStatus_.value_or(AccountStatus::signedIn), syncStatus_};
    // A failed link check is held back until the account status or the sync status differs from
    // the pair it was tried under. Without this mark, each refresh would send another request to a
    // server that is failing.
    if (linkTriedFor_ != now) {
        linkTriedFor_ = now;
        linkFailed_.clear();
    }
    QString key = QString::number(busy_) + QString::number(offline);
    for (const auto& actions : providers) {
        const SocialProvider provider = actions->provider();
        const auto linked = linked_.find(provider);
        // Asks only when there is no answer yet, no question under way, a connection, and no
        // failure recorded for the current status pair.
        if (linked == linked_.end() && !linkChecks_.contains(provider) && !offline && !linkFailed_.contains(provider)) {
            checkLinked(provider);
        }
        const bool knownLinked = linked != linked_.end() && linked->second;
        // A provider that signs in through the browser also needs the server's offer. An account
        // already linked skips this question, since its block is shown in any case.
        if (actions->usesBrowser() && !knownLinked) {
            checkOffered(provider);
        }
        // Link states are 0 for not linked, 1 for linked and 2 for unknown. Idle and online, with
        // one browser provider that is offered but not yet checked, the key reads "00|google:2:1";
        // once it turns out to be linked it becomes "00|google:1:1".
        key += QStringLiteral("|%1:%2:%3").arg(memberOf(provider)).arg(linked == linked_.end() ? 2 : linked->second ? 1 : 0)
                   .arg(offered_[provider] ? 1 : 0);
    }
    if (key == shownLinksKey_) {
        return;
    }
    shownLinksKey_ = key;
    QVBoxLayout* layout = clearedHolder(linksHolder_);
    const AppLocalizations& l10n = kitL10n(this);
    for (const auto& actions : providers) {
        const SocialProvider provider = actions->provider();
        const auto linked = linked_.find(provider);
        // -1 unknown, 0 not linked, 1 linked.
        const int state = linked == linked_.end() ? -1 : linked->second ? 1 : 0;
        // A linked account keeps its block even if the server does not offer the provider, so that
        // the user can still unlink it.
        if (actions->usesBrowser() && state != 1 && !offered_[provider]) {
            continue;
        }
        const QString name = socialProviderName(provider);
        const QString member = memberOf(provider);
        auto* block = new QWidget(linksHolder_);
        block->setObjectName(member + QStringLiteral("-link-block"));
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(new QmSectionTitle(l10n.socialLinkTitle(name), false, nullptr, block));
        column->addWidget(new QmWrappedLabel(state == 0 ? l10n.socialLinkHint(name) : l10n.socialHint(name),
                                             [](const Qm& t) { return t.type.smallMuted(); }, block));
        QString text;
        QmButton* button = nullptr;
        if (state < 0) {
            text = offline ? l10n.totpUnknown() : l10n.syncSyncing();
        } else if (state == 1) {
            text = l10n.socialLinkedState(name);
            button = new QmButton(l10n.actionUnlink(), QmButtonVariant::secondary, block);
            button->setObjectName(member + QStringLiteral("-unlink"));
            // The lambda holds the provider rather than the actions object; changeLink() looks the
            // actions up again when the button is pressed.
            button->setOnPressed([this, provider] { changeLink(provider, false); });
            button->setSurfaceEnabled(!offline && !busy_);
        } else {
            text = l10n.googleNotLinkedState();
            button = new QmButton(l10n.socialLinkAction(), QmButtonVariant::secondary, block);
            button->setObjectName(member + QStringLiteral("-link"));
            button->setOnPressed([this, provider] { changeLink(provider, true); });
            button->setSurfaceEnabled(!offline && !busy_);
        }
        if (button) {
            button->setSmall(!qm(this).type.touch());
            // Blocks of different providers carry the same button label, so a screen reader needs
            // the provider's name to tell them apart.
            button->setAccessibleName(button->label() + QLatin1Char(' ') + name);
        }
        column->addWidget(stateRow(block, provider == SocialProvider::apple ? AccountIcons::apple() : AccountIcons::person(),
                                   text, member + QStringLiteral("-link-state"), button));
        layout->addWidget(block);
    }
}

// Looks the provider up afresh on each call, because the list may have changed since the button or
// check was set up. Callers must handle null, which means the provider is not in the list now.
std::shared_ptr<SocialSignInActions> AccountSection::socialActionsOf(SocialProvider provider) const
{
    for (const auto& actions : container_.read(socialSignInProvidersProvider)) {
        if (actions->provider() == provider) {
            return actions;
        }
    }
    return nullptr;
}

QCoro::Task<> AccountSection::checkLinked(SocialProvider provider)
{
    auto actions = socialActionsOf(provider);
    if (!actions || linkChecks_.contains(provider)) {
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    // Marked before the request starts, so a refresh() during the wait finds the entry and does
    // not ask a second time.
    linkChecks_.insert(provider);
    // Stays empty if the request fails, which keeps "no answer" apart from "not linked". The
    // callback may write to it by reference because it lives in this coroutine's frame until the
    // wait is over.
    std::optional<bool> answer;
    auto asking = actions->isLinked();
    auto settling = settle(alive, std::move(asking), [&answer](bool linked) { answer = linked; },
                           [](const Failure& failure) { traceDropped("account social link state", failure); });
    const bool shown = co_await settling;
    // Nothing of the section may be touched on this path, as it may already be destroyed.
    if (!shown) {
        co_return;
    }
    linkChecks_.erase(provider);
    if (answer) {
        linked_[provider] = *answer;
    } else {
        linked_.erase(provider);
        // Asked again at the next account or sync change, not at every refresh.
        linkFailed_.insert(provider);
    }
    refresh();
}

// Asks whether the server offers a browser provider. The mark in offerChecks_ is not taken back
// here, neither after a refusal nor after a failure, so repeated refreshes do not repeat the
// question.
QCoro::Task<> AccountSection::checkOffered(SocialProvider provider)
{
    auto actions = socialActionsOf(provider);
    if (!actions || offerChecks_.contains(provider)) {
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    offerChecks_.insert(provider);
    // Counts as not offered until the answer comes, so the block appears once it is confirmed
    // instead of showing and then vanishing.
    offered_[provider] = false;
    bool offered = false;
    auto asking = actions->offeredByServer();
    auto settling = settle(alive, std::move(asking), [&offered](bool answer) { offered = answer; },
                           [](const Failure& failure) { traceDropped("account social offer", failure); });
    const bool shown = co_await settling;
    if (!shown || !offered) {
        co_return;
    }
    offered_[provider] = true;
    refresh();
}

// Asks for the account password first, then links or unlinks under busy_. Giving up the dialog
// leaves all state as it was, including an error already shown.
QCoro::Task<> AccountSection::changeLink(SocialProvider provider, bool link)
{
    std::weak_ptr<bool> alive = alive_;
    auto actions = socialActionsOf(provider);
    if (!actions) {
        co_return;
    }
    const QString name = socialProviderName(provider);
    const AppLocalizations& l10n = kitL10n(this);
    auto asking = link ? askSocialPassword(this, l10n.socialLinkBody(name), memberOf(provider) + QStringLiteral("-link-account-password"),
                                           l10n.socialLinkProofTitle(name), l10n.socialLinkAction())
                       : askSocialPassword(this, l10n.socialUnlinkBody(name), memberOf(provider) + QStringLiteral("-unlink-password"),
                                           l10n.socialLinkTitle(name), l10n.actionUnlink(), QmButtonVariant::danger);
    const std::optional<QString> password = co_await asking;
    if (!password || alive.expired()) {
        co_return;
    }
    // Set directly and not through setBusy(), so that the busy state and the cleared error reach
    // the screen in a single refresh.
    busy_ = true;
    error_.reset();
    refresh();
    auto changing = changeSocialLink(actions, link, *password);
    auto settling = settle(
        alive, std::move(changing),
        [this, provider, link, name](bool changed) {
            // False means the user stopped at the identity step: no toast, no error, and the
            // stored link state stays.
            if (changed) {
                linked_[provider] = link;
                QmToasts::show(this, link ? kitL10n(this).socialLinkedToast(name) : kitL10n(this).socialUnlinkedToast(name));
            }
        },
        [this, name](const Failure& failure) { error_ = linkMessage(kitL10n(this), failure, name); });
    const bool shown = co_await settling;
    if (shown) {
        // This refresh also draws the new link state or the error that the callbacks stored, since
        // they do not redraw anything themselves.
        setBusy(false);
    }
}

// Each block is left out when its actions are not available. The blocks get the container and look
// after their own state; refresh() of the section does not reach them.
void AccountSection::addSignedInBlocks(QWidget* view, QVBoxLayout* column)
{
    if (container_.read(passkeyActionsProvider)) {
        column->addWidget(new PasskeysBlock(container_, view));
    }
    if (container_.read(relayMachineActionsProvider)) {
        column->addWidget(new TelegramAlertsBlock(container_, view));
    }
}

} // namespace qm

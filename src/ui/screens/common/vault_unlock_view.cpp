#include "ui/screens/common/vault_unlock_view.h"

#include "core/contracts/exceptions.h"
#include "core/enum_names.h"
#include "core/secret_bytes.h"
#include "ui/kit/ui_log.h"
#include "ui/state/providers.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/screens/common/vault_recovery_screen.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/settled.h"

#include <sodium.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

constexpr int kMaxWidth = 380;


QWidget* titleRow(QmIcon icon, const QString& title, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new QmIconView(std::move(icon), 22, row));
    layout->addWidget(makeWrappedLabel(title, qm(parent).type.title(), row), 1);
    return row;
}

} // namespace

VaultUnlockView::VaultUnlockView(providers::ProviderContainer& container, bool embedded, QWidget* parent)
    : QWidget(parent), container_(container), embedded_(embedded)
{
    setObjectName(QStringLiteral("vault-unlock-view"));
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    const Qm tokens = qm(parent ? parent : this);

    QWidget* column = makeCentredScrollColumn(this, kMaxWidth);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    if (!embedded_) {
        auto* wordmark = makeWrappedLabel(QStringLiteral("quillmere"), tokens.type.heading(), column);
        wordmark->setObjectName(QStringLiteral("wordmark"));
        layout->addWidget(wordmark);
        layout->addWidget(new SignalMark(48, 2, std::nullopt, column));
    }

    opening_ = new QWidget(column);
    opening_->setObjectName(QStringLiteral("unlock-opening"));
    auto* openingLayout = new QVBoxLayout(opening_);
    openingLayout->setContentsMargins(0, 0, 0, 0);
    openingLayout->setSpacing(8);
    openingLayout->addWidget(titleRow(VaultIcons::lockOpen(), l10n.vaultUnlockOpening(), opening_));
    openingLayout->addWidget(makeWrappedLabel(l10n.vaultUnlockOpeningBody(), tokens.type.bodyMuted(), opening_));
    layout->addWidget(opening_);

    form_ = new QWidget(column);
    form_->setObjectName(QStringLiteral("unlock-form"));
    auto* formLayout = new QVBoxLayout(form_);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(14);
    formLayout->addWidget(titleRow(VaultIcons::lockClosed(), l10n.vaultUnlockTitle(), form_));
    body_ = makeWrappedLabel(l10n.vaultCreateBody(), tokens.type.bodyMuted(), form_);
    body_->setObjectName(QStringLiteral("unlock-body"));
    formLayout->addWidget(body_);

    password_ = new QmTextField(false, true, form_);
    password_->setObjectName(QStringLiteral("unlock-password"));
    password_->setLabel(l10n.fieldMasterPassword());
    password_->setObscure(true);
    password_->setMaxLines(1);
    password_->setPasteable(true);
    password_->setAutofillHints({QStringLiteral("password")});
    password_->setOnSubmitted([this](const QString&) { unlockWithPassword(); });
    formLayout->addWidget(password_);

    unlock_ = new QmButton(l10n.actionUnlock(), QmButtonVariant::primary, form_);
    unlock_->setObjectName(QStringLiteral("unlock-run"));
    unlock_->setExpand(true);
    formLayout->addWidget(unlock_);

    authenticator_ = new QmButton(QString(), QmButtonVariant::secondary, form_);
    authenticator_->setObjectName(QStringLiteral("unlock-authenticator"));
    authenticator_->setIcon(VaultIcons::lockOpen());
    authenticator_->setExpand(true);
    formLayout->addWidget(authenticator_);

    open_ = new QmButton(l10n.actionOpenVault(), QmButtonVariant::secondary, form_);
    open_->setObjectName(QStringLiteral("unlock-automatic"));
    open_->setIcon(VaultIcons::lockOpen());
    open_->setExpand(true);
    formLayout->addWidget(open_);

    recovery_ = new QmLinkButton(l10n.recoveryLink(), form_);
    recovery_->setObjectName(QStringLiteral("unlock-recovery"));
    formLayout->addWidget(recovery_, 0, Qt::AlignLeft);

    // Kept for the view's life: refresh() greys them out while an unlock runs.
    unlock_->setOnPressed([this] { unlockWithPassword(); });
    authenticator_->setOnPressed([this] { unlockWithAuthenticator(false); });
    open_->setOnPressed([this] { openAutomatically(); });
    recovery_->setOnPressed([this] {
        const std::optional<QString> email = container_.read(accountProvider)->email();
        showVaultRecovery(container_, this, email, email ? RecoveryMode::account : RecoveryMode::local);
    });

    auto* loss = makeWrappedLabel(l10n.vaultRecoveryLossWarning(), tokens.type.smallMuted(), form_);
    formLayout->addWidget(loss);
    layout->addWidget(form_);

    infoSubscription_ = container_.listen(
        quickUnlockInfoProvider,
        [this](const std::optional<providers::AsyncValue<QuickUnlockInfo>>&, const providers::AsyncValue<QuickUnlockInfo>& next) {
            info_ = next;
            if (waitingForInfo_ && !next.isLoading()) {
                waitingForInfo_ = false;
                if (next.hasValue()) {
                    runPrompt(*next.value);
                }
            }
            refresh();
        },
        true);
    sessionsSubscription_ = container_.listen(
        sessionsProvider, [this](const auto&, const auto&) { refresh(); });
    recoverySubscription_ = container_.listen(
        recoveryActionsProvider, [this](const auto&, const auto&) { refresh(); });
    refresh();
}

VaultUnlockView::~VaultUnlockView()
{
    infoSubscription_.cancel();
    sessionsSubscription_.cancel();
    recoverySubscription_.cancel();
}

bool VaultUnlockView::authenticatorOffered() const
{
    return info_.hasValue() && info_.value->mode != QuickUnlockMode::off && info_.value->available;
}

bool VaultUnlockView::automaticOffered() const
{
    return !authenticatorOffered() && info_.hasValue() && info_.value->mode == QuickUnlockMode::automatic &&
           info_.value->automaticAvailable;
}

bool VaultUnlockView::isOpening() const
{
    return automatic_ || (!prompted_ && info_.isLoading());
}

void VaultUnlockView::refresh()
{
    const AppLocalizations& l10n = kitL10n(this);
    const bool opening = isOpening();
    opening_->setVisible(opening);
    form_->setVisible(!opening);

    const bool live = !container_.read(sessionsProvider).empty();
    body_->setText(live ? l10n.vaultLockedHint() : l10n.vaultCreateBody());

    password_->setError(error_.value_or(QString()));
    unlock_->setBusy(busy_ && !authenticating_);
    unlock_->setSurfaceEnabled(!busy_);

    const bool authenticator = authenticatorOffered();
    authenticator_->setVisible(authenticator);
    if (authenticator) {
        authenticator_->setLabel(l10n.actionUnlockWith(enumNameQ(info_.value->kind)));
    }
    authenticator_->setBusy(authenticating_);
    authenticator_->setSurfaceEnabled(!busy_);

    open_->setVisible(automaticOffered());
    open_->setSurfaceEnabled(!busy_);

    const bool recoverable = container_.read(recoveryActionsProvider) != nullptr;
    recovery_->setVisible(recoverable);
    recovery_->setSurfaceEnabled(!busy_);
}

void VaultUnlockView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!promptScheduled_) {
        promptScheduled_ = true;
        // After the first frame, so the page is on screen before a system dialog may cover it.
        QTimer::singleShot(0, this, [this] { prompt(); });
    }
}

QCoro::Task<> VaultUnlockView::prompt()
{
    if (prompted_) {
        co_return;
    }
    prompted_ = true;
    if (info_.isLoading()) {
        // Goes on from the info listener once the value arrives.
        waitingForInfo_ = true;
        refresh();
        co_return;
    }
    refresh();
    if (info_.hasValue()) {
        co_await runPrompt(*info_.value);
    }
}

QCoro::Task<> VaultUnlockView::runPrompt(QuickUnlockInfo info)
{
    if (info.mode == QuickUnlockMode::automatic && info.automaticAvailable && !container_.read(lockedByUserProvider)) {
        co_await openAutomatically();
    } else if (info.mode != QuickUnlockMode::off && info.available) {
        co_await unlockWithAuthenticator(true);
    }
}

QCoro::Task<> VaultUnlockView::openAutomatically()
{
    if (busy_) {
        co_return;
    }
    QPointer<VaultUnlockView> self(this);
    busy_ = true;
    automatic_ = true;
    error_.reset();
    refresh();
    auto vault = container_.read(vaultProvider);
    bool opened = false;
    auto opening = vault->unlockAutomatically();
    // A failure reads as a refusal.
    auto settling = settle(self, std::move(opening), [&opened](bool done) { opened = done; },
                           [](const Failure& failure) { traceDropped("vault_unlock_view openAutomatically", failure); });
    const bool shown = co_await settling;
    if (!shown) {
        co_return;
    }
    busy_ = false;
    automatic_ = false;
    if (!opened) {
        error_ = kitL10n(this).vaultQuickUnlockAutomaticFailed();
    }
    refresh();
}

QCoro::Task<> VaultUnlockView::unlockWithAuthenticator(bool quiet)
{
    if (authenticating_ || busy_) {
        co_return;
    }
    QPointer<VaultUnlockView> self(this);
    authenticating_ = true;
    busy_ = true;
    error_.reset();
    refresh();
    auto vault = container_.read(vaultProvider);
    bool opened = false;
    auto opening = vault->unlockWithBiometrics();
    // A failure reads as a refusal.
    auto settling = settle(self, std::move(opening), [&opened](bool done) { opened = done; },
                           [](const Failure& failure) { traceDropped("vault_unlock_view unlockWithAuthenticator", failure); });
    const bool shown = co_await settling;
    if (!shown) {
        co_return;
    }
    authenticating_ = false;
    if (opened) {
        Q_EMIT proved();
    }
    busy_ = false;
    if (!opened && !quiet) {
        error_ = kitL10n(this).vaultQuickUnlockRefused();
    }
    refresh();
}

namespace {

// Zeroes the characters of `text` in the buffer every copy of it shares (a copy taken from a field
// shares the field's own buffer); literal text, which is read-only, is left alone.
void zeroSharedText(QString& text)
{
    if (!text.isEmpty() && text.data_ptr().isMutable()) {
        sodium_memzero(const_cast<QChar*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
}

} // namespace

QCoro::Task<> VaultUnlockView::unlockWithPassword()
{
    if (busy_ || password_->text().isEmpty()) {
        co_return;
    }
    QPointer<VaultUnlockView> self(this);
    busy_ = true;
    error_.reset();
    refresh();
    QString password = password_->text();
    auto vault = container_.read(vaultProvider);
    bool opened = false;
    std::optional<QString> error;
    auto unlocking = vault->unlock(password);
    // Every failure is said: one the vault does not name would otherwise leave no word at all.
    auto settling = settle(self, std::move(unlocking), [&opened] { opened = true; },
                           [&error, self](const Failure& failure) {
                               const AppLocalizations& l10n = kitL10n(self);
                               // Past a wrong password and an unreadable file, the vault's code is shown
                               // as it came (a newer file's version, a vault erased behind the view).
                               error = failureText(l10n, failure,
                                                   worded(VaultError::wrongPassword, l10n.vaultUnlockWrongPassword()),
                                                   worded(VaultError::corrupted, l10n.vaultUnlockCorrupted()),
                                                   genericWithCode<VaultError>(l10n));
                           });
    const bool shown = co_await settling;
    if (!shown) {
        wipe(password);
        co_return;
    }
    if (opened) {
        // Used, the password leaves the field too: its characters are zeroed where the field and
        // its editor share them, then the field is emptied (which also drops the editor's undo
        // steps).
        zeroSharedText(password);
        password.clear();
        password_->controller()->setText(QString());
        Q_EMIT proved();
    } else {
        // A refused password stays in the field to be corrected; only this copy goes (zeroing it
        // would zero the field's shared text).
        password.clear();
    }
    error_ = error;
    busy_ = false;
    refresh();
}

VaultUnlockScreen::VaultUnlockScreen(providers::ProviderContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("vault-unlock-screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new VaultUnlockView(container, false, this);
    layout->addWidget(view_);
    // The page covers what lies under it (the shell under the unlock cover).
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

} // namespace qm

#include "ui/screens/common/session_actions.h"

#include "ui/screens/common/host_key_prompt.h"

#include "core/coded_exception.h"
#include "core/held_error.h"
#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/kit/error_text.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"

#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPromise>

namespace qm {

namespace {

void toastIfShown(const QPointer<QWidget>& view, const std::optional<QString>& text)
{
    if (text && stillShown(view)) {
        QmToasts::show(view, *text);
    }
}

} // namespace

const providers::Provider<HostKeyPromptShow> hostKeyPromptProvider{"hostKeyPrompt",
                                                              [](providers::Ref&) -> HostKeyPromptShow { return showHostKeyPrompt; }};

const providers::Provider<std::function<Qt::KeyboardModifiers()>> keyboardModifiersProvider{
    "keyboardModifiers",
    [](providers::Ref&) -> std::function<Qt::KeyboardModifiers()> { return [] { return QGuiApplication::queryKeyboardModifiers(); }; }};

bool stillShown(const QPointer<QWidget>& view)
{
    return !view.isNull() && view->isVisible();
}

bool waitingBetweenAttempts(const LinkStatus& link)
{
    switch (link.state) {
    case LinkState::offline:
    case LinkState::failed:
        return true;
    case LinkState::connecting:
    case LinkState::reconnecting:
        return link.retryAt.has_value();
    case LinkState::connected:
    case LinkState::closed:
        return false;
    }
    return false;
}

QString errorTextOf(std::exception_ptr error)
{
    if (const auto* coded = dynamic_cast<const CodedException*>(heldError(error))) {
        return coded->message().isEmpty() ? coded->code() : coded->message();
    }
    return whatOf(error);
}

std::optional<QString> openFailureText(const AppLocalizations& l10n, std::exception_ptr error, bool accountWords)
{
    const Failure failure(std::move(error));
    if (failure.is(AccountError::hostKeyRefused)) {
        return std::nullopt;
    }
    if (const auto* refused = failure.as<AccountException>()) {
        if (accountWords && (failure.is(AccountError::network) || failure.is(AccountError::rateLimited))) {
            return failureText(l10n, failure);
        }
        return l10n.errorGeneric(refused->code());
    }
    return l10n.errorGeneric(errorTextOf(failure.error()));
}

TerminalSessionPtr openSessionForHost(providers::ProviderContainer& ref, const QString& hostId)
{
    for (const TerminalSessionPtr& session : ref.read(sessionsProvider)) {
        if (session->hostId() == hostId && session->link().value().state != LinkState::closed) {
            return session;
        }
    }
    return nullptr;
}

QCoro::Task<TerminalSessionPtr> focusOrOpenHostSession(QWidget* context, providers::ProviderContainer& ref, QString hostId,
                                                       bool forceNew, std::optional<HostPath> viaPath)
{
    const Qt::KeyboardModifiers modifiers = ref.read(keyboardModifiersProvider)();
    const bool modifierHeld = modifiers.testAnyFlags(Qt::ControlModifier | Qt::MetaModifier);
    if (!forceNew && !modifierHeld) {
        if (TerminalSessionPtr open = openSessionForHost(ref, hostId)) {
            ref.notifier(navProvider).openSession(open->id());
            if (viaPath) {
                open->usePath(viaPath);
            } else if (waitingBetweenAttempts(open->link().value())) {
                open->reconnectNow();
            }
            co_return open;
        }
    }
    TerminalSessionPtr opened = co_await openHostSession(context, ref, std::move(hostId), std::move(viaPath));
    co_return opened;
}

QCoro::Task<TerminalSessionPtr> openHostSession(QWidget* context, providers::ProviderContainer& ref, QString hostId,
                                                std::optional<HostPath> viaPath)
{
    QPointer<QWidget> view(context);
    const AppLocalizations& l10n = AppLocalizations::of(context);
    if (ref.read(vaultStatusProvider) != VaultStatus::unlocked) {
        toastIfShown(view, l10n.vaultLockedHint());
        ref.notifier(navProvider).openVault();
        co_return TerminalSessionPtr();
    }
    auto manager = ref.read(sessionManagerProvider);
    auto opening = manager->openHost(hostId, viaPath);
    // The catalogue outlives the view only through a fresh lookup.
    auto awaiting = awaitValue([view] { return stillShown(view); }, std::move(opening), [view](const Failure& failure) {
        toastIfShown(view, openFailureText(AppLocalizations::of(view), failure.error(), true));
    });
    const std::optional<TerminalSessionPtr> session = co_await awaiting;
    if (!session) {
        co_return TerminalSessionPtr();
    }
    ref.notifier(navProvider).openSession((*session)->id());
    TerminalSessionPtr opened = *session;
    co_return opened;
}

QCoro::Task<std::shared_ptr<LocalTerminalSession>> openLocalTerminal(QWidget* context, providers::ProviderContainer& ref)
{
    QPointer<QWidget> view(context);
    auto manager = ref.read(sessionManagerProvider);
    if (!manager->localTerminalSupported()) {
        co_return std::shared_ptr<LocalTerminalSession>();
    }
    auto opening = manager->openLocalTerminal(std::nullopt);
    auto awaiting = awaitValue([view] { return stillShown(view); }, std::move(opening), [view](const Failure& failure) {
        QmToasts::show(view, AppLocalizations::of(view).errorGeneric(errorTextOf(failure.error())));
    });
    const std::optional<std::shared_ptr<LocalTerminalSession>> session = co_await awaiting;
    if (!session) {
        co_return std::shared_ptr<LocalTerminalSession>();
    }
    ref.notifier(navProvider).openSession((*session)->id());
    std::shared_ptr<LocalTerminalSession> opened = *session;
    co_return opened;
}

namespace {

// One question on screen and everyone waiting for its answer.
struct AskedHostKey {
    HostKeyPrompt prompt;
    std::shared_ptr<QPromise<bool>> answer;
    // How many later askers wait for the same answer.
    std::shared_ptr<int> joined = std::make_shared<int>(0);
};
// An answer its asker gave up waiting for, kept for the attempt that asks the same question next.
struct AnsweredHostKey {
    HostKeyPrompt prompt;
    bool accepted = false;
    QDeadlineTimer keptUntil;
};
struct HostKeyQuestions {
    std::vector<AskedHostKey> open;
    std::vector<AnsweredHostKey> answered;
};

// An attempt that gave up while its question was open retries within a few seconds (its pause,
// then a handshake up to the host key); an answer older than this is asked again.
constexpr std::chrono::seconds kAnswerKeptFor{20};

bool sameQuestion(const HostKeyPrompt& a, const HostKeyPrompt& b)
{
    return a.address == b.address && a.port == b.port && a.keyType == b.keyType
           && a.fingerprintSha256 == b.fingerprintSha256 && a.pinnedFingerprint == b.pinnedFingerprint;
}

QCoro::Task<bool> askHostKey(QPointer<QWidget> view, HostKeyPromptShow show, std::shared_ptr<HostKeyQuestions> questions,
                             HostKeyPrompt prompt)
{
    // The answer may have come after the attempt that asked had given up (timed out) and before
    // its retry asked: it is this attempt's, or the trust given would be lost and asked again.
    std::erase_if(questions->answered, [](const AnsweredHostKey& kept) { return kept.keptUntil.hasExpired(); });
    for (auto it = questions->answered.begin(); it != questions->answered.end(); ++it) {
        if (sameQuestion(it->prompt, prompt)) {
            const bool accepted = it->accepted;
            questions->answered.erase(it);
            co_return accepted;
        }
    }
    if (!stillShown(view)) {
        co_return false;
    }
    // Asked again while the question is still open (the attempt that asked gave up): the open
    // question answers both, so that no second dialog is left behind over the terminal that the
    // first answer connected.
    for (const AskedHostKey& open : questions->open) {
        if (sameQuestion(open.prompt, prompt)) {
            ++*open.joined;
            QFuture<bool> answered = open.answer->future();
            const bool accepted = co_await answered;
            co_return accepted;
        }
    }
    auto answer = std::make_shared<QPromise<bool>>();
    answer->start();
    const auto joined = std::make_shared<int>(0);
    questions->open.push_back(AskedHostKey{prompt, answer, joined});
    const auto answered = [questions, answer](bool accepted) {
        std::erase_if(questions->open, [&](const AskedHostKey& open) { return open.answer == answer; });
        answer->addResult(accepted);
        answer->finish();
    };
    bool accepted = false;
    try {
        accepted = co_await show(view, prompt);
    } catch (...) {
        // Whoever joined is refused too; the asker sees the failure.
        answered(false);
        throw;
    }
    // An asker that has given up (its attempt timed out and the retry began) would drop the
    // answer: unless the retry already waits for it here, the retry's question takes it.
    std::erase_if(questions->answered, [&](const AnsweredHostKey& kept) { return sameQuestion(kept.prompt, prompt); });
    if (*joined == 0 && prompt.askerWaiting && !prompt.askerWaiting()) {
        questions->answered.push_back(AnsweredHostKey{prompt, accepted, QDeadlineTimer(kAnswerKeptFor)});
    }
    answered(accepted);
    co_return accepted;
}

} // namespace

void installHostKeyDecider(QWidget* context, providers::ProviderContainer& ref)
{
    QPointer<QWidget> view(context);
    HostKeyPromptShow show = ref.read(hostKeyPromptProvider);
    auto questions = std::make_shared<HostKeyQuestions>();
    ref.read(sessionManagerProvider)->setHostKeyDecider([view, show, questions](const HostKeyPrompt& prompt) {
        return askHostKey(view, show, questions, prompt);
    });
}

namespace {

// Opens a remembered session again: its kept session on the host when there is one, else a new
// terminal of the same kind.
QCoro::Task<TerminalSessionPtr> openRememberedEntry(std::shared_ptr<SessionManager> manager, std::optional<QString> keptId,
                                                    RememberedSession entry)
{
    if (keptId) {
        auto attaching = manager->openLiveSession(*keptId);
        TerminalSessionPtr opened = co_await attaching;
        co_return opened;
    }
    if (entry.local) {
        auto starting = manager->openLocalTerminal(entry.session);
        TerminalSessionPtr opened = co_await starting;
        co_return opened;
    }
    auto opening = manager->openHost(entry.host.value_or(QString()), std::nullopt);
    TerminalSessionPtr opened = co_await opening;
    co_return opened;
}

} // namespace

QCoro::Task<TerminalSessionPtr> reopenRememberedSession(QWidget* context, providers::ProviderContainer& ref,
                                                        RememberedSession entry)
{
    QPointer<QWidget> view(context);
    auto manager = ref.read(sessionManagerProvider);
    auto vault = ref.read(vaultProvider);
    const bool unlocked = ref.read(vaultStatusProvider) == VaultStatus::unlocked;
    // The kept session on the host, by its latest detached record.
    std::shared_ptr<const LiveSessionItem> kept;
    if (entry.session && unlocked) {
        for (const auto& record : vault->allOf<LiveSessionItem>()) {
            if (record->sessionId == *entry.session && record->detachedAt &&
                (!kept || *record->detachedAt > *kept->detachedAt)) {
                kept = record;
            }
        }
    }
    if (!entry.local && !unlocked && !(kept && vault->byId<HostItem>(kept->hostId))) {
        if (stillShown(view)) {
            QmToasts::show(view, AppLocalizations::of(view).vaultLockedHint());
        }
        ref.notifier(navProvider).openVault();
        co_return TerminalSessionPtr();
    }
    const std::optional<QString> keptId =
        kept && vault->byId<HostItem>(kept->hostId) ? std::optional<QString>(kept->id) : std::nullopt;
    auto opening = openRememberedEntry(manager, keptId, entry);
    auto awaiting = awaitValue([view] { return stillShown(view); }, std::move(opening), [view](const Failure& failure) {
        if (auto text = openFailureText(AppLocalizations::of(view), failure.error(), false)) {
            QmToasts::show(view, *text);
        }
    });
    const std::optional<TerminalSessionPtr> reopened = co_await awaiting;
    if (!reopened) {
        co_return TerminalSessionPtr();
    }
    TerminalSessionPtr opened = *reopened;
    if (entry.name) {
        opened->rename(entry.name);
    }
    ref.notifier(rememberedSessionsProvider).reopened(entry.id, opened->id());
    ref.notifier(navProvider).openSession(opened->id());
    co_return opened;
}

} // namespace qm

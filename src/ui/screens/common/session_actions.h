#pragma once

// The routines through which every view starts or reaches a terminal session: reuse of an open
// session of the host, the locked-vault case, failures as toasts, and the host-key prompt as the
// session manager's decider. They take the calling view (for toasts, prompts and the test whether
// it is still shown) and the provider container.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "providers/provider.h"
#include "ui/state/remembered_sessions.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

class AppLocalizations;

// Puts the host-key question to the user over a view; true accepts the key.
using HostKeyPromptShow = std::function<QCoro::Task<bool>(QWidget* context, HostKeyPrompt prompt)>;
extern const providers::Provider<HostKeyPromptShow> hostKeyPromptProvider;
// The keyboard's modifiers at the moment of asking (not those of the event that started an action).
extern const providers::Provider<std::function<Qt::KeyboardModifiers()>> keyboardModifiersProvider;

// The view still exists and is shown: only then may a routine toast or prompt over it.
bool stillShown(const QPointer<QWidget>& view);

// Offline and failed sessions, and connecting ones with a retry scheduled.
bool waitingBetweenAttempts(const LinkStatus& link);

// The text of a failure for the generic failure toast.
QString errorTextOf(std::exception_ptr error);

// The toast for a failed opening of a session, or none when it ends silently (the user refused
// the host key). With `accountWords` the account's network and rate-limit codes get their own texts.
std::optional<QString> openFailureText(const AppLocalizations& l10n, std::exception_ptr error, bool accountWords);

// The first session of the host, in list order, whose link is not closed.
TerminalSessionPtr openSessionForHost(providers::ProviderContainer& ref, const QString& hostId);

// Brings the host's open session to the front (reconnecting it when it waits between attempts, or
// switching it to `viaPath`), else opens a new one. Control or Meta held always opens a new one.
QCoro::Task<TerminalSessionPtr> focusOrOpenHostSession(QWidget* context, providers::ProviderContainer& ref, QString hostId,
                                                       bool forceNew = false,
                                                       std::optional<HostPath> viaPath = std::nullopt);

QCoro::Task<TerminalSessionPtr> openHostSession(QWidget* context, providers::ProviderContainer& ref, QString hostId,
                                                std::optional<HostPath> viaPath = std::nullopt);

// Nothing, silently, on a device without local terminals.
QCoro::Task<std::shared_ptr<LocalTerminalSession>> openLocalTerminal(QWidget* context, providers::ProviderContainer& ref);

// Makes the host-key prompt over `context` the session manager's decider; once the view is gone
// every question is refused. A later call replaces the decider.
void installHostKeyDecider(QWidget* context, providers::ProviderContainer& ref);

// Opens the entry again: into its kept session when one is still there, else a new session
// (a local terminal asked for the kept id, or a new session on the host). Failures as toasts.
QCoro::Task<TerminalSessionPtr> reopenRememberedSession(QWidget* context, providers::ProviderContainer& ref,
                                                        RememberedSession entry);

} // namespace qm

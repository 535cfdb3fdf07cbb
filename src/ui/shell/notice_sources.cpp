/*
 * Turns state changes elsewhere in the app into entries of the notice list. The constructor
 * listens to the container's providers and to the two settings-write failure hooks, and each
 * handler checks the new state and hands a finished notice to the notifications store. Session
 * links are followed one by one, with the set of listeners matched to the session list whenever
 * that changes. Sync errors and write failures are deferred by one event loop turn, while the
 * others are raised directly. The account's event poller is steered from here too: it is swapped
 * when its provider yields another one, told of account changes and of the app's return to the
 * foreground, and stopped on destruction.
 */
#include "ui/shell/notice_sources.h"

#include "ui/state/local_prefs.h"

#include "core/contracts/account_service.h"
#include "core/contracts/exceptions.h"
#include "core/contracts/vault_items.h"
#include "core/held_error.h"
#include "ui/kit/ui_log.h"
#include "ui/state/account_events.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/shell/shell_ports.h"
#include "ui/screens/update/update_prompt.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// The id identifies one subject and the code selects the kind of notice. Callers with several
// possible subjects append one to the code, as in "update_available:1.5.0", while singletons such
// as "prefs_failed" use the same text for both.
QmNotice noticeNow(QString id, QmNoticeKind kind, QString code)
{
    QmNotice notice;
    notice.id = std::move(id);
    notice.kind = kind;
    notice.code = std::move(code);
    notice.createdAt = nowUtc();
    return notice;
}

} // namespace

// The order matters: the store and poller are read first, then the listeners are registered, and
// only then are the present values pushed through the same handlers. The application state is
// captured up front so that the first state event has something to be compared with.
NotificationSources::NotificationSources(providers::ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container), appState_(QGuiApplication::applicationState())
{
    // Built at start so that notices raised from here on are kept.
    container_.read(notificationsProvider);
    adoptPoller();

    // These react to changes only, not to the values present now.
    subscriptions_.push_back(container_.listen(syncStatusProvider, [this](const auto&, const auto&) { scheduleSyncCheck(); }));
    subscriptions_.push_back(container_.listen(syncErrorCodeProvider, [this](const auto&, const auto&) { scheduleSyncCheck(); }));
    subscriptions_.push_back(container_.listen(accountStatusProvider, [this](const auto&, const AccountStatus& next) { onAccount(next); }));
    subscriptions_.push_back(container_.listen(sessionsProvider, [this](const auto&, const auto& next) { syncLinkListeners(next); }));
    subscriptions_.push_back(container_.listen(releaseCheckProvider, [this](const auto&, const auto& next) { onRelease(next); }));
    subscriptions_.push_back(container_.listen(vaultRevisionProvider, [this](const auto&, const auto&) { onVaultRevision(); }));
    subscriptions_.push_back(container_.listen(vaultStatusProvider, [this](const auto&, const auto&) { onVaultRevision(); }));
    // This device's preferences that could not be written: said once, until the user dismisses it
    // (the notice list is kept in the same store, so its own failed write adds nothing).
    subscriptions_.push_back(onLocalPrefsWriteFailed([this](const QString& error) {
        // Deferred so that the notice list, which saves to the same store, is not changed from
        // within the failure callback. With this as the context object the call is dropped if the
        // object dies first, and the disposed check covers a container that went away in between.
        QTimer::singleShot(0, this, [this, error] {
            if (container_.isDisposed()) {
                return;
            }
            QmNotice notice = noticeNow(QStringLiteral("prefs_failed"), QmNoticeKind::error, QStringLiteral("prefs_failed"));
            notice.args.insert(QStringLiteral("error"), error);
            container_.notifier(notificationsProvider).ensure(std::move(notice));
        });
    }));

    // A change of the synced settings the vault could not keep (it was taken back): said with the
    // vault's reason, which the notice puts in the error table's words.
    subscriptions_.push_back(onSyncedSettingsWriteFailed([this](const std::exception_ptr& failure) {
        // Built before the deferral, so the creation time is that of the failure and the texts are
        // copied out while the exception is certainly alive.
        QmNotice notice = noticeNow(QStringLiteral("settings_failed"), QmNoticeKind::error, QStringLiteral("settings_failed"));
        if (const auto* vault = dynamic_cast<const VaultException*>(heldError(failure))) {
            notice.args.insert(QStringLiteral("vault_code"), vault->code());
            notice.args.insert(QStringLiteral("folder"), vault->message());
        } else {
            notice.args.insert(QStringLiteral("error"), whatOf(failure, QString()));
        }
        QTimer::singleShot(0, this, [this, notice] {
            if (!container_.isDisposed()) {
                container_.notifier(notificationsProvider).ensure(notice);
            }
        });
    }));

    // The account state left in memory: said once, also when it happened before the shell started.
    subscriptions_.push_back(
        container_.listen(accountStateFailureProvider, [this](const auto&, const auto& next) { onAccountStateFailure(next); }));
    onAccountStateFailure(container_.read(accountStateFailureProvider));

    // The listeners above miss sessions and an account that already exist, so both are fed in by
    // hand once.
    syncLinkListeners(container_.read(sessionsProvider));
    if (AccountEventsPoller* poller = adoptPoller()) {
        poller->onAccount(container_.read(accountStatusProvider), container_.read(accountProvider)->email());
    }
    qApp->installEventFilter(this);
}

NotificationSources::~NotificationSources()
{
    // The application object may already be gone at shutdown, and then there is no filter left to
    // remove.
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
    if (poller_) {
        // The poller is shared with its provider and can outlive this object, so releasing the
        // pointer alone would not stop it.
        poller_->stop();
    }
    links_.clear(); // drops each listener from its session
    subscriptions_.clear();
}

// Watches the application object for the step from any other state to active. Comparing with the
// remembered state keeps a repeated active event from counting as a resume. The event itself is
// passed on, not consumed.
bool NotificationSources::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationStateChange) {
        const Qt::ApplicationState next = QGuiApplication::applicationState();
        if (next == Qt::ApplicationActive && appState_ != Qt::ApplicationActive) {
            onResumed();
        }
        appState_ = next;
    }
    return QObject::eventFilter(watched, event);
}

void NotificationSources::onResumed()
{
    if (poller_) {
        poller_->onResumed();
    }
}

// Makes poller_ follow the provider and returns the one in use, or null if none was ever adopted.
// A changed poller is stopped before it is replaced, so two never run on behalf of this object. An
// unchanged one is left alone, which makes repeated calls harmless.
AccountEventsPoller* NotificationSources::adoptPoller()
{
    std::shared_ptr<AccountEventsPoller> next;
    try {
        next = container_.read(accountEventsProvider);
    } catch (...) {
        traceDropped("reading the account's event poller");
        return poller_.get(); // keep the adopted one
    }
    if (next != poller_) {
        if (poller_) {
            poller_->stop();
        }
        poller_ = std::move(next);
    }
    return poller_.get();
}

// Reconciles links_ with the session list by id. With listeners for A and B and a new list of B
// and C, A is erased, B keeps its subscription and C gets one.
void NotificationSources::syncLinkListeners(const std::vector<TerminalSessionPtr>& sessions)
{
    QSet<QString> present;
    for (const TerminalSessionPtr& session : sessions) {
        present.insert(session->id());
    }
    for (auto it = links_.begin(); it != links_.end();) {
        // Erasing returns the next valid iterator, so the loop must not advance on its own.
        it = present.contains(it->first) ? std::next(it) : links_.erase(it);
    }
    for (const TerminalSessionPtr& session : sessions) {
        if (links_.contains(session->id())) {
            continue;
        }
        // The callback uses a raw pointer so that it does not itself keep the session alive; the
        // map entry holds the session next to the subscription for as long as the listener exists.
        TerminalSession* raw = session.get();
        links_[session->id()] = LinkListener{
            session, session->link().subscribe([this, raw](const LinkStatus& status) { onLink(*raw, status); })};
    }
}

// Reports failed links only. A changed host key gets its own code and is a warning; other reasons,
// or none, become "host_failed" errors.
void NotificationSources::onLink(TerminalSession& session, const LinkStatus& status)
{
    if (status.state != LinkState::failed) {
        return;
    }
    const bool hostKey = status.reason == QStringLiteral("host_key_changed");
    const QString code = hostKey ? QStringLiteral("host_key_changed") : QStringLiteral("host_failed");
    const std::optional<QString> hostId = session.hostId();

    QStringList detail{session.endpoint()};
    // The path named by the status itself wins, and the session's current one is used only when
    // the status carries none.
    std::optional<HostPath> forced = status.forcedPath;
    if (!forced) {
        forced = session.forcedPath().value();
    }
    if (forced) {
        detail.append(forced->address);
    }
    if (status.reason) {
        detail.append(*status.reason);
    }
    if (status.attempt > 0) {
        detail.append(QStringLiteral("attempt ") + QString::number(status.attempt));
    }

    // Sessions of one saved host share an id, while a session without a host falls back to its
    // own. For host h1 a changed key gives "host_key_changed:h1" and another failure
    // "host_failed:h1", so the two stay distinct.
    QmNotice notice = noticeNow(code + QLatin1Char(':') + hostId.value_or(session.id()),
                                hostKey ? QmNoticeKind::warning : QmNoticeKind::error, code);
    notice.args.insert(QStringLiteral("host"), session.title());
    if (status.reason) {
        notice.args.insert(QStringLiteral("reason"), *status.reason);
    }
    if (hostId) {
        notice.args.insert(QStringLiteral("hostId"), *hostId);
        notice.action = QmNoticeAction::openHost;
    }
    // The parts go from endpoint to attempt, and absent ones leave no gap: reason "timeout" on
    // attempt 3 without a forced path ends in "timeout · attempt 3".
    notice.detail = detail.join(QStringLiteral(" · "));
    container_.notifier(notificationsProvider).add(std::move(notice));
}

// Finds newly trusted devices by comparing the vault's device keys with those seen last time. With
// A and B known, this device being B, and A, B and C now present, only C is reported.
void NotificationSources::onVaultRevision()
{
    const auto vault = container_.read(vaultProvider);
    // Leaving before the known set is touched keeps it across a lock, so a device added meanwhile
    // is still noticed after unlocking.
    if (!vault || vault->status().value() != VaultStatus::unlocked) {
        return;
    }
    const auto keys = vault->allOf<DeviceKeyItem>();
    QSet<QString> ids;
    for (const auto& key : keys) {
        ids.insert(key->deviceId);
    }
    // The set is replaced, not merged, so a device that was removed and later returns counts as
    // new again.
    const std::optional<QSet<QString>> previous = std::exchange(knownDeviceIds_, ids);
    if (!previous) {
        return; // the first look only learns what is there
    }
    const auto account = container_.read(accountProvider);
    const std::optional<QString> self = account ? account->deviceId() : std::nullopt;
    const bool reports = container_.read(localShareProvider) != nullptr;
    for (const auto& key : keys) {
        if (previous->contains(key->deviceId) || key->deviceId == self) {
            continue;
        }
        QmNotice notice = noticeNow(QStringLiteral("trusted_device_added:") + key->deviceId, QmNoticeKind::warning,
                                    QStringLiteral("trusted_device_added"));
        notice.args.insert(QStringLiteral("device"), key->deviceName);
        notice.action = QmNoticeAction::openAccount;
        container_.notifier(notificationsProvider).add(std::move(notice));
        if (reports && account) {
            // A detached coroutine: the lambda object dies right after the call, so the service
            // and strings are passed as by-value parameters, which live in the coroutine frame,
            // and not as captures.
            [](std::shared_ptr<AccountService> service, QString id, QString name) -> QCoro::Task<> {
                try {
                    co_await service->reportEvent(QStringLiteral("trusted_device_added"), id, name);
                } catch (...) {
                    traceDropped("notice_sources onVaultRevision");
                    // The notice stands all the same.
                }
            }(account, key->deviceId, key->deviceName);
        }
    }
}

// Keeps the list to one update notice per newest release: with 1.4.0 listed and 1.5.0 found, the
// older entry is removed first. An entry for the same version is left to ensure.
void NotificationSources::onRelease(const std::optional<FinishedReleaseCheck>& next)
{
    if (!next || !next->check.latest || !next->check.updateAvailable) {
        return;
    }
    const auto updates = container_.read(engineProvider).updates;
    if (!updates || updates->installMode() == selfupdate::UpdateInstallMode::sparkle) {
        return; // the platform's own updater tells the user
    }
    const selfupdate::ReleaseInfo release = *next->check.latest;
    const QMap<QString, QString> notes = release.allNotes();
    const QString id = QStringLiteral("update_available:") + release.version;
    Notifications& store = container_.notifier(notificationsProvider);
    // Iterates over a copy, because remove changes the store's list during the loop.
    for (const QmNotice& old : NoticeList(store.state())) {
        if (old.code == QStringLiteral("update_available") && old.id != id) {
            store.remove(old.id);
        }
    }
    QmNotice notice = noticeNow(id, QmNoticeKind::info, QStringLiteral("update_available"));
    notice.args.insert(QStringLiteral("version"), release.version);
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        // Each language's notes are cut to the limit under their own key, so the text can be
        // chosen when the notice is shown.
        notice.args.insert(QStringLiteral("notes_") + it.key(), it.value().left(kMaxNoteChars));
    }
    if (release.url) {
        notice.args.insert(QStringLiteral("url"), *release.url);
        notice.action = QmNoticeAction::downloadUpdate;
    }
    // Holds "install" when this copy can install the release itself, otherwise the name of the
    // build's store channel.
    notice.args.insert(QStringLiteral("channel"),
                       installableHere(container_, release) ? QStringLiteral("install")
                                                            : enumNameQ(updates->build().storeChannel));
    store.ensure(std::move(notice));
}

void NotificationSources::onAccount(AccountStatus next)
{
    if (AccountEventsPoller* poller = adoptPoller()) {
        poller->onAccount(next, container_.read(accountProvider)->email());
    }
    if (next == AccountStatus::sessionExpired) {
        QmNotice notice = noticeNow(QStringLiteral("session_expired"), QmNoticeKind::warning, QStringLiteral("session_expired"));
        notice.action = QmNoticeAction::openAccount;
        container_.notifier(notificationsProvider).ensure(std::move(notice));
    }
}

void NotificationSources::onAccountStateFailure(const std::optional<QString>& reason)
{
    if (!reason) {
        return;
    }
    QmNotice notice = noticeNow(QStringLiteral("account_state_failed"), QmNoticeKind::error,
                                QStringLiteral("account_state_failed"));
    notice.args.insert(QStringLiteral("error"), *reason);
    container_.notifier(notificationsProvider).ensure(std::move(notice));
}

// Status and error code are separate providers that can change one after the other. Checking one
// turn later folds both changes into a single look at the settled values; checking at once could
// pair the error with a missing or outdated code.
void NotificationSources::scheduleSyncCheck()
{
    if (syncCheckScheduled_) {
        return;
    }
    syncCheckScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check so that a change raised during it can schedule another one.
        syncCheckScheduled_ = false;
        checkSync();
    });
}

void NotificationSources::checkSync()
{
    // Sync may have recovered since the check was scheduled, and then nothing is raised.
    if (container_.isDisposed() || container_.read(syncStatusProvider) != SyncStatus::error) {
        return;
    }
    const std::optional<QString> code = container_.read(syncErrorCodeProvider);
    QmNotice notice = noticeNow(QStringLiteral("sync_error:") + code.value_or(QStringLiteral("unexpected")),
                                QmNoticeKind::error, QStringLiteral("sync_error"));
    if (code) {
        notice.args.insert(QStringLiteral("code"), *code);
    }
    notice.detail = container_.read(syncErrorDetailProvider);
    notice.action = QmNoticeAction::retrySync;
    container_.notifier(notificationsProvider).add(std::move(notice));
}

// Ties the sources' lifetime to a widget: they are its child object and end with it. The margins
// are zero so that the wrapped child fills the same area as without the host.
NotificationSourcesHost::NotificationSourcesHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent), sources_(new NotificationSources(container, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child != nullptr) {
        layout->addWidget(child);
    }
}

} // namespace qm

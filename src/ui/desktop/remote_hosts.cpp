/*
 * Three host widgets listen to the provider container and turn its changes into work: one passes
 * the remote access switch on, one opens here the live sessions that other devices started on this
 * computer, and one answers presence questions before a terminal is opened. The mirror's scan and
 * the presence question are coroutines that may resume after their widget is gone. Each therefore
 * holds its own copy of the shared alive flag, which the destructor sets to false, and checks it
 * before touching members again.
 */
#include "ui/desktop/remote_hosts.h"

#include "core/contracts/remote_access.h"
#include "core/contracts/vault_items.h"
#include "core/presence_confirmer.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/cli/cli_confirmations_host.h"
#include "ui/shell/app_lock.h"
#include "ui/state/device_settings.h"
#include "ui/state/nav_state.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"

#include <QPointer>
#include <QTimer>

namespace qm {

// --- Remote access ---

RemoteAccessHost::RemoteAccessHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : HostView(QStringLiteral("RemoteAccessHost"), child, parent), container_(container)
{
    // After the first frame: the current value, then every change.
    QTimer::singleShot(0, this, [this] {
        enabled_ = container_.listen(remoteAccessEnabledProvider, [this](const auto&, const bool& on) { apply(on); });
        apply(container_.read(remoteAccessEnabledProvider));
    });
}

RemoteAccessHost::~RemoteAccessHost()
{
    *alive_ = false;
}

// Touches no member after its only wait, so it may finish after the widget is gone. Without remote
// access actions there is nothing to switch and it ends quietly.
QCoro::Task<> RemoteAccessHost::apply(bool on)
{
    const std::shared_ptr<RemoteAccessActions> remote = container_.read(remoteAccessProvider);
    if (!remote) {
        co_return;
    }
    try {
        co_await remote->setEnabled(on);
    } catch (...) {
        traceDropped("remote_hosts apply");
        // The listener shows its own state.
    }
}

// --- Remote mirror ---

RemoteMirrorHost::RemoteMirrorHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : HostView(QStringLiteral("RemoteMirrorHost"), child, parent), container_(container)
{
    // Not at start: only what arrives while the view is shown.
    subs_.push_back(container_.listen(vaultRevisionProvider, [this](const auto&, const qint64&) { scan(); }));
    subs_.push_back(container_.listen(vaultStatusProvider, [this](const auto&, const VaultStatus&) { scan(); }));
}

RemoteMirrorHost::~RemoteMirrorHost()
{
    *alive_ = false;
}

// Runs in two phases: the candidates are gathered without any wait, then opened one after another.
// Each unmet condition ends the scan quietly, and the next vault revision or status change tries
// again.
QCoro::Task<> RemoteMirrorHost::scan()
{
    // A change during a scan is not queued: the next one scans again.
    if (busy_ || !*alive_) {
        co_return;
    }
    const std::shared_ptr<LocalShareActions> share = container_.read(localShareProvider);
    const std::shared_ptr<VaultRepository> vault = container_.read(vaultProvider);
    const DeviceSettings device = container_.read(deviceSettingsProvider);
    if (!share || !vault || vault->status().value() != VaultStatus::unlocked || !device.loaded || !device.mirrorRemote) {
        co_return;
    }
    const std::optional<QString> localHostId = share->info().value().hostId;
    if (!localHostId) {
        co_return;
    }
    const std::shared_ptr<AccountService> account = container_.read(accountProvider);
    const std::optional<QString> ownDeviceId = account ? account->deviceId() : std::nullopt;
    const UtcTime now = nowUtc();
    std::vector<LiveSessionItem> items;
    for (const auto& item : vault->allOf<LiveSessionItem>()) {
        items.push_back(*item);
    }
    // Owned copies, because the vault may change while the loop below waits for a session to open.
    std::vector<LiveSessionItem> kept;
    // The freshness limit is inclusive: with 180 seconds and a scan at 12:03:00, a session last
    // seen at 12:00:00 is kept and one last seen a second earlier is dropped.
    for (const LiveSessionItem& item : LiveSessionItem::visible(items, now)) {
        if (item.hostId == *localHostId && item.deviceId != ownDeviceId && !item.detachedAt
            && item.lastSeenAt >= now - std::chrono::seconds(kFreshSeconds)
            && item.persistence != SessionPersistence::none && !handled_.contains(item.sessionId)) {
            kept.push_back(item);
        }
    }
    if (kept.empty()) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    // Set after the early returns, so a scan with nothing to open leaves the flag clear. There is
    // no wait between the check at the top and this line, so two scans cannot both get past it.
    busy_ = true;
    for (const LiveSessionItem& item : kept) {
        // Before opening: one that fails is not tried again.
        handled_.insert(item.sessionId);
        TerminalSessionPtr session;
        try {
            const std::shared_ptr<SessionManager> manager = container_.read(sessionManagerProvider);
            if (manager) {
                session = co_await manager->openLiveSession(item.id);
            }
        } catch (...) {
            traceDropped("remote_hosts scan");
            session = nullptr;
        }
        // Asks the local copy, since alive_ itself is gone once the widget is destroyed.
        if (!*alive) {
            co_return;
        }
        if (!session) {
            continue;
        }
        NavController& nav = container_.notifier(navProvider);
        // Read anew for every session, because opening the previous one may have moved the focus.
        // If a different session has the focus, the new one is placed beside it; otherwise it is
        // simply opened.
        const std::optional<QString> focused = container_.read(navProvider).activeSessionId();
        if (focused && *focused != session->id()) {
            nav.splitWith(session->id());
        } else {
            nav.openSession(session->id());
        }
        QmNotice notice;
        notice.id = QStringLiteral("remote_terminal_opened:") + item.sessionId;
        notice.kind = QmNoticeKind::info;
        notice.code = QStringLiteral("remote_terminal_opened");
        notice.args = {{QStringLiteral("device"), item.deviceName}};
        notice.createdAt = nowUtc();
        notice.count = 1;
        container_.notifier(notificationsProvider).add(notice);
    }
    busy_ = false;
}

// --- Presence ---

PresenceConfirmHost::PresenceConfirmHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : HostView(QStringLiteral("PresenceConfirmHost"), child, parent), container_(container)
{
    // Passing this as the context drops the call if the host is destroyed before the event loop
    // gets to it.
    QTimer::singleShot(0, this, [this] {
        confirmer_ = container_.read(presenceConfirmerProvider);
        if (confirmer_) {
            // The callback holds a bare this, which is why the destructor has to clear it.
            confirmer_->setConfirm([this](QString name) { return confirmTerminal(std::move(name)); });
        }
        subs_.push_back(container_.listen(appLockProvider, [this](const std::optional<AppLockState>& previous,
                                                                  const AppLockState& next) {
            // Only a change from locked to unlocked counts. A first report has no previous state
            // and does nothing.
            if (confirmer_ && previous && previous->locked && !next.locked) {
                confirmer_->refresh();
            }
        }));
        subs_.push_back(container_.listen(accountStatusProvider, [this](const auto&, const AccountStatus& status) {
            if (confirmer_ && status != AccountStatus::signedIn) {
                confirmer_->forget();
            }
        }));
    });
}

PresenceConfirmHost::~PresenceConfirmHost()
{
    *alive_ = false;
    // From here on the confirmer refuses: nothing is left to ask the user.
    if (confirmer_) {
        confirmer_->clearConfirm();
    }
}

// The system check, where available, has the last word: a refusal there does not fall back to the
// master password. A refusal with an error text becomes an exception, so the caller can tell a
// failed check from a plain no.
QCoro::Task<bool> PresenceConfirmHost::confirmTerminal(QString deviceName)
{
    const std::shared_ptr<bool> alive = alive_;
    QPointer<PresenceConfirmHost> self(this);
    const QString reason = kitL10n(this).remoteConfirmReason(deviceName);
    const std::shared_ptr<LocalAuthGate> gate = container_.read(localAuthGateProvider);
    bool available = false;
    if (gate) {
        available = co_await gate->available();
    }
    if (!*alive) {
        co_return false;
    }
    if (available) {
        // Only the local gate is used after this wait, so the widget may go away while the system
        // prompt is open.
        const bool proved = co_await gate->authenticate(reason);
        if (!proved) {
            if (const std::optional<QString> error = gate->lastError()) {
                throw PresenceException(*error);
            }
        }
        co_return proved;
    }
    // Without the operating system's check the master password proves presence; with no dialog
    // to ask it in, the answer is no.
    if (!self) {
        co_return false;
    }
    // The empty gate leaves the system check out, as it was already found unavailable above. A
    // proof that arrives after the host is gone counts as a no.
    const bool proved = co_await proveLocalPresence(self.data(), container_, reason, CliPresenceGate{});
    co_return proved && *alive;
}

} // namespace qm

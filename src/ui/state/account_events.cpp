/*
 * Polls the account's event feed while someone is signed in and turns known events into notices.
 * onAccount() starts and stops the timer; each tick, start() and a late enough resume call poll(),
 * which runs pollWith() as a coroutine. The id of the last event seen is stored per email in the
 * local preferences, so a poll continues where the previous one ended. State that must survive the
 * poller while a request is pending lives in Shared, whose `alive` and `busy` flags guard each
 * run.
 */
#include "ui/state/account_events.h"

#include "core/contracts/account_service.h"
#include "core/deep_links.h"
#include "ui/kit/ui_log.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QTimer>

#include <map>

namespace qm {

namespace {

// One value for the whole installation, in the form `email|id`; storing it for another account
// replaces the previous one.
const QString kLastIdKey = QStringLiteral("accountEventsLastId");

// What a notice takes from its event's name. `answerable` has an effect only when the event also
// carries an accepted security event id.
struct EventRule {
    QmNoticeKind kind;
    bool answerable;
    std::optional<QmNoticeAction> action; // without a security event id
};

// The table decides which events are announced: a name not listed here gives no notice, though the
// poller still moves past it. Built on first use and shared afterwards.
const std::map<QString, EventRule>& eventRules()
{
    using K = QmNoticeKind;
    static const std::map<QString, EventRule> rules{
        {QStringLiteral("new_device"), {K::info, true, QmNoticeAction::openAccount}},
        {QStringLiteral("new_country"), {K::warning, true, QmNoticeAction::openAccount}},
        {QStringLiteral("web_login"), {K::info, true, std::nullopt}},
        {QStringLiteral("admin_web_login"), {K::info, true, std::nullopt}},
        {QStringLiteral("password_changed"), {K::warning, false, std::nullopt}},
        {QStringLiteral("totp_enabled"), {K::info, false, std::nullopt}},
        {QStringLiteral("totp_disabled"), {K::warning, false, std::nullopt}},
        {QStringLiteral("totp_recovery_code_used"), {K::warning, false, std::nullopt}},
        {QStringLiteral("account_locked"), {K::warning, false, std::nullopt}},
        {QStringLiteral("device_revoked"), {K::info, false, std::nullopt}},
        {QStringLiteral("google_linked"), {K::info, false, std::nullopt}},
        {QStringLiteral("google_unlinked"), {K::info, false, std::nullopt}},
        {QStringLiteral("apple_linked"), {K::info, false, std::nullopt}},
        {QStringLiteral("apple_unlinked"), {K::info, false, std::nullopt}},
        {QStringLiteral("mcp_authorized"), {K::info, false, std::nullopt}},
        {QStringLiteral("mcp_revoked_all"), {K::info, false, std::nullopt}},
        {QStringLiteral("trusted_device_added"), {K::info, false, std::nullopt}},
        {QStringLiteral("recovery_key_rotated"), {K::info, false, std::nullopt}},
        {QStringLiteral("cli_machine_activated"), {K::warning, true, std::nullopt}},
        {QStringLiteral("cli_machine_mismatch"), {K::warning, false, std::nullopt}},
        {QStringLiteral("cli_machine_revoked"), {K::info, false, std::nullopt}},
        {QStringLiteral("cli_confirmation_requested"), {K::warning, true, std::nullopt}},
        {QStringLiteral("passkey_added"), {K::info, true, std::nullopt}},
        {QStringLiteral("passkey_removed"), {K::info, false, std::nullopt}},
        {QStringLiteral("cli_machine_revoked_all"), {K::info, false, std::nullopt}},
        {QStringLiteral("not_me_reported"), {K::info, false, std::nullopt}},
        {QStringLiteral("web_sessions_revoked"), {K::info, false, std::nullopt}},
    };
    return rules;
}

// The last event id stored for `email`, or none (another account's value, or unreadable).
std::optional<qint64> storedLastId(const QString& stored, const QString& email)
{
    const QStringList parts = stored.split(QLatin1Char('|'));
    if (parts.size() != 2 || parts[0] != email) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 id = parts[1].toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return id;
}

} // namespace

std::optional<QmNotice> accountEventNotice(const AccountEvent& event)
{
    const auto rule = eventRules().find(event.event);
    if (rule == eventRules().end()) {
        return std::nullopt;
    }
    // The id ends up in a server path and a link; anything but the server's id form is dropped.
    const std::optional<QString> securityEventId =
        event.securityEventId ? acceptedSecurityEventId(*event.securityEventId) : std::nullopt;

    QmNotice notice;
    // Built from the event id alone, so the same event fetched twice yields the same notice id.
    notice.id = QStringLiteral("account_event:") + QString::number(event.id);
    notice.kind = rule->second.kind;
    notice.code = QStringLiteral("account_event");
    notice.createdAt = event.at;
    // An accepted id overrides the table's action. new_device opens the security event with an id
    // and the account without one; password_changed without an id has no action.
    notice.action = securityEventId ? std::optional(QmNoticeAction::openSecurityEvent) : rule->second.action;
    notice.args.insert(QStringLiteral("event"), event.event);
    if (event.device && !event.device->isEmpty()) {
        notice.args.insert(QStringLiteral("device"), *event.device);
    }
    if (event.country) {
        // Trimming removes the stray space when the country or the flag is empty; with both empty
        // no place is added. A flag without a country is ignored.
        const QString place = (*event.country + QLatin1Char(' ') + event.flag).trimmed();
        if (!place.isEmpty()) {
            notice.args.insert(QStringLiteral("place"), place);
        }
    }
    if (event.client && !event.client->isEmpty()) {
        notice.args.insert(QStringLiteral("client"), *event.client);
    }
    if (event.count) {
        notice.args.insert(QStringLiteral("count"), QString::number(*event.count));
    }
    if (event.thisDevice) {
        notice.args.insert(QStringLiteral("this_device"), QStringLiteral("true"));
    }
    if (securityEventId) {
        notice.args.insert(QStringLiteral("security_event_id"), *securityEventId);
        // `pending` marks a notice that still awaits an answer, which takes both an answerable
        // event and an id to answer with.
        if (rule->second.answerable) {
            notice.args.insert(QStringLiteral("pending"), QStringLiteral("true"));
        }
    }
    return notice;
}

// Held by the poller and by each running coroutine through a shared pointer. A poll that wakes
// after the poller is gone can thus still read `alive` and leave the container untouched.
struct AccountEventsPoller::Shared {
    providers::ProviderContainer* container = nullptr;
    Clock clock;
    bool alive = true;
    bool busy = false;
    std::optional<UtcTime> lastPoll;
};

AccountEventsPoller::AccountEventsPoller(providers::ProviderContainer& container, Clock clock)
    : container_(container), shared_(std::make_shared<Shared>())
{
    shared_->container = &container;
    shared_->clock = std::move(clock);
}

AccountEventsPoller::~AccountEventsPoller()
{
    // Tells a suspended poll to stop adding notices. The timer goes with its unique_ptr.
    shared_->alive = false;
}

bool AccountEventsPoller::running() const
{
    return timer_ != nullptr;
}

void AccountEventsPoller::start()
{
    // dispose() is final: once `alive` is false the poller cannot be started again.
    if (!shared_->alive) {
        return;
    }
    // Replacing the pointer destroys an earlier timer, so a restart for another account never
    // leaves two running.
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(pollInterval));
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { poll(); });
    timer_->start();
    // The first poll runs at once instead of after a full interval.
    poll();
}

void AccountEventsPoller::stop()
{
    timer_.reset();
}

void AccountEventsPoller::dispose()
{
    stop();
    shared_->alive = false;
}

void AccountEventsPoller::onAccount(AccountStatus status, const std::optional<QString>& email)
{
    if (status == AccountStatus::signedIn) {
        // A repeated signed-in report for the same email changes nothing. Another email restarts
        // the timer and polls at once; any other status forgets the email and stops.
        if (running() && email_ == email) {
            return;
        }
        email_ = email;
        start();
        return;
    }
    email_.reset();
    stop();
}

void AccountEventsPoller::onResumed()
{
    if (!running()) {
        return;
    }
    // Measured from the start of the last poll, failed ones included. A gap of exactly resumeGap
    // is still too short.
    if (shared_->lastPoll && shared_->clock() - *shared_->lastPoll <= resumeGap) {
        return;
    }
    poll();
}

QCoro::Task<> AccountEventsPoller::poll()
{
    // The local copy keeps Shared alive in the coroutine frame; `this` is not used after the call
    // suspends, so the poller may be destroyed meanwhile.
    auto shared = shared_;
    co_await pollWith(shared);
}

QCoro::Task<> AccountEventsPoller::pollWith(std::shared_ptr<Shared> shared)
{
    // `alive` is tested before the container pointer is followed, as the container may be gone
    // together with the poller.
    if (shared->busy || !shared->alive || shared->container->isDisposed()) {
        co_return;
    }
    std::shared_ptr<AccountService> account;
    std::shared_ptr<LocalPrefs> prefs;
    try {
        account = shared->container->read(accountProvider);
        prefs = shared->container->read(localPrefsProvider);
    } catch (...) {
        traceDropped("account_events pollWith");
        co_return;
    }
    if (!account || account->status().value() != AccountStatus::signedIn) {
        co_return;
    }
    // No suspension lies between the test of `busy` and this line, so a timer tick and a resume on
    // the same thread cannot both get through.
    shared->busy = true;
    shared->lastPoll = shared->clock();
    try {
        const QMap<QString, QString> stored = co_await prefs->read();
        const QString email = account->email().value_or(QString());
        const std::optional<qint64> lastId = storedLastId(stored.value(kLastIdKey), email);

        if (!lastId) {
            // First poll for this account here: what exists already is skipped.
            AccountEventsPage page = co_await account->events(0, 1);
            // Walks to the end of the feed without announcing anything. If the first page gives
            // lastId 1 and more to come, and the next gives 40 and no more, `email|40` is stored.
            // An empty feed stores `email|0`, so the account's very first event will be announced.
            qint64 newest = page.lastId.value_or(0);
            qint64 cursor = 0;
            while (page.hasMore) {
                const qint64 next = page.lastId.value_or(0);
                if (page.events.empty() || next <= cursor) {
                    break; // a page that does not move on would be asked for again and again
                }
                cursor = next;
                page = co_await account->events(cursor, pageSize);
                if (page.lastId) {
                    newest = *page.lastId;
                }
            }
            PrefEntries entries{{kLastIdKey, email + QLatin1Char('|') + QString::number(newest)}};
            co_await prefs->write(std::move(entries));
        } else {
            // `cursor` is where the current page was asked from, `seen` the last event handled.
            // With 40 stored and a page of 41 to 45 that has more, seen becomes 45 and the next
            // page is asked from 45.
            qint64 seen = *lastId;
            qint64 cursor = *lastId;
            while (true) {
                AccountEventsPage page = co_await account->events(cursor, pageSize);
                // The poller or container may have gone away during the wait. Leaving before the
                // loop keeps this page's events out of `seen`, so they are not recorded as
                // handled.
                if (!shared->alive || shared->container->isDisposed()) {
                    break;
                }
                for (const AccountEvent& event : page.events) {
                    // Advances for events without a rule too, or they would be fetched on each
                    // poll.
                    seen = event.id;
                    if (auto notice = accountEventNotice(event)) {
                        shared->container->notifier(notificationsProvider).add(std::move(*notice));
                    }
                }
                // The last test ends the loop when a page does not move past its own cursor, which
                // would otherwise repeat forever.
                if (!page.hasMore || page.events.empty() || seen <= cursor) {
                    break;
                }
                cursor = seen;
            }
            // Written once after the loop, and only if something new was seen. An exception in the
            // loop skips it, so pages already announced come again later under the same notice
            // ids.
            if (seen != *lastId) {
                PrefEntries entries{{kLastIdKey, email + QLatin1Char('|') + QString::number(seen)}};
                co_await prefs->write(std::move(entries));
            }
            // Reached only on polls after the first for an account. Checked again because the
            // write above may have suspended.
            if (shared->alive && !shared->container->isDisposed()) {
                const auto pollCli = shared->container->read(cliConfirmationsPollProvider);
                if (pollCli) {
                    pollCli();
                }
            }
        }
    } catch (...) {
        traceDropped("account_events pollWith");
        // A failed poll ends quietly; what was not stored is fetched again next time.
    }
    // Both the normal path and the catch arrive here. A co_return inside the try would skip it and
    // leave `busy` set, blocking all later polls.
    shared->busy = false;
}

// Empty by default, which is why pollWith() tests the function before calling it.
const providers::Provider<std::function<void()>> cliConfirmationsPollProvider{
    "cliConfirmationsPoll", [](providers::Ref&) { return std::function<void()>(); }};

const providers::Provider<std::shared_ptr<AccountEventsPoller>> accountEventsProvider{
    "accountEvents", [](providers::Ref& ref) {
        auto poller = std::make_shared<AccountEventsPoller>(ref.container());
        // The callback shares ownership, so the poller still exists when it is told to stop its
        // timer and ignore pending replies.
        ref.onDispose([poller] { poller->dispose(); });
        return poller;
    }};

} // namespace qm

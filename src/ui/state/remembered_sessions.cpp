/*
 * Mirrors the open terminal sessions into a capped list in the local preferences and offers those
 * left from an earlier run for reopening. An entry with a liveId stands for an open session; one
 * without is a previous session. The list starts empty, takes in the open sessions on the next
 * turn, and only then merges the stored list in front of them. Until that merge is done nothing is
 * written, and afterwards each change publishes a new list and saves it. Callbacks and coroutines
 * share one state block whose alive flag tells them that the notifier was disposed.
 */
#include "ui/state/remembered_sessions.h"

#include "core/contracts/session_records.h"
#include "l10n/generated/app_localizations.h"
#include "core/session_clock.h"
#include "ui/kit/ui_log.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QDateTime>

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

const QString kKey = QStringLiteral("rememberedSessions");

Json textJson(const QString& text)
{
    return Json(text.toStdString());
}

// A text, or none for an absent or null value; another type fails the read.
std::optional<QString> optionalText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        // readRemembered catches this, so a numeric "host" costs that one entry and not the whole
        // list.
        throw std::runtime_error(std::string("remembered session: \"") + key + "\" is not a text");
    }
    return QString::fromStdString(it->get<std::string>());
}

RememberedList lastEntries(RememberedList list)
{
    if (list.size() > kRememberedLimit) {
        // New entries are appended, so the front holds the oldest: of 32 entries the first 2 go.
        list.erase(list.begin(), list.end() - std::ptrdiff_t(kRememberedLimit));
    }
    return list;
}

} // namespace

Json RememberedSession::toJson() const
{
    Json out = Json::object();
    out["id"] = textJson(id);
    if (host) {
        out["host"] = textJson(*host);
    }
    if (local) {
        out["local"] = true;
    }
    if (name) {
        out["name"] = textJson(*name);
    }
    out["title"] = textJson(title);
    if (session) {
        out["session"] = textJson(*session);
    }
    return out;
}

std::optional<RememberedSession> RememberedSession::fromJson(const Json& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto id = json.find("id");
    if (id == json.end() || !id->is_string() || id->get<std::string>().empty()) {
        return std::nullopt;
    }
    RememberedSession entry;
    entry.id = QString::fromStdString(id->get<std::string>());
    entry.host = optionalText(json, "host");
    entry.name = optionalText(json, "name");
    entry.session = optionalText(json, "session");
    const auto local = json.find("local");
    // A value that is not a boolean counts as false, unlike the text fields, where a wrong type
    // throws.
    entry.local = local != json.end() && local->is_boolean() && local->get<bool>();
    const auto title = json.find("title");
    if (title == json.end() || title->is_null()) {
        entry.title = QString();
    } else if (title->is_string()) {
        entry.title = QString::fromStdString(title->get<std::string>());
    } else {
        // The title is only for display, so another type is kept as its JSON text: 42 becomes
        // "42".
        entry.title = QString::fromUtf8(dumpJson(*title));
    }
    return entry;
}

QString rememberedText(const RememberedList& list)
{
    if (list.empty()) {
        return {};
    }
    Json array = Json::array();
    for (const RememberedSession& entry : list) {
        array.push_back(entry.toJson());
    }
    return QString::fromUtf8(dumpJson(array));
}

std::optional<RememberedList> readRemembered(const QString& text)
{
    const auto json = tryParseJson(text.toUtf8());
    if (!json || !json->is_array()) {
        return std::nullopt;
    }
    RememberedList out;
    for (const Json& element : *json) {
        // Counts accepted entries only, so skipped elements do not use up the limit.
        if (out.size() == kRememberedLimit) {
            break;
        }
        try {
            if (auto entry = RememberedSession::fromJson(element)) {
                out.push_back(std::move(*entry));
            }
        } catch (const std::exception&) {
            // One element of the wrong shape costs only itself; the rest is kept and written back.
        }
    }
    return out;
}

// Held through a shared_ptr by the callbacks and coroutines, so they can still test alive after
// the notifier itself is gone.
struct RememberedSessions::Shared {
    std::shared_ptr<LocalPrefs> prefs;
    // Cleared on disposal; code that resumes after a wait checks it before touching the state.
    bool alive = true;
    bool loading = false;
    // Set once the stored list has been merged; save() writes nothing before that.
    bool loaded = false;
    OnceEvent loadedEvent;
    std::shared_ptr<OrderedPrefWrites> writes;
    // Name and link subscriptions of the watched sessions, cancelled together on disposal.
    std::vector<Subscription> sessionWatches;
};

RememberedList RememberedSessions::build(providers::Ref& ref)
{
    shared_ = std::make_shared<Shared>();
    shared_->prefs = ref.read(localPrefsProvider);
    shared_->writes = std::make_shared<OrderedPrefWrites>(shared_->prefs, kKey);
    manager_ = ref.read(sessionManagerProvider);
    auto shared = shared_;
    // Captures the shared block and not the notifier, so the dispose handler does not keep its
    // owner alive.
    ref.onDispose([shared] {
        shared->alive = false;
        for (Subscription& s : shared->sessionWatches) {
            s.cancel();
        }
    });
    std::weak_ptr<RememberedSessions> weak = weak_from_this();
    ref.listen(sessionsProvider, [weak, shared](const auto&, const std::vector<TerminalSessionPtr>& next) {
        if (auto self = weak.lock(); self && shared->alive) {
            self->sync(next);
        }
    });
    // The coroutine gets its values as parameters because those are copied into its frame;
    // captures would die with the temporary lambda at the first suspension.
    [](std::weak_ptr<RememberedSessions> weak, std::shared_ptr<Shared> shared,
       providers::ProviderContainer* container) -> QCoro::Task<> {
        co_await nextTurn(); // the state exists only once build has returned
        auto self = weak.lock();
        if (!self || !shared->alive) {
            co_return;
        }
        // Runs before load() so that open sessions are already in the state when the stored list
        // is merged. The save inside it does nothing yet, as loaded is still false.
        self->sync(container->read(sessionsProvider));
        co_await self->load();
    }(weak, shared_, &ref.container());
    return {};
}

bool RememberedSessions::loaded() const
{
    return shared_ && shared_->loaded;
}

QCoro::Task<> RememberedSessions::whenLoaded()
{
    // Copied into the coroutine frame, so the wait does not depend on the notifier staying alive.
    OnceEvent event = shared_->loadedEvent;
    co_await event;
}

QCoro::Task<> RememberedSessions::whenWritten()
{
    auto writes = shared_->writes;
    co_await writes->idle();
}

void RememberedSessions::publish(RememberedList next)
{
    if (shared_->alive) {
        setState(std::move(next));
    }
}

QCoro::Task<> RememberedSessions::save()
{
    auto shared = shared_;
    // Before the stored list was read, a write would overwrite it with a partial list.
    if (!shared->loaded || !shared->alive) {
        co_return;
    }
    auto writes = shared->writes;
    // The text is built from the state at the time of the call. A QCoro task starts at once, so
    // callers that drop the task still get their write.
    co_await writes->write(rememberedText(state()));
}

void RememberedSessions::sync(const std::vector<TerminalSessionPtr>& sessions)
{
    // The sessions closed while quitting are the ones to offer at the next start.
    if (!shared_->alive || manager_->closingAll()) {
        return;
    }
    std::vector<TerminalSessionPtr> open;
    QSet<QString> openIds;
    for (const TerminalSessionPtr& session : sessions) {
        // A session can still be listed after its link has closed; it then counts as gone.
        if (session->link().value().state != LinkState::closed) {
            open.push_back(session);
            openIds.insert(session->id());
        }
    }
    std::weak_ptr<RememberedSessions> weak = weak_from_this();
    for (const TerminalSessionPtr& session : open) {
        const QString id = session->id();
        // sync() runs on each change of the session list, so without this check a session would be
        // subscribed to again each time.
        if (watched_.contains(id)) {
            continue;
        }
        watched_.insert(id);
        // Held weakly, since the session's own subscription would otherwise keep the session
        // alive.
        std::weak_ptr<TerminalSession> weakSession = session;
        shared_->sessionWatches.push_back(session->customName().subscribe([weak, weakSession](const auto&) {
            auto self = weak.lock();
            auto s = weakSession.lock();
            if (self && s) {
                self->renamed(s);
            }
        }));
        shared_->sessionWatches.push_back(session->link().subscribe([weak, id](const LinkStatus& link) {
            auto self = weak.lock();
            // A session closed on its own loses its entry at once; one closed by a quit keeps it
            // for the next start.
            if (self && link.state == LinkState::closed && !self->manager_->closingAll()) {
                self->forgetKey(id);
            }
        }));
    }
    RememberedList next;
    for (const RememberedSession& entry : state()) {
        // Previous sessions stay, and bound entries stay only while their session is open.
        if (!entry.liveId || openIds.contains(*entry.liveId)) {
            next.push_back(entry);
        }
    }
    for (const TerminalSessionPtr& session : open) {
        const QString id = session->id();
        if (std::any_of(next.begin(), next.end(), [&](const RememberedSession& e) { return e.liveId == id; })) {
            continue;
        }
        RememberedSession entry;
        entry.session = keptSessionIdOf(*session);
        // Looks for a previous entry with the same kept-session id, which means this open session
        // is that one re-attached. Without a kept-session id there is nothing to match, and the
        // session gets a new entry.
        const auto previous = entry.session ? std::find_if(next.begin(), next.end(),
                                                           [&](const RememberedSession& e) {
                                                               return !e.bound() && e.session == entry.session;
                                                           })
                                            : next.end();
        if (previous != next.end()) {
            // The id must be copied before the erase, which invalidates the iterator. The entry
            // moves to the end of the list, where the newest ones are.
            entry.id = previous->id; // a previous session comes back under its old identity
            next.erase(previous);
        } else {
            // The counter tells apart entries made in the same millisecond, and the time tells
            // apart runs, in which the counter starts again at 0. Two such ids could be rs-1000-1
            // and rs-1000-2.
            entry.id = QStringLiteral("rs-%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++counter_);
        }
        const bool local = dynamic_cast<const LocalTerminalSession*>(session.get()) != nullptr;
        entry.host = local ? std::nullopt : session->hostId();
        entry.local = local;
        entry.name = session->customName().value();
        entry.title = session->title();
        entry.liveId = id;
        next.push_back(std::move(entry));
    }
    publish(lastEntries(std::move(next)));
    save();
}

QCoro::Task<> RememberedSessions::load()
{
    auto shared = shared_;
    // Makes a second call return without reading or merging the stored list again.
    if (shared->loaded || shared->loading) {
        co_return;
    }
    shared->loading = true;
    QMap<QString, QString> stored;
    try {
        stored = co_await shared->prefs->read();
    } catch (...) {
        traceDropped("remembered_sessions load");
        // Read as nothing stored.
    }
    if (!shared->alive) {
        co_return;
    }
    const QString text = stored.value(kKey);
    if (!text.isEmpty()) {
        if (auto read = readRemembered(text)) {
            // Taken after the wait, so it includes changes made during the read. It refers to the
            // live state, so its entries are copied into next before publish() replaces that
            // state.
            const RememberedList& current = state();
            RememberedList next;
            for (RememberedSession& entry : *read) {
                // On equal ids the entry in memory wins, since it may be bound to an open session.
                const bool known = std::any_of(current.begin(), current.end(),
                                               [&](const RememberedSession& e) { return e.id == entry.id; });
                if (!known) {
                    next.push_back(std::move(entry));
                }
            }
            // Stored entries go first, so the trim drops them before the open ones: 28 stored and
            // 4 open make 32, and the 2 oldest stored entries go.
            next.insert(next.end(), current.begin(), current.end());
            publish(lastEntries(std::move(next)));
            // sync() ran before the stored entries were there and could not match them, so a
            // re-attached session may now be listed both as previous and as open.
            dedupe();
        }
    }
    // Must be set before the save below, which returns early without it. The event fires before
    // that save, so whenLoaded() does not wait for the write.
    shared->loaded = true;
    shared->loading = false;
    shared->loadedEvent.fire();
    co_await save();
}

// Drops previous entries whose kept session is already open. With an unbound and a bound entry
// both for session "a", only the bound one stays; entries without a kept-session id are not
// touched.
void RememberedSessions::dedupe()
{
    QSet<QString> taken;
    for (const RememberedSession& entry : state()) {
        if (entry.bound() && entry.session) {
            taken.insert(*entry.session);
        }
    }
    RememberedList next = state();
    std::erase_if(next, [&](const RememberedSession& e) { return !e.bound() && e.session && taken.contains(*e.session); });
    publish(std::move(next));
}

void RememberedSessions::renamed(const TerminalSessionPtr& session)
{
    if (!shared_->alive) {
        return;
    }
    RememberedList next = state();
    for (RememberedSession& entry : next) {
        if (entry.liveId == session->id()) {
            entry.name = session->customName().value();
            // A rename is also the moment at which the stored title catches up with the session's
            // current one.
            entry.title = session->title();
        }
    }
    publish(std::move(next));
    save();
}

// Removes by live session id, for a session that closed; forget() removes by entry id and so also
// reaches previous sessions.
void RememberedSessions::forgetKey(const QString& liveSessionId)
{
    if (!shared_->alive) {
        return;
    }
    RememberedList next = state();
    std::erase_if(next, [&](const RememberedSession& e) { return e.liveId == liveSessionId; });
    publish(std::move(next));
    save();
}

QCoro::Task<> RememberedSessions::forget(QString entryId)
{
    if (!shared_->alive) {
        co_return;
    }
    RememberedList next = state();
    std::erase_if(next, [&](const RememberedSession& e) { return e.id == entryId; });
    publish(std::move(next));
    co_await save();
}

// The entry keeps its place and id and gains the live id. sync() may already have added an entry
// for the new session: with A unbound and B live as "s1", reopening A as "s1" leaves only A, live
// as "s1". Unbound entries have no live id to compare equal and stay.
void RememberedSessions::reopened(const QString& entryId, const QString& liveSessionId)
{
    if (!shared_->alive) {
        return;
    }
    RememberedList next;
    for (const RememberedSession& entry : state()) {
        if (entry.id == entryId) {
            RememberedSession bound = entry;
            bound.liveId = liveSessionId;
            next.push_back(std::move(bound));
        } else if (entry.liveId != liveSessionId) {
            next.push_back(entry);
        }
    }
    publish(std::move(next));
    save();
}

const providers::NotifierProvider<RememberedSessions> rememberedSessionsProvider{
    "rememberedSessions", [] { return std::make_shared<RememberedSessions>(); }};

RememberedList previousSessions(providers::Ref& ref)
{
    const RememberedList list = ref.watch(rememberedSessionsProvider);
    const bool unlocked = ref.watch(vaultStatusProvider) == VaultStatus::unlocked;
    const bool localSupported = ref.watch(localTerminalSupportedProvider);
    // The value is not used; watching it recomputes the list when the vault's contents change, for
    // instance when a host is removed.
    ref.watch(vaultRevisionProvider);
    auto vault = ref.watch(vaultProvider);
    RememberedList out;
    for (const RememberedSession& entry : list) {
        if (entry.bound()) {
            continue;
        }
        // The order matters: the vault is asked only when it is unlocked and the entry names a
        // host. An entry that is neither local nor has a host is not offered.
        const bool openable = entry.local ? localSupported
                                          : unlocked && entry.host && vault->byId<HostItem>(*entry.host) != nullptr;
        if (openable) {
            out.push_back(entry);
        }
    }
    return out;
}

const providers::Provider<RememberedList> previousSessionsProvider{"previousSessions",
                                                               [](providers::Ref& ref) { return previousSessions(ref); }};

std::optional<QString> keptSessionIdOf(const TerminalSession& session)
{
    // The pointer form of dynamic_cast gives null for a session of another type, which then falls
    // through to the host case below.
    if (const auto* local = dynamic_cast<const LocalTerminalSession*>(&session)) {
        return local->shareable() ? std::optional<QString>(local->sessionId()) : std::nullopt;
    }
    return session.sessionId();
}

} // namespace qm

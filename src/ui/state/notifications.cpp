/*
 * Keeps the notice list in memory and mirrors it to one preference entry as JSON text. A build
 * starts empty and reads the stored text in the background, merging it under whatever was raised
 * meanwhile. Changes compute a whole new list and go through replace, which sets it at once but
 * writes it only after the load. Shared carries the alive and loaded flags across suspensions, so
 * a load or change that finds its build disposed leaves the state alone.
 */
#include "ui/state/notifications.h"

#include "core/session_clock.h"
#include "ui/kit/ui_log.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <algorithm>

namespace qm {

namespace {

const QString kKey = QStringLiteral("notifications");
constexpr auto kMaxAge = std::chrono::seconds(2592000);
constexpr std::size_t kMaxNotices = 100;

} // namespace

NoticeList trimNotices(NoticeList notices, UtcTime now)
{
    const UtcTime oldest = now - kMaxAge;
    // The limit itself is excluded: 2592000 s is 30 × 86400, so a notice exactly 30 days old is
    // dropped.
    std::erase_if(notices, [oldest](const QmNotice& n) { return n.createdAt <= oldest; });
    // Stable, so equal times keep their incoming order; put relies on that to hold a new arrival
    // ahead of an older entry with the same time. The sort must come before the cut below, which
    // drops from the back: of 103 notices the 3 oldest go.
    std::stable_sort(notices.begin(), notices.end(),
                     [](const QmNotice& a, const QmNotice& b) { return a.createdAt > b.createdAt; });
    if (notices.size() > kMaxNotices) {
        notices.resize(kMaxNotices);
    }
    return notices;
}

QString noticesText(const NoticeList& notices)
{
    if (notices.empty()) {
        return {};
    }
    Json array = Json::array();
    for (const QmNotice& notice : notices) {
        array.push_back(noticeToJson(notice));
    }
    return QString::fromUtf8(dumpJson(array));
}

NoticeList readNotices(const QString& text)
{
    NoticeList out;
    const auto json = tryParseJson(text.toUtf8());
    if (!json || !json->is_array()) {
        return out;
    }
    for (const Json& element : *json) {
        // One unreadable element is skipped; the rest of the list still counts.
        if (auto notice = noticeFromJson(element)) {
            out.push_back(std::move(*notice));
        }
    }
    return out;
}

// One per build. After a rebuild, a load still running for the earlier build holds its own Shared,
// finds alive false there and stops.
struct Notifications::Shared {
    std::shared_ptr<LocalPrefs> prefs;
    bool alive = true;
    bool loaded = false;
    OnceEvent loadedEvent;
    std::shared_ptr<OrderedPrefWrites> writes;
};

Notifications::Notifications(Clock clock) : clock_(std::move(clock)) {}

Notifications::~Notifications()
{
    additions_->close();
}

NoticeList Notifications::build(providers::Ref& ref)
{
    shared_ = std::make_shared<Shared>();
    shared_->prefs = ref.read(localPrefsProvider);
    shared_->writes = std::make_shared<OrderedPrefWrites>(shared_->prefs, kKey);
    auto shared = shared_;
    auto additions = additions_;
    ref.onDispose([shared, additions] {
        shared->alive = false;
        additions->close();
    });
    // The lambda captures nothing because the closure is a temporary that dies with this
    // statement, while parameters live in the coroutine frame. self keeps the notifier itself
    // alive until the read ends.
    [](std::shared_ptr<Notifications> self, std::shared_ptr<Shared> shared) -> QCoro::Task<> {
        co_await nextTurn(); // the state is replaced only after build has returned
        QMap<QString, QString> stored;
        try {
            stored = co_await shared->prefs->read();
        } catch (...) {
            traceDropped("notifications build");
            // Read as nothing stored.
        }
        if (!shared->alive) {
            co_return;
        }
        NoticeList merged = self->state();
        // A notice raised before the read finished wins over a stored one of the same id.
        for (QmNotice& notice : readNotices(stored.value(kKey))) {
            // merged also holds the stored notices taken so far, so an id that occurs twice in the
            // stored text is kept once, as its first occurrence.
            const bool known = std::any_of(merged.begin(), merged.end(),
                                           [&notice](const QmNotice& n) { return n.id == notice.id; });
            if (!known) {
                merged.push_back(std::move(notice));
            }
        }
        // Set before the state changes, so a change made in reaction to the merged list is
        // written. The event fires last, so whoever awaits it finds the list in place.
        shared->loaded = true;
        self->setState(trimNotices(std::move(merged), self->clock_()));
        shared->loadedEvent.fire();
    }(shared_from_this(), shared_);
    return {};
}

bool Notifications::loaded() const
{
    return shared_ && shared_->loaded;
}

QCoro::Task<> Notifications::whenLoaded()
{
    // The local lives in this coroutine's frame, so the wait does not go through shared_, which a
    // rebuild replaces. Needs a build to have run.
    OnceEvent event = shared_->loadedEvent;
    co_await event;
}

int Notifications::unreadCount() const
{
    const NoticeList& list = state();
    // Counts entries, not occurrences: an unread notice merged to a count of 5 adds 1.
    return static_cast<int>(std::count_if(list.begin(), list.end(), [](const QmNotice& n) { return !n.readAt; }));
}

QCoro::Task<> Notifications::replace(NoticeList next)
{
    if (!shared_->alive) {
        co_return;
    }
    setState(next);
    if (!shared_->loaded) {
        co_return; // written with the next change after the load
    }
    // The frame holds the writer, and the text is made before suspending, so nothing of this
    // object is needed while the write is under way.
    auto writes = shared_->writes;
    co_await writes->write(noticesText(next));
}

void Notifications::put(QmNotice notice)
{
    // The new notice goes first and any other with its id is left out, which keeps ids unique.
    // Callers check alive beforehand, as nothing here does.
    NoticeList next{notice};
    for (const QmNotice& n : state()) {
        if (n.id != notice.id) {
            next.push_back(n);
        }
    }
    setState(trimNotices(std::move(next), clock_()));
    additions_->add(notice);
}

QCoro::Task<> Notifications::add(QmNotice notice)
{
    if (!shared_->alive) {
        co_return;
    }
    const NoticeList& list = state();
    const auto existing = std::find_if(list.begin(), list.end(), [&notice](const QmNotice& n) { return n.id == notice.id; });
    QmNotice merged = notice;
    // A read notice with count 3 becomes unread with count 4 and moves up by its new time. Only
    // the fields set here are taken from the incoming notice. The merge is finished before put,
    // because existing points into the list that put replaces.
    if (existing != list.end()) {
        QmNotice::Changes changes;
        changes.createdAt = notice.createdAt;
        changes.count = existing->count + 1;
        changes.args = notice.args;
        changes.detail = notice.detail;
        changes.clearRead = true;
        merged = existing->copyWith(changes);
    }
    put(merged);
    // put has already set the state; this call is what gets it written.
    co_await replace(state());
}

QCoro::Task<> Notifications::ensure(QmNotice notice)
{
    if (!shared_->alive) {
        co_return;
    }
    const NoticeList& list = state();
    if (std::any_of(list.begin(), list.end(), [&notice](const QmNotice& n) { return n.id == notice.id; })) {
        co_return;
    }
    put(std::move(notice));
    co_await replace(state());
}

QCoro::Task<> Notifications::remove(QString id)
{
    NoticeList next = state();
    std::erase_if(next, [&id](const QmNotice& n) { return n.id == id; });
    co_await replace(std::move(next));
}

QCoro::Task<> Notifications::markRead(QString id)
{
    const UtcTime now = clock_();
    NoticeList next = state();
    for (QmNotice& n : next) {
        // A notice that is already read keeps its first reading time.
        if (n.id == id && !n.readAt) {
            n.readAt = now;
        }
    }
    co_await replace(std::move(next));
}

QCoro::Task<> Notifications::markAllRead()
{
    // Leaves early so that neither the state nor the stored text is touched when there is nothing
    // to mark.
    if (unreadCount() == 0) {
        co_return;
    }
    const UtcTime now = clock_();
    NoticeList next = state();
    for (QmNotice& n : next) {
        if (!n.readAt) {
            n.readAt = now;
        }
    }
    co_await replace(std::move(next));
}

QCoro::Task<> Notifications::clear()
{
    if (state().empty()) {
        co_return;
    }
    co_await replace({});
}

const providers::NotifierProvider<Notifications> notificationsProvider{
    "notifications", [] { return std::make_shared<Notifications>(); }};

// Watches the list, so the count is computed anew when the list changes; it uses the same test as
// unreadCount.
const providers::Provider<int> unreadNoticesProvider{"unreadNotices", [](providers::Ref& ref) {
                                                     const NoticeList list = ref.watch(notificationsProvider);
                                                     return static_cast<int>(std::count_if(
                                                         list.begin(), list.end(), [](const QmNotice& n) { return !n.readAt; }));
                                                 }};

} // namespace qm

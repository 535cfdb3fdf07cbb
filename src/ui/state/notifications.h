#pragma once

// This device's in-app notices, newest first, kept in the local preferences under
// "notifications". Bounded by age (30 days) and number (100); each notice has its own read state.

#include "core/event_stream.h"
#include "core/json.h"
#include "providers/provider.h"
#include "ui/state/local_prefs.h"
#include "ui/state/qm_notice.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace qm {

using NoticeList = std::vector<QmNotice>;

// Keys "id", "kind", "code", "args", "detail", "at", "read", "count", "action" in this order;
// "args" only when not empty, "read" only when read, "count" only when not 1.
Json noticeToJson(const QmNotice& notice);
// None without a text "id", a text "code" and a readable "at", or when "args" is present and not
// an object. Unknown kinds read as info, unknown actions as none, a count below 1 as 1.
std::optional<QmNotice> noticeFromJson(const Json& json);

// Keeps the notices newer than `now` minus 30 days, newest first, at most 100.
NoticeList trimNotices(NoticeList notices, UtcTime now);
// The stored text of a list: a JSON array, or the empty text for an empty list.
QString noticesText(const NoticeList& notices);
// Reads a stored list; elements that give no notice are skipped, text that is not an array
// gives none.
NoticeList readNotices(const QString& text);

class Notifications : public providers::Notifier<NoticeList>, public std::enable_shared_from_this<Notifications> {
public:
    using Clock = std::function<UtcTime()>;

    explicit Notifications(Clock clock = nowUtc);
    ~Notifications() override;

    NoticeList build(providers::Ref& ref) override;

    // Puts the notice in, merging with one of the same id (count + 1, unread again, the new time
    // and arguments, the new detail when it has one); emits it on `additions`; completes once
    // written.
    QCoro::Task<> add(QmNotice notice);
    // Puts the notice in only when no notice has its id; otherwise does nothing at all.
    QCoro::Task<> ensure(QmNotice notice);
    QCoro::Task<> remove(QString id);
    QCoro::Task<> markRead(QString id);
    QCoro::Task<> markAllRead();
    QCoro::Task<> clear();

    int unreadCount() const;
    bool loaded() const;
    EventStream<QmNotice>& additions() { return *additions_; }

    // Resolves once the stored list has been read.
    QCoro::Task<> whenLoaded();

    // What outlives the store while a read or a write is under way.
    struct Shared;

private:
    void put(QmNotice notice);
    QCoro::Task<> replace(NoticeList next);

    Clock clock_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<EventStream<QmNotice>> additions_ = std::make_shared<EventStream<QmNotice>>();
};

extern const providers::NotifierProvider<Notifications> notificationsProvider;
extern const providers::Provider<int> unreadNoticesProvider;

} // namespace qm

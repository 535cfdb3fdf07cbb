#pragma once

// The terminal sessions that were open on this device, kept in the local preferences under
// "rememberedSessions" so that after a restart they can be opened again with one click (the
// previous sessions), re-attaching to their kept session when it still exists.

#include "core/contracts/session_manager.h"
#include "core/json.h"
#include "providers/provider.h"
#include "ui/state/local_prefs.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace qm {

struct RememberedSession {
    QString id;
    std::optional<QString> host;
    bool local = false;
    std::optional<QString> name;
    QString title;
    std::optional<QString> session; // kept-session id
    std::optional<QString> liveId;  // the open session it stands for; never stored

    bool bound() const { return liveId.has_value(); }
    // The custom name, else the title.
    QString displayName() const { return name.value_or(title); }
    bool operator==(const RememberedSession&) const = default;

    // Keys "id", "host", "local", "name", "title", "session" in this order; the optional ones only
    // when set, "local" only when true.
    Json toJson() const;
    // None unless an object with a non-empty text "id". Throws when "host", "name" or "session" is
    // neither a text nor absent (or null).
    static std::optional<RememberedSession> fromJson(const Json& json);
};

using RememberedList = std::vector<RememberedSession>;

inline constexpr std::size_t kRememberedLimit = 30;

// The stored text of a list: a JSON array, or the empty text for an empty list.
QString rememberedText(const RememberedList& list);
// The first 30 readable entries of a stored text; none when the text as a whole cannot be read.
std::optional<RememberedList> readRemembered(const QString& text);

class RememberedSessions : public providers::Notifier<RememberedList>,
                           public std::enable_shared_from_this<RememberedSessions> {
public:
    RememberedList build(providers::Ref& ref) override;

    // Records the open sessions; does nothing while every session is being closed for a quit.
    void sync(const std::vector<TerminalSessionPtr>& sessions);
    QCoro::Task<> forget(QString entryId);
    // Binds the entry to the session that reopened it, dropping any other entry of that session.
    void reopened(const QString& entryId, const QString& liveSessionId);

    bool loaded() const;
    // Resolves once the stored list was read (at once when it was).
    QCoro::Task<> whenLoaded();
    // Resolves once every write asked for so far has gone out.
    QCoro::Task<> whenWritten();

    // What outlives the notifier while a read or a write is under way.
    struct Shared;

private:
    void publish(RememberedList next);
    QCoro::Task<> save();
    void renamed(const TerminalSessionPtr& session);
    void forgetKey(const QString& liveSessionId);
    void dedupe();
    QCoro::Task<> load();

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<SessionManager> manager_;
    QSet<QString> watched_;
    int counter_ = 0;
};

extern const providers::NotifierProvider<RememberedSessions> rememberedSessionsProvider;

// The entries that can be opened now, in list order: unbound ones, local ones where local
// terminals exist, host ones while the vault is unlocked and holds their host.
RememberedList previousSessions(providers::Ref& ref);
extern const providers::Provider<RememberedList> previousSessionsProvider;

// The kept-session id that an open session occupies: every host session's; a local terminal's
// only when a local multiplexer keeps it.
std::optional<QString> keptSessionIdOf(const TerminalSession& session);

} // namespace qm

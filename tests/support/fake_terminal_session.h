#pragma once

// A terminal session held in memory, for the views that take one. The test sets what the session
// reports (host, title, endpoint, link, persistence, paths), the session records what the views
// asked of it (text, paths, renames, resizes, snippets, reconnects, closes), and a real terminal
// model holds the screen. The engine's own sessions are tested against a real sshd elsewhere.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "terminal/terminal_links.h"
#include "terminal/vterm_terminal_model.h"

#include <QSize>
#include <QStringList>

#include <optional>
#include <vector>

namespace qm::test {

// The terminal a fake session carries.
struct FakeTerminalShape {
    QString wordSeparators = terminalWordSeparators();
    int columns = 80;
    int rows = 24;
    int scrollback = TerminalModel::kDefaultScrollback;
};

template <class Contract>
class BasicFakeSession : public Contract {
public:
    explicit BasicFakeSession(QString id = QStringLiteral("s-1"), FakeTerminalShape shape = {});

    // What the session reports; set before a view reads it.
    QString keptId; // sessionId(); the id when empty
    std::optional<QString> host;
    QString ownTitle; // the title without a custom name; the id when empty
    QString endpointText = QStringLiteral("me@host:22");
    bool persistent = false;
    std::vector<HostPath> accessPaths;
    std::optional<QString> paletteId;
    // As a real session, text sent while not connected is dropped; off, `sent` holds everything a
    // view handed over whatever the link.
    bool dropsTextWhileDisconnected = true;

    // What the views asked of it.
    QString sent;
    std::vector<std::optional<HostPath>> pathsUsed;
    std::vector<std::optional<QString>> renames;
    QStringList snippetsRun;
    QSize lastSize;
    int reconnects = 0;
    int closes = 0;
    int terminates = 0;

    // A new link status with only these fields set.
    void setLink(LinkState state, std::optional<QString> reason = std::nullopt, int attempt = 0,
                 std::optional<HostPath> forcedPath = std::nullopt);
    void setLink(const LinkStatus& status) { link_.set(status); }
    // Only the state changes; attempt, reason and the rest stay.
    void setState(LinkState state);
    // Host output goes in through write(); what the terminal answers or is typed into it reaches
    // sendText, as with a real session.
    VtermTerminalModel& model() { return model_; }

    QString id() const override { return id_; }
    QString sessionId() const override { return keptId.isEmpty() ? id_ : keptId; }
    std::optional<QString> hostId() const override { return host; }
    QString title() const override;
    Observable<std::optional<QString>>& customName() override { return customName_; }
    QString endpoint() const override { return endpointText; }
    Observable<LinkStatus>& link() override { return link_; }
    Observable<ConnectProgress>& connectProgress() override { return progress_; }
    Observable<ActivePersistence>& persistence() override { return persistence_; }
    bool isPersistent() const override { return persistent; }
    std::vector<HostPath> paths() const override { return accessPaths; }
    Observable<std::optional<HostPath>>& forcedPath() override { return forcedPath_; }
    std::optional<QString> terminalPaletteId() const override { return paletteId; }
    TerminalModel& terminal() override { return model_; }
    Observable<std::vector<SessionLink>>& links() override { return links_; }
    Observable<QStringList>& alsoOpenOn() override { return alsoOpenOn_; }

    void sendText(const QString& text) override;
    QCoro::Task<> runSnippet(const QString& snippetId) override;
    void usePath(const std::optional<HostPath>& path) override;
    void reconnectNow() override { ++reconnects; }
    // Trims the name; a blank one clears the custom name.
    void rename(const std::optional<QString>& name) override;
    void resize(int columns, int rows) override { lastSize = QSize(columns, rows); }
    QCoro::Task<> close() override;
    QCoro::Task<> terminate() override;

private:
    QString id_;
    VtermTerminalModel model_;
    Observable<std::optional<QString>> customName_{std::nullopt};
    Observable<LinkStatus> link_{LinkStatus{LinkState::connected}};
    Observable<ConnectProgress> progress_{ConnectProgress{}};
    Observable<ActivePersistence> persistence_{ActivePersistence::none};
    Observable<std::optional<HostPath>> forcedPath_{std::nullopt};
    Observable<std::vector<SessionLink>> links_{std::vector<SessionLink>{}};
    Observable<QStringList> alsoOpenOn_{QStringList{}};
};

extern template class BasicFakeSession<TerminalSession>;
extern template class BasicFakeSession<LocalTerminalSession>;

// A session to a host (or a direct one when no host is set).
using FakeTerminalSession = BasicFakeSession<TerminalSession>;

// A shell on this computer.
class FakeLocalTerminalSession : public BasicFakeSession<LocalTerminalSession> {
public:
    using BasicFakeSession::BasicFakeSession;
    bool shareable() const override { return multiplexed; }

    // A multiplexer keeps it, so it can be shared.
    bool multiplexed = false;
};

} // namespace qm::test

#pragma once

// The demo's terminal sessions: no host behind them. Keystrokes go to a small line-editing shell
// that answers with canned output, the link status follows short timers, and the events a real
// session would log go to the demo connection log.

#include "core/connection_log.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/observable.h"
#include "core/session_clock.h"
#include "terminal/vterm_terminal_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// What every demo session is, host or local: its state, its shell and its timeline. The two
// session classes below put it behind their contracts; the manager and the linker reach it with
// `FakeSessionCore::of`.
class FakeSessionCore {
public:
    static constexpr std::chrono::milliseconds kConnectDelay{900};
    static constexpr std::chrono::milliseconds kPathSwitchDelay{600};

    struct Options {
        QString id;
        QString endpoint;
        // The host part of the prompt and the banner.
        QString promptHost;
        QString user;
        std::optional<QString> hostId;
        QString defaultTitle;
        std::optional<QString> terminalPaletteId;
        ActivePersistence persistence = ActivePersistence::unknown;
        std::vector<HostPath> paths;
        std::optional<HostPath> forcedPath;
        std::shared_ptr<ConnectionLog> log;
        std::shared_ptr<SessionClock> clock;
        // The manager drops the session from its list.
        std::function<void(const QString& id)> onClosed;
    };

    explicit FakeSessionCore(Options options);
    virtual ~FakeSessionCore();
    FakeSessionCore(const FakeSessionCore&) = delete;
    FakeSessionCore& operator=(const FakeSessionCore&) = delete;

    // The demo session behind a session of the list, or none for any other session.
    static FakeSessionCore* of(const TerminalSession* session);

    // Callbacks the manager gives its sessions.
    std::function<std::optional<QString>(const QString& snippetId)> snippetResolver;
    std::function<QCoro::Task<>()> linkRevoker;
    // Whether a plain close leaves the session kept on the host; true when not given.
    std::function<bool()> closeKeeps;
    std::function<QCoro::Task<>(FakeSessionCore&)> keeper;

    const QString& sessionIdOf() const { return options_.id; }
    const std::optional<QString>& hostIdOf() const { return options_.hostId; }
    QString titleOf() const;
    const QString& endpointOf() const { return endpoint_; }
    bool persistent() const;
    std::vector<HostPath> pathsOf() const;
    const QString& user() const { return options_.user; }
    const QString& promptHost() const { return options_.promptHost; }
    const std::optional<QString>& keptSessionId() const { return keptId_; }
    void setKeptSessionId(const QString& id) { keptId_ = id; }
    const std::optional<HostPath>& currentPath() const { return currentPath_; }

    Observable<std::optional<QString>> customName;
    Observable<LinkStatus> link;
    // Idle, without probes, for the whole life of the session.
    Observable<ConnectProgress> connectProgress;
    Observable<ActivePersistence> persistence;
    Observable<std::optional<HostPath>> forcedPath;
    Observable<std::vector<SessionLink>> links;
    Observable<QStringList> alsoOpenOn;
    VtermTerminalModel terminal;

    // The contract's operations.
    void sendText(const QString& text);
    QCoro::Task<> runSnippet(QString snippetId);
    virtual void usePath(const std::optional<HostPath>& path);
    virtual void reconnectNow();
    void rename(const std::optional<QString>& name);
    virtual QCoro::Task<> close();
    QCoro::Task<> terminate();

    // What the manager and the linker drive.
    // Connecting now; connected with the login banner and a "connected" entry after 900 ms.
    void simulateConnect();
    // Writes the text, then the prompt; no login banner follows.
    void prefill(const QString& text);
    // A refused changed host key.
    void driveLink();
    void driveAlsoOpenOn(const QStringList& names);
    const std::vector<SessionLink>& driveLinks(std::vector<SessionLink> next);
    virtual QString prompt() const;

    // Keeps the session alive while its own work runs (set by the session's maker).
    std::weak_ptr<TerminalSession> self;

protected:
    // Sets a status, completed with the current path when it has none.
    void setStatus(LinkStatus status);
    void cancelTimer() { timer_.cancel(); }
    void write(const QString& text);
    // Closed and out of the manager's list; nothing logged.
    void endShell();
    QCoro::Task<> closeWith(bool terminate);

    Options options_;
    bool bannerShown_ = false;

private:
    void feed(const QString& text);
    void writeReattachLine();

    QString endpoint_;
    std::optional<HostPath> currentPath_;
    std::optional<QString> keptId_;
    QString line_;
    Subscription timer_;
};

// The demo core behind a session contract.
template <class Contract>
class FakeSessionOf : public Contract, public FakeSessionCore {
public:
    using FakeSessionCore::FakeSessionCore;

    QString id() const override { return sessionIdOf(); }
    QString sessionId() const override { return keptSessionId().value_or(sessionIdOf()); }
    std::optional<QString> hostId() const override { return hostIdOf(); }
    QString title() const override { return titleOf(); }
    Observable<std::optional<QString>>& customName() override { return FakeSessionCore::customName; }
    QString endpoint() const override { return endpointOf(); }
    Observable<LinkStatus>& link() override { return FakeSessionCore::link; }
    Observable<ConnectProgress>& connectProgress() override { return FakeSessionCore::connectProgress; }
    Observable<ActivePersistence>& persistence() override { return FakeSessionCore::persistence; }
    bool isPersistent() const override { return persistent(); }
    std::vector<HostPath> paths() const override { return pathsOf(); }
    Observable<std::optional<HostPath>>& forcedPath() override { return FakeSessionCore::forcedPath; }
    std::optional<QString> terminalPaletteId() const override { return options_.terminalPaletteId; }
    TerminalModel& terminal() override { return FakeSessionCore::terminal; }
    Observable<std::vector<SessionLink>>& links() override { return FakeSessionCore::links; }
    Observable<QStringList>& alsoOpenOn() override { return FakeSessionCore::alsoOpenOn; }

    void sendText(const QString& text) override { FakeSessionCore::sendText(text); }
    QCoro::Task<> runSnippet(const QString& snippetId) override { return FakeSessionCore::runSnippet(snippetId); }
    void usePath(const std::optional<HostPath>& path) override { FakeSessionCore::usePath(path); }
    void reconnectNow() override { FakeSessionCore::reconnectNow(); }
    void rename(const std::optional<QString>& name) override { FakeSessionCore::rename(name); }
    // The demo shell has no size of its own: the terminal model keeps it.
    void resize(int, int) override {}
    QCoro::Task<> close() override { return FakeSessionCore::close(); }
    QCoro::Task<> terminate() override { return FakeSessionCore::terminate(); }
};

// A demo session of a vault host or of an address typed by hand.
class FakeTerminalSession final : public FakeSessionOf<TerminalSession> {
public:
    static std::shared_ptr<FakeTerminalSession> make(Options options);

    using FakeSessionOf::FakeSessionOf;
};

// The demo shell on this computer: connected from the start, its own prompt and greeting, and a
// close that keeps nothing and logs nothing.
class FakeLocalTerminalSession final : public FakeSessionOf<LocalTerminalSession> {
public:
    static constexpr const char* kShell = "/bin/zsh";

    // Options' endpoint, prompt host, user, title and persistence are set by the maker.
    static std::shared_ptr<FakeLocalTerminalSession> make(Options options, std::optional<QString> sessionId);

    FakeLocalTerminalSession(Options options, QString sessionId);

    QString sessionId() const override { return localSessionId_; }
    bool shareable() const override { return persistent(); }
    std::vector<HostPath> paths() const override { return {}; }
    void usePath(const std::optional<HostPath>&) override {}
    void reconnectNow() override {}
    QCoro::Task<> close() override;
    QString prompt() const override;

    QString shell() const { return QString::fromLatin1(kShell); }
    void startShell();

private:
    QString localSessionId_;
};

} // namespace qm

#pragma once

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "terminal/output_batcher.h"
#include "ssh/pty_spawner.h"
#include "core/session_clock.h"
#include "ssh/session_live_record.h"
#include "terminal/vterm_terminal_model.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

class VaultLiveSessionStore;

// The user's shell on this computer, in a pseudo-terminal, shown like any other session. A shell
// that ends with an error before anything was typed stays in the list as failed, so the user can
// read why and start it again. With a local multiplexer (tmux or screen on this computer) the
// shell runs inside a kept multiplexer session named by the session id, the session is recorded
// for the user's other devices, and closing may leave the multiplexer session running.
class LocalTerminalSessionImpl final : public LocalTerminalSession {
public:
    // An exit within this time, with an error and nothing typed, counts as a failed start.
    static constexpr std::chrono::milliseconds kEarlyExit{3000};

    // The multiplexer of this computer as the session uses it.
    struct Multiplexer {
        ActivePersistence kind = ActivePersistence::tmux;
        // The shell that attaches to the kept session of that id, creating it at that size.
        std::function<LocalShell(const QString& sessionId, int columns, int rows, const LocalShell& shell)> attachCommand;
        // Whether other clients are attached to that kept session; ending it.
        std::function<QCoro::Task<bool>(QString sessionId)> hasOtherClients;
        std::function<QCoro::Task<bool>(QString sessionId)> kill;
    };

    struct Options {
        PluginPtySpawner* spawner = nullptr;
        std::optional<Multiplexer> multiplexer;
        // Where the session is recorded for the user's other devices; may be null.
        VaultLiveSessionStore* liveSessions = nullptr;
        // The vault host that stands for this computer once it is published, or none.
        std::function<std::optional<QString>()> localHostId;
        // Whether closing leaves the kept session running; yes when not given.
        std::function<bool()> closeKeepsSession;
        // The snippet of that id, or none (also while the vault is locked).
        std::function<std::optional<SnippetItem>(const QString& id)> snippetById;
        // None draws a new id.
        std::optional<QString> sessionId;
        QString defaultTitle;
    };

    explicit LocalTerminalSessionImpl(Options options);
    ~LocalTerminalSessionImpl() override;
    LocalTerminalSessionImpl(const LocalTerminalSessionImpl&) = delete;
    LocalTerminalSessionImpl& operator=(const LocalTerminalSessionImpl&) = delete;

    // Spawns the shell; nothing happens while closing, starting or running.
    void start();

    QString id() const override { return QStringLiteral("local-") + sessionId_; }
    QString sessionId() const override { return sessionId_; }
    std::optional<QString> hostId() const override;
    QString title() const override;
    Observable<std::optional<QString>>& customName() override { return customName_; }
    QString endpoint() const override { return shell_.executable; }
    Observable<LinkStatus>& link() override { return link_; }
    Observable<ConnectProgress>& connectProgress() override;
    Observable<ActivePersistence>& persistence() override { return persistence_; }
    bool isPersistent() const override { return multiplexer_.has_value(); }
    std::vector<HostPath> paths() const override { return {}; }
    Observable<std::optional<HostPath>>& forcedPath() override { return forcedPath_; }
    std::optional<QString> terminalPaletteId() const override { return std::nullopt; }
    TerminalModel& terminal() override { return *terminal_; }
    Observable<std::vector<SessionLink>>& links() override { return links_; }
    Observable<QStringList>& alsoOpenOn() override { return alsoOpenOn_; }
    LocalShell& shell() { return shell_; }
    bool shareable() const override { return multiplexer_.has_value(); }
    // Local sharing changed: publish the record once this computer is published, drop it when not.
    void onShareChanged();

    void sendText(const QString& text) override;
    QCoro::Task<> runSnippet(const QString& snippetId) override;
    void usePath(const std::optional<HostPath>&) override {}
    void reconnectNow() override;
    void rename(const std::optional<QString>& name) override;
    void resize(int columns, int rows) override;
    QCoro::Task<> close() override;
    QCoro::Task<> terminate() override;

    // The running shell's process id, or none.
    std::optional<qint64> pid() const;

private:
    // What the terminal sends to the host (keys, typed and pasted text, answers), as it came.
    void sendBytes(QByteArrayView bytes);
    void setLink(LinkState state, const std::optional<QString>& reason = std::nullopt);
    void failWith(const QString& message);
    void onExited(PtyProcess* process, std::optional<int> code);
    void dispose();
    QCoro::Task<> end(bool keep);
    // Deletes this session's records of every device: the kept session is gone.
    QCoro::Task<> removeRecords();
    // This device's own kept record of this session id, if any.
    std::optional<QString> ownKeptRecord() const;

    PluginPtySpawner* spawner_;
    std::optional<Multiplexer> multiplexer_;
    VaultLiveSessionStore* liveSessions_;
    std::function<std::optional<QString>()> localHostId_;
    std::function<bool()> closeKeepsSession_;
    std::function<std::optional<SnippetItem>(const QString&)> snippetById_;
    QString defaultTitle_;
    QString sessionId_;
    LocalShell shell_;
    Observable<std::optional<QString>> customName_;
    std::unique_ptr<TerminalModel> terminal_;
    std::unique_ptr<TerminalOutputBatcher> output_;
    Observable<LinkStatus> link_;
    Observable<ActivePersistence> persistence_{ActivePersistence::unknown};
    Observable<QStringList> alsoOpenOn_;
    Observable<std::vector<SessionLink>> links_;
    Observable<std::optional<HostPath>> forcedPath_;
    std::unique_ptr<PtyProcess> process_;
    std::vector<QMetaObject::Connection> connections_;
    int columns_ = 80;
    int rows_ = 24;
    bool closing_ = false;
    bool starting_ = false;
    bool typed_ = false;
    std::chrono::steady_clock::time_point startedAt_;
    QtSessionClock clock_;
    // Made last and dropped first: it reads the session through the members above.
    std::unique_ptr<SessionLiveRecord> liveRecord_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

#pragma once

// The terminal multiplexer (tmux, else a screen of 4.6 or later) that keeps local terminals of
// this computer alive beyond the application, so that the user's other devices can join them over
// SSH. It builds the attach command and lists, ends and inspects kept sessions through short
// shell runs.

#include "core/contracts/session_records.h"
#include "links/local_device.h"
#include "ssh/pty_spawner.h"
#include "ssh/remote_persistence.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace qm {

class LocalMultiplexer {
public:
    ActivePersistence kind = ActivePersistence::tmux;
    QString executable;

    // The folder of the executable: up to its last "/", empty when that is none or the first.
    QString dir() const;
    // The shell's environment with PATH (else this process's, else "/usr/bin:/bin") led by the
    // executable's folder when that is not on it yet.
    QMap<QString, QString> environmentFrom(const LocalShell& shell) const;
    // /bin/sh -c that attaches to the kept session, creating it at that size.
    LocalShell attachCommand(const QString& sessionId, int columns, int rows, const LocalShell& shell) const;
    QCoro::Task<std::vector<RemoteSessionInfo>> list(const SysLocalShare& facts, const LocalShell& shell) const;
    QCoro::Task<bool> kill(const SysLocalShare& facts, QString sessionId, const LocalShell& shell) const;
    QCoro::Task<bool> hasOtherClients(const SysLocalShare& facts, QString sessionId, const LocalShell& shell) const;

    // A screen older than 4.6; a line without "major.minor" is not ancient.
    static bool isAncientScreen(const std::optional<QString>& versionLine);
    // tmux when found, else screen unless it is ancient, else none.
    static QCoro::Task<std::optional<LocalMultiplexer>> detect(const SysLocalShare& facts);
};

} // namespace qm

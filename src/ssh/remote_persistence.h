#pragma once

#include "core/contracts/session_records.h"
#include "core/enum_names.h"
#include "core/utc_time.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qm {

// One kept multiplexer session named "qm-<id>".
struct RemoteSessionInfo {
    QString id;
    std::optional<UtcTime> created;
    int attached = 0;
    std::optional<QString> title;

    bool operator==(const RemoteSessionInfo&) const = default;
};

// Every command line sent to keep sessions alive in tmux or screen, and the parsers of their
// listings. Pure functions: nothing here runs a command.
namespace RemotePersistence {

// The current tmux server socket, and older socket names still searched for existing sessions.
inline constexpr const char* kTmuxSocket = "quillmere";
inline constexpr const char* kLegacyTmuxSockets[] = {"tessivar", "corvisel"};
inline constexpr const char* kSessionIdAlphabet = "abcdefghijklmnopqrstuvwxyz234567";

bool isValidSessionId(const QString& id);
// 12 characters of kSessionIdAlphabet; `randomIndex(32)` gives an index below 32 (default: the
// system's secure random source).
QString newSessionId(const std::function<int(int)>& randomIndex = {});
QString sessionName(const QString& id);
QString shellWord(const QString& text);

QString tmuxBaseFor(const QString& socket);
QString tmuxCreate(const QString& id, int columns, int rows);
QString tmuxAttach(const QString& id, bool detachOthers, const QString& socket = QString::fromLatin1(kTmuxSocket));
QString tmuxHasSession(const QString& id, const QString& socket = QString::fromLatin1(kTmuxSocket));
QString tmuxListClients(const QString& id, const QString& socket = QString::fromLatin1(kTmuxSocket));
QString tmuxKill(const QString& id, const QString& socket = QString::fromLatin1(kTmuxSocket));
QString tmuxCapturePane(const QString& id, const QString& socket);
QString tmuxSetWindowSizeLatest(const QString& socket);
QString tmuxListSessions(const QString& socket = QString::fromLatin1(kTmuxSocket));

QString screenList();
QString screenAttach(const QString& id);
QString screenAttachShared(const QString& id);
QString screenKill(const QString& id);
QString screenHasOtherClients(const QString& id);

std::vector<RemoteSessionInfo> parseTmuxList(const QString& output);
std::vector<RemoteSessionInfo> parseScreenList(const QString& output);
ActivePersistence parseDetect(const QString& output);
QString scrollbackToTerminal(const QString& captured);

} // namespace RemotePersistence
} // namespace qm


#pragma once

// Finding text in a terminal's scrollback, and the one-slot request to show a hit in its pane.

#include "providers/provider.h"

#include <QList>
#include <QString>

#include <optional>

namespace qm {

class TerminalModel;

struct TerminalMatch {
    int line = 0;
    int startColumn = 0;
    int endColumn = 0;  // one past the hit's last cell
    QString lineText;   // trimmed, for display
    int ordinal = 0;

    bool operator==(const TerminalMatch&) const = default;
};

// At most three hits, newest line first, over the newest 2000 lines; case-insensitive, one hit
// per line.
QList<TerminalMatch> searchTerminalText(const TerminalModel& model, const QString& query);

struct TerminalJump {
    QString sessionId;  // TerminalSession::id()
    int line = 0;
    int startColumn = 0;
    int endColumn = 0;

    bool operator==(const TerminalJump&) const = default;
};

// The pending jump; the pane of its session consumes it.
class TerminalJumpNotifier : public providers::Notifier<std::optional<TerminalJump>> {
public:
    std::optional<TerminalJump> build(providers::Ref&) override { return std::nullopt; }
    void set(TerminalJump jump) { setState(std::move(jump)); }
    void clear() { setState(std::nullopt); }
};

extern const providers::NotifierProvider<TerminalJumpNotifier> terminalJumpProvider;

} // namespace qm

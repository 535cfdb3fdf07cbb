#include "ssh/remote_persistence.h"

#include "core/shell_quote.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

namespace qm::RemotePersistence {
namespace {

// The search path and terminfo assignments; the remote shell expands $PATH, $HOME and
// $TERMINFO_DIRS. The extra folders are where package managers and our own bundle put tmux.
const QString kPathAssignment = QStringLiteral(
    "PATH=\"$PATH:/opt/homebrew/bin:/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:/snap/bin:"
    "$HOME/.local/opt/quillmere/bundle/bin:/Applications/Quillmere.app/Contents/MacOS\"");
const QString kTerminfoAssignment = QStringLiteral("TERMINFO_DIRS=\"$TERMINFO_DIRS:/usr/share/terminfo:\"");

QString name(const QString& id)
{
    return shellWord(sessionName(id));
}

// "=" makes tmux match the session name exactly instead of by prefix.
QString target(const QString& id, const QString& suffix = {})
{
    const QString session = sessionName(id);
    return qm::shellWord(session) == session ? QStringLiteral("'=") + session + suffix + QLatin1Char('\'')
                                             : qm::shellQuote(QLatin1Char('=') + session + suffix);
}

const QSet<QString>& shellTitles()
{
    static const QSet<QString> titles{"zsh", "bash", "sh", "fish", "dash", "ksh", "tcsh", "csh", "login", "-zsh",
                                      "-bash"};
    return titles;
}

QString trimRight(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return text.left(end);
}

} // namespace

bool isValidSessionId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z2-7]{12}$"));
    return pattern.match(id).hasMatch();
}

QString newSessionId(const std::function<int(int)>& randomIndex)
{
    QString id;
    for (int i = 0; i < 12; ++i) {
        const int index = randomIndex ? randomIndex(32) : QRandomGenerator::system()->bounded(32);
        id += QLatin1Char(kSessionIdAlphabet[index & 31]);
    }
    return id;
}

QString sessionName(const QString& id)
{
    return QStringLiteral("qm-") + id;
}

QString shellWord(const QString& text)
{
    return qm::shellWord(text);
}

QString tmuxBaseFor(const QString& socket)
{
    return QStringLiteral("env ") + kPathAssignment + QLatin1Char(' ') + kTerminfoAssignment
           + QStringLiteral(" tmux -L ") + socket + QStringLiteral(" -f /dev/null");
}

QString tmuxCreate(const QString& id, int columns, int rows)
{
    return tmuxBaseFor(QString::fromLatin1(kTmuxSocket))
           + QStringLiteral(" start-server \\; set -g status off \\; set -g mouse on \\; set -g history-limit 50000"
                            " \\; set -g escape-time 0 \\; new-session -d -s ")
           + name(id) + QStringLiteral(" -x ") + QString::number(columns) + QStringLiteral(" -y ")
           + QString::number(rows);
}

QString tmuxAttach(const QString& id, bool detachOthers, const QString& socket)
{
    return tmuxBaseFor(socket) + QStringLiteral(" new-session -A") + (detachOthers ? QStringLiteral(" -D") : QString())
           + QStringLiteral(" -s ") + name(id);
}

QString tmuxHasSession(const QString& id, const QString& socket)
{
    return tmuxBaseFor(socket) + QStringLiteral(" has-session -t ") + target(id) + QStringLiteral(" 2>/dev/null");
}

QString tmuxListClients(const QString& id, const QString& socket)
{
    return tmuxBaseFor(socket) + QStringLiteral(" list-clients -t ") + target(id);
}

QString tmuxKill(const QString& id, const QString& socket)
{
    return tmuxBaseFor(socket) + QStringLiteral(" kill-session -t ") + target(id);
}

QString tmuxCapturePane(const QString& id, const QString& socket)
{
    // capture-pane takes a pane target: tmux only finds "=name" as the session part of one, so
    // the target ends with ":" (the session's current window and pane).
    return tmuxBaseFor(socket) + QStringLiteral(" capture-pane -p -e -J -S -2000 -t ") + target(id, QStringLiteral(":"));
}

QString tmuxSetWindowSizeLatest(const QString& socket)
{
    return tmuxBaseFor(socket) + QStringLiteral(" set -g window-size latest");
}

QString tmuxListSessions(const QString& socket)
{
    const QString base = tmuxBaseFor(socket);
    return base + QStringLiteral(" list-sessions -F '#{session_name}\t#{session_created}\t#{session_attached}' 2>/dev/null; ")
           + base + QStringLiteral(" list-windows -a -F 'w\t#{session_name}\t#{window_name}' 2>/dev/null; true");
}

QString screenList()
{
    return QStringLiteral("screen -ls 2>/dev/null; true");
}

QString screenAttach(const QString& id)
{
    return QStringLiteral("screen -xRR ") + name(id);
}

QString screenAttachShared(const QString& id)
{
    return QStringLiteral("screen -x ") + name(id);
}

QString screenKill(const QString& id)
{
    return QStringLiteral("screen -S ") + name(id) + QStringLiteral(" -X quit");
}

QString screenHasOtherClients(const QString& id)
{
    return QStringLiteral("screen -ls ") + name(id) + QStringLiteral(" 2>/dev/null | grep -qi 'multi'");
}

std::vector<RemoteSessionInfo> parseTmuxList(const QString& output)
{
    std::vector<RemoteSessionInfo> sessions;
    QHash<QString, std::size_t> positions;
    QHash<QString, QString> titles;
    const QString prefix = QStringLiteral("qm-");
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        const QString line = trimRight(raw);
        if (line.isEmpty()) {
            continue;
        }
        QStringList fields;
        if (line.contains(QLatin1Char('\t'))) {
            fields = line.split(QLatin1Char('\t'));
        } else {
            // Without a UTF-8 locale (the usual case over an SSH exec channel) tmux writes the tab
            // separators as "_": names, numbers and "w" hold none, so the first two "_" split.
            const qsizetype first = line.indexOf(QLatin1Char('_'));
            const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char('_'), first + 1);
            fields << line.left(first < 0 ? line.size() : first);
            if (first >= 0) {
                fields << line.mid(first + 1, second < 0 ? -1 : second - first - 1);
            }
            if (second >= 0) {
                fields << line.mid(second + 1);
            }
        }
        if (fields[0] == QStringLiteral("w") && fields.size() >= 3) {
            if (fields[1].startsWith(prefix) && !titles.contains(fields[1])) {
                titles.insert(fields[1], fields.mid(2).join(QLatin1Char('\t')));
            }
            continue;
        }
        if (!fields[0].startsWith(prefix) || fields.size() < 2 || !isValidSessionId(fields[0].mid(3))) {
            continue;
        }
        RemoteSessionInfo info;
        info.id = fields[0].mid(3);
        bool ok = false;
        // Seconds since 1970 up to the end of year 9999, the last time that can be written; a
        // larger count would overflow on the way to micro-seconds.
        constexpr qint64 kLastSecond = 253402300799;
        const qint64 created = fields[1].toLongLong(&ok);
        if (ok && created >= 1 && created <= kLastSecond) {
            info.created = UtcTime(std::chrono::seconds(created));
        }
        if (fields.size() >= 3) {
            const int attached = fields[2].toInt(&ok);
            info.attached = ok && attached >= 0 ? attached : 0;
        }
        if (const auto same = positions.constFind(info.id); same != positions.constEnd()) {
            sessions[*same] = info;
        } else {
            positions.insert(info.id, sessions.size());
            sessions.push_back(info);
        }
    }
    for (RemoteSessionInfo& session : sessions) {
        const QString title = titles.value(sessionName(session.id)).trimmed();
        if (!title.isEmpty() && !shellTitles().contains(title)) {
            session.title = title;
        }
    }
    return sessions;
}

std::vector<RemoteSessionInfo> parseScreenList(const QString& output)
{
    // Current screen versions write the start time in parentheses before the state: the state
    // is the last parenthesised group of the line.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[ \t]*\d+\.(qm-[a-z2-7]+)[ \t]+(?:\([^)\n]*\)[ \t]+)*\(([^)\n]*)\))"),
        QRegularExpression::MultilineOption);
    std::vector<RemoteSessionInfo> sessions;
    auto matches = pattern.globalMatch(output);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const QString id = match.captured(1).mid(3);
        if (!isValidSessionId(id)) {
            continue;
        }
        const QString state = match.captured(2).toLower();
        RemoteSessionInfo info;
        info.id = id;
        info.attached = state.contains(QStringLiteral("attached")) && !state.startsWith(QStringLiteral("detached")) ? 1 : 0;
        sessions.push_back(info);
    }
    return sessions;
}

ActivePersistence parseDetect(const QString& output)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = output.trimmed().split(spaces, Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return ActivePersistence::none;
    }
    if (words.last() == QStringLiteral("tmux")) {
        return ActivePersistence::tmux;
    }
    if (words.last() == QStringLiteral("screen")) {
        return ActivePersistence::screen;
    }
    return ActivePersistence::none;
}

QString scrollbackToTerminal(const QString& captured)
{
    QStringList lines = captured.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) {
        lines.removeLast();
    }
    if (lines.isEmpty()) {
        return {};
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace qm::RemotePersistence

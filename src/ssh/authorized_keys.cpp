/*
 * Turns OpenSSH public-key text into its parts and builds the shell script that adds a key to a
 * host's authorized_keys. Key lines are split into words with quoted options kept whole, and the
 * prefix and comment lookups both rest on that one parse. For an install, the key is checked
 * first, then quoted into a script that takes the lock, looks for the key and appends it if
 * absent. The script answers with marker lines on standard output, which the result parser turns
 * back into an outcome, so both ends must use the same marker constants and texts.
 */
#include "ssh/authorized_keys.h"

#include "core/shell_quote.h"

#include <QRegularExpression>
#include <QStringList>

#include <stdexcept>

namespace qm {

QString InstallKeyResult::toString() const
{
    QString out = QStringLiteral("InstallKeyResult(") + enumNameQ(outcome);
    if (message) {
        out += QStringLiteral(", ") + *message;
    }
    return out + QLatin1Char(')');
}

QString toString(InstallKeyOutcome outcome)
{
    return QStringLiteral("InstallKeyOutcome.") + enumNameQ(outcome);
}

namespace AuthorizedKeys {
namespace {

const QRegularExpression& keyTypePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(sk-)?(ssh-[a-z0-9]+|ecdsa-sha2-[a-z0-9]+)(@[a-z0-9.\\-]+)?$"));
    return pattern;
}

// Anchored at the key type, so a line with options in front, such as "no-pty ssh-rsa AAAA", does
// not match here although parseLine reads it.
const QRegularExpression& keyLinePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(sk-)?(ssh-[a-z0-9]+|ecdsa-sha2-[a-z0-9]+)(@[a-z0-9.\\-]+)?\\s+[A-Za-z0-9+/=]+(\\s+.*)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// Words split at spaces and tabs outside double quotes; the quotes stay in their word.
QStringList splitWords(const QString& line)
{
    QStringList words;
    QString current;
    bool quoted = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            current += c;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            // A run of blanks ends one word and adds no empty ones. An unclosed quote keeps the
            // rest of the line in a single word.
            if (!current.isEmpty()) {
                words.append(current);
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) {
        words.append(current);
    }
    return words;
}

} // namespace

std::optional<AuthorizedKeyLine> parseLine(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) {
        return std::nullopt;
    }
    const QStringList words = splitWords(trimmed);
    // The type is the first word, or the second after options, and must have a word of data behind
    // it. With "no-pty ssh-rsa AAAA me@pc", i = 0 fails on "no-pty"; i = 1 matches, giving data
    // "AAAA", comment "me@pc" and options "no-pty".
    for (int i = 0; i < 2 && i + 1 < words.size(); ++i) {
        if (!keyTypePattern().match(words[i]).hasMatch()) {
            continue;
        }
        AuthorizedKeyLine parsed;
        parsed.keyType = words[i];
        parsed.keyData = words[i + 1];
        if (i + 2 < words.size()) {
            // Runs of blanks between the words of a comment come back as one space.
            parsed.comment = words.mid(i + 2).join(QLatin1Char(' '));
        }
        if (i == 1) {
            parsed.options = words[0];
        }
        return parsed;
    }
    return std::nullopt;
}

std::optional<QString> keyPrefixOfLine(const QString& line)
{
    const auto parsed = parseLine(line);
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->keyType + QLatin1Char(' ') + parsed->keyData;
}

std::optional<QString> commentOfLine(const QString& line)
{
    const auto parsed = parseLine(line);
    return parsed ? parsed->comment : std::nullopt;
}

// Unlike keyPrefixOfLine this looks for no key type: "no-pty ssh-rsa AAAA" gives "no-pty ssh-rsa".
// Pass it a line that starts with its type, as installScript does after the check.
QString matchPrefix(const QString& publicKeyLine)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = publicKeyLine.trimmed().split(space, Qt::SkipEmptyParts);
    return words.mid(0, 2).join(QLatin1Char(' '));
}

QString normalizePublicKey(const QString& publicKey)
{
    const QString key = publicKey.trimmed();
    // Tested ahead of the pattern, whose comment part accepts line breaks: a second line would
    // otherwise reach authorized_keys as an entry of its own.
    if (key.contains(QLatin1Char('\n')) || key.contains(QLatin1Char('\r'))) {
        throw std::invalid_argument("public key must be a single line");
    }
    if (!keyLinePattern().match(key).hasMatch()) {
        throw std::invalid_argument("not an OpenSSH public key line");
    }
    return key;
}

// Status 3, chosen with -E, marks a wait that ran out; any other flock failure lets the script go
// on.
QStringList lockLines(const QString& errorMarker)
{
    // A failed redirection of `exec` ends a non-interactive shell, so the file is tried first.
    return {
        QStringLiteral("l=\"$h/.ssh/") + QLatin1String(kLockFileName) + QLatin1Char('"'),
        QStringLiteral("if command -v flock >/dev/null 2>&1 && ( : >> \"$l\" ) 2>/dev/null; then exec 9>> \"$l\"; "
                       "flock -E 3 -w 10 9 2>/dev/null; if [ \"$?\" = 3 ]; then echo \"")
            + errorMarker + QStringLiteral("cannot lock $l\"; exit 2; fi; fi"),
    };
}

QString installScript(const QString& publicKey)
{
    const QString key = normalizePublicKey(publicKey);
    QStringList lines{
        QStringLiteral("umask 077"),
        QStringLiteral("k=") + shellQuote(key),
        QStringLiteral("m=") + shellQuote(matchPrefix(key)),
        QStringLiteral("h=\"${HOME:-$(cd && pwd)}\""),
        QStringLiteral("d=\"$h/.ssh\""),
        QStringLiteral("f=\"$d/authorized_keys\""),
        QStringLiteral("mkdir -p \"$d\" && chmod 700 \"$d\" || { echo \"quillmere:error:cannot prepare $d\"; exit 2; }"),
    };
    // A link removal on this host rewrites the file under this lock: an append outside it could be lost.
    lines += lockLines(QString::fromLatin1(kMarkerError));
    // The search and the append both run under the lock. The search uses type and data alone, so
    // the same key with another comment or with options counts as present.
    lines += QStringList{
        QStringLiteral("[ -e \"$f\" ] || : > \"$f\" || { echo \"quillmere:error:cannot create $f\"; exit 2; }"),
        QStringLiteral("chmod 600 \"$f\" || { echo \"quillmere:error:cannot set permissions on $f\"; exit 2; }"),
        // A commented-out key does not authorise anything, so comment lines never count as present.
        QStringLiteral("if grep -v '^[[:space:]]*#' \"$f\" | grep -qF -- \"$m\"; then echo quillmere:present; exit 0; fi"),
        // A last line without its line break would be glued to the key.
        QStringLiteral("{ if [ -s \"$f\" ] && [ -n \"$(tail -c 1 \"$f\")\" ]; then echo; fi; printf '%s\\n' \"$k\"; } >> \"$f\" && echo quillmere:installed || { echo \"quillmere:error:cannot write $f\"; exit 2; }"),
    };
    return lines.join(QLatin1Char('\n'));
}

InstallKeyResult parseInstallResult(const QString& stdoutText, const QString& stderrText, std::optional<int> exitCode)
{
    const QString errorMarker = QString::fromLatin1(kMarkerError);
    // The first marker line decides; other output, such as a login greeting, is passed over.
    for (const QString& raw : stdoutText.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line == QLatin1String(kMarkerInstalled)) {
            return {InstallKeyOutcome::installed, std::nullopt};
        }
        if (line == QLatin1String(kMarkerPresent)) {
            return {InstallKeyOutcome::alreadyPresent, std::nullopt};
        }
        if (line.startsWith(errorMarker)) {
            return {InstallKeyOutcome::failed, line.mid(errorMarker.size()).trimmed()};
        }
    }
    const QString error = stderrText.trimmed();
    if (!error.isEmpty()) {
        QString first = error.section(QLatin1Char('\n'), 0, 0);
        if (first.size() > 160) {
            first = first.left(160) + QStringLiteral("...");
        }
        return {InstallKeyOutcome::failed, first};
    }
    // An exit code of 0 without a marker is still a failure, reported as "exit 0".
    if (exitCode) {
        return {InstallKeyOutcome::failed, QStringLiteral("exit ") + QString::number(*exitCode)};
    }
    return {InstallKeyOutcome::failed, QStringLiteral("no answer from the host")};
}

} // namespace AuthorizedKeys
} // namespace qm

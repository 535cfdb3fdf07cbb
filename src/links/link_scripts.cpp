/*
 * Builds the POSIX shell scripts that set up, rewrite and remove a link on a remote host, and
 * reads back what they print. Values from the program are quoted or checked before they enter a
 * script, and a bad one throws, so no half-built script is returned. Each script reports through
 * marker lines on standard output, which the parsers at the end look for. The folder that
 * provisionScript() reports is the one the rewrite and revoke scripts take later, and the link id
 * ties together folder, config block and authorized key.
 */
#include "links/link_scripts.h"

#include "core/shell_quote.h"
#include "keys/ssh_keychain.h"
#include "ssh/authorized_keys.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <stdexcept>

namespace qm {

namespace {

// The script texts below mostly spell these markers out again instead of using the constants, so a
// changed marker has to change in both places or its parser finds nothing.
const QString kOkMarker = QStringLiteral("quillmere:link:ok");
const QString kAgentYes = QStringLiteral("quillmere:link:agent:yes");
const QString kDirPrefix = QStringLiteral("quillmere:link:dir:");
const QString kErrorPrefix = QStringLiteral("quillmere:link:error:");
const QString kRemovedPrefix = QStringLiteral("quillmere:link:removed:");
const QString kLinkTag = QStringLiteral("quillmere-link:");

[[noreturn]] void refuse(const QString& message)
{
    throw std::invalid_argument(message.toStdString());
}

// A value from the program as one single-quoted word. Nothing sent to a shell carries a control
// character: a line feed inside a value would end the line it was meant for.
QString word(const QString& value)
{
    if (holdsControlCharacter(value)) {
        refuse(QStringLiteral("control character in a script value"));
    }
    return shellQuote(value);
}

// A line of the stored ssh_config that names the link folder: double-quoted so that the script
// expands "$d" and "$b".
QString expandingWord(const QString& line)
{
    if (holdsControlCharacter(line)) {
        refuse(QStringLiteral("control character in a script value"));
    }
    // Only double quotes are escaped; a dollar sign, backtick or backslash stays live in the
    // shell, so just fixed text may come here. The line IdentityFile "$d/id_ed25519" reaches the
    // shell with its inner quotes escaped and is stored with the real folder in place of $d.
    QString escaped = line;
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

const QRegularExpression& aliasPattern()
{
    static const QRegularExpression pattern(QString::fromLatin1(LinkScripts::kAliasPattern));
    return pattern;
}

QStringList linesOf(const QString& text)
{
    return text.split(QLatin1Char('\n'));
}

// Runs of blanks count as one separator, and blank text gives an empty list, so callers check the
// size before they index.
QStringList fieldsOf(const QString& line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return line.trimmed().split(blanks, Qt::SkipEmptyParts);
}

// Leaves its double quote open: whoever appends the message must also close the quote.
const QString kErrorEcho = QStringLiteral(R"~(echo "quillmere:link:error:)~");

// The lines that take the host's lock for the user's ~/.ssh files, each after `indent`.
QStringList lockLines(const QString& indent)
{
    QStringList lines = AuthorizedKeys::lockLines(kErrorPrefix);
    for (QString& line : lines) {
        line.prepend(indent);
    }
    return lines;
}

// The lines that replace the file named by "$<var>" with what `producer` writes from "$p": a
// temporary of the script's own beside it (mktemp, else an exclusive create; 0600 either way),
// filled, given the old file's mode and renamed over it, so that a reader (sshd, ssh) sees the old file or the
// new one, never a half-written one. Writers that take the lock wait for the rename; one that
// does not is caught by reading the file again once the copy is made, which is then made anew,
// five times at most. A symbolic link stays a link: its target is replaced. `indent` goes
// before each line.
QStringList replaceFileLines(const QString& var, const QString& producer, const QString& indent)
{
    // With var "c", file is the quoted shell word "$c" and path the bare $c, meant for text that
    // is already inside quotes. The lines also set p, i, s and t, so a script must not keep values
    // of its own under those names.
    const QString file = QStringLiteral("\"$") + var + QLatin1Char('"');
    const QString path = QLatin1Char('$') + var;
    const QString cannot = kErrorEcho + QStringLiteral("cannot rewrite ") + path + QStringLiteral(R"~("; exit 2)~");
    const QString in = indent + QStringLiteral("  ");
    // The checksum is taken before and after the copy, and only equal sums leave the loop; the
    // fifth mismatch exits with 2. A missing file gives an empty sum both times, so it passes at
    // once and is created by the rename. The mode comes from the ls text: -rw-r--r-- loses its
    // first character, splits into threes and becomes u=rw,g=r,o=r.
    return {
        indent + QStringLiteral("p=") + file + QStringLiteral("; if [ -L \"$p\" ]; then p=\"$(readlink -f ") + file
            + QStringLiteral(" 2>/dev/null)\" || p=\"\"; fi"),
        indent + QStringLiteral(R"~([ -n "$p" ] || { )~") + cannot + QStringLiteral("; }"),
        indent + QStringLiteral("i=0"),
        indent + QStringLiteral("while :; do"),
        in + QStringLiteral(R"~(s="$(cksum 2>/dev/null < "$p")")~"),
        in + QStringLiteral(
            R"~(t="$(mktemp "$p.quillmere.XXXXXX" 2>/dev/null)" || { t="$p.quillmere.$$"; ( set -C; : > "$t" ) 2>/dev/null || t=""; })~"),
        in + QStringLiteral(R"~([ -n "$t" ] && )~") + producer + QStringLiteral(R"~( > "$t" || { [ -z "$t" ] || rm -f "$t"; )~")
            + cannot + QStringLiteral("; }"),
        // The old file's mode, read from ls (POSIX has no portable stat); one chmod cannot take
        // leaves the temporary 0600.
        in + QStringLiteral(
            R"~([ ! -e "$p" ] || chmod "$(ls -ld "$p" | sed 's/^.\(...\)\(...\)\(...\).*/u=\1,g=\2,o=\3/; s/-//g')" "$t" 2>/dev/null || true)~"),
        in + QStringLiteral(R"~([ "$(cksum 2>/dev/null < "$p")" = "$s" ] && break)~"),
        in + QStringLiteral(R"~(rm -f "$t"; i=$((i + 1)); if [ "$i" -ge 5 ]; then )~") + kErrorEcho + path
            + QStringLiteral(R"~( keeps changing"; exit 2; fi)~"),
        indent + QStringLiteral("done"),
        indent + QStringLiteral(R"~(mv -f "$t" "$p" || { rm -f "$t"; )~") + cannot + QStringLiteral("; }"),
    };
}

// Copies "$p" without this link's block, both marker lines included; it needs $id set. Markers are
// compared as whole lines, so a block whose id merely begins with this one stays. The end marker
// is what switches copying on again.
const QString kWithoutBlock =
    QStringLiteral(R"~(awk -v id="$id" '$0=="# quillmere-link:"id{s=1;next} $0=="# end quillmere-link:"id{s=0;next} !s' "$p")~");

QStringList configLinesOf(const std::vector<LinkConfigBlock>& blocks)
{
    QStringList lines;
    for (const LinkConfigBlock& block : blocks) {
        lines += LinkScripts::configBlockLines(block);
    }
    return lines;
}

} // namespace

// Sets h, id, b and d for the lines that follow. The base b is a folder in XDG_RUNTIME_DIR, else
// in /dev/shm, else under the home folder; for user id 1000 the second is /dev/shm/quillmere-1000.
QStringList LinkScripts::selectBase(const QString& linkId)
{
    // The base is checked before mkdir and again after it, because someone else could create that
    // name in between in a shared place such as /dev/shm. The link folder is <id>.XXXXXX from
    // mktemp, or plain <id> without it; that mkdir has no -p, so an existing folder counts as an
    // error. isLinkDirOf() accepts just these two shapes.
    return {
        QStringLiteral("umask 077"),
        QStringLiteral(R"~(h="${HOME:-$(cd && pwd)}")~"),
        QStringLiteral("id=") + word(linkId),
        QStringLiteral(
            R"~(if [ -n "$XDG_RUNTIME_DIR" ] && [ -d "$XDG_RUNTIME_DIR" ] && [ -w "$XDG_RUNTIME_DIR" ]; then b="$XDG_RUNTIME_DIR/quillmere")~"),
        QStringLiteral(R"~(elif [ -d /dev/shm ] && [ -w /dev/shm ]; then b="/dev/shm/quillmere-$(id -u)")~"),
        QStringLiteral(R"~(else b="$h/.quillmere/links"; fi)~"),
        QStringLiteral(
            R"~(if [ -L "$b" ] || { [ -e "$b" ] && [ ! -O "$b" ]; }; then echo "quillmere:link:error:unsafe $b"; exit 2; fi)~"),
        QStringLiteral(R"~([ -d "$b" ] || mkdir -p -m 700 "$b" || { echo "quillmere:link:error:cannot prepare $b"; exit 2; })~"),
        QStringLiteral(
            R"~(if [ -L "$b" ] || [ ! -d "$b" ] || [ ! -O "$b" ]; then echo "quillmere:link:error:unsafe $b"; exit 2; fi)~"),
        QStringLiteral(R"~(chmod 700 "$b" || { echo "quillmere:link:error:cannot prepare $b"; exit 2; })~"),
        QStringLiteral(R"~(d="$(mktemp -d "$b/$id.XXXXXX" 2>/dev/null)" || d="")~"),
        QStringLiteral(
            R"~(if [ -z "$d" ]; then d="$b/$id"; mkdir -m 700 "$d" || { echo "quillmere:link:error:cannot prepare $d"; exit 2; }; fi)~"),
    };
}

// The path goes between double quotes unescaped, so that "$d/known_hosts" expands on the host; it
// must be fixed text, not a value.
QString LinkScripts::writeLines(const QString& path, const QStringList& lines, FileKind kind)
{
    const QString target = QLatin1Char('"') + path + QLatin1Char('"');
    // Without arguments printf would still write one blank line, so an empty list truncates the
    // file instead.
    if (lines.isEmpty()) {
        return QStringLiteral(": > ") + target;
    }
    QStringList words;
    words.reserve(lines.size());
    for (const QString& line : lines) {
        // Known-hosts lines stay literal whatever they contain; expansion is for config lines that
        // name the folders.
        const bool expands = kind == FileKind::sshConfig
                             && (line.contains(QLatin1String("$d")) || line.contains(QLatin1String("$b")));
        words.append(expands ? expandingWord(line) : word(line));
    }
    // printf repeats its format for each argument, so every word becomes a line of its own and a
    // "%" inside a word is plain text.
    return QStringLiteral("printf '%s\\n' ") + words.join(QLatin1Char(' ')) + QStringLiteral(" > ") + target;
}

// These values stand unquoted in ssh_config, where a blank would split them. Letters, digits and
// the punctuation of addresses pass, so "fe80::1%eth0" is accepted and "my host" is refused.
void LinkScripts::checkWord(const QString& value, const QString& field)
{
    static const QRegularExpression configWord(QStringLiteral("^[A-Za-z0-9._:@%+\\-\\[\\]]+$"));
    if (!configWord.match(value).hasMatch()) {
        refuse(field + QStringLiteral(" contains characters ssh_config cannot take: ") + value);
    }
}

bool LinkScripts::isAlias(const QString& alias)
{
    return aliasPattern().match(alias).hasMatch();
}

QStringList LinkScripts::configBlockLines(const LinkConfigBlock& block)
{
    // ssh reads Host as a list of patterns separated by blanks, so the alias is checked before it
    // goes in unquoted.
    if (!isAlias(block.alias)) {
        refuse(QStringLiteral("invalid alias: ") + block.alias);
    }
    // ssh resolves a bracketed "[::1]" as a name: HostName takes the address itself.
    QString hostName = unbracketedAddress(block.hostName);
    checkWord(hostName, QStringLiteral("HostName"));
    checkWord(block.user, QStringLiteral("User"));
    // The mechanism decides two lines together: a key made for the link goes with IdentitiesOnly
    // yes, so that ssh does not offer other agent keys, while agent access needs "no" and the
    // socket link in the base folder.
    const bool ephemeral = block.mechanism == LinkMechanism::ephemeralKey;
    return {
        QStringLiteral("Host ") + block.alias,
        // ssh expands "%" tokens in HostName: a zone-scoped address ("fe80::1%eth0") keeps its "%".
        QStringLiteral("  HostName ") + hostName.replace(QLatin1Char('%'), QStringLiteral("%%")),
        QStringLiteral("  Port ") + QString::number(block.port),
        QStringLiteral("  User ") + block.user,
        QStringLiteral("  IdentitiesOnly ") + (ephemeral ? QStringLiteral("yes") : QStringLiteral("no")),
        QStringLiteral(R"~(  UserKnownHostsFile "$d/known_hosts")~"),
        QStringLiteral("  StrictHostKeyChecking ")
            + (block.strictHostKeyChecking ? QStringLiteral("yes") : QStringLiteral("accept-new")),
        ephemeral ? QStringLiteral(R"~(  IdentityFile "$d/id_ed25519")~") : QStringLiteral(R"~(  IdentityAgent "$b/agent.sock")~"),
        QString(),
    };
}

// The link folder is filled completely before ~/.ssh/config includes it, so ssh never follows the
// Include to a file still missing. The Include goes to the top of the config because further down
// it would fall under whichever Host block precedes it, and because ssh keeps the first value it
// finds for an option.
QString LinkScripts::provisionScript(const std::vector<LinkConfigBlock>& blocks, const QStringList& knownHosts,
                                     const QString& linkId, bool withKey)
{
    // Built first, so that an invalid alias, host or user throws before any script text exists.
    const QStringList config = configLinesOf(blocks);
    QStringList lines = selectBase(linkId);
    lines += QStringLiteral(R"~(chmod 700 "$d" || { echo "quillmere:link:error:cannot prepare $d"; exit 2; })~");
    // agent.sock lies in the base folder and is shared by the links there; -n replaces an existing
    // link instead of following it. A session without an agent is no error: the script says so and
    // goes on.
    lines += QStringLiteral(
        R"~(if [ -n "$SSH_AUTH_SOCK" ] && ln -sfn "$SSH_AUTH_SOCK" "$b/agent.sock" 2>/dev/null; then echo quillmere:link:agent:yes; else echo quillmere:link:agent:no; fi)~");
    lines += writeLines(QStringLiteral("$d/known_hosts"), knownHosts, FileKind::knownHosts);
    if (withKey) {
        // The key arrives on standard input, in the form keyInput() gives it, and so stays out of
        // the script text. set -C makes the write fail if the file already exists, and the
        // subshell keeps that setting from the later redirections.
        lines += QStringLiteral(
            R"~(( set -C; cat > "$d/id_ed25519" ) || { echo "quillmere:link:error:cannot write the key"; exit 2; })~");
        lines += QStringLiteral(R"~(chmod 600 "$d/id_ed25519")~");
    }
    lines += writeLines(QStringLiteral("$d/ssh_config"), config, FileKind::sshConfig);
    lines += QStringLiteral(R"~(c="$h/.ssh/config")~");
    lines += QStringLiteral(R"~(cd="$(dirname "$c")")~");
    lines += QStringLiteral(
        R"~(mkdir -p "$cd" && chmod 700 "$cd" || { echo "quillmere:link:error:cannot prepare $cd"; exit 2; })~");
    // The lock comes before the config is first read, so that two scripts cannot both start from
    // the same old content and lose one of the changes.
    lines += lockLines(QString());
    // One read of the config: an older block of this link goes, the new block comes first.
    lines += replaceFileLines(
        QStringLiteral("c"),
        QStringLiteral(
            R"~({ printf '%s\n' "# quillmere-link:$id" "Include \"$d/ssh_config\"" "# end quillmere-link:$id"; if [ -e "$p" ]; then )~")
            + kWithoutBlock + QStringLiteral("; fi; }"),
        QString());
    // The rewrite carried over the old file's mode, which may have been wider.
    lines += QStringLiteral(R"~(chmod 600 "$c")~");
    // Success is what the file holds now.
    lines += QStringLiteral(
        R"~(grep -qxF "Include \"$d/ssh_config\"" "$c" 2>/dev/null || { echo "quillmere:link:error:cannot write $c"; exit 2; })~");
    // Only the host knows which base and random suffix were chosen, so the folder is reported for
    // dirOf() to pick up.
    lines += QStringLiteral(R"~(echo "quillmere:link:dir:$d")~");
    // Printed last: any earlier exit leaves the marker out, and ok() is then false.
    lines += QStringLiteral("echo quillmere:link:ok");
    return lines.join(QLatin1Char('\n'));
}

// OpenSSH expects a line break after the final line of a private key. All trailing white space is
// cut and exactly one line feed added, so a key ending in "\r\n\n" ends in "\n".
QByteArray LinkScripts::keyInput(const QString& privateKeyText)
{
    QString text = privateKeyText;
    while (!text.isEmpty() && text.back().isSpace()) {
        text.chop(1);
    }
    return text.toUtf8() + '\n';
}

// Replaces the contents of an existing link folder. ~/.ssh/config is left alone, since its Include
// already names this ssh_config, and no lock is needed for it. The base is the folder's parent,
// which lets the "$b/agent.sock" line expand as it did when provisioned; a folder that has
// vanished is reported as missing, not made again.
QString LinkScripts::rewriteScript(const std::vector<LinkConfigBlock>& blocks, const QString& linkDir,
                                   const QStringList& knownHosts)
{
    const QStringList config = configLinesOf(blocks);
    const QStringList lines{
        QStringLiteral("umask 077"),
        QStringLiteral("d=") + word(linkDir),
        QStringLiteral(R"~(b="$(dirname "$d")")~"),
        QStringLiteral(R"~([ -d "$d" ] || { echo "quillmere:link:error:missing $d"; exit 2; })~"),
        writeLines(QStringLiteral("$d/known_hosts"), knownHosts, FileKind::knownHosts),
        writeLines(QStringLiteral("$d/ssh_config"), config, FileKind::sshConfig),
        QStringLiteral("echo quillmere:link:ok"),
    };
    return lines.join(QLatin1Char('\n'));
}

// linkDir is deleted recursively just as given, so it must be a folder that isLinkDirOf() accepts
// for this id. Deletion comes first: the key is gone even if the lock or the config rewrite then
// fails.
QString LinkScripts::revokeScript(const QString& linkDir, const QString& linkId)
{
    // A config that is absent or lacks the marker is neither locked nor rewritten, so revoking
    // twice succeeds.
    QStringList lines{
        QStringLiteral("umask 077"),
        QStringLiteral(R"~(h="${HOME:-$(cd && pwd)}")~"),
        QStringLiteral("id=") + word(linkId),
        QStringLiteral("d=") + word(linkDir),
        QStringLiteral(R"~(rm -rf "$d")~"),
        QStringLiteral(R"~(c="$h/.ssh/config")~"),
        QStringLiteral(R"~(if [ -f "$c" ] && grep -qF "# quillmere-link:$id" "$c"; then)~"),
    };
    lines += lockLines(QStringLiteral("  "));
    lines += replaceFileLines(QStringLiteral("c"), kWithoutBlock, QStringLiteral("  "));
    // This check compares the whole line, unlike the grep before the rewrite: a remaining block
    // whose id only begins with this one must not count as a failure.
    lines += QStringLiteral(
        R"~(  if grep -qxF "# quillmere-link:$id" "$c"; then echo "quillmere:link:error:cannot rewrite $c"; exit 2; fi)~");
    lines += QStringLiteral("fi");
    lines += QStringLiteral("echo quillmere:link:ok");
    return lines.join(QLatin1Char('\n'));
}

// Takes the folder baseDirOf() returns. The answer is the agent line that agentSeen() reads; no ok
// marker is printed. A folder that no longer exists gives "no" without an error line.
QString LinkScripts::agentRepointScript(const QString& baseDir)
{
    // The folder may have been made again by someone else since the link was provisioned (after
    // a reboot /dev/shm is empty): the agent link goes only into a folder of the user's alone.
    const QStringList lines{
        QStringLiteral("b=") + word(baseDir),
        QStringLiteral(
            R"~(if [ -L "$b" ] || { [ -e "$b" ] && { [ ! -d "$b" ] || [ ! -O "$b" ] || ! ls -ld "$b" | grep -q '^drwx------'; }; }; then echo quillmere:link:agent:no; echo "quillmere:link:error:unsafe $b"; exit 2; fi)~"),
        QStringLiteral(
            R"~(if [ -n "$SSH_AUTH_SOCK" ] && [ -d "$b" ] && ln -sfn "$SSH_AUTH_SOCK" "$b/agent.sock" 2>/dev/null; then echo quillmere:link:agent:yes; else echo quillmere:link:agent:no; fi)~"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString LinkScripts::addAuthorizedKeyScript(const QString& line, const QString& linkId)
{
    if (line.contains(QLatin1Char('\n'))) {
        refuse(QStringLiteral("one line"));
    }
    // The tag with the link id is what later finds the key again, both for the check below and for
    // removal.
    QStringList lines{
        QStringLiteral("umask 077"),
        QStringLiteral(R"~(h="${HOME:-$(cd && pwd)}")~"),
        QStringLiteral(R"~(f="$h/.ssh/authorized_keys")~"),
        QStringLiteral("k=") + word(line),
        QStringLiteral("m=") + word(kLinkTag + linkId),
        QStringLiteral(R"~(d="$(dirname "$f")")~"),
        QStringLiteral(R"~(mkdir -p "$d" && chmod 700 "$d" || { echo "quillmere:link:error:cannot prepare $d"; exit 2; })~"),
    };
    lines += lockLines(QString());
    // A key already there under this tag is left as it is and reported as present, so running the
    // script again adds no second line. The last-byte test works because the shell strips a
    // trailing line feed from $(tail -c 1): a proper ending yields empty text, any other character
    // yields itself and brings the extra line break.
    lines += QStringList{
        QStringLiteral(R"~([ -e "$f" ] || : > "$f" || { echo "quillmere:link:error:cannot create $f"; exit 2; })~"),
        QStringLiteral(R"~(chmod 600 "$f" || { echo "quillmere:link:error:cannot set permissions on $f"; exit 2; })~"),
        QStringLiteral(R"~(if grep -qF "$m" "$f"; then echo quillmere:link:present; exit 0; fi)~"),
        // A last line without its line break would be glued to the key.
        QStringLiteral(
            R"~({ if [ -s "$f" ] && [ -n "$(tail -c 1 "$f")" ]; then echo; fi; printf '%s\n' "$k"; } >> "$f" && echo quillmere:link:installed || { echo "quillmere:link:error:cannot write $f"; exit 2; })~"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString LinkScripts::removeAuthorizedKeyScript(const QString& linkId)
{
    QStringList lines{
        QStringLiteral("umask 077"),
        QStringLiteral(R"~(h="${HOME:-$(cd && pwd)}")~"),
        QStringLiteral(R"~(f="$h/.ssh/authorized_keys")~"),
        QStringLiteral("m=") + word(kLinkTag + linkId),
        QStringLiteral(R"~(if [ ! -f "$f" ]; then echo quillmere:link:removed:0; exit 0; fi)~"),
    };
    lines += lockLines(QString());
    // Counted under the lock, so the number matches what the rewrite removes. grep -c prints 0 but
    // exits with 1 when nothing matches, hence "|| true"; an empty answer is taken as 0 too.
    lines += QStringList{
        QStringLiteral(R"~(n="$(grep -cF "$m" "$f" 2>/dev/null || true)")~"),
        QStringLiteral(R"~([ -n "$n" ] || n=0)~"),
        QStringLiteral(R"~(if [ "$n" = 0 ]; then echo quillmere:link:removed:0; exit 0; fi)~"),
    };
    // grep -v exits with 1 when no line is left, as when this key was the only one. Without "||
    // true" that would be treated as a failed rewrite.
    lines += replaceFileLines(QStringLiteral("f"), QStringLiteral(R"~({ grep -vF "$m" "$p" || true; })~"), QString());
    lines += QStringLiteral(R"~(echo "quillmere:link:removed:$n")~");
    return lines.join(QLatin1Char('\n'));
}

QString LinkScripts::shCommand(const QString& script)
{
    // The qualifier is needed: a plain shCommand would find this member and call itself without
    // end.
    return qm::shCommand(script);
}

// sshd reads a time without the "Z" as its own local time. Seconds are dropped, so an instant at
// 13:07:59 UTC ends in 1307Z and the key expires up to a minute early, never late.
QString LinkScripts::expiryTime(UtcTime instant)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(toMillisSinceEpoch(instant), QTimeZone::utc());
    return time.toString(QStringLiteral("yyyyMMddHHmm")) + QLatin1Char('Z');
}

// The input must begin with the key type, without options before it. Its comment is replaced by
// the link tag, which removeAuthorizedKeyScript() searches for. "restrict" switches off forwarding
// and the other extras, and "pty" gives the terminal back.
QString LinkScripts::authorizedKeysLine(UtcTime expiry, const QString& linkId, const QString& publicKeyLine)
{
    const QStringList fields = fieldsOf(publicKeyLine);
    if (fields.size() < 2) {
        refuse(QStringLiteral("not a public key line"));
    }
    return QStringLiteral("expiry-time=\"") + expiryTime(expiry) + QStringLiteral("\",restrict,pty ") + fields[0]
           + QLatin1Char(' ') + fields[1] + QLatin1Char(' ') + kLinkTag + linkId;
}

QStringList LinkScripts::knownHostsLines(const QString& host, const QStringList& publicKeyLines, int port)
{
    static const QRegularExpression keyType(QStringLiteral("^(ssh-|ecdsa-|sk-)"));
    // known_hosts brackets the address itself before a port: "[::1]:2222", never "[[::1]]:2222".
    const QString address = unbracketedAddress(host);
    // Port 22 is written as the bare address, since ssh looks it up that way: "db" for port 22,
    // "[db]:2222" for port 2222.
    const QString hostField =
        port == 22 ? address : QLatin1Char('[') + address + QStringLiteral("]:") + QString::number(port);
    QStringList lines;
    for (const QString& line : publicKeyLines) {
        // Unusable lines are skipped without an error, so the result can be empty; writeLines()
        // then makes an empty file.
        const QStringList fields = fieldsOf(line);
        // A host's own text: a field with a control character is not written into a script.
        if (fields.size() < 2 || !keyType.match(fields[0]).hasMatch() || holdsControlCharacter(fields[0])
            || holdsControlCharacter(fields[1])) {
            continue;
        }
        lines.append(hostField + QLatin1Char(' ') + fields[0] + QLatin1Char(' ') + fields[1]);
    }
    return lines;
}

// Skipped lines leave no gap, so positions in the result need not match those in the input.
QStringList LinkScripts::fingerprintsOf(const QStringList& publicKeyLines)
{
    QStringList fingerprints;
    for (const QString& line : publicKeyLines) {
        try {
            fingerprints.append(SshKeychain::fingerprintOfPublicLine(line.trimmed()));
        } catch (const std::exception&) {
            // Not a key line: skipped.
        }
    }
    return fingerprints;
}

// Tells whether a path has the shape selectBase() gives to this link's folder. For id "ab12",
// /dev/shm/quillmere-1000/ab12 and the same with ".Xy7Qz0" pass; "ab12.tmp" fails because the
// suffix must be six letters or digits.
bool LinkScripts::isLinkDirOf(const QString& linkDir, const QString& linkId)
{
    if (!linkDir.startsWith(QLatin1Char('/')) || holdsControlCharacter(linkDir) || linkId.isEmpty()) {
        return false;
    }
    const QStringList parts = linkDir.split(QLatin1Char('/'));
    // The final name alone is compared with the id, so parts that would make the path lead
    // elsewhere are refused first.
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    // A trailing slash leaves this part empty, and the path is then refused.
    const QString last = parts.back();
    if (last == linkId) {
        return true;
    }
    static const QRegularExpression suffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    return last.startsWith(linkId) && suffix.match(last.mid(linkId.size())).hasMatch();
}

QString LinkScripts::baseDirOf(const QString& linkDir)
{
    const qsizetype slash = linkDir.lastIndexOf(QLatin1Char('/'));
    // "/a/b/c" gives "/a/b"; a path without a parent other than the root comes back unchanged.
    return slash <= 0 ? linkDir : linkDir.left(slash);
}

// Searches all lines, so greetings printed by the login shell do no harm, and trims each for a
// stray carriage return. The exit code plays no part.
bool LinkScripts::ok(const SshExecResult& result)
{
    for (const QString& line : linesOf(result.stdoutText)) {
        if (line.trimmed() == kOkMarker) {
            return true;
        }
    }
    return false;
}

// False stands both for an explicit "no" and for no answer at all.
bool LinkScripts::agentSeen(const QString& stdoutText)
{
    for (const QString& line : linesOf(stdoutText)) {
        if (line.trimmed() == kAgentYes) {
            return true;
        }
    }
    return false;
}

std::optional<QString> LinkScripts::dirOf(const SshExecResult& result)
{
    for (const QString& line : linesOf(result.stdoutText)) {
        if (line.startsWith(kDirPrefix)) {
            return line.mid(kDirPrefix.size()).trimmed();
        }
    }
    return std::nullopt;
}

// Zero means that the host had no such key; nullopt means that no readable count came back.
std::optional<int> LinkScripts::removedCount(const SshExecResult& result)
{
    for (const QString& line : linesOf(result.stdoutText)) {
        if (line.startsWith(kRemovedPrefix)) {
            bool parsed = false;
            const int count = line.mid(kRemovedPrefix.size()).trimmed().toInt(&parsed, 10);
            return parsed ? std::optional<int>(count) : std::nullopt;
        }
    }
    return std::nullopt;
}

// A reported error wins even if the ok marker is present too. After that come the first line of
// stderr, "no answer" when there is no exit code, and the code itself. Only a script that prints
// the ok marker can yield nullopt here.
std::optional<QString> LinkScripts::errorOf(const SshExecResult& result)
{
    for (const QString& line : linesOf(result.stdoutText)) {
        if (line.startsWith(kErrorPrefix)) {
            return line.mid(kErrorPrefix.size()).trimmed();
        }
    }
    if (ok(result)) {
        return std::nullopt;
    }
    const QString stderrText = result.stderrText.trimmed();
    if (!stderrText.isEmpty()) {
        return linesOf(stderrText).front();
    }
    if (!result.exitCode) {
        return QStringLiteral("no answer");
    }
    return QStringLiteral("exit ") + QString::number(*result.exitCode);
}

} // namespace qm

/*
 * Checks the shell scripts that LinkScripts builds and the parsers that read their replies, first
 * as plain text, then under dash in a throwaway home folder, then over a real sshd. The text tests
 * assemble the expected scripts from shared helpers for the opening lines, the lock and the file
 * replacement, so a change to one of those sequences is made in one helper and tested in several
 * scripts. The shell and SSH tests feed real output back into the parsers, so builder and parser
 * must agree on the reply markers. A link's life sets the order: provisioning prints a link
 * folder, and rewriting and revoking take that same folder as their argument. The SSH tests add
 * what a single shell cannot show: concurrent writers, logins with the key, its expiry time and
 * other login shells.
 */
#include "links/link_scripts.h"

#include "core/shell_quote.h"
#include "links/link_sshd.h"
#include "ssh/authorized_keys.h"
#include "support/test_files.h"
#include "support/wrapper_shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace qm {
namespace {

// The expected text repeats this id literally, in baseLines(), in the other expected scripts and
// in the folder table, so a new value here has to be carried into those places too.
const QString kId = QStringLiteral("abcdefghij23");

// A link that logs in through the forwarded agent. In the expected config it gives "IdentitiesOnly
// no" and an IdentityAgent line under "$b", and its last field, true, gives "StrictHostKeyChecking
// yes".
LinkConfigBlock agentBlock()
{
    return {QStringLiteral("web"), QStringLiteral("10.0.0.5"), 2222, QStringLiteral("deploy"), LinkMechanism::agent,
            true};
}

// The counterpart of agentBlock(): the key mechanism gives "IdentitiesOnly yes" and an
// IdentityFile line in the link folder, and false in the last field gives "StrictHostKeyChecking
// accept-new". Together the two blocks cover both values of both choices.
LinkConfigBlock keyBlock()
{
    return {QStringLiteral("db"), QStringLiteral("db.example"), 22, QStringLiteral("root"),
            LinkMechanism::ephemeralKey, false};
}

// Puts line breaks between the lines but none after the last, which is also how the builders end
// their scripts.
QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// The opening lines every provision script starts with, for kId.
QStringList baseLines()
{
    // The base folder "$b" is the runtime folder if it is set, exists and can be written, then
    // /dev/shm with the user id in the name, then a folder in the home. The link and owner test
    // stands both before and after mkdir, because mkdir -p is content with a folder, or a link to
    // one, that appeared in between. The link folder "$d" is then made by mktemp, or by a plain
    // mkdir of the id, which fails if that name exists.
    return {
        R"~(umask 077)~",
        R"~(h="${HOME:-$(cd && pwd)}")~",
        R"~(id='abcdefghij23')~",
        R"~(if [ -n "$XDG_RUNTIME_DIR" ] && [ -d "$XDG_RUNTIME_DIR" ] && [ -w "$XDG_RUNTIME_DIR" ]; then b="$XDG_RUNTIME_DIR/quillmere")~",
        R"~(elif [ -d /dev/shm ] && [ -w /dev/shm ]; then b="/dev/shm/quillmere-$(id -u)")~",
        R"~(else b="$h/.quillmere/links"; fi)~",
        R"~(if [ -L "$b" ] || { [ -e "$b" ] && [ ! -O "$b" ]; }; then echo "quillmere:link:error:unsafe $b"; exit 2; fi)~",
        R"~([ -d "$b" ] || mkdir -p -m 700 "$b" || { echo "quillmere:link:error:cannot prepare $b"; exit 2; })~",
        R"~(if [ -L "$b" ] || [ ! -d "$b" ] || [ ! -O "$b" ]; then echo "quillmere:link:error:unsafe $b"; exit 2; fi)~",
        R"~(chmod 700 "$b" || { echo "quillmere:link:error:cannot prepare $b"; exit 2; })~",
        R"~(d="$(mktemp -d "$b/$id.XXXXXX" 2>/dev/null)" || d="")~",
        R"~(if [ -z "$d" ]; then d="$b/$id"; mkdir -m 700 "$d" || { echo "quillmere:link:error:cannot prepare $d"; exit 2; }; fi)~",
    };
}

// The lines that take the lock of ~/.ssh, after `indent`.
QStringList lockLines(const QString& indent = {})
{
    // The subshell tries the lock file first, because a failed redirection on exec would end the
    // whole script. Descriptor 9 stays open until the shell exits, so the lock covers everything
    // after this line. With -E 3 a wait that runs out after 10 seconds exits with 3, and just that
    // status stops the script; another flock failure lets it go on without the lock.
    return {
        indent + R"~(l="$h/.ssh/.quillmere-lock")~",
        indent
            + R"~(if command -v flock >/dev/null 2>&1 && ( : >> "$l" ) 2>/dev/null; then exec 9>> "$l"; flock -E 3 -w 10 9 2>/dev/null; if [ "$?" = 3 ]; then echo "quillmere:link:error:cannot lock $l"; exit 2; fi; fi)~",
    };
}

// The lines that replace the file "$c" (or "$<var>") beside it, renamed over, with `producer`
// writing the new text.
QStringList replaceLines(const QString& producer, const QString& indent = {}, const QString& var = QStringLiteral("c"))
{
    // The temporary is made beside the real file so that mv is a rename within one folder. A
    // checksum is taken before the copy and again after it; if they differ, another writer was at
    // work, so the copy is thrown away and made again, and the fifth mismatch gives up with an
    // error. A missing file gives an empty checksum both times, which counts as unchanged. The
    // mode is rebuilt from ls: "-rw-r-----" becomes "u=rw,g=r,o=".
    QStringList lines{
        R"~(p="$c"; if [ -L "$p" ]; then p="$(readlink -f "$c" 2>/dev/null)" || p=""; fi)~",
        R"~([ -n "$p" ] || { echo "quillmere:link:error:cannot rewrite $c"; exit 2; })~",
        R"~(i=0)~",
        R"~(while :; do)~",
        R"~(  s="$(cksum 2>/dev/null < "$p")")~",
        R"~(  t="$(mktemp "$p.quillmere.XXXXXX" 2>/dev/null)" || { t="$p.quillmere.$$"; ( set -C; : > "$t" ) 2>/dev/null || t=""; })~",
        R"~(  [ -n "$t" ] && )~" + producer
            + R"~( > "$t" || { [ -z "$t" ] || rm -f "$t"; echo "quillmere:link:error:cannot rewrite $c"; exit 2; })~",
        R"~(  [ ! -e "$p" ] || chmod "$(ls -ld "$p" | sed 's/^.\(...\)\(...\)\(...\).*/u=\1,g=\2,o=\3/; s/-//g')" "$t" 2>/dev/null || true)~",
        R"~(  [ "$(cksum 2>/dev/null < "$p")" = "$s" ] && break)~",
        R"~(  rm -f "$t"; i=$((i + 1)); if [ "$i" -ge 5 ]; then echo "quillmere:link:error:$c keeps changing"; exit 2; fi)~",
        R"~(done)~",
        R"~(mv -f "$t" "$p" || { rm -f "$t"; echo "quillmere:link:error:cannot rewrite $c"; exit 2; })~",
    };
    // The lines above are written for "$c". For the authorized_keys script var is "f", so `p="$c"`
    // turns into `p="$f"`.
    for (QString& line : lines) {
        // The replacement also runs over the producer's text, so a producer has to name the file
        // as "$p", as those used here do, and not rely on "$c" staying as written.
        line = indent + line.replace(QStringLiteral("$c"), QLatin1Char('$') + var);
    }
    return lines;
}

// Copies the file without this link's block. The start marker sets s and the end marker clears it,
// both skip their own line, and the closing !s prints a line just while s is unset. The lines A,
// start marker, Include, end marker, B come out as A, B. Whole lines are compared, so a link whose
// id merely begins with this one keeps its block.
const QString kWithoutBlock =
    R"~(awk -v id="$id" '$0=="# quillmere-link:"id{s=1;next} $0=="# end quillmere-link:"id{s=0;next} !s' "$p")~";

// Arguments in single quotes are fixed text. Those in double quotes hold "$d" or "$b", whose
// values exist only once the script has chosen its folders on the host, so the shell has to expand
// them there. Each '' argument prints the blank line that closes a Host block.
const QString kConfigWrite =
    R"~(printf '%s\n' 'Host web' '  HostName 10.0.0.5' '  Port 2222' '  User deploy' '  IdentitiesOnly no' "  UserKnownHostsFile \"$d/known_hosts\"" '  StrictHostKeyChecking yes' "  IdentityAgent \"$b/agent.sock\"" '' 'Host db' '  HostName db.example' '  Port 22' '  User root' '  IdentitiesOnly yes' "  UserKnownHostsFile \"$d/known_hosts\"" '  StrictHostKeyChecking accept-new' "  IdentityFile \"$d/id_ed25519\"" '' > "$d/ssh_config")~";

TEST(LinkScriptsText, ProvisionScriptIsExactlyItsLines)
{
    // The part after the config write, which is the same with and without a key.
    QStringList tail{
        R"~(c="$h/.ssh/config")~",
        R"~(cd="$(dirname "$c")")~",
        R"~(mkdir -p "$cd" && chmod 700 "$cd" || { echo "quillmere:link:error:cannot prepare $cd"; exit 2; })~",
    };
    tail += lockLines();
    // The block is printed ahead of the old text. ssh takes the first value it finds for an
    // option, and an Include placed after a Host line would apply to that host alone. The -e test
    // lets a missing config pass as empty text instead of failing the copy.
    tail += replaceLines(
        R"~({ printf '%s\n' "# quillmere-link:$id" "Include \"$d/ssh_config\"" "# end quillmere-link:$id"; if [ -e "$p" ]; then )~"
        + kWithoutBlock + "; fi; }");
    // After the rename the script looks for its own Include line as a whole, literal line, so "ok"
    // is not printed on the strength of mv alone. The ok marker comes last, which means that an
    // exit 2 higher up leaves a reply without it.
    tail += QStringList{
        R"~(chmod 600 "$c")~",
        R"~(grep -qxF "Include \"$d/ssh_config\"" "$c" 2>/dev/null || { echo "quillmere:link:error:cannot write $c"; exit 2; })~",
        R"~(echo "quillmere:link:dir:$d")~",
        R"~(echo quillmere:link:ok)~",
    };
    // What comes before the optional key lines: the shared opening, the agent link and the
    // known_hosts file.
    QStringList head = baseLines();
    head += R"~(chmod 700 "$d" || { echo "quillmere:link:error:cannot prepare $d"; exit 2; })~";
    // The socket link lies in the base folder, not in the link folder, so one link serves the
    // links that share the base. With -n an existing agent.sock is replaced rather than followed.
    // Having no agent is an answer and not an error, so the script carries on after "no".
    head += R"~(if [ -n "$SSH_AUTH_SOCK" ] && ln -sfn "$SSH_AUTH_SOCK" "$b/agent.sock" 2>/dev/null; then echo quillmere:link:agent:yes; else echo quillmere:link:agent:no; fi)~";
    head += R"~(printf '%s\n' '[10.0.0.5]:2222 ssh-ed25519 AAAAC3' > "$d/known_hosts")~";

    const std::vector<LinkConfigBlock> blocks{agentBlock(), keyBlock()};
    const QStringList known{QStringLiteral("[10.0.0.5]:2222 ssh-ed25519 AAAAC3")};

    const QString withKey = LinkScripts::provisionScript(blocks, known, kId, true);
    // The key arrives on standard input, so its text is not part of the script. set -C makes the
    // redirection fail if the file already exists, and the umask from the first line keeps the new
    // file private before chmod runs.
    const QStringList keyLines{
        R"~(( set -C; cat > "$d/id_ed25519" ) || { echo "quillmere:link:error:cannot write the key"; exit 2; })~",
        R"~(chmod 600 "$d/id_ed25519")~",
    };
    EXPECT_EQ(withKey, joined(head + keyLines + QStringList{kConfigWrite} + tail));
    // A line break at the end would also be caught by the comparison above; this names the rule by
    // itself.
    EXPECT_FALSE(withKey.endsWith(QLatin1Char('\n')));

    // Without a key just the two key lines go. The config write stays the same, so the db block
    // still names "$d/id_ed25519".
    const QString withoutKey = LinkScripts::provisionScript(blocks, known, kId, false);
    EXPECT_EQ(withoutKey, joined(head + QStringList{kConfigWrite} + tail));
}

TEST(LinkScriptsText, OtherScriptsAreExactlyTheirLines)
{
    // Has the shape that mktemp gives a link folder: the id, a dot and six letters or digits.
    const QString dir = QStringLiteral("/run/user/1000/quillmere/abcdefghij23.Ab12Cd");
    // The rewrite has no base folder to choose, so it takes "$b" from the parent of "$d" and stops
    // if "$d" is gone. An empty known_hosts list is written with ": >", because printf '%s\n'
    // without arguments would still print one empty line.
    EXPECT_EQ(LinkScripts::rewriteScript({agentBlock()}, dir, {}),
              joined({
                  R"~(umask 077)~",
                  R"~(d='/run/user/1000/quillmere/abcdefghij23.Ab12Cd')~",
                  R"~(b="$(dirname "$d")")~",
                  R"~([ -d "$d" ] || { echo "quillmere:link:error:missing $d"; exit 2; })~",
                  R"~(: > "$d/known_hosts")~",
                  R"~(printf '%s\n' 'Host web' '  HostName 10.0.0.5' '  Port 2222' '  User deploy' '  IdentitiesOnly no' "  UserKnownHostsFile \"$d/known_hosts\"" '  StrictHostKeyChecking yes' "  IdentityAgent \"$b/agent.sock\"" '' > "$d/ssh_config")~",
                  R"~(echo quillmere:link:ok)~",
              }));
    // The link folder goes first, whatever the state of the config. Lock and rewrite sit inside
    // the if, so a config without this link's marker is neither locked nor replaced. Afterwards
    // the marker is searched for once more, and finding it turns the result into an error.
    EXPECT_EQ(LinkScripts::revokeScript(dir, kId),
              joined(QStringList{
                         R"~(umask 077)~",
                         R"~(h="${HOME:-$(cd && pwd)}")~",
                         R"~(id='abcdefghij23')~",
                         R"~(d='/run/user/1000/quillmere/abcdefghij23.Ab12Cd')~",
                         R"~(rm -rf "$d")~",
                         R"~(c="$h/.ssh/config")~",
                         R"~(if [ -f "$c" ] && grep -qF "# quillmere-link:$id" "$c"; then)~",
                     }
                     + lockLines(QStringLiteral("  ")) + replaceLines(kWithoutBlock, QStringLiteral("  "))
                     + QStringList{
                         R"~(  if grep -qxF "# quillmere-link:$id" "$c"; then echo "quillmere:link:error:cannot rewrite $c"; exit 2; fi)~",
                         R"~(fi)~",
                         R"~(echo quillmere:link:ok)~",
                     }));
    // A base folder that exists must be a real folder, owned by the user, with mode 700, or the
    // script prints "no" plus an error and exits with 2. A missing base passes that first test but
    // fails the -d in the next line, which gives a plain "no" and exit status 0.
    EXPECT_EQ(LinkScripts::agentRepointScript(QStringLiteral("/run/user/1000/quillmere")),
              joined({
                  R"~(b='/run/user/1000/quillmere')~",
                  R"~(if [ -L "$b" ] || { [ -e "$b" ] && { [ ! -d "$b" ] || [ ! -O "$b" ] || ! ls -ld "$b" | grep -q '^drwx------'; }; }; then echo quillmere:link:agent:no; echo "quillmere:link:error:unsafe $b"; exit 2; fi)~",
                  R"~(if [ -n "$SSH_AUTH_SOCK" ] && [ -d "$b" ] && ln -sfn "$SSH_AUTH_SOCK" "$b/agent.sock" 2>/dev/null; then echo quillmere:link:agent:yes; else echo quillmere:link:agent:no; fi)~",
              }));
    // The quote in "it's" has to come out as '\'' so that the shell sees one argument. Whether the
    // key is present is decided by the marker "$m" and not by the key text, and it is decided
    // after the lock is taken, so no other holder of the lock can add the key between the search
    // and the append. The command substitution strips a final line break, so `tail -c 1` gives
    // text only when the last line is unfinished, and then an echo ends that line first.
    EXPECT_EQ(LinkScripts::addAuthorizedKeyScript(QStringLiteral("ssh-ed25519 AAAA it's"), kId),
              joined(QStringList{
                         R"~(umask 077)~",
                         R"~(h="${HOME:-$(cd && pwd)}")~",
                         R"~(f="$h/.ssh/authorized_keys")~",
                         R"~(k='ssh-ed25519 AAAA it'\''s')~",
                         R"~(m='quillmere-link:abcdefghij23')~",
                         R"~(d="$(dirname "$f")")~",
                         R"~(mkdir -p "$d" && chmod 700 "$d" || { echo "quillmere:link:error:cannot prepare $d"; exit 2; })~",
                     }
                     + lockLines()
                     + QStringList{
                         R"~([ -e "$f" ] || : > "$f" || { echo "quillmere:link:error:cannot create $f"; exit 2; })~",
                         R"~(chmod 600 "$f" || { echo "quillmere:link:error:cannot set permissions on $f"; exit 2; })~",
                         R"~(if grep -qF "$m" "$f"; then echo quillmere:link:present; exit 0; fi)~",
                         R"~({ if [ -s "$f" ] && [ -n "$(tail -c 1 "$f")" ]; then echo; fi; printf '%s\n' "$k"; } >> "$f" && echo quillmere:link:installed || { echo "quillmere:link:error:cannot write $f"; exit 2; })~",
                     }));
    // A missing file, or one without the marker, answers 0 without writing the key file. grep -c
    // exits with 1 when it counts 0, and grep -v does the same when no line is left over; the "||
    // true" keeps both from being taken for failures. The count is taken under the lock, before
    // the copy, and is what the last line reports.
    EXPECT_EQ(LinkScripts::removeAuthorizedKeyScript(kId),
              joined(QStringList{
                         R"~(umask 077)~",
                         R"~(h="${HOME:-$(cd && pwd)}")~",
                         R"~(f="$h/.ssh/authorized_keys")~",
                         R"~(m='quillmere-link:abcdefghij23')~",
                         R"~(if [ ! -f "$f" ]; then echo quillmere:link:removed:0; exit 0; fi)~",
                     }
                     + lockLines()
                     + QStringList{
                         R"~(n="$(grep -cF "$m" "$f" 2>/dev/null || true)")~",
                         R"~([ -n "$n" ] || n=0)~",
                         R"~(if [ "$n" = 0 ]; then echo quillmere:link:removed:0; exit 0; fi)~",
                     }
                     + replaceLines(R"~({ grep -vF "$m" "$p" || true; })~", {}, QStringLiteral("f"))
                     + QStringList{R"~(echo "quillmere:link:removed:$n")~"}));
}

TEST(LinkScriptsText, BuildersRefuseWhatTheyCannotWriteSafely)
{
    // Turns a refusal into a comparable string: the text of the std::invalid_argument, or
    // "(accepted)" if the builder returned. An exception of another type is not caught here and
    // fails the test.
    const auto message = [](const std::function<void()>& build) -> QString {
        try {
            build();
        } catch (const std::invalid_argument& error) {
            return QString::fromUtf8(error.what());
        }
        return QStringLiteral("(accepted)");
    };
    // Each block below differs from agentBlock() in one field, so the expected message can come
    // from that field alone.
    LinkConfigBlock upper = agentBlock();
    upper.alias = QStringLiteral("Web");
    // One character over the limit: 41 is refused here, while the 40 of fortyChars is accepted.
    LinkConfigBlock longAlias = agentBlock();
    longAlias.alias = QString(41, QLatin1Char('a'));
    LinkConfigBlock dashFirst = agentBlock();
    dashFirst.alias = QStringLiteral("-web");
    // The value would land in an ssh_config line, where the part after the space is no longer the
    // host name.
    LinkConfigBlock badHost = agentBlock();
    badHost.hostName = QStringLiteral("10.0.0.5 ProxyCommand=x");
    LinkConfigBlock badUser = agentBlock();
    badUser.user = QStringLiteral("$(id)");
    LinkConfigBlock fortyChars = agentBlock();
    fortyChars.alias = QString(40, QLatin1Char('a'));

    EXPECT_EQ(message([&] { LinkScripts::configBlockLines(upper); }), QStringLiteral("invalid alias: Web"));
    EXPECT_EQ(message([&] { LinkScripts::configBlockLines(longAlias); }), QStringLiteral("invalid alias: ") + longAlias.alias);
    EXPECT_EQ(message([&] { LinkScripts::configBlockLines(dashFirst); }), QStringLiteral("invalid alias: -web"));
    EXPECT_EQ(message([&] { LinkScripts::configBlockLines(fortyChars); }), QStringLiteral("(accepted)"));
    EXPECT_EQ(message([&] { LinkScripts::configBlockLines(badHost); }),
              QStringLiteral("HostName contains characters ssh_config cannot take: 10.0.0.5 ProxyCommand=x"));
    EXPECT_EQ(message([&] { LinkScripts::configBlockLines(badUser); }),
              QStringLiteral("User contains characters ssh_config cannot take: $(id)"));
    // Building a whole script reports the same message as building the one block, so a bad block
    // does not get into a script.
    EXPECT_EQ(message([&] { LinkScripts::provisionScript({badUser}, {}, kId, false); }),
              QStringLiteral("User contains characters ssh_config cannot take: $(id)"));
    // authorized_keys holds one key per line, so a key with a line break in it would write two
    // lines.
    EXPECT_EQ(message([] { LinkScripts::addAuthorizedKeyScript(QStringLiteral("a\nb"), kId); }), QStringLiteral("one line"));
    // After trimming, just the key type is left, with no key data behind it.
    EXPECT_EQ(message([] { LinkScripts::authorizedKeysLine(nowUtc(), kId, QStringLiteral("  ssh-ed25519  ")); }),
              QStringLiteral("not a public key line"));
    // Nothing sent to a shell carries a control character.
    EXPECT_EQ(message([] { LinkScripts::revokeScript(QStringLiteral("/tmp/x\r"), kId); }),
              QStringLiteral("control character in a script value"));
    // The block and host lists are empty here, so the folder name is the one value that can be
    // refused.
    EXPECT_EQ(message([] { LinkScripts::rewriteScript({}, QStringLiteral("/tmp/\x1b[2Jx"), {}); }),
              QStringLiteral("control character in a script value"));
}

TEST(LinkScriptsText, TextFormats)
{
    // The format ends at the minute and the rest is cut off, not rounded: 19:05:33 gives 1905, and
    // 03:04:59.999 in the next check gives 0304 and not 0305. A key can therefore expire up to a
    // minute before the time asked for. The Z makes sshd read the value as UTC.
    const UtcTime at = *parseIsoTime(u"2026-12-16T19:05:33Z");
    EXPECT_EQ(LinkScripts::expiryTime(at), QStringLiteral("202612161905Z"));
    EXPECT_EQ(LinkScripts::expiryTime(*parseIsoTime(u"2027-01-02T03:04:59.999Z")), QStringLiteral("202701020304Z"));
    // Tabs and runs of spaces shrink to single spaces, and the key's old comment gives way to the
    // marker with the link id. That marker is what the add and remove scripts search for.
    // "restrict" switches off what a key may otherwise do, such as forwarding, and "pty" gives the
    // terminal back.
    EXPECT_EQ(LinkScripts::authorizedKeysLine(at, kId, QStringLiteral("  ssh-ed25519\tAAAAC3Nz  old comment here ")),
              QStringLiteral("expiry-time=\"202612161905Z\",restrict,pty ssh-ed25519 AAAAC3Nz quillmere-link:abcdefghij23"));

    // The first three entries are usable and lose their comment or extra spaces. The others are
    // dropped without an error: rsa-sha2-256 names a signature algorithm and not a key type, the
    // bare ssh-rsa has no data, then comes an empty entry and one with an escape character.
    const QStringList keys{
        QStringLiteral("ssh-ed25519 AAAAed root@host"),
        QStringLiteral("  ecdsa-sha2-nistp256   AAAAec  "),
        QStringLiteral("sk-ssh-ed25519@openssh.com AAAAsk"),
        QStringLiteral("rsa-sha2-256 AAAArsa"),
        QStringLiteral("ssh-rsa"),
        QStringLiteral(""),
        QStringLiteral("ssh-rsa AAAA\x1b[2J"),
    };
    EXPECT_EQ(LinkScripts::knownHostsLines(QStringLiteral("10.0.0.5"), keys, 22),
              (QStringList{QStringLiteral("10.0.0.5 ssh-ed25519 AAAAed"), QStringLiteral("10.0.0.5 ecdsa-sha2-nistp256 AAAAec"),
                           QStringLiteral("10.0.0.5 sk-ssh-ed25519@openssh.com AAAAsk")}));
    // ssh looks up a host on a port other than 22 as "[host]:port", so the line has to be stored
    // under that name.
    EXPECT_EQ(LinkScripts::knownHostsLines(QStringLiteral("10.0.0.5"), {keys[0]}, 2222),
              QStringList{QStringLiteral("[10.0.0.5]:2222 ssh-ed25519 AAAAed")});
    // A host stored bracketed is named as ssh looks it up: "[::1]:2222", and "::1" on port 22.
    EXPECT_EQ(LinkScripts::knownHostsLines(QStringLiteral("[::1]"), {keys[0]}, 2222),
              QStringList{QStringLiteral("[::1]:2222 ssh-ed25519 AAAAed")});
    EXPECT_EQ(LinkScripts::knownHostsLines(QStringLiteral("[::1]"), {keys[0]}, 22),
              QStringList{QStringLiteral("::1 ssh-ed25519 AAAAed")});

    // A known_hosts line is always written literally; ssh_config lines that name the link
    // folder are the only ones the shell expands.
    const QString script = LinkScripts::rewriteScript({}, QStringLiteral("/x/abcdefghij23"),
                                                      {QStringLiteral("h ssh-ed25519 $d$(reboot)")});
    EXPECT_TRUE(script.contains(QStringLiteral("printf '%s\\n' 'h ssh-ed25519 $d$(reboot)' > \"$d/known_hosts\"")));
}

TEST(LinkScriptsText, FingerprintsSkipWhatDoesNotParse)
{
    // The result has an entry just for the lines that parse: the second input is not a key and the
    // third has no valid base64, so three inputs give one print. Positions in the result therefore
    // do not match positions in the input.
    const QString line = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl");
    const QStringList prints = LinkScripts::fingerprintsOf({line, QStringLiteral("not a key"), QStringLiteral("ssh-rsa !!!")});
    // Has to be fatal, as prints[0] is read below.
    ASSERT_EQ(prints.size(), 1);
    EXPECT_TRUE(prints[0].startsWith(QStringLiteral("SHA256:")));
    // A SHA-256 hash is 32 bytes, which base64 writes as 43 characters and one "=". OpenSSH prints
    // it without the "=", and so does this function.
    EXPECT_FALSE(prints[0].endsWith(QLatin1Char('=')));
}

// isLinkDirOf accepts an absolute path whose last part is the link id, alone or followed by a dot
// and six letters or digits. It matters because the revoke script runs rm -rf on the folder it is
// given.
TEST(LinkScriptsText, LinkFolderChecks)
{
    struct Case {
        const char* dir;
        bool mine;
    };
    // The refused paths each break one rule: five characters in place of six, a ".." at the end or
    // in the middle, another id, no id, a relative path, the bare root, an empty path, and a "-"
    // among the six characters.
    const Case cases[] = {
        {"/run/user/0/quillmere/abcdefghij23.Ab12Cd", true},
        {"/dev/shm/quillmere-0/abcdefghij23", true},
        {"/home/a b/.quillmere/links/abcdefghij23.zzzzzz", true},
        {"/run/user/0/quillmere/abcdefghij23.Ab12C", false},
        {"/run/user/0/quillmere/abcdefghij23.Ab12Cd/..", false},
        {"/run/user/0/quillmere/../../home/abcdefghij23", false},
        {"/run/user/0/quillmere/otherlinkid22", false},
        {"/run/user/0/quillmere", false},
        {"relative/abcdefghij23", false},
        {"/", false},
        {"", false},
        {"/tmp/abcdefghij23.Ab-2Cd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinkScripts::isLinkDirOf(QString::fromUtf8(c.dir), kId), c.mine) << c.dir;
    }
    // A "$" in a regular expression also matches before a final line break, so a pattern that
    // relies on it would let this value through.
    EXPECT_FALSE(LinkScripts::isLinkDirOf(QStringLiteral("/tmp/abcdefghij23\n"), kId));
    EXPECT_EQ(LinkScripts::baseDirOf(QStringLiteral("/run/q/abc.123456")), QStringLiteral("/run/q"));
    // With no parent folder to name, the path comes back unchanged, not as "/" or as an empty
    // string.
    EXPECT_EQ(LinkScripts::baseDirOf(QStringLiteral("/abc")), QStringLiteral("/abc"));
    EXPECT_EQ(LinkScripts::baseDirOf(QStringLiteral("abc")), QStringLiteral("abc"));
}

// ok() and errorOf() look at a reply separately, so a reply can be ok and still carry an error, as
// the last case shows.
TEST(LinkScriptsParsers, MarkersAndErrors)
{
    struct Case {
        const char* name;
        SshExecResult result;
        bool ok;
        // std::nullopt means that errorOf found nothing to report.
        std::optional<QString> error;
    };
    // The cases fix the order in which errorOf looks for a message: an error marker at the very
    // start of a line, then the first non-blank line of stderr, then the exit status, then "no
    // answer" when there is no status either. ok() tolerates spaces around its marker, while an
    // indented error marker does not count.
    const Case cases[] = {
        {"ok indented", {QStringLiteral("x\n   quillmere:link:ok  \n"), {}, 0}, true, std::nullopt},
        {"error marker", {QStringLiteral("quillmere:link:agent:no\nquillmere:link:error:cannot write /h/.ssh/config \n"), QStringLiteral("boom"), 2},
         false, QStringLiteral("cannot write /h/.ssh/config")},
        {"indented error marker is not one",
         {QStringLiteral("  quillmere:link:error:unsafe /x\n"), QStringLiteral("\n  sh: 3: bad thing\nmore\n"), 2},
         false, QStringLiteral("sh: 3: bad thing")},
        {"no answer", {QString(), QStringLiteral("  \n"), std::nullopt}, false, QStringLiteral("no answer")},
        {"exit code", {QStringLiteral("junk\n"), QString(), 127}, false, QStringLiteral("exit 127")},
        {"error wins over ok", {QStringLiteral("quillmere:link:ok\nquillmere:link:error:late\n"), {}, 0}, true,
         QStringLiteral("late")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinkScripts::ok(c.result), c.ok) << c.name;
        EXPECT_EQ(LinkScripts::errorOf(c.result), c.error) << c.name;
    }

    // The indented marker with /nope is passed over, the spaces around /run/q/x are trimmed off,
    // and /second loses because the first good marker wins. The first line ends in \r\n and must
    // still read as "yes".
    const SshExecResult dir{QStringLiteral("quillmere:link:agent:yes\r\n quillmere:link:dir:/nope\nquillmere:link:dir: /run/q/x \nquillmere:link:dir:/second\n"),
                            {}, 0};
    EXPECT_EQ(LinkScripts::dirOf(dir), QStringLiteral("/run/q/x"));
    EXPECT_TRUE(LinkScripts::agentSeen(dir.stdoutText));
    // The marker with nothing behind it is what the agent probe prints when no agent is set, so it
    // must not read as "yes".
    EXPECT_FALSE(LinkScripts::agentSeen(QStringLiteral("quillmere:link:agent:\nquillmere:link:agent:no\n")));
    EXPECT_EQ(LinkScripts::dirOf({QStringLiteral("quillmere:link:ok\n"), {}, 0}), std::nullopt);

    // Zero and no value are different answers: 0 says that the script ran and found nothing to
    // remove, while std::nullopt says that the reply held no usable count, as with "two" or an
    // indented marker.
    EXPECT_EQ(LinkScripts::removedCount({QStringLiteral("quillmere:link:removed:2\n"), {}, 0}), 2);
    EXPECT_EQ(LinkScripts::removedCount({QStringLiteral("quillmere:link:removed: 0 \n"), {}, 0}), 0);
    EXPECT_EQ(LinkScripts::removedCount({QStringLiteral("quillmere:link:removed:two\n"), {}, 0}), std::nullopt);
    EXPECT_EQ(LinkScripts::removedCount({QStringLiteral(" quillmere:link:removed:1\n"), {}, 0}), std::nullopt);
}

// --- The scripts under dash ------------------------------------------------------------------

struct ShellRun {
    QString out;
    QString err;
    // Stays -1 until a run fills it in, so a default ShellRun does not look like a success.
    int exit = -1;
    // Gives a local run the form of a remote one, so that the parsers for SSH replies can be used
    // on it.
    SshExecResult result() const { return {out, err, exit}; }
};

// A home folder and a runtime folder of their own; every script runs there under dash.
class LinkScriptsShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        home = root.filePath(QStringLiteral("home"));
        runtime = root.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ::chmod(runtime.toLocal8Bit().constData(), 0700);
        // The rest of the environment is kept, because the scripts find their tools through PATH.
        // SSH_AUTH_SOCK is taken out so that an agent of whoever runs the tests cannot turn an
        // expected "no" into a "yes".
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QStringLiteral("SSH_AUTH_SOCK"));
    }

    // Runs the script to its end and returns both outputs and the exit status. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    ShellRun run(const QString& script, const QByteArray& input = {}) const
    {
        QProcess shell;
        shell.setProcessEnvironment(env);
        shell.start(QStringLiteral("/usr/bin/dash"), {QStringLiteral("-c"), script});
        EXPECT_TRUE(shell.waitForStarted());
        shell.write(input);
        // Without the end of input, the `cat` that reads the key in the provision script would
        // wait until the time limit below.
        shell.closeWriteChannel();
        EXPECT_TRUE(shell.waitForFinished(20000));
        return {QString::fromUtf8(shell.readAllStandardOutput()), QString::fromUtf8(shell.readAllStandardError()),
                shell.exitCode()};
    }

    // Provisions both blocks. The key text ends in a blank line and spaces, so a test that reads
    // the key file back also sees how keyInput() trims it. Without a key the script does not read
    // its input, so none is sent.
    ShellRun provision(const QStringList& known = {}, bool withKey = true) const
    {
        return run(LinkScripts::provisionScript({agentBlock(), keyBlock()}, known, kId, withKey),
                   withKey ? LinkScripts::keyInput(QStringLiteral("-----BEGIN KEY-----\nabc\n-----END KEY-----\n\n  "))
                           : QByteArray());
    }

    // Uses lstat, so a symbolic link is not followed to its target. A path that is missing gives
    // -1, which matches no expected mode.
    static int modeOf(const QString& path)
    {
        struct stat info {};
        return ::lstat(path.toLocal8Bit().constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    }

    QString config() const { return test::readText(home + QStringLiteral("/.ssh/config")); }
    // Temporaries of the scripts left in ~/.ssh.
    QStringList leftovers() const
    {
        // The pattern needs a dot after "quillmere", so it finds "config.quillmere.Ab12Cd" but not
        // the lock file ".quillmere-lock", which stays in the folder.
        return QDir(home + QStringLiteral("/.ssh")).entryList({QStringLiteral("*.quillmere.*")}, QDir::Files | QDir::Hidden);
    }

    // The folders below lie inside this one and are deleted with it at the end of the test.
    // /dev/shm does not, so a test that provisions there has to remove its link folder itself.
    QTemporaryDir root;
    QString home;
    QString runtime;
    // Read anew by each run(), so a test changes the scripts' surroundings by editing this between
    // two runs.
    QProcessEnvironment env;
};

TEST_F(LinkScriptsShell, ProvisionWritesThePrivateLinkFolderAndOneIncludeBlock)
{
    const ShellRun first = provision({QStringLiteral("[10.0.0.5]:2222 ssh-ed25519 AAAAC3")});
    // Fatal, because the folder name is taken from the reply without a check a few lines on.
    ASSERT_EQ(first.exit, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_TRUE(LinkScripts::ok(first.result()));
    EXPECT_FALSE(LinkScripts::agentSeen(first.out));
    const QString dir = *LinkScripts::dirOf(first.result());
    EXPECT_TRUE(dir.startsWith(runtime + QStringLiteral("/quillmere/") + kId + QLatin1Char('.'))) << dir.toStdString();
    EXPECT_TRUE(LinkScripts::isLinkDirOf(dir, kId));
    EXPECT_EQ(modeOf(runtime + QStringLiteral("/quillmere")), 0700);
    EXPECT_EQ(modeOf(dir), 0700);
    EXPECT_EQ(modeOf(dir + QStringLiteral("/id_ed25519")), 0600);
    // The blank line and the spaces that provision() added are gone, and exactly one line break is
    // left at the end.
    EXPECT_EQ(test::readText(dir + QStringLiteral("/id_ed25519")), QStringLiteral("-----BEGIN KEY-----\nabc\n-----END KEY-----\n"));
    EXPECT_EQ(test::readText(dir + QStringLiteral("/known_hosts")), QStringLiteral("[10.0.0.5]:2222 ssh-ed25519 AAAAC3\n"));
    const QString sshConfig = test::readText(dir + QStringLiteral("/ssh_config"));
    // The file holds real paths here, which shows that the shell expanded "$d" and "$b" while
    // writing it, and that the quotes around the path are kept for ssh.
    EXPECT_TRUE(sshConfig.contains(QStringLiteral("  UserKnownHostsFile \"") + dir + QStringLiteral("/known_hosts\"\n")));
    EXPECT_TRUE(sshConfig.contains(QStringLiteral("  IdentityAgent \"") + runtime + QStringLiteral("/quillmere/agent.sock\"\n")));
    EXPECT_TRUE(sshConfig.contains(QStringLiteral("  IdentityFile \"") + dir + QStringLiteral("/id_ed25519\"\n")));
    EXPECT_TRUE(sshConfig.startsWith(QStringLiteral("Host web\n  HostName 10.0.0.5\n  Port 2222\n  User deploy\n")));

    // A missing config is created holding just the block, private, in a private folder.
    const QString block = QStringLiteral("# quillmere-link:") + kId + QStringLiteral("\nInclude \"") + dir
                          + QStringLiteral("/ssh_config\"\n# end quillmere-link:") + kId + QLatin1Char('\n');
    EXPECT_EQ(config(), block);
    EXPECT_EQ(modeOf(home + QStringLiteral("/.ssh")), 0700);
    EXPECT_EQ(modeOf(home + QStringLiteral("/.ssh/config")), 0600);

    // Provisioning again replaces the block, which stays first, and keeps what the user wrote.
    test::writeFile(home + QStringLiteral("/.ssh/config"), (config() + QStringLiteral("Host mine\n  User me\n")).toUtf8());
    const ShellRun second = provision();
    ASSERT_TRUE(LinkScripts::ok(second.result())) << second.out.toStdString() << second.err.toStdString();
    const QString secondDir = *LinkScripts::dirOf(second.result());
    // mktemp gives each run a folder of its own, so the Include line has to move to the new one.
    EXPECT_NE(secondDir, dir);
    const QString text = config();
    // The end marker starts with "# end", so it is not counted, and one match means one block.
    EXPECT_EQ(text.count(QStringLiteral("# quillmere-link:") + kId), 1) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("# quillmere-link:") + kId + QStringLiteral("\nInclude \"") + secondDir));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Host mine\n  User me\n")));
    EXPECT_EQ(leftovers(), QStringList());

    // An empty known_hosts list still leaves an empty file.
    EXPECT_EQ(QFileInfo(secondDir + QStringLiteral("/known_hosts")).size(), 0);
    EXPECT_TRUE(QFileInfo::exists(secondDir + QStringLiteral("/known_hosts")));
}

TEST_F(LinkScriptsShell, ProvisionRewritesASymlinkedConfigInPlace)
{
    // The config is rewritten in place: a symbolic link to it stays a link.
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/dotfiles")));
    test::writeFile(home + QStringLiteral("/dotfiles/ssh_config"), "Host kept\n");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.ssh")));
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/dotfiles/ssh_config"), home + QStringLiteral("/.ssh/config")));
    // Without hosts and without a key, so the config and the folder are all that this run has to
    // produce.
    const ShellRun run1 = provision({}, false);
    ASSERT_TRUE(LinkScripts::ok(run1.result())) << run1.out.toStdString() << run1.err.toStdString();
    // The script resolves the link with readlink -f and renames over the target. A rename over
    // ~/.ssh/config itself would leave a plain file there and the old text in dotfiles.
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/.ssh/config")).isSymLink());
    EXPECT_TRUE(test::readText(home + QStringLiteral("/dotfiles/ssh_config")).endsWith(QStringLiteral("Host kept\n")));
    EXPECT_FALSE(QFile::exists(*LinkScripts::dirOf(run1.result()) + QStringLiteral("/id_ed25519")));
}

TEST_F(LinkScriptsShell, UnsafeBaseFoldersStopTheScript)
{
    const QString base = runtime + QStringLiteral("/quillmere");
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("elsewhere"))));
    // The folder behind the link belongs to the user, so the owner test would pass; it is the link
    // itself that the script refuses.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("elsewhere")), base));
    ShellRun linked = provision();
    EXPECT_EQ(linked.exit, 2);
    EXPECT_EQ(LinkScripts::errorOf(linked.result()), QStringLiteral("unsafe ") + base);
    // The base is checked before the config is reached, so a refusal changes nothing in the home
    // folder.
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/.ssh/config")));
    // Removes the link and not its target, which frees the name for the real folder below.
    QFile::remove(base);

    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder owned by someone else needs root to make";
    }
    ASSERT_TRUE(QDir().mkpath(base));
    // The script runs as root in this part, so giving the folder to another id is enough for its
    // -O test to fail.
    ASSERT_EQ(::chown(base.toLocal8Bit().constData(), 65534, 65534), 0);
    ShellRun foreign = provision();
    EXPECT_EQ(foreign.exit, 2);
    EXPECT_EQ(LinkScripts::errorOf(foreign.result()), QStringLiteral("unsafe ") + base);
    EXPECT_TRUE(QDir(base).isEmpty());
}

TEST_F(LinkScriptsShell, BaseFolderFallbacks)
{
    // Without a usable runtime folder the base is in /dev/shm, named with the numeric user id.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("missing")));
    const ShellRun shm = provision();
    ASSERT_TRUE(LinkScripts::ok(shm.result())) << shm.out.toStdString() << shm.err.toStdString();
    const QString shmDir = *LinkScripts::dirOf(shm.result());
    EXPECT_TRUE(shmDir.startsWith(QStringLiteral("/dev/shm/quillmere-%1/%2.").arg(::geteuid()).arg(kId)))
        << shmDir.toStdString();
    // /dev/shm outlives the temporary folder of the test.
    QDir(shmDir).removeRecursively();

    // When mktemp fails the link folder is the link id itself.
    const QString bin = root.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Stands ahead of the real mktemp in PATH and fails each time. The temporary of the config
    // rewrite then also has to use its second way, a name with the process id that is created
    // under set -C.
    test::writeFile(bin + QStringLiteral("/mktemp"), "#!/bin/sh\nexit 1\n");
    ::chmod((bin + QStringLiteral("/mktemp")).toLocal8Bit().constData(), 0755);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    const ShellRun plain = provision();
    ASSERT_TRUE(LinkScripts::ok(plain.result())) << plain.out.toStdString() << plain.err.toStdString();
    // The name is the bare id, with no dot or suffix, which isLinkDirOf accepts as well.
    EXPECT_EQ(*LinkScripts::dirOf(plain.result()), runtime + QStringLiteral("/quillmere/") + kId);
    EXPECT_EQ(modeOf(runtime + QStringLiteral("/quillmere/") + kId), 0700);
}

TEST_F(LinkScriptsShell, AgentSocketIsPointedAtTheForwardedAgent)
{
    // Nothing listens at this path and nothing has to: the test compares just where the link
    // points.
    env.insert(QStringLiteral("SSH_AUTH_SOCK"), root.filePath(QStringLiteral("agent-one")));
    const ShellRun first = provision();
    EXPECT_TRUE(LinkScripts::agentSeen(first.out));
    const QString sock = runtime + QStringLiteral("/quillmere/agent.sock");
    EXPECT_EQ(QFileInfo(sock).symLinkTarget(), root.filePath(QStringLiteral("agent-one")));

    // The repoint script takes the base folder, which is the parent of the link folder that
    // provisioning printed.
    const QString base = LinkScripts::baseDirOf(*LinkScripts::dirOf(first.result()));
    env.insert(QStringLiteral("SSH_AUTH_SOCK"), root.filePath(QStringLiteral("agent-two")));
    const ShellRun repoint = run(LinkScripts::agentRepointScript(base));
    EXPECT_EQ(repoint.out, QStringLiteral("quillmere:link:agent:yes\n"));
    EXPECT_EQ(QFileInfo(sock).symLinkTarget(), root.filePath(QStringLiteral("agent-two")));

    // With the variable gone the repoint script answers "no", and the probe prints its marker with
    // nothing behind it.
    env.remove(QStringLiteral("SSH_AUTH_SOCK"));
    EXPECT_EQ(run(LinkScripts::agentRepointScript(base)).out, QStringLiteral("quillmere:link:agent:no\n"));
    EXPECT_EQ(run(QString::fromLatin1(LinkScripts::kAgentProbe)).out, QStringLiteral("quillmere:link:agent:\n"));
    // The link points at agent-two, which was never created, and the probe still says "yes". Its
    // answer is about the variable being set and does not show that an agent replies.
    env.insert(QStringLiteral("SSH_AUTH_SOCK"), sock);
    EXPECT_EQ(run(QString::fromLatin1(LinkScripts::kAgentProbe)).out, QStringLiteral("quillmere:link:agent:yes\n"));
    // An agent is set here, so the "no" comes from the missing folder, which the script does not
    // create.
    EXPECT_EQ(run(LinkScripts::agentRepointScript(root.filePath(QStringLiteral("gone")))).out,
              QStringLiteral("quillmere:link:agent:no\n"));
}

TEST_F(LinkScriptsShell, RewriteAndRevokeCleanUpTheLink)
{
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.ssh")));
    test::writeFile(home + QStringLiteral("/.ssh/config"), "Host mine\n  User me\n");
    // Two hosts and two blocks, so that the rewrite below has something to drop from both files.
    const ShellRun made = provision({QStringLiteral("a ssh-ed25519 AAAA"), QStringLiteral("b ssh-ed25519 BBBB")});
    const QString dir = *LinkScripts::dirOf(made.result());

    // Both files are written anew from the arguments and not merged: host "a" and the block "web"
    // are not passed, so they are gone afterwards.
    const ShellRun rewrite = run(LinkScripts::rewriteScript({keyBlock()}, dir, {QStringLiteral("b ssh-ed25519 BBBB")}));
    ASSERT_TRUE(LinkScripts::ok(rewrite.result())) << rewrite.out.toStdString() << rewrite.err.toStdString();
    EXPECT_EQ(test::readText(dir + QStringLiteral("/known_hosts")), QStringLiteral("b ssh-ed25519 BBBB\n"));
    const QString sshConfig = test::readText(dir + QStringLiteral("/ssh_config"));
    EXPECT_FALSE(sshConfig.contains(QStringLiteral("Host web")));
    EXPECT_TRUE(sshConfig.startsWith(QStringLiteral("Host db\n")));
    // The rewrite neither sends nor writes a key, so the block has to keep naming the file that
    // provisioning left in this folder.
    EXPECT_TRUE(sshConfig.contains(QStringLiteral("  IdentityFile \"") + dir + QStringLiteral("/id_ed25519\"")));

    const ShellRun revoke = run(LinkScripts::revokeScript(dir, kId));
    ASSERT_TRUE(LinkScripts::ok(revoke.result())) << revoke.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir));
    // Equal to the text from before provisioning, down to the last line break.
    EXPECT_EQ(config(), QStringLiteral("Host mine\n  User me\n"));
    EXPECT_TRUE(QFileInfo::exists(runtime + QStringLiteral("/quillmere"))) << "the base stays for other links";

    // A rewrite after the revoke reports the missing folder and does not bring it back.
    const ShellRun missing = run(LinkScripts::rewriteScript({keyBlock()}, dir, {}));
    EXPECT_EQ(missing.exit, 2);
    EXPECT_EQ(LinkScripts::errorOf(missing.result()), QStringLiteral("missing ") + dir);
}

TEST_F(LinkScriptsShell, QuotedValuesNeverRunAsCommands)
{
    // A folder name with a quote and both forms of command substitution. Its removal below shows
    // that rm got the exact name as one argument.
    const QString trap = root.filePath(QStringLiteral("it's $(touch pwned) `touch pwned2`"));
    ASSERT_TRUE(QDir().mkpath(trap));
    // This id closes a quote and adds a command, so it tests the quoting of the id as the folder
    // name tests that of the path.
    const ShellRun revoke = run(LinkScripts::revokeScript(trap, QStringLiteral("x'; touch pwned3; '")));
    EXPECT_TRUE(LinkScripts::ok(revoke.result())) << revoke.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(trap));
    for (const char* name : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(QFileInfo::exists(home + QLatin1Char('/') + QLatin1String(name)));
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QLatin1String(name))));
    }
}

TEST_F(LinkScriptsShell, AuthorizedKeyIsAddedOnceAndRemovedByItsLinkId)
{
    const QString line = LinkScripts::authorizedKeysLine(nowUtc(), kId, QStringLiteral("ssh-ed25519 AAAAkey old"));
    const ShellRun added = run(LinkScripts::addAuthorizedKeyScript(line, kId));
    EXPECT_EQ(added.out, QStringLiteral("quillmere:link:installed\n"));
    EXPECT_EQ(modeOf(home + QStringLiteral("/.ssh")), 0700);
    EXPECT_EQ(modeOf(home + QStringLiteral("/.ssh/authorized_keys")), 0600);
    // The second add finds the marker and stops, so the file still holds the line once.
    EXPECT_EQ(run(LinkScripts::addAuthorizedKeyScript(line, kId)).out, QStringLiteral("quillmere:link:present\n"));
    const QString file = home + QStringLiteral("/.ssh/authorized_keys");
    EXPECT_EQ(test::readText(file), line + QLatin1Char('\n'));

    // Two of the four lines carry the marker, one of them with more text behind it. The marker is
    // searched for anywhere in a line, so both count and both go.
    test::writeFile(file, ("ssh-ed25519 AAAAmine me\n" + line + "\n" + line + " again\nssh-rsa AAAAother\n").toUtf8());
    const ShellRun removed = run(LinkScripts::removeAuthorizedKeyScript(kId));
    EXPECT_EQ(removed.exit, 0);
    EXPECT_EQ(LinkScripts::removedCount(removed.result()), 2);
    EXPECT_EQ(test::readText(file), QStringLiteral("ssh-ed25519 AAAAmine me\nssh-rsa AAAAother\n"));
    EXPECT_EQ(LinkScripts::removedCount(run(LinkScripts::removeAuthorizedKeyScript(kId)).result()), 0);
    EXPECT_EQ(leftovers(), QStringList());

    // A missing file is not an error when removing: the answer is 0, and no empty file is needed
    // first.
    QFile::remove(file);
    const ShellRun none = run(LinkScripts::removeAuthorizedKeyScript(kId));
    EXPECT_EQ(none.exit, 0);
    EXPECT_EQ(none.out, QStringLiteral("quillmere:link:removed:0\n"));
}

TEST_F(LinkScriptsShell, AuthorizedKeysAreReplacedWholeAndKeepTheirMode)
{
    const QString file = home + QStringLiteral("/.ssh/authorized_keys");
    const QString line = LinkScripts::authorizedKeysLine(nowUtc(), kId, QStringLiteral("ssh-ed25519 AAAAkey old"));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.ssh")));

    // A last line without its line break: the key goes on a line of its own.
    test::writeFile(file, "ssh-ed25519 AAAAmine me");
    EXPECT_EQ(run(LinkScripts::addAuthorizedKeyScript(line, kId)).out, QStringLiteral("quillmere:link:installed\n"));
    EXPECT_EQ(test::readText(file), QStringLiteral("ssh-ed25519 AAAAmine me\n") + line + QLatin1Char('\n'));

    // The remove script renames a new file over the old one (sshd never reads a half-written
    // file) and keeps the mode the user gave it.
    ::chmod(file.toLocal8Bit().constData(), 0640);
    // The inode tells the two ways of writing apart: a rename puts a new file in place and changes
    // it, while writing into the old file would keep it.
    struct stat before {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &before), 0);
    const ShellRun removed = run(LinkScripts::removeAuthorizedKeyScript(kId));
    EXPECT_EQ(LinkScripts::removedCount(removed.result()), 1) << removed.out.toStdString() << removed.err.toStdString();
    struct stat after {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(modeOf(file), 0640);
    EXPECT_EQ(test::readText(file), QStringLiteral("ssh-ed25519 AAAAmine me\n"));

    // A key appended while the new file is being made is not lost: the script copies again.
    // Right after the first grep that writes the copy a line is appended, as a concurrent install would.
    EXPECT_EQ(run(LinkScripts::addAuthorizedKeyScript(line, kId)).out, QStringLiteral("quillmere:link:installed\n"));
    const QString bin = root.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Passes its arguments on to the real grep and then acts on the copying call alone, the one
    // with -vF. It notes the mode of the temporary, which is its standard output, and on the first
    // such call appends a line to "$3", the file being copied. The checksum then no longer matches
    // and the script has to copy a second time. The real exit status is handed back, so the script
    // sees nothing odd.
    test::writeFile(bin + QStringLiteral("/grep"),
                    "#!/bin/sh\n"
                    "/usr/bin/grep \"$@\"; r=$?\n"
                    "if [ \"$1\" = -vF ]; then m=\"$(stat -L -c %a /proc/$$/fd/1)\"; echo \"$m\" >> \"$QM_APPENDED.modes\"; fi\n"
                    "if [ \"$1\" = -vF ] && [ ! -e \"$QM_APPENDED\" ]; then : > \"$QM_APPENDED\"; "
                    "echo 'ssh-ed25519 AAAAlate late' >> \"$3\"; fi\n"
                    "exit $r\n");
    ::chmod((bin + QStringLiteral("/grep")).toLocal8Bit().constData(), 0755);
    ::chmod(file.toLocal8Bit().constData(), 0640);
    ShellRun raced;
    {
        // Put back right after the run, so that the later scripts in this test use the real grep
        // again.
        const QProcessEnvironment plain = env;
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("QM_APPENDED"), root.filePath(QStringLiteral("appended")));
        raced = run(LinkScripts::removeAuthorizedKeyScript(kId));
        env = plain;
    }
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("appended"))));
    // The count was taken before the copy and covers lines with the marker, so the late key does
    // not change it.
    EXPECT_EQ(LinkScripts::removedCount(raced.result()), 1) << raced.out.toStdString() << raced.err.toStdString();
    EXPECT_EQ(test::readText(file), QStringLiteral("ssh-ed25519 AAAAmine me\nssh-ed25519 AAAAlate late\n"));
    // The new text goes into a temporary private to the user; the file gets its mode back after.
    EXPECT_EQ(test::readText(root.filePath(QStringLiteral("appended.modes"))), QStringLiteral("600\n600\n"));
    EXPECT_EQ(modeOf(file), 0640);

    // A symbolic link stays a link: its target is replaced.
    const QString kept = root.filePath(QStringLiteral("kept_keys"));
    test::writeFile(kept, ("ssh-ed25519 AAAAmine me\n" + line + "\n").toUtf8());
    QFile::remove(file);
    ASSERT_TRUE(QFile::link(kept, file));
    EXPECT_EQ(LinkScripts::removedCount(run(LinkScripts::removeAuthorizedKeyScript(kId)).result()), 1);
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(test::readText(kept), QStringLiteral("ssh-ed25519 AAAAmine me\n"));
    EXPECT_EQ(leftovers(), QStringList());
    // With a linked file the temporary is made beside the target, which lies in the root folder,
    // so leftovers() alone would not see it.
    EXPECT_TRUE(QDir(root.path()).entryList({QStringLiteral("*.quillmere.*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(LinkScriptsShell, ScriptsGoOnWithoutTheLockWhereFlockCannotWait)
{
    // BusyBox's flock knows neither -E nor -w: its usage error leaves the scripts to their
    // re-reading alone.
    const QString bin = root.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Exits with 1, and the lock line stops the script on status 3 alone. The message goes to
    // stderr, which that line throws away.
    test::writeFile(bin + QStringLiteral("/flock"), "#!/bin/sh\necho 'usage: flock [-sxun] FD' >&2\nexit 1\n");
    ::chmod((bin + QStringLiteral("/flock")).toLocal8Bit().constData(), 0755);
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.ssh")));
    test::writeFile(home + QStringLiteral("/.ssh/config"), "Host mine\n");

    // From here the test runs provision, add, remove and revoke in turn, as each of them has the
    // lock line.
    const ShellRun made = provision({}, false);
    ASSERT_TRUE(LinkScripts::ok(made.result())) << made.out.toStdString() << made.err.toStdString();
    EXPECT_TRUE(config().startsWith(QStringLiteral("# quillmere-link:") + kId));
    const QString line = LinkScripts::authorizedKeysLine(nowUtc(), kId, QStringLiteral("ssh-ed25519 AAAAkey old"));
    EXPECT_EQ(run(LinkScripts::addAuthorizedKeyScript(line, kId)).out, QStringLiteral("quillmere:link:installed\n"));
    EXPECT_EQ(LinkScripts::removedCount(run(LinkScripts::removeAuthorizedKeyScript(kId)).result()), 1);
    EXPECT_TRUE(LinkScripts::ok(run(LinkScripts::revokeScript(*LinkScripts::dirOf(made.result()), kId)).result()));
    EXPECT_EQ(config(), QStringLiteral("Host mine\n"));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(LinkScriptsShell, ConfigIsReplacedWholeAndKeepsItsMode)
{
    const QString file = home + QStringLiteral("/.ssh/config");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.ssh")));
    test::writeFile(file, "Host mine\n  User me\n");
    struct stat before {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &before), 0);
    const ShellRun made = provision({}, false);
    ASSERT_TRUE(LinkScripts::ok(made.result())) << made.out.toStdString() << made.err.toStdString();
    struct stat provisioned {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &provisioned), 0);
    // A new inode shows that provisioning renamed a finished file into place too.
    EXPECT_NE(provisioned.st_ino, before.st_ino);
    EXPECT_TRUE(config().endsWith(QStringLiteral("Host mine\n  User me\n")));

    ::chmod(file.toLocal8Bit().constData(), 0640);
    // Provisioning ends with chmod 600 on the config, so the mode 0640 is set after it. The revoke
    // script has no such line and must carry the mode over to its new file.
    const ShellRun revoked = run(LinkScripts::revokeScript(*LinkScripts::dirOf(made.result()), kId));
    ASSERT_TRUE(LinkScripts::ok(revoked.result())) << revoked.out.toStdString() << revoked.err.toStdString();
    struct stat after {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &after), 0);
    EXPECT_NE(after.st_ino, provisioned.st_ino);
    EXPECT_EQ(modeOf(file), 0640);
    EXPECT_EQ(config(), QStringLiteral("Host mine\n  User me\n"));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST(LinkScriptsText, PercentInAHostNameIsWrittenAsssh_configReadsIt)
{
    // ssh itself reads the lines: "ssh -G" prints the host name it would use.
    QTemporaryDir dir;
    // In ssh_config a "%" in HostName starts a token, so the zone separator has to be written as
    // "%%" for ssh to read back a single one.
    LinkConfigBlock zoned = agentBlock();
    zoned.hostName = QStringLiteral("fe80::1%eth0");
    const QString path = dir.filePath(QStringLiteral("config"));
    QStringList lines = LinkScripts::configBlockLines(zoned);
    // The lines are meant to pass through a shell, so they still hold "$d", "$b" and quotes. ssh
    // reads them straight from the file here, so they are filled in by hand.
    for (QString& line : lines) {
        line.replace(QStringLiteral("$d"), dir.path()).replace(QStringLiteral("$b"), dir.path()).remove(QLatin1Char('"'));
    }
    test::writeFile(path, lines.join(QLatin1Char('\n')).toUtf8());
    QProcess ssh;
    // -G prints the settings for the alias and makes no connection; -F keeps the user's own config
    // out of the answer.
    ssh.start(QStringLiteral("ssh"), {QStringLiteral("-G"), QStringLiteral("-F"), path, QStringLiteral("web")});
    ASSERT_TRUE(ssh.waitForFinished(10000));
    const QString out = QString::fromUtf8(ssh.readAllStandardOutput());
    EXPECT_EQ(ssh.exitCode(), 0) << ssh.readAllStandardError().toStdString();
    // The line break in front ties the match to the start of a line.
    EXPECT_TRUE(out.contains(QStringLiteral("\nhostname fe80::1%eth0\n"))) << out.toStdString();
}

TEST_F(LinkScriptsShell, CommandsForAnyLoginShellRunTheScriptUnchanged)
{
    // Every byte: quotes, backslashes before quotes, "!", "$", line breaks, UTF-8.
    const QString script = QStringLiteral(R"~(printf '%s\n' "a'b\\'c" 'd\'"'"'e' "$((6*7))" 'x!y' "`echo z`" 'hé')~"
                                          "\n"
                                          R"~(if ! false; then echo 'two\\'; fi)~");
    // The plain run is the reference that the wrapped one is compared with.
    const ShellRun direct = run(script);
    const QString command = LinkScripts::shCommand(script);
    EXPECT_FALSE(command.contains(QLatin1Char('\n')));
    EXPECT_FALSE(command.contains(QLatin1Char('!')));
    EXPECT_FALSE(command.contains(QStringLiteral("\\\\")));
    EXPECT_FALSE(command.contains(QStringLiteral("\\'")));
    EXPECT_EQ(command.count(QLatin1Char('\'')), 2);
    const ShellRun wrapped = run(command);
    EXPECT_EQ(wrapped.out, direct.out);
    EXPECT_EQ(wrapped.exit, direct.exit);
    // Guards the comparison above, which two equally empty outputs would also pass.
    EXPECT_TRUE(direct.out.contains(QStringLiteral("42\n"))) << direct.out.toStdString() << direct.err.toStdString();

    // The script keeps its standard input (the provision script reads the key from it).
    EXPECT_EQ(run(LinkScripts::shCommand(QStringLiteral("cat")), "key\n").out, QStringLiteral("key\n"));
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// The scripts over a real SSH connection: the sshd is both the session host and the target.
class LinkScriptsOverSsh : public test::LinkSshdTest {
protected:
    // Logs in with the given key in place of the fixture's own. A refused login leaves the output
    // empty, so it returns false and needs no look at the exit status.
    bool loginWorks(const QString& keyPath)
    {
        QProcess ssh;
        QStringList args = sshd.sshArgs(QStringLiteral("echo in"));
        // The key path is the argument that follows -i.
        args[args.indexOf(QStringLiteral("-i")) + 1] = keyPath;
        ssh.start(QStringLiteral("ssh"), args);
        EXPECT_TRUE(ssh.waitForFinished(20000));
        return QString::fromUtf8(ssh.readAllStandardOutput()) == QStringLiteral("in\n");
    }
};

// The line of a batch that writes `script` into "$w/<name>" on the host.
QString putScript(const QString& name, const QString& script)
{
    // The script is quoted as a whole, so nothing in it is expanded on the way, while "$w" in the
    // target name is expanded by the batch's shell.
    return QStringLiteral("printf '%s\\n' ") + shellQuote(script) + QStringLiteral(" > \"$w/") + name + QStringLiteral("\"\n");
}

TEST_F(LinkScriptsOverSsh, RemovingALinkKeyNeverLosesAKeyAddedAtTheSameMoment)
{
    // Each round puts this link's key in, then removes it while another key is being added by
    // the program's own scripts (another link's key or a device key, turn about, under the same
    // lock); every added key must stay. All rounds run in one remote shell, in four home folders
    // at once.
    constexpr int kHomes = 4;
    // With four homes this makes 400 added keys.
    constexpr int kRoundsEach = 100;
    auto transport = connect();
    const QString line = LinkScripts::authorizedKeysLine(nowUtc() + std::chrono::hours(1), kId,
                                                         QStringLiteral("ssh-ed25519 AAAAlinkkey"));
    // OTHERID stands in both the key and the marker. The batch replaces it with the home and the
    // round, "o2x14" for home 2 and round 14, because a repeated marker would be answered with
    // "present" and nothing would be added.
    const QString other = LinkScripts::authorizedKeysLine(nowUtc() + std::chrono::hours(1), QStringLiteral("OTHERID"),
                                                          QStringLiteral("ssh-ed25519 AAAAotherOTHERID"));
    // In a round the adder runs in the background while the remove script runs in front, and
    // `wait` ends the round when both are done. The link's own key is appended before either
    // starts, so the remove must report exactly 1. A wrong reply prints a "fail:" line, which also
    // breaks the comparison at the end. The two .arg calls bind to the last literal alone, so a
    // percent sign in the quoted scripts is left untouched.
    const QString batch =
        QStringLiteral("w=\"$(mktemp -d)\"\nk=") + shellQuote(line) + QLatin1Char('\n')
        + putScript(QStringLiteral("remove.sh"), LinkScripts::removeAuthorizedKeyScript(kId))
        + putScript(QStringLiteral("other.sh"), LinkScripts::addAuthorizedKeyScript(other, QStringLiteral("OTHERID")))
        + putScript(QStringLiteral("device.sh"), AuthorizedKeys::installScript(QStringLiteral("ssh-ed25519 AAAAdeviceDEVICEID device")))
        + QStringLiteral(R"~(rounds() {
  HOME="$w/home$1"; export HOME; f="$HOME/.ssh/authorized_keys"
  mkdir -p "$HOME/.ssh" && chmod 700 "$HOME/.ssh"
  i=0
  while [ "$i" -lt %2 ]; do
    printf '%s\n' "$k" >> "$f"
    if [ $((i % 2)) = 0 ]; then
      sed "s/OTHERID/o$1x$i/g" "$w/other.sh" | sh > "$HOME/add.out" &
    else
      sed "s/DEVICEID/$1x$i/g" "$w/device.sh" | sh > "$HOME/add.out" &
    fi
    sh "$w/remove.sh" > "$HOME/remove.out"; grep -qx quillmere:link:removed:1 "$HOME/remove.out" || echo "fail:$1:$i:remove $(cat "$HOME/remove.out")"
    wait
    grep -qx 'quillmere:\(link:\)\{0,1\}installed' "$HOME/add.out" || echo "fail:$1:$i:add $(cat "$HOME/add.out")"
    i=$((i + 1))
  done
}
j=1
while [ "$j" -le %1 ]; do rounds "$j" & j=$((j + 1)); done
wait
cat "$w"/home*/.ssh/authorized_keys > "$w/all"
echo "links:$(grep 'quillmere-link:o' "$w/all" | sort -u | wc -l | tr -d ' ')"
echo "devices:$(grep 'AAAAdevice[0-9x]* device$' "$w/all" | sort -u | wc -l | tr -d ' ')"
echo "removed:$(grep -c 'quillmere-link:abcdefghij23' "$w/all")"
echo "lines:$(wc -l < "$w/all" | tr -d ' ')"
ls -a "$w"/home*/.ssh | grep -c 'quillmere\.' | sed 's/^/temporaries:/'
rm -rf "$w")~")
              .arg(kHomes)
              .arg(kRoundsEach);
    const SshExecResult ran = test::waitForTask(transport->exec(LinkScripts::shCommand(batch), std::nullopt, std::chrono::minutes(2)));
    // Even rounds add a link key and odd rounds a device key: 4 * 100 / 2 is 200 of each, and 400
    // lines in total. The totals use sort -u and the line count does not, so a key written twice
    // would show up there.
    const int half = kHomes * kRoundsEach / 2;
    EXPECT_EQ(ran.stdoutText.toStdString(),
              QStringLiteral("links:%1\ndevices:%1\nremoved:0\nlines:%2\ntemporaries:0\n").arg(half).arg(2 * half).toStdString())
        << ran.stderrText.toStdString();
}

TEST_F(LinkScriptsOverSsh, TwoProvisionsAtOnceKeepTheUsersLinesAndBothBlocks)
{
    // Two links provisioned at the same moment on one account while another writer appends a
    // line under the lock, round after round in one remote shell.
    constexpr int kRounds = 40;
    auto transport = connect();
    // Both provisions use the same alias. Nothing connects through it in this test; just the two
    // ids, linka and linkb, have to stay apart.
    const LinkConfigBlock block{QStringLiteral("target-1"), sshd.host(), sshd.port(), sshd.user(),
                                LinkMechanism::ephemeralKey, false};
    // Each round starts both provisions and a note writer that holds the same lock file, then
    // waits for the three of them. A reply of "ok" is checked against the Include line that must
    // now be in the config. The folder of the round is removed by the batch, because the next
    // provision makes a new one.
    const QString batch =
        QStringLiteral("w=\"$(mktemp -d)\"\n")
        + putScript(QStringLiteral("a.sh"), LinkScripts::provisionScript({block}, {}, QStringLiteral("linka"), false))
        + putScript(QStringLiteral("b.sh"), LinkScripts::provisionScript({block}, {}, QStringLiteral("linkb"), false))
        + QStringLiteral(R"~(c="$HOME/.ssh/config"; l="$HOME/.ssh/.quillmere-lock"
mkdir -p "$HOME/.ssh" && chmod 700 "$HOME/.ssh"
printf 'Host mine\n  User me\n' > "$c"
i=0
while [ "$i" -lt %1 ]; do
  sh "$w/a.sh" > "$w/a.out" 2>&1 &
  sh "$w/b.sh" > "$w/b.out" 2>&1 &
  flock "$l" sh -c 'printf "%s\n" "# note $1" >> "$2"' x "$i" "$c" &
  wait
  grep -qxF 'Host mine' "$c" || echo "fail:$i:the user's lines"
  grep -qxF "# note $i" "$c" || echo "fail:$i:the note"
  for r in a b; do
    if grep -qx quillmere:link:ok "$w/$r.out"; then
      d="$(sed -n 's/^quillmere:link:dir://p' "$w/$r.out")"
      grep -qxF "Include \"$d/ssh_config\"" "$c" || echo "fail:$i:$r said ok, its block is missing"
      rm -rf "$d"
    else
      echo "fail:$i:$r $(tr '\n' ' ' < "$w/$r.out")"
    fi
  done
  i=$((i + 1))
done
echo "notes:$(grep -c '^# note ' "$c")"
echo "blocks:$(grep -c '^# quillmere-link:' "$c")"
ls -a "$HOME/.ssh" | grep -c 'quillmere\.' | sed 's/^/temporaries:/'
rm -rf "$w")~")
              .arg(kRounds);
    const SshExecResult ran = test::waitForTask(transport->exec(LinkScripts::shCommand(batch), std::nullopt, std::chrono::minutes(2)));
    // Forty notes, one per round, but still two blocks, since each provision replaces the block
    // with its own id. The lock file does not match the pattern for temporaries.
    EXPECT_EQ(ran.stdoutText.toStdString(), QStringLiteral("notes:%1\nblocks:2\ntemporaries:0\n").arg(kRounds).toStdString())
        << ran.stderrText.toStdString();
    // The order is checked as well: the user's lines come after the blocks, and the first note
    // follows them directly.
    const auto [code, text] = sshd.runAsSessionUser(QStringLiteral("cat \"$HOME/.ssh/config\""));
    EXPECT_TRUE(text.contains(QStringLiteral("\nHost mine\n  User me\n# note 0\n"))) << text.toStdString();
}

TEST_F(LinkScriptsOverSsh, AgentLinkGoesOnlyIntoAFolderOfTheUsersAlone)
{
    auto transport = connect();
    // Worked out on the host, because the name holds the id of the session's user and that need
    // not be the user running the test.
    const QString base = exec(*transport, QStringLiteral("echo \"/dev/shm/quillmere-$(id -u)\"")).stdoutText.trimmed();
    // The variable is set for this one command. The path does not have to exist, as the script
    // just links to it.
    const QString repoint = QStringLiteral("SSH_AUTH_SOCK=/tmp/forwarded-agent ") + LinkScripts::shCommand(LinkScripts::agentRepointScript(base));
    const QString b = shellQuote(base);
    // Takes away both the base and the ".real" folder that one case hides behind a link.
    const auto clear = [&] { sshd.runAsSessionUser(QStringLiteral("rm -rf ") + b + QLatin1Char(' ') + shellQuote(base + QStringLiteral(".real"))); };
    // Looks in the ".real" folder too, where the socket link would turn up if the script had
    // followed the planted link.
    const auto agentLinks = [&] {
        return sshd.runAsSessionUser(QStringLiteral("ls ") + b + QStringLiteral("/agent.sock ") + b
                                     + QStringLiteral(".real/agent.sock 2>/dev/null | wc -l")).second;
    };
    clear();
    // Each entry breaks one condition of the check: the base is a link, others have access, the
    // group has access, or it is not a folder.
    const struct {
        const char* name;
        QString plant;
    } unsafe[] = {
        {"a link to a folder", QStringLiteral("mkdir -m 700 ") + b + QStringLiteral(".real && ln -s ") + b + QStringLiteral(".real ") + b},
        {"others may enter", QStringLiteral("mkdir -m 755 ") + b},
        {"the group may write", QStringLiteral("mkdir -m 770 ") + b},
        {"a file", QStringLiteral(": > ") + b},
    };
    for (const auto& c : unsafe) {
        ASSERT_EQ(sshd.runAsSessionUser(c.plant).first, 0) << c.name;
        const SshExecResult ran = exec(*transport, repoint);
        // "no" comes together with the error, so a caller that asks just about the agent gets its
        // answer as well.
        EXPECT_EQ(ran.stdoutText.toStdString(),
                  (QStringLiteral("quillmere:link:agent:no\nquillmere:link:error:unsafe ") + base + QLatin1Char('\n')).toStdString())
            << c.name;
        EXPECT_EQ(ran.exitCode, 2) << c.name;
        EXPECT_EQ(agentLinks().toStdString(), "0") << c.name;
        clear();
    }
    if (::geteuid() == 0) {
        // Another user's folder that everyone may write: made again by them after a reboot.
        ASSERT_TRUE(QDir().mkpath(base));
        ::chmod(QFile::encodeName(base).constData(), 0777);
        const SshExecResult ran = exec(*transport, repoint);
        EXPECT_EQ(LinkScripts::errorOf(ran), QStringLiteral("unsafe ") + base);
        EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/agent.sock")));
        QDir(base).removeRecursively();
    }

    // The user's own private folder gets the link; a missing one is left alone.
    EXPECT_EQ(exec(*transport, repoint).stdoutText, QStringLiteral("quillmere:link:agent:no\n"));
    // The same command now answers "yes", so the folder's presence with mode 700 is what made the
    // difference.
    ASSERT_EQ(sshd.runAsSessionUser(QStringLiteral("mkdir -m 700 ") + b).first, 0);
    EXPECT_EQ(exec(*transport, repoint).stdoutText, QStringLiteral("quillmere:link:agent:yes\n"));
    EXPECT_EQ(sshd.runAsSessionUser(QStringLiteral("readlink ") + b + QStringLiteral("/agent.sock")).second,
              QStringLiteral("/tmp/forwarded-agent"));
    clear();
}

TEST_F(LinkScriptsOverSsh, LinkKeyAfterALastLineWithoutItsLineBreakAndItsRevokeKeepTheUsersKey)
{
    auto transport = connect();
    // This key plays the user's own, which must go on working whatever the link scripts do to the
    // file.
    const QString ownPath = sshd.generateKey(QStringLiteral("own"), QStringLiteral("ed25519"), {}, false, false);
    const QString own = test::readText(ownPath + QStringLiteral(".pub")).trimmed();
    const auto [seeded, ignored] = sshd.runAsSessionUser(QStringLiteral("mkdir -p ~/.ssh && printf %s ") + shellQuote(own)
                                                         + QStringLiteral(" > ~/.ssh/authorized_keys"));
    ASSERT_EQ(seeded, 0);
    // Shows that the key works before the scripts run, so that a failure further down can be
    // blamed on them.
    ASSERT_TRUE(loginWorks(ownPath));

    const QString linkPath = sshd.generateKey(QStringLiteral("link_key"), QStringLiteral("ed25519"), {}, false, false);
    const QString line = LinkScripts::authorizedKeysLine(nowUtc() + std::chrono::hours(1), kId,
                                                         test::readText(linkPath + QStringLiteral(".pub")));
    const SshExecResult added = exec(*transport, LinkScripts::shCommand(LinkScripts::addAuthorizedKeyScript(line, kId)));
    EXPECT_EQ(added.stdoutText, QStringLiteral("quillmere:link:installed\n")) << added.stderrText.toStdString();
    // Had the link key been joined to the unfinished line, it would have become part of the
    // comment of the first key. The first login would still work then, so it is the second one
    // that shows the key got a line of its own.
    EXPECT_TRUE(loginWorks(ownPath));
    EXPECT_TRUE(loginWorks(linkPath));

    const SshExecResult removed = exec(*transport, LinkScripts::shCommand(LinkScripts::removeAuthorizedKeyScript(kId)));
    EXPECT_EQ(LinkScripts::removedCount(removed), 1) << removed.stdoutText.toStdString() << removed.stderrText.toStdString();
    // The remove script drops whole lines, so the two keys being on separate lines is also what
    // keeps this one.
    EXPECT_TRUE(loginWorks(ownPath));
    EXPECT_FALSE(loginWorks(linkPath));
}

TEST_F(LinkScriptsOverSsh, ScriptsRunWhateverTheLoginShell)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing the login shell of the fixture's account needs root";
    }
    // Returns an error text, and an empty one means that the shell was changed.
    const QString failed = test::useWrapperLoginShell(sshd);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

    auto transport = connect();
    EXPECT_EQ(exec(*transport, QStringLiteral("echo 'it'\\''s'")).stdoutText, QStringLiteral("it's\n"));
    // The same script without shCommand gets no usable count back, which shows that the wrapper is
    // really in the way for the checks that follow.
    const SshExecResult bare = exec(*transport, LinkScripts::removeAuthorizedKeyScript(kId));
    EXPECT_FALSE(LinkScripts::removedCount(bare).has_value()) << "the wrapper refuses a script sent as it is";

    // Provision, use and revoke a link whose target is the same sshd, every script through shCommand.
    const QString keyPath = sshd.generateKey(QStringLiteral("link_key"), QStringLiteral("ed25519"), {}, false, false);
    const QString line = LinkScripts::authorizedKeysLine(nowUtc() + std::chrono::hours(1), kId,
                                                         test::readText(keyPath + QStringLiteral(".pub")));
    EXPECT_EQ(exec(*transport, LinkScripts::shCommand(LinkScripts::addAuthorizedKeyScript(line, kId))).stdoutText,
              QStringLiteral("quillmere:link:installed\n"));
    const QStringList hostKeys{test::readText(sshd.dir() + QStringLiteral("/host_ed25519.pub"))};
    // The last field asks for strict checking, so the connection through the alias works just if
    // the known_hosts line written by the provision script is right.
    const LinkConfigBlock block{QStringLiteral("target-1"), sshd.host(), sshd.port(), sshd.user(),
                                LinkMechanism::ephemeralKey, true};
    const SshExecResult provisioned =
        exec(*transport,
             LinkScripts::shCommand(LinkScripts::provisionScript(
                 {block}, LinkScripts::knownHostsLines(sshd.host(), hostKeys, sshd.port()), kId, true)),
             QString::fromUtf8(LinkScripts::keyInput(test::readText(keyPath))));
    ASSERT_TRUE(LinkScripts::ok(provisioned)) << provisioned.stdoutText.toStdString() << provisioned.stderrText.toStdString();
    // BatchMode makes ssh fail where it would otherwise wait for a password or an answer. The
    // config is named with -F because ssh finds the home folder through the account database and
    // not through HOME.
    const QString viaAlias = LinkScripts::shCommand(QStringLiteral("ssh -F \"$HOME/.ssh/config\" -o BatchMode=yes target-1 echo reached"));
    const SshExecResult reached = exec(*transport, viaAlias);
    EXPECT_EQ(reached.stdoutText, QStringLiteral("reached\n")) << reached.stderrText.toStdString();
    EXPECT_EQ(LinkScripts::removedCount(exec(*transport, LinkScripts::shCommand(LinkScripts::removeAuthorizedKeyScript(kId)))), 1);
    EXPECT_TRUE(LinkScripts::ok(
        exec(*transport, LinkScripts::shCommand(LinkScripts::revokeScript(*LinkScripts::dirOf(provisioned), kId)))));
    // With key line, folder and block gone, the alias no longer leads to a login.
    EXPECT_NE(exec(*transport, viaAlias).exitCode, 0);
}

TEST_F(LinkScriptsOverSsh, ProvisionedAliasReachesTheTargetUntilRevoked)
{
    auto transport = connect();
    const QString keyPath = sshd.generateKey(QStringLiteral("link_key"), QStringLiteral("ed25519"), {}, false, false);
    ASSERT_FALSE(keyPath.isEmpty()) << sshd.errorText().toStdString();

    // The target: the link's key line with its expiry time, added once.
    const QString line = LinkScripts::authorizedKeysLine(nowUtc() + std::chrono::hours(1), kId,
                                                         test::readText(keyPath + QStringLiteral(".pub")));
    const SshExecResult added = exec(*transport, LinkScripts::addAuthorizedKeyScript(line, kId));
    EXPECT_EQ(added.stdoutText, QStringLiteral("quillmere:link:installed\n")) << added.stderrText.toStdString();

    // The session host: the link folder, its known_hosts from the host's own keys, the Include.
    const QStringList hostKeys{test::readText(sshd.dir() + QStringLiteral("/host_ed25519.pub")),
                               test::readText(sshd.dir() + QStringLiteral("/host_rsa.pub"))};
    const QStringList known = LinkScripts::knownHostsLines(sshd.host(), hostKeys, sshd.port());
    // Both host keys must be kept, as knownHostsLines drops without a word what it does not
    // accept.
    ASSERT_EQ(known.size(), 2);
    const LinkConfigBlock block{QStringLiteral("target-1"), sshd.host(), sshd.port(), sshd.user(),
                                LinkMechanism::ephemeralKey, true};
    const QString script = LinkScripts::provisionScript({block}, known, kId, true);
    EXPECT_FALSE(script.contains(QStringLiteral("PRIVATE KEY"))) << "the key never enters the command text";
    // The key goes in as standard input, which the script's `cat` reads into the key file.
    const SshExecResult provisioned =
        exec(*transport, script, QString::fromUtf8(LinkScripts::keyInput(test::readText(keyPath))));
    ASSERT_TRUE(LinkScripts::ok(provisioned)) << provisioned.stdoutText.toStdString() << provisioned.stderrText.toStdString();
    const QString dir = *LinkScripts::dirOf(provisioned);
    ASSERT_TRUE(LinkScripts::isLinkDirOf(dir, kId)) << dir.toStdString();

    // The session host's shell works out the sum before ssh starts, so the target is asked to echo
    // "reached-42".
    const QString viaAlias = QStringLiteral("ssh -F \"$HOME/.ssh/config\" -o BatchMode=yes target-1 echo reached-$((6*7))");
    const SshExecResult reached = exec(*transport, viaAlias);
    EXPECT_EQ(reached.stdoutText, QStringLiteral("reached-42\n")) << reached.stderrText.toStdString();

    // Revoking: the key line goes from the target, the folder and Include block from the host.
    const SshExecResult removed = exec(*transport, LinkScripts::removeAuthorizedKeyScript(kId));
    EXPECT_EQ(LinkScripts::removedCount(removed), 1);
    const SshExecResult revoked = exec(*transport, LinkScripts::revokeScript(dir, kId));
    EXPECT_TRUE(LinkScripts::ok(revoked)) << revoked.stderrText.toStdString();
    // `test -e` exits with 1 for a path that is gone.
    EXPECT_EQ(exec(*transport, QStringLiteral("test -e ") + shellQuote(dir) + QStringLiteral("; echo $?")).stdoutText,
              QStringLiteral("1\n"));
    // A printed 0 also shows that the config still exists, because grep prints no count for a
    // missing file.
    EXPECT_EQ(exec(*transport, QStringLiteral("grep -c quillmere-link \"$HOME/.ssh/config\"")).stdoutText,
              QStringLiteral("0\n"));
    const SshExecResult refused = exec(*transport, viaAlias);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.stdoutText.isEmpty());
}

TEST_F(LinkScriptsOverSsh, KeyLineStopsWorkingAtItsExpiryTime)
{
    auto transport = connect();
    const QString keyPath = sshd.generateKey(QStringLiteral("timed_key"), QStringLiteral("ed25519"), {}, false, false);
    // Returns what the login printed, so the loop can compare it with the expected text: "in" for
    // an accepted key and nothing for a refused one.
    const auto loginWithLinkKey = [&] {
        QProcess ssh;
        QStringList args = sshd.sshArgs(QStringLiteral("echo in"));
        args[args.indexOf(QStringLiteral("-i")) + 1] = keyPath;
        ssh.start(QStringLiteral("ssh"), args);
        EXPECT_TRUE(ssh.waitForFinished(20000));
        return QString::fromUtf8(ssh.readAllStandardOutput());
    };
    // The expiry time loses its seconds, so the offsets stay well clear of a minute. A key made at
    // 12:00:30 with 5 minutes gets 1205 and has 4 and a half minutes left, while one with -2
    // minutes gets 1158 and is over already.
    for (const auto& [offset, expected] : {std::pair{std::chrono::minutes(5), "in\n"}, std::pair{std::chrono::minutes(-2), ""}}) {
        const QString line = LinkScripts::authorizedKeysLine(nowUtc() + offset, kId,
                                                             test::readText(keyPath + QStringLiteral(".pub")));
        ASSERT_EQ(exec(*transport, LinkScripts::addAuthorizedKeyScript(line, kId)).stdoutText,
                  QStringLiteral("quillmere:link:installed\n"));
        EXPECT_EQ(loginWithLinkKey(), QString::fromLatin1(expected)) << offset.count();
        // Both rounds use the same link id, so a line left behind would make the second add answer
        // "present" and keep the old expiry time.
        EXPECT_EQ(LinkScripts::removedCount(exec(*transport, LinkScripts::removeAuthorizedKeyScript(kId))), 1);
    }
}

} // namespace
} // namespace qm

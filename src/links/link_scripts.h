#pragma once

// The POSIX sh scripts a session link runs on remote hosts, the text formats they write and the
// marker lines they print. Everything here is a pure function of its arguments.

#include "core/contracts/session_records.h"
#include "core/utc_time.h"
#include "ssh/ssh_transport.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qm {

// One Host block of a link's ssh_config.
struct LinkConfigBlock {
    QString alias;
    QString hostName;
    int port = 22;
    QString user;
    LinkMechanism mechanism = LinkMechanism::agent;
    // "yes" when known_hosts lines were written for the target, else "accept-new".
    bool strictHostKeyChecking = false;

    bool operator==(const LinkConfigBlock&) const = default;
};

// Builders throw std::invalid_argument for values they cannot write safely.
class LinkScripts {
public:
    static constexpr const char* kAliasPattern = "^[a-z0-9][a-z0-9-]{0,39}$";
    static constexpr const char* kAgentProbe = "printf \"quillmere:link:agent:%s\\n\" \"${SSH_AUTH_SOCK:+yes}\"";
    static constexpr const char* kHostKeyRead = "cat /etc/ssh/ssh_host_ed25519_key.pub /etc/ssh/ssh_host_ecdsa_key.pub "
                                                "/etc/ssh/ssh_host_rsa_key.pub 2>/dev/null; true";

    // The private key never enters the command text (other users of the host may read a process
    // list): with `withKey` the script reads it from its standard input, given by `keyInput`.
    static QString provisionScript(const std::vector<LinkConfigBlock>& blocks, const QStringList& knownHosts,
                                   const QString& linkId, bool withKey);
    // The standard input that goes with a provision script written `withKey`.
    static QByteArray keyInput(const QString& privateKeyText);
    static QString rewriteScript(const std::vector<LinkConfigBlock>& blocks, const QString& linkDir,
                                 const QStringList& knownHosts);
    static QString revokeScript(const QString& linkDir, const QString& linkId);
    static QString agentRepointScript(const QString& baseDir);
    static QString addAuthorizedKeyScript(const QString& line, const QString& linkId);
    static QString removeAuthorizedKeyScript(const QString& linkId);

    // The command that runs `script` with sh whatever the host's login shell is (fish, tcsh, ...):
    // "sh -c" and one single-quoted word holding only characters every shell reads literally
    // between single quotes; the rest of the script travels as printf escapes.
    static QString shCommand(const QString& script);

    // The 9 lines of a Host block; throws for an alias, host name or user it cannot write.
    static QStringList configBlockLines(const LinkConfigBlock& block);
    static bool isAlias(const QString& alias);
    // `expiry-time="<expiryTime>",restrict,pty <type> <base64> quillmere-link:<id>`.
    static QString authorizedKeysLine(UtcTime expiry, const QString& linkId, const QString& publicKeyLine);
    // UTC "YYYYMMDDHHMM" + "Z", seconds dropped.
    static QString expiryTime(UtcTime instant);
    static QStringList knownHostsLines(const QString& host, const QStringList& publicKeyLines, int port);
    static QStringList fingerprintsOf(const QStringList& publicKeyLines);

    // Whether a link folder that a host reported is one the provision script makes for this
    // link: an absolute path whose last part is the id, or the id, a dot and six characters.
    static bool isLinkDirOf(const QString& linkDir, const QString& linkId);
    // The folder that holds every link folder: the path before its last "/" (the path itself
    // when that "/" is the first character or there is none).
    static QString baseDirOf(const QString& linkDir);

    static bool ok(const SshExecResult& result);
    static bool agentSeen(const QString& stdoutText);
    static std::optional<QString> dirOf(const SshExecResult& result);
    static std::optional<QString> errorOf(const SshExecResult& result);
    static std::optional<int> removedCount(const SshExecResult& result);

private:
    static QStringList selectBase(const QString& linkId);
    enum class FileKind { knownHosts, sshConfig };
    static QString writeLines(const QString& path, const QStringList& lines, FileKind kind);
    static void checkWord(const QString& value, const QString& field);
};

} // namespace qm

#pragma once

// OpenSSH client configuration text (ssh_config) for the vault's hosts: endpoints and user names
// only, never a password or a key.

#include "core/contracts/vault_items.h"
#include "core/contracts/vault_repository.h"
#include "core/utc_time.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// One usable Host block of a configuration text.
struct ParsedSshHost {
    QString alias;
    std::optional<QString> hostName;
    std::optional<QString> user;
    int port = 22;
    QStringList identityFiles;
    // What OpenSSH would take for this alias that the host does not carry, each gap once, in the
    // order of SshConfigGap.
    std::vector<SshConfigGap> gaps;

    // Label = alias, address = host name (else the alias), one "identityfile=<path>" tag per
    // identity file, persistence automatic.
    HostItem toHostItem(const QString& id, UtcTime updatedAt) const;
    bool operator==(const ParsedSshHost&) const = default;
};

// The text of an export and the aliases of the hosts it left out because a value could not be
// written safely (see SshConfigCodec::isSafeHostName and isSafeUser).
struct SshConfigExport {
    QString text;
    QStringList skippedAliases;
};

// Where the files that Include lines name are found: "~" is `home`, a relative name is under
// "~/.ssh", as the OpenSSH client reads a user's configuration. Without a home, Include lines are
// not followed (the hosts they apply to carry the include gap).
struct SshConfigSources {
    std::optional<QString> home;
};

// The hosts taken, and the notes on what was not: aliases left out and Include lines not followed,
// in the order of the text.
struct SshConfigImport {
    std::vector<ParsedSshHost> hosts;
    std::vector<SshConfigImportNote> notes;
};

class SshConfigCodec {
public:
    using IdentityLookup = std::function<std::shared_ptr<const IdentityItem>(const QString& identityId)>;

    static SshConfigExport exportHosts(const std::vector<std::shared_ptr<const HostItem>>& hosts,
                                       const IdentityLookup& identityOf);
    // The usable blocks of the text, read the way the OpenSSH client reads them: quotes removed,
    // a word starting with "#" ends the line, the first value of a keyword counts, every name of a
    // Host line is a host of its own, "%h" and "%%" in HostName are expanded, Include lines are
    // followed (globs, nested up to 16 files deep). Hosts whose address or user is not safe to
    // write back are left out with a note, like lines that do not parse. A text (with the files
    // it includes) over `maxTextChars` or with more than `maxHosts` hosts throws VaultException
    // "ssh_config_too_large"; a value taken (host pattern, host name, user, identity file) longer
    // than `maxValueChars` throws "ssh_config_value_too_long".
    static SshConfigImport import(const QString& text, const SshConfigSources& sources = {});

    static constexpr qsizetype maxTextChars = SshConfigLimits::maxTextChars;
    static constexpr std::size_t maxHosts = SshConfigLimits::maxHosts;
    static constexpr qsizetype maxValueChars = SshConfigLimits::maxValueChars;

    // OpenSSH expands "%" tokens in HostName and hands the host name and user to a user's own
    // ProxyCommand or Match exec through a shell ("%h", "%r"), and ssh_config has no quoting that
    // every reader honours. Only plain names pass: letters, digits and ". _ : -" for a host
    // (IPv6 included, with a zone such as "%eth0"), letters, digits and ". _ @ -" for a user;
    // neither may start with "-" or ".".
    static bool isSafeHostName(const QString& value);
    static bool isSafeUser(const QString& value);
};

} // namespace qm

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

class SshConfigCodec {
public:
    using IdentityLookup = std::function<std::shared_ptr<const IdentityItem>(const QString& identityId)>;

    static SshConfigExport exportHosts(const std::vector<std::shared_ptr<const HostItem>>& hosts,
                                       const IdentityLookup& identityOf);
    // The usable blocks of the text, read the way the OpenSSH client reads them: quotes removed,
    // a word starting with "#" ends the line, the first value of a keyword counts. Blocks whose
    // address or user is not safe to write back are left out, like lines that do not parse. A text over `maxTextChars` or with more than
    // `maxHosts` blocks throws VaultException "ssh_config_too_large"; a value taken (host pattern,
    // host name, user, identity file) longer than `maxValueChars` throws "ssh_config_value_too_long".
    static std::vector<ParsedSshHost> import(const QString& text);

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

#pragma once

// OpenSSH client configuration text (ssh_config) for the vault's hosts: endpoints and user names
// only, never a password or a key.

#include "core/contracts/vault_items.h"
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

    // Label = alias, address = host name (else the alias), one "identityfile=<path>" tag per
    // identity file, persistence automatic.
    HostItem toHostItem(const QString& id, UtcTime updatedAt) const;
    bool operator==(const ParsedSshHost&) const = default;
};

// The text of an export and the aliases of the hosts it left out because a value could not be
// written without changing what the file says (see SshConfigCodec::isWritableValue).
struct SshConfigExport {
    QString text;
    QStringList skippedAliases;
};

class SshConfigCodec {
public:
    using IdentityLookup = std::function<std::shared_ptr<const IdentityItem>(const QString& identityId)>;

    static SshConfigExport exportHosts(const std::vector<std::shared_ptr<const HostItem>>& hosts,
                                       const IdentityLookup& identityOf);
    static std::vector<ParsedSshHost> import(const QString& text);

    // ssh_config has no quoting that every reader honours, so a value with white space, control
    // characters, quotes or "#" could end the value early and start another directive
    // (ProxyCommand, LocalCommand, ...). Such values are never written. Empty values are refused
    // too: OpenSSH rejects the whole file over one "HostName" without argument.
    static bool isWritableValue(const QString& value);
};

} // namespace qm

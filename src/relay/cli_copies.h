#pragma once

// Which vault items a paired CLI machine holds copies of, and what must be uploaded or dropped
// to bring its copies up to date. Stateless: the stamps of what was uploaded live in the
// machine's vault item.

#include "core/contracts/cli_policy.h"
#include "core/contracts/vault_items.h"
#include "core/contracts/vault_repository.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qm {

// One copy a machine should hold.
struct CliCopy {
    QString id;
    QString type;
    Json envelope; // what is sealed and uploaded
    QString stamp; // changes whenever the envelope's content does

    // "CliCopy(<type> <id>)".
    QString toString() const;
};

// Desired copies by item id, in the order they were chosen.
class CliCopyMap {
public:
    bool contains(const QString& id) const { return index_.contains(id); }
    void add(CliCopy copy);
    const std::vector<CliCopy>& list() const { return copies_; }
    bool empty() const { return copies_.empty(); }

private:
    std::vector<CliCopy> copies_;
    std::map<QString, std::size_t> index_;
};

struct CliCopyPlan {
    std::vector<CliCopy> upload;         // in desired order
    QStringList deleteIds;               // sorted
    std::map<QString, QString> stamps;   // every desired copy's id and stamp

    bool isEmpty() const { return upload.empty() && deleteIds.isEmpty(); }
};

class CliCopies {
public:
    using Lookup = std::function<VaultRepository::ItemPtr(const QString&)>;

    // The copies of a machine whose policy is known: the policy's hosts with their direct group,
    // keys, identity and pinned host keys, its snippets, and the policy copy last.
    static CliCopyMap desired(const Lookup& lookup, const std::vector<KnownHostItem>& knownHosts,
                              const QString& machineId, UtcTime now, const CliPolicyData& policy,
                              const CliScopes& scopes);
    // Copies of exactly these items, for a machine whose policy is unknown.
    static CliCopyMap sourcesOf(const Lookup& lookup, const QStringList& ids);
    // Without `serverItemIds` only the stamps tell what the machine holds.
    static CliCopyPlan plan(const CliCopyMap& desired, const std::map<QString, QString>& storedStamps,
                            const std::optional<QStringList>& serverItemIds = std::nullopt);
    // Lower-case hex SHA-256 of the compact policy data.
    static QString policyStamp(const Json& policyData);

    // The copy of an ordinary item; none for kinds a machine never gets.
    static std::optional<CliCopy> copyOf(const VaultItem& item);
};

} // namespace qm

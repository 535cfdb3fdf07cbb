#pragma once

// The copy kept of an item's losing version, when two versions of it meet (a sync conflict, or a
// form saving over a version it never saw).

#include "core/contracts/vault_items.h"
#include "core/json.h"

#include <QString>

#include <optional>

namespace qm {

class ConflictCopies {
public:
    // The copy's id: the same whenever that version loses again (a run cut off before its save,
    // another device settling the same conflict, a form and a sync both keeping it), so a version
    // is kept once.
    static QString copyId(const QString& id, const std::optional<QString>& losingBlob);
    // The losing version `envelope` (sealed as `losingBlob`) as a copy under `copyId`, its label
    // followed by `suffix`. None for the kinds that keep no copies (settings, known hosts, live
    // sessions) and for a version this program cannot read.
    static std::optional<VaultItem> copyOf(const QString& id, const std::optional<QString>& losingBlob,
                                           const Json& envelope, const QString& suffix);
};

} // namespace qm

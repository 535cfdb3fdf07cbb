#include "core/contracts/relay_records.h"

#include "core/contracts/copy_with.h"

namespace qm {

RelayMachine RelayMachine::copyWith(const RelayMachineChanges& c) const
{
    RelayMachine out = *this;
    detail::applyIf(out.name, c.name);
    detail::applyIf(out.scopes, c.scopes);
    detail::applyIf(out.access, c.access);
    detail::applyIf(out.expiresAt, c.expiresAt);
    if (c.clearExpiry) {
        out.expiresAt.reset();
    }
    detail::applyIf(out.sessions, c.sessions);
    detail::applyIf(out.itemIds, c.itemIds);
    return out;
}

QString RelayTicket::toString() const
{
    return QStringLiteral("RelayTicket(url: ") + url + QStringLiteral(", expiresAt: ") + formatIsoUtc(expiresAt)
           + QStringLiteral(", ticket: redacted)");
}

} // namespace qm

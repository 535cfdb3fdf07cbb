#pragma once

#include <QString>

namespace qm {

// True for an address of a Tailscale network: 100.64.0.0/10 or the fd7a:115c:a1e0:: prefix.
bool isTailscaleAddress(const QString& address);

} // namespace qm

#pragma once

#include "core/enum_names.h"

namespace qm {

// The sections of the host library, in tab order.
enum class ParcSection { hosts, keychain, forwards, snippets, knownHosts, logs };

} // namespace qm

QM_ENUM_NAMES(qm::ParcSection, {qm::ParcSection::hosts, "hosts"}, {qm::ParcSection::keychain, "keychain"},
              {qm::ParcSection::forwards, "forwards"}, {qm::ParcSection::snippets, "snippets"},
              {qm::ParcSection::knownHosts, "knownHosts"}, {qm::ParcSection::logs, "logs"});

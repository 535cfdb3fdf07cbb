// Reads the navigation state for the library tests.

#include "parc_fixture.h"

#include "ui/app/nav_state.h"

namespace qm::test {

std::optional<QString> activeSessionIdOf(state::ProviderContainer& container)
{
    return container.read(navProvider).activeSessionId();
}

} // namespace qm::test

#pragma once

// The interface composed as the program composes it (the panes and entry points one screen
// family lends another), with no tray and a quit that ends nothing, over the tests' own overrides.

#include "providers/provider.h"
#include "ui/app/boot.h"
#include "ui/desktop/desktop_lifecycle.h"

#include <QString>

#include <utility>
#include <vector>

namespace qm::test {

inline std::vector<providers::Override> composedAsTheProgram(std::vector<providers::Override> overrides)
{
    overrides.push_back(desktopPlatformProvider.overrideWithValue(
        RealDesktopIntegration::Parts{nullptr, nullptr, nullptr, QString(), [](int) {}}));
    for (providers::Override& added : programOverrides()) {
        overrides.push_back(std::move(added));
    }
    return overrides;
}

} // namespace qm::test

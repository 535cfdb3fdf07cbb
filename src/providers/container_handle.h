#pragma once

// A hold on a provider container for work that waits. A restart disposes the container and
// frees it, so work that resumes later asks the handle for it and gets nothing once it is gone.

#include "providers/provider.h"

#include <memory>

namespace qm::providers {

// Cleared when its container is disposed; nothing rebuilds it before.
inline const Provider<std::shared_ptr<const bool>> containerLifeProvider{
    "containerLife", [](Ref& ref) {
        auto life = std::make_shared<bool>(true);
        ref.onDispose([life] { *life = false; });
        return std::shared_ptr<const bool>(life);
    }};

class ContainerHandle {
public:
    // The container must not be disposed yet.
    explicit ContainerHandle(ProviderContainer& container)
        : container_(&container), life_(container.read(containerLifeProvider))
    {
    }

    ProviderContainer* get() const { return *life_ ? container_ : nullptr; }

private:
    ProviderContainer* container_;
    std::shared_ptr<const bool> life_;
};

} // namespace qm::providers

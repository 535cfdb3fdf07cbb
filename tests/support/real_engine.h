#pragma once

// The program's real engine over a temporary data folder, with fakes for what the system provides
// (for interface tests that run the whole program).

#include "platform/platform_services.h"
#include "support/wait_task.h"
#include "ui/app/boot.h"

namespace qm::test {

inline EngineServices realEngineIn(const QString& folder, const FakePlatform& fake)
{
    EnginePlatform platform;
    platform.appSupportFolder = folder;
    platform.services = fake.services(folder);
    return waitForTask(realServices(platform));
}

} // namespace qm::test

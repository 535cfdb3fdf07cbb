#pragma once

// The program's data folder on a small real disk that a test fills up, and a container composed
// as the program composes it (the given overrides, then the program's own).

#include "test_engine.h"

#include "support/small_disk.h"
#include "support/vault_sessions.h"
#include "support/wait_task.h"
#include "ui/app/boot.h"
#include "ui/kit/kit_fixture.h"
#include "ui/shell/notice_sources.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace qm::test {

inline std::unique_ptr<providers::ProviderContainer> programContainer(std::vector<providers::Override> overrides)
{
    for (providers::Override& added : programOverrides()) {
        overrides.push_back(std::move(added));
    }
    return std::make_unique<providers::ProviderContainer>(std::move(overrides));
}

// A base for fixtures of any kind: the disk outlives what the fixture keeps on it.
class DataFolderOnSmallDisk {
protected:
    // False when no disk can be mounted here (the test then skips).
    bool mountDataFolder()
    {
        if (!disk.mounted()) {
            return false;
        }
        folder = disk.folder(QStringLiteral("quillmere"));
        return true;
    }

    // A vault file created in the folder, unlocked.
    std::shared_ptr<LocalVault> createVaultInFolder() const
    {
        std::shared_ptr<LocalVault> vault = openTestVault(folder);
        waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
        return vault;
    }

    SmallDisk disk{256 * 1024};
    QString folder;
};

// The screens' state over the folder, with the shell's notices raised.
class FullDiskTest : public KitTest, protected DataFolderOnSmallDisk {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        if (!mountDataFolder()) {
            GTEST_SKIP() << "cannot mount a small file system here";
        }
        startOnDisk();
    }

    // What the test keeps in the folder, and its container (compose).
    virtual void startOnDisk() = 0;

    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (container) {
            container->dispose();
            container.reset();
        }
        KitTest::TearDown();
    }

    void compose(std::vector<providers::Override> overrides)
    {
        container = programContainer(std::move(overrides));
        host = new NotificationSourcesHost(*container, nullptr, window.get());
    }

    std::optional<QmNotice> noticeOf(QLatin1String code) const
    {
        for (const QmNotice& notice : container->read(notificationsProvider)) {
            if (notice.code == code) {
                return notice;
            }
        }
        return std::nullopt;
    }

    std::unique_ptr<providers::ProviderContainer> container;
    QPointer<NotificationSourcesHost> host;
};

} // namespace qm::test

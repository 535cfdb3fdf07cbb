// A sync onto a full disk, as the program composes it: another device pushed items, this device's
// data folder is on a disk with almost no room left, and the run cannot save what it pulled. The
// run ends in error with the vault's own reason, the account section and a notice say it in the
// error table's words, the status leaves "syncing", the screens list none of what the file does
// not hold, and once space is freed the next run saves everything.

#include "../../app/synced_program_fixture.h"

#include "support/english.h"
#include "support/small_disk.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/account/account_section.h"
#include "ui/shell/notice_sources.h"
#include "ui/state/notice_text.h"
#include "ui/state/notifications.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qm::test {
namespace {

QString snippetId(int n)
{
    return QStringLiteral("7a0c4e1a-7f3d-4c2a-9e61-%1").arg(n, 12, 10, QLatin1Char('0'));
}

class SyncFullDiskTest : public SyncedProgramTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        if (!disk.mounted()) {
            GTEST_SKIP() << "cannot mount a small file system here";
        }
        startHere(disk.folder(QStringLiteral("quillmere")));
    }

    // The account section and the notice sources over this device's services.
    void openAccountSection()
    {
        compose();
        auto* layout = new QVBoxLayout(window.get());
        section = new AccountSection(*container, window.get());
        layout->addWidget(new NotificationSourcesHost(*container, section, window.get()));
        QCoreApplication::processEvents();
    }

    QString syncText() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (auto* elided = window->findChild<QmElidedLabel*>(QStringLiteral("account-sync-text"))) {
            return elided->text();
        }
        auto* label = window->findChild<QLabel*>(QStringLiteral("account-sync-text"));
        return label ? label->text() : QString();
    }

    std::vector<QString> syncNoticeBodies() const
    {
        std::vector<QString> bodies;
        for (const QmNotice& notice : container->read(notificationsProvider)) {
            if (notice.code == QLatin1String("sync_error")) {
                bodies.push_back(noticeBody(en(), notice));
            }
        }
        return bodies;
    }

    // What the library's screens read.
    int snippetsListed() const { return static_cast<int>(container->read(vaultProvider)->allOf<SnippetItem>().size()); }

    SmallDisk disk{2 * 1024 * 1024};
    QPointer<AccountSection> section;
};

TEST_F(SyncFullDiskTest, TheRunEndsWithTheDisksReasonAndTheNextOneSavesEverything)
{
    for (int n = 0; n < 60; ++n) {
        waitForTask(other.vault->upsert(std::make_shared<const VaultItem>(
            snippet(snippetId(n), QStringLiteral("item %1").arg(n), QString(400, QLatin1Char('x'))))));
    }
    syncIdle(other);
    openAccountSection();
    ASSERT_TRUE(disk.fillLeaving(32 * 1024));

    waitForTask(here->account->syncNow());
    EXPECT_EQ(here->account->syncStatus().value(), SyncStatus::error);
    EXPECT_EQ(here->account->syncErrorCode().value(), std::optional<QString>(QStringLiteral("disk_full")));
    const QString words = en().vaultDiskFullHere();
    ASSERT_TRUE(waitUntil([&] { return syncText() == words; }, 5000)) << syncText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !syncNoticeBodies().empty(); }, 5000));
    EXPECT_EQ(syncNoticeBodies().front(), words);
    EXPECT_EQ(snippetsListed(), 0);

    ASSERT_TRUE(disk.freeSpace());
    waitForTask(here->account->syncNow());
    EXPECT_EQ(here->account->syncStatus().value(), SyncStatus::idle)
        << here->account->syncErrorDetail().value().value_or(QString()).toStdString();
    EXPECT_EQ(snippetsListed(), 60);
    ASSERT_TRUE(waitUntil([&] { return syncText().startsWith(QStringLiteral("Synced")); }, 5000)) << syncText().toStdString();
}

} // namespace
} // namespace qm::test

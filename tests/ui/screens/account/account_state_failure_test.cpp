// The account state on a keychain that refuses writes, as the program composes it: the state is
// kept in memory for the run, and the shell says so once with the keychain's own reason, whether
// the refusal came while the shell was up or before it started.

#include "../../app/synced_program_fixture.h"

#include "support/english.h"
#include "ui/shell/notice_sources.h"
#include "ui/state/notice_text.h"
#include "ui/state/notifications.h"

namespace qm::test {
namespace {

class AccountStateFailureTest : public SyncedProgramTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        startHere();
    }

    void openShell()
    {
        compose();
        new NotificationSourcesHost(*container, nullptr, window.get());
        QCoreApplication::processEvents();
    }

    std::vector<QmNotice> stateNotices() const
    {
        std::vector<QmNotice> found;
        for (const QmNotice& notice : container->read(notificationsProvider)) {
            if (notice.code == QLatin1String("account_state_failed")) {
                found.push_back(notice);
            }
        }
        return found;
    }

    // A successful run writes the time of the sync into the account state.
    void syncWritingState()
    {
        waitForTask(here->account->syncNow());
        ASSERT_EQ(here->account->syncStatus().value(), SyncStatus::idle);
    }

    void expectOneNoticeWithTheReason()
    {
        ASSERT_TRUE(waitUntil([&] { return !stateNotices().empty(); }, 5000));
        const std::vector<QmNotice> notices = stateNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(noticeTitle(en(), notices.front()), en().noticeAccountStateFailedTitle());
        EXPECT_EQ(noticeBody(en(), notices.front()),
                  en().noticeAccountStateFailedBody(QStringLiteral("fake secure storage refuses")));
    }
};

TEST_F(AccountStateFailureTest, ARefusedWriteIsSaidOnceWhileTheShellRuns)
{
    openShell();
    ASSERT_NO_FATAL_FAILURE(syncWritingState());
    QCoreApplication::processEvents();
    EXPECT_TRUE(stateNotices().empty());

    here->storage->failWritesWith(QStringLiteral("access_denied"));
    ASSERT_NO_FATAL_FAILURE(syncWritingState());
    ASSERT_NO_FATAL_FAILURE(expectOneNoticeWithTheReason());
    // The account goes on in memory: what it writes next is kept there, and said no more.
    auto& notifications = container->notifier(notificationsProvider);
    notifications.remove(stateNotices().front().id);
    ASSERT_NO_FATAL_FAILURE(syncWritingState());
    QCoreApplication::processEvents();
    EXPECT_TRUE(stateNotices().empty());
    EXPECT_EQ(here->stored()->lastSyncedAt, here->account->lastSyncedAt());
}

TEST_F(AccountStateFailureTest, ARefusalBeforeTheShellStartedIsSaidWhenItComesUp)
{
    here->storage->failWritesWith(QStringLiteral("access_denied"));
    ASSERT_NO_FATAL_FAILURE(syncWritingState());
    openShell();
    ASSERT_NO_FATAL_FAILURE(expectOneNoticeWithTheReason());
}

} // namespace
} // namespace qm::test

// The files pane over the real pane adapter on the real sshd fixture: start in the home folder,
// walk into a folder, filter, show hidden files, sort, follow a reveal request and use the trash.
#include "engine/engine_sftp_browser.h"
#include "support/fake_terminal_session.h"
#include "support/sftp_host_fixture.h"
#include "support/wait.h"
#include "ui/kit/kit_fixture.h"
#include "ui/screens/files/files_pane.h"
#include "ui/screens/files/trash_view.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/state/nav_state.h"

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

class FilesPaneSshTest : public test::SftpHostFixture {
protected:
    FilesPaneSshTest() : SftpHostFixture(QStringLiteral("files-pane")) {}

    void SetUp() override
    {
        SftpHostFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(560, 480);
        installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        QmThemeHost::setScopedTheme(window.get(), test::kitTheme());
        window->show();
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{});
    }
    void TearDown() override
    {
        delete pane;
        window.reset();
        container.reset();
        SftpHostFixture::TearDown();
    }
    bool settled()
    {
        return waitUntil([&] { return pane->listing() != FilesPane::Listing::loading; }, 15000);
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (const auto& e : pane->list()->entries()) {
            if (!e.isGroup) {
                names.append(pane->list()->itemOf(e).name);
            }
        }
        return names;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<state::ProviderContainer> container;
    QPointer<FilesPane> pane;
};

TEST_F(FilesPaneSshTest, BrowsesARealHost)
{
    sh(QStringLiteral("cd '%1' && mkdir -p app/logs && printf 0123456789 > app/syslog && printf x > app/notes.txt && "
                      "printf y > app/.env && printf zz > app/logs/today.log")
           .arg(root));
    auto adapter = std::make_unique<EngineSftpBrowser>(std::static_pointer_cast<SftpBrowser>(browser));
    pane = new FilesPane(*container, std::make_shared<test::FakeTerminalSession>(), [] {}, std::move(adapter), window.get());
    pane->setGeometry(0, 0, 560, 480);
    pane->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pane->path(), sshd.homeDir());
    EXPECT_EQ(pane->listing(), FilesPane::Listing::list) << pane->errorText().toStdString();

    waitForTask(pane->go(at("app")));
    EXPECT_EQ(rowNames(), (QStringList{"logs", "notes.txt", "syslog"}));
    pane->setShowHidden(true);
    EXPECT_EQ(rowNames(), (QStringList{".env", "logs", "notes.txt", "syslog"}));
    pane->setFilterText(QStringLiteral(" LOG"));
    EXPECT_EQ(rowNames(), (QStringList{"logs", "syslog"}));
    pane->setFilterText(QString());
    pane->setSort(QStringLiteral("size"), false);
    EXPECT_LT(rowNames().indexOf(QStringLiteral("syslog")), rowNames().indexOf(QStringLiteral("notes.txt")));
    pane->setSort(QStringLiteral("name"), true);

    container->notifier(navProvider).revealInFiles(at("app/logs/today.log"));
    ASSERT_TRUE(waitUntil([&] { return pane->path() == at("app/logs") && pane->listing() == FilesPane::Listing::list; }, 15000));
    EXPECT_EQ(pane->selection(), QSet<QString>{at("app/logs/today.log")});

    waitForTask(pane->browser().trash(at("app/logs/today.log")));
    waitForTask(pane->load());
    EXPECT_EQ(pane->listing(), FilesPane::Listing::empty);
    ASSERT_TRUE(waitUntil([&] { return pane->trashCount() >= 1; }, 15000));
    pane->setTrashShown(true);
    ASSERT_TRUE(waitUntil([&] { return pane->trashView()->body() == TrashView::Body::list; }, 15000));
    waitForTask(pane->trashView()->restoreItem(pane->trashView()->items()->front()));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rowNames(), QStringList{"today.log"}) << "the restore reloaded the listing";
}

} // namespace
} // namespace qm

// The phone session pages: list or pager by the navigation state, page sync without animation,
// swipes, banners, the input mode (unset counts as composition), and the session sheet's rows.
#include "../../app/test_engine.h"
#include "session_test_support.h"
#include "ui/kit/kit_fixture.h"
#include "support/fake_terminal_session.h"

#include "support/minimal_services.h"
#include "platform/memory_preferences.h"
#include "ui/state/device_settings.h"
#include "ui/state/local_prefs.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/screens/session/compose_bar.h"
#include "ui/screens/session/phone_key_bar.h"
#include "ui/shell/phone_session_pages.h"
#include "ui/screens/session/terminal_pane.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/state/settings_controller.h"
#include "ui/kit/qm_tabs.h"

#include <QLabel>
#include <QLineEdit>

namespace qm {
namespace {

// A session to "box-<id>" whose link, persistence, paths and devices the test sets; whatever the
// pages send is recorded, connected or not.
std::shared_ptr<test::FakeTerminalSession> phoneSession(const QString& id)
{
    auto s = std::make_shared<test::FakeTerminalSession>(id);
    s->ownTitle = QStringLiteral("box-") + id;
    s->endpointText = QStringLiteral("me@box-") + id + QStringLiteral(".lan:22");
    s->dropsTextWhileDisconnected = false;
    return s;
}

class PhonePagesTest : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        makeWindow(test::kitTheme("graphite", true, QmDensity::touch), QSize(400, 760));
        EngineServices services = test::bundleWith(std::make_shared<test::ItemVault>());
        manager = std::static_pointer_cast<EmptySessionManager>(services.sessions);
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            test::memoryLocalPrefs(memory)});
        test::waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    }
    void TearDown() override
    {
        delete page;
        page = nullptr;
        KitTest::TearDown();
        container.reset();
    }

    std::shared_ptr<test::FakeTerminalSession> add(const QString& id)
    {
        auto s = phoneSession(id);
        std::vector<TerminalSessionPtr> list = manager->sessions().value();
        list.push_back(s);
        manager->sessions().set(list);
        return s;
    }
    void makePage()
    {
        page = new PhoneSessionsPage(*container, window.get());
        page->setGeometry(window->rect());
        page->show();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    NavController& nav() { return container->notifier(navProvider); }
    NavState navState() { return container->read(navProvider); }

    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::shared_ptr<EmptySessionManager> manager;
    std::unique_ptr<providers::ProviderContainer> container;
    PhoneSessionsPage* page = nullptr;
};

TEST(PhonePages, CurrentSessionIndexAndInputMode)
{
    std::vector<TerminalSessionPtr> sessions{phoneSession(QStringLiteral("a")),
                                             phoneSession(QStringLiteral("b"))};
    NavState nav;
    nav.lastSessionId = QStringLiteral("b");
    EXPECT_EQ(phoneSessionOf(nav, sessions), sessions[1]);
    nav.target = SessionTarget{QStringLiteral("a")};
    EXPECT_EQ(phoneSessionOf(nav, sessions), sessions[0]);
    nav.target = SessionTarget{QStringLiteral("gone")};
    EXPECT_EQ(phoneSessionOf(nav, sessions), nullptr);
    EXPECT_EQ(phonePageIndex(sessions, QStringLiteral("b")), 1);
    EXPECT_EQ(phonePageIndex(sessions, QStringLiteral("gone")), 0);

    DeviceSettings settings;
    EXPECT_EQ(phoneInputMode(settings), TerminalInputMode::composition);
    settings.inputMode = TerminalInputMode::direct;
    EXPECT_EQ(phoneInputMode(settings), TerminalInputMode::direct);
}

TEST(PhonePages, SheetRowsByFacts)
{
    const QStringList base{"rename", "reconnect", "input_mode", "zoom_in", "zoom_out", "zoom_reset", "key_bar", "upload", "files", "close"};
    EXPECT_EQ(phoneSessionSheetValues({}), base);
    PhoneSheetFacts all{true, true, true, true, true};
    EXPECT_EQ(phoneSessionSheetValues(all),
              (QStringList{"rename", "new_session", "reconnect", "input_mode", "zoom_in", "zoom_out", "zoom_reset",
                           "key_bar", "via", "upload", "files", "link", "close", "terminate"}));
    // The link row needs a connected session as well as a linker.
    all.connected = false;
    EXPECT_FALSE(phoneSessionSheetValues(all).contains(QStringLiteral("link")));
}

TEST_F(PhonePagesTest, EmptyListOffersTheLibrary)
{
    makePage();
    ASSERT_NE(page->list(), nullptr);
    auto* empty = qobject_cast<QmEmptyState*>(page->list()->emptyState());
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->primaryButton(), nullptr);
    empty->primaryButton()->activate();
    EXPECT_TRUE(std::holds_alternative<ParcTarget>(navState().target));
}

TEST_F(PhonePagesTest, ListOrPagerByNavigationAndTheCurrentSession)
{
    auto a = add(QStringLiteral("a"));
    makePage();
    ASSERT_NE(page->list(), nullptr);
    ASSERT_EQ(page->list()->rows().size(), 1);

    // Marked open, but neither the target nor the last session: still the list.
    nav().openSession(QStringLiteral("elsewhere"));
    settle();
    ASSERT_TRUE(navState().phoneSessionOpen);
    EXPECT_NE(page->list(), nullptr);
    EXPECT_EQ(page->pager(), nullptr);

    // A tap on the row opens the pager on that session.
    page->list()->rows().first()->activate();
    settle();
    ASSERT_NE(page->pager(), nullptr);
    EXPECT_EQ(page->pager()->objectName(), QStringLiteral("phone-terminal"));
    EXPECT_EQ(page->pager()->current(), a);
    ASSERT_NE(page->pager()->page(QStringLiteral("a")), nullptr);
    EXPECT_EQ(page->pager()->page(QStringLiteral("a"))->objectName(), QStringLiteral("phone-a"));

    // Back: the list again, the session still open.
    page->pager()->backButton()->activate();
    settle();
    EXPECT_NE(page->list(), nullptr);
    EXPECT_FALSE(navState().phoneSessionOpen);

    // Closing the current session while its page is shown falls back to the list.
    nav().openSession(QStringLiteral("a"));
    settle();
    ASSERT_NE(page->pager(), nullptr);
    manager->sessions().set({});
    settle();
    EXPECT_NE(page->list(), nullptr);
}

TEST_F(PhonePagesTest, PagerJumpsWithoutAnimationAndSwipesNavigate)
{
    auto a = add(QStringLiteral("a"));
    auto b = add(QStringLiteral("b"));
    auto c = add(QStringLiteral("c"));
    nav().openSession(QStringLiteral("a"));
    makePage();
    PhonePager* pager = page->pager();
    ASSERT_NE(pager, nullptr);
    EXPECT_EQ(pager->pages().size(), 3);
    EXPECT_EQ(pager->currentPage(), 0);

    // Opened from elsewhere (the rail, the palette): a jump to its page, no slide.
    const int jumps = pager->jumps();
    nav().openSession(QStringLiteral("c"));
    settle();
    EXPECT_EQ(page->pager(), pager);
    EXPECT_EQ(pager->currentPage(), 2);
    EXPECT_EQ(pager->jumps(), jumps + 1);
    EXPECT_EQ(pager->current(), c);

    // A horizontal swipe to the left turns to the next page... there is none after the last; to
    // the right goes back to "b", which becomes the navigation target.
    pager->swipeDown(QPointF(100, 300));
    pager->swipeMove(QPointF(300, 310));
    pager->swipeUp();
    settle();
    EXPECT_EQ(pager->currentPage(), 1);
    EXPECT_EQ(phoneCurrentSessionId(navState()), QStringLiteral("b"));
    EXPECT_EQ(pager->current(), b);
    // A mostly vertical stroke turns nothing.
    pager->swipeDown(QPointF(300, 100));
    pager->swipeMove(QPointF(180, 400));
    pager->swipeUp();
    settle();
    EXPECT_EQ(pager->currentPage(), 1);
}

TEST_F(PhonePagesTest, BannersFollowTheLinkState)
{
    auto a = add(QStringLiteral("a"));
    nav().openSession(QStringLiteral("a"));
    makePage();
    PhonePager* pager = page->pager();
    ASSERT_NE(pager, nullptr);
    EXPECT_EQ(pager->banner(), nullptr);
    // Connecting on the first attempt shows no banner; a later attempt does.
    a->setLink(LinkState::connecting);
    EXPECT_EQ(pager->banner(), nullptr);
    a->setLink(LinkState::connecting, std::nullopt, 2);
    ASSERT_NE(pager->banner(), nullptr);
    EXPECT_EQ(pager->banner()->objectName(), QStringLiteral("phone-reconnect-banner"));
    a->setLink(LinkState::failed);
    ASSERT_NE(pager->banner(), nullptr);
    EXPECT_EQ(pager->banner()->objectName(), QStringLiteral("phone-failed-banner"));
    auto* failed = qobject_cast<QmBanner*>(pager->banner());
    ASSERT_NE(failed->action(), nullptr);
    failed->action()->activate();
    EXPECT_EQ(a->reconnects, 1);
    a->setLink(LinkState::connected);
    EXPECT_EQ(pager->banner(), nullptr);

    // Also open on another device: the header takes the remote colours.
    EXPECT_FALSE(pager->headerRemote());
    a->alsoOpenOn().set(QStringList{QStringLiteral("laptop")});
    EXPECT_TRUE(pager->headerRemote());
}

TEST_F(PhonePagesTest, UnsetInputModeComposesAndDirectModeFocusesTheTerminal)
{
    auto a = add(QStringLiteral("a"));
    nav().openSession(QStringLiteral("a"));
    makePage();
    PhonePager* pager = page->pager();
    ASSERT_NE(pager, nullptr);
    ASSERT_FALSE(container->read(deviceSettingsProvider).inputMode.has_value());
    ASSERT_NE(pager->composeBar(), nullptr);
    ASSERT_NE(pager->keyBar(), nullptr);
    EXPECT_EQ(pager->keyBar()->inputMode(), TerminalInputMode::composition);
    pager->composeBar()->field()->setText(QStringLiteral("uptime"));
    pager->composeBar()->send();
    EXPECT_EQ(a->sent, QStringLiteral("uptime\n"));
    // Ctrl latched on the bar, then "c" typed in the compose field: Control+C, not a letter.
    a->sent.clear();
    pager->keyBar()->keyItem(QStringLiteral("ctrl"))->activate();
    QTest::keyClick(pager->composeBar()->field(), Qt::Key_C);
    EXPECT_EQ(a->sent, QStringLiteral("\x03"));
    EXPECT_TRUE(pager->composeBar()->field()->text().isEmpty());
    EXPECT_FALSE(pager->keyBar()->ctrlLatched());

    // The key bar's toggle: direct mode, no compose bar, the page's terminal has the focus.
    pager->keyBar()->inputModeButton()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return pager->composeBar() == nullptr; }));
    EXPECT_EQ(container->read(deviceSettingsProvider).inputMode, TerminalInputMode::direct);
    EXPECT_TRUE(pager->page(QStringLiteral("a"))->view()->hasFocus());
    pager->keyBar()->inputModeButton()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return pager->composeBar() != nullptr; }));
}

// The sheet's "Connect via…" marks the path the link reports in use, or the one the user forced.
TEST_F(PhonePagesTest, ConnectViaMarksThePathInUse)
{
    const HostPath lan{QStringLiteral("LAN"), QStringLiteral("10.0.0.5"), 22};
    const HostPath vpn{QStringLiteral("VPN"), QStringLiteral("100.64.0.5"), 22};
    const std::tuple<std::optional<HostPath>, std::optional<HostPath>, QList<bool>> cases[] = {
        {vpn, std::nullopt, {true, false, true}}, {lan, lan, {false, true, false}}};
    auto a = add(QStringLiteral("a"));
    a->host = QStringLiteral("h1");
    a->accessPaths = {lan, vpn};
    for (const auto& [inUse, forced, marks] : cases) {
        a->forcedPath().set(forced);
        LinkStatus status;
        status.state = LinkState::connected;
        status.forcedPath = inUse;
        a->setLink(status);
        PhoneSessionSheet sheet(*container, a, window.get());
        sheet.show();
        ASSERT_TRUE(sheet.values().contains(QStringLiteral("via")));
        sheet.row(QStringLiteral("via"))->activate();
        QmMenuList* menu = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (menu = window->findChild<QmMenuList*>()) != nullptr && menu->isVisible(); }));
        EXPECT_EQ(test::menuMarks(menu), marks) << inUse->label.toStdString();
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const auto menus = window->findChildren<QmMenuList*>();
            return std::none_of(menus.begin(), menus.end(), [](const QmMenuList* m) { return m->isVisible(); });
        }));
    }
}

TEST_F(PhonePagesTest, SessionSheetRowsAndDanger)
{
    auto a = add(QStringLiteral("a"));
    a->persistent = true;
    a->host = QStringLiteral("h1");
    a->accessPaths = {HostPath{QString(), QStringLiteral("10.0.0.1"), 22}};
    const std::pair<bool, QStringList> cases[] = {{true, {"close", "terminate"}}, {false, {"close"}}};
    for (const auto& [persistent, ends] : cases) {
        a->persistent = persistent;
        PhoneSessionSheet sheet(*container, a, window.get());
        EXPECT_EQ(sheet.values().mid(sheet.values().size() - ends.size()), ends);
        EXPECT_EQ(sheet.rowDangerous(QStringLiteral("close")), !persistent);
        EXPECT_TRUE(sheet.values().contains(QStringLiteral("new_session")));
        // One access path: no "Connect via…".
        EXPECT_FALSE(sheet.values().contains(QStringLiteral("via")));
    }

    // A row closes the sheet first, then runs: reconnect.
    int closed = 0;
    PhoneSessionSheet sheet(*container, a, window.get());
    QObject::connect(&sheet, &PhoneSessionSheet::closeRequested, [&] { ++closed; });
    sheet.row(QStringLiteral("reconnect"))->activate();
    settle();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(a->reconnects, 1);

    // Terminate asks first, naming the devices it stays open on.
    a->persistent = true;
    a->alsoOpenOn().set(QStringList{QStringLiteral("laptop"), QStringLiteral("tablet")});
    PhoneSessionSheet persistent(*container, a, window.get());
    persistent.row(QStringLiteral("terminate"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<QmButton*>(QStringLiteral("confirm-ok")) != nullptr; }));
    EXPECT_EQ(a->terminates, 0);
    bool bodyShown = false;
    for (auto* label : window->findChildren<QLabel*>()) {
        bodyShown = bodyShown || label->text() == QStringLiteral("Also open on laptop, tablet: it will not be killed, this tab only closes.");
    }
    EXPECT_TRUE(bodyShown);
    window->findChild<QmButton*>(QStringLiteral("confirm-ok"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return a->terminates == 1; }));
}

} // namespace
} // namespace qm

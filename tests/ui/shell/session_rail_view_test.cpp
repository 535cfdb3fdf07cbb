/*
 * Puts the session rail into a test window and checks its rows, colours, width, keyboard focus and
 * menus against fake sessions, a vault and an account that the tests drive. A test changes the
 * vault, the manager, the account or the navigation, the rail learns of it through the provider
 * container, and settle completes the rebuild that follows. A rebuild can replace the entries, so
 * rows are looked up again by object name afterwards. Changes to a session's link, title and other
 * devices reach an existing entry directly.
 */
#include "ui/shell/session_rail_view.h"

#include "../app/test_engine.h"
#include "shell_fakes.h"
#include "shell_fixture.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "notice_fake_session.h"
#include "platform/memory_preferences.h"
#include "support/browser_bundle.h"
#include "editor/editor_languages.h"
#include "editor/editor_sessions.h"
#include "ui/state/device_settings.h"
#include "ui/state/settings_controller.h"
#include "ui/kit/group_colors.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/remembered_sessions.h"
#include "ui/screens/common/handoff.h"
#include "ui/screens/common/kept_session_row.h"
#include "ui/shell/rail_rows.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/signal_line.h"

#include <QAccessible>
#include <QDir>
#include <QHBoxLayout>
#include <QScrollArea>

namespace qm {
namespace {

using namespace std::chrono_literals;

// A fixed present for the handoff clock, so the age of a kept session does not depend on when the
// test runs.
const UtcTime kRailNow = fromMillisSinceEpoch(1'800'000'000'000);

using RailViewSession = test::NoticeFakeSession;

class SessionRailViewTest : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // A test that needs another theme or size calls startWith again and so throws this first
        // window away.
        startWith(test::kitTheme());
    }
    void TearDown() override
    {
        QmToasts::dismiss();
        // The rail inside the window was built from the container, so the window is destroyed
        // first. The other order would leave a live rail with its container gone.
        window.reset();
        container.reset();
        KitTest::TearDown();
    }

    // May run several times in one test. The window and the container are new each time, but
    // vault, manager, account and prefs belong to the fixture and carry over with whatever was put
    // into them, so a caller that wants an empty rail has to clear the sessions itself.
    void startWith(std::shared_ptr<const AppTheme> theme, QSize size = {700, 640})
    {
        window.reset();
        container.reset();
        makeWindow(std::move(theme), size);
        vault->setStatus(VaultStatus::unlocked);
        // The browser's entry opens it.
        auto services = test::withBrowser(test::bundleWith(vault), std::make_shared<MemoryPreferences>());
        services.sessions = manager;
        services.account = account;
        services.editorModels = std::make_shared<EditorModelsImpl>();
        services.editorLanguages = std::make_shared<const EditorLanguagesImpl>();
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            handoffClockProvider.overrideWithValue([] { return kRailNow; }),
            localPrefsProvider.overrideWithValue(std::static_pointer_cast<LocalPrefs>(prefs)),
        });
    }

    // The order decides where the group's block stands in the rail. A group without a colour still
    // gets a header, but no dot.
    void addGroup(const QString& id, const QString& label, std::optional<GroupColor> color, int order)
    {
        GroupItem group;
        group.id = id;
        group.label = label;
        group.color = color;
        group.sortOrder = order;
        vault->arrive(VaultItem(group));
    }
    // The group id is not checked against the vault, so a test can name a group that does not
    // exist and see where the rail files the session.
    void addHost(const QString& id, std::optional<QString> group)
    {
        HostItem host;
        host.id = id;
        host.label = id;
        host.address = id + QStringLiteral(".example");
        host.groupId = std::move(group);
        vault->arrive(VaultItem(host));
    }
    std::shared_ptr<RailViewSession> session(const QString& id, std::optional<QString> host, const QString& title)
    {
        auto s = std::make_shared<RailViewSession>(id, std::move(host), title, QStringLiteral("ada@web.example:22"));
        s->setLink(LinkState::connected);
        manager->add(s);
        return s;
    }

    // A second call adds another rail to the same row, so two rails can stand side by side. The
    // cast relies on the window's layout being the QHBoxLayout made here on the first call.
    SessionRailView* place(bool collapsed, bool toggle = true)
    {
        auto* row = window->layout() != nullptr ? static_cast<QHBoxLayout*>(window->layout()) : new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        auto* rail = new SessionRailView(*container, collapsed, toggle, window.get());
        row->addWidget(rail);
        // The stretch takes the spare width, so the rail keeps the width it sets for itself and
        // the tests can measure it.
        row->addStretch(1);
        rail->show();
        QCoreApplication::processEvents();
        return rail;
    }
    // The order matters: events already waiting may ask for a rebuild, so they are delivered
    // before flushRebuild carries it out. Pointers to entries taken before this call may be
    // invalid after it.
    static void settle(SessionRailView* rail)
    {
        QCoreApplication::processEvents();
        rail->flushRebuild();
        // processEvents leaves deferred deletions pending, so they are sent explicitly here.
        // Otherwise a lookup by name could still find an entry that the rebuild has released.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Searches inside this rail's content, so another rail in the window is not matched. The
    // result is null if the name is absent and also if the widget has a type other than T.
    template <typename T = QWidget>
    static T* find(SessionRailView* rail, const QString& name)
    {
        return rail->content()->findChild<T*>(name);
    }
    // The object names of the session list's children in order, limited to those with a prefix.
    static QStringList listOrder(SessionRailView* rail, const QString& prefix)
    {
        QStringList out;
        auto* list = rail->content()->findChild<QWidget*>(QStringLiteral("rail-session-list"));
        // Direct children only, so widgets nested inside a header or an entry do not appear in the
        // order. The cast drops children that are not widgets, such as the layout.
        for (QObject* child : list->children()) {
            if (auto* w = qobject_cast<QWidget*>(child); w && w->objectName().startsWith(prefix)) {
                out.append(w->objectName());
            }
        }
        return out;
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<test::FakeSessionManager> manager = std::make_shared<test::FakeSessionManager>();
    std::shared_ptr<LocalOnlyAccountService> account = std::make_shared<LocalOnlyAccountService>(AccountStatus::signedIn);
    std::shared_ptr<test::HeldPrefs> prefs = std::make_shared<test::HeldPrefs>();
    std::unique_ptr<providers::ProviderContainer> container;
};

TEST_F(SessionRailViewTest, ListsSessionsByGroupInRailOrderUnderTheirHeaders)
{
    // Production has a colour and Lab has none. The dot checks rest on this difference, for the
    // headers now and for the session entries once the rail is collapsed.
    addGroup(QStringLiteral("g-prod"), QStringLiteral("Production"), GroupColor::teal, 0);
    addGroup(QStringLiteral("g-lab"), QStringLiteral("Lab"), std::nullopt, 1);
    addHost(QStringLiteral("web"), QStringLiteral("g-prod"));
    addHost(QStringLiteral("pi"), QStringLiteral("g-lab"));
    addHost(QStringLiteral("plain"), std::nullopt);
    // No group has the id g-deleted, so the session on this host has to end up under Ungrouped,
    // next to the one whose host is unknown.
    addHost(QStringLiteral("stray"), QStringLiteral("g-deleted"));
    session(QStringLiteral("s-plain"), QStringLiteral("plain"), QStringLiteral("plain shell"));
    session(QStringLiteral("s-pi"), QStringLiteral("pi"), QStringLiteral("pi shell"));
    session(QStringLiteral("s-gone"), QStringLiteral("deleted-host"), QStringLiteral("gone host"));
    manager->add(std::make_shared<test::FakeLocalSession>(QStringLiteral("s-local"), QStringLiteral("lk"), false));
    session(QStringLiteral("s-direct"), std::nullopt, QStringLiteral("direct"));
    session(QStringLiteral("s-web"), QStringLiteral("web"), QStringLiteral("web shell"));
    session(QStringLiteral("s-stray"), QStringLiteral("stray"), QStringLiteral("stray shell"));
    // Done before the rail exists, so its first build must already show this session as selected.
    container->notifier(navProvider).openSession(QStringLiteral("s-pi"));

    SessionRailView* rail = place(false);
    EXPECT_EQ(rail->width(), 232);
    // Headers and sessions are siblings in one list, each header followed by its own sessions. The
    // block without a group keeps the order in which its sessions were added: the plain host, the
    // deleted host, then the deleted group.
    EXPECT_EQ(listOrder(rail, QStringLiteral("rail-")),
              (QStringList{"rail-block-g-prod", "rail-session-s-web", "rail-block-g-lab", "rail-session-s-pi",
                           "rail-block-none", "rail-session-s-plain", "rail-session-s-gone", "rail-session-s-stray",
                           "rail-block-__direct", "rail-session-s-direct", "rail-block-__local", "rail-session-s-local"}));
    const auto headerText = [&](const QString& key) {
        return find(rail, QStringLiteral("rail-block-") + key)->findChild<QmElidedLabel*>()->text();
    };
    EXPECT_EQ(headerText(QStringLiteral("g-prod")), QStringLiteral("Production"));
    EXPECT_EQ(headerText(QStringLiteral("none")), QStringLiteral("Ungrouped"));
    EXPECT_EQ(headerText(QStringLiteral("__direct")), QStringLiteral("Hosts"));
    EXPECT_EQ(headerText(QStringLiteral("__local")), QStringLiteral("Local"));
    EXPECT_NE(find(rail, QStringLiteral("rail-block-g-prod"))->findChild<GroupDot*>(), nullptr);
    EXPECT_EQ(find(rail, QStringLiteral("rail-block-g-lab"))->findChild<GroupDot*>(), nullptr);
    EXPECT_EQ(find(rail, QStringLiteral("rail-empty")), nullptr);

    // Only the session in front is selected; the last-used one is not while the library is in front.
    EXPECT_TRUE(find<RailSessionEntry>(rail, QStringLiteral("rail-session-s-pi"))->isSelected());
    EXPECT_FALSE(find<RailSessionEntry>(rail, QStringLiteral("rail-session-s-web"))->isSelected());
    // The session stays open but is no longer in front, so the selection has to move from it to
    // the library entry.
    container->notifier(navProvider).openParc();
    settle(rail);
    EXPECT_FALSE(find<RailSessionEntry>(rail, QStringLiteral("rail-session-s-pi"))->isSelected());
    EXPECT_TRUE(find<RailNavEntry>(rail, QStringLiteral("rail-parc"))->isSelected());

    // Collapsed: no headers, and only sessions of a coloured group carry a dot.
    container->notifier(navProvider).toggleRail();
    settle(rail);
    EXPECT_TRUE(rail->collapsed());
    EXPECT_TRUE(listOrder(rail, QStringLiteral("rail-block-")).isEmpty());
    auto* web = find<RailSessionEntry>(rail, QStringLiteral("rail-session-s-web"));
    // Without room for text, the title and the endpoint are joined in the tooltip, as web shell
    // followed by the endpoint in brackets.
    EXPECT_EQ(web->toolTip(), QStringLiteral("web shell (ada@web.example:22)"));
    EXPECT_EQ(web->closeButton(), nullptr);
    QImage image(web->size(), QImage::Format_ARGB32);
    web->render(&image);
    // Looks for the group's colour in the painted pixels of rows 24 to 33. A pixel counts if it is
    // nearly opaque and each channel is at most 11 away from teal, which leaves room for small
    // differences in blending. The image starts out transparent, so places the entry does not
    // paint cannot match.
    const auto hasDot = [&](RailSessionEntry* entry) {
        QImage shot(entry->size(), QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        entry->render(&shot);
        const QColor teal = groupColorOf(GroupColor::teal, tokens().colors);
        for (int y = 24; y < 34; ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.alpha() > 200 && std::abs(c.red() - teal.red()) < 12 && std::abs(c.green() - teal.green()) < 12 &&
                    std::abs(c.blue() - teal.blue()) < 12) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(hasDot(web));
    // Three reasons for having no dot: a group without a colour, a host without a group, and a
    // session without a host.
    for (const char* id : {"rail-session-s-pi", "rail-session-s-plain", "rail-session-s-direct"}) {
        EXPECT_FALSE(hasDot(find<RailSessionEntry>(rail, QString::fromLatin1(id)))) << id;
    }
}

TEST_F(SessionRailViewTest, LabelsFollowALiveThemeChange)
{
    startWith(test::kitTheme("papier"));
    addGroup(QStringLiteral("g-prod"), QStringLiteral("Production"), GroupColor::teal, 0);
    addHost(QStringLiteral("web"), QStringLiteral("g-prod"));
    addHost(QStringLiteral("plain"), std::nullopt);
    session(QStringLiteral("s-web"), QStringLiteral("web"), QStringLiteral("web shell"));
    session(QStringLiteral("s-plain"), QStringLiteral("plain"), QStringLiteral("plain shell"));
    SessionRailView* rail = place(false);
    // A copy, taken before the switch, because the same call returns the dark colours afterwards.
    const QmColors light = qm(rail).colors;

    // The window turns dark while the rail stays as it is, as a change made in the settings does.
    QmThemeHost::setScopedTheme(window.get(), test::kitTheme("graphite"));
    // Sent by hand after the scoped theme is set. No flushRebuild follows, so the labels have to
    // take the new colours from this signal and the event loop.
    Q_EMIT QmThemeHost::instance().themeChanged();
    QCoreApplication::processEvents();
    const QmColors dark = qm(rail).colors;
    // If the two themes shared these colours, a label that kept the old one could not be told from
    // a label that followed.
    ASSERT_NE(light.ink, dark.ink);
    ASSERT_NE(light.inkMuted, dark.inkMuted);

    auto* ungrouped = find(rail, QStringLiteral("rail-block-none"))->findChild<QmElidedLabel*>();
    ASSERT_NE(ungrouped, nullptr);
    EXPECT_EQ(ungrouped->text(), QStringLiteral("Ungrouped"));
    EXPECT_EQ(ungrouped->textStyle().color, dark.inkMuted);
    // No label of the rail keeps a colour of the light theme.
    for (QmElidedLabel* label : rail->findChildren<QmElidedLabel*>()) {
        const QColor color = label->textStyle().color;
        for (const QColor& old : {light.ink, light.inkMuted, light.accent, light.danger}) {
            // rgb() ignores the alpha value, so a label drawn in a translucent form of an old
            // colour is caught as well.
            EXPECT_NE(color.rgb(), old.rgb()) << label->text().toStdString();
        }
    }
}

TEST_F(SessionRailViewTest, NavigationEntriesFollowTheSettingsTheVaultAndTheAccount)
{
    SessionRailView* rail = place(false);
    EXPECT_EQ(find<QmElidedLabel>(rail, QStringLiteral("rail-empty"))->text(), QStringLiteral("No open session"));
    for (const char* name : {"rail-parc", "rail-editor", "rail-data", "rail-browser", "rail-vault", "rail-account", "rail-settings"}) {
        EXPECT_NE(find(rail, QString::fromLatin1(name)), nullptr) << name;
    }
    struct Case {
        const char* entry;
        WorkspaceTarget target;
    };
    // Parc comes last, so its entry is tried from the settings page and its activation has to
    // change the target.
    const std::vector<Case> cases{{"rail-editor", EditorTarget{}},
                                  {"rail-data", DataTarget{}},
                                  {"rail-browser", BrowserTarget{}},
                                  {"rail-vault", VaultTarget{}},
                                  {"rail-settings", SettingsTarget{}},
                                  {"rail-parc", ParcTarget{}}};
    for (const Case& c : cases) {
        // Looked up anew in every pass and again after settling, because the change of target can
        // replace the entries.
        find<RailNavEntry>(rail, QString::fromLatin1(c.entry))->activate();
        settle(rail);
        EXPECT_EQ(container->read(navProvider).target, c.target) << c.entry;
        EXPECT_TRUE(find<RailNavEntry>(rail, QString::fromLatin1(c.entry))->isSelected()) << c.entry;
    }

    // The account entry is never selected and always opens the vault view.
    auto* accountEntry = find<RailNavEntry>(rail, QStringLiteral("rail-account"));
    accountEntry->activate();
    settle(rail);
    EXPECT_EQ(container->read(navProvider).target, WorkspaceTarget{VaultTarget{}});
    EXPECT_FALSE(find<RailNavEntry>(rail, QStringLiteral("rail-account"))->isSelected());
    EXPECT_TRUE(find<RailNavEntry>(rail, QStringLiteral("rail-vault"))->isSelected());
    EXPECT_EQ(find<RailNavEntry>(rail, QStringLiteral("rail-vault"))->detail(), QStringLiteral("Vault unlocked"));

    struct SyncCase {
        AccountStatus account;
        SyncStatus sync;
        QString detail;
    };
    // The account outranks the sync state: in the last row the sync is still running, but the
    // expired session makes the entry ask for a new sign-in. Idle reads as never synced here
    // because the test sets no time of a last sync.
    const std::vector<SyncCase> syncs{{AccountStatus::signedIn, SyncStatus::disabled, QStringLiteral("Sync disabled")},
                                      {AccountStatus::signedIn, SyncStatus::idle, QStringLiteral("Never synced")},
                                      {AccountStatus::signedIn, SyncStatus::syncing, QStringLiteral("Syncing")},
                                      {AccountStatus::signedIn, SyncStatus::offline, QStringLiteral("Offline, sync pending")},
                                      {AccountStatus::signedIn, SyncStatus::error, QStringLiteral("Sync error")},
                                      {AccountStatus::sessionExpired, SyncStatus::syncing, QStringLiteral("Sign in again")}};
    for (const SyncCase& c : syncs) {
        account->status().set(c.account);
        account->syncStatus().set(c.sync);
        settle(rail);
        EXPECT_EQ(find<RailNavEntry>(rail, QStringLiteral("rail-account"))->detail(), c.detail);
    }

    vault->setStatus(VaultStatus::locked);
    settle(rail);
    EXPECT_EQ(find<RailNavEntry>(rail, QStringLiteral("rail-vault"))->detail(), QStringLiteral("Vault locked"));

    // The three editor shortcuts go together; a current target of one of them has no entry then.
    container->notifier(navProvider).openData(std::nullopt);
    // The setter returns a task, which is run to its end so that the rebuild below sees the new
    // value.
    test::waitForTask(container->notifier(deviceSettingsProvider).setShowEditorShortcut(false));
    settle(rail);
    for (const char* name : {"rail-editor", "rail-data", "rail-browser"}) {
        EXPECT_EQ(find(rail, QString::fromLatin1(name)), nullptr) << name;
    }
    // With the data entry gone, the selection must not fall to one of the remaining entries.
    for (RailNavEntry* entry : rail->content()->findChildren<RailNavEntry*>()) {
        EXPECT_FALSE(entry->isSelected()) << entry->objectName().toStdString();
    }
}

TEST_F(SessionRailViewTest, ASessionEntryOpensClosesShowsItsMenuAndFollowsItsSession)
{
    addHost(QStringLiteral("web"), std::nullopt);
    auto s = session(QStringLiteral("s1"), QStringLiteral("web"), QStringLiteral("web shell"));
    SessionRailView* rail = place(false);
    auto* entry = find<RailSessionEntry>(rail, QStringLiteral("rail-session-s1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->semanticLabel(), QStringLiteral("web shell"));
    EXPECT_EQ(entry->height(), 52);
    EXPECT_EQ(entry->endpointText(), QStringLiteral("ada@web.example:22"));
    EXPECT_EQ(entry->statusText(), QStringLiteral("Connected"));
    EXPECT_FALSE(entry->closeButton()->isVisible()) << "the close button shows on hover";

    // The link's words and the path in use follow the session without a rebuild.
    HostPath path;
    path.label = QStringLiteral("office VPN");
    path.address = QStringLiteral("10.1.0.4");
    path.port = 22;
    // No settle is called until the entry is activated, so the same pointer has to show each new
    // state. The path's label takes the place of the endpoint while the path is in use.
    s->setLink(LinkState::reconnecting, std::nullopt, 3, path);
    EXPECT_EQ(entry->statusText(), QStringLiteral("Reconnecting, attempt 3"));
    EXPECT_EQ(entry->endpointText(), QStringLiteral("trying office VPN…"));
    EXPECT_EQ(entry->signalLine()->currentPaint().state, LinkState::reconnecting);
    // The path is unchanged and only the state differs, so the words depend on both: trying office
    // VPN while reconnecting, via office VPN once connected.
    s->setLink(LinkState::connected, std::nullopt, 0, path);
    EXPECT_EQ(entry->endpointText(), QStringLiteral("via office VPN"));

    // A rename shows at once; the devices glyph and the remote tint appear with another device.
    s->rename(QStringLiteral("prod api"));
    EXPECT_EQ(entry->semanticLabel(), QStringLiteral("prod api"));
    // isVisibleTo asks about the glyph in relation to the entry, so the answer does not depend on
    // whether the window itself is shown.
    EXPECT_FALSE(entry->alsoOpenGlyph()->isVisibleTo(entry));
    const QmColors colors = tokens().colors;
    // An invalid colour stands for no tint at all, which is the resting state of an entry that is
    // neither selected nor open elsewhere.
    EXPECT_FALSE(entry->entryColor({}).isValid());
    EXPECT_EQ(entry->entryColor({.hovered = true}), colors.hover());
    s->alsoOpenOn().set({QStringLiteral("Travel laptop"), QStringLiteral("Desk")});
    EXPECT_TRUE(entry->alsoOpenGlyph()->isVisibleTo(entry));
    EXPECT_EQ(entry->alsoOpenGlyph()->toolTip(), QStringLiteral("also open on Travel laptop, Desk"));
    EXPECT_EQ(entry->entryColor({}), colors.remote());
    // States are combined and do not replace one another: hover is laid over the remote tint here,
    // and the selection is laid over it after the activation below.
    EXPECT_EQ(entry->entryColor({.hovered = true}), over(colors.hover(), colors.remote()));

    entry->activate();
    settle(rail);
    EXPECT_EQ(container->read(navProvider).target, WorkspaceTarget{SessionTarget{QStringLiteral("s1")}});
    // Opening the session changed the target and settle ran the rebuild, so the earlier pointer
    // may no longer be valid.
    entry = find<RailSessionEntry>(rail, QStringLiteral("rail-session-s1"));
    EXPECT_EQ(entry->entryColor({}), over(colors.selection(), colors.remote()));

    // A secondary click opens the session's menu at the entry.
    clickAt(entry->mapTo(window.get(), entry->rect().center()), Qt::RightButton);
    ASSERT_TRUE(test::waitUntil([&] { return !routes().isEmpty(); }));
    auto* menu = qobject_cast<QmMenuRoute*>(routes().front());
    ASSERT_NE(menu, nullptr);
    // The menu has to be closed before the hover check, and the test ends by expecting no route at
    // all.
    menu->dismiss();
    QCoreApplication::processEvents();

    // Hover shows the close button, which closes without asking.
    QTest::mouseMove(window->windowHandle(), entry->mapTo(window.get(), QPoint(20, 10)));
    ASSERT_TRUE(test::waitUntil([&] { return entry->closeButton()->isVisible(); }));
    entry->closeButton()->activate();
    EXPECT_EQ(s->closes, 1);
    EXPECT_TRUE(routes().isEmpty());
}

TEST_F(SessionRailViewTest, ThePlusMenuOffersWhatThisDeviceCanOpen)
{
    struct Case {
        bool local;
        QStringList labels;
    };
    const std::vector<Case> cases{
        {false, {QStringLiteral("New connection…"), QStringLiteral("New editor session")}},
        {true, {QStringLiteral("New connection…"), QStringLiteral("Local terminal"), QStringLiteral("New editor session")}}};
    SessionRailView* rail = place(false);
    for (const Case& c : cases) {
        manager->localSupported = c.local;
        // Makes the provider work out its value again. Without this the menu could still be built
        // from the answer for the previous row.
        container->invalidate(localTerminalSupportedProvider);
        // Fetched in each pass because settle at the end of the previous one may have replaced the
        // header.
        auto* header = find<RailSessionsHeader>(rail, QStringLiteral("rail-sessions-header"));
        EXPECT_EQ(header->openButton()->toolTip(), QStringLiteral("Open…"));
        header->openButton()->activate();
        ASSERT_TRUE(test::waitUntil([&] { return !routes().isEmpty(); }));
        auto* menu = qobject_cast<QmMenuRoute*>(routes().front());
        ASSERT_NE(menu, nullptr);
        QStringList labels;
        for (int i = 0; i < menu->list()->accessibleItemCount(); ++i) {
            labels.append(menu->list()->accessibleItem(i).name);
        }
        EXPECT_EQ(labels, c.labels);
        if (c.local) {
            // In this row the labels are New connection, Local terminal and New editor session, so
            // index 1 is the local terminal. Pressing it also closes the menu, where the other row
            // has to dismiss it.
            menu->list()->pressAccessibleItem(1);
            ASSERT_TRUE(test::waitUntil([&] { return manager->localOpens.size() == 1; }));
        } else {
            menu->dismiss();
        }
        QCoreApplication::processEvents();
        settle(rail);
    }
    EXPECT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }));
}

TEST_F(SessionRailViewTest, WidthAnimatesOverAHundredSixtyMillisecondsWithoutReflow)
{
    // The second argument turns motion on. With the theme from SetUp the width would jump at once,
    // and there would be no running animation to look at.
    startWith(test::kitTheme("graphite", false));
    SessionRailView* rail = place(false);
    EXPECT_EQ(rail->width(), 232);
    container->notifier(navProvider).toggleRail();
    // Nothing is settled in between: the flag, the running animation and the content's new width
    // must all be in place when toggleRail returns.
    EXPECT_TRUE(rail->collapsed());
    EXPECT_EQ(rail->widthAnimation().duration(), 160);
    EXPECT_EQ(rail->widthAnimation().easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_EQ(rail->widthAnimation().state(), QAbstractAnimation::Running);
    // Already laid out at the target width while the rail is still wide.
    EXPECT_EQ(rail->content()->width(), 56);
    EXPECT_NE(find(rail, QStringLiteral("rail-expand")), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return rail->width() == 56; }, 2000));

    container->notifier(navProvider).toggleRail();
    EXPECT_EQ(rail->content()->width(), 232);
    // The content already has its full 232 while the rail is still growing towards it, so the rows
    // are laid out once and uncovered as the width increases.
    EXPECT_LT(rail->width(), 232);
    ASSERT_TRUE(test::waitUntil([&] { return rail->width() == 232; }, 2000));

    // The medium layout's rail is always collapsed and ignores the navigation's flag.
    SessionRailView* medium = place(true, false);
    EXPECT_EQ(medium->width(), 56);
    EXPECT_EQ(find(medium, QStringLiteral("rail-expand")), nullptr);
    container->notifier(navProvider).toggleRail();
    EXPECT_TRUE(medium->collapsed());
}

TEST_F(SessionRailViewTest, ReducedMotionSwitchesAtOnce)
{
    SessionRailView* rail = place(false);
    // No events are processed between this click and the checks, so the handler itself must set
    // the final width.
    find<QmIconButton>(rail, QStringLiteral("rail-collapse"))->activate();
    EXPECT_TRUE(container->read(navProvider).railCollapsed);
    EXPECT_EQ(rail->width(), 56);
    EXPECT_NE(rail->widthAnimation().state(), QAbstractAnimation::Running);
}

TEST_F(SessionRailViewTest, EveryControlIsReachedByKeyboardAndNamed)
{
    addHost(QStringLiteral("web"), std::nullopt);
    session(QStringLiteral("s1"), QStringLiteral("web"), QStringLiteral("web shell"));
    RememberedSession entry;
    entry.id = QStringLiteral("e1");
    entry.host = QStringLiteral("web");
    entry.title = QStringLiteral("old shell");
    // Stored before the provider is asked to load, since the entry has to be in the preferences by
    // then.
    prefs->store(QStringLiteral("rememberedSessions"), rememberedText({entry}));
    // The callback does nothing. The subscription is held in a variable so that the provider keeps
    // a listener for the rest of the test.
    Subscription remembered = container->listen(rememberedSessionsProvider, [](const auto&, const auto&) {});
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenLoaded());

    for (bool collapsed : {false, true}) {
        SessionRailView* rail = place(collapsed);
        settle(rail);
        QStringList reached;
        find<QWidget>(rail, QStringLiteral("rail-parc"))->setFocus(Qt::TabFocusReason);
        // Walks the tab order from the first entry until the focus leaves the rail or returns to a
        // name already seen. The limit of 30 only keeps a broken order from looping without end.
        for (int i = 0; i < 30; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr || !rail->isAncestorOf(focus) || reached.contains(focus->objectName())) {
                break;
            }
            reached.append(focus->objectName());
            EXPECT_FALSE(focus->accessibleName().isEmpty()) << focus->objectName().toStdString();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        for (const char* name : {"rail-parc", "rail-open-menu", "rail-session-s1", "remembered-e1", "rail-vault",
                                 "rail-account", "rail-settings"}) {
            // The collapsed rail shows previous sessions as one tile, so there is no row for this
            // entry to reach.
            if (collapsed && QString::fromLatin1(name) == QStringLiteral("remembered-e1")) {
                continue;
            }
            EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name << " collapsed " << collapsed;
        }
        // Enter on a focused entry acts as a click.
        auto* sessionEntry = find<RailSessionEntry>(rail, QStringLiteral("rail-session-s1"));
        sessionEntry->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        EXPECT_EQ(container->read(navProvider).target, WorkspaceTarget{SessionTarget{QStringLiteral("s1")}});
        container->notifier(navProvider).openParc();
        settle(rail);
        // Compared by name because the rebuild may have put a new widget in place of the one that
        // had the focus.
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("rail-session-s1")) << "focus kept across a rebuild";
        // Removed before the next pass places its own, so the tab walk through the collapsed rail
        // does not start beside an expanded one with the same object names.
        delete rail;
    }
}

TEST_F(SessionRailViewTest, PreviousOtherDeviceAndKeptSessionsFollowTheSessions)
{
    addHost(QStringLiteral("web"), std::nullopt);
    LiveSessionItem kept;
    kept.id = QStringLiteral("rec-k");
    kept.hostId = QStringLiteral("web");
    kept.sessionId = QStringLiteral("k-only");
    kept.deviceId = QStringLiteral("other");
    kept.deviceName = QStringLiteral("Desk");
    kept.title = QStringLiteral("kept build");
    // Both times are one hour before the fixed clock, so the record's age is the same on every
    // run.
    kept.lastSeenAt = kRailNow - 1h;
    kept.detachedAt = kRailNow - 1h;
    vault->arrive(VaultItem(kept));
    // A copy that differs in its record id and session id alone, so nothing else can explain why
    // one record gets a row and the other does not.
    LiveSessionItem offered = kept;
    offered.id = QStringLiteral("rec-p");
    offered.sessionId = QStringLiteral("k-prev");
    vault->arrive(VaultItem(offered));
    RememberedSession entry;
    entry.id = QStringLiteral("e1");
    entry.host = QStringLiteral("web");
    entry.title = QStringLiteral("old shell");
    // Links the remembered entry to the second record. That session is then offered under the
    // previous ones, and its kept row has to disappear.
    entry.session = QStringLiteral("k-prev");
    prefs->store(QStringLiteral("rememberedSessions"), rememberedText({entry}));
    Subscription remembered = container->listen(rememberedSessionsProvider, [](const auto&, const auto&) {});
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenLoaded());

    SessionRailView* rail = place(false);
    settle(rail);
    // No session is open, but the previous and kept ones fill the list, so the text for an empty
    // rail must not appear.
    EXPECT_EQ(find(rail, QStringLiteral("rail-empty")), nullptr);
    EXPECT_NE(find(rail, QStringLiteral("rail-previous-label")), nullptr);
    EXPECT_NE(find(rail, QStringLiteral("remembered-e1")), nullptr);
    QStringList keptTitles;
    for (KeptSessionRow* row : rail->content()->findChildren<KeptSessionRow*>()) {
        keptTitles.append(row->kept().item.sessionId);
    }
    EXPECT_EQ(keptTitles, QStringList{QStringLiteral("k-only")}) << "the kept session offered as previous is listed once";

    // Collapsing replaces the rows with tiles, and the two groups of sessions are then counted by
    // tile.
    container->notifier(navProvider).toggleRail();
    settle(rail);
    EXPECT_EQ(rail->content()->findChildren<RailTile*>().size(), 2) << "one previous tile and the kept tile";
}

// The rail at both widths, with sessions in every link state, in two themes, for review by eye.
TEST_F(SessionRailViewTest, Screenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("shell_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        for (bool collapsed : {false, true}) {
            // The manager outlives startWith, so without this the five sessions of the previous
            // pass would still be listed in the next one.
            manager->sessions().set({});
            startWith(test::kitTheme(theme), QSize(collapsed ? 320 : 520, 720));
            // The vault's items also survive startWith, so the groups and hosts are added in the
            // first pass and reused in the other three.
            if (vault->items.empty()) {
                addGroup(QStringLiteral("g-prod"), QStringLiteral("Production"), GroupColor::teal, 0);
                addGroup(QStringLiteral("g-lab"), QStringLiteral("Lab with a rather long group name"), GroupColor::rose, 1);
                addHost(QStringLiteral("web"), QStringLiteral("g-prod"));
                addHost(QStringLiteral("db"), QStringLiteral("g-prod"));
                addHost(QStringLiteral("pi"), QStringLiteral("g-lab"));
            }
            // The long title here and the long group name above show how labels are shortened when
            // the rail has too little width.
            auto web = session(QStringLiteral("s1"), QStringLiteral("web"), QStringLiteral("web-01 deploy watch with a very long title"));
            web->alsoOpenOn().set({QStringLiteral("Travel laptop")});
            auto db = session(QStringLiteral("s2"), QStringLiteral("db"), QStringLiteral("db primary"));
            db->setLink(LinkState::reconnecting, std::nullopt, 4);
            auto pi = session(QStringLiteral("s3"), QStringLiteral("pi"), QStringLiteral("pi"));
            pi->setLink(LinkState::failed, QStringLiteral("auth_failed"));
            auto direct = session(QStringLiteral("s4"), std::nullopt, QStringLiteral("root@10.0.0.9"));
            direct->setLink(LinkState::offline);
            manager->add(std::make_shared<test::FakeLocalSession>(QStringLiteral("s5"), QStringLiteral("lk"), false));
            container->notifier(navProvider).openSession(QStringLiteral("s2"));
            container->notifier(navProvider).splitWith(QStringLiteral("s1"));
            account->syncStatus().set(SyncStatus::idle);
            // The rail follows the navigation's flag, so the flag has to agree with the width the
            // rail is built with below. The container is new in every pass, so one toggle is
            // enough.
            if (collapsed) {
                container->notifier(navProvider).toggleRail();
            }
            SessionRailView* rail = place(collapsed);
            settle(rail);
            // Focus on one entry and the pointer over another bring both states into the same
            // picture.
            find<QWidget>(rail, QStringLiteral("rail-session-s3"))->setFocus(Qt::TabFocusReason);
            QTest::mouseMove(window->windowHandle(),
                             find<QWidget>(rail, QStringLiteral("rail-session-s1"))->mapTo(window.get(), QPoint(30, 12)));
            // Lets the focus and hover changes take effect before the window is grabbed.
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("rail_%1_%2.png").arg(QString::fromLatin1(theme),
                                                                     collapsed ? QStringLiteral("collapsed") : QStringLiteral("expanded"));
            ASSERT_TRUE(window->grab().toImage().save(out.filePath(name)));
        }
    }
}

} // namespace
} // namespace qm

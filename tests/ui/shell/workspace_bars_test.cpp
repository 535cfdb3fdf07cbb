/*
 * Checks the shell's bars by setting state on the fixture's fakes and then reading the widgets
 * back. Titles are first tested as a pure function of the navigation state. The widget tests then
 * build a top bar, an update banner or a phone bar on the fixture's container and window, and push
 * changes through `nav`, `updates` and `sessions`. Clicks and key presses travel the other way and
 * are checked through the calls those fakes record. Layout is checked in exact pixels, so the
 * sizes given to the bars and the expected numbers belong together.
 */
#include "shell_ui_fixture.h"

#include "ui/shell/notification_bell.h"
#include "ui/shell/phone_nav.h"
#include "ui/shell/workspace_top_bar.h"
#include "ui/kit/qm_kit.h"

#include <QVBoxLayout>

namespace qm {
namespace {

using test::NoticeFakeSession;

TEST(TopBarTitle, NamesTheViewInFront)
{
    // A fixed English locale keeps the expected strings independent of the machine's language.
    const auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    struct Case {
        NavTargetKind target;
        ParcSection section;
        const char* title;
    };
    // The section shows in the title only for the parc target; the other rows pass hosts merely to
    // fill the field.
    const Case cases[] = {
        {NavTargetKind::session, ParcSection::hosts, "Sessions"},
        {NavTargetKind::parc, ParcSection::knownHosts, "Library · Known hosts"},
        {NavTargetKind::parc, ParcSection::logs, "Library · Logs"},
        {NavTargetKind::editor, ParcSection::hosts, "Editor"},
        {NavTargetKind::data, ParcSection::hosts, "Data"},
        {NavTargetKind::browser, ParcSection::hosts, "Browser"},
        {NavTargetKind::vault, ParcSection::hosts, "Vault"},
        {NavTargetKind::settings, ParcSection::hosts, "Settings"},
    };
    for (const Case& c : cases) {
        ShellNavState nav;
        nav.target = c.target;
        nav.section = c.section;
        // The middle dot in the Library titles is not ASCII, so the literal has to be decoded as
        // UTF-8.
        EXPECT_EQ(topBarTitle(*l10n, nav), QString::fromUtf8(c.title));
    }
}

class WorkspaceBarsTest : public test::ShellUiTest {};

TEST_F(WorkspaceBarsTest, TheTitleGoesBelow760AndTheCommandFieldCentres)
{
    auto* field = new QWidget();
    field->setObjectName(QStringLiteral("command-field"));
    auto* extra = new QmIconButton(QmIcons::copy(), QStringLiteral("x"));
    auto* bar = new WorkspaceTopBar(*container, field, {extra}, window.get());
    ShellNavState nav;
    nav.target = NavTargetKind::parc;
    nav.section = ParcSection::knownHosts;
    // The local `nav` hides the fixture member of the same name, hence `this->`.
    this->nav->set(nav);
    EXPECT_EQ(bar->title()->text(), QStringLiteral("Library · Known hosts"));

    bar->setGeometry(0, 0, 760, 44);
    bar->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->title()->isVisible());
    EXPECT_EQ(bar->title()->width(), 200);
    // This equals min(520, space left), where the space runs from x 214 to 168 pixels before the
    // extra button. With that button at x 680, for example, 680 - 168 - 214 = 298 would be the
    // width.
    EXPECT_EQ(field->width(), 520 - std::max(0, 520 - (extra->x() - 168 - 214)));
    EXPECT_LE(field->geometry().right(), extra->x() - 168);
    EXPECT_GE(field->x(), 214);
    // QRect::right() is x + width - 1, so an 8 pixel margin in a 760 wide bar ends the bell at
    // 751.
    EXPECT_EQ(bar->bell()->geometry().right(), 760 - 8 - 1);
    EXPECT_LT(extra->geometry().right(), bar->bell()->x());

    // One pixel narrower crosses the threshold: 760 still shows the title, 759 does not.
    bar->setGeometry(0, 0, 759, 44);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->title()->isVisible());
    // Integer division gives 379; a 520 wide field would meet it at x 119, since 119 + 260 = 379.
    EXPECT_EQ(field->x() + field->width() / 2, 759 / 2); // centred in the whole bar
    EXPECT_LT(field->geometry().right(), extra->x());

    bar->setGeometry(0, 0, 1400, 44);
    QCoreApplication::processEvents();
    // With ample room the field stops at 520 instead of stretching.
    EXPECT_EQ(field->width(), 520);
    EXPECT_EQ(bar->height(), 44);
}

TEST_F(WorkspaceBarsTest, TheUpdateBannerOffersLaterAndADownloadOnlyOverHttps)
{
    auto* banner = new UpdateBanner(*container, window.get());
    banner->resize(700, 60);
    EXPECT_TRUE(banner->isHidden()); // nothing to offer: no space taken

    selfupdate::ReleaseInfo release = test::release(QStringLiteral("1.4.0"));
    release.buildToken = QStringLiteral("b7");
    updates->setBanner(release);
    banner->show();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(), QStringLiteral("Quillmere 1.4.0 · b7 is available"));
    // ASSERT stops the test here, because the following lines dereference the button.
    ASSERT_NE(banner->downloadButton(), nullptr);
    EXPECT_EQ(banner->downloadButton()->label(), QStringLiteral("Download"));
    clickOn(banner->downloadButton());
    // Comparing the whole list also proves that one click records exactly one action.
    EXPECT_EQ(updates->actions, QStringList{QStringLiteral("1.4.0")});

    clickOn(banner->laterButton());
    EXPECT_EQ(updates->snoozes, 1);
    EXPECT_TRUE(banner->isHidden());

    // No URL, plain http and a script URL must each leave the banner visible with Later but
    // without a download button. The version differs from the 1.4.0 snoozed above.
    for (const std::optional<QString>& url : {std::optional<QString>(), std::optional(QStringLiteral("http://example.org/q")),
                                              std::optional(QStringLiteral("javascript:alert(1)"))}) {
        selfupdate::ReleaseInfo plain = test::release(QStringLiteral("1.4.1"), url);
        updates->setBanner(plain);
        EXPECT_FALSE(banner->isHidden());
        EXPECT_EQ(banner->downloadButton(), nullptr);
        EXPECT_NE(banner->laterButton(), nullptr);
        // Withdraws the release so that the next URL is offered from an empty state.
        updates->setBanner(std::nullopt);
    }
}

TEST_F(WorkspaceBarsTest, ThePhoneBarSwitchesTabsAndShowsTheCurrentSessionsLink)
{
    auto* bar = new PhoneNav(*container, window.get());
    bar->setGeometry(0, 0, 400, 57);
    bar->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(bar->entries().size(), 4);
    for (PhoneNavEntry* e : bar->entries()) {
        // Four entries share the 400 pixels equally, and each is one pixel shorter than the 57
        // pixel bar.
        EXPECT_EQ(e->width(), 100);
        EXPECT_EQ(e->height(), 56);
    }
    QStringList names;
    for (PhoneNavEntry* e : bar->entries()) {
        names.append(e->accessibleName());
    }
    EXPECT_EQ(names, (QStringList{"Sessions", "Library", "Vault", "Settings"}));
    EXPECT_TRUE(bar->entry(PhoneTab::sessions)->isSelected());
    EXPECT_EQ(bar->entry(PhoneTab::sessions)->signal(), std::nullopt); // no session open

    auto session = std::make_shared<NoticeFakeSession>(QStringLiteral("s1"), QStringLiteral("h1"));
    session->setLink(LinkState::connected);
    sessions->sessions().set({session});
    ShellNavState nav;
    nav.target = NavTargetKind::vault;
    nav.phoneTab = PhoneTab::vault;
    // The vault is in front and no active session is set, so this id is what ties the Sessions
    // entry to s1.
    nav.lastSessionId = QStringLiteral("s1");
    // Focus must sit on the old tab before the state changes, or the move to the vault entry could
    // not be observed.
    bar->entry(PhoneTab::sessions)->setFocus();
    this->nav->set(nav);
    EXPECT_TRUE(bar->entry(PhoneTab::vault)->isSelected());
    EXPECT_FALSE(bar->entry(PhoneTab::sessions)->isSelected());
    EXPECT_EQ(QApplication::focusWidget(), bar->entry(PhoneTab::vault)) << "the focus ring goes with the chosen tab";
    EXPECT_EQ(bar->entry(PhoneTab::sessions)->signal(), LinkState::connected);
    // Only the session changes here, with no new navigation state, so the entry has to follow the
    // link by itself.
    session->setLink(LinkState::reconnecting, QStringLiteral("timeout"), 1);
    EXPECT_EQ(bar->entry(PhoneTab::sessions)->signal(), LinkState::reconnecting);

    // Sessions from the vault tab: the last session's tab, its target restored.
    clickOn(bar->entry(PhoneTab::sessions), {50, 20});
    EXPECT_EQ(this->nav->calls, QStringList{QStringLiteral("tab:sessions")});
    EXPECT_TRUE(bar->entry(PhoneTab::sessions)->isSelected());
    EXPECT_EQ(this->nav->state().value().target, NavTargetKind::session);
    EXPECT_EQ(this->nav->state().value().activeSessionId, QStringLiteral("s1"));
    // Tapping the selected tab applies it again.
    clickOn(bar->entry(PhoneTab::sessions), {50, 20});
    EXPECT_EQ(this->nav->calls.size(), 2);

    // The navigation state still names s1, but once the session is gone from the list the entry
    // shows no link.
    sessions->sessions().set({});
    EXPECT_EQ(bar->entry(PhoneTab::sessions)->signal(), std::nullopt);

    // Keyboard: each entry takes focus and activates with Space.
    bar->entry(PhoneTab::settings)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    // Earlier taps are still in the record, so only the newest call is compared.
    EXPECT_EQ(this->nav->calls.last(), QStringLiteral("tab:settings"));
}

} // namespace
} // namespace qm

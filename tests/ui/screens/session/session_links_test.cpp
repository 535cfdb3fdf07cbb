// The session-link sheet, the links badge and the links menu, driven with QTest on the offscreen
// platform. The link service itself (the engine's link manager) is not built yet: a scripted
// linker stands in for it, and a small session stands in for a connected terminal session.

#include "ui/screens/session/links_badge.h"
#include "ui/screens/session/links_menu.h"
#include "ui/screens/session/session_link_sheet.h"

#include "support/settle.h"
#include "support/fake_terminal_session.h"
#include "ui/state/providers.h"
#include "ui/kit/fonts.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_text_field.h"

#include "../../app/test_engine.h"
#include "ui/kit/kit_fixture.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Runs the link texts, the link choices, the sheet, the badge, the menu and the signing prompt,
// and compares what they show with what the linker was asked to do. The fixture puts one vault,
// one scripted linker and one session into a provider container. A test scripts plans and an
// answer or sets links on the session, acts on the widgets, then reads the linker's records, the
// toasts and the terminal text. The linker reads its script at the moment of the call, so plans
// must be in place before choices are built and the answer before a link is requested.
const UtcTime kExpiry = parseIsoTime(u"2026-06-01T18:30:00.000000Z").value();

// A connected session kept in tmux on a vault host, as far as links see one: title, endpoint,
// terminal and links.
std::shared_ptr<test::FakeTerminalSession> linkedSession()
{
    auto s = std::make_shared<test::FakeTerminalSession>(QStringLiteral("sess-1"),
                                                         test::FakeTerminalShape{.wordSeparators = QString(), .columns = 120, .rows = 10});
    // The same id that linkOf() writes into sessionId, so the links built here belong to this
    // session.
    s->keptId = QStringLiteral("abcdefghijkl");
    // Names a vault host by id, but adds none to the vault. A test that needs the host to be found
    // must call addHost() with the same id first.
    s->host = QStringLiteral("host-src");
    s->ownTitle = QStringLiteral("build box");
    s->endpointText = QStringLiteral("dev@10.0.0.5:22");
    s->persistent = true;
    s->persistence().set(ActivePersistence::tmux);
    return s;
}

// Plans by host id, hands back the link it is told to, and records what it was asked.
class ScriptedLinker final : public SessionLinker {
public:
    // Answers yes in all tests here, and they count on it: the device takes index 0 in the
    // choices, so the hosts start at row 1.
    bool deviceTargetSupported() const override { return true; }
    LinkTargetPlan planFor(const QString& hostId) const override
    {
        // A host without a scripted plan still gets a usable one: alias "host", agent forwarding,
        // no refusal reason. A test that wants a refused host has to insert a plan with no
        // mechanism and a reason code.
        return plans.value(hostId, LinkTargetPlan{QStringLiteral("host"), LinkMechanism::agent, std::nullopt});
    }
    LinkTargetPlan planForDevice() const override { return device; }
    // Returns the scripted answer whatever was requested, so the link that comes back need not
    // match the requests. A test can ask for alias "data" and still be told that "db" is active.
    QCoro::Task<SessionLink> link(TerminalSessionPtr, std::vector<LinkTargetRequest> requests,
                                  std::chrono::seconds duration) override
    {
        // Overwrites the record of the previous call, so after several calls only the last set of
        // requests can be checked.
        asked = std::move(requests);
        askedDuration = duration;
        SessionLink made = answer;
        co_return made;
    }
    QCoro::Task<> revoke(QString linkId, TerminalSessionPtr, std::optional<QString> alias) override
    {
        revoked.append(linkId + QLatin1Char('/') + alias.value_or(QStringLiteral("*")));
        co_return;
    }
    void setSignDecider(SignDecider d) override { decider = std::move(d); }

    QHash<QString, LinkTargetPlan> plans;
    LinkTargetPlan device{QStringLiteral("laptop"), LinkMechanism::ephemeralKey, std::nullopt};
    SessionLink answer;
    std::vector<LinkTargetRequest> asked;
    // Stays empty until link() runs, which tells "never asked" apart from a duration of zero.
    std::optional<std::chrono::seconds> askedDuration;
    QStringList revoked;
    SignDecider decider;
};

// Builds one target. The error code matters for failed targets, where the screens treat
// "revoke_failed" differently from other failures. The host key flag keeps its default, and a test
// that needs it sets the field afterwards.
SessionLinkTarget target(const char* alias, SessionLinkState state, std::optional<QString> error = std::nullopt,
                         LinkMechanism mechanism = LinkMechanism::agent)
{
    SessionLinkTarget t;
    t.alias = QString::fromLatin1(alias);
    t.mechanism = mechanism;
    t.state = state;
    t.errorCode = std::move(error);
    return t;
}

// Builds a link around its targets. The link's own state is not worked out from theirs: it is
// active unless the caller says otherwise, so a link whose targets are all revoked or failed must
// be given that state explicitly.
SessionLink linkOf(const char* id, std::vector<SessionLinkTarget> targets,
                   SessionLinkState state = SessionLinkState::active)
{
    SessionLink link;
    link.id = QString::fromLatin1(id);
    link.sessionId = QStringLiteral("abcdefghijkl");
    link.targets = std::move(targets);
    // All links share one expiry, and the expected texts print it through hourMinuteOf() instead
    // of a fixed string, so they follow whatever format that function gives.
    link.expiresAt = kExpiry;
    link.state = state;
    return link;
}

// Gives each test its own vault, linker and session, since GoogleTest builds a new fixture object
// per test. The test and the code under test hold the same objects, so a change made through a
// member here is seen by the widgets without rebuilding the container.
class SessionLinksTest : public test::KitTest {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        test::KitTest::SetUp();
        vault->setStatus(VaultStatus::unlocked);
        // The services bundle is filled in completely before the container is built, because the
        // container gets it as the fixed value of engineProvider. The session has to be in the
        // manager's list, as currentLinkableSession() is given ids and must find the session by
        // them.
        EngineServices services = test::bundleWith(vault);
        services.sessionLinker = linker;
        auto sessions = std::make_shared<EmptySessionManager>();
        sessions->sessions().set({session});
        services.sessions = sessions;
        container = std::make_unique<providers::ProviderContainer>(
            std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
    }

    void TearDown() override
    {
        test::KitTest::TearDown();
        // The container goes last, after the base teardown, because badges and sheets were handed
        // a reference to it and must not outlive it.
        container.reset();
    }

    // Puts a host with user "ops" into the vault. An empty label is allowed and makes the choice
    // show the address instead. Add hosts before opening the sheet or building the choices, so
    // that the row numbers used in a test hold.
    void addHost(const QString& id, const QString& label, const QString& address = QStringLiteral("10.0.0.9"))
    {
        HostItem host;
        host.id = id;
        host.label = label;
        host.address = address;
        host.username = QStringLiteral("ops");
        vault->arrive(VaultItem(host));
    }

    // Opens the sheet and waits for it; the task stays running until the sheet closes.
    LinkSheet* openSheet(std::optional<std::optional<SessionLink>>* result)
    {
        // The sheet, the container and the out pointer are passed as parameters and not captured:
        // the lambda object dies at the end of this statement, while the coroutine lives on until
        // the sheet closes. Parameters are kept in the coroutine's frame. What *result points to
        // must live as long as the sheet is open.
        [](QWidget* context, providers::ProviderContainer& ref, TerminalSessionPtr s,
           std::optional<std::optional<SessionLink>>* out) -> QCoro::Task<> {
            *out = co_await showLinkSheet(context, ref, s);
        }(window.get(), *container, session, result);
        // Stays null if no sheet appears before the wait ends, so callers check the returned
        // pointer before using it. The outer optional of the result is empty while the sheet is
        // open; once it closes, the inner one holds the link, or nothing if the sheet was
        // dismissed.
        LinkSheet* sheet = nullptr;
        test::waitUntil([&] {
            sheet = window->findChild<LinkSheet*>();
            return sheet != nullptr;
        });
        return sheet;
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<ScriptedLinker> linker = std::make_shared<ScriptedLinker>();
    std::shared_ptr<test::FakeTerminalSession> session = linkedSession();
    std::unique_ptr<providers::ProviderContainer> container;
};

TEST(LinkTexts, ReasonsAndMechanisms)
{
    // The catalogue is held in a local because l10n is a reference into it.
    const auto catalogue = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const AppLocalizations& l10n = *catalogue;
    // Known codes are translated, a missing code reads "unknown cause", and a code the texts do
    // not know is shown as it is, so a new error stays visible instead of turning into an empty
    // string.
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {QStringLiteral("target_not_verified"), QStringLiteral("host not verified")},
        {QStringLiteral("local_write_denied"), QStringLiteral("writing to ~/.ssh refused (sandbox)")},
        {QStringLiteral("vault_locked"), QStringLiteral("vault locked")},
        {std::nullopt, QStringLiteral("unknown cause")},
        {QStringLiteral("something_new"), QStringLiteral("something_new")},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(sessionLinkReasonText(l10n, code), text) << code.value_or(QStringLiteral("none")).toStdString();
    }
    EXPECT_EQ(linkMechanismText(l10n, LinkMechanism::agent), QStringLiteral("agent forwarding"));
    EXPECT_EQ(linkMechanismText(l10n, LinkMechanism::ephemeralKey), QStringLiteral("ephemeral key"));
}

// Pins down the rule from both sides: lower-case letters, digits and hyphens pass, a digit may
// come first but a hyphen may not, and upper case and underscores are refused. The length limit is
// tested at its edge, 40 characters valid and 41 not, and an empty alias is invalid.
TEST(LinkTexts, AliasRule)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("db"), true},
        {QStringLiteral("0web-2"), true},
        {QString(40, QLatin1Char('a')), true},
        {QString(41, QLatin1Char('a')), false},
        {QStringLiteral("Db"), false},
        {QStringLiteral("-db"), false},
        {QStringLiteral("db_1"), false},
        {QString(), false},
    };
    for (const auto& [alias, valid] : cases) {
        EXPECT_EQ(isValidLinkAlias(alias), valid) << alias.toStdString();
    }
}

TEST_F(SessionLinksTest, TheHostMenuLinksOnlyIntoAConnectedSessionOfAVaultHost)
{
    addHost(QStringLiteral("host-src"), QStringLiteral("build box"));
    const QString id = session->id();
    struct Case {
        const char* what;
        std::optional<QString> target;
        std::optional<QString> last;
        LinkState state;
        std::optional<QString> host;
        bool linkable;
    };
    // The first row is the linkable baseline and the refused rows each break one condition. The
    // target id comes before the last session: with target "gone" and a valid last id the result
    // is still null, so the last session is used only when no target is given, not as a fallback
    // for an unknown one.
    const Case cases[] = {
        {"the target's session", id, std::nullopt, LinkState::connected, QStringLiteral("host-src"), true},
        {"the last session", std::nullopt, id, LinkState::connected, QStringLiteral("host-src"), true},
        {"no current session", std::nullopt, std::nullopt, LinkState::connected, QStringLiteral("host-src"), false},
        {"an unknown session", QStringLiteral("gone"), id, LinkState::connected, QStringLiteral("host-src"), false},
        {"still connecting", id, std::nullopt, LinkState::connecting, QStringLiteral("host-src"), false},
        {"a direct connection", id, std::nullopt, LinkState::connected, std::nullopt, false},
        {"a host no longer in the vault", id, std::nullopt, LinkState::connected, QStringLiteral("host-gone"), false},
    };
    for (const Case& c : cases) {
        session->setLink(c.state);
        session->host = c.host;
        EXPECT_EQ(currentLinkableSession(*container, c.target, c.last) != nullptr, c.linkable) << c.what;
    }

    // Without a linker nothing can be linked.
    session->setLink(LinkState::connected);
    // Puts back the values of the first, linkable case, since the loop ended on a host missing
    // from the vault. The missing linker is then the one thing that can make the result null.
    session->host = QStringLiteral("host-src");
    EngineServices services = test::bundleWith(vault);
    auto sessions = std::make_shared<EmptySessionManager>();
    sessions->sessions().set({session});
    services.sessions = sessions;
    providers::ProviderContainer withoutLinker(std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
    EXPECT_EQ(currentLinkableSession(withoutLinker, id, std::nullopt), nullptr);
}

// Covers sorting, alias conflicts and refused hosts in one list. Hosts are added as zed, Alpha and
// one without a label, and must come out as device, unlabelled, Alpha, zed, so the order cannot
// come from insertion.
TEST_F(SessionLinksTest, ChoicesComeInOrderWithFreeAliases)
{
    addHost(QStringLiteral("h-zed"), QStringLiteral("zed"));
    addHost(QStringLiteral("h-alpha"), QStringLiteral("Alpha"));
    addHost(QStringLiteral("h-bare"), QString(), QStringLiteral("192.0.2.7"));
    linker->plans.insert(QStringLiteral("h-alpha"), {QStringLiteral("alpha"), LinkMechanism::agent, std::nullopt});
    linker->plans.insert(QStringLiteral("h-zed"), {QStringLiteral("zed"), std::nullopt, QStringLiteral("target_not_verified")});
    linker->plans.insert(QStringLiteral("h-bare"), {QStringLiteral("db"), LinkMechanism::ephemeralKey, std::nullopt});
    // Both planned aliases are already used by links on this session, but in different states.
    // "db" is active and forces the new choice to "db-2"; "alpha" belongs to a revoked link and
    // can be used again unchanged.
    session->links().set({linkOf("l1", {target("db", SessionLinkState::active)}),
                         linkOf("l2", {target("alpha", SessionLinkState::revoked)}, SessionLinkState::revoked)});

    const std::vector<LinkChoice> choices = buildLinkChoices(*vault, *linker, *session);
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_TRUE(choices[0].device);
    EXPECT_EQ(choices[0].alias, QStringLiteral("laptop"));
    EXPECT_EQ(choices[1].label, QStringLiteral("192.0.2.7")) << "an empty label sorts first and shows the address";
    EXPECT_EQ(choices[1].alias, QStringLiteral("db-2")) << "db is active on this session";
    EXPECT_EQ(choices[1].endpoint, QStringLiteral("ops@192.0.2.7"));
    EXPECT_EQ(choices[2].label, QStringLiteral("Alpha"));
    EXPECT_EQ(choices[2].alias, QStringLiteral("alpha")) << "a revoked link's alias is free again";
    EXPECT_EQ(choices[3].label, QStringLiteral("zed"));
    // Its plan has no mechanism, only a reason, so the host is listed but cannot be chosen.
    EXPECT_FALSE(choices[3].enabled());
}

// Follows one sheet from opening to result: a refused row, two picked rows, alias checks, a new
// duration and the submit. The steps build on each other, because the alias and duration left by
// one step are what the linker is expected to receive at the end.
TEST_F(SessionLinksTest, SheetChecksAliasesAndHandsBackTheRequests)
{
    addHost(QStringLiteral("h-db"), QStringLiteral("db"));
    addHost(QStringLiteral("h-web"), QStringLiteral("web"));
    addHost(QStringLiteral("h-new"), QStringLiteral("new box"));
    linker->plans.insert(QStringLiteral("h-db"), {QStringLiteral("db"), LinkMechanism::agent, std::nullopt});
    linker->plans.insert(QStringLiteral("h-web"), {QStringLiteral("web"), LinkMechanism::ephemeralKey, std::nullopt});
    linker->plans.insert(QStringLiteral("h-new"),
                         {QStringLiteral("new-box"), std::nullopt, QStringLiteral("target_not_verified")});
    linker->answer = linkOf("l1", {target("db", SessionLinkState::active), target("web", SessionLinkState::active)});

    std::optional<std::optional<SessionLink>> result;
    LinkSheet* sheet = openSheet(&result);
    ASSERT_NE(sheet, nullptr);
    // With no row picked the button has no count and is disabled. Picking two rows changes it to
    // "Link 2 target(s)" and enables it.
    const QmButton* submit = sheet->submitButton();
    EXPECT_EQ(submit->label(), QStringLiteral("Link"));
    EXPECT_FALSE(submit->isEnabledButton());
    EXPECT_EQ(sheet->duration(), 8h);

    // Rows: this device, db, new box, web. The unverified host cannot be picked.
    EXPECT_FALSE(sheet->row(2)->isSurfaceEnabled());
    EXPECT_TRUE(sheet->row(2)->semanticLabel().contains(QStringLiteral("host not verified")));
    clickOn(sheet->row(2), {40, 20});
    EXPECT_FALSE(sheet->choices()[2].selected);

    clickOn(sheet->row(1), {40, 20});
    clickOn(sheet->row(3), {40, 20});
    // An alias field is shown for a picked row and stays hidden for one that is not, here the
    // device in row 0.
    EXPECT_TRUE(sheet->aliasField(1)->isVisible());
    EXPECT_FALSE(sheet->aliasField(0)->isVisible());
    EXPECT_EQ(submit->label(), QStringLiteral("Link 2 target(s)"));
    EXPECT_TRUE(submit->isEnabledButton());

    // Applied in turn to row 1 while row 3 keeps "web", so the first entry is a duplicate. The
    // valid entry must stay last: its trimmed form "data" is what the linker is later expected to
    // be asked for.
    const std::vector<std::pair<QString, bool>> aliases = {
        {QStringLiteral("web"), false},                // the same as the other row
        {QStringLiteral("DB"), false},                 // upper case
        {QStringLiteral("-db"), false},                // leading hyphen
        {QString(41, QLatin1Char('d')), false},        // too long
        {QStringLiteral("  data "), true},             // trimmed
    };
    for (const auto& [alias, valid] : aliases) {
        sheet->setAlias(1, alias);
        EXPECT_EQ(submit->isEnabledButton(), valid) << alias.toStdString();
    }
    // Typing in the field is an edit like any other.
    sheet->aliasField(3)->focusEditor();
    // The keys go to whichever widget has focus, so the field's editor must be focused first. An
    // "X" makes the alias of row 3 invalid because of its upper case, and Backspace brings back
    // "web", which the request check below relies on.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("X"));
    EXPECT_FALSE(submit->isEnabledButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_TRUE(submit->isEnabledButton());

    sheet->setDuration(24h);
    EXPECT_EQ(sheet->durationSelect()->shownText(), QStringLiteral("24 h"));
    clickOn(sheet->submitButton(), {10, 10});
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    // Requests come in row order, db before web, without the device and the refused host. The
    // duration arrives in seconds, 24 h as 86400.
    ASSERT_EQ(linker->asked.size(), 2u);
    EXPECT_EQ(linker->asked[0].alias, QStringLiteral("data"));
    EXPECT_EQ(linker->asked[0].hostId, QStringLiteral("h-db"));
    EXPECT_EQ(linker->asked[1].alias, QStringLiteral("web"));
    EXPECT_EQ(linker->askedDuration, std::chrono::seconds(24 * 3600));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->id, QStringLiteral("l1"));
    // Terminal line and toast name "db" although "data" was requested: both are built from the
    // link the linker returned, not from the sheet's input.
    EXPECT_TRUE(session->terminal().allText().contains(
        QStringLiteral("[Quillmere] Link active until %1: ssh db, ssh web").arg(hourMinuteOf(kExpiry))));
    ASSERT_NE(QmToasts::current(), nullptr);
    EXPECT_EQ(QmToasts::current()->accessibleName(), QStringLiteral("Link active: db, web"));
}

// The vault is empty here, so the device is the one choice left. The row is picked before the
// sheet is closed, which shows that a selection alone links nothing.
TEST_F(SessionLinksTest, DismissedSheetLinksNothingAndAVaultWithoutHostsSaysSo)
{
    std::optional<std::optional<SessionLink>> result;
    LinkSheet* sheet = openSheet(&result);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->choices().size(), 1u);
    bool saysNoHosts = false;
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        saysNoHosts = saysNoHosts || label->text().startsWith(QStringLiteral("No verified host to link"));
    }
    EXPECT_TRUE(saysNoHosts);
    // Rows answer the keyboard like a check box.
    sheet->row(0)->setFocus();
    press(Qt::Key_Space);
    EXPECT_TRUE(sheet->choices()[0].selected);
    EXPECT_TRUE(sheet->row(0)->isSelected());
    EXPECT_EQ(sheet->row(0)->semanticLabel(), QStringLiteral("This device, ephemeral key"));
    const auto* header = sheet->findChild<QmSheetHeader*>();
    ASSERT_NE(header, nullptr);
    clickOn(header->closeButton(), {5, 5});
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    // The outer optional is set, so the sheet has finished, but the inner one is empty: it was
    // dismissed without a link.
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(linker->asked.empty());
    EXPECT_EQ(QmToasts::current(), nullptr);
}

// Calls runLink() directly, without a sheet. A partly failed link still counts as active: the
// toast names the linked target and the reason for the other, and the terminal gets a hint. If all
// targets failed there is a toast but no hint.
TEST_F(SessionLinksTest, RunLinkReportsActiveAndFailedTargets)
{
    struct Case {
        const char* name;
        SessionLink answer;
        QString toast;
        bool hint;
    };
    const std::vector<Case> cases = {
        {"one linked, one failed",
         linkOf("l1", {target("db", SessionLinkState::active),
                       target("web", SessionLinkState::failed, QStringLiteral("install_failed"))}),
         QStringLiteral("Link active: db. web: installation failed"), true},
        {"all failed",
         linkOf("l2", {target("db", SessionLinkState::failed, QStringLiteral("target_not_verified"))},
                SessionLinkState::failed),
         QStringLiteral("Link failed: host not verified"), false},
    };
    for (const Case& c : cases) {
        linker->answer = c.answer;
        // The terminal keeps its text from one case to the next. The second case expects no "ssh
        // db", but the first has already written one, so only what was added after this length is
        // searched.
        const QString before = session->terminal().allText();
        const std::optional<SessionLink> link = test::waitForTask(
            runLink(window.get(), *container, session, {LinkTargetRequest{QStringLiteral("db"), std::nullopt}}));
        ASSERT_TRUE(link.has_value()) << c.name;
        ASSERT_NE(QmToasts::current(), nullptr) << c.name;
        EXPECT_EQ(QmToasts::current()->accessibleName(), c.toast) << c.name;
        const QString written = session->terminal().allText().mid(before.size());
        EXPECT_EQ(written.contains(QStringLiteral("ssh db")), c.hint) << c.name;
        EXPECT_FALSE(written.contains(QStringLiteral("ssh web"))) << c.name;
    }
    // Nothing to ask for: nothing happens.
    EXPECT_FALSE(test::waitForTask(runLink(window.get(), *container, session, {})).has_value());
}

TEST_F(SessionLinksTest, ToastAfterCloseNamesAnIncompleteRevocation)
{
    // An incomplete revocation wins over a finished one: with link "a" revoked and "b" failed with
    // "revoke_failed", the toast gives the expiry instead of reporting success. No links, or a
    // link that is still active, give no toast.
    const std::vector<std::tuple<const char*, std::vector<SessionLink>, std::optional<QString>>> cases = {
        {"no links", {}, std::nullopt},
        {"revocation failed",
         {linkOf("a", {target("db", SessionLinkState::revoked)}, SessionLinkState::revoked),
          linkOf("b", {target("web", SessionLinkState::failed, QStringLiteral("revoke_failed"))}, SessionLinkState::failed)},
         QStringLiteral("Revocation incomplete, expires at ") + hourMinuteOf(kExpiry)},
        {"revoked", {linkOf("a", {target("db", SessionLinkState::revoked)}, SessionLinkState::revoked)},
         QStringLiteral("Links revoked")},
        {"still active", {linkOf("a", {target("db", SessionLinkState::active)})}, std::nullopt},
    };
    for (const auto& [name, links, toast] : cases) {
        // Clears the toast of the previous case, which would otherwise make the cases that expect
        // none fail.
        QmToasts::dismiss();
        session->links().set(links);
        toastLinkOutcomeAfterClose(window.get(), *session);
        if (toast) {
            ASSERT_NE(QmToasts::current(), nullptr) << name;
            EXPECT_EQ(QmToasts::current()->accessibleName(), *toast) << name;
        } else {
            EXPECT_EQ(QmToasts::current(), nullptr) << name;
        }
    }
}

TEST_F(SessionLinksTest, BadgeCountsAndColoursByTheAggregateState)
{
    // The window is the parent and owns the badge, so the test never deletes it.
    auto* badge = new LinksBadge(*container, session, std::nullopt, window.get());
    badge->move(20, 20);
    const QmColors colors = tokens().colors;
    EXPECT_FALSE(badge->isVisibleTo(window.get())) << "no links";

    struct Case {
        const char* name;
        std::vector<SessionLink> links;
        bool visible;
        QString label;
        QColor color;
    };
    // The number counts active targets, not links: one link with two active targets reads "2
    // link(s)". A state in progress replaces the count, and revoking comes before installing when
    // both are present. A failed revocation keeps the badge visible at "0 link(s)", while links
    // that are all revoked hide it.
    const std::vector<Case> cases = {
        {"two active", {linkOf("a", {target("db", SessionLinkState::active), target("web", SessionLinkState::active)})},
         true, QStringLiteral("2 link(s)"), colors.success},
        {"one active, one installing",
         {linkOf("a", {target("db", SessionLinkState::active), target("web", SessionLinkState::provisioning)})}, true,
         QStringLiteral("installing"), colors.warning},
        {"one being revoked",
         {linkOf("a", {target("db", SessionLinkState::revoking), target("web", SessionLinkState::provisioning)})}, true,
         QStringLiteral("revoking"), colors.warning},
        {"only a failed revocation",
         {linkOf("a", {target("db", SessionLinkState::failed, QStringLiteral("revoke_failed"))},
                 SessionLinkState::failed)},
         true, QStringLiteral("0 link(s)"), colors.danger},
        {"all revoked", {linkOf("a", {target("db", SessionLinkState::revoked)}, SessionLinkState::revoked)}, false,
         QStringLiteral("0 link(s)"), colors.inkMuted},
    };
    for (const Case& c : cases) {
        session->links().set(c.links);
        // The checks follow the change directly, with no event loop in between, so the badge has
        // to update as soon as the links are set. isVisibleTo() asks whether the badge would show
        // along with the window, so the window's own visibility does not matter.
        EXPECT_EQ(badge->isVisibleTo(window.get()), c.visible) << c.name;
        EXPECT_EQ(badge->label(), c.label) << c.name;
        EXPECT_EQ(badge->semanticLabel(), c.label) << c.name;
        EXPECT_EQ(linkStateColor(colors, badge->aggregate()), c.color) << c.name;
    }
    EXPECT_EQ(badge->toolTip(), QStringLiteral("Link…"));
}

TEST_F(SessionLinksTest, MenuListsTargetsAndRevokesOnlyWhatIsActive)
{
    const AppLocalizations& l10n = kitL10n(window.get());
    SessionLinkTarget unpinned = target("web", SessionLinkState::active, std::nullopt, LinkMechanism::ephemeralKey);
    unpinned.hostKeyUnpinned = true;
    // Three links with five targets in all. The menu lists targets, not links, in the order they
    // are stored, and the item indexes used below depend on that order.
    session->links().set({linkOf("a", {target("db", SessionLinkState::active), unpinned}),
                         linkOf("b", {target("old", SessionLinkState::revoked)}, SessionLinkState::revoked),
                         linkOf("c", {target("cache", SessionLinkState::failed, QStringLiteral("revoke_failed")),
                                      target("mq", SessionLinkState::failed, QStringLiteral("unreachable"))},
                                SessionLinkState::failed)});
    const QmMenuItems<LinksMenuChoice> items = linksMenuItems(l10n, session->links().value());
    const QString time = hourMinuteOf(kExpiry);
    const QStringList expected = {
        QStringLiteral("db · active until ") + time,
        QStringLiteral("web · active until ") + time + QStringLiteral(" · host key not pinned"),
        QStringLiteral("old · revoked"),
        QStringLiteral("cache · failed, expires at ") + time,
        QStringLiteral("mq · failed: unreachable"),
    };
    // Five targets plus three fixed items: a separator, "Revoke all" and "Link…", eight in total.
    ASSERT_EQ(items.size(), expected.size() + 3);
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(items[i]->entry.label, expected[i]);
    }
    EXPECT_EQ(items[0]->value.action, LinksMenuChoice::Action::revoke);
    EXPECT_EQ(items[2]->value.action, LinksMenuChoice::Action::noop);
    EXPECT_EQ(items[3]->value.action, LinksMenuChoice::Action::revoke) << "a failed revocation can be retried";
    EXPECT_TRUE(items[4]->entry.danger);
    EXPECT_EQ(items[4]->value.action, LinksMenuChoice::Action::noop);
    EXPECT_FALSE(items[5].has_value()) << "a separator";
    EXPECT_EQ(items[6]->entry.label, QStringLiteral("Revoke all"));
    EXPECT_EQ(items[7]->entry.label, QStringLiteral("Link…"));

    // Revoke all, picked with the keyboard: only the link that still has an active target.
    auto* badge = new LinksBadge(*container, session, std::nullopt, window.get());
    // The badge sits in no layout, so position and size are set by hand. The click and the check
    // that the menu opens below the badge both need its real geometry.
    badge->move(20, 20);
    badge->resize(badge->sizeHint());
    clickOn(badge, {4, 4});
    QmMenuRoute* menu = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        menu = window->findChild<QmMenuRoute*>();
        return menu != nullptr;
    }));
    const QPoint listTopLeft = menu->list()->mapTo(window.get(), QPoint(0, 0));
    EXPECT_EQ(listTopLeft.y() > badge->geometry().bottom(), true) << "opens below the chip";
    // Entry 6 is "Revoke all", counted with the separator at 5. Its rectangle is in the list's
    // coordinates and has to be mapped to the window before the click.
    clickAt(menu->list()->mapTo(window.get(), menu->list()->entryRect(6).center()));
    ASSERT_TRUE(test::waitUntil([&] { return !linker->revoked.isEmpty(); }));
    // One call for link "a" as a whole covers both of its active targets. Link "c" is left out,
    // although its target "cache" offers a revocation through its own menu item.
    EXPECT_EQ(linker->revoked, QStringList{QStringLiteral("a/*")});
}

TEST_F(SessionLinksTest, SignPromptAsksAndRefusesOnceItsContextIsGone)
{
    // A widget of its own stands for the context, so the test can destroy it while the window
    // lives on. Deleting a child removes it from its parent, so the window does not delete it a
    // second time.
    auto context = std::make_unique<QWidget>(window.get());
    installAgentSignDecider(context.get(), *container);
    ASSERT_TRUE(linker->decider);
    const AgentSignPrompt prompt{QStringLiteral("build box"), QStringLiteral("db"), QStringLiteral("work key"),
                                 QStringLiteral("SHA256:abc")};
    std::optional<bool> answer;
    // The decider and the prompt are passed by value, so the coroutine owns its copies while the
    // dialog waits for an answer. The result goes through the pointer and is empty until then.
    [](SessionLinker::SignDecider decider, AgentSignPrompt p, std::optional<bool>* out) -> QCoro::Task<> {
        *out = co_await decider(p);
    }(linker->decider, prompt, &answer);
    QmButton* allow = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QmButton* button : window->findChildren<QmButton*>()) {
            allow = button->label() == QStringLiteral("Allow") ? button : allow;
        }
        return allow != nullptr;
    }));
    bool bodyShown = false;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        bodyShown = bodyShown
                    || label->text() == QStringLiteral("build box asks for a signature with the key work key (SHA256:abc) for db.");
    }
    EXPECT_TRUE(bodyShown);
    clickOn(allow, {10, 10});
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);

    // The decider stays installed in the linker after its context is gone. It must then answer no
    // by itself, without opening a dialog that nobody could place.
    context.reset();
    EXPECT_FALSE(test::waitForTask(linker->decider(prompt)));
    EXPECT_EQ(window->findChild<QmDialogRoute*>(), nullptr);
}

// The sheet, the badge and its menu at three widths in two themes, for review by eye.
TEST_F(SessionLinksTest, Screenshots)
{
    addHost(QStringLiteral("h-db"), QStringLiteral("db primary"), QStringLiteral("10.0.4.20"));
    addHost(QStringLiteral("h-web"), QStringLiteral("web front with a rather long label that must be cut"),
            QStringLiteral("web-front-01.internal.example"));
    addHost(QStringLiteral("h-new"), QStringLiteral("fresh box"), QStringLiteral("10.0.4.99"));
    linker->plans.insert(QStringLiteral("h-db"), {QStringLiteral("db-primary"), LinkMechanism::agent, std::nullopt});
    linker->plans.insert(QStringLiteral("h-web"), {QStringLiteral("web"), LinkMechanism::ephemeralKey, std::nullopt});
    linker->plans.insert(QStringLiteral("h-new"),
                         {QStringLiteral("fresh-box"), std::nullopt, QStringLiteral("target_not_verified")});
    // One active, one installing and one failed target, so the menu pictures show several kinds of
    // entry at once.
    session->links().set({linkOf("a", {target("db", SessionLinkState::active),
                                      target("web", SessionLinkState::provisioning, std::nullopt,
                                             LinkMechanism::ephemeralKey)}),
                         linkOf("c", {target("cache", SessionLinkState::failed, QStringLiteral("revoke_failed"))},
                                SessionLinkState::failed)});
    // Lies under the directory the test is run from. The images are not compared with anything;
    // the test fails only if a step or a save does.
    const QDir out(QDir::current().filePath(QStringLiteral("session_link_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    const std::vector<std::pair<const char*, const char*>> themes = {{"graphite", "dark"}, {"papier", "light"}};
    const std::vector<std::pair<const char*, QSize>> widths = {
        {"wide", {1280, 760}}, {"medium", {820, 700}}, {"narrow", {420, 760}}};
    for (const auto& [theme, themeName] : themes) {
        for (const auto& [widthName, size] : widths) {
            // Each of the six rounds, two themes by three widths, gets a new window. The header
            // and badge are created again as its children, and the sheet is opened in it.
            makeWindow(test::kitTheme(theme), size);
            window->setAutoFillBackground(true);
            auto* header = new QWidget(window.get());
            auto* row = new QHBoxLayout(header);
            row->setContentsMargins(12, 8, 12, 8);
            auto* badge = new LinksBadge(*container, session, std::nullopt, header);
            row->addWidget(badge);
            row->addStretch(1);
            header->setGeometry(0, 0, size.width(), 36);
            header->show();

            std::optional<std::optional<SessionLink>> result;
            LinkSheet* sheet = openSheet(&result);
            ASSERT_NE(sheet, nullptr);
            clickOn(sheet->row(1), {40, 20});
            clickOn(sheet->row(3), {40, 20});
            // The upper-case letter makes the alias invalid, so the picture shows the sheet with a
            // refused alias. Rows are device, db primary, fresh box and web front, which puts the
            // long label in row 3.
            sheet->setAlias(3, QStringLiteral("Web"));
            ASSERT_TRUE(test::waitForAnimations(*window));
            const QString base = QStringLiteral("%1_%2").arg(QString::fromLatin1(widthName), QString::fromLatin1(themeName));
            ASSERT_TRUE(window->grab().save(out.filePath(QStringLiteral("sheet_") + base + QStringLiteral(".png"))));
            const auto* close = sheet->findChild<QmSheetHeader*>()->closeButton();
            clickOn(close, {5, 5});
            // The sheet has to be closed before the round ends, because its coroutine writes into
            // the local result. It also has to be out of the way before the badge behind it can be
            // clicked.
            ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
            ASSERT_TRUE(test::waitForAnimations(*window));

            clickOn(badge, {4, 4});
            ASSERT_TRUE(test::waitUntil([&] { return window->findChild<QmMenuRoute*>() != nullptr; }));
            // Without this wait the picture could catch the menu halfway through its opening
            // animation.
            ASSERT_TRUE(test::waitForAnimations(*window));
            ASSERT_TRUE(window->grab().save(out.filePath(QStringLiteral("menu_") + base + QStringLiteral(".png"))));
            // Closes the menu before the next round replaces the window.
            press(Qt::Key_Escape);
            ASSERT_TRUE(test::waitForAnimations(*window));
        }
    }
}

} // namespace
} // namespace qm

// The CLI machines page, a machine's detail view and journal, the settings block and the CLI
// confirmations, against the relay-machines client and the fake account server over HTTP.

#include "cli_fixture.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "l10n/generated/app_localizations.h"
#include "relay/cli_confirmations.h"
#include "support/outside_names.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_pull_area.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/cli/cli_confirmations_host.h"
#include "ui/screens/cli/cli_fact_row.h"
#include "ui/screens/cli/cli_machine_detail.h"
#include "ui/screens/cli/cli_machine_texts.h"
#include "ui/screens/cli/relay_log_panel.h"
#include "ui/screens/cli/relay_machines_section.h"
#include "ui/screens/cli/relay_policy_editor.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <memory>

namespace qm::test {
namespace {


// Adds an export saver that writes to a temporary directory, plus helpers that pair a machine,
// open the page and answer a dialog. The helpers leave the paired machine under the id "act-1",
// which the widget names in the tests contain.
class CliMachinesTest : public CliScreensTest {
protected:
    void SetUp() override
    {
        CliScreensTest::SetUp();
        extra = {relayFileSaverProvider.overrideWithValue([this](QString name, QByteArray bytes) -> QCoro::Task<bool> {
            // The name is recorded before the write, so a non-empty savedName shows that the saver
            // was called, not that it succeeded. The result is true only if the file opened and
            // all bytes were written; a short write counts as failure.
            savedName = name;
            QFile file(saveDir.filePath(name));
            const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
            co_return ok;
        })};
        // The base SetUp has already built a container without the saver, so it is replaced here
        // before a test opens anything.
        restartWithSaver();
    }

    // Copies the overrides instead of moving them, so `extra` stays whole for another call. Unlike
    // start(), it doesn't override the local preferences provider.
    void restartWithSaver()
    {
        container.reset();
        EngineServices services = bundleWith(device.vault);
        services.account = device.account;
        services.relayMachines = client;
        services.cliConfirmations = &CliConfirmationsController::make;
        std::vector<providers::Override> overrides{engineProvider.overrideWithValue(services)};
        for (const auto& o : extra) {
            overrides.push_back(o);
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
    }

    // Pairs "build box" through the client, then gives it two running sessions.
    void pair()
    {
        addActivation();
        const RelayActivationInfo info = waitForTask(client->lookupActivation(QStringLiteral("ABCD-EFGH")));
        CliPolicyData policy;
        // Grants the hosts scope alone, although the activation asked for hosts and snippets. The
        // code comes from the server because SetUp turned on TOTP for this account.
        waitForTask(client->approveActivation(info, CliAccess::full, std::nullopt, policy, {CliScope::hosts},
                                              CliTotpFactor{server.totpCode(kEmail)}));
        // Edits the server's own record behind the client's back. A list loaded earlier doesn't
        // know about these sessions until something reloads it.
        Json& machine = server.relay.machines[info.id].machine;
        machine["online"] = true;
        machine["sessions"] = Json::array({Json{{"id", "s1"}, {"kind", "run"}, {"command", "uptime"}},
                                           Json{{"id", "s2"}, {"kind", "shell"}}});
    }

    void openPage(std::optional<QString> code = std::nullopt)
    {
        // The lambda captures nothing and gets its state as parameters, because parameters are
        // kept in the coroutine frame while captures would die with the lambda when openPage
        // returns. The task isn't awaited: it stays suspended until the page closes.
        auto task = [](QWidget* context, providers::ProviderContainer* c, std::optional<QString> initial,
                       std::shared_ptr<bool> closed) -> QCoro::Task<> {
            co_await openCliMachinesPage(context, *c, std::move(initial));
            *closed = true;
        };
        // A fresh flag for each page, shared with its coroutine. An earlier page that finishes
        // late sets its own flag, and the write stays valid even after the fixture has let go of
        // it.
        pageClosed = std::make_shared<bool>(false);
        task(window.get(), container.get(), std::move(code), pageClosed);
        ASSERT_NE(find(QStringLiteral("cli-machines-page")), nullptr);
    }

    // Answers the confirmQm on top.
    void answerTop(bool yes)
    {
        ASSERT_TRUE(waitUntil([&] { return !routes().isEmpty(); }));
        // Hands the answer over as the result of the last route without pressing a button, so the
        // dialog's own buttons aren't exercised here.
        routes().last()->pop(yes);
    }

    // Kept as a member so that restartWithSaver can apply the same overrides to each container it
    // builds.
    std::vector<providers::Override> extra;
    QTemporaryDir saveDir;
    QString savedName;
    std::shared_ptr<bool> pageClosed = std::make_shared<bool>(false);
};

// One machine goes through rename, expiry, ending sessions and revoking. Each step waits for the
// server's record and, where a later step needs it, for the page to redraw from the reloaded list.
TEST_F(CliMachinesTest, TheWidePageShowsTheFirstMachineAndRunsItsActions)
{
    pair();
    window->resize(1100, 900);
    openPage();
    auto* detail = find(QStringLiteral("cli-detail-act-1"));
    ASSERT_NE(detail, nullptr) << "wide: the first machine's detail without a selection";
    EXPECT_TRUE(find<QmInteractive>(QStringLiteral("relay-machine-act-1"))->isSelected());
    // The 2 is the count of sessions that pair() wrote into the server's record.
    EXPECT_EQ(find<QmButton>(QStringLiteral("relay-end-all-sessions"))->label(), QStringLiteral("End all sessions (2)"));
    EXPECT_NE(find(QStringLiteral("cli-fact-platform")), nullptr);
    EXPECT_NE(find(QStringLiteral("cli-fact-last-seen")), nullptr);
    EXPECT_NE(find(QStringLiteral("cli-fact-expiry")), nullptr);
    // The short timeout is enough because the detail is already on screen and its other rows have
    // been found.
    EXPECT_TRUE(gone(QStringLiteral("cli-fact-version"), 100)) << "an unknown value has no row";
    EXPECT_TRUE(gone(QStringLiteral("cli-fact-hostname"), 100));

    // Rename: trimmed; the same name sends nothing.
    press(find<QmLinkButton>(QStringLiteral("relay-rename-act-1")));
    auto* field = find<QmTextField>(QStringLiteral("relay-rename-field"));
    field->controller()->setText(QStringLiteral("  build box "));
    press(find<QmButton>(QStringLiteral("relay-rename-save")));
    // Nothing signals that a request was not sent, so the test gives one time to arrive before it
    // counts. "  build box " trims to the current name, hence zero PATCH requests.
    QTest::qWait(100);
    EXPECT_EQ(server.count("PATCH", QStringLiteral("/relay-machines/act-1")), 0);
    // The dialog is opened anew, since saving the unchanged name closed it. This time "  ci runner
    // " must arrive as "ci runner".
    press(find<QmLinkButton>(QStringLiteral("relay-rename-act-1")));
    find<QmTextField>(QStringLiteral("relay-rename-field"))->controller()->setText(QStringLiteral("  ci runner "));
    press(find<QmButton>(QStringLiteral("relay-rename-save")));
    ASSERT_TRUE(waitUntil([&] { return server.relay.machines[QStringLiteral("act-1")].machine["name"] == "ci runner"; }));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Machine renamed."); }));
    // The page is drawn again from the reloaded list.
    ASSERT_TRUE(waitUntil([&] {
        auto* row = find<QmInteractive>(QStringLiteral("relay-machine-act-1"), 100);
        return row != nullptr && row->semanticLabel().startsWith(QStringLiteral("ci runner"));
    }));

    // A new expiry starts at 90 days.
    press(find<QmLinkButton>(QStringLiteral("relay-expiry-act-1")));
    // Saved without touching the dialog, so the default is what reaches the server.
    press(find<QmButton>(QStringLiteral("relay-expiry-save")));
    ASSERT_TRUE(waitUntil([&] { return server.relay.machines[QStringLiteral("act-1")].machine["expires_at"].is_string(); }));
    const auto expiry = json::parseTime(jsonString(server.relay.machines[QStringLiteral("act-1")].machine["expires_at"]));
    // 90 days are 2160 hours. The cast drops the fraction, so an expiry set a second ago measures
    // 2159 hours; the tolerance of 1 covers that.
    EXPECT_NEAR(std::chrono::duration_cast<std::chrono::hours>(*expiry - nowUtc()).count(), 90 * 24, 1);

    // The page shows the reloaded record.
    ASSERT_TRUE(waitUntil([&] {
        auto* row = find<CliFactRow>(QStringLiteral("cli-fact-expiry"), 100);
        return row != nullptr && row->value().startsWith(QStringLiteral("Expires on"));
    }));
    // Ending one session asks nothing.
    press(find<QmButton>(QStringLiteral("cli-session-end-s1")));
    // Goes from two sessions to one with no answerTop in between, which shows that no question
    // stood in the way.
    ASSERT_TRUE(waitUntil([&] { return server.relay.machines[QStringLiteral("act-1")].machine["sessions"].size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return toastText() == english()->cliSessionEnded(); }));

    // Ending all asks with the count first.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("cli-session-end-s1"), 100) == nullptr; }));
    // Pressed only after the row of s1 has vanished, so the button belongs to the view drawn from
    // the reloaded list and not to one about to be replaced.
    press(find<QmButton>(QStringLiteral("cli-sessions-end-all-act-1")));
    answerTop(true);
    ASSERT_TRUE(waitUntil([&] { return server.relay.machines[QStringLiteral("act-1")].machine["sessions"].empty(); }));
    ASSERT_NE(find(QStringLiteral("cli-no-session")), nullptr);

    // Revoke asks, then the machine is gone and the page says to choose one.
    press(find<QmButton>(QStringLiteral("relay-revoke-act-1")));
    // Without this answer the machine would stay on the server, and the next wait would time out.
    answerTop(true);
    ASSERT_TRUE(waitUntil([&] { return server.relay.machines.empty(); }));
    ASSERT_NE(find(QStringLiteral("relay-no-machine")), nullptr);
    ASSERT_NE(find(QStringLiteral("cli-select-machine")), nullptr);
    // With no machine left there is nothing to revoke, so the button for all of them goes too.
    EXPECT_TRUE(gone(QStringLiteral("relay-revoke-all"), 100));
}

// The first load must be over before the reload starts; otherwise its own note could be mistaken
// for that of the second.
TEST_F(CliMachinesTest, EveryReloadShowsTheLoadingNoteOverTheLastList)
{
    pair();
    window->resize(1100, 900);
    openPage();
    // Looks once and doesn't wait as find() does, because the note is short-lived and could vanish
    // during a wait. Deferred deletions run first, so a note already replaced isn't counted.
    const auto loadingNote = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChild<QWidget*>(QStringLiteral("cli-machines-loading"));
    };
    ASSERT_TRUE(waitUntil([&] { return find<QmInteractive>(QStringLiteral("relay-machine-act-1"), 100) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return loadingNote() == nullptr; }));

    // The two checks that follow run before the event loop turns again, so the reload can't have
    // finished yet. That is why they use findChild directly and not the polling find().
    container->invalidate(relayMachinesProvider);
    EXPECT_NE(loadingNote(), nullptr) << "the second load says so too";
    EXPECT_NE(window->findChild<QmInteractive*>(QStringLiteral("relay-machine-act-1")), nullptr) << "over the last list";
    EXPECT_TRUE(waitUntil([&] { return loadingNote() == nullptr; }));
}

// A load after signing in again is a first load: the loading note alone, not the note over the
// empty list of the signed-out account.
TEST_F(CliMachinesTest, SigningInAgainShowsTheLoadingNoteAlone)
{
    window->resize(1100, 900);
    // No machine is paired in this test, so a finished load shows the empty list. That makes the
    // empty list under a running load easy to tell apart.
    openPage();
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("relay-no-machine"), 100) != nullptr; }));
    waitForTask(device.account->signOut(false));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("relay-sign-in"), 100) != nullptr; }));
    // What the page shows while the list loads, looked at as the load starts (the page heard it
    // first); a replaced view has lost its name by then.
    bool sawLoading = false;
    // Both flags only go from false to true, so a state seen in any one notification is remembered
    // until the checks at the end.
    bool sawEmptyList = false;
    auto watching = container->listen(relayMachinesProvider, [&](const auto&, const auto& next) {
        // Loading states reported while the account isn't signed in are left out; the test is
        // about the load that follows the new sign-in.
        if (next.isLoading() && container->read(accountStatusProvider) == AccountStatus::signedIn) {
            sawLoading = sawLoading || window->findChild<QWidget*>(QStringLiteral("cli-machines-loading")) != nullptr;
            sawEmptyList = sawEmptyList || window->findChild<QWidget*>(QStringLiteral("relay-no-machine")) != nullptr;
        }
    });
    waitForTask(device.vault->unlock(kPassword)); // the sign-out locked it
    // The account has TOTP on since SetUp, so signing in again takes a current code besides the
    // password.
    waitForTask(device.account->signIn(kEmail, kPassword, server.totpCode(kEmail)));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("relay-no-machine"), 100) != nullptr; }));
    EXPECT_TRUE(sawLoading);
    EXPECT_FALSE(sawEmptyList) << "no empty list under the first load";
}

// Pulling the list down past its top reloads it: two wheel notches up at the top (one is not a
// pull, nor is scrolling down), a touchpad's pixels, and a touch drag that overshoots the top.
TEST_F(CliMachinesTest, PullingTheListDownPastItsTopReloadsIt)
{
    pair();
    window->resize(500, 800);
    openPage();
    ASSERT_TRUE(waitUntil([&] { return find<QmInteractive>(QStringLiteral("relay-machine-act-1"), 100) != nullptr; }));
    // Counts what reached the server, so a reload that the page merely displays wouldn't pass.
    const auto loads = [&] { return server.count("GET", QStringLiteral("/relay-machines")); };
    // Looked up anew at each use, since a reload may replace the scroll area and leave a kept
    // pointer dangling.
    const auto area = [&] { return find<QmPullArea>(QStringLiteral("cli-machines-scroll")); };
    ASSERT_TRUE(waitUntil([&] { return area() != nullptr && loads() >= 1; }));
    // The count must match exactly, so two reloads for one pull fail as well. Waiting for the
    // loading note to go ensures that the next gesture meets a page at rest.
    const auto settled = [&](int count) {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return loads() == count && window->findChild<QWidget*>(QStringLiteral("cli-machines-loading")) == nullptr;
        });
    };
    ASSERT_TRUE(settled(loads()));
    // Sent straight to the viewport and handled before the call returns. Without a pixel delta the
    // event looks like a mouse wheel, with one like a touchpad.
    const auto wheel = [&](QPoint angle, QPoint pixels = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        QWidget* viewport = area()->viewport();
        const QPointF at(viewport->width() / 2.0, 20);
        QWheelEvent event(at, viewport->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(viewport, &event);
    };
    // Lasts longer than the gap constant of the pull area, so notches of one case aren't added to
    // those of the next.
    const auto pause = [] { QTest::qWait(QmPullArea::kWheelGapMs + 100); };

    // Angles and pixels are paired by index. A case with no pixels sends a null pixel delta for
    // each step.
    struct Case {
        const char* what;
        std::vector<QPoint> angles;
        std::vector<QPoint> pixels;
        bool reloads;
    };
    // An angle of 120 is one notch of an ordinary mouse wheel. The touchpad case adds up to an
    // angle of 90, less than the single notch that does nothing, so it is the 90 pixels that make
    // it a pull. Four notches still expect one reload, not two.
    const Case cases[] = {
        {"one notch up", {{0, 120}}, {}, false},
        {"two notches down", {{0, -120}, {0, -120}}, {}, false},
        {"two notches up", {{0, 120}, {0, 120}}, {}, true},
        {"four notches up: one pull", {{0, 120}, {0, 120}, {0, 120}, {0, 120}}, {}, true},
        {"a touchpad past the top", {{0, 30}, {0, 30}, {0, 30}}, {{0, 30}, {0, 30}, {0, 30}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = loads();
        for (size_t i = 0; i < c.angles.size(); ++i) {
            wheel(c.angles[i], i < c.pixels.size() ? c.pixels[i] : QPoint());
        }
        if (c.reloads) {
            EXPECT_TRUE(settled(before + 1));
            EXPECT_NE(find<QmInteractive>(QStringLiteral("relay-machine-act-1")), nullptr);
        } else {
            // A reload that must not happen can't be awaited, so the test allows it 200 ms to show
            // up.
            QTest::qWait(200);
            EXPECT_EQ(loads(), before);
        }
        pause();
    }

    // A finger drags the list down from its top.
    const int before = loads();
    // The test owns the device it makes.
    const std::unique_ptr<QPointingDevice> touchDevice(QTest::createTouchDevice());
    QPointingDevice* touch = touchDevice.get();
    // A QPointer turns null when the widget is deleted, which lets the loop notice a list rebuilt
    // in the middle of the drag. A plain pointer would dangle.
    QPointer<QWidget> viewport = area()->viewport();
    QPoint at(viewport->width() / 2, 30);
    // The temporary sequence sends its event when it is destroyed at the end of the statement, so
    // the press, the moves and the release arrive one by one.
    QTest::touchEvent(viewport, touch).press(0, at, viewport);
    for (int step = 0; step < 12; ++step) {
        QTest::qWait(20);
        // Twelve steps of 25 pixels take the finger from y = 30 to y = 330.
        at += QPoint(0, 25);
        QTest::touchEvent(viewport, touch).move(0, at, viewport);
        ASSERT_TRUE(viewport) << "nothing reloads under the finger";
    }
    // The drag is already long enough to reload, as the release below proves, so an unchanged
    // count here shows that the release is what triggers it.
    EXPECT_EQ(loads(), before) << "not before the finger lets go";
    QTest::touchEvent(viewport, touch).release(0, at, viewport);
    EXPECT_TRUE(settled(before + 1)) << "a touch pull reloads too";
}

// Revokes a machine twice: alone from the narrow detail page, then through the button for all
// machines.
TEST_F(CliMachinesTest, RevokeAllWaitsForTheCheckboxAndTheNarrowPageSaysTheMachineIsGone)
{
    pair();
    window->resize(500, 800);
    openPage();
    EXPECT_TRUE(gone(QStringLiteral("cli-detail-act-1"), 100)) << "narrow: the list alone";
    // In a narrow window a press on the row opens the detail as a page of its own, over the list.
    press(find<QmInteractive>(QStringLiteral("relay-machine-act-1")));
    ASSERT_NE(find(QStringLiteral("cli-machine-detail-page")), nullptr);
    press(find<QmButton>(QStringLiteral("relay-revoke-act-1")));
    answerTop(true);
    ASSERT_NE(find(QStringLiteral("cli-machine-gone"), 10000), nullptr);
    // Closes the detail and the list together, so the second half starts on a new page.
    closeRoutes();

    // Pairing can be repeated with the same code and id, as the first machine has just been
    // revoked.
    pair();
    openPage();
    press(find<QmButton>(QStringLiteral("relay-revoke-all")));
    auto* confirm = find<QmButton>(QStringLiteral("cli-revoke-all-confirm"));
    EXPECT_FALSE(confirm->isEnabledButton());
    auto* understood = find<QmCheckbox>(QStringLiteral("cli-revoke-all-understood"));
    // Ticked, unticked and ticked again: the confirm button must follow the current state of the
    // box, not merely the first press.
    press(understood);
    EXPECT_TRUE(confirm->isEnabledButton());
    press(understood);
    EXPECT_FALSE(confirm->isEnabledButton()) << "unticking disables it again";
    press(understood);
    press(confirm);
    ASSERT_TRUE(waitUntil([&] { return server.relay.machines.empty(); }));
    ASSERT_TRUE(waitUntil([&] { return toastText() == english()->cliRevokedAll(); }));
}

// Checks both sides of the limit: 840 pixels still give two panes, 839 the list alone. The page is
// closed and opened again between the sizes, so a resize of an open page isn't covered.
TEST_F(CliMachinesTest, TheWideLayoutStartsAt840Pixels)
{
    pair();
    window->resize(840, 700);
    openPage();
    ASSERT_NE(find(QStringLiteral("cli-detail-act-1")), nullptr);
    closeRoutes();
    window->resize(839, 700);
    openPage();
    ASSERT_NE(find(QStringLiteral("relay-machine-act-1")), nullptr);
    EXPECT_TRUE(gone(QStringLiteral("cli-detail-act-1"), 200));
    // The narrow list marks no row, whereas the wide one selects the first machine by itself.
    EXPECT_FALSE(find<QmInteractive>(QStringLiteral("relay-machine-act-1"))->isSelected());
}

// Covers a code passed in when the page opens, then the settings block with no machine, with one
// machine, and without the relay service.
TEST_F(CliMachinesTest, AnActivationCodeOpensThePairingDialogOnceAndTheSectionFollowsTheAccount)
{
    addActivation();
    // Given in lower case while the server holds "ABCD-EFGH". The dialog must find it all the
    // same, with a single lookup request.
    openPage(QStringLiteral("abcd-efgh"));
    ASSERT_NE(find(QStringLiteral("relay-warning")), nullptr);
    EXPECT_EQ(server.count("POST", QStringLiteral("/relay-machines/activations/lookup")), 1);
    closeRoutes();

    auto* section = new RelayMachinesSection(*container, window.get());
    section->setGeometry(0, 0, 600, 300);
    section->show();
    ASSERT_NE(find(QStringLiteral("cli-open-page")), nullptr);
    EXPECT_TRUE(gone(QStringLiteral("cli-summary"), 100)) << "no machine yet";
    pair();
    // pair() changed the server after the block had loaded its list, so the provider has to be
    // told to load again.
    container->invalidate(relayMachinesProvider);
    auto* summary = find<QLabel>(QStringLiteral("cli-summary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text(), QStringLiteral("1 machine, 1 online"));
    // Deleted before the container it refers to is replaced below.
    delete section;

    // Without the service the block takes no room.
    EngineServices services = bundleWith(device.vault);
    // The relay machines service is left unset on purpose; the rest matches the usual setup.
    services.account = device.account;
    services.cliConfirmations = &CliConfirmationsController::make;
    container = std::make_unique<providers::ProviderContainer>(
        std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
    auto* empty = new RelayMachinesSection(*container, window.get());
    EXPECT_FALSE(empty->isVisibleTo(window.get()));
    delete empty;
}

// Puts 150 entries on the server, more than one page holds, and follows them through paging,
// filters, search and export.
TEST_F(CliMachinesTest, TheJournalPagesFiltersSearchesAndExportsTheWholeLog)
{
    pair();
    const UtcTime base = *parseIsoTime(u"2026-03-01T10:00:00Z");
    // Entries run from new to old, one minute apart: e0 is at 10:00 and e149 at 07:31. The
    // decision repeats every four entries, which fixes the counts the filters are checked against.
    for (int i = 0; i < 150; ++i) {
        Json e{{"id", "e" + std::to_string(i)},
               {"at", formatIsoUtc(base - std::chrono::minutes(i)).toStdString()},
               {"tool", i % 2 ? "run_command" : "run_snippet"},
               {"decision", i % 4 == 0 ? "allowed" : i % 4 == 1 ? "denied" : i % 4 == 2 ? "confirmed" : "refused"},
               {"host_id", "h-" + std::to_string(i)},
               {"command", "echo " + std::to_string(i)}};
        if (i == 2) {
            // U+202E turns the direction of the text after it, so an unmarked command could read
            // differently from what runs.
            e["command"] = "echo hello \u202e#; touch X";
        }
        // The one entry with a host label, a rule and a duration, so a search that hits any of
        // these must give e3 alone.
        if (i == 3) {
            e["host_label"] = "web-front";
            e["rule"] = "deploy *";
            e["duration_ms"] = 9999;
        }
        server.relay.log.push_back(e);
    }
    RelayMachine machine;
    // Keeps the last machine of the list; pair() made exactly one.
    for (const auto& m : waitForTask(client->machines())) {
        machine = m;
    }
    window->resize(900, 900);
    auto* panel = new RelayLogPanel(*container, machine, window.get());
    panel->setGeometry(0, 0, 600, 900);
    panel->show();
    ASSERT_TRUE(waitUntil([&] { return !panel->loading(); }));
    // The first page brings 100 of the 150 entries.
    EXPECT_EQ(panel->entries().size(), 100u);
    // A row shows the command that ran, the override marked instead of turning the text.
    QWidget* marked = find(QStringLiteral("relay-log-e2"));
    ASSERT_NE(marked, nullptr);
    // The accessible name leaves the override out, while the visible label shows U+FFFD in its
    // place. This entry has no host label, so its host id stands in front.
    EXPECT_EQ(marked->accessibleName(), QStringLiteral("h-2 echo hello #; touch X"));
    QStringList texts;
    for (auto* label : marked->findChildren<QmClampedLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("echo hello \uFFFD#; touch X"))) << texts.join(QLatin1Char('|')).toStdString();
    press(find<QmButton>(QStringLiteral("relay-log-more")));
    ASSERT_TRUE(waitUntil([&] { return panel->entries().size() == 150u && !panel->loading(); }));
    // The first request has no upper time limit. The second asks for entries up to the time of the
    // oldest one loaded, entry 99, which is 08:21.
    const auto pages = server.requestsTo("GET", QStringLiteral("/relay-machines/act-1/log"));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_FALSE(pages[0].query.hasQueryItem(QStringLiteral("to")));
    EXPECT_EQ(json::parseTime(pages[1].query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded)),
              panel->entries()[99].at);
    EXPECT_TRUE(gone(QStringLiteral("relay-log-more"), 100)) << "the last page offers nothing older";

    panel->setFilter(CliLogFilter::refused);
    // Denied and refused both count here: these are the odd entries, 75 of 150. The even ones,
    // allowed or confirmed, make up the 75 that ran.
    EXPECT_EQ(panel->shownIds().size(), 75);
    panel->setFilter(CliLogFilter::ran);
    EXPECT_EQ(panel->shownIds().size(), 75);
    panel->setFilter(CliLogFilter::all);
    // Surrounding spaces and letter case don't matter: this finds "web-front".
    panel->query()->setText(QStringLiteral("  WEB-front "));
    EXPECT_EQ(panel->shownIds(), QStringList{QStringLiteral("e3")}) << "the host label is searched";
    // Eleven entries have a host id containing this text, h-4 and h-40 to h-49, so an empty result
    // shows that ids are left out of the search.
    panel->query()->setText(QStringLiteral("h-4"));
    EXPECT_TRUE(panel->shownIds().isEmpty()) << "the host id is not";
    panel->query()->setText(QStringLiteral("deploy"));
    EXPECT_EQ(panel->shownIds(), QStringList{QStringLiteral("e3")}) << "the rule is";
    // A query of spaces alone trims to nothing and filters nothing.
    panel->query()->setText(QStringLiteral("   "));
    EXPECT_EQ(panel->shownIds().size(), 150);

    // Contains a character outside ASCII, so a wrong conversion on the way to the file would show
    // in the byte comparison.
    const QByteArray csv = "at,tool,decision,command\n2026-03-01T10:00:00Z,run_snippet,allowed,é\n";
    server.inject(QStringLiteral("/relay-machines/act-1/log"), FakeAccountFault::raw(200, csv, "text/csv"));
    press(find<QmButton>(QStringLiteral("relay-log-export")));
    // Both conditions are needed: the name is set at the start of the save, before the bytes are
    // written, and the panel stops exporting at its end.
    ASSERT_TRUE(waitUntil([&] { return !savedName.isEmpty() && !panel->exporting(); }));
    // The space in "build box" becomes a hyphen in the file name, and the date is the local day of
    // the export.
    EXPECT_EQ(savedName, QStringLiteral("quillmere-cli-build-box-") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                             + QStringLiteral(".csv"));
    QFile file(saveDir.filePath(savedName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), csv);
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Journal exported."); }));
    // The export uses the same path as the paging and is told apart by its format parameter.
    const auto exportRequest = server.requestsTo("GET", QStringLiteral("/relay-machines/act-1/log")).back();
    EXPECT_EQ(exportRequest.query.queryItemValue(QStringLiteral("format")), QStringLiteral("csv"));
    delete panel;

    // The number of decimals depends on the milliseconds, not on the rounded result. 9999 is below
    // ten seconds, keeps two decimals and rounds up to 10.00; 10000 gets one decimal.
    EXPECT_EQ(cliLogDurationText(*english(), 9999), QStringLiteral("10.00 s"));
    EXPECT_EQ(cliLogDurationText(*english(), 10000), QStringLiteral("10.0 s"));
    EXPECT_EQ(cliLogDurationText(*english(), 1234), QStringLiteral("1.23 s"));
}

TEST_F(CliMachinesTest, AnEmptyJournalSaysSoAndPolicyLinesNameFourHosts)
{
    pair();
    RelayMachine machine = waitForTask(client->machines()).front();
    auto* panel = new RelayLogPanel(*container, machine, window.get());
    panel->setGeometry(0, 0, 600, 600);
    panel->show();
    auto* empty = find<QLabel>(QStringLiteral("relay-log-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("No entry yet."));
    delete panel;

    // The policy ends up with h0, h1, h2, missing, h4 and h5. The vault holds h0 to h4, so
    // "missing" and h5 have no host behind them.
    CliPolicyData policy;
    for (int i = 0; i < 6; ++i) {
        const QString id = QStringLiteral("h%1").arg(i);
        if (i < 5) {
            put(host(id, QStringLiteral("host%1").arg(i)));
        }
        policy.hostIds << (i == 3 ? QStringLiteral("missing") : id);
    }
    // Access and scopes are passed back as they were, so the policy is the one thing that changes.
    waitForTask(client->updateScope(machine, machine.access, policy, machine.scopes));
    const QStringList lines = cliPolicyLines(*english(), *container, machine);
    ASSERT_EQ(lines.size(), 2);
    // The count covers all six ids, but only the first four are named. An id without a host in the
    // vault appears as the id itself; h4 and h5 are covered by the count alone.
    EXPECT_EQ(lines[0], QStringLiteral("6 hosts: host0, host1, host2, missing"));
    EXPECT_EQ(lines[1], QStringLiteral("No command rule"));
}

// Adds the pending confirmations of the relay and the host widget that asks about them. The tests
// delete that host themselves, before the fixture tears down the container it refers to.
class CliConfirmationsTest : public CliMachinesTest {
protected:
    // The expiry is relative to the present, so a negative number gives a confirmation that has
    // already run out. Without a reason the field is left out altogether, not sent as null.
    Json confirmation(const char* id, int expiresInSeconds, const char* reason = nullptr)
    {
        Json c{{"id", id},
               {"machine", Json{{"name", "build box"}}},
               {"host_label", "web"},
               {"command", "rm -rf /srv/old"},
               {"expires_at", formatIsoUtc(nowUtc() + std::chrono::seconds(expiresInSeconds)).toStdString()}};
        if (reason) {
            c["reason"] = reason;
        }
        return c;
    }

    // The confirmations host over a wide window, as the shell shows it; the test deletes it.
    CliConfirmationsHost* showHost(CliPresenceGate gate = {})
    {
        window->resize(900, 700);
        // An empty gate offers no system check, so allowing a command leads to the master password
        // dialog.
        auto* host = new CliConfirmationsHost(*container, new QWidget, std::move(gate), window.get());
        // The window doesn't lay this widget out, so it is given the full area by hand.
        host->setGeometry(window->rect());
        host->show();
        return host;
    }
};

// Follows two live confirmations through the queue: the first is allowed with a password, the
// second refused without one.
TEST_F(CliConfirmationsTest, AllowingNeedsTheMasterPasswordAndTheNextOneFollows)
{
    // The third ran out five seconds ago, so two of the three are expected to be pending.
    server.relay.confirmations = {confirmation("c1", 120, "rm -rf"), confirmation("c2", 120), confirmation("old", -5)};
    auto* host = showHost();
    auto* sheet = find<CliConfirmationSheet>(QStringLiteral("cli-confirm"), 10000);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(labelText(find(QStringLiteral("cli-confirm-title"))), QStringLiteral("Machine build box wants to run on web:"));
    EXPECT_EQ(find(QStringLiteral("cli-confirm-command"))->accessibleName(), QStringLiteral("rm -rf /srv/old"));
    EXPECT_EQ(container->read(cliConfirmationsProvider)->pending().value().size(), 2u) << "an expired one is never kept";

    press(find<QmButton>(QStringLiteral("cli-confirm-allow")));
    provePresenceWithPassword(QStringLiteral("approve:c1"));

    // The second one at once; refusing asks for nothing.
    ASSERT_TRUE(waitUntil([&] {
        // Both sheets have the same object name, so only the pointer tells the second from the
        // first. The old pointer is compared, never followed.
        auto* next = find<CliConfirmationSheet>(QStringLiteral("cli-confirm"), 100);
        return next != nullptr && next != sheet;
    }));
    press(find<QmButton>(QStringLiteral("cli-confirm-deny")));
    // The list still holds "approve:c1", so the refusal makes it two entries long.
    ASSERT_TRUE(waitUntil([&] { return server.relay.answeredConfirmations.size() == 2; }));
    EXPECT_EQ(server.relay.answeredConfirmations.last(), QStringLiteral("deny:c2"));
    ASSERT_TRUE(gone(QStringLiteral("cli-confirm")));
    delete host;
}

TEST_F(CliConfirmationsTest, TheSheetShowsTheCommandThatRunsWithItsHiddenCharactersMarked)
{
    Json c = confirmation("c1", 120);
    // Two characters that don't show by themselves: a direction override in the middle and a
    // carriage return at the end.
    c["command"] = "echo hello \u202e#; touch X\r";
    server.relay.confirmations = {c};
    window->resize(900, 700);
    auto* host = new CliConfirmationsHost(*container, new QWidget, CliPresenceGate{}, window.get());
    host->setGeometry(window->rect());
    host->show();
    ASSERT_NE(find<CliConfirmationSheet>(QStringLiteral("cli-confirm"), 10000), nullptr);
    QWidget* box = find(QStringLiteral("cli-confirm-command"));
    // Each hidden character is replaced by one U+FFFD, so the user sees that something is there
    // and where. The carriage return is marked the same way and doesn't count as a second line.
    const QString marked = QStringLiteral("echo hello \uFFFD#; touch X\uFFFD");
    EXPECT_EQ(box->accessibleName(), marked);
    auto* text = box->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), marked);
    EXPECT_EQ(find(QStringLiteral("cli-confirm-lines"), 100), nullptr) << "one line has no count";
    delete host;
}

TEST_F(CliConfirmationsTest, TheSheetMarksEveryLineBreakAndCountsTheLines)
{
    // Short enough for one notification line, yet what runs is the touch 60 lines further.
    Json c = confirmation("c1", 120);
    // Sixty line breaks make 61 lines: the harmless start, 59 empty lines and the command that
    // matters.
    c["command"] = "echo hello" + std::string(60, '\n') + "touch /tmp/owned";
    c["machine"]["name"] = test::plantedName(QStringLiteral("build")).toStdString();
    server.relay.confirmations = {c};
    auto* host = showHost();
    ASSERT_NE(find<CliConfirmationSheet>(QStringLiteral("cli-confirm"), 10000), nullptr);
    auto* text = find(QStringLiteral("cli-confirm-command"))->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    const QString shown = text->text();
    // The mark is added in front of the break and doesn't replace it, so the text still runs over
    // 61 lines.
    EXPECT_EQ(shown.count(QChar(0x21B5)), 60) << "each break has its mark";
    EXPECT_TRUE(shown.startsWith(QStringLiteral("echo hello\u21B5\n\u21B5\n")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u21B5\ntouch /tmp/owned")));
    EXPECT_EQ(labelText(find(QStringLiteral("cli-confirm-lines"))), english()->cliConfirmLines(61));
    EXPECT_EQ(english()->cliConfirmLines(61), QStringLiteral("61 lines: each line break is shown as \u21B5"));
    // The machine's name in the title: as written, its direction controls gone.
    EXPECT_TRUE(test::showsPlain(test::drawnText(find<QLabel>(QStringLiteral("cli-confirm-title")))));
    delete host;
}

// A system check that is available but fails must end the attempt, with no fallback to the master
// password.
TEST_F(CliConfirmationsTest, ARefusedSystemCheckAllowsNothingAndAsksNoPassword)
{
    server.relay.confirmations = {confirmation("c1", 120)};
    QStringList reasons;
    CliPresenceGate gate;
    gate.available = []() -> QCoro::Task<bool> { co_return true; };
    // Records the prompt and then refuses. `reasons` is captured by reference and outlives the
    // host, which is deleted at the end of the test.
    gate.authenticate = [&reasons](QString reason) -> QCoro::Task<bool> {
        reasons << reason;
        co_return false;
    };
    window->resize(900, 700);
    auto* host = new CliConfirmationsHost(*container, new QWidget, gate, window.get());
    host->setGeometry(window->rect());
    host->show();
    ASSERT_NE(find(QStringLiteral("cli-confirm"), 10000), nullptr);
    press(find<QmButton>(QStringLiteral("cli-confirm-allow")));
    auto* error = find<QLabel>(QStringLiteral("cli-confirm-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), english()->cliConfirmAuthFailed());
    // The whole list is compared, so the check was asked exactly once, with the machine's name in
    // its prompt.
    EXPECT_EQ(reasons, QStringList{QStringLiteral("Allow the command of build box")});
    EXPECT_TRUE(gone(QStringLiteral("cli-master-password"), 100));
    EXPECT_TRUE(server.relay.answeredConfirmations.isEmpty()) << "still pending on the relay";
    delete host;
}

TEST_F(CliConfirmationsTest, AnAnswerTheRelayFailsIsShownAndTheSheetStaysOpen)
{
    server.relay.confirmations = {confirmation("c1", 120)};
    // The fault sits on the path for denying c1 alone, so loading the confirmations still works.
    server.inject(QStringLiteral("/relay-confirmations/c1/deny"), FakeAccountFault::error(500, QStringLiteral("server_error")));
    auto* host = showHost();
    auto* sheet = find<CliConfirmationSheet>(QStringLiteral("cli-confirm"), 10000);
    ASSERT_NE(sheet, nullptr);
    press(find<QmButton>(QStringLiteral("cli-confirm-deny")));
    auto* error = find<QLabel>(QStringLiteral("cli-confirm-error"));
    ASSERT_NE(error, nullptr);
    // The label can be found before it has a text, so the test waits for the text and not just for
    // the widget.
    EXPECT_TRUE(waitUntil([&] { return !error->text().isEmpty(); }));
    EXPECT_EQ(error->text(), english()->errorGeneric(QStringLiteral("server_error")));
    // The same pointer as before, so the sheet was kept and not closed and shown anew.
    EXPECT_EQ(find<CliConfirmationSheet>(QStringLiteral("cli-confirm"), 100), sheet) << "the sheet stays open";
    EXPECT_TRUE(server.relay.answeredConfirmations.isEmpty());
    delete host;
}

// Needs a container with a link stream, which the fixture's own doesn't have. It is replaced
// before any widget refers to the old one.
TEST_F(CliConfirmationsTest, AnActivationLinkOpensTheMachinesPageWithThePairingDialog)
{
    addActivation();
    auto links = std::make_shared<TextStream>();
    EngineServices services = bundleWith(device.vault);
    services.account = device.account;
    services.relayMachines = client;
    services.cliActivationLinks = links;
    services.cliConfirmations = &CliConfirmationsController::make;
    container = std::make_unique<providers::ProviderContainer>(
        std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
    auto* host = showHost();
    // Gives the event loop a moment with the host in place before the code is sent.
    QTest::qWait(50);
    links->add(QStringLiteral("ABCD-EFGH"));
    ASSERT_NE(find(QStringLiteral("cli-machines-page")), nullptr);
    ASSERT_NE(find(QStringLiteral("relay-warning")), nullptr);
    closeRoutes();
    delete host;
}

// Works on the controller without a host widget and polls by hand, so the test decides when each
// request goes out.
TEST_F(CliConfirmationsTest, TheControllerPausesAfterForbiddenAndForgetsWhatItDismissed)
{
    auto controller = container->read(cliConfirmationsProvider);
    server.relay.confirmations = {confirmation("c1", 120)};
    waitForTask(controller->pollNow());
    ASSERT_EQ(controller->pending().value().size(), 1u);
    controller->dismiss(controller->pending().value().front());
    // The server still lists c1 here, so it is the controller that has to remember the dismissal.
    waitForTask(controller->pollNow());
    EXPECT_TRUE(controller->pending().value().empty()) << "a dismissed one never comes back";

    // An answer the relay no longer knows counts as sent.
    CliConfirmation unknown;
    unknown.id = QStringLiteral("vanished");
    waitForTask(controller->decide(unknown, true));

    server.inject(QStringLiteral("/relay-confirmations"), FakeAccountFault::error(403, QStringLiteral("forbidden")));
    waitForTask(controller->pollNow());
    // Taken after the forbidden answer, so it includes that request. The next poll must return
    // without adding one.
    const int before = server.count("GET", QStringLiteral("/relay-confirmations"));
    waitForTask(controller->pollNow());
    EXPECT_EQ(server.count("GET", QStringLiteral("/relay-confirmations")), before) << "paused for 300 s";

    // The countdown is held between 0 and 9999: five hours would be 18000 seconds and show as
    // 9999, and a time three seconds past gives 0 instead of a negative number.
    EXPECT_EQ(cliCountdownSeconds(nowUtc() + std::chrono::hours(5), nowUtc()), 9999);
    EXPECT_EQ(cliCountdownSeconds(nowUtc() - std::chrono::seconds(3), nowUtc()), 0);
}

// At 599 pixels the confirmation opens in a sheet route. The second half checks that polling stops
// once the account is signed out.
TEST_F(CliConfirmationsTest, ANarrowWindowShowsItAsABottomSheetAndSignedOutNothingIsAsked)
{
    server.relay.confirmations = {confirmation("c1", 120)};
    window->resize(599, 700);
    auto* host = new CliConfirmationsHost(*container, new QWidget, CliPresenceGate{}, window.get());
    host->setGeometry(window->rect());
    host->show();
    ASSERT_NE(find(QStringLiteral("cli-confirm"), 10000), nullptr);
    EXPECT_NE(qobject_cast<QmSheetRoute*>(routes().last()), nullptr);
    delete host;
    closeRoutes();

    waitForTask(device.account->signOut(false));
    // Counted after the sign-out, so polls made by the host before it don't matter.
    const int before = server.count("GET", QStringLiteral("/relay-confirmations"));
    waitForTask(container->read(cliConfirmationsProvider)->pollNow());
    EXPECT_EQ(server.count("GET", QStringLiteral("/relay-confirmations")), before);
}

class CliScreenshotTest : public CliMachinesTest {};

// Writes 30 pictures: five views at three widths in two themes. They go to a folder under the
// current directory for a person to look at; the assertions only make sure each view is up before
// its picture is taken.
TEST_F(CliScreenshotTest, PageDialogsAndConfirmationAtThreeWidthsInTwoThemes)
{
    QDir out(QDir::current().filePath(QStringLiteral("cli_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    pair();
    HostItem web = host(QStringLiteral("h-web"), QStringLiteral("web front with a rather long label"));
    put(web);
    const QList<std::pair<QString, QSize>> widths{{QStringLiteral("wide"), {1280, 860}},
                                                  {QStringLiteral("medium"), {760, 860}},
                                                  {QStringLiteral("narrow"), {400, 860}}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [width, size] : widths) {
            // Gives names such as "page_wide_graphite", so no picture overwrites another.
            const QString suffix = QStringLiteral("_%1_%2").arg(width, QString::fromLatin1(theme));
            // Replaces the window in each round, so routes and the confirmations host of the
            // previous round must be gone by then.
            makeWindow(kitTheme(theme), size);
            window->setAutoFillBackground(true);
            openPage();
            // The result isn't needed; the call waits for the row so that the picture doesn't show
            // a page still loading.
            find(QStringLiteral("relay-machine-act-1"));
            saveShot(out, QStringLiteral("page") + suffix);
            addActivation(QStringLiteral("deploy box"));
            find<QmButton>(QStringLiteral("relay-activate"))->activate();
            type(find<QmTextField>(QStringLiteral("relay-code")), QStringLiteral("ABCD-EFGH"));
            press(find<QmButton>(QStringLiteral("relay-code-ok")));
            ASSERT_NE(find(QStringLiteral("relay-warning")), nullptr);
            saveShot(out, QStringLiteral("activation") + suffix);
            closeRoutes();
            const RelayMachine machine = waitForTask(client->machines()).front();
            // Assigned, not appended, so each round shows the same two entries.
            server.relay.log = {Json{{"id", "e1"},
                                     {"at", "2026-03-01T10:00:00Z"},
                                     {"tool", "run_command"},
                                     {"decision", "confirmed"},
                                     {"host_label", "web"},
                                     {"command", "systemctl restart nginx"},
                                     {"exit_code", 0},
                                     {"duration_ms", 1234}},
                                Json{{"id", "e2"},
                                     {"at", "2026-03-01T09:58:00Z"},
                                     {"tool", "run_command"},
                                     {"decision", "denied"},
                                     {"host_id", "h-9"},
                                     {"command", "rm -rf /"}}};
            showRelayLogSheet(window.get(), *container, machine);
            ASSERT_NE(find(QStringLiteral("relay-log-e2")), nullptr);
            saveShot(out, QStringLiteral("journal") + suffix);
            closeRoutes();
            showCliScopeDialog(window.get(), *container, machine);
            ASSERT_NE(find(QStringLiteral("relay-policy-editor")), nullptr);
            saveShot(out, QStringLiteral("scope") + suffix);
            closeRoutes();
            // The id differs in each round, for example "c-graphitewide". One container serves all
            // rounds, and its controller doesn't bring back a confirmation once dismissed, so a
            // repeated id might never show.
            server.relay.confirmations = {Json{{"id", std::string("c-") + theme + width.toStdString()},
                                               {"machine", Json{{"name", "build box"}}},
                                               {"host_label", "web"},
                                               {"command", "systemctl restart nginx && rm -rf /var/cache/nginx/*"},
                                               {"expires_at", formatIsoUtc(nowUtc() + std::chrono::seconds(90)).toStdString()}}};
            auto* hostView = new CliConfirmationsHost(*container, new QWidget, CliPresenceGate{}, window.get());
            hostView->setGeometry(window->rect());
            hostView->show();
            ASSERT_NE(find(QStringLiteral("cli-confirm"), 10000), nullptr);
            saveShot(out, QStringLiteral("confirmation") + suffix);
            delete hostView;
            closeRoutes();
        }
    }
}

} // namespace
} // namespace qm::test

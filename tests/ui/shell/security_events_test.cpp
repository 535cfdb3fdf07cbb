/*
 * Checks how a security event is fetched by its id, marked as seen and shown, and how failures
 * turn into toasts. The fixture replaces the real sheet and password dialog with recorders, and
 * the fake account records fetches and acts. Direct tests go through open(), which returns only
 * when the shown route has closed; the link test feeds ids through a stream to a host widget that
 * holds one pending id. The last test covers the banner that asks for a password change.
 */
#include "shell_ui_fixture.h"

#include "core/event_stream.h"
#include "ui/shell/security_events.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_toasts.h"

#include "ui/kit/qm_button.h"

#include <QTimer>
#include <QVBoxLayout>

namespace qm {
namespace {

// Both ids are well formed and in lower case, the form in which the account is asked for them.
const QString kId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kOther = QStringLiteral("1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed");

class SecurityEventsTest : public test::ShellUiTest {
protected:
    void SetUp() override
    {
        test::ShellUiTest::SetUp();
        // The container again, with a sheet that records what it shows and a link stream.
        EngineServices services = test::bundleWith(vault);
        services.account = account;
        services.securityEventLinks = links;
        // Takes the place of the container the base fixture made, so services and overrides have
        // to be complete here.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services), localPrefsProvider.overrideWithValue(prefs),
            securityEventSheetProvider.overrideWithValue(SecurityEventSheetBuilder([this](QmRoute&, const SecurityEvent& e) {
                shownEvents.push_back(e);
                auto* sheet = new QWidget();
                sheet->setMinimumSize(200, 120);
                return sheet;
            })),
            changePasswordDialogProvider.overrideWithValue(std::function<void(QWidget*)>([this](QWidget*) { ++passwordDialogs; }))});
    }

    QString toast() const
    {
        QWidget* t = QmToasts::current();
        return t != nullptr && t->isVisible() ? t->accessibleName() : QString();
    }
    // Waits until the event's route has closed. A test that expects a sheet must therefore call
    // closeRoutesLater() first, or nothing would close it.
    std::optional<SecurityEvent> open(std::optional<QString> id)
    {
        return test::waitForTask(openSecurityEvent(window.get(), *container, std::nullopt, std::move(id)));
    }
    void closeRoutesLater(std::optional<SecurityEvent> with = std::nullopt)
    {
        // Fires inside the event loop that open() keeps running. With the window as context, the
        // timer is dropped if the window goes first.
        QTimer::singleShot(30, window.get(), [this, with] {
            for (QmRoute* r : routes()) {
                // Noted before the pop, since the route may not be usable afterwards.
                kinds.append(qobject_cast<QmDialogRoute*>(r) != nullptr ? QStringLiteral("dialog") : QStringLiteral("sheet"));
                if (with) {
                    r->pop(std::any(*with));
                } else {
                    r->pop();
                }
            }
        });
    }

    std::shared_ptr<TextStream> links = std::make_shared<TextStream>();
    std::vector<SecurityEvent> shownEvents;
    QStringList kinds;
    int passwordDialogs = 0;
};

TEST_F(SecurityEventsTest, FailuresBecomeToastsAndBadIdsNeverReachTheServer)
{
    // The number of fetches tells an id refused locally (0) from a failure reported by the account
    // (1), even where the toast is the same.
    struct Case {
        const char* name;
        QString id;
        std::optional<QString> failure;
        QString toast;
        int fetches;
    };
    const Case cases[] = {
        {"an id that is not one", QStringLiteral("../../admin"), std::nullopt, QStringLiteral("This event was already handled or has expired."), 0},
        {"gone", kId, QStringLiteral("not_found"), QStringLiteral("This event was already handled or has expired."), 1},
        {"other", kId, QStringLiteral("rate_limited"), QStringLiteral("Something went wrong: rate_limited"), 1},
    };
    for (const Case& c : cases) {
        account->fetchedEvents.clear();
        account->securityEventFailure = c.failure;
        // The first two rows expect the same text, so a toast left over from one would let the
        // next pass without showing its own.
        QmToasts::dismiss();
        EXPECT_EQ(open(c.id), std::nullopt) << c.name;
        EXPECT_EQ(toast(), c.toast) << c.name;
        EXPECT_EQ(account->fetchedEvents.size(), c.fetches) << c.name;
    }
    EXPECT_TRUE(shownEvents.empty());
}

TEST_F(SecurityEventsTest, ANewEventIsMarkedSeenAndShownInADialogOrASheetByWidth)
{
    closeRoutesLater();
    const auto result = open(kId.toUpper()); // links may carry upper case
    ASSERT_TRUE(result);
    // The route was popped without a value, so the result is the fetched event, already carrying
    // its new status.
    EXPECT_EQ(result->status, QStringLiteral("seen"));
    EXPECT_EQ(account->fetchedEvents, QStringList{kId});
    // The mark goes to the account separately from the result, so it may arrive after open() has
    // returned.
    ASSERT_TRUE(test::waitUntil([&] { return account->acts.size() == 1; }));
    EXPECT_EQ(account->acts, QStringList{kId + QStringLiteral(":seen")});
    ASSERT_EQ(shownEvents.size(), 1u);
    EXPECT_EQ(shownEvents[0].status, QStringLiteral("seen"));
    EXPECT_EQ(kinds, QStringList{QStringLiteral("dialog")});

    // Narrow: a bottom sheet; the event it closes with is the result.
    window->resize(420, 700);
    // Any status but new will do here; it must differ from "not_me", so that the result can be
    // traced to the value given to pop().
    account->securityEventStatus = QStringLiteral("reported");
    SecurityEvent answered;
    answered.id = kId;
    answered.status = QStringLiteral("not_me");
    closeRoutesLater(answered);
    const auto second = open(kId);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, QStringLiteral("not_me"));
    EXPECT_EQ(kinds.last(), QStringLiteral("sheet"));
    EXPECT_EQ(account->acts.size(), 1); // not new: nothing to mark
}

TEST_F(SecurityEventsTest, LinksWaitForTheSignInAndForTheOpenSheetLatestWinning)
{
    // Signed out from the start, so that links have to wait in the pending slot and cause no
    // fetch.
    account->status().set(AccountStatus::signedOut);
    auto* host = new SecurityEventsHost(*container, new QWidget(), window.get());
    host->setGeometry(window->rect());
    host->show();
    // The host subscribes with a delay, and a link added before it listens could be missed.
    ASSERT_TRUE(test::waitUntil([&] { return links->listenerCount() == 1u; }));

    links->add(kId);
    links->add(kOther); // the later one wins the pending slot
    links->add(QStringLiteral("not-an-id"));
    // The malformed third link is ignored and does not displace the valid one before it.
    EXPECT_EQ(host->pendingId(), kOther);
    EXPECT_TRUE(account->fetchedEvents.isEmpty());
    account->status().set(AccountStatus::signedIn);
    // Waits for the route as well as the recorded event, because the test pops that route below.
    ASSERT_TRUE(test::waitUntil([&] { return shownEvents.size() == 1u && !routes().isEmpty(); }));
    EXPECT_EQ(shownEvents[0].id, kOther);

    // A link that arrives while a sheet is open is shown when it closes.
    links->add(kId);
    EXPECT_EQ(host->pendingId(), kId);
    routes().last()->pop();
    ASSERT_TRUE(test::waitUntil([&] { return shownEvents.size() == 2u; }));
    EXPECT_EQ(shownEvents[1].id, kId);
    // kId was added twice but fetched once: its first link was replaced by kOther before the
    // sign-in.
    EXPECT_EQ(account->fetchedEvents, (QStringList{kOther, kId}));
    // Closes the second sheet, so none is still open when the fixture is torn down.
    for (QmRoute* r : routes()) {
        r->pop();
    }
}

TEST_F(SecurityEventsTest, ThePasswordBannerShowsOnlyWhileRequiredAndSignedIn)
{
    auto* banner = new PasswordChangeBanner(*container, window.get());
    banner->resize(700, 60);
    // isHidden() reports the banner's own state, whereas isVisible() would also depend on the
    // window being shown.
    EXPECT_TRUE(banner->isHidden());
    account->passwordChangeRequired().set(true);
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->objectName(), QStringLiteral("password-change-banner"));
    clickOn(banner->actionButton());
    EXPECT_EQ(passwordDialogs, 1);
    // The password change is still required, so the sign-out alone must hide the banner.
    account->status().set(AccountStatus::signedOut);
    EXPECT_TRUE(banner->isHidden());
}

} // namespace
} // namespace qm

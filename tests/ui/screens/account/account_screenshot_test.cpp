/*
 * Walks the account screens through signed-out, signed-in, dialog, activity and banner states and
 * saves a picture of each. The states build on one another: the account is registered once,
 * between the first and second loop, and stays signed in to the end. Each round builds a new
 * window and container, while server and account carry over. Almost nothing is asserted about
 * looks; the waits only make sure that the content is there before a shot, and only the banner's
 * row count is checked.
 */
#include "ui/screens/account/account_section.h"

#include "account_fixture.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/account/second_factor.h"
#include "ui/screens/account/security_activity.h"
#include "ui/kit/qm_dialog.h"
#include "ui/screens/vault/vault_screen.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

namespace qm {
namespace {

using test::kAccountEmail;
using test::kAccountPassword;
using test::waitForTask;
using test::waitUntil;

// The account section on the vault page and its dialogs at three widths in a dark and a light
// theme, for review by eye.
class AccountScreenshotTest : public test::AccountScreensTest {
protected:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        // Relative to the working directory of the run. Pictures stay there afterwards, and
        // mkpath() also succeeds when the folder already exists.
        out = QDir(QDir::current().filePath(QStringLiteral("account_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }
    // Rebuilds the whole vault page for one theme and size. It does not wait for data from the
    // server, so callers wait for the rows they need.
    void page(const char* theme, QSize size)
    {
        closeRoutes();
        QmToasts::dismiss();
        makeWindow(test::kitTheme(theme), size);
        window->setAutoFillBackground(true);
        makeContainer();
        // A widget can have only one layout, so this relies on the new window from makeWindow().
        // Unlike place(), it adds no margins or stretch, and the screen fills the window.
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        VaultScreenParts parts;
        providers::ProviderContainer* ref = container.get();
        parts.accountSection = [ref](QWidget* p) { return new AccountSection(*ref, p); };
        auto* screen = new VaultScreen(*container, parts, window.get());
        layout->addWidget(screen);
        // Lets the layout settle first, as the section's position is measured next.
        QCoreApplication::processEvents();
        // The account section, scrolled into view.
        if (auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("vault-page"))) {
            if (auto* section = window->findChild<QWidget*>(QStringLiteral("account-section"))) {
                scroll->ensureWidgetVisible(section, 0, 0);
                // ensureWidgetVisible() may scroll just far enough to show an edge. This puts the
                // section's top 16 pixels below the top of the view: at y = 500 the bar goes to
                // 484. The bar clamps values outside its range.
                scroll->verticalScrollBar()->setValue(section->mapTo(scroll->widget(), QPoint(0, 0)).y() - 16);
            }
        }
        QCoreApplication::processEvents();
    }
    void save(const QString& name) { saveShot(out, name); }

    QDir out;
};

TEST_F(AccountScreenshotTest, SignedOutSignedInAndDialogs)
{
    // Three widths in two themes make six rounds per loop. With two, three and two shots per
    // round, plus six of the banner, a full run saves 48 pictures.
    const QList<std::pair<QString, QSize>> widths{{QStringLiteral("wide"), {1280, 1000}},
                                                  {QStringLiteral("medium"), {760, 1000}},
                                                  {QStringLiteral("narrow"), {380, 1000}}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [width, size] : widths) {
            // Gives names such as register_error_wide_graphite.
            const QString suffix = QStringLiteral("_%1_%2").arg(width, QString::fromLatin1(theme));
            page(theme, size);
            // Not a complete address, so submitting brings up the form's error for the picture.
            type("account-email", QStringLiteral("ada"));
            click("account-submit");
            save(QStringLiteral("register_error") + suffix);
            find<QmSegmented<bool>>("account-mode")->segment(1)->activate();
            type("account-email", kAccountEmail);
            save(QStringLiteral("sign_in") + suffix);
        }
    }
    // Has to come after the signed-out loop, because the sign-in outlasts every later page() call.
    // The relay client is installed here so that the following containers include it.
    signInDirectly();
    installRelayMachines();
    server.relay.telegram = Json{{"linked", false}, {"own_bot", false}, {"bot_available", true}};
    // A second device, put straight into the server's data: its name is too long for the row, and
    // its time lies 7200 seconds, or two hours, in the past.
    server.account(kAccountEmail)->devices[QStringLiteral("phone-1")] = test::FakeAccountServer::Device{
        QStringLiteral("phone-1"), QStringLiteral("Ada's phone with a rather long name that does not fit"),
        QStringLiteral("android"), QStringLiteral("play"), QDateTime::currentDateTimeUtc().addSecs(-7200)};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [width, size] : widths) {
            const QString suffix = QStringLiteral("_%1_%2").arg(width, QString::fromLatin1(theme));
            page(theme, size);
            // The device row and the two-factor toggle appear only after the server has answered.
            ASSERT_TRUE(waitUntil([&] { return find("device-phone-1") != nullptr && find("totp-toggle") != nullptr; }));
            page(theme, size);
            ASSERT_TRUE(waitUntil([&] { return find("device-phone-1") != nullptr && find("totp-toggle") != nullptr; }));
            save(QStringLiteral("signed_in") + suffix);
            click("account-sign-out");
            ASSERT_TRUE(waitUntil([&] { return find("sign-out-dialog") != nullptr; }));
            // Changes the dialog for the picture without confirming it. closeRoutes() then drops
            // the dialog, and the account is still signed in for the next round.
            click("sign-out-wipe");
            save(QStringLiteral("sign_out_dialog") + suffix);
            closeRoutes();
            click("totp-toggle");
            ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-password-step") != nullptr; }));
            // The scan step comes only after the password has been accepted. Enrolment is
            // abandoned there, so the toggle can open it again in the next round.
            type("totp-enrol-password", kAccountPassword);
            click("totp-enrol-continue");
            ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-scan-step") != nullptr; }));
            save(QStringLiteral("totp_scan") + suffix);
            closeRoutes();
        }
    }
    // The activity page and an event's sheet.
    server.addSecurityEvent(kAccountEmail, Json{{"id", "ev-1"}, {"type", "new_device"}, {"status", "seen"}, {"actor", "Ada's phone"},
                                                {"platform", "android"}, {"city", "Lyon"}, {"country", "FR"}, {"ip", "203.0.113.9"}});
    // The pending event with actions, and the one opened below. Its long command shows how the
    // sheet copes with such text; it is only displayed, never run.
    server.addSecurityEvent(kAccountEmail, Json{{"id", "ev-2"},
                                                {"type", "cli_confirmation_requested"},
                                                {"category", "approval"},
                                                {"status", "pending"},
                                                {"actor", "build box"},
                                                {"actions", Json::array({"approve", "deny"})},
                                                {"confirmation", Json{{"id", "c1"}, {"machine_name", "build box"},
                                                                      {"command", "rm -rf /srv/cache/releases/2024 && systemctl restart web"},
                                                                      {"reason", "rm -rf"}}}});
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [width, size] : widths) {
            const QString suffix = QStringLiteral("_%1_%2").arg(width, QString::fromLatin1(theme));
            // The activity page is shown by itself here, so page() with its vault screen is not
            // used.
            makeWindow(test::kitTheme(theme), size);
            makeContainer();
            auto* layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            // Local copies of the shared pointers for the lambdas below. The builder takes them
            // and the event by value, so the sheet does not depend on this scope.
            auto account = services.account;
            auto relay = services.relayMachines;
            auto* activity = new SecurityActivityPage(*container, [account, relay](QWidget* c, SecurityEvent event) {
                QmRouteBuilder builder = [account, relay, event](QmRoute& route) -> QWidget* {
                    return new SecurityEventSheet(account, relay, event, &route);
                };
                return showQmDialog<SecurityEvent>(c, builder, QmDialogOptions{true, 560});
            }, window.get());
            layout->addWidget(activity);
            // Loading must be over and the row present, as the click below needs its button.
            ASSERT_TRUE(waitUntil([&] { return !activity->isLoading() && find("activity-open-ev-2") != nullptr; }));
            save(QStringLiteral("activity") + suffix);
            click("activity-open-ev-2");
            ASSERT_TRUE(waitUntil([&] { return find("security-event-approve") != nullptr; }));
            save(QStringLiteral("event_sheet") + suffix);
            // Closes the sheet before the next round replaces the window under it.
            closeRoutes();
        }
    }
    // The banner at both of its layouts.
    for (const char* theme : {"graphite", "papier"}) {
        // 559 and 560 lie on either side of the layout switch: 559 gives two rows, 560 and 900
        // give one.
        for (const int width : {559, 560, 900}) {
            makeWindow(test::kitTheme(theme), {width, 160});
            window->setAutoFillBackground(true);
            makeContainer();
            auto* layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            auto* banner = new SecondFactorBanner(*container, window.get());
            layout->addWidget(banner);
            layout->addStretch(1);
            // With no margins the banner ends up as wide as the window. Its row count is read only
            // once it has that width, since an earlier layout could give the wrong answer.
            ASSERT_TRUE(waitUntil([&] { return banner->isVisible() && banner->width() == width; }));
            EXPECT_EQ(banner->isTwoRows(), width < 560) << width;
            save(QStringLiteral("banner_%1_%2").arg(width).arg(QString::fromLatin1(theme)));
        }
    }
}

} // namespace
} // namespace qm

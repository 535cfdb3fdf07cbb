/*
 * Works through the signed-in account page and the two-factor banner: the fixture signs in before
 * a widget exists, then a test opens the section or a banner directly in the window, without the
 * vault page around it. A test presses widgets by key, waits on the event loop and compares the
 * page with the fake server's account record and request counts. Services that a test replaces are
 * set before makeContainer() hands them to the page. For the identity links a fake browser
 * requests the start page and feeds the redirect to the deep link handler, which brings the
 * waiting flow to its end. The two-factor tests decode the shown secret themselves to work out a
 * valid code.
 */
#include "ui/screens/account/account_section.h"

#include "account_fixture.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_qr_code.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/account/second_factor.h"
#include "ui/screens/account/totp_dialogs.h"
#include "core/contracts/remote_access.h"
#include "core/deep_links.h"
#include "core/social_identity.h"
#include "ui/state/device_settings.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QNetworkReply>
#include <QProcess>
#include <QUrlQuery>

namespace qm {
namespace {

using test::FakeAccountFault;
using test::FakeAccountServer;
using test::kAccountEmail;
using test::kAccountPassword;
using test::waitForTask;
using test::waitUntil;
using namespace std::chrono_literals;

// Turns a secret as shown into key bytes. Each letter adds 5 bits at the low end of buffer, and
// once 8 or more are waiting the oldest 8 go out. Example "MY": M is 12 and Y is 24, so buffer is
// 12 * 32 + 24 = 408 with 10 bits; 408 >> 2 = 102 is written, the letter f, and 2 bits stay
// waiting.
QByteArray base32Decode(const QString& text)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        const int v = alphabet.indexOf(c.toUpper());
        // Characters outside the alphabet, such as the blanks between groups or padding, are
        // passed over, so a grouped secret gives the same bytes as a bare one. Small letters count
        // as capitals.
        if (v < 0) {
            continue;
        }
        // Bits already written are not cleared: they move up and drop off the top, and the mask
        // below hides them until then. At most 7 bits wait when a letter arrives, so 12 are in use
        // at the peak, far from the 32 there are.
        buffer = (buffer << 5) | quint32(v);
        bits += 5;
        if (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    // Fewer than 8 bits can be left over here, and they are dropped. An empty text gives an empty
    // array.
    return out;
}

// Base for the tests that begin signed in. It also puts a clipboard in memory under the kit, so
// that copying can be read back and the desktop's own clipboard is left alone.
class AccountSignedInTest : public test::AccountScreensTest {
protected:
    void SetUp() override
    {
        // Has to come first: signing in needs the server and the account that the base class sets
        // up.
        AccountScreensTest::SetUp();
        signInDirectly();
        setKitClipboard(clipboard);
    }
    void TearDown() override
    {
        // The kit's clipboard is set for the whole process, so it is taken out before the base
        // class goes down; otherwise the next test would copy into the clipboard of this one.
        setKitClipboard(nullptr);
        AccountScreensTest::TearDown();
    }
    AccountSection* open(QSize size = {800, 1400})
    {
        // Sized before the section is built, so that the page is laid out for this size from the
        // start.
        window->resize(size);
        makeContainer();
        section = place(new AccountSection(*container, window.get()));
        return section;
    }
    AccountStatus status() const { return account->status().value(); }
    static QString shownToast()
    {
        QWidget* toast = QmToasts::current();
        return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
    }
    // Texts sit in two kinds of label, so the eliding one is looked for first and the plain QLabel
    // after it. A missing label reads as an empty string, which means that an empty result does
    // not prove that the label is there.
    QString textOf(const QString& key) const
    {
        if (auto* elided = find<QmElidedLabel>(key)) {
            return elided->text();
        }
        auto* label = find<QLabel>(key);
        return label ? label->text() : QString();
    }

    // Created with the fixture object, so it exists when SetUp() installs it.
    std::shared_ptr<test::MemoryClipboard> clipboard = std::make_shared<test::MemoryClipboard>();
    QPointer<AccountSection> section;
};

TEST_F(AccountSignedInTest, ShowsTheSyncStateAndTheDevicesAndRevokesAnotherOne)
{
    // Points at the server's own record, so what is written through it is what the server answers
    // from.
    FakeAccountServer::Account* acct = server.account(kAccountEmail);
    ASSERT_NE(acct, nullptr);
    // Last seen 3600 s ago, which the page has to show as "Seen 1 h ago". The phone is added
    // before open() because the page loads the devices when it is built.
    acct->devices[QStringLiteral("phone-1")] = FakeAccountServer::Device{
        QStringLiteral("phone-1"), QStringLiteral("Ada's phone"), QStringLiteral("android"), QStringLiteral("play"),
        QDateTime::currentDateTimeUtc().addSecs(-3600)};
    open();
    EXPECT_TRUE(textOf(QStringLiteral("account-sync-text")).startsWith(QStringLiteral("Synced")))
        << textOf(QStringLiteral("account-sync-text")).toStdString();
    // Two entries: the phone added above and this device, which the sign-in registered.
    ASSERT_TRUE(waitUntil([&] { return section->deviceList() && section->deviceList()->size() == 2; }));
    // The list can be there before its rows are; this pass of the event loop lets the page build
    // them.
    QCoreApplication::processEvents();
    // The id of this device is part of the widget keys, which is how the test tells its row from
    // the phone's: this one carries the mark of the current device and no revoke button.
    const QString here = *account->deviceId();
    EXPECT_NE(find(QStringLiteral("device-current-") + here), nullptr);
    EXPECT_EQ(find(QStringLiteral("device-revoke-") + here), nullptr) << "this device cannot be revoked here";
    EXPECT_EQ(find(QStringLiteral("device-current-phone-1")), nullptr);
    EXPECT_TRUE(textOf(QStringLiteral("device-details-phone-1")).endsWith(QStringLiteral("Seen 1 h ago")))
        << textOf(QStringLiteral("device-details-phone-1")).toStdString();
    ASSERT_NE(find(QStringLiteral("device-revoke-phone-1")), nullptr);
    click(QStringLiteral("device-revoke-phone-1"));
    ASSERT_TRUE(waitUntil([&] { return section->deviceList() && section->deviceList()->size() == 1; }));
    EXPECT_EQ(server.count("DELETE", QStringLiteral("/account/devices/phone-1")), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(find(QStringLiteral("device-phone-1")), nullptr);

    // Sync now runs a sync; while it runs the button waits.
    const int pulls = server.count("GET", QStringLiteral("/vault/items"));
    click(QStringLiteral("account-sync-now"));
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", QStringLiteral("/vault/items")) > pulls; }));
}

TEST_F(AccountSignedInTest, AnEmptyDeviceListIsAskedAgainOnlyOnAStatusChange)
{
    // Injected before open(), as the page asks for the devices on its own when it is built.
    server.inject(QStringLiteral("/account/devices"), FakeAccountFault::error(500, QStringLiteral("unavailable")));
    open();
    ASSERT_TRUE(waitUntil([&] { return section->deviceLoads() == 1 && server.count("GET", QStringLiteral("/account/devices")) >= 1; }));
    // About 200 ms of event loop, 20 times 10 ms. A page that started a new load after each
    // failure would raise deviceLoads() above 1 in this time.
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(10);
    }
    EXPECT_EQ(section->deviceLoads(), 1) << "a failed load does not start another by itself";
    // A failed load leaves the list unset, which is not the same as a loaded list without entries.
    EXPECT_FALSE(section->deviceList());
}

// The line is joined from the parts that are known, in the order flag and country, address, last
// seen. The cases leave out one part or both, because a missing part must not leave its dot
// behind.
TEST(AccountDeviceDetails, TheLineHasTheFlagCountryAddressAndLastSeen)
{
    const QString seen = QStringLiteral("Seen 5 min ago");
    const QString dot = QStringLiteral("  ·  ");
    struct Case {
        std::optional<QString> country;
        std::optional<QString> ip;
        QString line;
    };
    // A flag is written as two regional indicator letters: U+1F1E9 stands for D and U+1F1EA for E,
    // so the country code DE becomes this pair.
    const QString flagDe = QString::fromUtf8("\U0001F1E9\U0001F1EA");
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, seen},
        {std::nullopt, QStringLiteral("203.0.113.7"), QStringLiteral("203.0.113.7") + dot + seen},
        {QStringLiteral("DE"), std::nullopt, flagDe + QStringLiteral(" DE") + dot + seen},
        {QStringLiteral("DE"), QStringLiteral("203.0.113.7"), flagDe + QStringLiteral(" DE") + dot + QStringLiteral("203.0.113.7") + dot + seen},
    };
    for (const Case& c : cases) {
        AccountDevice device;
        device.lastCountry = c.country;
        device.lastIp = c.ip;
        EXPECT_EQ(deviceDetailsLine(device, seen), c.line);
    }
}

// A press on the barrier of the route that holds `widget`, away from its surface.
void tapOutside(QWidget* widget)
{
    // The press has to land on the route and not on the dialog inside it, so the parents are
    // climbed until a QmRoute turns up. A widget outside a route ends the climb at null, which the
    // assertion then reports.
    QWidget* route = widget;
    while (route != nullptr && dynamic_cast<QmRoute*>(route) == nullptr) {
        route = route->parentWidget();
    }
    ASSERT_NE(route, nullptr);
    // The point is counted from the route's own top left corner, where a dialog placed further in
    // does not reach. The click is delivered straight to the route.
    QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QCoreApplication::processEvents();
}

TEST_F(AccountSignedInTest, PasskeysAreAddedAndRemovedFromTheBlockWithTheMasterPassword)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return find("passkeys-empty") != nullptr; }));

    // A wrong password adds nothing and says so under the block.
    click(QStringLiteral("passkey-add"));
    ASSERT_TRUE(waitUntil([&] { return find("passkey-add-password") != nullptr; }));
    type(QStringLiteral("passkey-add-password-field"), QStringLiteral("not the password"));
    click(QStringLiteral("passkey-add-password-continue"));
    // The label is looked up anew at each poll and its visibility is tested too, because it can
    // exist while hidden.
    ASSERT_TRUE(waitUntil([&] {
        auto* error = find<QLabel>("passkeys-error");
        return error != nullptr && error->isVisible();
    }));
    // The wrong password stops the flow before a passkey is sent to the server.
    EXPECT_EQ(server.count("POST", QStringLiteral("/account/passkeys")), 0);

    // The id becomes part of the widget keys: cred-desk leads to the row passkey-cred-desk and the
    // button passkey-delete-cred-desk. It is set before the flow asks the platform for a
    // credential.
    passkeyPlatform->credentialId = QStringLiteral("cred-desk");
    click(QStringLiteral("passkey-add"));
    ASSERT_TRUE(waitUntil([&] { return find("passkey-add-password") != nullptr; }));
    type(QStringLiteral("passkey-add-password-field"), kAccountPassword);
    click(QStringLiteral("passkey-add-password-continue"));
    ASSERT_TRUE(waitUntil([&] { return find("passkey-cred-desk") != nullptr; }));
    EXPECT_EQ(server.count("POST", QStringLiteral("/account/passkeys")), 1);
    // The message of the failed attempt has to go once an attempt succeeds.
    EXPECT_FALSE(find<QLabel>("passkeys-error")->isVisible());

    click(QStringLiteral("passkey-delete-cred-desk"));
    ASSERT_TRUE(waitUntil([&] { return find("passkey-delete-password") != nullptr; }));
    type(QStringLiteral("passkey-delete-password-field"), kAccountPassword);
    click(QStringLiteral("passkey-delete-password-continue"));
    ASSERT_TRUE(waitUntil([&] { return find("passkeys-empty") != nullptr; }));
    // The list is asked for through the account service too, so a page that merely hid the row
    // would not pass.
    EXPECT_TRUE(waitForTask(account->credentials()->listPasskeys()).empty());
}

// The identity link blocks over the program's social sign-in actions: the real account service
// and one browser flow for both providers, the "browser" asking the fake server's start page and
// handing its return link to the program as the system would.
class AccountIdentityLinksTest : public AccountSignedInTest {
protected:
    void SetUp() override
    {
        AccountSignedInTest::SetUp();
        // The flow gets its two ends here: browse() opens the start page, and links.authReturns()
        // is where the return link comes back in. The base SetUp() has run by then, so the
        // server's address is known.
        browser = std::make_shared<BrowserAuthFlow>(server.baseUrl().toString(), [this](QUrl url) { return browse(url); },
                                                    links.authReturns(), 10s);
        // Both providers share this one flow. The services are replaced before a test calls
        // open(), because makeContainer() in there takes them as it finds them.
        services.googleSignIn = std::make_shared<EngineGoogleSignInActions>(account->identity(), browser);
        services.appleSignIn = std::make_shared<EngineSocialSignInActions>(
            SocialProvider::apple, account->identity(), std::make_shared<AppleSignInSource>(StoreChannel::direct), browser);
        server.setNextIdentity(QStringLiteral("ada.identity@example.org"));
    }

    // Plays the system browser. It reports success as soon as the request is under way and does
    // not wait for the answer, as with a real browser; the return link arrives later by way of
    // links.
    QCoro::Task<bool> browse(QUrl url)
    {
        ++browserOpens;
        QNetworkRequest request(url);
        // Redirects are left alone so that the reply ends at the first answer and its Location
        // header can be read. Followed automatically, the request would go on to the return link
        // itself.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = http->get(request);
        // The reply is also the context of the connection, so the connection goes away with it.
        // deleteLater() is needed because the reply is still emitting its signal while this runs.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            reply->deleteLater();
            // The header holds an address that is percent-encoded already, so it is parsed as
            // encoded bytes.
            links.handle(QUrl::fromEncoded(reply->rawHeader("Location")));
        });
        co_return true;
    }
    QString state(const char* provider) { return textOf(QString::fromLatin1(provider) + QStringLiteral("-link-state")); }
    // Opens the password sheet with `button` and answers it with `password`, or cancels it.
    void prove(const QString& button, const QString& fieldKey, const std::optional<QString>& password)
    {
        click(button);
        // The parts of the sheet share fieldKey as their stem and add -field, -cancel or
        // -continue. If the sheet does not come up, this assertion ends prove() but not the
        // calling test, whose next check then fails as well.
        ASSERT_TRUE(waitUntil([&] { return find(fieldKey + QStringLiteral("-field")) != nullptr; })) << fieldKey.toStdString();
        // No value means cancel. An empty string is a different case: it would be typed and sent.
        if (!password) {
            click(fieldKey + QStringLiteral("-cancel"));
            return;
        }
        type(fieldKey + QStringLiteral("-field"), *password);
        click(fieldKey + QStringLiteral("-continue"));
    }

    DeepLinkHandler links;
    std::shared_ptr<BrowserAuthFlow> browser;
    // Counts how often the flow opened the browser, which shows whether an attempt got past the
    // password.
    int browserOpens = 0;
};

TEST_F(AccountIdentityLinksTest, LinkAndRemoveAnIdentityWithTheMasterPassword)
{
    open();
    // The state is loaded after the page is built, so each provider is waited for before a button
    // is pressed.
    ASSERT_TRUE(waitUntil([&] { return state("google") == QStringLiteral("Not linked"); }));
    ASSERT_TRUE(waitUntil([&] { return state("apple") == QStringLiteral("Not linked"); }));
    EXPECT_EQ(find<QmButton>(QStringLiteral("google-link"))->accessibleName(), QStringLiteral("Link Google"));

    // A cancelled proof changes nothing and says nothing.
    prove(QStringLiteral("google-link"), QStringLiteral("google-link-account-password"), std::nullopt);
    // Nothing should happen here, so there is no condition to wait for. The 100 ms give a flow
    // that went on after the cancel the time to open the browser.
    QTest::qWait(100);
    EXPECT_EQ(browserOpens, 0);
    EXPECT_EQ(state("google"), QStringLiteral("Not linked"));
    EXPECT_TRUE(textOf(QStringLiteral("account-error")).isEmpty());

    // A wrong password never reaches the identity step.
    prove(QStringLiteral("google-link"), QStringLiteral("google-link-account-password"), QStringLiteral("not it"));
    ASSERT_TRUE(waitUntil([&] { return !textOf(QStringLiteral("account-error")).isEmpty(); }));
    EXPECT_EQ(textOf(QStringLiteral("account-error")), QStringLiteral("Wrong password."));
    EXPECT_EQ(browserOpens, 0);
    EXPECT_EQ(state("google"), QStringLiteral("Not linked"));

    prove(QStringLiteral("google-link"), QStringLiteral("google-link-account-password"), kAccountPassword);
    ASSERT_TRUE(waitUntil([&] { return state("google") == QStringLiteral("Linked to Google"); }));
    // One start in the whole test: the cancelled attempt and the one with the wrong password
    // opened none.
    EXPECT_EQ(browserOpens, 1);
    EXPECT_EQ(shownToast(), QStringLiteral("Google linked to the account"));
    EXPECT_TRUE(textOf(QStringLiteral("account-error")).isEmpty());
    // Google and Apple use the same browser flow, so this makes sure that the returned link
    // changed the one provider alone.
    EXPECT_EQ(state("apple"), QStringLiteral("Not linked"));
    ASSERT_NE(find<QmButton>(QStringLiteral("google-unlink")), nullptr);
    EXPECT_TRUE(waitForTask(account->identity()->linkedProviders()).contains(SocialProvider::google));

    prove(QStringLiteral("google-unlink"), QStringLiteral("google-unlink-password"), kAccountPassword);
    ASSERT_TRUE(waitUntil([&] { return state("google") == QStringLiteral("Not linked"); }));
    EXPECT_EQ(shownToast(), QStringLiteral("Google link removed"));
    EXPECT_FALSE(waitForTask(account->identity()->linkedProviders()).contains(SocialProvider::google));
}

// Through the browser flow a provider the server does not offer has no block, unless it is
// already linked; offline, nothing can be changed.
TEST_F(AccountIdentityLinksTest, OnlyOfferedOrLinkedProvidersShowAndOfflineDisablesThem)
{
    // Google is offered and linked, Apple is neither. The second half then takes the offer away
    // and keeps the link, so that the link by itself has to keep the block on the page.
    server.providers = Json{{"google", Json{{"web", true}}}};
    server.linkIdentity(kAccountEmail, QStringLiteral("google"), QStringLiteral("ada.identity@example.org"));
    open();
    ASSERT_TRUE(waitUntil([&] { return state("google") == QStringLiteral("Linked to Google"); }));
    // A block that should be missing cannot be waited for. The 200 ms leave room for a late answer
    // that would still bring it up.
    QTest::qWait(200);
    EXPECT_EQ(find(QStringLiteral("apple-link-block")), nullptr) << "apple is not offered";

    server.providers = Json::object();
    // The old page goes before the next one is built, as both would carry the same keys and a
    // lookup could land on the old widget. section is a guarded pointer and reads as null after
    // the delete.
    closeRoutes();
    delete section.data();
    open();
    ASSERT_TRUE(waitUntil([&] { return state("google") == QStringLiteral("Linked to Google"); }))
        << "a linked provider shows even when not offered";
    EXPECT_EQ(find(QStringLiteral("apple-link-block")), nullptr);

    // An empty set of links means that there is no network. The button stays in its place and can
    // no longer be pressed.
    reportLinks({});
    ASSERT_TRUE(waitUntil([&] {
        auto* remove = find<QmButton>(QStringLiteral("google-unlink"));
        return remove != nullptr && !remove->isEnabledButton();
    })) << "offline: Remove is disabled";
    // Brings the network back before the fixture is taken down.
    reportLinks({QStringLiteral("ethernet")});
}

// Goes through the dialog as far as the password step and then as far as the scan step, tapping
// outside at each. Both close, since no recovery codes have been shown yet; the codes step, which
// must hold, is covered by the next test.
TEST_F(AccountSignedInTest, TheTwoFactorEnrolmentClosesOnATapOutsideBeforeItsCodes)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return section->secondFactorOn() == false; }));
    click(QStringLiteral("totp-toggle"));
    ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-password-step") != nullptr; }));
    tapOutside(find("totp-enrol-dialog"));
    QTRY_VERIFY(find("totp-enrol-dialog") == nullptr);
    // Opening the password step asks the server for nothing, so closing it there leaves nothing
    // behind.
    EXPECT_EQ(server.count("POST", QStringLiteral("/account/totp/enable")), 0);

    click(QStringLiteral("totp-toggle"));
    ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-password-step") != nullptr; }));
    type(QStringLiteral("totp-enrol-password"), kAccountPassword);
    click(QStringLiteral("totp-enrol-continue"));
    ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-scan-step") != nullptr; }));
    tapOutside(find("totp-enrol-dialog"));
    QTRY_VERIFY(find("totp-enrol-dialog") == nullptr);
}

TEST_F(AccountSignedInTest, TurnsTwoFactorSignInOnWithTheScannedSecretAndOffAgain)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return section->secondFactorOn() == false; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(QStringLiteral("totp-state")), QStringLiteral("Disabled"));
    click(QStringLiteral("totp-toggle"));
    ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-password-step") != nullptr; }));

    // An empty password sends nothing.
    click(QStringLiteral("totp-enrol-continue"));
    // Read without a wait: the empty field is refused within the click.
    EXPECT_TRUE(find<QmTextField>("totp-enrol-password")->hasError());
    EXPECT_EQ(server.count("POST", QStringLiteral("/account/totp/enable")), 0);
    type(QStringLiteral("totp-enrol-password"), kAccountPassword);
    click(QStringLiteral("totp-enrol-continue"));
    ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-scan-step") != nullptr; }));
    // The step can be found before it has been painted. The pause lets the code be drawn before
    // its picture is taken.
    QTest::qWait(50);

    // The QR code read back by a real decoder holds the otpauth link with the secret.
    auto* qr = find<QmQrCode>("totp-qr-code");
    ASSERT_NE(qr, nullptr);
    // The process id in the name keeps test runs at the same time from overwriting each other's
    // picture.
    const QString png = QDir::temp().filePath(QStringLiteral("qm-account-totp-qr-%1.png").arg(QCoreApplication::applicationPid()));
    // Doubled in size, so that the decoder gets larger modules to read.
    ASSERT_TRUE(qr->grab().toImage().scaled(qr->width() * 2, qr->height() * 2).save(png));
    QProcess zbar;
    // Needs the zbarimg tool on the machine that runs the test; without it the wait below fails.
    // --raw prints the content without the type in front, and -q leaves out the summary.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    ASSERT_TRUE(zbar.waitForFinished(20000));
    QFile::remove(png);
    // The tool ends its output with a line break, which would otherwise become part of the secret.
    const QString url = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(url.startsWith(QStringLiteral("otpauth://totp/"))) << url.toStdString();
    const QString secret = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("secret"));
    ASSERT_FALSE(secret.isEmpty());
    auto* shown = find<QmSelectableText>("totp-secret");
    ASSERT_NE(shown, nullptr);
    // Compares the text on the page with the secret from the picture, so the two ways to enrol are
    // shown to give the same key.
    EXPECT_EQ(shown->text(), groupedTotpSecret(secret));

    // Copying puts the bare secret on the clipboard, cleared 30 s later while it is still there.
    click(QStringLiteral("totp-copy-secret"));
    ASSERT_TRUE(waitUntil([&] { return clipboard->text == secret; }));
    EXPECT_EQ(shownToast(), QStringLiteral("Copied, cleared in 30 s"));
    // Runs the pending clearing now, which saves the test the 30 s. A clipboard without a text and
    // one with an empty text both count as cleared.
    runPendingSecretClipboardClear();
    EXPECT_TRUE(!clipboard->text || clipboard->text->isEmpty());

    // A code of any other length than 6 sends nothing.
    type(QStringLiteral("totp-enrol-code"), QStringLiteral("12345"));
    click(QStringLiteral("totp-enrol-verify"));
    EXPECT_TRUE(find<QmTextField>("totp-enrol-code")->hasError());
    EXPECT_EQ(server.count("POST", QStringLiteral("/account/totp/confirm")), 0);
    // Worked out from the secret in the picture and not asked from the server. A picture with
    // another secret would give a code that the server refuses.
    const QString code = FakeAccountServer::totpCodeFor(base32Decode(secret), QDateTime::currentSecsSinceEpoch());
    type(QStringLiteral("totp-enrol-code"), code);
    click(QStringLiteral("totp-enrol-verify"));
    ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-codes-step") != nullptr; }));

    // The codes step holds until the box is ticked.
    QTest::keyClick(find("totp-enrol-dialog"), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_NE(find("totp-enrol-codes-step"), nullptr);
    tapOutside(find("totp-enrol-dialog"));
    EXPECT_NE(find("totp-enrol-codes-step"), nullptr) << "a tap outside does not close it either";
    auto* done = find<QmButton>("totp-enrol-done");
    EXPECT_FALSE(done->isEnabledButton());
    click(QStringLiteral("totp-codes-saved"));
    // Looked up again instead of read through done, so the check holds even if ticking the box
    // rebuilds the step.
    EXPECT_TRUE(find<QmButton>("totp-enrol-done")->isEnabledButton());
    click(QStringLiteral("totp-enrol-done"));
    ASSERT_TRUE(waitUntil([&] { return section->secondFactorOn() == true; }));
    EXPECT_EQ(shownToast(), QStringLiteral("Two-factor authentication enabled"));
    EXPECT_TRUE(server.account(kAccountEmail)->totpEnabled);
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("totp-state")) == QStringLiteral("Enabled"); }));

    // Off again: a wrong code is the server's refusal and goes under the code field.
    click(QStringLiteral("totp-toggle"));
    ASSERT_TRUE(waitUntil([&] { return find("totp-disable-dialog") != nullptr; }));
    type(QStringLiteral("totp-disable-password"), kAccountPassword);
    type(QStringLiteral("totp-disable-code"), QStringLiteral("000000"));
    click(QStringLiteral("totp-disable-confirm"));
    ASSERT_TRUE(waitUntil([&] { return find<QmTextField>("totp-disable-code")->hasError(); }));
    // The error belongs to the field it is about: here the server refused the code, so the
    // password stays unmarked. The next attempt turns this around.
    EXPECT_FALSE(find<QmTextField>("totp-disable-password")->hasError());
    type(QStringLiteral("totp-disable-password"), QStringLiteral("not the password"));
    // The code is right this time, which leaves the password as the one thing wrong.
    type(QStringLiteral("totp-disable-code"), server.totpCode(kAccountEmail));
    click(QStringLiteral("totp-disable-confirm"));
    ASSERT_TRUE(waitUntil([&] { return find<QmTextField>("totp-disable-password")->hasError(); }))
        << "the vault refuses the password before the server is asked";
    type(QStringLiteral("totp-disable-password"), kAccountPassword);
    // The code is not typed again. It has to be in the field still, and it is unspent, because the
    // attempt before ended at the vault.
    click(QStringLiteral("totp-disable-confirm"));
    ASSERT_TRUE(waitUntil([&] { return section->secondFactorOn() == false; }));
    EXPECT_FALSE(server.account(kAccountEmail)->totpEnabled);
}

// 32 letters make eight groups of four; 30 letters make seven and a last group of two. No blank
// follows the last group, and an empty secret stays empty.
TEST(TotpSecretGroups, FoursWithAShorterLastGroup)
{
    EXPECT_EQ(groupedTotpSecret(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567")),
              QStringLiteral("ABCD EFGH IJKL MNOP QRST UVWX YZ23 4567"));
    EXPECT_EQ(groupedTotpSecret(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ2345")),
              QStringLiteral("ABCD EFGH IJKL MNOP QRST UVWX YZ23 45"));
    EXPECT_EQ(groupedTotpSecret(QString()), QString());
}

TEST_F(AccountSignedInTest, OfflineDisablesTheToggleAndSaysSo)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return section->secondFactorOn() == false; }));
    reportLinks({QStringLiteral("none")});
    // The report about the network reaches the page by way of the sync status, so the status is
    // waited for first and the event loop then runs once for the page.
    ASSERT_TRUE(waitUntil([&] { return account->syncStatus().value() == SyncStatus::offline; }));
    QCoreApplication::processEvents();
    EXPECT_NE(find("totp-offline-note"), nullptr);
    EXPECT_FALSE(find<QmButton>("totp-toggle")->isEnabledButton());
    EXPECT_EQ(textOf(QStringLiteral("account-sync-text")), QStringLiteral("Offline, sync pending"));
    reportLinks({QStringLiteral("wifi")});
    // Waits for the end of offline and not for one certain status, as a sync may be running or
    // already done by then.
    ASSERT_TRUE(waitUntil([&] { return account->syncStatus().value() != SyncStatus::offline; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(find("totp-offline-note"), nullptr);
}

TEST_F(AccountSignedInTest, ProductNewsFollowTheSwitch)
{
    open();
    auto* product = find<QmSwitch>("account-product-updates");
    ASSERT_NE(product, nullptr);
    // The setting comes from the server and is unset until it has arrived. The switch is read
    // after that, so its off position is the server's value and not a placeholder.
    ASSERT_TRUE(waitUntil([&] { return section->productUpdates().has_value(); }));
    EXPECT_TRUE(product->isSwitchEnabled());
    EXPECT_FALSE(product->value());
    product->activate();
    // Waits on the server's record and not on the switch, which could show its new position before
    // the server has the value.
    ASSERT_TRUE(waitUntil([&] { return server.account(kAccountEmail)->productUpdates; }));
    EXPECT_TRUE(product->value());
}

TEST_F(AccountSignedInTest, DeletingTheAccountTakesTheMasterPassword)
{
    open();
    click(QStringLiteral("account-delete"));
    ASSERT_TRUE(waitUntil([&] { return find("account-delete-dialog") != nullptr; }));
    type(QStringLiteral("account-delete-password"), QStringLiteral("not the password"));
    click(QStringLiteral("account-delete-confirm"));
    // Both parts are needed: the error shows that the password was refused, and the end of the
    // busy state that the next click starts a new attempt.
    ASSERT_TRUE(waitUntil([&] { return section->error().has_value() && !section->isBusy(); }));
    EXPECT_EQ(status(), AccountStatus::signedIn);
    // The refused attempt left its message on the section, so the dialog is opened again for the
    // right password.
    click(QStringLiteral("account-delete"));
    ASSERT_TRUE(waitUntil([&] { return find("account-delete-dialog") != nullptr; }));
    type(QStringLiteral("account-delete-password"), kAccountPassword);
    click(QStringLiteral("account-delete-confirm"));
    ASSERT_TRUE(waitUntil([&] { return status() == AccountStatus::signedOut; }));
    // A null record means that the server no longer knows an account with this address.
    EXPECT_EQ(server.account(kAccountEmail), nullptr);
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST_F(AccountSignedInTest, TheBannerShowsWhileTwoFactorIsOffAndLaterLastsForTheProcess)
{
    // Later is remembered for the whole process, so a test that ran before could have left it set,
    // and the banner would then stay hidden. It is cleared again further down, where the banner
    // must be hidden for another reason.
    SecondFactorBanner::resetLaterForTests();
    makeContainer();
    auto* banner = place(new SecondFactorBanner(*container, window.get()));
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    click(QStringLiteral("totp-banner-later"));
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(SecondFactorBanner::laterChosen());
    // A banner made later in the same run stays hidden too.
    auto* again = place(new SecondFactorBanner(*container, window.get()));
    // Gives the second banner time to appear by mistake before it is checked.
    QTest::qWait(50);
    EXPECT_FALSE(again->isVisible());
    SecondFactorBanner::resetLaterForTests();

    // With two-factor sign-in on there is no banner.
    server.enableTotp(kAccountEmail);
    // The provider may still hold the answer from when two-factor sign-in was off. Invalidating it
    // makes the next read load the new one.
    container->invalidate(totpEnabledProvider);
    auto* on = place(new SecondFactorBanner(*container, window.get()));
    ASSERT_TRUE(waitUntil([&] {
        // The wait is for a loaded value that is true, so a banner that is hidden just because the
        // answer has not come yet does not pass for a right one.
        const auto value = container->read(totpEnabledProvider);
        return value.hasValue() && value.value == std::optional<bool>(true);
    }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(on->isVisible());
}

// Remote access stands for what the relay sees of this device: only the calls are of interest.
class RecordingRemoteAccess final : public RemoteAccessActions {
public:
    Observable<RemoteAccessState>& state() override { return state_; }
    Observable<int>& activeSessions() override { return sessions_; }
    std::optional<int> lastCloseCode() const override { return std::nullopt; }
    // Notes the value and ends without waiting for anything, so calls keeps the order in which the
    // program switched.
    QCoro::Task<> setEnabled(bool on) override
    {
        calls.push_back(on);
        co_return;
    }
    std::vector<bool> calls;

private:
    // Nothing in this class changes the state, so it stays at totpRequired whatever is switched.
    Observable<RemoteAccessState> state_{RemoteAccessState::totpRequired};
    Observable<int> sessions_{0};
};

TEST_F(AccountSignedInTest, TurningTwoFactorOnFromTheBannerRestartsRemoteAccessOnlyWhenItIsSwitchedOn)
{
    // A restart is a switch off followed by a switch on, so the first round expects {false, true}.
    // In the second round remote access is not switched on, and turning two-factor on must not
    // start it.
    for (const bool switchedOn : {true, false}) {
        SCOPED_TRACE(switchedOn ? "remote access on" : "remote access off");
        SecondFactorBanner::resetLaterForTests();
        // The first round leaves two-factor sign-in on, and with it on the second round would get
        // no banner.
        if (server.account(kAccountEmail)->totpEnabled) {
            server.account(kAccountEmail)->totpEnabled = false;
        }
        // A new recorder for each round, put in before makeContainer(), so no calls are carried
        // over from the round before.
        auto remote = std::make_shared<RecordingRemoteAccess>();
        services.remoteAccess = remote;
        makeContainer();
        // The setting is stored before the banner is used, because what happens after the
        // enrolment depends on it.
        waitForTask(container->notifier(deviceSettingsProvider).setRemoteAccess(switchedOn));
        auto* banner = place(new SecondFactorBanner(*container, window.get()));
        ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
        click(QStringLiteral("totp-banner-enable"));
        ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-password-step") != nullptr; }));
        type(QStringLiteral("totp-enrol-password"), kAccountPassword);
        click(QStringLiteral("totp-enrol-continue"));
        ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-scan-step") != nullptr; }));
        // The page shows the secret in groups, so the blanks are taken out to get the bare secret.
        const QString secret = find<QmSelectableText>("totp-secret")->text().remove(QLatin1Char(' '));
        type(QStringLiteral("totp-enrol-code"),
             FakeAccountServer::totpCodeFor(base32Decode(secret), QDateTime::currentSecsSinceEpoch()));
        click(QStringLiteral("totp-enrol-verify"));
        ASSERT_TRUE(waitUntil([&] { return find("totp-enrol-codes-step") != nullptr; }));
        EXPECT_TRUE(remote->calls.empty()) << "nothing restarts before the enrolment has ended";
        click(QStringLiteral("totp-codes-saved"));
        click(QStringLiteral("totp-enrol-done"));
        if (switchedOn) {
            ASSERT_TRUE(waitUntil([&] { return remote->calls.size() == 2; }));
            EXPECT_EQ(remote->calls, (std::vector<bool>{false, true}));
        } else {
            // Here no call is expected, so there is none to wait for. The banner going away marks
            // the end of the enrolment, and the record is read after that.
            ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
            EXPECT_TRUE(remote->calls.empty());
        }
        // The banner was built on the current container, which the next round replaces, so it is
        // deleted first. This also leaves a single set of widgets with these keys in the window.
        closeRoutes();
        delete banner;
    }
}

} // namespace
} // namespace qm

// The assistant's connector block of the settings page: what it shows signed in and out, the
// grant list with its per-device switches and revocation, and the code dialog's two stages;
// with screenshots of the block and the dialog at three widths in two themes.

#include "screen_mcp_relay.h"
#include "settings_fixture.h"

#include "support/settle.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/settings/claude_connector_section.h"
#include "ui/screens/account/second_factor.h"
#include "ui/screens/common/second_factor_note.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollBar>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

class ClaudeConnectorTest : public test::SettingsTest {
protected:
    void SetUp() override
    {
        relay = std::make_shared<test::ScreenMcpRelay>();
        McpGrantInfo used;
        used.id = QStringLiteral("g1");
        used.clientName = QStringLiteral("Claude");
        used.approvedOn = QStringLiteral("Laptop");
        used.createdAt = nowUtc() - std::chrono::hours(48);
        used.lastUsedAt = nowUtc() - std::chrono::minutes(5);
        McpGrantInfo fresh;
        fresh.id = QStringLiteral("g2");
        fresh.clientName = QStringLiteral("Claude Desktop");
        fresh.createdAt = nowUtc() - std::chrono::hours(3);
        relay->grantList = {used, fresh};
        relay->authorization = McpAuthorizationInfo{QStringLiteral("auth-1"), QStringLiteral("Claude"), QString()};
        test::SettingsTest::SetUp();
    }

    void startWithRelay()
    {
        mcpRelay = relay;
        start();
    }

    QString textOf(const QString& name)
    {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    void typeCode(const QString& code)
    {
        auto* field = find<QmTextField>(QStringLiteral("mcp-code"));
        ASSERT_NE(field, nullptr);
        field->controller()->setText(code);
    }

    std::shared_ptr<test::ScreenMcpRelay> relay;
};

TEST_F(ClaudeConnectorTest, AbsentWithoutRelayActionsAndAddressOnlyWhenSignedOut)
{
    show();
    EXPECT_EQ(find(QStringLiteral("integration-claude-mcp")), nullptr);

    startWithRelay();
    show();
    ASSERT_NE(find(QStringLiteral("integration-claude-mcp")), nullptr);
    EXPECT_NE(find(QStringLiteral("mcp-url")), nullptr);
    EXPECT_TRUE(find<QmSelectableText>(QStringLiteral("mcp-url"))->text().endsWith(QStringLiteral("/mcp")));
    EXPECT_NE(find(QStringLiteral("mcp-copy-url")), nullptr);
    EXPECT_NE(find(QStringLiteral("mcp-sign-in-required")), nullptr);
    EXPECT_EQ(find(QStringLiteral("mcp-confirm-code")), nullptr);
    EXPECT_EQ(find(QStringLiteral("mcp-answer-here")), nullptr);
    EXPECT_EQ(find(QStringLiteral("mcp-no-grant")), nullptr);
    EXPECT_EQ(relay->grantFetches, 0);
}

TEST_F(ClaudeConnectorTest, GrantsSwitchesAndRevokingEverything)
{
    startWithRelay();
    signIn(true);
    show();
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-grant-g2")) != nullptr; }));
    auto* fresh = find(QStringLiteral("mcp-grant-g2"));
    bool sawDetail = false;
    for (QLabel* label : fresh->findChildren<QLabel*>()) {
        sawDetail = sawDetail || label->text().startsWith(QStringLiteral("Allowed on ? · "));
    }
    EXPECT_TRUE(sawDetail);

    click(QStringLiteral("mcp-auto-run-g1"));
    ASSERT_TRUE(waitUntil([&] { return device().autoRunGrantIds.contains(QStringLiteral("g1")); }));
    // An id the server no longer knows is cleared too.
    waitForTask(container->notifier(deviceSettingsProvider).setGrantAutoRun(QStringLiteral("gone"), true));
    click(QStringLiteral("mcp-answer-here"));
    ASSERT_TRUE(waitUntil([&] { return !device().answerClaude; }));

    click(QStringLiteral("mcp-revoke-all"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("confirm-ok")) != nullptr; }));
    click(QStringLiteral("confirm-ok"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-no-grant")) != nullptr; }));
    EXPECT_TRUE(device().autoRunGrantIds.isEmpty());
    EXPECT_EQ(relay->calls, QStringList{QStringLiteral("revokeAll")});
    EXPECT_EQ(toast(), QStringLiteral("Claude no longer has access to Quillmere"));
}

TEST_F(ClaudeConnectorTest, RevokingOneGrantAsksFirstAndReportsAFailure)
{
    startWithRelay();
    signIn(true);
    show();
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-revoke-g1")) != nullptr; }));
    click(QStringLiteral("mcp-revoke-g1"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("confirm-cancel")) != nullptr; }));
    click(QStringLiteral("confirm-cancel"));
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    EXPECT_TRUE(relay->calls.isEmpty());

    relay->failures.push_back(QStringLiteral("network"));
    click(QStringLiteral("mcp-revoke-g1"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("confirm-ok")) != nullptr; }));
    click(QStringLiteral("confirm-ok"));
    ASSERT_TRUE(waitUntil([&] { return !toast().isEmpty(); }));
    EXPECT_TRUE(toast().startsWith(QStringLiteral("Something went wrong: "))) << toast().toStdString();
    EXPECT_EQ(relay->calls, QStringList{QStringLiteral("revoke:g1")});
}

TEST_F(ClaudeConnectorTest, TheCodeDialogLooksUpThenAllows)
{
    startWithRelay();
    signIn(true);
    show();
    click(QStringLiteral("mcp-confirm-code"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-code")) != nullptr; }));
    EXPECT_EQ(textOf(QStringLiteral("mcp-code-title")), QStringLiteral("Confirm the code Claude shows"));
    // A blank code does nothing.
    typeCode(QStringLiteral("   "));
    click(QStringLiteral("mcp-code-ok"));
    EXPECT_TRUE(relay->calls.isEmpty());

    relay->failures.push_back(QStringLiteral("not_found"));
    typeCode(QStringLiteral("  abcd-efgh "));
    click(QStringLiteral("mcp-code-ok"));
    ASSERT_TRUE(waitUntil([&] { return find<QmTextField>(QStringLiteral("mcp-code")) != nullptr
                                       && find<QmTextField>(QStringLiteral("mcp-code"))->hasError(); }));
    EXPECT_EQ(relay->calls, QStringList{QStringLiteral("lookup:abcd-efgh")});

    click(QStringLiteral("mcp-code-ok"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-approve-body")) != nullptr; }));
    EXPECT_EQ(textOf(QStringLiteral("mcp-code-title")), QStringLiteral("Allow Claude?"));
    EXPECT_TRUE(textOf(QStringLiteral("mcp-approve-body")).startsWith(QStringLiteral("Request from ?.")));

    relay->failures.push_back(QStringLiteral("totp_setup_required"));
    click(QStringLiteral("mcp-code-approve"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-totp-required")) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("mcp-code-error")), nullptr);

    const int fetches = relay->grantFetches;
    click(QStringLiteral("mcp-code-approve"));
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    EXPECT_EQ(toast(), QStringLiteral("Claude is connected. Go back to Claude: the page updates by itself."));
    EXPECT_TRUE(waitUntil([&] { return relay->grantFetches > fetches; }));
    EXPECT_EQ(relay->calls.mid(2), (QStringList{QStringLiteral("approve:auth-1"), QStringLiteral("approve:auth-1")}));
}

TEST_F(ClaudeConnectorTest, WithoutTwoFactorSignInTheCodeDialogOffersToTurnItOn)
{
    extraOverrides.push_back(secondFactorNoteProvider.overrideWithValue(SecondFactorNoteFactory(
        [](providers::ProviderContainer& c, const QString& reason, QWidget* parent) -> QWidget* {
            return new SecondFactorRequiredNote(c, reason, parent);
        })));
    startWithRelay();
    signIn(true);
    show();
    click(QStringLiteral("mcp-confirm-code"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-code")) != nullptr; }));
    typeCode(QStringLiteral("abcd-efgh"));
    click(QStringLiteral("mcp-code-ok"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-approve-body")) != nullptr; }));
    relay->failures.push_back(QStringLiteral("totp_setup_required"));
    click(QStringLiteral("mcp-code-approve"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("totp-required-note")) != nullptr; }));
    EXPECT_NE(find(QStringLiteral("totp-required-enable")), nullptr);
    EXPECT_EQ(find(QStringLiteral("mcp-totp-required")), nullptr) << "the note stands in for the plain reason";
}

class ClaudeConnectorScreenshotTest : public ClaudeConnectorTest {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        ClaudeConnectorTest::SetUp();
        out = QDir(QDir::current().filePath(QStringLiteral("mcp_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }
    QDir out;
};

TEST_F(ClaudeConnectorScreenshotTest, BlockAndCodeDialog)
{
    startWithRelay();
    signIn(true);
    waitForTask(container->notifier(deviceSettingsProvider).setGrantAutoRun(QStringLiteral("g1"), true));
    const QList<std::pair<QString, QSize>> widths{{QStringLiteral("wide"), {1280, 900}},
                                                  {QStringLiteral("medium"), {760, 900}},
                                                  {QStringLiteral("narrow"), {400, 900}}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [width, size] : widths) {
            const QString suffix = QStringLiteral("_%1_%2").arg(width, QString::fromLatin1(theme));
            makeWindow(test::kitTheme(theme), size);
            window->setAutoFillBackground(true);
            show();
            ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-grant-g1")) != nullptr; }));
            QWidget* block = find(QStringLiteral("integration-claude-mcp"));
            QWidget* column = screen->scrollArea()->widget();
            screen->scrollArea()->verticalScrollBar()->setValue(block->mapTo(column, QPoint()).y() - 40);
            settle();
            saveShot(out, QStringLiteral("connector") + suffix);
            click(QStringLiteral("mcp-confirm-code"));
            ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-code")) != nullptr; }));
            typeCode(QStringLiteral("ABCD-EFGH"));
            test::waitForAnimations(*window);
            saveShot(out, QStringLiteral("code_dialog") + suffix);
            click(QStringLiteral("mcp-code-ok"));
            ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("mcp-approve-body")) != nullptr; }));
            saveShot(out, QStringLiteral("code_approve") + suffix);
            closeRoutes();
            screen = nullptr;
        }
    }
}

} // namespace
} // namespace qm

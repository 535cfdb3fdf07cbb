/*
 * Drives the Telegram alerts block by its widgets' object names and checks both what it shows and
 * what reaches the fake account server. A test sets the server's relay.telegram answer first and
 * calls open() after it, because the form that appears depends on that answer. From there clicks
 * and typed text lead to requests, and the tests wait for the form or the linked view to learn
 * that a reply has arrived.
 */
#include "ui/screens/account/telegram_alerts_block.h"

#include "account_fixture.h"

#include <QLabel>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// The block over the real relay-machines client and the fake account server.
class TelegramAlertsBlockTest : public test::AccountScreensTest {
protected:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        signInDirectly();
        installRelayMachines();
    }
    // Returns once the server's first answer has been turned into either the form or the linked
    // view, so a test can look up fields at once.
    TelegramAlertsBlock* open()
    {
        makeContainer();
        block = place(new TelegramAlertsBlock(*container, window.get()));
        EXPECT_TRUE(waitUntil([&] { return find("telegram-save") != nullptr || find("telegram-linked") != nullptr; }));
        return block;
    }
    QString errorText() const
    {
        auto* label = find<QLabel>("telegram-error");
        return label ? label->text() : QString();
    }
    int puts() const { return server.count("PUT", QStringLiteral("/account/telegram")); }

    QPointer<TelegramAlertsBlock> block;
};

TEST_F(TelegramAlertsBlockTest, LinksThroughTheSharedBotTestsAndRemoves)
{
    server.relay.telegram = Json{{"linked", false}, {"own_bot", false}, {"bot_available", true}};
    open();
    EXPECT_EQ(find("telegram-bot"), nullptr) << "the shared bot needs no token";
    click("telegram-save");
    // Read without waiting: an empty chat id is refused in the block itself, so no PUT goes out.
    EXPECT_EQ(errorText(), QStringLiteral("Invalid chat id."));
    EXPECT_EQ(puts(), 0);
    type("telegram-chat", QStringLiteral("  123456789 "));
    click("telegram-save");
    ASSERT_TRUE(waitUntil([&] { return find("telegram-linked") != nullptr; }));
    const auto sent = server.requestsTo("PUT", QStringLiteral("/account/telegram"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().json().value("chat_id", std::string()), "123456789");
    EXPECT_FALSE(sent.front().json().contains("bot_token"));
    EXPECT_EQ(find<QLabel>("telegram-linked")->text(), QStringLiteral("Linked to Telegram (Quillmere bot)."));

    // Changed only after linking, so the link stands and just the test message is refused.
    server.relay.telegramSends = false;
    click("telegram-test");
    ASSERT_TRUE(waitUntil([&] { return !errorText().isEmpty(); }));
    EXPECT_EQ(errorText(), QStringLiteral("Telegram refused the message: check the chat id and the bot."));
    click("telegram-remove");
    ASSERT_TRUE(waitUntil([&] { return find("telegram-save") != nullptr; }));
    EXPECT_EQ(server.count("DELETE", QStringLiteral("/account/telegram")), 1);
}

TEST_F(TelegramAlertsBlockTest, WithoutASharedBotTheTokenIsRequired)
{
    server.relay.telegram = Json{{"linked", false}, {"own_bot", false}, {"bot_available", false}};
    open();
    ASSERT_NE(find("telegram-bot"), nullptr);
    EXPECT_EQ(find("telegram-own-bot"), nullptr);
    type("telegram-chat", QStringLiteral("123456789"));
    click("telegram-save");
    // With bot_available false, a good chat id alone is stopped before any request; adding the
    // token lets the same button send.
    EXPECT_EQ(errorText(), QStringLiteral("This server has no Quillmere bot: give your bot's token."));
    EXPECT_EQ(puts(), 0);
    type("telegram-bot", QStringLiteral("42:secret-token"));
    click("telegram-save");
    ASSERT_TRUE(waitUntil([&] { return find("telegram-linked") != nullptr; }));
    EXPECT_EQ(server.requestsTo("PUT", QStringLiteral("/account/telegram")).front().json().value("bot_token", std::string()),
              "42:secret-token");
    EXPECT_EQ(find<QLabel>("telegram-linked")->text(), QStringLiteral("Linked to Telegram (your bot)."));
}

} // namespace
} // namespace qm

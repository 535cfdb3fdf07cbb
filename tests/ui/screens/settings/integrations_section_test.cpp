// The integrations block of the settings page over a real vault: the GitHub row, one row per AI
// provider, and the key dialog against a provider API of ours on 127.0.0.1 over HTTPS (its
// certificate signed by the test's own CA, verified as always); with screenshots.

#include "settings_fixture.h"

#include "ai/ai_key_checker.h"
#include "support/recording_http_server.h"
#include "support/settle.h"
#include "support/test_certificates.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/settings/integrations_section.h"
#include "ui/state/ai_chat_state.h"

#include <QAccessible>
#include <QDir>
#include <QNetworkAccessManager>
#include <QScrollBar>
#include <QTest>

#include <functional>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

AiCredentialItem credential(const QString& id, const QString& provider, const QString& key, qint64 atMs)
{
    AiCredentialItem item;
    item.id = id;
    item.provider = provider;
    item.apiKey = key;
    item.updatedAt = fromMillisSinceEpoch(atMs);
    return item;
}

TEST(IntegrationsRules, MaskAndTheCredentialShown)
{
    const QString bullet = QString(QChar(0x2022));
    const struct {
        QString key;
        QString shown;
    } masks[] = {
        {QString(), QString()},
        {QStringLiteral("0123456789"), bullet.repeated(10)},
        {QStringLiteral("sk-0123456789abcdef"), bullet.repeated(19)},
        {QStringLiteral("sk-0123456789abcdefg"), QStringLiteral("…defg")},
        {QStringLiteral("sk-ant-api03-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaWXYZ"), QStringLiteral("…WXYZ")},
    };
    for (const auto& c : masks) {
        EXPECT_EQ(maskKey(c.key), c.shown) << c.key.toStdString();
    }

    const std::vector<AiCredentialItem> items{
        credential(QStringLiteral("old"), QStringLiteral("openai"), QStringLiteral("sk-old"), 1000),
        credential(QStringLiteral("new"), QStringLiteral("openai"), QStringLiteral("sk-new"), 3000),
        credential(QStringLiteral("blank"), QStringLiteral("openai"), QString(), 9000),
        credential(QStringLiteral("other"), QStringLiteral("gemini"), QStringLiteral("g"), 8000),
    };
    EXPECT_EQ(credentialFor(items, AiProvider::openai)->id, QStringLiteral("new"));
    EXPECT_EQ(credentialFor(items, AiProvider::gemini)->id, QStringLiteral("other"));
    EXPECT_FALSE(credentialFor(items, AiProvider::anthropic));
    EXPECT_FALSE(credentialFor({credential(QStringLiteral("blank"), QStringLiteral("zai"), QString(), 1)}, AiProvider::zai));
}

class IntegrationsTest : public test::SettingsTest {
protected:
    static void SetUpTestSuite() { test::SuiteTestCa::setUp(); }
    static void TearDownTestSuite() { test::SuiteTestCa::tearDown(); }

    void SetUp() override
    {
        server = std::make_unique<test::RecordingHttpServer>(
            [this](const test::RecordedRequest&) -> std::optional<test::FakeResponse> {
                if (answer == 0) {
                    return std::nullopt;
                }
                return test::FakeResponse{answer, "{}"};
            },
            test::SuiteTestCa::server());
        const QUrl base = server->baseUrl();
        checker = std::make_shared<AiKeyCheckerImpl>(client, AiProviderHosts{base, base, base, base},
                                                     std::chrono::milliseconds(1500));
        extraOverrides.push_back(aiKeyCheckerProvider.overrideWithValue(std::shared_ptr<AiKeyChecker>(checker)));
        test::SettingsTest::SetUp();
    }

    void showWithGithub()
    {
        SettingsScreenParts parts;
        parts.connectGithub = [this](QWidget* context) {
            ++githubConnects;
            EXPECT_NE(context, nullptr);
        };
        show(std::move(parts));
    }
    QString status(const QString& row) const
    {
        auto* label = find<QmClampedLabel>(row + QStringLiteral("-status"));
        return label ? label->text() : QStringLiteral("<none>");
    }
    QString label(const QString& button) const
    {
        auto* b = find<QmButton>(button);
        return b ? b->label() : QStringLiteral("<none>");
    }
    std::vector<AiCredentialItem> credentials(const QString& provider) const
    {
        std::vector<AiCredentialItem> out;
        for (const auto& item : vault->allOf<AiCredentialItem>()) {
            if (item->provider == provider) {
                out.push_back(*item);
            }
        }
        return out;
    }
    void put(VaultItem item) { waitForTask(vault->upsert(std::move(item))); }
    // Types the key into the open dialog and submits it with Enter.
    void submitKey(const QString& key)
    {
        auto* field = find<QmTextField>(QStringLiteral("ai-key"));
        ASSERT_NE(field, nullptr);
        field->controller()->setText(key);
        field->focusEditor();
        QTest::keyClick(field->editor(), Qt::Key_Return);
    }
    void openKeyDialog(const QString& provider)
    {
        click(QStringLiteral("integration-ai-") + provider + QStringLiteral("-set"));
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("ai-key")) != nullptr; }));
    }
    QString fieldError() const
    {
        auto* field = find<QmTextField>(QStringLiteral("ai-key"));
        if (!field || !field->hasError()) {
            return QString();
        }
        for (auto* l : field->findChildren<QLabel*>()) {
            if (l->isVisibleTo(field) && !l->text().isEmpty() && l->text() != kitL10n(field).integrationsKeyLabel()) {
                return l->text();
            }
        }
        return QStringLiteral("<error>");
    }

    int answer = 200;
    std::unique_ptr<test::RecordingHttpServer> server;
    std::shared_ptr<QNetworkAccessManager> client = std::make_shared<QNetworkAccessManager>();
    std::shared_ptr<AiKeyCheckerImpl> checker;
    int githubConnects = 0;
};

TEST_F(IntegrationsTest, RowsFollowTheVaultAndGithubAccountsDisconnect)
{
    showWithGithub();
    ASSERT_NE(find(QStringLiteral("integrations")), nullptr);
    EXPECT_EQ(status(QStringLiteral("integration-github")), QStringLiteral("Not connected"));
    EXPECT_EQ(label(QStringLiteral("integration-github-connect")), QStringLiteral("Connect"));
    // Buttons of one label say to a reader what each acts on.
    EXPECT_EQ(find(QStringLiteral("integration-github-connect"))->accessibleDescription(), QStringLiteral("GitHub"));
    click(QStringLiteral("integration-github-connect"));
    EXPECT_EQ(githubConnects, 1);
    const struct {
        const char* provider;
        const char* name;
        const char* status;
    } rows[] = {{"anthropic", "Anthropic (Claude Code)", "No key: the agent uses the login made in its CLI"},
                {"openai", "OpenAI (Codex)", "No key: the agent uses the login made in its CLI"},
                {"gemini", "Google Gemini", "No key: the agent uses the login made in its CLI"},
                {"zai", "Z.ai (GLM)", "No key: required to use GLM"}};
    for (const auto& r : rows) {
        const QString key = QStringLiteral("integration-ai-") + QString::fromLatin1(r.provider);
        EXPECT_EQ(status(key), QString::fromUtf8(r.status)) << r.provider;
        EXPECT_EQ(find<QmElidedLabel>(key + QStringLiteral("-name"))->text(), QString::fromUtf8(r.name));
        EXPECT_EQ(label(key + QStringLiteral("-set")), QStringLiteral("Add a key"));
        EXPECT_EQ(find(key + QStringLiteral("-set"))->accessibleDescription(), QString::fromUtf8(r.name)) << r.provider;
        EXPECT_EQ(find(key + QStringLiteral("-remove")), nullptr);
    }

    // Two accounts: both logins, "Add an account", one Disconnect each.
    GithubAccountItem bob;
    bob.id = vault->newId();
    bob.login = QStringLiteral("bob");
    bob.token = QStringLiteral("ghp_b");
    GithubAccountItem alice = bob;
    alice.id = vault->newId();
    alice.login = QStringLiteral("Alice");
    put(VaultItem(bob));
    put(VaultItem(alice));
    ASSERT_TRUE(waitUntil([&] { return status(QStringLiteral("integration-github")).contains(QLatin1String("@Alice")); }));
    const QString both = status(QStringLiteral("integration-github"));
    EXPECT_TRUE(both == QStringLiteral("@bob, @Alice") || both == QStringLiteral("@Alice, @bob")) << both.toStdString();
    EXPECT_EQ(label(QStringLiteral("integration-github-connect")), QStringLiteral("Add an account"));
    ASSERT_NE(find(QStringLiteral("integration-github-remove-Alice")), nullptr);
    click(QStringLiteral("integration-github-remove-bob"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("confirm-ok")) != nullptr; }));
    EXPECT_EQ(find<QmButton>(QStringLiteral("confirm-ok"))->label(), QStringLiteral("Disconnect"));
    click(QStringLiteral("confirm-ok"));
    ASSERT_TRUE(waitUntil([&] { return status(QStringLiteral("integration-github")) == QStringLiteral("@Alice"); }, 10000));
    EXPECT_EQ(vault->allOf<GithubAccountItem>().size(), 1u);

    // A credential with an empty key is no key.
    put(VaultItem(credential(vault->newId(), QStringLiteral("gemini"), QString(), 5)));
    settle();
    EXPECT_EQ(status(QStringLiteral("integration-ai-gemini")), QStringLiteral("No key: the agent uses the login made in its CLI"));
    EXPECT_EQ(find(QStringLiteral("integration-ai-gemini-remove")), nullptr);
}

TEST_F(IntegrationsTest, TheKeyIsCheckedThenStoredAsTheProvidersOneCredential)
{
    showWithGithub();
    openKeyDialog(QStringLiteral("anthropic"));
    // Blank: nothing is asked.
    submitKey(QStringLiteral("    "));
    settle();
    EXPECT_TRUE(server->requests().isEmpty());

    // Refused: the error under the field, the text kept, nothing stored.
    answer = 401;
    const QString key = QStringLiteral("sk-ant-api03-0123456789abcdefWXYZ");
    submitKey(key);
    ASSERT_TRUE(waitUntil([&] { return !fieldError().isEmpty(); }, 10000));
    EXPECT_EQ(fieldError(), QStringLiteral("Anthropic (Claude Code) rejects this key."));
    EXPECT_EQ(find<QmTextField>(QStringLiteral("ai-key"))->text(), key);
    EXPECT_TRUE(credentials(QStringLiteral("anthropic")).empty());
    EXPECT_EQ(server->requests().last().header("x-api-key"), key.toUtf8());

    // No answer at all: unreachable.
    answer = 0;
    submitKey(key);
    ASSERT_TRUE(waitUntil([&] { return fieldError().contains(QLatin1String("cannot be reached")); }, 10000));
    EXPECT_EQ(fieldError(), QStringLiteral("Anthropic (Claude Code) cannot be reached: check the connection and try again."));
    EXPECT_TRUE(credentials(QStringLiteral("anthropic")).empty());

    // Any other answer stores the key (trimmed) and closes the dialog.
    answer = 503;
    submitKey(QStringLiteral("  ") + key + QStringLiteral(" "));
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }, 10000));
    ASSERT_EQ(credentials(QStringLiteral("anthropic")).size(), 1u);
    EXPECT_EQ(credentials(QStringLiteral("anthropic")).front().apiKey, key);
    EXPECT_TRUE(credentials(QStringLiteral("anthropic")).front().label.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return status(QStringLiteral("integration-ai-anthropic")) == QStringLiteral("Key saved · …WXYZ"); }));
    EXPECT_EQ(label(QStringLiteral("integration-ai-anthropic-set")), QStringLiteral("Replace"));

    // Several credentials of one provider, one with an empty key: saving leaves one, under the
    // first listed id.
    put(VaultItem(credential(QStringLiteral("c-first"), QStringLiteral("openai"), QString(), 10)));
    put(VaultItem(credential(QStringLiteral("c-second"), QStringLiteral("openai"), QStringLiteral("sk-older-key-000000000"), 20)));
    settle();
    const QString firstListed = credentials(QStringLiteral("openai")).front().id;
    answer = 200;
    openKeyDialog(QStringLiteral("openai"));
    submitKey(QStringLiteral("sk-proj-abcdefghijklmnopqrstuvwxyz9876"));
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty() && credentials(QStringLiteral("openai")).size() == 1; }, 10000));
    EXPECT_EQ(credentials(QStringLiteral("openai")).front().id, firstListed);
    EXPECT_EQ(credentials(QStringLiteral("openai")).front().apiKey, QStringLiteral("sk-proj-abcdefghijklmnopqrstuvwxyz9876"));
    EXPECT_EQ(credentials(QStringLiteral("anthropic")).size(), 1u) << "another provider's key stays";
}

// While the provider is asked, neither button of the dialog acts by any way in, and both read as
// unavailable; once the answer is in (none here: the check gives up), Cancel closes it again.
TEST_F(IntegrationsTest, TheKeyDialogsButtonsRestWhileTheKeyIsChecked)
{
    showWithGithub();
    openKeyDialog(QStringLiteral("gemini"));
    auto* cancel = find<QmButton>(QStringLiteral("ai-key-cancel"));
    auto* ok = find<QmButton>(QStringLiteral("ai-key-ok"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(ok, nullptr);
    answer = 0;
    submitKey(QStringLiteral("AIzaSyA-0123456789abcdefghijklmnopqrstu"));
    ASSERT_TRUE(waitUntil([&] { return !server->requests().isEmpty(); }, 10000));
    const QString checking = kitL10n(ok).githubChecking();
    ASSERT_EQ(ok->label(), checking);

    const auto keyed = [](int key) {
        return [key](QmButton* b) {
            b->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(b, static_cast<Qt::Key>(key));
        };
    };
    const struct {
        const char* name;
        std::function<void(QmButton*)> press;
    } ways[] = {
        {"click", [](QmButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }},
        {"Space", keyed(Qt::Key_Space)},
        {"Return", keyed(Qt::Key_Return)},
        {"accessible press",
         [](QmButton* b) {
             if (QAccessibleActionInterface* action = QAccessible::queryAccessibleInterface(b)->actionInterface()) {
                 action->doAction(QAccessibleActionInterface::pressAction());
             }
         }},
    };
    for (const auto& way : ways) {
        way.press(cancel);
        way.press(ok);
        QCoreApplication::processEvents();
        EXPECT_EQ(routes().size(), 1) << way.name;
    }
    for (QmButton* b : {cancel, ok}) {
        EXPECT_FALSE(b->isEnabledButton()) << b->objectName().toStdString();
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(b)->state().disabled) << b->objectName().toStdString();
    }
    // The presses were all made while the check ran.
    ASSERT_EQ(ok->label(), checking);

    ASSERT_TRUE(waitUntil([&] { return !fieldError().isEmpty(); }, 10000));
    EXPECT_TRUE(ok->isEnabledButton());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(cancel)->state().disabled);
    keyed(Qt::Key_Return)(cancel);
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    EXPECT_TRUE(credentials(QStringLiteral("gemini")).empty());
}

TEST_F(IntegrationsTest, RemovingAKeyRemovesEveryCredentialOfTheProvider)
{
    put(VaultItem(credential(QStringLiteral("z1"), QStringLiteral("zai"), QStringLiteral("zai-key-0123456789abcdef"), 10)));
    put(VaultItem(credential(QStringLiteral("z2"), QStringLiteral("zai"), QString(), 20)));
    put(VaultItem(credential(QStringLiteral("g1"), QStringLiteral("gemini"), QStringLiteral("AIza-short"), 20)));
    showWithGithub();
    EXPECT_EQ(status(QStringLiteral("integration-ai-gemini")), QStringLiteral("Key saved · ") + QString(10, QChar(0x2022)));
    click(QStringLiteral("integration-ai-zai-remove"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("confirm-ok")) != nullptr; }));
    // Cancelled: everything stays.
    click(QStringLiteral("confirm-cancel"));
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    EXPECT_EQ(credentials(QStringLiteral("zai")).size(), 2u);
    click(QStringLiteral("integration-ai-zai-remove"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("confirm-ok")) != nullptr; }));
    click(QStringLiteral("confirm-ok"));
    ASSERT_TRUE(waitUntil([&] { return credentials(QStringLiteral("zai")).empty(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return status(QStringLiteral("integration-ai-zai")) == QStringLiteral("No key: required to use GLM"); }));
    EXPECT_EQ(credentials(QStringLiteral("gemini")).size(), 1u);
}

class IntegrationsScreenshotTest : public IntegrationsTest {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        IntegrationsTest::SetUp();
        out = QDir(QDir::current().filePath(QStringLiteral("integrations_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }
    QDir out;
};

TEST_F(IntegrationsScreenshotTest, BlockAndKeyDialog)
{
    GithubAccountItem octo;
    octo.id = vault->newId();
    octo.login = QStringLiteral("octo");
    octo.token = QStringLiteral("ghp_x");
    put(VaultItem(octo));
    put(VaultItem(credential(vault->newId(), QStringLiteral("anthropic"), QStringLiteral("sk-ant-api03-0123456789abcdefWXYZ"), 5)));
    const QList<std::pair<QString, QSize>> widths{{QStringLiteral("wide"), {1280, 900}},
                                                  {QStringLiteral("medium"), {760, 900}},
                                                  {QStringLiteral("narrow"), {400, 900}}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [width, size] : widths) {
            const QString suffix = QStringLiteral("_%1_%2").arg(width, QString::fromLatin1(theme));
            makeWindow(test::kitTheme(theme), size);
            window->setAutoFillBackground(true);
            showWithGithub();
            QWidget* block = find(QStringLiteral("integrations"));
            ASSERT_NE(block, nullptr);
            QWidget* column = screen->scrollArea()->widget();
            screen->scrollArea()->verticalScrollBar()->setValue(block->mapTo(column, QPoint()).y() - 60);
            settle();
            saveShot(out, QStringLiteral("integrations") + suffix);
            answer = 401;
            openKeyDialog(QStringLiteral("openai"));
            submitKey(QStringLiteral("sk-wrong"));
            ASSERT_TRUE(waitUntil([&] { return !fieldError().isEmpty(); }, 10000));
            test::waitForAnimations(*window);
            saveShot(out, QStringLiteral("key_dialog") + suffix);
            closeRoutes();
            screen = nullptr;
        }
    }
}

} // namespace
} // namespace qm

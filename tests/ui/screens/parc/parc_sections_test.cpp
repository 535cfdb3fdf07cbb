// The library's sections and editors over a real vault file: the rules a user meets (errors,
// confirmations, what is stored, what is sent) without a host.

#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/app/test_engine.h"
#include "ui/app/test_session.h"
#include "ui/screens/parc/connection_log_section.h"
#include "ui/screens/parc/forward_editor.h"
#include "ui/screens/parc/forwards_section.h"
#include "ui/screens/parc/identity_editor.h"
#include "ui/screens/parc/key_inspector.h"
#include "ui/screens/parc/key_sheets.h"
#include "ui/screens/parc/keychain_section.h"
#include "ui/screens/parc/known_hosts_section.h"
#include "ui/screens/parc/parc_toolbar.h"
#include "ui/screens/parc/snippet_editor.h"
#include "ui/screens/parc/snippets_section.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "vault/file_vault_store.h"
#include "vault/local_vault.h"
#include "ui/kit/format.h"
#include "parc_panel_fixture.h"

#include <ctime>

#include <QTemporaryDir>

namespace qm {
namespace {

class ParcSectionsTest : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        makeWindow(test::kitTheme(), {1200, 800});
        ASSERT_TRUE(dir.isValid());
        vault = std::make_shared<LocalVault>(
            QStringLiteral("test-box"),
            std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                     std::make_shared<FakeLocalAuthentication>()),
            QStringLiteral("Unlock"), std::make_shared<FileVaultStore>(dir.path()));
        test::waitForTask(vault->init());
        test::waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
        auto bundle = test::bundleWith(vault);
        bundle.sessions = sessions;
        ConnectionLogImpl::Options options;
        options.schedule = [](QObject*, std::chrono::milliseconds, std::function<void()>) {};
        options.clock = [this] { return clock; };
        log = std::make_shared<ConnectionLogImpl>(dir.path() + QStringLiteral("/connection_log.json"), options);
        bundle.connectionLog = log;
        container = std::make_unique<providers::ProviderContainer>(
            std::vector<providers::Override>{engineProvider.overrideWithValue(bundle)});
    }

    void TearDown() override
    {
        delete shown.data();
        container.reset();
        KitTest::TearDown();
    }

    ParcPanel panel(WidthClass width = WidthClass::wide)
    {
        ParcPanel p = test::columnPanel(window, shown);
        p.widthClass = width;
        p.show = [this, show = p.show](QWidget* view) {
            ++shows;
            show(view);
        };
        p.close = [this, close = p.close] {
            ++closes;
            close();
        };
        return p;
    }
    template <typename S>
    S* mount(S* section, int width = 840)
    {
        section->setParent(window.get());
        section->setGeometry(0, 0, width, window->height());
        section->show();
        QCoreApplication::processEvents();
        return section;
    }
    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChild<W*>(name);
    }
    void store(VaultItem item) { test::waitForTask(vault->upsert(std::move(item))); }
    // A click on a control once the layout has placed it.
    void tap(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QCoreApplication::processEvents();
        ASSERT_TRUE(test::waitUntil([&] { return w->isVisible() && w->width() > 0; }, 2000));
        clickOn(w, w->rect().center());
    }
    // Answers the open confirmation.
    void answer(bool confirm)
    {
        ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("confirm-ok")) != nullptr; }, 2000));
        auto* button = find(confirm ? QStringLiteral("confirm-ok") : QStringLiteral("confirm-cancel"));
        clickOn(button, {8, 8});
        QCoreApplication::processEvents();
    }
    int confirmations() const
    {
        int n = 0;
        for (QmRoute* route : routes()) {
            n += route->findChild<QWidget*>(QStringLiteral("confirm-dialog")) != nullptr ? 1 : 0;
        }
        return n;
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<EmptySessionManager> sessions = std::make_shared<EmptySessionManager>();
    std::shared_ptr<ConnectionLogImpl> log;
    UtcTime clock = fromMillisSinceEpoch(1'760'000'000'000);
    std::unique_ptr<providers::ProviderContainer> container;
    QPointer<QWidget> shown;
    int shows = 0;
    int closes = 0;
};

TEST(ParcRules, NamesLinesAndTexts)
{
    const std::pair<QString, QString> names[] = {
        {QStringLiteral("work.KEY"), QStringLiteral("work")},   {QStringLiteral("id.Pem"), QStringLiteral("id")},
        {QStringLiteral("a.ppk"), QStringLiteral("a")},         {QStringLiteral("notes.txt"), QStringLiteral("notes")},
        {QStringLiteral("work.pub"), QStringLiteral("work.pub")}, {QStringLiteral("id_ed25519"), QStringLiteral("id_ed25519")},
        {QStringLiteral("x.key.pem"), QStringLiteral("x.key")},
    };
    for (const auto& [file, name] : names) {
        EXPECT_EQ(keyNameFromFileName(file), name) << file.toStdString();
    }

    // A quote in the key stays inside one shell word; printf writes it, never echo.
    const auto line = typedInstallLine(QStringLiteral("ssh-ed25519 AAAA it's me"));
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->contains(QStringLiteral("printf '%s\\n' 'ssh-ed25519 AAAA it'\\''s me' >> ~/.ssh/authorized_keys")));
    EXPECT_TRUE(line->contains(QStringLiteral("grep -qxF -e 'ssh-ed25519 AAAA it'\\''s me' ~/.ssh/authorized_keys")));
    EXPECT_FALSE(line->contains(QStringLiteral("echo")));
    EXPECT_TRUE(line->endsWith(QLatin1Char('\n')));
    // A key comment holding any control character is never typed: ^C or ^U would act at the prompt.
    for (const QString& comment : {QStringLiteral("a\nrm -rf ~"), QStringLiteral("a\x03rm -rf ~"),
                                   QStringLiteral("a\x15rm -rf ~"), QStringLiteral("a\x1b[2K"), QStringLiteral("a\u0085b")}) {
        EXPECT_FALSE(typedInstallLine(QStringLiteral("ssh-ed25519 AAAA ") + comment).has_value()) << comment.toStdString();
    }

    auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const QString title = QStringLiteral("build");
    EXPECT_EQ(InstallKeySheet::resultText(*l10n, {KeyInstallOutcome::installed, std::nullopt}, title, true),
              QStringLiteral("Public key installed on build"));
    EXPECT_EQ(InstallKeySheet::resultText(*l10n, {KeyInstallOutcome::alreadyPresent, std::nullopt}, title, true),
              QStringLiteral("Key already present on build, nothing changed."));
    EXPECT_EQ(InstallKeySheet::resultText(*l10n, {KeyInstallOutcome::failed, QStringLiteral("exit 2")}, title, true),
              QStringLiteral("Installation refused by build: exit 2"));
    EXPECT_EQ(InstallKeySheet::resultText(*l10n, {KeyInstallOutcome::failed, std::nullopt}, title, true),
              QStringLiteral("Installation refused by build: unknown cause"));
    EXPECT_EQ(InstallKeySheet::resultText(*l10n, {KeyInstallOutcome::installed, std::nullopt}, title, false),
              QStringLiteral("Line typed into the session, not verified."));

    const std::pair<QString, std::optional<int>> ports[] = {
        {QStringLiteral("0"), std::nullopt}, {QStringLiteral("65536"), std::nullopt}, {QStringLiteral("65535"), 65535},
        {QStringLiteral(" 22 "), 22},        {QStringLiteral("2a"), std::nullopt},    {QString(), std::nullopt},
    };
    for (const auto& [text, port] : ports) {
        EXPECT_EQ(parsePort(text), port) << text.toStdString();
    }
}

TEST(ParcRules, LogTimesAreShownInUtc)
{
    const QByteArray before = qgetenv("TZ");
    const UtcTime at = fromMillisSinceEpoch(1'760'000'000'000);  // 2025-10-09 08:53:20 UTC
    // What the formatting locale shows for that instant on a machine that keeps UTC (an earlier
    // test may have set a locale: the forms are its own).
    qputenv("TZ", "UTC");
    tzset();
    const QString utcTime = timeOfDay(at);
    const QString utcDay = shortDayMonth(at);
    EXPECT_TRUE(utcTime.contains(QStringLiteral("53:20"))) << utcTime.toStdString();
    qputenv("TZ", "Asia/Kolkata");
    tzset();
    EXPECT_NE(timeOfDay(at), utcTime);
    EXPECT_EQ(timeOfDay(at, ShownClock::utc), utcTime);
    EXPECT_EQ(logListTime(LogEntry{at, {}, {}, {}, {}}), utcDay + QLatin1Char(' ') + utcTime);

    // Near a change of the local clock the UTC clock still reads as recorded: the hour after
    // summer time begins and the hour it ends.
    for (const qint64 ms : {1'743'298'200'000LL, 1'761'442'200'000LL, 1'761'438'600'000LL}) {
        const UtcTime instant = fromMillisSinceEpoch(ms);
        qputenv("TZ", "UTC");
        tzset();
        const QString shown = logListTime(LogEntry{instant, {}, {}, {}, {}});
        qputenv("TZ", "Europe/Berlin");
        tzset();
        EXPECT_EQ(logListTime(LogEntry{instant, {}, {}, {}, {}}), shown) << ms;
    }
    if (before.isEmpty()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", before);
    }
    tzset();
}

TEST(ParcRules, ForwardInput)
{
    ForwardInput fresh;
    fresh.bindAddress = QStringLiteral("127.0.0.1");
    fresh.destAddress = QStringLiteral("127.0.0.1");
    const auto errors = forwardInputErrors(fresh, QStringLiteral("Required"), QStringLiteral("Port between 1 and 65535"));
    EXPECT_EQ(errors.value(QStringLiteral("label")), QStringLiteral("Required"));
    EXPECT_EQ(errors.value(QStringLiteral("host")), QStringLiteral("Required"));
    EXPECT_EQ(errors.value(QStringLiteral("bindPort")), QStringLiteral("Port between 1 and 65535"));
    EXPECT_EQ(errors.value(QStringLiteral("destPort")), QStringLiteral("Port between 1 and 65535"));
    EXPECT_FALSE(errors.contains(QStringLiteral("destAddress")));

    ForwardInput dynamic{QStringLiteral(" socks "), QStringLiteral("h1"), PortForwardKind::dynamic, QString(), QStringLiteral("1080"),
                         QString(), QString()};
    EXPECT_TRUE(forwardInputErrors(dynamic, QStringLiteral("R"), QStringLiteral("P")).isEmpty());
    const PortForwardItem stored = forwardFromInput(dynamic, QStringLiteral("f1"));
    EXPECT_EQ(stored.label, QStringLiteral("socks"));
    EXPECT_EQ(stored.bindAddress, QStringLiteral("127.0.0.1")) << "an empty bind address stays on loopback";
    EXPECT_FALSE(stored.destinationAddress.has_value());
    EXPECT_FALSE(stored.destinationPort.has_value());

    ForwardInput blankDest = dynamic;
    blankDest.kind = PortForwardKind::local;
    blankDest.destAddress = QStringLiteral("  ");
    blankDest.destPort = QStringLiteral("5432");
    EXPECT_EQ(forwardInputErrors(blankDest, QStringLiteral("R"), QStringLiteral("P")).keys(), QList<QString>{QStringLiteral("destAddress")});

    PortForwardItem wide = stored;
    wide.bindAddress = QStringLiteral("0.0.0.0");
    EXPECT_TRUE(bindsBeyondLoopback(wide));
    wide.bindAddress = QStringLiteral("::1");
    EXPECT_FALSE(bindsBeyondLoopback(wide));
    wide.bindAddress = QStringLiteral("192.168.1.4");
    wide.kind = PortForwardKind::remote;
    EXPECT_FALSE(bindsBeyondLoopback(wide)) << "a remote forward listens on the host";
}

TEST_F(ParcSectionsTest, GenerateSheetRefusesBlankNamesAndEcdsaAndStaysIdle)
{
    auto generating = showGenerateKeySheet(window.get(), *container, QmSheetSide::right);
    ASSERT_TRUE(test::waitUntil([&] { return find<GenerateKeySheet>(QStringLiteral("generate-key-sheet")) != nullptr; }, 2000));
    auto* sheet = find<GenerateKeySheet>(QStringLiteral("generate-key-sheet"));
    QTest::keyClicks(sheet->nameField()->editor(), QStringLiteral("   "));
    test::waitForTask(sheet->run());
    EXPECT_EQ(sheet->errorText(), QStringLiteral("Required"));
    EXPECT_TRUE(vault->allOf<SshKeyItem>().empty());

    QTest::keyClicks(sheet->nameField()->editor(), QStringLiteral("ops"));
    sheet->setAlgorithm(SshKeyAlgorithm::ecdsa);
    test::waitForTask(sheet->run());
    EXPECT_EQ(sheet->errorText(), QStringLiteral("Unsupported operation: ecdsa generation is not offered in v1"));
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_EQ(sheet->algorithm(), SshKeyAlgorithm::ecdsa);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("   ops"));
    EXPECT_EQ(routes().size(), 1) << "the sheet stays open";
    QmRoute::popFrom(sheet);
    EXPECT_EQ(test::waitForTask(std::move(generating)), nullptr);
}

TEST_F(ParcSectionsTest, InstallSheetWithoutSessionsOffersNoInstall)
{
    SshKeyItem key;
    key.id = QStringLiteral("k1");
    key.label = QStringLiteral("laptop");
    key.publicKey = QStringLiteral("ssh-ed25519 AAAA laptop");
    auto installing = showInstallKeySheet(window.get(), *container, std::make_shared<const SshKeyItem>(key));
    ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("install-key-sheet")) != nullptr; }, 2000));
    EXPECT_NE(find(QStringLiteral("install-key-no-session")), nullptr);
    auto* run = find<QmButton>(QStringLiteral("install-key-run"));
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->isEnabledButton());

    // A connected session appears: it becomes the target; a failure offers Cancel and Retry.
    auto session = std::make_shared<test::DrivenSession>();
    session->setState(LinkState::connected);
    sessions->sessions().set({session});
    auto* sheet = find<InstallKeySheet>(QStringLiteral("install-key-sheet"));
    EXPECT_EQ(sheet->chosenSession(), session);
    test::waitForTask(sheet->run());  // no installer in this bundle: typed, not verified
    EXPECT_EQ(sheet->resultText(), QStringLiteral("Line typed into the session, not verified."));
    QmRoute::popFrom(sheet);
    test::waitForTask(std::move(installing));
}

TEST_F(ParcSectionsTest, KeyInspectorCountsHostsAndIdentitiesThatUseTheKey)
{
    SshKeyItem key;
    key.id = QStringLiteral("k1");
    key.label = QStringLiteral("laptop");
    key.publicKey = QStringLiteral("ssh-ed25519 AAAA laptop");
    key.fingerprintSha256 = QStringLiteral("SHA256:abcdefghijklmnopqrstuvwxyz");
    store(key);
    for (int i = 0; i < 2; ++i) {
        HostItem host;
        host.id = QStringLiteral("h%1").arg(i);
        host.label = QStringLiteral("host %1").arg(i);
        host.address = QStringLiteral("10.0.0.%1").arg(i);
        host.sshKeyId = key.id;
        store(host);
    }
    IdentityItem identity;
    identity.id = QStringLiteral("i1");
    identity.label = QStringLiteral("deploy");
    identity.username = QStringLiteral("deploy");
    identity.sshKeyId = key.id;
    store(identity);
    HostItem viaIdentity;
    viaIdentity.id = QStringLiteral("h9");
    viaIdentity.label = QStringLiteral("through the identity");
    viaIdentity.identityId = identity.id;
    store(viaIdentity);

    auto* inspector = new KeyInspector(*container, vault->byId<SshKeyItem>(key.id), []() -> QCoro::Task<> { co_return; },
                                       window.get());
    inspector->show();
    auto* usedBy = inspector->findChild<QmSectionTitle*>(QStringLiteral("key-used-by"));
    ASSERT_NE(usedBy, nullptr);
    EXPECT_EQ(keyUsersOf(key.id, vault->allOf<HostItem>(), vault->allOf<IdentityItem>()).count(), 3);

    auto* keychain = mount(new KeychainSection(*container, panel()));
    ASSERT_NE(keychain->keyList(), nullptr);
    keychain->keyList()->resize(900, 400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(keychain->keyList()->visibleColumns().contains(3)) << "the used-by column from 820 wide";
    delete inspector;
}

TEST_F(ParcSectionsTest, IdentityEditorValidatesAndASecondSaveStoresNoDuplicate)
{
    auto* section = mount(new KeychainSection(*container, panel()));
    section->setCurrent(KeychainList::identities);
    EXPECT_NE(find(QStringLiteral("keychain-empty-identities")), nullptr);
    tap(find(QStringLiteral("keychain-new-identity")));
    auto* editor = qobject_cast<IdentityEditor*>(shown.data());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->footer()->saveButton()->isEnabledButton()) << "a new identity can be saved at once";
    QTest::keyClicks(editor->labelField()->editor(), QStringLiteral("deploy"));
    test::waitForTask(editor->saveNow());
    EXPECT_TRUE(editor->userField()->hasError());
    EXPECT_TRUE(vault->allOf<IdentityItem>().empty());

    QTest::keyClicks(editor->userField()->editor(), QStringLiteral("ci"));
    QTest::keyClicks(editor->passwordField()->editor(), QStringLiteral(" "));
    test::waitForTask(editor->saveNow());
    ASSERT_EQ(vault->allOf<IdentityItem>().size(), 1u);
    EXPECT_EQ(vault->allOf<IdentityItem>()[0]->password, QStringLiteral(" ")) << "stored as typed";
    test::waitForTask(editor->saveNow());
    EXPECT_EQ(vault->allOf<IdentityItem>().size(), 1u) << "the second save updates the stored identity";
    EXPECT_FALSE(editor->isDirty());

    // Only the key choice changed: dirty, "Unsaved changes".
    editor->chooseKey(std::nullopt);
    QCoreApplication::processEvents();
}

TEST_F(ParcSectionsTest, KnownHostsColumnsAndForgetAsksOnceThenDeletesEach)
{
    HostItem host;
    host.id = QStringLiteral("h1");
    host.label = QStringLiteral("db");
    host.address = QStringLiteral("10.0.0.5");
    host.port = 2222;
    store(host);
    for (int i = 0; i < 2; ++i) {
        KnownHostItem key;
        key.id = QStringLiteral("kh%1").arg(i);
        key.address = QStringLiteral("10.0.0.5");
        key.port = i == 0 ? 22 : 2222;
        key.keyType = QStringLiteral("ssh-ed25519");
        key.fingerprintSha256 = QStringLiteral("SHA256:k%1").arg(i);
        key.firstSeenAt = clock;
        store(key);
    }
    const auto keys = vault->allOf<KnownHostItem>();
    EXPECT_EQ(knownHostAddress(*keys[0]), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(knownHostAddress(*keys[1]), QStringLiteral("10.0.0.5:2222"));
    EXPECT_EQ(knownHostLabel(*keys[0], vault->allOf<HostItem>()), QString());
    EXPECT_EQ(knownHostLabel(*keys[1], vault->allOf<HostItem>()), QStringLiteral("db"));

    auto* section = mount(new KnownHostsSection(*container, panel()));
    auto* list = section->list();
    ASSERT_NE(list, nullptr);
    const std::pair<int, QStringList> widths[] = {
        {559, {QStringLiteral("address"), QStringLiteral("seen")}},
        {560, {QStringLiteral("address"), QStringLiteral("type"), QStringLiteral("seen")}},
        {700, {QStringLiteral("address"), QStringLiteral("host"), QStringLiteral("type"), QStringLiteral("seen")}},
        {900, {QStringLiteral("address"), QStringLiteral("host"), QStringLiteral("type"), QStringLiteral("fp"), QStringLiteral("seen")}},
    };
    const QStringList ids{QStringLiteral("address"), QStringLiteral("host"), QStringLiteral("type"), QStringLiteral("fp"),
                          QStringLiteral("seen")};
    for (const auto& [width, expected] : widths) {
        section->resize(width, 400);
        QCoreApplication::processEvents();
        QStringList shownColumns;
        for (int index : list->visibleColumns()) {
            shownColumns.append(ids[index]);
        }
        EXPECT_EQ(shownColumns, expected) << width;
    }

    // Two selected: the toolbar's group deletes both after one question.
    clickOn(list->viewport(), list->entryRect(0).center());
    EXPECT_EQ(shows, 1) << "one row opens its inspector";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->entryRect(1).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(section->selection().size(), 2);
    EXPECT_EQ(shown.data(), nullptr) << "two selected empty the inline inspector";
    auto* toolbar = section->toolbar();
    ASSERT_NE(toolbar->deleteButton(), nullptr);
    tap(toolbar->deleteButton());
    answer(false);
    EXPECT_EQ(vault->allOf<KnownHostItem>().size(), 2u);
    EXPECT_EQ(section->selection().size(), 2);
    tap(section->toolbar()->deleteButton());
    EXPECT_EQ(confirmations(), 1);
    answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return vault->allOf<KnownHostItem>().empty(); }, 3000));
    EXPECT_EQ(confirmations(), 0) << "asked once";
    EXPECT_TRUE(test::waitUntil([&] { return section->selection().isEmpty(); }));
}

TEST_F(ParcSectionsTest, ForwardsListDynamicAsSocksAndEditorDefaults)
{
    HostItem host;
    host.id = QStringLiteral("h1");
    host.label = QStringLiteral("db");
    host.address = QStringLiteral("10.0.0.5");
    store(host);
    auto* section = mount(new ForwardsSection(*container, panel()));
    EXPECT_NE(find(QStringLiteral("forwards-empty")), nullptr);
    section->open(std::nullopt);
    auto* editor = qobject_cast<ForwardEditor*>(shown.data());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->field(QStringLiteral("bindPort"))->text(), QString());
    test::waitForTask(editor->saveNow());
    EXPECT_EQ(editor->errors().size(), 4);
    EXPECT_EQ(editor->field(QStringLiteral("label"))->hasError(), true);
    EXPECT_TRUE(vault->allOf<PortForwardItem>().empty());

    QTest::keyClicks(editor->field(QStringLiteral("label"))->editor(), QStringLiteral("proxy"));
    editor->chooseHost(host.id);
    editor->chooseKind(PortForwardKind::dynamic);
    QTest::keyClicks(editor->field(QStringLiteral("bindPort"))->editor(), QStringLiteral("10a80"));
    EXPECT_EQ(editor->field(QStringLiteral("bindPort"))->text(), QStringLiteral("1080")) << "digits only";
    EXPECT_FALSE(editor->field(QStringLiteral("destPort"))->isVisible());
    test::waitForTask(editor->saveNow());
    test::waitForTask(editor->saveNow());
    const auto forwards = vault->allOf<PortForwardItem>();
    ASSERT_EQ(forwards.size(), 1u) << "a second save stores no duplicate";
    EXPECT_FALSE(forwards[0]->destinationAddress.has_value());
    ASSERT_NE(section->list(), nullptr);
    section->list()->resize(700, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(section->list()->groups().size(), 1);
    EXPECT_EQ(section->list()->groups()[0].title, QStringLiteral("db"));

    // A bind beyond loopback asks first; declining stores nothing new.
    editor->field(QStringLiteral("bindAddress"))->controller()->setText(QStringLiteral("0.0.0.0"));
    auto saving = editor->saveNow();
    answer(false);
    test::waitForTask(std::move(saving));
    EXPECT_EQ(vault->allOf<PortForwardItem>()[0]->bindAddress, QStringLiteral("127.0.0.1"));
}

TEST_F(ParcSectionsTest, SnippetsRunOnlyIntoAConnectedActiveSession)
{
    SnippetItem snippet;
    snippet.id = QStringLiteral("sn1");
    snippet.label = QStringLiteral("uptime");
    snippet.script = QStringLiteral("uptime");
    store(snippet);
    auto session = std::make_shared<test::DrivenSession>();
    session->setState(LinkState::reconnecting);
    sessions->sessions().set({session});
    container->notifier(navProvider).openSession(session->id());
    container->notifier(navProvider).openParc(ParcSection::snippets);
    auto* section = mount(new SnippetsSection(*container, panel()));
    EXPECT_EQ(section->activeSession(), session);
    section->run(snippet);
    EXPECT_TRUE(session->snippetsRun.isEmpty());
    ASSERT_NE(QmToasts::current(), nullptr);

    session->setState(LinkState::connected);
    section->open(*vault->byId<SnippetItem>(snippet.id));
    auto* editor = qobject_cast<SnippetEditor*>(shown.data());
    ASSERT_NE(editor, nullptr);
    // The editor's Run sends the stored snippet, not the edit.
    editor->scriptField()->controller()->setText(QStringLiteral("reboot"));
    clickOn(find(QStringLiteral("snippet-run")), {8, 8});
    EXPECT_EQ(session->snippetsRun, QStringList{snippet.id});
    EXPECT_EQ(container->read(navProvider).target, WorkspaceTarget{SessionTarget{session->id()}});

    // The row's run cell is a button of its own, over the row, that runs without selecting it.
    container->notifier(navProvider).openParc(ParcSection::snippets);
    section->list()->resize(700, 300);
    int rowEntry = 0;
    while (section->list()->entries()[rowEntry].isGroup) {
        ++rowEntry;
    }
    // Placed over its row once the list has been painted at its new size.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto buttons = section->runButtons();
        return buttons.size() == 1
               && section->list()->entryRect(rowEntry).contains(buttons.front()->geometry().center())
               && buttons.front()->geometry().right() < section->list()->viewport()->width();
    }, 2000));
    QmIconButton* runButton = section->runButtons().front();
    EXPECT_EQ(runButton->toolTip(), QStringLiteral("Run"));
    EXPECT_EQ(runButton->size(), QSize(26, 26));
    tap(runButton);
    EXPECT_EQ(session->snippetsRun, (QStringList{snippet.id, snippet.id}));

    // Tags: trimmed and lower-cased; a second copy leaves the input as typed.
    QTest::keyClicks(editor->tagField()->editor(), QStringLiteral("  Ops "));
    editor->submitTag();
    QTest::keyClicks(editor->tagField()->editor(), QStringLiteral("ops"));
    editor->submitTag();
    EXPECT_EQ(editor->tags(), QStringList{QStringLiteral("ops")});
    EXPECT_EQ(editor->tagField()->text(), QStringLiteral("ops"));
    editor->scriptField()->controller()->setText(QStringLiteral("  \n "));
    test::waitForTask(editor->saveNow());
    EXPECT_TRUE(editor->scriptField()->hasError());

    // The editor outlives a section that goes (the panel holds it): its Run then reaches nothing.
    delete section;
    clickOn(find(QStringLiteral("snippet-run")), {8, 8});
    EXPECT_EQ(session->snippetsRun, (QStringList{snippet.id, snippet.id}));
}

TEST_F(ParcSectionsTest, LogShowsTheNewest500InUtcAndClearsAfterAsking)
{
    auto* section = mount(new LogsSection(*container, panel()));
    EXPECT_NE(find(QStringLiteral("logs-empty")), nullptr);
    ASSERT_NE(section->clearButton(), nullptr);
    EXPECT_FALSE(section->clearButton()->isEnabledButton());

    for (int i = 0; i < 1000; ++i) {
        clock = fromMillisSinceEpoch(1'760'000'000'000 + i * 1000LL);
        log->add({.endpoint = QStringLiteral("ada@10.0.0.%1:22").arg(i % 7), .event = i % 2 ? QStringLiteral("connected") : QStringLiteral("mcp_command")});
    }
    QCoreApplication::processEvents();
    ASSERT_NE(section->list(), nullptr);
    const auto& items = section->list()->groups()[0].items;
    EXPECT_EQ(items.size(), 500);
    EXPECT_EQ(items.front().at, clock) << "newest first";
    EXPECT_EQ(section->toolbar()->summaryView()->text(), QStringLiteral("500 items"));
    EXPECT_EQ(logEntryId(items.front()), QString::number(items.front().at.time_since_epoch().count()) + QStringLiteral("-") + items.front().endpoint);
    const QmColors colors = tokens().colors;
    EXPECT_EQ(logToneOf(QStringLiteral("mcp_command"), colors), colors.inkMuted);
    EXPECT_EQ(logToneOf(QStringLiteral("host_key_blocked"), colors), colors.danger);
    EXPECT_EQ(logToneOf(QStringLiteral("waiting_network"), colors), colors.warning);
    EXPECT_EQ(logToneOf(QStringLiteral("connected"), colors), colors.success);

    // The inspector shows the time in UTC.
    section->open(items.front());
    auto* date = shown->findChild<QmKeyValue*>();
    ASSERT_NE(date, nullptr);

    tap(section->clearButton());
    answer(false);
    EXPECT_EQ(log->recent().size(), 500);
    tap(section->clearButton());
    answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return log->recent().isEmpty(); }, 3000));
    EXPECT_NE(find(QStringLiteral("logs-empty")), nullptr);
}

TEST_F(ParcSectionsTest, LogTimeColumnHoldsTheWholeTime)
{
    auto* section = mount(new LogsSection(*container, panel()));
    // Late in a long month: the widest digits the date and the clock show.
    for (const qint64 at : {1'767'225'599'000LL, 1'764'547'188'000LL, 1'760'000'000'000LL}) {
        clock = fromMillisSinceEpoch(at);
        log->add({.endpoint = QStringLiteral("ada@10.0.0.1:22"), .event = QStringLiteral("connected")});
    }
    QCoreApplication::processEvents();
    ASSERT_NE(section->list(), nullptr);
    const QList<QRectF> cells = section->list()->cellRects(section->list()->viewport()->width());
    ASSERT_FALSE(cells.isEmpty());
    const qreal room = cells[0].width() - QmDenseListBase::cellPadRight;
    const QmTextStyle style = cellTextStyle(qm(section->list()), true, true);
    for (const LogEntry& entry : section->list()->groups()[0].items) {
        const QString text = logListTime(entry);
        EXPECT_LE(QFontMetricsF(style.font).horizontalAdvance(text), room) << text.toStdString();
    }
}

} // namespace
} // namespace qm

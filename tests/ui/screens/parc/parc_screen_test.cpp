// The library screen over a real vault file: the unlock form while locked, the six tabs, the
// inline panel of the wide layout, and screenshots of every tab at wide and narrow widths in two
// themes (written under the build folder and reviewed by eye).

#include "core/contracts/exceptions.h"
#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/app/test_engine.h"
#include "ui/screens/parc/keychain_section.h"
#include "ui/screens/parc/parc_screen.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "support/screen_checks.h"
#include "ui/kit/qm_tabs.h"
#include "vault/file_vault_store.h"
#include "vault/local_vault.h"

#include <QDir>
#include <QTemporaryDir>
#include "support/settle.h"

namespace qm {
namespace {

const QString kPassword = QStringLiteral("correct horse battery staple");

class ParcScreenTest : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        vault = std::make_shared<LocalVault>(
            QStringLiteral("test-box"),
            std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                     std::make_shared<FakeLocalAuthentication>()),
            QStringLiteral("Unlock"), std::make_shared<FileVaultStore>(dir.path()));
        test::waitForTask(vault->init());
        test::waitForTask(vault->create(kPassword));
        auto bundle = test::bundleWith(vault);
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
        delete screen.data();
        container.reset();
        KitTest::TearDown();
    }

    ParcScreen* mountScreen(WidthClass width)
    {
        auto* s = new ParcScreen(*container, width, window.get());
        s->setGeometry(window->rect());
        s->show();
        screen = s;
        QCoreApplication::processEvents();
        return s;
    }
    void store(VaultItem item) { test::waitForTask(vault->upsert(std::move(item))); }

    void fill()
    {
        SshKeyItem key;
        key.id = QStringLiteral("k1");
        key.label = QStringLiteral("laptop ed25519");
        key.fingerprintSha256 = QStringLiteral("SHA256:Xq3b1vTz0pW9kYd2mN7cR4sL8uE6hJ5gA1fB0oI2xVw");
        key.publicKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIH0x laptop");
        key.privateKey = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----");
        key.createdOnDevice = QStringLiteral("This laptop");
        store(key);
        SshKeyItem rsa = key;
        rsa.id = QStringLiteral("k2");
        rsa.label = QStringLiteral("deploy rsa (imported from the old build server with a very long name)");
        rsa.algorithm = SshKeyAlgorithm::rsa;
        rsa.passphrase = QStringLiteral("s3cret");
        rsa.createdOnDevice.reset();
        store(rsa);
        HostItem host;
        host.id = QStringLiteral("h1");
        host.label = QStringLiteral("db-primary");
        host.address = QStringLiteral("10.0.4.12");
        host.username = QStringLiteral("postgres");
        host.sshKeyId = key.id;
        store(host);
        IdentityItem identity;
        identity.id = QStringLiteral("i1");
        identity.label = QStringLiteral("deploy");
        identity.username = QStringLiteral("deploy");
        identity.sshKeyId = rsa.id;
        store(identity);
        PortForwardItem local;
        local.id = QStringLiteral("f1");
        local.label = QStringLiteral("postgres");
        local.hostId = host.id;
        local.bindPort = 15432;
        local.destinationAddress = QStringLiteral("127.0.0.1");
        local.destinationPort = 5432;
        store(local);
        PortForwardItem socks = local;
        socks.id = QStringLiteral("f2");
        socks.label = QStringLiteral("browse the private network");
        socks.kind = PortForwardKind::dynamic;
        socks.bindPort = 1080;
        socks.destinationAddress.reset();
        socks.destinationPort.reset();
        store(socks);
        SnippetItem snippet;
        snippet.id = QStringLiteral("s1");
        snippet.label = QStringLiteral("disk usage");
        snippet.script = QStringLiteral("df -h\ndu -sh /var/log/*\nfree -m");
        snippet.tags = {QStringLiteral("ops"), QStringLiteral("disk"), QStringLiteral("daily")};
        store(snippet);
        KnownHostItem known;
        known.id = QStringLiteral("kh1");
        known.address = QStringLiteral("10.0.4.12");
        known.keyType = QStringLiteral("ssh-ed25519");
        known.fingerprintSha256 = QStringLiteral("SHA256:n4Vb1vTz0pW9kYd2mN7cR4sL8uE6hJ5gA1fB0oI2xQe");
        known.firstSeenAt = clock;
        store(known);
        const QStringList events{QStringLiteral("connected"), QStringLiteral("attempt_failed"), QStringLiteral("host_key_blocked"),
                                 QStringLiteral("mcp_command"), QStringLiteral("waiting_network")};
        for (int i = 0; i < events.size(); ++i) {
            clock = fromMillisSinceEpoch(1'760'000'000'000 + i * 61'000LL);
            log->add({.endpoint = QStringLiteral("postgres@10.0.4.12:22"), .event = events[i], .hostId = host.id,
                      .detail = i == 1 ? std::optional<QString>(QStringLiteral("connection refused")) : std::nullopt});
        }
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<ConnectionLogImpl> log;
    UtcTime clock = fromMillisSinceEpoch(1'760'000'000'000);
    std::unique_ptr<providers::ProviderContainer> container;
    QPointer<ParcScreen> screen;
};

TEST_F(ParcScreenTest, LockedShowsOnlyTheUnlockFormThenTheTabs)
{
    test::waitForTask(vault->lock());
    container->notifier(navProvider).openParc(ParcSection::keychain);
    auto* s = mountScreen(WidthClass::wide);
    EXPECT_NE(s->unlockView(), nullptr);
    EXPECT_EQ(s->tabs(), nullptr);
    test::waitForTask(vault->unlock(kPassword));
    QCoreApplication::processEvents();
    EXPECT_EQ(s->unlockView(), nullptr);
    ASSERT_NE(s->tabs(), nullptr);
    EXPECT_EQ(s->tabs()->index(), 1);
    EXPECT_NE(qobject_cast<KeychainSection*>(s->sectionView()), nullptr);

    // Another kind of target: the hosts tab.
    container->notifier(navProvider).openSettings();
    QCoreApplication::processEvents();
    EXPECT_EQ(s->current(), ParcSection::hosts);
    EXPECT_EQ(s->tabs()->index(), 0);
}

TEST_F(ParcScreenTest, AtPhoneWidthEverySectionTabIsWhole)
{
    window->resize(420, 760);
    auto* s = mountScreen(WidthClass::narrow);
    ASSERT_NE(s->tabs(), nullptr);
    QCoreApplication::processEvents();
    for (int i = 0; i < s->tabs()->count(); ++i) {
        EXPECT_TRUE(test::fullyInside(s->tabs()->tab(i), window.get())) << i;
    }
    s->setWidthClass(WidthClass::medium);
    EXPECT_GT(s->tabs()->sizeHint().width(), 420) << "wider windows keep the full-size tabs";
}

TEST_F(ParcScreenTest, InlinePanelIsEmptiedByTabsAndByLeavingTheWideLayout)
{
    fill();
    container->notifier(navProvider).openParc(ParcSection::keychain);
    auto* s = mountScreen(WidthClass::wide);
    EXPECT_EQ(s->inlinePanel()->width(), 0);
    const auto sectionRight = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return s->sectionView()->mapTo(s, QPoint(s->sectionView()->width(), 0)).x();
    };
    EXPECT_EQ(sectionRight(), s->width()) << "an empty panel leaves the section the whole width";
    auto* first = new QWidget();
    s->inspectorHost().showInline(first);
    EXPECT_EQ(s->inlineView(), first);
    EXPECT_EQ(s->inlinePanel()->width(), ParcScreen::panelWidth) << "reduced motion: no animation";
    EXPECT_EQ(sectionRight(), s->width() - ParcScreen::panelWidth);
    auto* second = new QWidget();
    s->inspectorHost().showInline(second);
    EXPECT_EQ(s->inlineView(), second) << "a new view replaces the shown one";

    s->selectTab(ParcSection::forwards);
    QCoreApplication::processEvents();
    EXPECT_EQ(s->inlineView(), nullptr);
    EXPECT_EQ(s->inlinePanel()->width(), 0);
    EXPECT_EQ(s->current(), ParcSection::forwards);

    s->inspectorHost().showInline(new QWidget());
    s->setWidthClass(WidthClass::medium);
    EXPECT_EQ(s->inlineView(), nullptr);
    EXPECT_EQ(s->panelTargetWidth(), 0);
    EXPECT_EQ(s->inspectorHost().widthClass(), WidthClass::medium);
}

TEST_F(ParcScreenTest, PanelAnimatesOver160MsWithMotion)
{
    makeWindow(test::kitTheme("graphite", false), {1200, 800});
    auto* s = mountScreen(WidthClass::wide);
    s->inspectorHost().showInline(new QWidget());
    EXPECT_LT(s->inlinePanel()->width(), ParcScreen::panelWidth);
    EXPECT_TRUE(test::waitUntil([&] { return s->inlinePanel()->width() == ParcScreen::panelWidth; }, 1000));
}

TEST_F(ParcScreenTest, Screenshots)
{
    registerShippedFonts();
    fill();
    const QDir out(QDir::current().filePath(QStringLiteral("parc_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    const ParcSection sections[] = {ParcSection::hosts,    ParcSection::keychain,   ParcSection::forwards,
                                    ParcSection::snippets, ParcSection::knownHosts, ParcSection::logs};
    struct Layout {
        const char* name;
        QSize size;
        WidthClass width;
    };
    const Layout layouts[] = {{"wide", {1280, 760}, WidthClass::wide}, {"medium", {900, 760}, WidthClass::medium},
                              {"narrow", {420, 760}, WidthClass::narrow}};
    for (const char* theme : {"graphite", "papier"}) {
        const Brightness brightness = QString::fromLatin1(theme) == QLatin1String("papier") ? Brightness::light : Brightness::dark;
        for (const Layout& layout : layouts) {
            makeWindow(std::make_shared<AppTheme>(buildAppTheme(colorsForThemeId(QString::fromLatin1(theme), brightness),
                                                                QmDensity::desktop, true, true, QStringLiteral("Geist"))),
                       layout.size);
            window->setAutoFillBackground(true);
            QPalette palette = window->palette();
            palette.setColor(QPalette::Window, tokens().colors.background);
            window->setPalette(palette);
            for (const ParcSection section : sections) {
                delete screen.data();
                container->notifier(navProvider).openParc(section);
                auto* s = mountScreen(layout.width);
                // In the wide layout the first item's inspector or editor stands in the panel.
                if (layout.width == WidthClass::wide) {
                    if (auto* list = s->sectionView()->findChild<QmDenseListBase*>()) {
                        for (int i = 0; i < static_cast<int>(list->entries().size()); ++i) {
                            if (!list->entries()[i].isGroup) {
                                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->entryRect(i).center());
                                break;
                            }
                        }
                    }
                }
                QCoreApplication::processEvents();
                ASSERT_TRUE(test::waitForAnimations(*window));
                const QString name = QStringLiteral("%1_%2_%3.png").arg(QString::fromLatin1(theme), QString::fromLatin1(layout.name),
                                                                          enumNameQ(section));
                EXPECT_TRUE(window->grab().toImage().save(out.filePath(name))) << name.toStdString();
            }
        }
    }
}

} // namespace
} // namespace qm

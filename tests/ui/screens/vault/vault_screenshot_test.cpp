/*
 * Walks the vault page through its export, import, recovery-key and SSH dialogs and saves a
 * picture of each state. The set-up fills the vault with one host; the test then builds a fresh
 * window for each pair of theme and width, and opens and closes the dialogs one after another on
 * that page. With two themes and three widths that is six rounds of five pictures. Apart from the
 * strength meter's colour, the checks only make sure that each dialog was reached.
 */
#include "ui/screens/vault/vault_screen.h"
#include "ui/kit/fonts.h"
#include "vault_screens_fixture.h"

#include <QDir>
#include <QImage>
#include <QVBoxLayout>

namespace qm {
namespace {

using test::waitUntil;

// The vault page and its dialogs at three widths in a dark and a light theme, for review by eye.
class VaultScreenshotTest : public test::VaultScreensTest {
protected:
    // Fonts are registered before the base set-up, ahead of any widget. The host gives the page an
    // entry to list, and a folder that cannot be made fails the test before any picture is taken.
    void SetUp() override
    {
        registerShippedFonts();
        VaultScreensTest::SetUp();
        HostItem host;
        host.id = vault->newId();
        host.label = QStringLiteral("build box");
        host.address = QStringLiteral("10.0.0.5");
        test::waitForTask(vault->upsert(VaultItem(host)));
        out = QDir(QDir::current().filePath(QStringLiteral("vault_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }

    void page(const char* theme, QSize size)
    {
        makeWindow(test::kitTheme(theme), size);
        // Makes the window paint its own background, so the picture does not depend on what lies
        // behind the widgets.
        window->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new VaultScreen(*container, {}, window.get()));
        // Lets pending layout and paint events run before the first picture or click.
        QCoreApplication::processEvents();
    }

    void save(const QString& name) { saveShot(out, name); }

    QDir out;
};

TEST_F(VaultScreenshotTest, PageAndDialogs)
{
    const QList<std::pair<QString, QSize>> widths{{QStringLiteral("wide"), {1280, 900}},
                                                  {QStringLiteral("medium"), {760, 900}},
                                                  {QStringLiteral("narrow"), {400, 1100}}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [width, size] : widths) {
            // For example "_wide_graphite", which makes the first picture of that round
            // "page_wide_graphite".
            const QString suffix = QStringLiteral("_%1_%2").arg(width, QString::fromLatin1(theme));
            page(theme, size);
            save(QStringLiteral("page") + suffix);

            click("export-encrypted");
            ASSERT_TRUE(waitUntil([&] { return find("export-dialog") != nullptr; }));
            // The same text in both fields, so the refusal comes from its length and not from a
            // mismatch.
            type("export-passphrase", QStringLiteral("short"));
            type("export-passphrase-confirm", QStringLiteral("short"));
            click("export-run");
            save(QStringLiteral("export_error") + suffix);
            {
                auto* meter = window->findChild<QWidget*>(QStringLiteral("export-strength"));
                ASSERT_NE(meter, nullptr);
                const QImage bars = meter->grab().toImage();
                // One bar of five weak characters, drawn in the ink colour.
                ASSERT_GT(bars.height(), 0);
                // Two pixels from the left at half height lies inside the first bar. Comparing
                // rgb() leaves the alpha channel out.
                EXPECT_EQ(bars.pixelColor(2, bars.height() / 2).rgb(), tokens().colors.ink.rgb());
            }
            closeRoutes();

            click("import-encrypted");
            ASSERT_TRUE(waitUntil([&] { return find("import-encrypted-dialog") != nullptr; }));
            // The answer is queued before the click that asks for a file. Its content is a bare
            // JSON array, which the dialog refuses as an encrypted export.
            pickers->pickAnswers.append(QList<PickedFile>{
                PickedFile{QStringLiteral("a very long file name that does not fit on one line of the dialog.json"),
                           QString(), QByteArray("[]")}});
            click("import-choose-file");
            waitUntil([&] { return !find<QmElidedLabel>("import-file-status")->text().isEmpty(); });
            save(QStringLiteral("import_refused") + suffix);
            closeRoutes();

            click("renew-recovery-key");
            ASSERT_TRUE(waitUntil([&] { return find("rotate-recovery-key-dialog") != nullptr; }));
            // Renewal changes the recovery key but not the master password, so the same password
            // works in all six rounds.
            type("rotate-password", test::kMasterPassword);
            click("rotate-run");
            ASSERT_TRUE(waitUntil([&] { return find("recovery-key-page") != nullptr; }, 20000));
            save(QStringLiteral("recovery_key") + suffix);
            closeRoutes();

            click("import-ssh-config");
            ASSERT_TRUE(waitUntil([&] { return find("import-ssh-config-dialog") != nullptr; }));
            save(QStringLiteral("ssh_import") + suffix);
            closeRoutes();
        }
    }
}

} // namespace
} // namespace qm

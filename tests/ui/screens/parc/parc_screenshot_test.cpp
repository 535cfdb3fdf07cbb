// Review sheets of the hosts section and the host editor at three widths in two themes, written
// under build/ for a reviewer to look at.

#include "parc_fixture.h"

#include "ui/screens/parc/parc_toolbar.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"

#include "ui/kit/qm_panels.h"

#include <QDir>
#include "support/settle.h"

namespace qm {
namespace {

struct Width {
    const char* name;
    WidthClass widthClass;
    QSize size;
};
constexpr Width widths[] = {{"wide", WidthClass::wide, {1400, 820}},
                            {"medium", WidthClass::medium, {900, 820}},
                            {"narrow", WidthClass::narrow, {440, 900}}};

class ParcScreenshotTest : public test::ParcVaultTest {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        test::ParcVaultTest::SetUp();
        out = QDir(QDir::current().filePath(QStringLiteral("parc_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }
    void save(const QString& name)
    {
        settle();
        ASSERT_TRUE(test::waitForAnimations(*window));
        settle();
        const QImage image = window->grab().toImage();
        const QString file = out.filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
    void fill()
    {
        const GroupItem web = storeGroup(QStringLiteral("Web front ends"), GroupColor::teal);
        const GroupItem db = storeGroup(QStringLiteral("Databases"), GroupColor::violet);
        storeGroup(QStringLiteral("Empty group"));
        for (int i = 1; i <= 4; ++i) {
            storeHost(QStringLiteral("web-0%1").arg(i), QStringLiteral("10.0.1.%1").arg(i), 22, [&](HostItem& h) {
                h.groupId = web.id;
                h.username = QStringLiteral("deploy");
                h.tags = {"prod", "eu-west", "nginx", "tls", "edge"};
            });
        }
        storeHost(QStringLiteral("primary database with a very long name that does not fit"),
                  QStringLiteral("db-primary.internal.example.org"), 5432, [&](HostItem& h) {
                      h.groupId = db.id;
                      h.tags = {"prod"};
                  });
        editHost = storeHost(QStringLiteral("replica"), QStringLiteral("10.0.2.7"), 2222, [&](HostItem& h) {
            h.groupId = db.id;
            h.username = QStringLiteral("postgres");
            h.password = QStringLiteral("s3cret");
            h.paths = {HostPath{QStringLiteral("LAN"), QStringLiteral("10.0.2.7"), 2222},
                       HostPath{QStringLiteral("VPN relay"), QStringLiteral("100.64.0.7"), 22}};
            h.tags = {"replica"};
        });
        storeHost(QStringLiteral("scratch"), QStringLiteral("scratch.local"));
    }

    QDir out;
    HostItem editHost;
};

TEST_F(ParcScreenshotTest, SectionAndEditorAtThreeWidthsInTwoThemes)
{
    fill();
    for (const char* id : {"graphite", "papier"}) {
        for (const Width& w : widths) {
            const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(w.name), QLatin1String(id));
            makeWindow(test::kitTheme(id), w.size);
            window->setAutoFillBackground(true);
            openSection(w.widthClass, w.size);
            settle();
            EXPECT_EQ(section->list()->mapTo(window.get(), QPoint(section->list()->width(), 0)).x(), window->width())
                << w.name << ": with nothing in the panel the list fills the window";
            section->list()->setFocus();
            QTest::keyClick(section->list(), Qt::Key_Down);
            // The pointer over a row.
            QTest::mouseMove(section->list()->viewport(), section->list()->entryRect(3).center());
            if (w.widthClass == WidthClass::medium) {
                // Two selected: the selection group in the toolbar.
                section->setSelection({hosts()[0].id, hosts()[1].id});
            }
            save(QStringLiteral("parc_hosts_") + suffix);

            // The editor of a host with two paths, after a save with a blank name.
            section->openEditor(editHost);
            settle();
            HostEditor* e = section->editor();
            ASSERT_NE(e, nullptr);
            clearField(e->nameField());
            press(e->footer()->saveButton());
            e->pathsSection()->rows()[0]->addressField()->focusEditor();
            save(QStringLiteral("parc_editor_") + suffix);
            // The lower half of the form.
            e->inspector()->bodyArea()->ensureWidgetVisible(e->tagInput());
            save(QStringLiteral("parc_editor_lower_") + suffix);
            for (QmRoute* route : routes()) {
                route->pop();
            }
            settle();
            delete section;
        }
    }
}

// A library of one host counts it in the singular ("1 host"), at each width and in both themes.
TEST_F(ParcScreenshotTest, OneHostAtThreeWidthsInTwoThemes)
{
    storeHost(QStringLiteral("solo"), QStringLiteral("10.0.9.1"));
    for (const char* id : {"graphite", "papier"}) {
        for (const Width& w : widths) {
            makeWindow(test::kitTheme(id), w.size);
            window->setAutoFillBackground(true);
            openSection(w.widthClass, w.size);
            save(QStringLiteral("parc_one_host_%1_%2").arg(QLatin1String(w.name), QLatin1String(id)));
            delete section;
        }
    }
}

} // namespace
} // namespace qm

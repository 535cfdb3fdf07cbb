// Review sheets of the list, tab, panel and status controls at three widths in two themes,
// written under build/ for a reviewer to look at and checked for what each shows.
#include "ui/kit/kit_fixture.h"
#include "ui/kit/fonts.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_secret_field.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {
namespace {

struct Row {
    QString id;
    QString name;
    QString address;
    std::optional<int> port;
};

struct Width {
    const char* name;
    QSize size;
};
constexpr Width widths[] = {{"wide", {1180, 760}}, {"medium", {800, 760}}, {"narrow", {440, 980}}};

class Kit2ScreenshotTest : public test::KitTest {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        out = QDir(QDir::current().filePath(QStringLiteral("kit_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }

    QImage save(const QString& name)
    {
        return test::grabTo(window.get(), out.filePath(name + QStringLiteral(".png")));
    }

    // Tabs, segments, the banner and the list whole inside the window; the banner on the surface
    // with its glyph in the warning colour, its message in two lines at the most, whole where the
    // window is wide enough.
    void checkList(const QImage& image, QWidget* list, bool narrow)
    {
        const QmColors c = tokens().colors;
        for (QWidget* control : window->findChildren<QmTabs*>()) {
            EXPECT_TRUE(test::fullyInside(control, window.get()));
        }
        for (QWidget* control : window->findChildren<QmSegmentedBase*>()) {
            EXPECT_TRUE(test::fullyInside(control, window.get()));
        }
        EXPECT_TRUE(test::fullyInside(list, window.get()));
        auto* banner = window->findChild<QmBanner*>();
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(test::fullyInside(banner, window.get()));
        EXPECT_TRUE(test::fullyInside(banner->action(), banner));
        QmClampedLabel* message = banner->messageView();
        EXPECT_TRUE(test::fullyInside(message, banner));
        EXPECT_LE(message->shownLines(message->width()).size(), 2);
        if (!narrow) {
            EXPECT_TRUE(test::linesShowAll(message->text(), message->shownLines(message->width())));
        }
        EXPECT_TRUE(test::sameColour(test::colourAt(image, banner, {1, 1}, window.get()), c.surface));
        const QRect glyph(test::rectIn(banner, window.get()).topLeft(), QSize(message->x(), banner->height() - 1));
        EXPECT_TRUE(test::drawsColour(image, glyph, c.warning, c.surface));
    }

    // The inspector whole at the window's right edge on the surface colour with its rule, its
    // footer's buttons as wide as their labels; the form's controls inside the window.
    void checkPanels(const QImage& image)
    {
        const QmColors c = tokens().colors;
        auto* inspector = window->findChild<QmInspector*>();
        ASSERT_NE(inspector, nullptr);
        EXPECT_TRUE(test::fullyInside(inspector, window.get()));
        EXPECT_EQ(inspector->geometry().right(), window->rect().right());
        EXPECT_TRUE(test::fullyInside(inspector->headerBar(), inspector));
        EXPECT_TRUE(test::fullyInside(inspector->closeButton(), inspector));
        EXPECT_TRUE(test::fullyInside(inspector->footerBar(), inspector));
        for (QmButton* button : inspector->footerBar()->findChildren<QmButton*>()) {
            EXPECT_TRUE(test::fullyInside(button, inspector->footerBar()));
            EXPECT_TRUE(test::textFits(button));
        }
        const auto at = [&](QPoint p) { return test::colourAt(image, inspector, p, window.get()); };
        EXPECT_TRUE(test::sameColour(at({0, inspector->height() / 2}), c.line));
        EXPECT_TRUE(test::sameColour(at({inspector->width() - 2, inspector->footerBar()->y() - 2}), c.surface));
        for (QWidget* control : window->findChildren<QmSwitch*>()) {
            EXPECT_TRUE(test::fullyInside(control, window.get()));
        }
        for (QWidget* control : window->findChildren<QmCheckbox*>()) {
            EXPECT_TRUE(test::fullyInside(control, window.get()));
        }
    }

    // The empty and error states and the skeleton whole inside the window, their buttons as wide as
    // their labels, the empty state's primary action filled with the accent.
    void checkStates(const QImage& image)
    {
        auto* empty = window->findChild<QmEmptyState*>();
        auto* error = window->findChild<QmErrorState*>();
        auto* skeleton = window->findChild<QmSkeletonRows*>();
        ASSERT_TRUE(empty && error && skeleton);
        EXPECT_TRUE(test::fullyInside(empty, window.get()));
        EXPECT_TRUE(test::fullyInside(error, window.get()));
        EXPECT_TRUE(test::fullyInside(skeleton, window.get()));
        for (QmButton* button : {empty->primaryButton(), empty->secondaryButton(), error->actionButton()}) {
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(test::fullyInside(button, window.get()));
            EXPECT_TRUE(test::textFits(button));
        }
        QmButton* primary = empty->primaryButton();
        EXPECT_TRUE(test::sameColour(test::colourAt(image, primary, {4, primary->height() / 2}, window.get()),
                                     tokens().colors.accent));
    }

    QmDenseList<Row>* listSheet(QVBoxLayout* column)
    {
        auto* tabs = new QmTabs({{"Hosts", {}}, {"Keys", {}}, {"Known hosts", {}}, {"Snippets", {}}}, 0);
        tabs->setOnChanged([](int) {});
        auto* compact = new QmTabs({{"Console", {}}, {"Network", {}}, {"Copy", QmIcons::copy()}}, 1);
        compact->setCompact(true);
        compact->setOnChanged([](int) {});
        column->addWidget(tabs, 0, Qt::AlignLeft);
        column->addWidget(compact, 0, Qt::AlignLeft);

        auto* segs = new QHBoxLayout();
        auto* seg = new QmSegmented<int>({1, 2, 3}, 2, {"Tree", "List", "A very long segment label"},
                                         [](const int&) {});
        seg->setEnabledValues(QList<bool>{true, true, false});
        seg->setMaximumWidth(300);
        auto* readOnly = new QmSegmented<int>({1, 2}, 1, {"Read", "Only"});
        readOnly->setMaximumWidth(160);
        segs->addWidget(seg);
        segs->addSpacing(12);
        segs->addWidget(readOnly);
        segs->addStretch();
        column->addLayout(segs);

        column->addWidget(new QmBanner(QStringLiteral("Sync is paused while the vault is locked. Unlock it to "
                                                      "send and receive the changes made on your other devices."),
                                       QmIcons::alert(), QmBannerTone::warn, QStringLiteral("Unlock"), [] {}));

        auto* list = new QmDenseList<Row>([](const Row& r) { return r.id; });
        list->setColumns({
            {"name", "NAME",
             [list](QPainter& p, const QRectF& r, const Row& row, const QmCellState&) {
                 paintCellText(p, r, list, row.name, false, false);
             },
             std::nullopt, 2, [](const Row& r) { return QVariant(r.name); }},
            {"address", "ADDRESS",
             [list](QPainter& p, const QRectF& r, const Row& row, const QmCellState&) {
                 paintCellText(p, r, list, row.address, true, true);
             },
             std::nullopt, 2, {}, false, 600},
            {"port", "PORT",
             [list](QPainter& p, const QRectF& r, const Row& row, const QmCellState&) {
                 paintCellText(p, r, list, row.port ? QString::number(*row.port) : QStringLiteral("—"), true, false,
                               true);
             },
             72, 1, [](const Row& r) { return r.port ? QVariant(*r.port) : QVariant(); }, true},
        });
        const GroupColorSwatch* teal = groupColorSwatch("teal");
        QmListDecoration dot{8, [list, teal](QPainter& p, const QRectF& r) {
                                 p.setRenderHint(QPainter::Antialiasing);
                                 p.setPen(Qt::NoPen);
                                 p.setBrush(groupColorOf(*teal, qm(list).colors));
                                 p.drawEllipse(QRectF(r.left(), r.center().y() - 4, 8, 8));
                             }};
        QList<Row> prod{{"a", "build-01", "root@10.0.0.5", 22},
                        {"b", "a host with a remarkably long label that must be cut", "deploy@long-host-name.internal.example.net", 2222},
                        {"c", "db-primary", "postgres@10.0.0.9", std::nullopt},
                        {"d", "db-replica", "postgres@10.0.0.10", 22}};
        QList<Row> staging{{"e", "staging-web", "www@10.1.0.2", 22}};
        list->setGroups({{"g1", "Production", prod, dot, {}}, {"g2", "Staging", staging, {}, {}},
                         {"g3", "Archive", {{"f", "old", "x@y", 1}}, {}, {}}});
        list->setCollapsedGroups({"g3"});
        list->setSort(QStringLiteral("port"), true);
        list->setOnSort([](const QString&, bool) {});
        list->setMultiSelect(true);
        list->setSelected({"a", "c"});
        list->setSemanticLabelOf([](const Row& r) { return r.name; });
        list->setMinimumHeight(330);
        column->addWidget(list, 1);
        return list;
    }

    void panelSheet(QHBoxLayout* row)
    {
        const Qm t = tokens();
        auto* form = new QWidget();
        auto* column = new QVBoxLayout(form);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new QmSectionTitle(QStringLiteral("Connection"), true, new QmBadge(QStringLiteral("SSH"), true)));
        auto* field = new QmTextField(false, false);
        field->setHint(QStringLiteral("build-01"));
        column->addWidget(new QmField(QStringLiteral("LABEL"), field, QStringLiteral("Shown in the library and in tabs")));
        column->addWidget(new QmSwitch(true, [](bool) {}, QStringLiteral("Keep the session alive"),
                                       QStringLiteral("Reconnects after network changes and sleep, and keeps the "
                                                      "remote shell running in tmux")));
        column->addWidget(new QmSwitch(false, [](bool) {}, QStringLiteral("Forward the agent")));
        column->addWidget(new QmSwitch(true, {}, QStringLiteral("Disabled but on")));
        auto* checks = new QHBoxLayout();
        checks->addWidget(new QmCheckbox(true, [](bool) {}, QStringLiteral("Checked")));
        checks->addWidget(new QmCheckbox(false, [](bool) {}, QStringLiteral("Unchecked")));
        checks->addWidget(new QmCheckbox(true, {}));
        checks->addStretch();
        column->addLayout(checks);
        auto* chips = new QHBoxLayout();
        chips->addWidget(new QmBadge(QStringLiteral("12")));
        chips->addWidget(new QmTag(QStringLiteral("prod")));
        chips->addWidget(new QmTag(QStringLiteral("removable"), [] {}));
        chips->addWidget(new QmKeyHint(QStringLiteral("esc")));
        chips->addWidget(new QmKeyHint(primaryModifierLabel() + QStringLiteral("+K")));
        chips->addStretch();
        column->addLayout(chips);
        column->addStretch();
        row->addWidget(form, 1);

        auto* body = new QWidget();
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->addWidget(new QmKeyValue(QStringLiteral("FINGERPRINT"),
                                             QStringLiteral("SHA256:q3Vh2mXy0w8Jk5fT1cZb9rLpN4sGdEuA7oHiKtYxW6M "
                                                            "and a great deal more text that runs over three lines "
                                                            "of the value column and is cut with an ellipsis there"),
                                             true));
        bodyColumn->addWidget(new QmKeyValue(QStringLiteral("ALGORITHM"), QStringLiteral("ed25519"), false, true));
        auto* revealed = new QmSecretField(QStringLiteral("PRIVATE KEY"),
                                           QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") +
                                               QString(300, u'b') + QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----"),
                                           true, true, true,
                                           kitL10n(window.get()).privateKeyWarning());
        revealed->toggleRevealed();
        bodyColumn->addWidget(revealed);
        bodyColumn->addWidget(new QmSecretField(QStringLiteral("PASSWORD"), QStringLiteral("hunter2"), true, false, false));
        bodyColumn->addWidget(new QmSecretField(QStringLiteral("PASSPHRASE"), QStringLiteral("x"), false, false, false));
        auto* footer = new QmEditorFooter({.saveLabel = "Save", .cancelLabel = "Cancel", .onSave = [] {},
                                           .onCancel = [] {}, .deleteLabel = "Delete", .onDelete = [] {},
                                           .dirty = true, .dirtyLabel = "Unsaved changes"});
        auto* more = new QmIconButton(QmIcons::copy(), QStringLiteral("Copy"));
        more->setSize(t.space.controlSmall() + 4);
        more->setOnPressed([] {});
        auto* inspector = new QmInspector(QStringLiteral("a host with a long label that is cut in the header"),
                                          QStringLiteral("deploy@long-host-name.internal.example.net:2222"), body,
                                          [] {}, {more}, footer);
        row->addWidget(inspector);
    }

    void stateSheet(QBoxLayout* row)
    {
        row->addWidget(new QmEmptyState({.title = "No hosts yet",
                                         .body = "Add a host to connect to it, or import the ones from your SSH "
                                                 "configuration.",
                                         .primaryLabel = "Add host",
                                         .onPrimary = [] {},
                                         .secondaryLabel = "Import",
                                         .onSecondary = [] {}}),
                       1);
        row->addWidget(new QmErrorState(QStringLiteral("Could not list the folder"),
                                        QStringLiteral("Permission denied (publickey)."), QStringLiteral("Try again"),
                                        [] {}),
                       1);
        auto* skeleton = new QmSkeletonRows(5, QStringLiteral("Loading"));
        row->addWidget(skeleton, 1, Qt::AlignTop);
    }

    QDir out;
};

TEST_F(Kit2ScreenshotTest, ListsPanelsAndStatesAtThreeWidthsInTwoThemes)
{
    for (const char* id : {"graphite", "papier"}) {
        for (const Width& w : widths) {
            const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(w.name), QLatin1String(id));
            SCOPED_TRACE(suffix.toStdString());
            makeWindow(test::kitTheme(id), w.size);
            window->setAutoFillBackground(true);
            auto* column = new QVBoxLayout(window.get());
            column->setContentsMargins(16, 16, 16, 16);
            column->setSpacing(12);
            QmDenseList<Row>* list = listSheet(column);
            window->layout()->activate();
            QCoreApplication::processEvents();
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Down);
            // The pointer over the second row.
            const QPoint over = list->viewport()->mapTo(window.get(), list->entryRect(3).center());
            QTest::mouseMove(window->windowHandle(), over);
            QCoreApplication::processEvents();
            checkList(save(QStringLiteral("kit2_list_") + suffix), list, w.size.width() < 600);

            makeWindow(test::kitTheme(id), w.size);
            window->setAutoFillBackground(true);
            auto* panels = new QHBoxLayout(window.get());
            panels->setContentsMargins(16, 0, 0, 0);
            panelSheet(panels);
            window->layout()->activate();
            QCoreApplication::processEvents();
            checkPanels(save(QStringLiteral("kit2_panels_") + suffix));

            makeWindow(test::kitTheme(id), w.size);
            window->setAutoFillBackground(true);
            // Side by side where there is room, else one above the other.
            auto* states = new QBoxLayout(w.size.width() < 600 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight,
                                          window.get());
            stateSheet(states);
            checkStates(save(QStringLiteral("kit2_states_") + suffix));
        }
    }
}

} // namespace
} // namespace qm

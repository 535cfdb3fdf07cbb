/*
 * Places kept-session rows in a test window and checks their text, names and reactions to a tap
 * and to their buttons. The rows work from a provider container, in which the fixture puts a fake
 * session manager and a fixed clock. A test acts on the widget, then looks at what the manager
 * recorded, the open dialog, the toast or the navigation target. Results that may come late are
 * polled for.
 */
#include "ui/screens/common/kept_session_row.h"

#include "shell_fakes.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"

#include <QDir>
#include <QVBoxLayout>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The clock override returns this same instant, so an item last seen at kNow - 2h reads "kept 2 h
// ago" whenever the test runs.
const UtcTime kNow = fromMillisSinceEpoch(1'800'000'000'000);

KeptSession keptSession(const QString& id, bool withHost, const QString& title = QStringLiteral("deploy logs"))
{
    KeptSession kept;
    kept.item.id = id;
    kept.item.hostId = QStringLiteral("h1");
    kept.item.sessionId = id + QStringLiteral("k");
    kept.item.deviceId = QStringLiteral("desk");
    kept.item.deviceName = QStringLiteral("Studio desk");
    kept.item.title = title;
    kept.item.lastSeenAt = kNow - 2h;
    kept.item.detachedAt = kNow - 2h;
    if (withHost) {
        HostItem host;
        host.id = QStringLiteral("h1");
        host.label = QStringLiteral("web");
        kept.host = host;
    }
    return kept;
}

class KeptRow : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        vault->setStatus(VaultStatus::unlocked);
        auto services = test::bundleWith(vault);
        services.sessions = manager;
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            handoffClockProvider.overrideWithValue([] { return kNow; }),
        });
    }
    // The rows were built on the container, so the window that owns them goes before it.
    void TearDown() override
    {
        QmToasts::dismiss();
        window.reset();
        container.reset();
        KitTest::TearDown();
    }
    // The first call gives the window its layout and later calls add to it, so rows stack in one
    // window. The window owns the row, so the returned pointer ends with it. Events are processed
    // so that the row has its real size before a test clicks at half its height.
    KeptSessionRow* place(KeptSession kept, bool phone = false)
    {
        auto* layout = window->layout() ? static_cast<QVBoxLayout*>(window->layout()) : new QVBoxLayout(window.get());
        auto* row = new KeptSessionRow(*container, std::move(kept), phone, window.get());
        layout->addWidget(row);
        row->show();
        QCoreApplication::processEvents();
        return row;
    }
    // Looks in the front route and gives null when no dialog is open or it has no such button, so
    // callers assert first.
    QmButton* dialogButton(const char* key)
    {
        return routes().isEmpty() ? nullptr : routes().front()->findChild<QmButton*>(QString::fromLatin1(key));
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<test::FakeSessionManager> manager = std::make_shared<test::FakeSessionManager>();
    std::unique_ptr<providers::ProviderContainer> container;
};

TEST_F(KeptRow, ShowsTheDeviceAndAgeAndResumesOnTapOrButton)
{
    KeptSessionRow* row = place(keptSession(QStringLiteral("r1"), true));
    EXPECT_EQ(row->objectName(), QStringLiteral("kept-r1"));
    EXPECT_EQ(row->subtitle(), QStringLiteral("Studio desk · kept 2 h ago"));
    EXPECT_EQ(row->semanticLabel(), QStringLiteral("deploy logs, Studio desk · kept 2 h ago"));
    ASSERT_NE(row->resumeButton(), nullptr);
    EXPECT_EQ(row->resumeButton()->objectName(), QStringLiteral("kept-resume-r1"));
    EXPECT_EQ(row->terminateButton()->objectName(), QStringLiteral("kept-terminate-r1"));
    EXPECT_EQ(row->resumeButton()->accessibleName(), QStringLiteral("Resume"));

    clickOn(row, QPoint(40, row->height() / 2));
    ASSERT_TRUE(test::waitUntil([&] { return manager->liveOpens.size() == 1; }));
    row->resumeButton()->activate();
    // The tap already made one open, so the button has to bring the count to 2.
    ASSERT_TRUE(test::waitUntil([&] { return manager->liveOpens.size() == 2; }));
    EXPECT_TRUE(std::holds_alternative<SessionTarget>(container->read(navProvider).target));
}

TEST_F(KeptRow, WithoutItsHostOnlyTerminateIsOffered)
{
    KeptSessionRow* row = place(keptSession(QStringLiteral("r2"), false));
    EXPECT_EQ(row->subtitle(), QStringLiteral("host removed from the vault"));
    EXPECT_EQ(row->resumeButton(), nullptr);
    EXPECT_FALSE(row->hasOnTap());
    clickOn(row, QPoint(40, row->height() / 2));
    // Gives a queued open the chance to show up before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager->liveOpens.isEmpty());
}

TEST_F(KeptRow, TerminateAsksFirst)
{
    KeptSessionRow* row = place(keptSession(QStringLiteral("r3"), true));
    manager->outcomes[QStringLiteral("r3")] = KeptTerminateOutcome::killed;
    row->terminateButton()->activate();
    ASSERT_NE(dialogButton("confirm-cancel"), nullptr);
    clickOn(dialogButton("confirm-cancel"));
    // The cancelled dialog must be gone before terminate is pressed again, or the next lookup
    // could find the old one.
    ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }));
    EXPECT_TRUE(manager->terminated.isEmpty());

    row->terminateButton()->activate();
    ASSERT_NE(dialogButton("confirm-ok"), nullptr);
    clickOn(dialogButton("confirm-ok"));
    ASSERT_TRUE(test::waitUntil([&] { return manager->terminated.size() == 1; }));
    EXPECT_TRUE(test::waitUntil([] {
        QWidget* toast = QmToasts::current();
        return toast != nullptr && toast->accessibleName() == QStringLiteral("Session terminated");
    }));
}

TEST_F(KeptRow, Screenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("shell_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    // Two themes by three widths give six images, such as kept_rows_wide_graphite.png. Their
    // pixels are not compared; the assertions cover creating the folder and saving each image.
    for (const char* id : {"graphite", "papier"}) {
        for (const auto& [name, width] : {std::pair{"wide", 1100}, std::pair{"medium", 700}, std::pair{"narrow", 360}}) {
            makeWindow(test::kitTheme(id), QSize(width, 260));
            place(keptSession(QStringLiteral("a"), true));
            KeptSessionRow* hovered =
                place(keptSession(QStringLiteral("b"), true,
                                  QStringLiteral("a very long session title that cannot fit on a narrow screen at all")));
            place(keptSession(QStringLiteral("c"), false));
            KeptSessionRow* phone = place(keptSession(QStringLiteral("d"), true), true);
            static_cast<QVBoxLayout*>(window->layout())->addStretch(1);
            // The mouse target below is computed from the row's position, which is settled once
            // the layout has run.
            window->layout()->activate();
            QCoreApplication::processEvents();
            QTest::mouseMove(window->windowHandle(), hovered->mapTo(window.get(), QPoint(60, 10)));
            // Row b is hovered while row d has keyboard focus, so one image shows both states.
            phone->terminateButton()->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QImage image = window->grab().toImage();
            ASSERT_TRUE(image.save(out.filePath(QStringLiteral("kept_rows_%1_%2.png").arg(QString::fromLatin1(name),
                                                                                            QString::fromLatin1(id)))));
        }
    }
}

} // namespace
} // namespace qm

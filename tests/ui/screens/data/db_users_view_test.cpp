// The Users tab against real servers: the accounts listed with their hosts, superusers that cannot
// be dropped, an account created (with and without a grant) and dropped through the dialogs, and
// the new-user form's own rules.

#include "ui/screens/data/db_users_view.h"

#include "data_fixture.h"
#include "ui/kit/qm_route.h"
#include "ui/screens/data/db_password.h"


namespace qm::test {
namespace {

// The parameter is the engine, so each test runs once against each kind of server and has to allow
// for their differences.
class DbUsersViewTest : public DataFixture, public ::testing::WithParamInterface<DbEngine> {
protected:
    void SetUp() override
    {
        makeWindow(kitTheme(), {900, 700});
        startVault();
        startServer(GetParam());
        session = manager->sessionFor(server->item());
        waitForTask(session->open());
        ASSERT_EQ(session->state(), DbSessionState::ready);
    }

    // Waits for a list or an error, so a failed query ends the wait at once. The caller has to
    // check which of the two it got.
    DbUsersView* makeView()
    {
        auto* view = new DbUsersView(session, window.get());
        view->setGeometry(0, 0, 900, 700);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return view->users().has_value() || view->errorText().has_value(); }, 8000));
        return view;
    }

    bool isPostgres() const { return GetParam() == DbEngine::postgres; }

    // Empty while no list is loaded, which lets a waiting test call it during a reload.
    QStringList displays(DbUsersView* view) const
    {
        QStringList out;
        for (const DbUser& user : view->users().value_or(std::vector<DbUser>{})) {
            out << user.display();
        }
        return out;
    }

    // Presses the dialog button with this label.
    bool pressLabelled(const QString& label)
    {
        // The search and the press are one condition: the first visible button with the label is
        // pressed, and returning true ends the wait, so it is pressed once. False means that none
        // appeared in time.
        return waitUntil([&] {
            for (QmButton* button : window->findChildren<QmButton*>()) {
                if (button->isVisible() && button->label() == label) {
                    button->activate();
                    return true;
                }
            }
            return false;
        });
    }

    DbSessionPtr session;
};

TEST_P(DbUsersViewTest, CreatesAndDropsAccountsButNeverASuperuser)
{
    DbUsersView* view = makeView();
    ASSERT_TRUE(view->users().has_value());
    // Relies on the server listing at least one superuser, as the result of find_if is
    // dereferenced unchecked. The account is copied because a later reload may replace the list.
    const DbUser admin = *std::find_if(view->users()->begin(), view->users()->end(), [](const DbUser& u) { return u.superuser; });
    auto* adminDrop = find<QmIconButton>(QStringLiteral("data-user-drop-") + admin.display());
    ASSERT_NE(adminDrop, nullptr);
    EXPECT_FALSE(adminDrop->isSurfaceEnabled());

    // The task ends only when the dialog does. It is kept here while the form is filled in;
    // waiting for it before Save is pressed would never finish.
    auto creating = view->create();
    ASSERT_TRUE(waitUntil([&] { return find<DbNewUserForm>(QStringLiteral("data-user-form")) != nullptr; }));
    // A PostgreSQL role has no host, so the field exists for MariaDB only.
    EXPECT_EQ(find<QmTextField>(QStringLiteral("data-user-host")) != nullptr, !isPostgres());
    type(QStringLiteral("data-user-name"), QStringLiteral("  reader "));
    if (!isPostgres()) {
        // A blank host becomes %, any host, and the name loses its spaces. The account is
        // therefore listed as reader@% by MariaDB and as plain reader by PostgreSQL.
        type(QStringLiteral("data-user-host"), QStringLiteral("   "));
    }
    ASSERT_TRUE(press(QStringLiteral("data-user-generate")));
    EXPECT_EQ(find<DbNewUserForm>(QStringLiteral("data-user-form"))->password().size(), kDbPasswordLength);
    ASSERT_TRUE(press(QStringLiteral("data-user-save")));
    waitForTask(std::move(creating));
    ASSERT_TRUE(waitUntil([&] { return !view->loading(); }));
    const QString reader = isPostgres() ? QStringLiteral("reader") : QStringLiteral("reader@%");
    EXPECT_TRUE(displays(view).contains(reader)) << displays(view).join(QLatin1Char(',')).toStdString();
    ASSERT_NE(find<QWidget>(QStringLiteral("data-user-") + reader), nullptr);
    EXPECT_TRUE(find<QmIconButton>(QStringLiteral("data-user-drop-") + reader)->isSurfaceEnabled());

    // A cancelled confirmation drops nothing.
    const DbUser readerUser = *std::find_if(view->users()->begin(), view->users()->end(),
                                            [&](const DbUser& u) { return u.display() == reader; });
    auto cancelled = view->drop(readerUser);
    ASSERT_TRUE(pressLabelled(QStringLiteral("Cancel")));
    waitForTask(std::move(cancelled));
    EXPECT_TRUE(displays(view).contains(reader));

    auto dropping = view->drop(readerUser);
    ASSERT_TRUE(pressLabelled(QStringLiteral("Delete")));
    waitForTask(std::move(dropping));
    // The drop is followed by a reload, so both are awaited: the end of the loading and a list
    // without the account.
    ASSERT_TRUE(waitUntil([&] { return !view->loading() && !displays(view).contains(reader); }, 8000));
}

TEST_P(DbUsersViewTest, AGrantOnADatabaseLetsTheAccountIn)
{
    DbUsersView* view = makeView();
    auto creating = view->create();
    ASSERT_TRUE(waitUntil([&] { return find<DbNewUserForm>(QStringLiteral("data-user-form")) != nullptr; }));
    type(QStringLiteral("data-user-name"), QStringLiteral("writer"));
    // The spaces are part of the password. The login further down uses the same text and fails if
    // they were trimmed on the way.
    type(QStringLiteral("data-user-password"), QStringLiteral("  spaced pw  "));
    auto* grant = find<QmSelectBase>(QStringLiteral("data-user-grant"));
    ASSERT_NE(grant, nullptr);
    grant->activate();
    QmMenuList* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The menu opens as a route above the form's, so it is the last one.
        list = routes().isEmpty() ? nullptr : routes().last()->findChild<QmMenuList*>();
        return list != nullptr;
    }));
    int pick = -1;
    for (int i = 0; i < list->accessibleItemCount(); ++i) {
        // Only the beginning of the name is compared, so an item may carry further text after it.
        if (list->accessibleItem(i).name.startsWith(QStringLiteral("All privileges on qm_data"))) {
            pick = i;
        }
    }
    ASSERT_GE(pick, 0);
    list->pressAccessibleItem(pick);
    // The choice has to have reached the field before Save, or the account would be created
    // without the grant.
    ASSERT_TRUE(waitUntil([&] { return grant->shownText() == QStringLiteral("All privileges on qm_data"); }));
    ASSERT_TRUE(press(QStringLiteral("data-user-save")));
    waitForTask(std::move(creating));

    DbConnectionItem as = server->item();
    // An id of its own keeps this connection item distinct from the administrator's, from which
    // the rest is copied.
    as.id = QStringLiteral("5d0b8a8e-2f5c-4f3e-9a1b-7c2d3e4f5a6b");
    as.username = QStringLiteral("writer");
    as.password = QStringLiteral("  spaced pw  ");
    DbSessionPtr writer = manager->detachedSession(as);
    waitForTask(writer->open());
    // Reaching the ready state takes the right name, the exact password and access to the
    // database.
    EXPECT_EQ(writer->state(), DbSessionState::ready) << writer->error().value_or(QString()).toStdString();
    waitForTask(writer->close());
    if (isPostgres()) {
        // Every role may connect; the grant shows as the right to create in the database.
        QString granted;
        // PostgreSQL lets every role connect by default but not create schemas, so CREATE is what
        // tells the grant from no grant. The answer is printed as t or f.
        ASSERT_TRUE(server->adminSql(QStringLiteral("SELECT has_database_privilege('writer', 'qm_data', 'CREATE')"), &granted));
        EXPECT_TRUE(granted.trimmed().startsWith(QLatin1Char('t'))) << granted.toStdString();
    }
}

TEST_P(DbUsersViewTest, TheFormRequiresANameAndAPassword)
{
    DbNewUserForm form(GetParam(), {QStringLiteral("qm_data")}, window.get());
    form.show();
    // An untouched form gives no specification.
    EXPECT_EQ(form.validate(), std::nullopt);
    form.findChild<QmTextField*>(QStringLiteral("data-user-name"))->controller()->setText(QStringLiteral(" x "));
    // A single space is a password and is kept, while the name " x " is trimmed to "x". Only a
    // truly empty password is missing.
    form.findChild<QmTextField*>(QStringLiteral("data-user-password"))->controller()->setText(QStringLiteral(" "));
    const auto spec = form.validate();
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(spec->name, QStringLiteral("x"));
    EXPECT_EQ(spec->password, QStringLiteral(" "));
    // The host is % for both engines, even for PostgreSQL, where the form has no field for it. No
    // grant was chosen, so the database stays unset.
    EXPECT_EQ(spec->host, QStringLiteral("%"));
    EXPECT_EQ(spec->database, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Engines, DbUsersViewTest, ::testing::Values(DbEngine::mariadb, DbEngine::postgres), engineName);

} // namespace
} // namespace qm::test

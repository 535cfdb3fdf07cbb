/*
 * Tests the row of legal and support links by replacing the function that opens URLs. place() puts
 * a row into the fixture's window and installs an opener that records each URL and reports success
 * or failure. A click or a key press then triggers a link, and the tests compare the recorded list
 * with the expected URLs. Links are addressed by position: 0 privacy, 1 terms, 2 support, 3 delete
 * account.
 */
#include "ui/kit/kit_fixture.h"

#include "core/store_links.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/store_links_row.h"

#include <QDir>
#include <QVBoxLayout>

namespace qm {
namespace {

class StoreLinksRowTest : public test::KitTest {
protected:
    // Call it once per window: it installs a layout, and a QWidget holds a single one. The window
    // owns the layout and the row afterwards.
    StoreLinksRow* place(bool includeDeleteAccount)
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(24, 24, 24, 24);
        auto* row = new StoreLinksRow(includeDeleteAccount);
        layout->addWidget(row);
        layout->addStretch();
        row->setOpener([this](QUrl url) -> QCoro::Task<bool> {
            opened.append(url);
            // Reports failure just for a mailto URL while mailWorks is false, which stands for a
            // machine without a mail program.
            co_return url.scheme() != QLatin1String("mailto") || mailWorks;
        });
        row->show();
        QCoreApplication::processEvents();
        return row;
    }

    static QStringList keys(const StoreLinksRow& row)
    {
        QStringList out;
        for (const auto* link : row.links()) {
            out.append(link->objectName());
        }
        return out;
    }

    static QStringList labels(const StoreLinksRow& row)
    {
        QStringList out;
        for (const auto* link : row.links()) {
            out.append(link->accessibleName());
        }
        return out;
    }

    void click(QWidget* link)
    {
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, 3));
        QCoreApplication::processEvents();
    }

    QList<QUrl> opened;
    bool mailWorks = true;
};

TEST_F(StoreLinksRowTest, WelcomeRowHasThreeLinksAndTheSettingsRowFour)
{
    auto* welcome = place(false);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(keys(*welcome), (QStringList{QStringLiteral("store-link-privacy"), QStringLiteral("store-link-terms"),
                                           QStringLiteral("store-link-support")}));
    EXPECT_EQ(labels(*welcome), (QStringList{QStringLiteral("Privacy"), QStringLiteral("Terms of use"),
                                             QStringLiteral("Support")}));
    StoreLinksRow settings(true);
    EXPECT_EQ(keys(settings).last(), QStringLiteral("store-link-delete-account"));
    EXPECT_EQ(settings.links().size(), 4);
}

TEST_F(StoreLinksRowTest, SupportFallsBackToTheContactPageWithoutAMailProgram)
{
    auto* row = place(true);
    click(row->links()[2]);
    EXPECT_EQ(opened, QList<QUrl>{StoreLinks::supportMail()});

    opened.clear();
    mailWorks = false;
    click(row->links()[2]);
    // Order counts: the mail address is tried first, and the contact page follows once the opener
    // has answered false.
    EXPECT_EQ(opened, (QList<QUrl>{StoreLinks::supportMail(), StoreLinks::contact(QStringLiteral("en"))}));

    // Other links have no fallback.
    opened.clear();
    click(row->links()[0]);
    click(row->links()[3]);
    EXPECT_EQ(opened, (QList<QUrl>{StoreLinks::privacy(QStringLiteral("en")), StoreLinks::deleteAccount(QStringLiteral("en"))}));
}

TEST_F(StoreLinksRowTest, PagesFollowTheCatalogueLanguageAndLinksAreKeyboardReachable)
{
    // The German scope is set on the window, an ancestor of the row, and the page URL is expected
    // in that language.
    installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("de"))));
    auto* row = place(false);
    row->links()[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row->links()[1], Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, QList<QUrl>{StoreLinks::terms(QStringLiteral("de"))});
    for (const auto* link : row->links()) {
        EXPECT_NE(link->focusPolicy() & Qt::TabFocus, 0);
    }
}

TEST_F(StoreLinksRowTest, Screenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("store_links_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        // A fresh window per theme, since place() cannot add a second layout to the old one.
        makeWindow(test::kitTheme(theme));
        window->setAutoFillBackground(true);
        auto* row = place(true);
        row->links()[1]->setFocus(Qt::TabFocusReason);
        // Narrow has to stay last: the wrap check after the loop reads the positions left by the
        // 220 width, where the margins leave 172 for the row.
        for (const auto& [name, width] : {std::pair{"wide", 900}, std::pair{"medium", 420}, std::pair{"narrow", 220}}) {
            window->resize(width, 120);
            QCoreApplication::processEvents();
            const QString file = out.filePath(QStringLiteral("store_links_%1_%2.png").arg(QLatin1String(name), QLatin1String(theme)));
            ASSERT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
        }
        // Narrow: the links wrap instead of being cut.
        EXPECT_GT(row->links()[3]->y(), row->links()[0]->y());
    }
}

} // namespace
} // namespace qm

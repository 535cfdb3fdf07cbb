// The hosts section: filter, grouping, columns by width, selection by width class, toolbar,
// bulk delete, markers and the editor it opens, against a real vault file.

#include "parc_fixture.h"
#include "support/minimal_services.h"
#include "support/outside_names.h"

#include "../../shell/fake_session.h"
#include "ui/screens/parc/parc_toolbar.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"

#include <QLabel>
#include <QToolTip>

namespace qm {
namespace {

// Drives the hosts section with hosts and groups written to a real vault, and checks its model,
// its list and the panels or pages it opens. Most tests store their data first, open the section
// at a width class and size, then click or call it and wait for the result, since vault changes
// and dialogs arrive through the event loop. The fixture's session manager is shared with the
// container, so a test can publish sessions the section will show. In the list, a group header
// takes an entry of its own, so the first host is entry 1, not 0.
class HostsSectionTest : public test::ParcVaultTest {
protected:
    void makeContainer(EngineServices services) override
    {
        // Replaces the bundle's manager with the fixture's, so that sessions set on `sessions` are
        // the ones the section reads.
        services.sessions = sessions;
        test::ParcVaultTest::makeContainer(std::move(services));
    }
    // Reads the model, in the order of its groups, and so does not depend on what is scrolled into
    // view.
    QStringList groupTitles() const
    {
        QStringList out;
        for (const auto& g : section->model().listGroups) {
            out.append(g.title);
        }
        return out;
    }
    // Gives an empty list for a group id the model does not hold, the same as for a group without
    // rows.
    QStringList labelsIn(const QString& groupId) const
    {
        for (const auto& g : section->model().listGroups) {
            if (g.id == groupId) {
                QStringList out;
                for (const HostRowPtr& r : g.items) {
                    out.append(r->host->label);
                }
                return out;
            }
        }
        return {};
    }
    QStringList visibleColumnIds() const
    {
        // The list reports columns by index, so these names must stand in the list's own column
        // order.
        const QStringList all{"name", "address", "identity", "tags", "last"};
        QStringList out;
        for (int i : section->list()->visibleColumns()) {
            out.append(all[i]);
        }
        return out;
    }
    // Waits twice: for the button to exist, then for it to be shown with a width, because a click
    // before layout would miss it. The click lands just inside its top left corner.
    void confirm()
    {
        ASSERT_TRUE(test::waitUntil([&] { return window->findChild<QWidget*>(QStringLiteral("confirm-ok")) != nullptr; }));
        auto* ok = window->findChild<QWidget*>(QStringLiteral("confirm-ok"));
        ASSERT_TRUE(test::waitUntil([&] { return ok->isVisible() && ok->width() > 0; }));
        QTest::mouseClick(ok, Qt::LeftButton, {}, QPoint(4, 4));
    }
    // Joins the text of every label in the dialog with '|', so callers look for a part of it and
    // do not compare the whole. It is empty while no dialog is open, which lets a test wait on it.
    QString confirmTitle() const
    {
        QStringList texts;
        if (auto* dialog = window->findChild<QWidget*>(QStringLiteral("confirm-dialog"))) {
            for (auto* l : dialog->findChildren<QLabel*>()) {
                texts.append(l->text());
            }
        }
        return texts.join(u'|');
    }

    std::shared_ptr<EmptySessionManager> sessions = std::make_shared<EmptySessionManager>();
};

TEST_F(HostsSectionTest, FilterGroupsAndEmptyStates)
{
    const GroupItem web = storeGroup(QStringLiteral("Web"), GroupColor::teal);
    storeGroup(QStringLiteral("Empty"));
    storeHost(QStringLiteral("web-01"), QStringLiteral("10.0.0.1"), 22, [&](HostItem& h) { h.groupId = web.id; });
    storeHost(QStringLiteral("db"), QStringLiteral("10.0.0.2"), 2222, [](HostItem& h) { h.tags = {"prod"}; });
    // This host names a group that is not in the vault. It must still be listed, so it goes under
    // "Ungrouped" along with "db", which has no group at all.
    storeHost(QStringLiteral("orphan"), QStringLiteral("o.example"), 22,
              [](HostItem& h) { h.groupId = QStringLiteral("group-gone"); });
    openSection(WidthClass::wide, {1400, 700});
    EXPECT_EQ(groupTitles(), (QStringList{"Web", "Ungrouped"}));  // no header for a group without hosts
    EXPECT_EQ(labelsIn(QStringLiteral("__none")), (QStringList{"db", "orphan"}));
    EXPECT_EQ(section->toolbar()->summaryView()->text(), QStringLiteral("3 hosts"));

    struct Case {
        QString query;
        QStringList titles;
        bool empty;
    };
    // "wb1" finds "web-01" although the letters are not adjacent: w, b and 1 only have to appear
    // in that order. "2222" is found through the port of "db". The case without matches stands
    // last because the checks after the loop read the empty state it leaves.
    const Case cases[] = {
        {"wb1", {"Web"}, false},
        {"prod", {"Ungrouped"}, false},      // tags count
        {"2222", {"Ungrouped"}, false},      // the endpoint counts
        {"   ", {"Web", "Ungrouped"}, false},  // blanks filter nothing
        {"zzq", {}, true},
    };
    for (const Case& c : cases) {
        section->setFilter(c.query);
        EXPECT_EQ(groupTitles(), c.titles) << c.query.toStdString();
        // Fatal, since the empty state is dereferenced after the loop.
        ASSERT_EQ(section->emptyState() != nullptr, c.empty) << c.query.toStdString();
        // The summary counts all stored hosts and not the matches, so it says 3 even for "zzq".
        EXPECT_EQ(section->toolbar()->summaryView()->text(), QStringLiteral("3 hosts"));
    }
    const QList<QLabel*> body = section->emptyState()->findChildren<QLabel*>();
    QStringList texts;
    for (auto* l : body) {
        texts.append(l->text());
    }
    EXPECT_TRUE(texts.join('|').contains(QStringLiteral("Nothing matches \"zzq\"."))) << texts.join('|').toStdString();
    // The clear button brings the whole list back.
    section->toolbar()->searchField()->clear();
    // The filter was set through the section but is cleared through the toolbar's field, so the
    // field has to act on the same filter.
    EXPECT_EQ(groupTitles(), (QStringList{"Web", "Ungrouped"}));
    EXPECT_EQ(section->emptyState(), nullptr);
}

// The toolbar's summary is never cut: the full row holds it whole, or the compact row leaves it out.
TEST_F(HostsSectionTest, ToolbarSummaryReadsWholeOrIsLeftOutAtEveryWidth)
{
    storeHost(QStringLiteral("solo"), QStringLiteral("10.0.9.1"));
    // Steps of 8 from 320 to 1400 give 136 widths, each opened in the width class that belongs to
    // it.
    for (int width = 320; width <= 1400; width += 8) {
        openSection(widthClassFor(width), {width, 700});
        settle();
        const QmElidedLabel* summary = section->toolbar()->summaryView();
        EXPECT_EQ(summary->text(), QStringLiteral("1 host"));
        if (summary->isVisible()) {
            // A label narrower than its size hint would have to cut its text.
            EXPECT_GE(summary->width(), summary->sizeHint().width()) << width;
        }
        // Each turn opens a new section, so the last one is removed first and no layout carries
        // over.
        delete section;
    }
}

TEST_F(HostsSectionTest, NoHostsShowsTheEmptyStateWithNewHost)
{
    openSection(WidthClass::wide, {1400, 700});
    ASSERT_NE(section->emptyState(), nullptr);
    ASSERT_NE(section->emptyState()->primaryButton(), nullptr);
    press(section->emptyState()->primaryButton());
    ASSERT_NE(section->editor(), nullptr);
    EXPECT_TRUE(section->editor()->isNew());
    // In the wide layout the editor is the inline panel itself, not a page above the section.
    EXPECT_EQ(panel.data(), section->editor());
}

TEST_F(HostsSectionTest, ColumnsFollowTheListWidth)
{
    storeHost(QStringLiteral("a"), QStringLiteral("a.example"));
    openSection(WidthClass::wide, {1400, 700});
    struct Case {
        int width;
        QStringList columns;
    };
    // As the list narrows, identity goes first, then tags, then the last session; name and address
    // stay at every width tried here.
    for (const Case& c : {Case{900, {"name", "address", "identity", "tags", "last"}},
                          Case{819, {"name", "address", "tags", "last"}},
                          Case{759, {"name", "address", "last"}},
                          Case{559, {"name", "address"}}}) {
        // Only the list is resized while the section stays wide, which shows that the columns
        // follow the list's width and not the width class.
        section->list()->resize(c.width, 400);
        QCoreApplication::processEvents();
        EXPECT_EQ(visibleColumnIds(), c.columns) << c.width;
    }
}

TEST_F(HostsSectionTest, IdentityCellAndLastSessionSort)
{
    storeHost(QStringLiteral("never"), QStringLiteral("n.example"));
    storeHost(QStringLiteral("user"), QStringLiteral("u.example"), 22, [](HostItem& h) { h.username = QStringLiteral("root"); });
    const HostItem seen = storeHost(QStringLiteral("seen"), QStringLiteral("s.example"));
    // Gives this host alone a last session time; the other two have never been connected.
    test::waitForTask(vault->touchHost(seen.id, nowUtc(), std::nullopt));
    openSection(WidthClass::wide, {1400, 700});
    std::map<QString, QString> identity;
    for (const HostRowPtr& r : section->model().rows) {
        identity[r->host->label] = r->identityCell;
    }
    EXPECT_EQ(identity["never"], QString());
    // A user name on the host is enough to count as its own credentials; without one the cell
    // stays empty.
    EXPECT_EQ(identity["user"], QStringLiteral("Host specific credentials"));
    // Sorting by last session: never-connected first ascending, last descending.
    const auto order = [&](bool ascending) {
        section->list()->setSort(QStringLiteral("last"), ascending);
        QStringList labels;
        for (const auto& e : section->list()->entries()) {
            // Headers carry no host, so they are passed over before the item is looked up.
            if (!e.isGroup) {
                labels.append(section->list()->itemOf(e)->host->label);
            }
        }
        return labels;
    };
    // "never" and "user" both lack a time and may come in either order, so the test asks only that
    // "seen" is not first. Ascending, "seen" comes third of three; descending, it comes first.
    EXPECT_NE(order(true).first(), QStringLiteral("seen"));
    EXPECT_EQ(order(true).last(), QStringLiteral("seen"));
    EXPECT_EQ(order(false).first(), QStringLiteral("seen"));
}

TEST_F(HostsSectionTest, SelectionByWidthClass)
{
    const HostItem a = storeHost(QStringLiteral("alpha"), QStringLiteral("a.example"), 2200);
    storeHost(QStringLiteral("beta"), QStringLiteral("b.example"));
    // Medium: the selection bar, no editor.
    openSection(WidthClass::medium, {800, 600});
    // Entry 0 is the group header, so entry 1 is "alpha", the first host by name.
    QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, section->list()->entryRect(1).center());
    EXPECT_EQ(section->selection(), QSet<QString>{a.id});
    EXPECT_TRUE(section->selectionBar()->isVisible());
    EXPECT_EQ(section->editor(), nullptr);
    EXPECT_TRUE(routes().isEmpty());
    // The section is removed before the next is opened, so the selection made at one width cannot
    // reach the next check.
    delete section;
    // Wide: the editor opens in the inline panel.
    openSection(WidthClass::wide, {1400, 700});
    const QRect firstRow = section->list()->entryRect(1);
    QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, firstRow.center());
    // Selecting a host opens the editor through the event loop, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return section->editor() != nullptr; }));
    EXPECT_EQ(panel.data(), section->editor());
    EXPECT_TRUE(routes().isEmpty());
    delete section;
    // Narrow: a page.
    openSection(WidthClass::narrow, {420, 700});
    QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, section->list()->entryRect(1).center());
    ASSERT_TRUE(test::waitUntil([&] { return section->editor() != nullptr; }));
    // Narrow has no room for an inline panel: exactly one route is pushed, and the editor lies
    // inside it.
    ASSERT_EQ(routes().size(), 1);
    EXPECT_TRUE(routes()[0]->isAncestorOf(section->editor()));
    EXPECT_FALSE(section->selectionBar()->isVisible());
}

TEST_F(HostsSectionTest, BulkDeleteAsksWithTheCount)
{
    const HostItem a = storeHost(QStringLiteral("a"), QStringLiteral("a.example"));
    const HostItem b = storeHost(QStringLiteral("b"), QStringLiteral("b.example"));
    const HostItem c = storeHost(QStringLiteral("c"), QStringLiteral("c.example"));
    openSection(WidthClass::wide, {1400, 700});
    section->setSelection({a.id});
    // One selected host does not bring up the bulk actions; they appear from the second on.
    EXPECT_EQ(section->toolbar()->selectionGroup(), nullptr);
    section->setSelection({a.id, b.id});
    ASSERT_NE(section->toolbar()->deleteButton(), nullptr);
    ASSERT_NE(section->toolbar()->deselectButton(), nullptr);
    press(section->toolbar()->deleteButton());
    // The text turns non-empty once the dialog is there, so this also waits for it to open.
    ASSERT_TRUE(test::waitUntil([&] { return !confirmTitle().isEmpty(); }));
    EXPECT_TRUE(confirmTitle().contains(QStringLiteral("Delete 2 items? Irreversible."))) << confirmTitle().toStdString();
    confirm();
    ASSERT_TRUE(test::waitUntil([&] { return hosts().size() == 1; }));
    // The host left over must be the one that was not selected; the count alone would not show
    // that the right two were deleted.
    EXPECT_EQ(hosts()[0].id, c.id);
    // Ids of deleted hosts must leave the selection too, or the toolbar would go on counting hosts
    // that no longer exist.
    EXPECT_TRUE(test::waitUntil([&] { return section->selection().isEmpty(); }));
}

TEST_F(HostsSectionTest, DeleteFromEditorLeavesTheSelection)
{
    const HostItem a = storeHost(QStringLiteral("a"), QStringLiteral("a.example"));
    openSection(WidthClass::wide, {1400, 700});
    // Selects the host by a click, which in the wide layout also opens the editor whose delete
    // button is used below.
    QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, section->list()->entryRect(1).center());
    ASSERT_TRUE(test::waitUntil([&] { return section->editor() != nullptr; }));
    EXPECT_EQ(section->selection(), QSet<QString>{a.id});
    press(section->editor()->footer()->deleteButton());
    confirm();
    ASSERT_TRUE(test::waitUntil([&] { return hosts().empty(); }));
    // Here the delete starts in the editor and not in the toolbar, and the selection must still
    // drop the deleted id.
    EXPECT_TRUE(test::waitUntil([&] { return section->selection().isEmpty(); }));
}

TEST_F(HostsSectionTest, NewHostInGroupStoresNothingUntilSaved)
{
    const GroupItem g = storeGroup(QStringLiteral("Lab"));
    openSection(WidthClass::wide, {1400, 700});
    section->newHostInGroup(g);
    ASSERT_NE(section->editor(), nullptr);
    EXPECT_TRUE(section->editor()->isNew());
    // The group is filled in on the form only; no host exists in the vault at this point.
    EXPECT_EQ(section->editor()->groupSelect()->shownText(), QStringLiteral("Lab"));
    press(section->editor()->footer()->cancelButton());
    // Waits until the panel is gone, so that the check on the vault comes after cancelling has
    // finished.
    EXPECT_TRUE(test::waitUntil([&] { return panel.isNull(); }));
    EXPECT_TRUE(hosts().empty());
}

TEST_F(HostsSectionTest, OpenSessionMarkerBringsTheSessionForward)
{
    const HostItem a = storeHost(QStringLiteral("a"), QStringLiteral("a.example"));
    auto live = std::make_shared<test::NoticeFakeSession>(QStringLiteral("s-1"), a.id);
    // Connected before it is published, so the section finds an open session when it first builds
    // its rows.
    live->link().set(LinkStatus{LinkState::connected});
    sessions->sessions().set({live});
    openSection(WidthClass::wide, {1400, 700});
    ASSERT_EQ(section->model().rows.size(), 1u);
    EXPECT_EQ(section->model().rows[0]->open.size(), 1u);
    const QList<HostMarkerRect> markers = section->markersOf(a.id);
    ASSERT_EQ(markers.size(), 1);
    EXPECT_EQ(markers[0].kind, HostMarker::open);
    // The click goes to the marker's own rectangle, in viewport coordinates. It has to activate
    // the session "s-1", where a click elsewhere on the row would select the host.
    QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, markers[0].rect.center().toPoint());
    EXPECT_EQ(test::activeSessionIdOf(*container), QStringLiteral("s-1"));
}


// Names that other devices and the synced vault bring in: the device name of a session open on
// another device (its marker's tooltip) and a host's own label (the question before deleting it).
class HostsSectionOutsideNames : public HostsSectionTest {
protected:
    void makeContainer(EngineServices services) override
    {
        // Sets a signed-in account, then passes the bundle to the parent's version, which puts in
        // the fixture's session manager; the container gets both changes.
        services.account = std::make_shared<LocalOnlyAccountService>(AccountStatus::signedIn);
        HostsSectionTest::makeContainer(std::move(services));
    }
    // Writes a live session item into the vault, as if another device had synced it. Both times
    // are set to now, so the session counts as started and seen just now.
    void arriveFromDevice(const HostItem& host, const QString& deviceId, const QString& deviceName, const QString& kept)
    {
        LiveSessionItem item;
        item.id = vault->newId();
        item.hostId = host.id;
        item.sessionId = kept;
        item.deviceId = deviceId;
        item.deviceName = deviceName;
        item.title = QStringLiteral("shell");
        item.startedAt = nowUtc();
        item.lastSeenAt = nowUtc();
        test::waitForTask(vault->upsert(VaultItem(item)));
    }
    // The tooltip the list shows where the pointer rests over `at`.
    QString tooltipAt(QPointF at)
    {
        QWidget* viewport = section->list()->viewport();
        QHelpEvent help(QEvent::ToolTip, at.toPoint(), viewport->mapToGlobal(at.toPoint()));
        // sendEvent delivers at once, so the tooltip text can be read on the next line without
        // waiting for the pointer to rest.
        QCoreApplication::sendEvent(viewport, &help);
        const QString text = QToolTip::text();
        // Hidden again so that a later call cannot read this text as its own.
        QToolTip::hideText();
        return text;
    }
};

TEST_F(HostsSectionOutsideNames, NamesFromOtherDevicesAndTheSyncedVaultShowAsWritten)
{
    const HostItem web = storeHost(test::plantedName(QStringLiteral("web")), QStringLiteral("web.example"));
    arriveFromDevice(web, QStringLiteral("laptop"), test::plantedName(QStringLiteral("laptop")), QStringLiteral("abcdefghijkl"));
    arriveFromDevice(web, QStringLiteral("desk"), QStringLiteral("desk & <i>co"), QStringLiteral("mnopqrstuvwx"));
    openSection(WidthClass::wide, {1400, 700});
    // Markers come from the vault's live sessions, so the test waits until at least one of the
    // remote kind is on the row.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto markers = section->markersOf(web.id);
        return std::any_of(markers.begin(), markers.end(), [](const HostMarkerRect& m) { return m.kind == HostMarker::remote; });
    }));
    QRectF remote;
    // Takes the rectangle of the last remote marker, the place the pointer is then said to rest
    // on.
    for (const HostMarkerRect& m : section->markersOf(web.id)) {
        if (m.kind == HostMarker::remote) {
            remote = m.rect;
        }
    }
    const QString tip = test::drawnText(tooltipAt(remote.center()));
    EXPECT_TRUE(test::showsPlain(tip));
    // The device name holds "&" and "<i>" on purpose. Read as markup, the tag would vanish from
    // the drawn text; finding it whole shows that the name is treated as plain text.
    EXPECT_TRUE(tip.contains(QStringLiteral("desk & <i>co"))) << tip.toStdString();

    // The host's label in the question before it is deleted.
    QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, QPoint(section->list()->entryRect(1).left() + 24, section->list()->entryRect(1).center().y()));
    ASSERT_TRUE(test::waitUntil([&] { return section->editor() != nullptr; }));
    press(section->editor()->footer()->deleteButton());
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<QWidget*>(QStringLiteral("confirm-dialog")) != nullptr; }));
    QString question;
    // Collects what every label of the dialog draws, since the host's name may stand in any one of
    // them.
    for (auto* label : window->findChild<QWidget*>(QStringLiteral("confirm-dialog"))->findChildren<QLabel*>()) {
        question += test::drawnText(label) + QLatin1Char('|');
    }
    EXPECT_TRUE(test::showsPlain(question));
}

} // namespace
} // namespace qm

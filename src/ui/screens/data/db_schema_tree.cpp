/*
 * Shows a session's databases and tables as rows that are thrown away and made again on each
 * change. A session notice or a setState call leads to rebuild, which takes a flat list of lines
 * from entries, turns them into widgets and then starts the table loads that expanded databases
 * still lack. Rows change nothing themselves: a tap emits a signal, and the owner answers by
 * passing new state to setState. The line's key doubles as the widget's object name, which is how
 * keyboard focus finds its row again after a rebuild.
 */
#include "ui/screens/data/db_schema_tree.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/focus_return.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_accessible.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/data/db_icons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

namespace {

// Pixels per nesting level, shared by rows, hints and guides so that they line up.
constexpr int kIndent = 16;

// The thin guides that show the nesting, one per level.
void paintGuides(QPainter& painter, const QColor& color, int level, int height)
{
    painter.setPen(QPen(color, 1));
    for (int i = 1; i <= level; ++i) {
        const double x = (i - 1) * kIndent + 14.5;
        painter.drawLine(QPointF(x, 0), QPointF(x, height));
    }
}

// A database or table line that takes taps and keys. It holds its own copy of the entry, so it
// does not depend on the list it was built from, and it is never updated: a change of state
// arrives as a new row.
class SchemaRow : public QmInteractive {
public:
    SchemaRow(DbSchemaEntry entry, QWidget* parent) : QmInteractive(parent), entry_(std::move(entry))
    {
        // rebuild reads this name from the focused widget to return the focus to the same line.
        setObjectName(entry_.key);
        setSemanticLabel(entry_.name);
        setAccessibleDescription(entry_.detail.value_or(QString()));
        setAnnouncedRole(QAccessible::TreeItem);
        // Only a database announces open or closed; a table has nothing to open.
        if (entry_.kind == DbSchemaEntry::Kind::database) {
            setAccessibleExpanded(this, entry_.expanded);
        }
        setSelected(entry_.selected);
        setShowFocusRing(true);
        setFixedHeight(qm(this).touch() ? 32 : 26);
    }

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override
    {
        const Qm tokens = qm(this);
        const QRectF box(rect());
        // Selection wins over hover, so a selected row looks the same under the pointer.
        if (entry_.selected) {
            painter.fillRect(box, withAlpha(tokens.colors.ink, 0.08));
            painter.fillRect(QRectF(0, 0, 2, box.height()), tokens.colors.accent);
        } else if (state.hovered) {
            painter.fillRect(box, withAlpha(tokens.colors.ink, 0.05));
        }
        paintGuides(painter, tokens.colors.line, entry_.level, height());
        // From here x walks right. At level 1 the chevron slot starts at 24, the icon at 40 and
        // the name at 60.
        double x = entry_.level * kIndent + 8;
        const double middle = box.height() / 2;
        if (entry_.kind == DbSchemaEntry::Kind::database) {
            painter.save();
            // The origin moves to the chevron's centre first, so that the quarter turn of an open
            // database spins it in place.
            painter.translate(x + 6, middle);
            painter.rotate(entry_.expanded ? 90 : 0);
            QmIcons::chevronRight().paint(painter, QRectF(-6, -6, 12, 12), tokens.colors.inkMuted);
            painter.restore();
        }
        // A table skips the chevron slot as well, which keeps icons and names of one level in line
        // with those of a database at that level.
        x += 16;
        const QColor iconColor = entry_.selected ? tokens.colors.accent : tokens.colors.inkMuted;
        (entry_.kind == DbSchemaEntry::Kind::database ? dbStorageIcon() : dbTableIcon())
            .paint(painter, QRectF(x, middle - 7, 14, 14), iconColor);
        x += 20;
        double right = box.width() - 8;
        // The detail is measured and placed from the right edge before the name, which gets only
        // what is left, less a gap of 8. In a narrow row it is therefore the name that gives way,
        // down to a width of zero.
        if (entry_.detail) {
            const QmTextStyle detail = tokens.type.smallMuted();
            const int width = textWidth(detail, *entry_.detail);
            paintElidedText(painter, QRectF(right - width, 0, width, box.height()), detail, detail.color, *entry_.detail,
                            Qt::AlignVCenter | Qt::AlignRight);
            right -= width + 8;
        }
        const QmTextStyle name = entry_.selected ? tokens.type.monoStrong() : tokens.type.mono();
        paintElidedText(painter, QRectF(x, 0, std::max(0.0, right - x), box.height()), name, tokens.colors.ink, entry_.name,
                        Qt::AlignVCenter | Qt::AlignLeft);
    }

private:
public:
    // Read by moveFrom to learn the kind and the open state of a line.
    const DbSchemaEntry& entry() const { return entry_; }

private:
    DbSchemaEntry entry_;
};

// A line of plain words, such as loading or an error. It is no SchemaRow and never enters
// rowOrder_, so the arrow keys pass over it.
class SchemaHint : public QWidget {
public:
    SchemaHint(const DbSchemaEntry& entry, QWidget* parent) : QWidget(parent), level_(entry.level)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(level_ * kIndent + 28, 4, 8, 4);
        // Copied out so that the style function does not refer to entry, which lives in a list
        // local to rebuild.
        const bool error = entry.error;
        auto* text = new QmClampedLabel(entry.name, [error](const Qm& tokens) {
            QmTextStyle style = tokens.type.smallMuted();
            if (error) {
                style.color = tokens.colors.danger;
            }
            return style;
        }, 2, this);
        text->setAccessibleName(entry.name);
        layout->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintGuides(painter, qm(this).colors.line, level_, height());
    }

private:
    int level_;
};

// Loads a database's tables; a failure is left for the next build to try again.
QCoro::Task<> loadQuietly(DbSessionPtr session, QString database)
{
    // Both parameters are taken by value, so they live in the coroutine's frame and outlast the
    // caller's loop. The tables are not taken from the await: entries reads them from the
    // session's cache.
    try {
        co_await session->loadTables(database);
    } catch (const std::exception&) {
        // The line keeps saying "Loading"; the next build asks again.
    }
}

} // namespace

DbSchemaTree::DbSchemaTree(DbSessionPtr session, int indentLevel, bool embedded, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), level_(indentLevel), embedded_(embedded)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget;
    // Read as a tree of the connection's databases and tables, not as a run of buttons.
    body_->setObjectName(QStringLiteral("data-schema-tree"));
    setAccessibleRole(body_, QAccessible::Tree);
    body_->setAccessibleName(session_->item().label);
    rows_ = new QVBoxLayout(body_);
    rows_->setSpacing(0);
    // Embedded, the tree sits in a pane that lays it out among others, so it has no scroll area or
    // outer margins. Standing alone it scrolls itself.
    if (embedded_) {
        rows_->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(body_);
        // Maximum makes the height hint an upper limit, so the pane cannot stretch the tree beyond
        // its lines.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    } else {
        rows_->setContentsMargins(0, 8, 0, 8);
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(body_);
        outer->addWidget(scroll);
    }
    // The callback holds a guarded pointer, so a notice that comes after the tree is gone does
    // nothing.
    const QPointer<DbSchemaTree> self(this);
    listening_ = session_->onChange([self] {
        if (self) {
            self->rebuild();
        }
    });
    // No database is expanded yet, so this first build starts no load; the owner's state comes
    // with setState.
    rebuild();
}

DbSchemaTree::~DbSchemaTree() = default;

// Connection "c1" and database "shop" give "c1/shop". The owner's expanded set must hold keys of
// exactly this form, because entries and rebuild look them up by it.
QString DbSchemaTree::databaseKey(const QString& connectionId, const QString& database)
{
    return connectionId + QLatin1Char('/') + database;
}

// Replaces both values whole and rebuilds even if they are unchanged. The rebuild may start loads
// for newly expanded databases.
void DbSchemaTree::setState(std::optional<DbTableRef> selected, std::set<QString> expanded)
{
    selected_ = std::move(selected);
    expanded_ = std::move(expanded);
    rebuild();
}

// Lists databases in the session's order, with the tables or one hint directly below each expanded
// one. Both moveFrom and the search for a table's database in rebuild depend on that order.
std::vector<DbSchemaEntry> DbSchemaTree::entries() const
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    std::vector<DbSchemaEntry> out;
    // Kind keeps its default, hint, and the key stays empty.
    const auto hint = [&](QString text, int level, bool error) {
        DbSchemaEntry entry;
        entry.name = std::move(text);
        entry.level = level;
        entry.error = error;
        out.push_back(std::move(entry));
    };
    // Until the session is ready the whole tree is a single hint line.
    switch (session_->state()) {
    case DbSessionState::connecting:
        hint(l10n.dataConnecting(), level_, false);
        return out;
    case DbSessionState::failed:
        hint(session_->error().value_or(l10n.dataConnectionFailed()), level_, true);
        return out;
    case DbSessionState::idle:
    case DbSessionState::closed:
        hint(l10n.dataConnect(), level_, false);
        return out;
    case DbSessionState::ready:
        break;
    }
    const QString id = session_->item().id;
    const auto& cache = session_->tableCache();
    for (const QString& database : session_->databases()) {
        // A missing cache entry means not loaded yet, while an entry with an empty list means
        // loaded and without tables. The two get different hints below.
        const auto cached = cache.find(database);
        DbSchemaEntry row;
        row.kind = DbSchemaEntry::Kind::database;
        row.level = level_;
        row.name = database;
        row.expanded = expanded_.contains(databaseKey(id, database));
        row.key = QStringLiteral("data-db-") + id + QLatin1Char('-') + database;
        if (cached != cache.end()) {
            row.detail = l10n.dataTables(qint64(cached->second.size()));
        }
        // Copied, not moved, because row.expanded is still read on the next line.
        out.push_back(row);
        if (!row.expanded) {
            continue;
        }
        if (cached == cache.end()) {
            hint(l10n.loading(), level_ + 1, false);
        } else if (cached->second.empty()) {
            hint(l10n.dataEmptyTable(), level_ + 1, false);
        } else {
            for (const DbTable& table : cached->second) {
                DbSchemaEntry line;
                line.kind = DbSchemaEntry::Kind::table;
                line.level = level_ + 1;
                line.name = table.name;
                if (table.rows) {
                    line.detail = l10n.dataRowsApprox(*table.rows);
                }
                // Database and table must both match, so "orders" in another database stays
                // unselected. With no selection the empty optional equals no table.
                line.selected = selected_ == DbTableRef{database, table.name};
                line.key = QStringLiteral("data-table-") + id + QLatin1Char('-') + database + QLatin1Char('-') + table.name;
                out.push_back(std::move(line));
            }
        }
    }
    return out;
}

// Returns true only if the key was used up here; otherwise the row reports it as ignored. A key
// with a modifier held is never taken.
bool DbSchemaTree::moveFrom(QmInteractive* from, int key, Qt::KeyboardModifiers modifiers)
{
    const auto at = std::find(rowOrder_.begin(), rowOrder_.end(), from);
    if (at == rowOrder_.end() || modifiers != Qt::NoModifier) {
        return false;
    }
    const std::size_t index = static_cast<std::size_t>(at - rowOrder_.begin());
    // The cast holds because rebuild puts nothing but SchemaRow objects into rowOrder_.
    const DbSchemaEntry& entry = static_cast<SchemaRow*>(from)->entry();
    const bool database = entry.kind == DbSchemaEntry::Kind::database;
    QmInteractive* to = nullptr;
    switch (key) {
    case Qt::Key_Down:
        to = index + 1 < rowOrder_.size() ? rowOrder_[index + 1] : nullptr;
        break;
    case Qt::Key_Up:
        to = index > 0 ? rowOrder_[index - 1] : nullptr;
        break;
    case Qt::Key_Home:
        to = rowOrder_.front();
        break;
    case Qt::Key_End:
        to = rowOrder_.back();
        break;
    case Qt::Key_Right:
        // A closed database opens; an open one hands the keyboard to its first table.
        if (database && !entry.expanded) {
            from->activate();
            return true;
        }
        // The kind is checked because hints are not in rowOrder_: below an open database that is
        // empty or still loading, the next row may be another database.
        if (database && index + 1 < rowOrder_.size()
            && static_cast<SchemaRow*>(rowOrder_[index + 1])->entry().kind == DbSchemaEntry::Kind::table) {
            to = rowOrder_[index + 1];
        }
        break;
    case Qt::Key_Left:
        // An open database closes; a table hands the keyboard to its database.
        if (database && entry.expanded) {
            from->activate();
            return true;
        }
        // Walks up from the row above: for index 3 it tests 2, 1 and 0. A closed database fails
        // the condition at once, so Left on it goes unhandled.
        for (std::size_t k = index; !database && k-- > 0;) {
            if (static_cast<SchemaRow*>(rowOrder_[k])->entry().kind == DbSchemaEntry::Kind::database) {
                to = rowOrder_[k];
                break;
            }
        }
        break;
    default:
        return false;
    }
    if (to == nullptr) {
        // Nowhere to go inside the tree (Up on the first line): the key goes on to the owner.
        return false;
    }
    to->setFocus(Qt::OtherFocusReason);
    return true;
}

// Null for an unknown key. The pointer is good only until the next rebuild, which replaces the
// rows, so look it up again rather than keep it.
QmInteractive* DbSchemaTree::rowFor(const QString& key) const
{
    const auto found = rowsByKey_.find(key);
    return found == rowsByKey_.end() ? nullptr : found->second;
}

void DbSchemaTree::rebuild()
{
    const std::vector<DbSchemaEntry> lines = entries();
    // The keyboard stays on its line: the rows are made again with the same names.
    QString focused;
    // The name stays empty if the keyboard is outside the tree.
    if (QWidget* widget = QApplication::focusWidget(); widget != nullptr && body_->isAncestorOf(widget)) {
        focused = widget->objectName();
    }
    // A tap inside a row may have started this: the old rows go later, hidden now.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The maps still point at rows now waiting for deletion, so they are emptied before new ones
    // go in.
    rowsByKey_.clear();
    rowOrder_.clear();
    const QString id = session_->item().id;
    for (const DbSchemaEntry& line : lines) {
        if (line.kind == DbSchemaEntry::Kind::hint) {
            rows_->addWidget(new SchemaHint(line, body_));
            continue;
        }
        auto* row = new SchemaRow(line, body_);
        // Rows live inside the tree, so the tree is there for each of their taps and keys.
        if (line.kind == DbSchemaEntry::Kind::database) {
            const QString key = databaseKey(id, line.name);
            row->setOnTap([this, key] { Q_EMIT toggleRequested(key); });
        } else {
            // The table's database is the nearest database line above it.
            QString database;
            // line refers into lines, so comparing addresses finds its own place. For shop,
            // orders, blog, posts, the walk to posts sets shop, then blog, and stops with blog.
            for (const DbSchemaEntry& above : lines) {
                if (&above == &line) {
                    break;
                }
                if (above.kind == DbSchemaEntry::Kind::database) {
                    database = above.name;
                }
            }
            const DbTableRef ref{database, line.name};
            row->setOnTap([this, ref] { Q_EMIT tableSelected(ref); });
        }
        row->setOnKey([this, row](QKeyEvent* event) {
            return event->type() == QEvent::KeyPress && moveFrom(row, event->key(), event->modifiers())
                       ? QmKeyResult::handled
                       : QmKeyResult::ignored;
        });
        rows_->addWidget(row);
        rowsByKey_[line.key] = row;
        rowOrder_.push_back(row);
    }
    // Lines keep their own heights; what is left stays below them. Inside the pane the tree is
    // as tall as its lines: a stretch there would claim part of the pane's free space and open
    // a band before the next connection.
    if (!embedded_) {
        rows_->addStretch();
    }
    focusRebuilt(body_, focused);

    // Start the loads an expanded, uncached database needs, once the rows stand: a load that
    // ends at once builds the tree again from inside this call.
    if (session_->state() == DbSessionState::ready) {
        // A copy of the list, as a load that ends at once can change the session while this loop
        // runs.
        const QStringList databases = session_->databases();
        for (const QString& database : databases) {
            if (expanded_.contains(databaseKey(id, database)) && !session_->tableCache().contains(database)) {
                // The returned task is dropped: a QCoro task starts when called and runs on
                // without its handle.
                loadQuietly(session_, database);
            }
        }
    }
}

} // namespace qm

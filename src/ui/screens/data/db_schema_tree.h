#pragma once

// What one database session can see: its databases and, under each expanded one, its tables
// with their row estimates. The tree keeps no state: the expanded keys are its owner's and the
// table lists are the session's cache, filled on demand.

#include <QWidget>

#include "core/contracts/db_session.h"
#include "ui/kit/qm_interactive.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

class QVBoxLayout;

namespace qm {

// One table of one database.
struct DbTableRef {
    QString database;
    QString table;
    bool operator==(const DbTableRef&) const = default;
};

// One line of the tree as built from the session.
struct DbSchemaEntry {
    enum class Kind { hint, database, table };
    Kind kind = Kind::hint;
    int level = 0;
    QString name;
    std::optional<QString> detail;
    bool expanded = false;
    bool selected = false;
    bool error = false;
    // "data-db-…" or "data-table-…"; empty for hints.
    QString key;
    bool operator==(const DbSchemaEntry&) const = default;
};

class DbSchemaTree : public QWidget {
    Q_OBJECT
public:
    DbSchemaTree(DbSessionPtr session, int indentLevel, bool embedded, QWidget* parent = nullptr);
    ~DbSchemaTree() override;

    // The owner's state; the tree is built again after each call.
    void setState(std::optional<DbTableRef> selected, std::set<QString> expanded);

    // The connection id, "/" and the database name.
    static QString databaseKey(const QString& connectionId, const QString& database);

    // The lines as they stand now (loads are started by a build, not here).
    std::vector<DbSchemaEntry> entries() const;
    // The row drawn for a database or table line, by its control key.
    QmInteractive* rowFor(const QString& key) const;

Q_SIGNALS:
    // A database line tapped: its key (databaseKey) to open or close.
    void toggleRequested(const QString& key);
    void tableSelected(const qm::DbTableRef& table);

private:
    void rebuild();
    // The tree's keys on a line: the arrows, Home and End move between lines, Right and Left
    // open and close a database. False for a key the line handles as usual.
    bool moveFrom(QmInteractive* from, int key, Qt::KeyboardModifiers modifiers);

    DbSessionPtr session_;
    int level_;
    bool embedded_;
    std::optional<DbTableRef> selected_;
    std::set<QString> expanded_;
    QWidget* body_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    // The rows of the last build, by control key.
    std::map<QString, QmInteractive*> rowsByKey_;
    // The same rows, top to bottom.
    std::vector<QmInteractive*> rowOrder_;
    Subscription listening_;
};

} // namespace qm

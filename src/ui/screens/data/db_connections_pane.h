#pragma once

// The list side of the data screen: every stored connection with its engine badge, label, user
// and host and a live status dot, each followed by its schema tree while it is expanded and has a
// session. The pane keeps no state of its own: the screen hands it the connections, the selection
// and the expanded keys, and it draws itself again whenever the manager says a session changed.

#include <QWidget>

#include "core/contracts/db_session.h"
#include "ui/kit/qm_interactive.h"
#include "ui/screens/data/db_schema_tree.h"

#include <optional>
#include <set>
#include <vector>

class QVariantAnimation;
class QVBoxLayout;

namespace qm {

class QmIconButton;

// The two letters and group colour of an engine: "My" blue, "Ma" teal, "Pg" violet.
QString dbEngineLetters(DbEngine engine);
GroupColor dbEngineColor(DbEngine engine);

// An s × s badge with the engine's letters in its colour.
class DbEngineGlyph : public QWidget {
    Q_OBJECT
public:
    DbEngineGlyph(DbEngine engine, int size, QWidget* parent = nullptr);
    DbEngine engine() const { return engine_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DbEngine engine_;
    int size_;
};

// An 8 × 8 dot in the colour of a session state; it pulses while connecting.
class DbStatusDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPulseMs = 900;

    explicit DbStatusDot(DbSessionState state, QWidget* parent = nullptr);
    ~DbStatusDot() override;

    void setState(DbSessionState state);
    DbSessionState state() const { return state_; }
    bool pulsing() const;
    // 0.35 + 0.65 × the pulse.
    double opacity() const;
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    DbSessionState state_;
    double pulse_ = 1;
    QVariantAnimation* animation_ = nullptr;
};

struct DbPaneState {
    std::vector<DbConnectionItem> connections;
    std::optional<QString> selectedId;
    std::optional<DbTableRef> selectedTable;
    std::set<QString> expanded;
};

class DbConnectionsPane : public QWidget {
    Q_OBJECT
public:
    DbConnectionsPane(std::shared_ptr<DbManager> manager, QWidget* parent = nullptr);
    ~DbConnectionsPane() override;

    void setState(DbPaneState state);
    const DbPaneState& state() const { return state_; }

Q_SIGNALS:
    // A connection's arrow or a database line of its tree: the key to open or close.
    void toggleRequested(const QString& key);
    void openRequested(const qm::DbConnectionItem& item);
    void tableSelected(const QString& connectionId, const qm::DbTableRef& table);
    void newConnectionRequested();
    void menuRequested(const qm::DbConnectionItem& item, QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    std::shared_ptr<DbManager> manager_;
    DbPaneState state_;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* empty_ = nullptr;
    Subscription listening_;
};

} // namespace qm

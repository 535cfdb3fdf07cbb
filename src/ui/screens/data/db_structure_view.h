#pragma once

// The Structure tab: the columns of one table (name, type, null, key, default, extra) in a
// read-only grid, read once when the view is made.

#include <QWidget>

#include "core/contracts/db_session.h"

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QStackedLayout;

namespace qm {

class DbGrid;
class DbSpinner;

class DbStructureView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { loading, shown, failed };

    DbStructureView(DbSessionPtr session, QString database, QString table, QWidget* parent = nullptr);
    ~DbStructureView() override;

    // The six columns of the grid, one row per table column: NULL where there is no default.
    static std::shared_ptr<DbResult> rowsOf(const std::vector<DbColumnInfo>& columns, const QStringList& headers);

    Phase phase() const { return phase_; }
    QString errorText() const;
    DbGrid* grid() const { return grid_; }

private:
    void start();
    void showColumns(const std::vector<DbColumnInfo>& columns);
    void showFailure(const QString& text);

    DbSessionPtr session_;
    QString database_;
    QString table_;
    Phase phase_ = Phase::loading;
    QStackedLayout* stack_ = nullptr;
    DbSpinner* spinner_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* badgeHolder_ = nullptr;
    DbGrid* grid_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A small circular progress mark in the accent colour.
class DbSpinner : public QWidget {
    Q_OBJECT
public:
    explicit DbSpinner(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    int timer_ = 0;
};

} // namespace qm

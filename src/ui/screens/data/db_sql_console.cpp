/*
 * Lets the user write SQL, run it against a session and see the rows or the error. The Run button
 * and the shortcut caught in eventFilter both go to run, which stores either result_ or error_ and
 * calls refresh; refresh then derives the status line, the icon and the grid from those members.
 * Editor, drag handle, status line and grid are stacked by hand in relayout, with share_ setting
 * the editor's part of the height. A statement picked from the history only replaces the editor's
 * text and waits to be run.
 */
#include "ui/screens/data/db_sql_console.h"

#include "core/background_release.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_accessible.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/settled.h"
#include "ui/kit/shell_icons.h"
#include "ui/screens/data/db_failure.h"
#include "ui/screens/data/db_grid.h"
#include "ui/screens/data/db_icons.h"
#include "ui/state/app_action.h"
#include "ui/state/device_settings.h"
#include "ui/state/keymap.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

// Reports vertical drags as steps since the last mouse event and moves nothing itself; the console
// changes its share and places the handle anew.
class DragHandle : public QWidget {
public:
    DragHandle(std::function<void(double)> onDrag, QWidget* parent) : QWidget(parent), onDrag_(std::move(onDrag))
    {
        setObjectName(QStringLiteral("data-sql-handle"));
        setCursor(Qt::SizeVerCursor);
        setFixedHeight(DbSqlConsole::kHandleHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Qm tokens = qm(this);
        painter.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), tokens.colors.line);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tokens.colors.lineStrong());
        painter.drawRoundedRect(QRectF(width() / 2.0 - 18, height() / 2.0 - 1, 36, 2), 1, 1);
    }
    // Global coordinates, because the handle moves with the drag and a position local to it would
    // shift under the pointer.
    void mousePressEvent(QMouseEvent* event) override { last_ = event->globalPosition().y(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton)) {
            return;
        }
        const double y = event->globalPosition().y();
        // Going from y 300 to 312 reports 12, and the next step counts from 312.
        onDrag_(y - last_);
        last_ = y;
    }

private:
    std::function<void(double)> onDrag_;
    double last_ = 0;
};

} // namespace

// The factory is empty by default, and the console then falls back to plainCodeField. Whoever
// supplies one here replaces the editor widget.
const providers::Provider<CodeFieldFactory> sqlCodeFieldProvider{"sqlCodeField", [](providers::Ref&) { return CodeFieldFactory{}; }};

// Builds the parts from top to bottom and calls refresh last, because refresh uses the buttons,
// status widgets and handle without checking that they exist.
DbSqlConsole::DbSqlConsole(providers::ProviderContainer& container, DbSessionPtr session, std::optional<QString> database,
                           QWidget* parent)
    : QWidget(parent), container_(container), session_(std::move(session)), database_(std::move(database))
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Block, handle and status line are direct children without a layout; relayout gives them
    // their geometry.
    block_ = new QWidget(this);
    auto* blockLayout = new QVBoxLayout(block_);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(0);
    auto* header = new QWidget(block_);
    header->setFixedHeight(32);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(6);
    row->addWidget(dbGlyph(ShellIcons::terminal(false), header));
    const QString name = database_ ? *database_ : dbEngineDisplayName(session_->item().engine);
    auto* title = new QmElidedLabel(name, [](const Qm& t) { return t.type.monoSmall(); }, header);
    title->setObjectName(QStringLiteral("data-sql-database"));
    row->addWidget(title, 1);
    history_ = new QmIconButton(dbHistoryIcon(), l10n.dataQueryHistory(), header);
    history_->setObjectName(QStringLiteral("data-sql-history"));
    row->addWidget(history_);
    run_ = new QmButton(l10n.shortcutRunQuery(), QmButtonVariant::primary, header);
    run_->setObjectName(QStringLiteral("data-sql-run"));
    run_->setIcon(dbPlayIcon());
    run_->setSmall(true);
    row->addWidget(run_);
    const QString shortcut = [&] {
        providers::Ref ref(container_, nullptr);
        return keymapLabel(ref, AppAction::dataRunQuery);
    }();
    if (!shortcut.isEmpty()) {
        auto* hint = new QmKeyHint(shortcut, header);
        // The row holds glyph, title, history and run at this point, so index 3 puts the hint just
        // before the Run button.
        row->insertWidget(row->count() - 1, hint);
    }
    blockLayout->addWidget(header);

    CodeFieldOptions options;
    options.languageId = QStringLiteral("sql");
    options.initial = initialText(*session_, database_);
    options.indentWidth = 2;
    options.accessibleName = l10n.dataTabQuery();
    const CodeFieldFactory lent = container_.read(sqlCodeFieldProvider);
    editor_ = lent ? lent(options, block_) : plainCodeField(options, block_);
    editor_->setObjectName(QStringLiteral("data-sql-editor"));
    // The filter sees key presses before the text area does, which would otherwise take the tab
    // and shortcut keys for itself.
    editor_->textArea()->installEventFilter(this);
    blockLayout->addWidget(editor_, 1);

    handle_ = new DragHandle([this](double dy) { dragBy(dy); }, this);

    status_ = new QWidget(this);
    status_->setObjectName(QStringLiteral("data-sql-status"));
    auto* statusRow = new QHBoxLayout(status_);
    statusRow->setContentsMargins(10, 0, 10, 0);
    statusRow->setSpacing(6);
    statusIcon_ = new QmIconView(QmIcon(), 14, status_, qmTint(&QmColors::success));
    statusRow->addWidget(statusIcon_);
    // Reads error_ when the style is asked for, so one label serves both the normal and the error
    // look.
    statusLabel_ = new QmElidedLabel(QString(), [this](const Qm& t) {
        QmTextStyle style = t.type.smallMuted();
        if (error_) {
            style.color = t.colors.danger;
        }
        return style;
    }, status_);
    statusRow->addWidget(statusLabel_, 1);

    QPointer<DbSqlConsole> self(this);
    run_->setOnPressed([self] {
        if (self) {
            self->run();
        }
    });
    history_->setOnPressed([self] {
        if (self) {
            self->showHistory();
        }
    });
    listening_ = session_->onChange([this] { refresh(); });
    refresh();
}

DbSqlConsole::~DbSqlConsole() = default;

// Gives the editor a start to type on. For "shop" on an engine other than PostgreSQL that is
// SELECT * FROM, the name as the session quotes it, and a dot, ready for the table name. Without a
// database the editor starts empty.
QString DbSqlConsole::initialText(const DbSession& session, const std::optional<QString>& database)
{
    if (!database || database->isEmpty()) {
        return QString();
    }
    if (session.item().engine == DbEngine::postgres) {
        // PostgreSQL names a table alone: the database is the connection's, not a schema.
        return QStringLiteral("SELECT * FROM ");
    }
    return QStringLiteral("SELECT * FROM ") + session.quote(*database) + QLatin1Char('.');
}

// Makes each run of white space one space, so a statement over several lines fits a menu row.
// White space at the start or end shrinks to one space but is not removed.
QString DbSqlConsole::oneLine(const QString& sql)
{
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString out = sql;
    out.replace(space, QStringLiteral(" "));
    return out;
}

int DbSqlConsole::editorBlockHeight() const
{
    // At height 600 and a share of 0.5 this is min(300, 480) = 300. At height 200 the second bound
    // is 80, so 90 wins whatever the share. The 120 is kept for the handle, the status line and
    // the grid.
    const int available = height();
    // Where the bounds cross (under 210), the editor keeps its 90.
    return std::max(90, std::min(int(share_ * available), available - 120));
}

void DbSqlConsole::dragBy(double dy)
{
    // Without a height there is nothing to divide by.
    if (height() <= 0) {
        return;
    }
    // The drag is stored as a part of the height, so the split keeps its proportion when the
    // console is resized. At height 600 a drag of 30 px adds 0.05.
    share_ = std::clamp(share_ + dy / height(), kMinShare, kMaxShare);
    relayout();
}

void DbSqlConsole::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Must run after a change of size, of share_ or of the grid, as nothing else places these widgets.
// The grid takes the rest of the height, never less than zero.
void DbSqlConsole::relayout()
{
    const int w = width();
    const int top = editorBlockHeight();
    block_->setGeometry(0, 0, w, top);
    handle_->setGeometry(0, top, w, kHandleHeight);
    status_->setGeometry(0, top + kHandleHeight, w, kStatusHeight);
    if (grid_ != nullptr) {
        const int y = top + kHandleHeight + kStatusHeight;
        grid_->setGeometry(0, y, w, std::max(0, height() - y));
    }
}

bool DbSqlConsole::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor_->textArea() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // With Control, Tab leaves the editor, as everywhere else.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier)) {
            // Control+Tab moves forward; with Shift, or as Backtab, it moves back.
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (const auto combo = KeyCombo::fromEvent(*key)) {
            const bool apple = isApplePlatform();
            const std::vector<std::pair<AppAction, int>> table{{AppAction::dataRunQuery, 1}};
            // The keymap is read on each key press, so a changed shortcut needs no new filter. The
            // 1 is just a value to look up: only whether the combination is found matters.
            const auto map = container_.read(keymapProvider).intents(table, apple);
            if (map.find(combo->activator(apple)) != nullptr) {
                run();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The order decides: an error hides any result, and no result gives the placeholder. A result with
// columns is described by its rows and time even if it has no rows; one without columns is
// described by the rows it affected.
QString DbSqlConsole::statusText() const
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (error_) {
        return *error_;
    }
    if (!result_) {
        return l10n.dataQueryPlaceholder();
    }
    if (!result_->columns.isEmpty()) {
        return l10n.dataQueryResult(int(result_->rows.size()),
                                    int(std::chrono::duration_cast<std::chrono::milliseconds>(result_->elapsed).count()));
    }
    return l10n.dataQueryAffected(int(result_->affectedRows));
}

// Brings the widgets in line with the members and can be called at any time after construction. It
// runs on session changes and on both sides of a statement.
void DbSqlConsole::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Both keep the actions given when built: a busy run button and an empty history are greyed out.
    run_->setBusy(running_);
    history_->setSurfaceEnabled(!session_->history().empty());
    const QString text = statusText();
    statusLabel_->setText(text);
    status_->setAccessibleName(text);
    statusLabel_->setObjectName(error_ ? QStringLiteral("data-sql-error") : QStringLiteral("data-sql-status-text"));
    // Before the first statement there is neither success nor failure to show.
    statusIcon_->setVisible(error_ || result_);
    auto* statusIcon = static_cast<QmIconView*>(statusIcon_);
    statusIcon->setIcon(error_ ? QmIcons::alert() : QmIcons::check());
    statusIcon->setTint(qmTint(error_ ? &QmColors::danger : &QmColors::success));
    statusLabel_->update();

    // The history's size is part of the name, so the grid is replaced when the history grows as
    // well as when the result differs. Otherwise the present grid stays.
    const QString gridKey = QStringLiteral("data-sql-grid-") + QString::number(session_->history().size());
    if (!result_) {
        if (grid_ != nullptr) {
            grid_->hide();
            grid_->deleteLater();
            grid_ = nullptr;
        }
    } else if (grid_ == nullptr || grid_->objectName() != gridKey || grid_->result() != result_) {
        // The old grid is hidden at once, so it does not show beside the new one, and is deleted
        // once control returns to the event loop.
        if (grid_ != nullptr) {
            grid_->hide();
            grid_->deleteLater();
        }
        grid_ = new DbGrid(this);
        grid_->setObjectName(gridKey);
        grid_->setResult(result_);
        grid_->setEmptyText(result_->columns.isEmpty() ? l10n.dataQueryAffected(int(result_->affectedRows))
                                                       : l10n.dataQueryEmpty());
        grid_->show();
    }
    // A new grid has no geometry until this call.
    relayout();
}

// Runs the selection, or the whole text, as one statement. Safe to destroy the console during the
// wait: after it, members are touched only if self still stands.
QCoro::Task<> DbSqlConsole::run()
{
    const QString selected = editor_->selectedText();
    // A selection of nothing but white space counts as none, so the whole text runs.
    const QString sql = (selected.trimmed().isEmpty() ? editor_->text() : selected).trimmed();
    // The shortcut does not pass through the busy button, so this check is what keeps a second
    // statement from starting during the first.
    if (sql.isEmpty() || running_) {
        co_return;
    }
    running_ = true;
    // Only the error is cleared; the earlier result stays on view until the new one arrives.
    error_.reset();
    refresh();
    const QPointer<DbSqlConsole> self(this);
    // A local copy of the session pointer, so the code here does not reach through the console for
    // it.
    const DbSessionPtr session = session_;
    auto running = settle(self, session->query(sql),
                          [this](DbResult result) { result_ = sharedReleasedInBackground(std::move(result)); },
                          [this](const Failure& failure) {
                              // Only database errors become status text. Others are thrown on and
                              // are caught around the await below.
                              if (failure.as<DbException>() == nullptr) {
                                  std::rethrow_exception(failure.error());
                              }
                              error_ = dbFailureWords(failure);
                              // The rows left under the error would read as this statement's.
                              result_.reset();
                          });
    // Held back until running_ is cleared and the view refreshed; thrown straight away, it would
    // leave the Run button busy and later runs refused.
    std::exception_ptr other;
    try {
        co_await running;
    } catch (...) {
        other = std::current_exception();
    }
    if (self) {
        running_ = false;
        refresh();
        // The rows counted or the server's refusal is the answer to Run: read it out, once the
        // run button has taken the keyboard back.
        if (!other) {
            announceAccessibleAlertWhenSettled(status_);
        }
    }
    if (other) {
        std::rethrow_exception(other);
    }
}

QCoro::Task<> DbSqlConsole::showHistory()
{
    const std::vector<DbQueryRecord> history = session_->history();
    if (history.empty()) {
        co_return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QmMenuItems<QString> items;
    // Starts at the front of the session's list and stops after kHistoryEntries.
    for (std::size_t i = 0; i < history.size() && i < std::size_t(kHistoryEntries); ++i) {
        const DbQueryRecord& record = history[i];
        QmMenuEntry entry{oneLine(record.sql), record.error ? QmIcons::alert() : dbHistoryIcon()};
        if (record.error) {
            entry.detail = *record.error;
        } else if (record.rows) {
            entry.detail = l10n.dataQueryResult(
                int(*record.rows),
                int(std::chrono::duration_cast<std::chrono::milliseconds>(record.elapsed.value_or(std::chrono::microseconds(0)))
                        .count()));
        }
        // The item's value is the statement as it was written, line breaks included; only the
        // label is flattened.
        items.append(QmMenuItem<QString>{record.sql, entry});
    }
    const QPointer<DbSqlConsole> self(this);
    auto picking = showQmMenu<QString>(this, items, history_->mapToGlobal(QPoint(0, 26)));
    const std::optional<QString> picked = co_await picking;
    // Nothing happens if the menu closed without a choice or the console went away meanwhile.
    if (picked && self) {
        self->restore(*picked);
    }
}

// Replaces the whole text without running it, so a statement that changes data is not repeated by
// picking it.
void DbSqlConsole::restore(const QString& sql)
{
    editor_->replaceAll(sql);
}

} // namespace qm

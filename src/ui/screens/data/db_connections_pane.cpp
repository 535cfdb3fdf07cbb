/*
 * Shows the stored connections as rows with a status dot, and a schema tree under each expanded
 * one that has a session. The pane works from one state value that is replaced as a whole; a new
 * state and a change in the manager both lead to rebuild(), which drops the rows and makes new
 * ones. Presses do not touch that state: they leave the pane as signals carrying the connection or
 * its id. Rows are therefore short-lived and read their session once, while being built.
 */
#include "ui/screens/data/db_connections_pane.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/focus_return.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/rail_icons.h"
#include "ui/screens/data/db_icons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace qm {

// Two letters tell the engines apart where colour alone would not. The return after the switch is
// reached only by a value outside the three listed.
QString dbEngineLetters(DbEngine engine)
{
    switch (engine) {
    case DbEngine::mysql: return QStringLiteral("My");
    case DbEngine::mariadb: return QStringLiteral("Ma");
    case DbEngine::postgres: return QStringLiteral("Pg");
    }
    return QString();
}

GroupColor dbEngineColor(DbEngine engine)
{
    switch (engine) {
    case DbEngine::mysql: return GroupColor::blue;
    case DbEngine::mariadb: return GroupColor::teal;
    case DbEngine::postgres: return GroupColor::violet;
    }
    return GroupColor::slate;
}

DbEngineGlyph::DbEngineGlyph(DbEngine engine, int size, QWidget* parent) : QWidget(parent), engine_(engine), size_(size)
{
    setFixedSize(size, size);
    setAccessibleName(dbEngineDisplayName(engine));
}

// The box is set in by half a pixel so that the 1 pixel border falls on whole pixels. All else
// scales with the size: at 20 the box runs from 0.5 to 19.5, the corners have a radius of 5 and
// the letters a size of 8.4.
void DbEngineGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Qm tokens = qm(this);
    const QColor color = groupColorOf(dbEngineColor(engine_), tokens.colors);
    const QRectF box(0.5, 0.5, size_ - 1, size_ - 1);
    painter.setPen(QPen(withAlpha(color, 0.5), 1));
    painter.setBrush(withAlpha(color, 0.18));
    painter.drawRoundedRect(box, size_ / 4.0, size_ / 4.0);
    QmTextStyle style = tokens.type.ui(0.42 * size_, color, 1.0, 700);
    painter.setFont(fontWithFeatures(style));
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, size_, size_), Qt::AlignCenter, dbEngineLetters(engine_));
}

// The animation is always created but runs only while connecting; sync() decides that, here and
// after each change of state.
DbStatusDot::DbStatusDot(DbSessionState state, QWidget* parent) : QWidget(parent), state_(state)
{
    setFixedSize(8, 8);
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    // The middle key makes one run go from 0 up to 1 and back to 0. The key at 1.0 replaces the
    // end value set above, so the endless loop starts again without a jump.
    animation_->setKeyValueAt(0.5, 1.0);
    animation_->setKeyValueAt(0.0, 0.0);
    animation_->setKeyValueAt(1.0, 0.0);
    // One run goes up and back: 900 ms each way.
    animation_->setDuration(2 * kPulseMs);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pulse_ = value.toDouble();
        update();
    });
    sync();
}

DbStatusDot::~DbStatusDot()
{
    animation_->stop();
}

void DbStatusDot::setState(DbSessionState state)
{
    // An unchanged state returns early, so a pulse in progress is not disturbed.
    if (state == state_) {
        return;
    }
    state_ = state;
    sync();
    update();
}

bool DbStatusDot::pulsing() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

double DbStatusDot::opacity() const
{
    // Maps the pulse to 0.35 to 1.0, so the dot dims but never vanishes: a pulse of 0 gives 0.35,
    // 0.5 gives 0.675 and 1 gives full colour.
    return 0.35 + 0.65 * pulse_;
}

QColor DbStatusDot::color() const
{
    const QmColors& colors = qm(this).colors;
    switch (state_) {
    case DbSessionState::ready: return colors.success;
    case DbSessionState::failed: return colors.danger;
    case DbSessionState::connecting: return colors.warning;
    case DbSessionState::idle:
    case DbSessionState::closed: return colors.inkMuted;
    }
    return colors.inkMuted;
}

// Starts the pulse only if it is not running yet. In the other states it stops, and the pulse is
// set to 1 because the animation may have stopped at a faint value.
void DbStatusDot::sync()
{
    if (state_ == DbSessionState::connecting) {
        if (!pulsing()) {
            animation_->start();
        }
        return;
    }
    animation_->stop();
    pulse_ = 1;
}

void DbStatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(color(), opacity()));
    painter.drawEllipse(QRectF(0, 0, 8, 8));
}

namespace {

// One connection in the list: a press opens it, its arrow asks to expand it, and a secondary tap
// or long press asks for its menu. Selection and session state are fixed when the row is made; a
// change shows up through a new row.
class ConnectionRow : public QmInteractive {
public:
    ConnectionRow(const DbConnectionItem& item, DbSessionPtr session, bool selected, DbConnectionsPane* pane,
                  QWidget* parent)
        : QmInteractive(parent), item_(item), selected_(selected)
    {
        const QString id = item.id;
        setObjectName(QStringLiteral("data-conn-row-") + id);
        setSemanticLabel(item.label);
        setSelected(selected);
        const Qm tokens = qm(this);
        setFixedHeight(tokens.touch() ? 44 : 34);
        const DbSessionState state = session ? session->state() : DbSessionState::idle;

        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 0, 10, 0);
        layout->setSpacing(8);
        auto* toggle = new QmIconButton(QmIcons::chevronRight(), QString(), this);
        // The name holds the connection's id, so the arrow of the new row can be found under the
        // same name after a rebuild.
        toggle->setObjectName(QStringLiteral("data-conn-toggle-") + id);
        toggle->setAccessibleName(item.label);
        toggle->setSize(22);
        toggle->setIconSize(12);
        // The row lives inside the pane: the pane outlives every press of it.
        toggle->setOnPressed([pane, id] { Q_EMIT pane->toggleRequested(id); });
        layout->addWidget(toggle);
        layout->addWidget(new DbEngineGlyph(item.engine, 20, this));
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(0);
        auto* label = new QmElidedLabel(item.label, [selected](const Qm& t) {
            return selected ? t.type.bodyStrong() : t.type.body();
        }, this);
        // Reads "user@host", with " · SSH" added when the connection goes through another host.
        QString detail = item.username + QLatin1Char('@') + item.host;
        if (item.viaHostId) {
            detail += QStringLiteral(" · SSH");
        }
        auto* sub = new QmElidedLabel(detail, [](const Qm& t) {
            QmTextStyle style = t.type.monoStyle(t.type.sizeSm() - 1, t.colors.inkMuted);
            return style;
        }, this);
        texts->addStretch();
        texts->addWidget(label);
        texts->addWidget(sub);
        texts->addStretch();
        layout->addLayout(texts, 1);
        auto* dot = new DbStatusDot(state, this);
        dot->setObjectName(QStringLiteral("data-conn-status-") + id + QLatin1Char('-') + QString::fromLatin1(enumName(state)));
        layout->addWidget(dot);

        // The callbacks hold their own copy of the item, so they do not depend on the list the row
        // was made from.
        const DbConnectionItem copy = item;
        setOnTap([pane, copy] { Q_EMIT pane->openRequested(copy); });
        const auto menu = [this, pane, copy] {
            // The menu is asked for at the middle of the lower edge, in screen coordinates: for a
            // row 260 wide and 34 high that is the point 130, 34 within the row.
            Q_EMIT pane->menuRequested(copy, mapToGlobal(QPoint(width() / 2, height())));
        };
        setOnSecondaryTap(menu);
        setOnLongPress(menu);
        animation_ = new QVariantAnimation(this);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            fill_ = v.toDouble();
            update();
        });
        // A selected row starts with its final tint instead of fading in, as rows are made anew on
        // each rebuild.
        fill_ = selected ? 0.08 : 0;
    }

protected:
    void interactionChanged() override
    {
        // Selection outranks hovering: a selected row stays at 0.08 under the pointer, others go
        // to 0.05 and back to 0.
        const double target = selected_ ? 0.08 : (interactionState().hovered ? 0.05 : 0);
        animation_->stop();
        animation_->setDuration(qm(this).motion.duration(120));
        // Starts from the tint shown now, so a pointer that leaves halfway turns the fade round
        // without a jump.
        animation_->setStartValue(fill_);
        animation_->setEndValue(target);
        // With no duration there is nothing to animate, so the target is set directly.
        if (animation_->duration() == 0) {
            fill_ = target;
            update();
        } else {
            animation_->start();
        }
    }

    void paintContent(QPainter& painter, const QmInteractionState&) override
    {
        if (fill_ > 0) {
            painter.fillRect(rect(), withAlpha(qm(this).colors.ink, fill_));
        }
    }

private:
    DbConnectionItem item_;
    bool selected_;
    double fill_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

} // namespace

DbConnectionsPane::DbConnectionsPane(std::shared_ptr<DbManager> manager, QWidget* parent)
    : QWidget(parent), manager_(std::move(manager))
{
    setObjectName(QStringLiteral("data-pane"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(qm(this).touch() ? 52 : 44);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 8, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(dbGlyph(RailIcons::storage(), header));
    headerRow->addWidget(new QmElidedLabel(l10n.dataConnections(), [](const Qm& t) { return t.type.bodyStrong(); }, header), 1);
    auto* add = new QmIconButton(QmIcons::plus(), l10n.dataNewConnection(), header);
    add->setObjectName(QStringLiteral("data-new"));
    add->setOnPressed([this] { Q_EMIT newConnectionRequested(); });
    headerRow->addWidget(add);
    layout->addWidget(header);

    empty_ = new QmClampedLabel(l10n.dataNoConnectionsBody(), [](const Qm& t) { return t.type.smallMuted(); }, 6, this);
    empty_->setObjectName(QStringLiteral("data-no-connections"));
    empty_->setContentsMargins(14, 6, 14, 6);
    layout->addWidget(empty_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("data-connections"));
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // This stretch stays the last entry and pushes the rows to the top. rebuild() relies on it: it
    // empties down to one entry and inserts before it.
    rows_->addStretch();
    scroll->setWidget(list_);
    list_->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    // The pane also works without a manager: the rows then appear without sessions, idle and
    // without trees.
    if (manager_) {
        listening_ = manager_->onChange([this] { rebuild(); });
    }
    rebuild();
}

DbConnectionsPane::~DbConnectionsPane() = default;

void DbConnectionsPane::setState(DbPaneState state)
{
    state_ = std::move(state);
    rebuild();
}

void DbConnectionsPane::rebuild()
{
    // The keyboard stays on the control it was on: the rows are made again with the same names.
    QString focused;
    if (QWidget* widget = QApplication::focusWidget(); widget != nullptr && isAncestorOf(widget)) {
        focused = widget->objectName();
    }
    empty_->setVisible(state_.connections.empty());
    // The scroll area put the list into its viewport, so the parent's parent is the scroll area
    // itself. It and the empty text take turns.
    list_->parentWidget()->parentWidget()->setVisible(!state_.connections.empty());
    // Rows may be rebuilt from inside their own tap: hide them now, delete them later.
    while (rows_->count() > 1) {
        QLayoutItem* entry = rows_->takeAt(0);
        if (QWidget* widget = entry->widget()) {
            // Kept under the pane until it goes: a tree still follows its session till then,
            // but no longer speaks for the pane.
            widget->hide();
            // Cuts each connection from the old widget to the pane, so a tree waiting for deletion
            // cannot send another toggle or table choice through it.
            QObject::disconnect(widget, nullptr, this, nullptr);
            widget->deleteLater();
        }
        delete entry;
    }
    // Counts rows and trees together. With A expanded and B not, A gets 0, its tree 1 and B 2, all
    // before the stretch.
    int at = 0;
    for (const DbConnectionItem& item : state_.connections) {
        DbSessionPtr session = manager_ ? manager_->sessionOf(item.id) : nullptr;
        const bool selected = state_.selectedId == item.id;
        rows_->insertWidget(at++, new ConnectionRow(item, session, selected, this, list_));
        // Being marked as expanded is not enough: the tree shows a session, so without one the row
        // stands alone.
        if (session && state_.expanded.contains(item.id)) {
            auto* tree = new DbSchemaTree(session, 1, true, list_);
            const QString id = item.id;
            connect(tree, &DbSchemaTree::toggleRequested, this, &DbConnectionsPane::toggleRequested);
            // The tree reports only the table; the id is added here so that the receiver knows
            // which connection it belongs to.
            connect(tree, &DbSchemaTree::tableSelected, this, [this, id](const DbTableRef& table) { Q_EMIT tableSelected(id, table); });
            // Only the tree of the selected connection gets the chosen table, so a table of the
            // same name elsewhere is not marked.
            tree->setState(selected ? state_.selectedTable : std::nullopt, state_.expanded);
            rows_->insertWidget(at++, tree);
        }
    }
    // Comes last, because the control with the remembered name exists again only once the new rows
    // are in.
    focusRebuilt(list_, focused);
}

void DbConnectionsPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), qm(this).colors.surface);
}

} // namespace qm

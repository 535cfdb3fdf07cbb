/*
 * Shows the connection log as a filterable list and builds the inspector for one entry. A change
 * of the log's revision runs rebuild(), which reads the recent entries afresh, replaces the
 * toolbar and then either shows an empty state or refills the one list it keeps. Selecting a
 * single row or opening it leads to open(), which hands an inspector to the panel. The selection
 * is held as entry ids in the section, so it can be put back on the list after each refill.
 */
#include "ui/screens/parc/connection_log_section.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"

#include <QDateTime>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

QColor logToneOf(const QString& event, const QmColors& colors)
{
    // A code matches by its exact text, so "failed" gets the danger colour while "attempt_failed"
    // falls through to the warning group.
    if (event == QLatin1String("failed") || event == QLatin1String("host_key_blocked")) {
        return colors.danger;
    }
    if (event == QLatin1String("reconnected") || event == QLatin1String("attempt_failed") || event == QLatin1String("waiting_network")) {
        return colors.warning;
    }
    if (event == QLatin1String("connected")) {
        return colors.success;
    }
    // Event codes not named above, new ones included, end up here and stay neutral.
    return colors.inkMuted;
}

QString logListTime(const LogEntry& entry)
{
    return shortDayMonth(entry.at, ShownClock::utc) + QLatin1Char(' ') + timeOfDay(entry.at, ShownClock::utc);
}

// With a title 40 wide and times 78 wide the result is 78 plus the cell padding plus 1; an empty
// log is measured by its title alone. rebuild() passes the unfiltered entries, so the column keeps
// its width while a filter is typed.
int logTimeColumnWidth(const Qm& tokens, const QString& title, const QList<LogEntry>& entries)
{
    const QmTextStyle cell = cellTextStyle(tokens, true, true);
    int widest = textWidth(tokens.type.label(), title);
    // The times are numeric and monospaced: every entry is as wide as any other of the same length,
    // so the newest and the oldest stand for all (formatting each of 500 per rebuild is slow).
    if (!entries.isEmpty()) {
        widest = std::max({widest, textWidth(cell, logListTime(entries.front())), textWidth(cell, logListTime(entries.back()))});
    }
    return widest + QmDenseListBase::cellPadRight + 1;
}

// The id is built from the entry's own data and not from its row, so a selection still points to
// the same entry after newer ones arrive or a filter moves it.
QString logEntryId(const LogEntry& entry)
{
    return QString::number(entry.at.time_since_epoch().count()) + QLatin1Char('-') + entry.endpoint;
}

LogsSection::LogsSection(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent)
    : ParcSectionView(ref, std::move(panel), parent)
{
    setObjectName(QStringLiteral("logs-section"));
    // The subscription is kept in a member so that it lasts as long as the section whose this the
    // callback captures.
    revision_ = ref_.listen(logRevisionProvider, [this](const auto&, const auto&) { rebuild(); });
    // The first fill is done by hand. Within a constructor this virtual call resolves to this
    // class's own rebuild().
    rebuild();
}

void LogsSection::rebuild()
{
    const AppLocalizations& l10n = kitL10n(this);
    const auto log = ref_.read(connectionLogProvider);
    // Without a log the section behaves as if the log had no entries.
    const QList<LogEntry> entries = log ? log->recent() : QList<LogEntry>{};
    const QString filter = filterText();
    // The callbacks below are handed to other widgets, so they hold a guarded pointer and do
    // nothing once the section is gone.
    QPointer<LogsSection> self(this);
    auto* clear = new QmButton(l10n.actionClear(), QmButtonVariant::secondary);
    clear->setObjectName(QStringLiteral("logs-clear"));
    clear->setSmall(!qm(this).touch());
    // With nothing to clear, the button gets no handler.
    if (!entries.isEmpty()) {
        clear->setOnPressed([self] {
            if (self) {
                self->clear();
            }
        });
    }
    // The guarded pointer shows whether the new button still exists after applyToolbar(). If it
    // does not, clear_ keeps its former value instead of taking a dangling one.
    QPointer<QmButton> built(clear);
    applyToolbar(entries.isEmpty() ? QStringLiteral("empty") : QStringLiteral("entries"), l10n.itemsCount(entries.size()), {clear});
    if (built) {
        clear_ = built;
    }
    if (entries.isEmpty()) {
        auto* empty = new QmEmptyState({l10n.emptyLogsTitle(), l10n.emptyLogsBody()});
        empty->setObjectName(QStringLiteral("logs-empty"));
        setBody(empty);
        return;
    }
    // The list is created once and reused by later rebuilds. list_ is a QPointer, so if the widget
    // has been destroyed it reads as null and a new list is made here.
    if (!list_) {
        auto* list = new QmDenseList<LogEntry>([](const LogEntry& e) { return logEntryId(e); });
        list->setObjectName(QStringLiteral("logs-list"));
        list->setAccessibleName(l10n.sectionLogs());
        list->setOnSelectionChanged([self](const QSet<QString>& s) {
            if (self) {
                self->selectionChanged(s);
            }
        });
        list->setOnOpen([self](const LogEntry& e) {
            if (self) {
                self->open(e);
            }
        });
        list_ = list;
    }
    const auto labelOf = [&l10n](const QString& event) { return logEventLabel(l10n, event); };
    // Each distinct event code is translated once per rebuild. The lambdas below copy the map
    // because they run later, at paint time, when this function's locals are gone.
    QHash<QString, QString> labels;
    for (const LogEntry& entry : entries) {
        if (!labels.contains(entry.event)) {
            labels.insert(entry.event, labelOf(entry.event));
        }
    }
    list_->setSemanticLabelOf([labels](const LogEntry& e) { return labels.value(e.event) + QStringLiteral(", ") + e.endpoint; });
    list_->setColumns({
        QmColumn<LogEntry>{QStringLiteral("date"), l10n.colDate(),
                           [](QPainter& p, const QRectF& r, const LogEntry& e, const QmCellState& s) {
                               paintCellText(p, r, s.list, logListTime(e), true, true);
                           },
                           logTimeColumnWidth(qm(this), l10n.colDate(), entries)},
        QmColumn<LogEntry>{QStringLiteral("event"), l10n.colEvent(),
                           [labels](QPainter& p, const QRectF& r, const LogEntry& e, const QmCellState& s) {
                               // The tone mark is 8 wide and 2 high, centred on the row: with a
                               // centre at y = 20 it covers 19 to 21. The text starts at 16, which
                               // leaves a gap of 8.
                               p.fillRect(QRectF(r.left(), r.center().y() - 1, 8, 2), logToneOf(e.event, qm(s.list).colors));
                               paintCellText(p, r.adjusted(16, 0, 0, 0), s.list, labels.value(e.event), false, false);
                           },
                           140},
        QmColumn<LogEntry>{QStringLiteral("endpoint"), l10n.colAddress(),
                           [](QPainter& p, const QRectF& r, const LogEntry& e, const QmCellState& s) {
                               paintCellText(p, r, s.list, e.endpoint, true, false);
                           },
                           std::nullopt, 3},
        QmColumn<LogEntry>{QStringLiteral("detail"), l10n.colDetail(),
                           [](QPainter& p, const QRectF& r, const LogEntry& e, const QmCellState& s) {
                               paintCellText(p, r, s.list, e.detail.value_or(QString()), true, true);
                           },
                           std::nullopt, 4, {}, false, 700},
    });
    shown_.clear();
    for (const LogEntry& entry : entries) {
        const QString text = QStringList{entry.endpoint, entry.event, entry.detail.value_or(QString())}.join(QLatin1Char(' '));
        if (filter.isEmpty() || fuzzyScore(filter, text)) {
            shown_.append(entry);
        }
    }
    list_->setGroups({QmListGroup<LogEntry>{QStringLiteral("all"), QString(), shown_}});
    // New columns and groups are in place by now, so the remembered ids are applied to the rows
    // they belong to.
    list_->setSelected(selection_);
    setBody(list_);
}

void LogsSection::selectionChanged(const QSet<QString>& selection)
{
    selection_ = selection;
    if (list_) {
        list_->setSelected(selection_);
    }
    // The inspector shows one entry, so an empty or multiple selection leaves the panel as it is.
    if (selection.size() != 1) {
        return;
    }
    // Only entries that passed the last filter are searched.
    for (const LogEntry& entry : shown_) {
        if (logEntryId(entry) == *selection.begin()) {
            open(entry);
            return;
        }
    }
}

void LogsSection::open(const LogEntry& entry)
{
    const AppLocalizations& l10n = kitL10n(this);
    const QString label = logEventLabel(l10n, entry.event);
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new QmKeyValue(l10n.colDate(), shortDate(entry.at, ShownClock::utc) + QLatin1Char(' ') + timeOfDay(entry.at, ShownClock::utc), true, false, body));
    column->addWidget(new QmKeyValue(l10n.colEvent(), label, false, false, body));
    column->addWidget(new QmKeyValue(l10n.colAddress(), entry.endpoint, true, false, body));
    // The host row needs a host id, a vault and a host still stored under that id. If one is
    // missing the row is left out and the endpoint still identifies the connection.
    if (entry.hostId) {
        if (const auto vault = ref_.read(vaultProvider)) {
            if (const auto host = vault->byId<HostItem>(*entry.hostId)) {
                auto* row = new QmKeyValue(l10n.colHost(), host->label, false, false, body);
                row->setObjectName(QStringLiteral("log-entry-host"));
                column->addWidget(row);
            }
        }
    }
    if (entry.detail) {
        auto* row = new QmKeyValue(l10n.colDetail(), *entry.detail, true, true, body);
        row->setObjectName(QStringLiteral("log-entry-detail"));
        column->addWidget(row);
    }
    column->addWidget(new QmSectionTitle(l10n.sectionLogs(), false, nullptr, body));
    column->addWidget(new QmWrappedLabel(l10n.logsLocalOnly(), [](const Qm& t) { return t.type.bodyMuted(); }, body));
    column->addStretch(1);
    auto* inspector = new QmInspector(label, entry.endpoint, body, panel_.close);
    inspector->setObjectName(QStringLiteral("log-entry-") + QString::number(entry.at.time_since_epoch().count()));
    panel_.showView(inspector);
}

QCoro::Task<> LogsSection::clear()
{
    const AppLocalizations& l10n = kitL10n(this);
    const auto log = ref_.read(connectionLogProvider);
    // The log was read into a local before the dialog opened, so nothing after this suspension
    // touches a member of the section.
    const bool confirmed = co_await confirmQm(this, l10n.actionCancel(), l10n.actionClear(), l10n.logsClearConfirm());
    if (!confirmed || !log) {
        co_return;
    }
    co_await log->clear();
}

} // namespace qm

#pragma once

// The logs tab: the newest entries of this device's connection log, with a filter, an entry
// inspector and "Clear".

// Qt's headers first: moc cannot read <concepts>, which the observables bring.
#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>

#include "core/connection_log.h"
#include "ui/screens/parc/parc_panel.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"

namespace qm {

struct QmColors;
struct Qm;

// The colour of an event code: danger, warning, success or muted ink.
QColor logToneOf(const QString& event, const QmColors& colors);
// The time as the list's date column shows it: the log shows the UTC clock.
QString logListTime(const LogEntry& entry);
// The date column's width: the widest of its texts and its title, with the cell's gap.
int logTimeColumnWidth(const Qm& tokens, const QString& title, const QList<LogEntry>& entries);
// The entry's time in microseconds since the epoch, "-" and its endpoint.
QString logEntryId(const LogEntry& entry);

class LogsSection : public ParcSectionView {
    Q_OBJECT
public:
    LogsSection(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent = nullptr);

    QSet<QString> selection() const { return selection_; }
    QmDenseList<LogEntry>* list() const { return list_; }
    QmButton* clearButton() const { return clear_; }
    void open(const LogEntry& entry);
    QCoro::Task<> clear();

protected:
    void rebuild() override;

private:
    void selectionChanged(const QSet<QString>& selection);

    QSet<QString> selection_;
    QList<LogEntry> shown_;
    QPointer<QmDenseList<LogEntry>> list_;
    QPointer<QmButton> clear_;
    Subscription revision_;
};

} // namespace qm

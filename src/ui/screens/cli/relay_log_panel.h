#pragma once

// One CLI machine's journal, read only: pages of the server's log loaded on demand, narrowed by
// decision and by a search text, and the whole journal exported as a CSV file.

#include <QWidget>

#include <QCoro/QCoroTask>

#include "core/contracts/relay_records.h"
#include "providers/provider.h"

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace qm {

class AppLocalizations;
class QmButton;
class QmTextController;

enum class CliLogFilter { all, ran, refused };

QString cliDecisionLabel(const AppLocalizations& l10n, RelayDecision decision);
// The test of one entry: the filter, then the search in command, host label, tool and rule.
bool cliLogShown(const RelayLogEntry& entry, CliLogFilter filter, const QString& search);
// "1.23 s" below 10 000 ms, "12.3 s" from there.
QString cliLogDurationText(const AppLocalizations& l10n, qint64 ms);

// Saves bytes under a proposed name; true when the file was written.
using RelayFileSaver = std::function<QCoro::Task<bool>(QString fileName, QByteArray bytes)>;
extern const providers::Provider<RelayFileSaver> relayFileSaverProvider;

class RelayLogPanel : public QWidget {
    Q_OBJECT
public:
    RelayLogPanel(providers::ProviderContainer& container, RelayMachine machine, QWidget* parent = nullptr);
    ~RelayLogPanel() override;

    const std::vector<RelayLogEntry>& entries() const { return entries_; }
    bool loading() const { return loading_; }
    bool exporting() const { return exporting_; }
    void setFilter(CliLogFilter filter);
    QmTextController* query() const { return query_; }
    // The ids of the rows on screen, in order.
    QStringList shownIds() const;

    QCoro::Task<> load();
    QCoro::Task<> exportCsv();

Q_SIGNALS:
    // The header's close button.
    void closeRequested();

private:
    void rebuildBody();

    providers::ProviderContainer& container_;
    RelayMachine machine_;
    std::vector<RelayLogEntry> entries_;
    QmTextController* query_;
    CliLogFilter filter_ = CliLogFilter::all;
    bool more_ = false;
    std::optional<UtcTime> nextTo_;
    bool loading_ = true;
    bool exporting_ = false;
    std::exception_ptr error_;
    QmButton* export_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QWidget* body_ = nullptr;
};

// The journal in a sheet: from the bottom under 600 px, else from the right, 600 wide.
QCoro::Task<> showRelayLogSheet(QWidget* context, providers::ProviderContainer& container, RelayMachine machine);

} // namespace qm

#include "core/enum_names.h"
QM_ENUM_NAMES(qm::CliLogFilter, {qm::CliLogFilter::all, "all"}, {qm::CliLogFilter::ran, "ran"},
              {qm::CliLogFilter::refused, "refused"});

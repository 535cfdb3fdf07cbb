#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// What the one-time migration copied: the folder it came from, or none.
struct LegacyDataReport {
    std::optional<QString> from;

    bool operator==(const LegacyDataReport&) const = default;
};

// Copies the vault and the connection log from a data folder of an earlier build (former
// product names or application id) into the current data folder, once, before anything opens them.
class LegacyData {
public:
    // Copy order: the vault goes last, so an interrupted copy leaves no vault and the next start
    // tries again.
    static const QStringList& migratedFiles();

    // The former data folders under the support folder, in the order they are tried.
    static QStringList candidates(const QString& supportFolder);

    // Never fails: every error gives the empty report. Files already copied stay.
    static QCoro::Task<LegacyDataReport> migrate(QStringList candidates, QString dataFolder);

private:
    static bool readable(const QString& file);
};

} // namespace qm

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qm {

// A licence of outside material that the licences page shows.
struct LicenseEntry {
    QStringList packages;
    QString text; // paragraphs separated by line breaks

    bool operator==(const LicenseEntry&) const = default;
};

// The program's licence registry: entries added at start-up, read by the licences page.
class LicenseRegistry {
public:
    static void add(LicenseEntry entry);
    static QList<LicenseEntry> entries();
};

// Adds the licences of the two icon sets that the brand marks come from. Called once by `main`.
void registerBrandMarkLicenses();

} // namespace qm

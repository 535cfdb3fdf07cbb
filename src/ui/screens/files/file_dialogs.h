#pragma once

// The files pane's own questions: permission bits, numeric owners, and what to do with dropped files
// whose names exist. None of them touches a file; each completes with its answer, or with nothing
// when closed.

#include "core/contracts/pane_sftp_browser.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace qm {

struct PermissionsChoice {
    quint32 mode = 0;
    bool recursive = false;
    bool operator==(const PermissionsChoice&) const = default;
};

struct OwnerChoice {
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    bool recursive = false;
    bool operator==(const OwnerChoice&) const = default;
};

struct DropChoice {
    bool overwrite = false;
    bool operator==(const DropChoice&) const = default;
};

// A dropped file as the drop dialog lists it.
struct DroppedName {
    QString name;
    quint64 size = 0;
};

// The mode after ticking (or unticking) `bit` of the grid: the special bits stay.
quint32 tickedMode(quint32 mode, quint32 bit, bool on);
// A decimal id, or none for an empty or malformed text.
std::optional<quint32> parseId(const QString& text);
// Whether Send can go: not when overwrite is off and every file clashes.
bool dropSendEnabled(const std::vector<DroppedName>& files, const QSet<QString>& existing, bool overwrite);

QCoro::Task<std::optional<PermissionsChoice>> showPermissionsDialog(QWidget* context, PaneSftpEntry entry);
QCoro::Task<std::optional<OwnerChoice>> showOwnerDialog(QWidget* context, PaneSftpEntry entry);
QCoro::Task<std::optional<DropChoice>> showDropConfirmDialog(QWidget* context, QString destination,
                                                             QSet<QString> existing, std::vector<DroppedName> files);

} // namespace qm

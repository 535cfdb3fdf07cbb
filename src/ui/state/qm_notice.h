#pragma once

// One in-app notice. Stored as a code with text arguments and worded only when shown, so it reads
// in the language current at that time.

#include "core/enum_names.h"
#include "core/utc_time.h"

#include <QMap>
#include <QString>

#include <optional>

namespace qm {

enum class QmNoticeKind { error, warning, info };
enum class QmNoticeAction { openAccount, retrySync, openHost, downloadUpdate, openSecurityEvent };

struct QmNotice {
    QString id;
    QmNoticeKind kind = QmNoticeKind::info;
    // What happened, snake_case ("host_failed", "update_available").
    QString code;
    QMap<QString, QString> args;
    std::optional<QString> detail;
    UtcTime createdAt{};
    std::optional<UtcTime> readAt;
    int count = 1;
    std::optional<QmNoticeAction> action;

    bool operator==(const QmNotice&) const = default;

    struct Changes {
        std::optional<QMap<QString, QString>> args;
        std::optional<QString> detail;
        std::optional<UtcTime> createdAt;
        std::optional<int> count;
        std::optional<UtcTime> readAt;
        // Unsets the read time.
        bool clearRead = false;
    };
    // Id, kind, code and action never change.
    QmNotice copyWith(const Changes& changes) const;

    // The stored form is in notifications.h (noticeToJson, noticeFromJson): this header stays
    // free of the JSON library so that widgets holding a notice can be moc'ed.
};

} // namespace qm

QM_ENUM_NAMES(qm::QmNoticeKind, {qm::QmNoticeKind::error, "error"}, {qm::QmNoticeKind::warning, "warning"},
              {qm::QmNoticeKind::info, "info"});
QM_ENUM_NAMES(qm::QmNoticeAction, {qm::QmNoticeAction::openAccount, "openAccount"},
              {qm::QmNoticeAction::retrySync, "retrySync"}, {qm::QmNoticeAction::openHost, "openHost"},
              {qm::QmNoticeAction::downloadUpdate, "downloadUpdate"},
              {qm::QmNoticeAction::openSecurityEvent, "openSecurityEvent"});

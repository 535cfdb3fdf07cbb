#pragma once

// The words of an in-app notice and of an account security event, computed from the stored code
// and arguments each time they are shown.

#include "l10n/generated/app_localizations.h"
#include "ui/state/qm_notice.h"

#include <QMap>
#include <QString>

#include <optional>

namespace qm {

QString noticeTitle(const AppLocalizations& l10n, const QmNotice& notice);
// May be empty.
QString noticeBody(const AppLocalizations& l10n, const QmNotice& notice);
QString noticeActionLabel(const AppLocalizations& l10n, QmNoticeAction action, const QmNotice& notice);
// "direct" downloads, "install" installs, any other channel opens the store.
QString updateActionLabel(const AppLocalizations& l10n, const QString& channel);
// Unknown events are shown as they are.
QString accountEventTitle(const AppLocalizations& l10n, const QString& event, const QMap<QString, QString>& args);
// The device, the place and "this device", joined by " · ".
QString accountEventBody(const AppLocalizations& l10n, const QMap<QString, QString>& args);

} // namespace qm

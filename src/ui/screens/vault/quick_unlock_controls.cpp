#include "ui/screens/vault/quick_unlock_controls.h"

namespace qm {

std::optional<QString> quickUnlockUnavailableReason(const AppLocalizations& l10n, const std::optional<QuickUnlockInfo>& info)
{
    if (info && !info->available) {
        return l10n.vaultQuickUnlockNoAuthenticator();
    }
    return std::nullopt;
}

std::optional<QString> quickUnlockAutomaticUnavailableReason(const AppLocalizations& l10n,
                                                             const std::optional<QuickUnlockInfo>& info)
{
    if (info && !info->automaticAvailable) {
        return l10n.vaultQuickUnlockAutomaticUnavailable();
    }
    return std::nullopt;
}

QString quickUnlockModeBody(const AppLocalizations& l10n, QuickUnlockMode mode)
{
    switch (mode) {
    case QuickUnlockMode::off:
        return l10n.vaultQuickUnlockOffBody();
    case QuickUnlockMode::authenticator:
        return l10n.vaultQuickUnlockBody();
    case QuickUnlockMode::automatic:
        return l10n.vaultQuickUnlockAutomaticBody();
    }
    return {};
}

QString quickUnlockKindKey(QuickUnlockKind kind)
{
    switch (kind) {
    case QuickUnlockKind::faceId:
        return QStringLiteral("faceId");
    case QuickUnlockKind::touchId:
        return QStringLiteral("touchId");
    case QuickUnlockKind::fingerprint:
        return QStringLiteral("fingerprint");
    case QuickUnlockKind::windowsHello:
        return QStringLiteral("windowsHello");
    case QuickUnlockKind::deviceCredential:
        return QStringLiteral("deviceCredential");
    case QuickUnlockKind::none:
        break;
    }
    return QStringLiteral("other");
}

QString quickUnlockKindName(const AppLocalizations& l10n, QuickUnlockKind kind)
{
    return l10n.vaultQuickUnlockKindName(quickUnlockKindKey(kind));
}

QString quickUnlockModeName(const AppLocalizations& l10n, QuickUnlockMode mode, QuickUnlockKind kind)
{
    switch (mode) {
    case QuickUnlockMode::off:
        return l10n.quickUnlockModeOff();
    case QuickUnlockMode::authenticator:
        return quickUnlockKindName(l10n, kind);
    case QuickUnlockMode::automatic:
        return l10n.quickUnlockModeAutomatic();
    }
    return {};
}

QmIcon quickUnlockIcon(QuickUnlockKind kind)
{
    switch (kind) {
    case QuickUnlockKind::faceId: {
        static const QmIcon face = QmIcon::stroked(QStringLiteral(
            "M4 8V6a2 2 0 0 1 2-2h2M16 4h2a2 2 0 0 1 2 2v2M20 16v2a2 2 0 0 1-2 2h-2M8 20H6a2 2 0 0 1-2-2v-2"
            "M9 9v1M15 9v1M9 15c1.5 1.3 4.5 1.3 6 0"));
        return face;
    }
    case QuickUnlockKind::windowsHello: {
        static const QmIcon shield = QmIcon::stroked(QStringLiteral("M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"));
        return shield;
    }
    case QuickUnlockKind::deviceCredential: {
        static const QmIcon pinPad = QmIcon::stroked(QStringLiteral(
            "M5 4h2v2H5zM11 4h2v2h-2zM17 4h2v2h-2zM5 10h2v2H5zM11 10h2v2h-2zM17 10h2v2h-2zM5 16h2v2H5zM11 16h2v2h-2z"
            "M17 16h2v2h-2z"));
        return pinPad;
    }
    case QuickUnlockKind::touchId:
    case QuickUnlockKind::fingerprint:
    case QuickUnlockKind::none:
        break;
    }
    static const QmIcon fingerprint = QmIcon::stroked(QStringLiteral(
        "M12 11v3a8 8 0 0 1-1.5 4.5M8 12a4 4 0 0 1 8 0v2a12 12 0 0 1-.6 3.6M5 10a7 7 0 0 1 14 0v3M5 14v1"));
    return fingerprint;
}

QmIcon quickUnlockModeIcon(QuickUnlockMode mode, QuickUnlockKind kind)
{
    switch (mode) {
    case QuickUnlockMode::automatic: {
        static const QmIcon openLock = QmIcon::stroked(QStringLiteral("M5 11h14v10H5zM8 11V7a4 4 0 0 1 7.7-1.5"));
        return openLock;
    }
    case QuickUnlockMode::authenticator:
        return quickUnlockIcon(kind);
    case QuickUnlockMode::off:
        break;
    }
    static const QmIcon masked = QmIcon::stroked(
        QStringLiteral("M3 7h18v10H3zM6 11l2 2M8 11l-2 2M11 11l2 2M13 11l-2 2M16 11l2 2M18 11l-2 2"));
    return masked;
}

} // namespace qm

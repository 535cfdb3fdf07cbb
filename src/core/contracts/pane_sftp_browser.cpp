#include "core/contracts/pane_sftp_browser.h"

namespace qm {

QString PaneSftpEntry::ownerText() const
{
    if (!owner && !group) {
        return {};
    }
    const auto text = [](const std::optional<quint32>& id, const QString& name) {
        return !name.isEmpty() ? name : id ? QString::number(*id) : QStringLiteral("?");
    };
    return text(owner, ownerName) + QLatin1Char(':') + text(group, groupName);
}

} // namespace qm

#include "core/contracts/pane_sftp_browser.h"

namespace qm {

QString PaneSftpEntry::ownerText() const
{
    if (!owner && !group) {
        return {};
    }
    const auto text = [](const std::optional<quint32>& id) { return id ? QString::number(*id) : QStringLiteral("?"); };
    return text(owner) + QLatin1Char(':') + text(group);
}

} // namespace qm

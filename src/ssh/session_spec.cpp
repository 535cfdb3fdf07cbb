/*
 * Works out which paths a session may race, copies a spec with another forced path, and puts
 * credentials into words.
 */
#include "ssh/session_spec.h"

namespace qm {

std::vector<HostPath> SessionSpec::accessPaths() const
{
    if (!paths.empty()) {
        return paths;
    }
    return {HostPath{QString(), endpoint.address, endpoint.port}};
}

SessionSpec SessionSpec::copyWith(std::optional<HostPath> newViaPath) const
{
    SessionSpec copy = *this;
    copy.viaPath = std::move(newViaPath);
    return copy;
}

QString SshCredentials::toString() const
{
    // Tells whether a password is set and how many keys there are, never their contents.
    return QStringLiteral("SshCredentials(password: ") + (password ? QStringLiteral("yes") : QStringLiteral("no"))
        + QStringLiteral(", keys: ") + QString::number(keys.size()) + QLatin1Char(')');
}

} // namespace qm

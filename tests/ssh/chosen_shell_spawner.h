#pragma once

#include "ssh/pty_spawner.h"

#include <QProcessEnvironment>

namespace qm::test {

// The spawner with the shell a test chooses instead of the one this process would resolve.
class ChosenShellSpawner final : public PluginPtySpawner {
public:
    explicit ChosenShellSpawner(LocalShell chosen) : chosen_(std::move(chosen)) {}
    const LocalShell& shell() override { return chosen_; }

private:
    LocalShell chosen_;
};

// The user's own shell, resolved as the program does, but at home in `home`: the real home's
// start-up files may be slow or interactive and are no part of what a test checks.
inline LocalShell userShellAt(const QString& home)
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys()) {
        environment.insert(key, system.value(key));
    }
    return LocalShell::resolve(environment, home, LocalShell::passwdShellOfCurrentUser());
}

} // namespace qm::test

/*
 * Fills the demo engine's service bundle and keeps the demo switch as one boolean preference.
 * DemoMode holds no state here: isOn and setOn each open the store through appPreferences, and
 * each call of engine() makes a separate engine.
 */
#include "ui/app/demo_mode_placeholder.h"

#include "core/connection_log.h"
#include "ui/app/local_prefs.h"

#include <QCoreApplication>
#include <QDir>

namespace qm {

namespace {
const QString kDemoFlag = QStringLiteral("demo_mode");
}

// The services receive this same account object, so a change through account_ also shows in the
// bundle.
FakeEngine::FakeEngine() : account_(std::make_shared<PlaceholderAccountService>(AccountStatus::signedIn))
{
    services_.vault = std::make_shared<PlaceholderVault>(QString());
    services_.account = account_;
    services_.sessions = std::make_shared<PlaceholderSessionManager>();
    // The demo log stays in memory: its flushes are never scheduled.
    ConnectionLogImpl::Options options;
    options.schedule = [](QObject*, std::chrono::milliseconds, std::function<void()>) {};
    // The process id in the path keeps two programs running at once from naming the same file.
    services_.connectionLog = std::make_shared<ConnectionLogImpl>(
        QDir::temp().filePath(QStringLiteral("quillmere-demo-%1/connection_log.json").arg(QCoreApplication::applicationPid())),
        options);
    services_.sftpFor = [](const std::shared_ptr<TerminalSession>&) -> std::shared_ptr<SftpBrowser> {
        throw std::invalid_argument("SFTP needs an engine session");
    };
    services_.securityEventLinks = std::make_shared<TextStream>();
}

QCoro::Task<bool> DemoMode::isOn()
{
    try {
        auto store = appPreferences()();
        // No store, no flag or a flag that isn't a boolean all read as off.
        co_return store && store->boolean(kDemoFlag).value_or(false);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> DemoMode::setOn(bool on)
{
    auto store = appPreferences()();
    if (on) {
        store->setValue(kDemoFlag, PrefValue(true));
    } else {
        // Off removes the key instead of storing false; isOn reads both alike.
        store->remove(kDemoFlag);
    }
    co_return;
}

std::shared_ptr<FakeEngine> DemoMode::engine()
{
    return std::make_shared<FakeEngine>();
}

} // namespace qm

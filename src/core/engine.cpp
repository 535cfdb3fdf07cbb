#include "core/engine.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <string_view>

namespace qm {

namespace {

constexpr auto kFallbackApiBase = "http://127.0.0.1:8000";

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// The same rule as the run-time check, for release builds to refuse a bad build setting at once.
constexpr bool plausibleReleaseApiUrl(std::string_view url)
{
    constexpr std::string_view https = "https://";
    if (url.substr(0, https.size()) != https) {
        return false;
    }
    const auto rest = url.substr(https.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == ':') {
        return false;
    }
    return rest.find_first_of("?% #") == std::string_view::npos;
}

#ifdef NDEBUG
static_assert(plausibleReleaseApiUrl(QM_API_URL),
              "QM_API_URL must be an https URL with a host and no query for release builds");
#endif

} // namespace

DeviceInfo DeviceInfo::detect(const std::function<QString()>& hostName)
{
    QString name;
    try {
        name = hostName ? hostName() : QSysInfo::machineHostName();
    } catch (...) {
        name.clear();
    }
    if (name.trimmed().isEmpty()) {
        name = QStringLiteral("linux");
    }
    return DeviceInfo{name, QStringLiteral("linux")};
}

QString Engine::checkedApiBaseUrl(const QString& configured, QString* warning)
{
    const QString trimmed = configured.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const QString host = url.host();
    const bool schemeOk = scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(host));
    const bool ok = url.isValid() && schemeOk && !host.isEmpty() && !host.contains(QLatin1Char(' ')) &&
                    !host.contains(QLatin1Char('%')) && !url.hasQuery() && !trimmed.contains(QLatin1Char('?'));
    if (ok) {
        return trimmed;
    }
    if (warning != nullptr) {
        *warning = QStringLiteral("Quillmere: QM_API_URL is not a plain https URL (http only to a loopback host): \"%1\"; "
                                  "falling back to %2. Give each build definition on the build command itself, "
                                  "for example cmake -DQM_API_URL=https://api.example.org")
                       .arg(configured, QLatin1String(kFallbackApiBase));
    }
    return QString::fromLatin1(kFallbackApiBase);
}

const QString& Engine::defaultApiBaseUrl()
{
    static const QString value = [] {
        QString warning;
        QString url = checkedApiBaseUrl(QStringLiteral(QM_API_URL), &warning);
        if (!warning.isEmpty()) {
            std::fprintf(stderr, "%s\n", warning.toLocal8Bit().constData());
        }
        return url;
    }();
    return value;
}

QString Engine::apiBase(const QString& baseUrl)
{
    QString base = baseUrl;
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (!base.endsWith(QLatin1String("/v1"))) {
        base += QLatin1String("/v1");
    }
    return base;
}

QString Engine::defaultAppSupportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool ensurePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path)) {
        return false;
    }
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QCoro::Task<std::shared_ptr<Engine>> Engine::bootstrap(QString devicesGroupLabel, QString localTerminalTitle,
                                                       QString intlName, QString persistenceHint,
                                                       QString quickUnlockReason, EnginePlatform platform)
{
    // Texts for services that are still stand-ins here; they are handed on as those land.
    Q_UNUSED(devicesGroupLabel);
    Q_UNUSED(localTerminalTitle);
    Q_UNUSED(intlName);
    Q_UNUSED(persistenceHint);
    Q_UNUSED(quickUnlockReason);

    auto engine = std::make_shared<Engine>();

    // 1. Data folder.
    const QString support = platform.appSupportFolder.isEmpty() ? defaultAppSupportFolder() : platform.appSupportFolder;
    engine->dataFolder = QDir(support).filePath(QStringLiteral("quillmere"));
    if (!ensurePrivateFolder(engine->dataFolder)) {
        throw std::runtime_error("cannot create the data folder " + engine->dataFolder.toStdString());
    }

    // 2. Legacy data migration runs here, before anything reads the data folder.

    // 3. Network monitor.
    engine->networkMonitor = std::make_shared<ConnectivityNetworkMonitor>(platform.connectivity);

    // 4. Connection log over "connection_log.json".
    engine->connectionLog = std::make_shared<PlaceholderConnectionLog>();

    // 5. Device identity.
    engine->device = DeviceInfo::detect(platform.hostName);

    // 6-7. Vault storage and the vault over "vault.json": uninitialized without the file, locked
    // with it. Renamed host ids then reach the connection log.
    auto vault = std::make_shared<PlaceholderVault>(QDir(engine->dataFolder).filePath(QStringLiteral("vault.json")));
    co_await vault->init();
    engine->vault = vault;

    // 8-9. Account client and account service.
    auto account = std::make_shared<PlaceholderAccountService>();
    co_await account->init();
    engine->account = account;

    // 10. App links: failures here never stop start-up; the engine then receives no links.
    // 11. Sandbox flag. 12. Presence confirmer (900 s). 13. Device keys. 14. Local sharing and the
    // pseudo-terminal spawner. 15. Publisher. 16. Device reconciliation. 17. Relay client,
    // listener and dialer. 18. SSH connector ("Quillmere_1.0").

    // 19. Session manager.
    engine->sessions = std::make_shared<PlaceholderSessionManager>();

    // 20. Device-reset hook. 21. CLI machines. 22. CLI copy freshness (3 s). 23. Publisher
    // refresh in the background. 24. MCP relay client.

    co_return engine;
}

void Engine::onAppPaused()
{
    if (sessions) {
        sessions->onAppPaused();
    }
}

void Engine::onAppResumed()
{
    if (sessions) {
        sessions->onAppResumed();
    }
    if (account) {
        account->onAppResumed();
    }
}

QCoro::Task<> Engine::resetDevice(bool wipe)
{
    if (auto manager = std::dynamic_pointer_cast<PlaceholderSessionManager>(sessions)) {
        co_await manager->closeAll();
    }
    if (wipe && connectionLog) {
        co_await connectionLog->clear();
    }
}

std::shared_ptr<LinkManager> Engine::links() const
{
    return nullptr;
}

} // namespace qm

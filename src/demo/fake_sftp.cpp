#include "demo/fake_sftp.h"

#include "core/contracts/session_manager.h"
#include "engine/engine_sftp_browser.h"

#include <stdexcept>
#include <string_view>

namespace qm {

QCoro::Task<std::vector<LocalPickedFile>> FakeLocalFiles::pick()
{
    std::vector<LocalPickedFile> files{{QStringLiteral("dump-local.sql.gz"), QByteArray(4096, '\x1f')}};
    co_return files;
}

QCoro::Task<bool> FakeLocalFiles::save(QString, QByteArray)
{
    co_return true;
}

void FakeSftpBrowsers::seedDemoTree(MemorySftpBrowser& tree, const QString& home)
{
    using namespace std::chrono;
    const UtcTime base = MemorySftpBrowser::referenceTime();
    const auto ago = [&](hours h) { return base - h; };
    const auto at = [&](const QString& rest) { return SftpPaths::join(home, rest); };
    // The system around the home, owned by root.
    for (const char* folder : {"/etc", "/var", "/var/log", "/usr", "/usr/bin", "/tmp", "/opt"}) {
        tree.addDir(QString::fromLatin1(folder), ago(hours(24 * 30)), 0u, 0u, folder == std::string_view("/tmp") ? 01777u : 0755u);
    }
    tree.addFile(QStringLiteral("/etc/hostname"), QStringLiteral("demo-web-01\n"), ago(hours(24 * 30)), 0u, 0u, 0644u);
    tree.addFile(QStringLiteral("/etc/hosts"), QStringLiteral("127.0.0.1 localhost\n127.0.1.1 demo-web-01\n"),
                 ago(hours(24 * 30)), 0u, 0u, 0644u);
    tree.addFile(QStringLiteral("/var/log/syslog"), QStringLiteral("Sep 21 09:58:01 demo-web-01 CRON[812]: session opened\n"),
                 ago(hours(0)), 0u, 0u, 0640u);
    // Dot files and keys in the home.
    tree.addFile(at(QStringLiteral(".bashrc")), QStringLiteral("export EDITOR=vim\nalias ll='ls -la'\n"), ago(hours(24 * 60)));
    tree.addFile(at(QStringLiteral(".profile")), QStringLiteral("[ -f ~/.bashrc ] && . ~/.bashrc\n"), ago(hours(24 * 60)));
    tree.addDir(at(QStringLiteral(".ssh")), ago(hours(24 * 60)), {}, {}, 0700u);
    tree.addFile(at(QStringLiteral(".ssh/authorized_keys")), QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDemo demo@laptop\n"),
                 ago(hours(24 * 60)), {}, {}, 0600u);
    tree.addFile(at(QStringLiteral(".ssh/config")), QStringLiteral("Host db\n  HostName 10.0.0.12\n"), ago(hours(24 * 10)), {}, {},
                 0600u);
    // A small web project with dated releases.
    const QString app = QStringLiteral("apps/shop/");
    tree.addFile(at(app + QStringLiteral("releases/2026-09-19-1/index.html")), QStringLiteral("<h1>Shop</h1>\n"), ago(hours(48)));
    tree.addFile(at(app + QStringLiteral("releases/2026-09-19-1/app.js")), QStringLiteral("console.log('shop');\n"), ago(hours(48)));
    tree.addFile(at(app + QStringLiteral("releases/2026-09-18-2/index.html")), QStringLiteral("<h1>Shop (old)</h1>\n"), ago(hours(72)));
    tree.addSymlink(at(app + QStringLiteral("current")), QStringLiteral("releases/2026-09-19-1"));
    tree.addFile(at(app + QStringLiteral("deploy.sh")), QStringLiteral("#!/bin/sh\nset -e\nln -sfn \"releases/$1\" current\n"),
                 ago(hours(48)), {}, {}, 0755u);
    tree.addFile(at(app + QStringLiteral("logs/access.log")), QStringLiteral("GET / 200\nGET /cart 200\n"), ago(hours(1)));
    tree.addFile(at(app + QStringLiteral("logs/error.log")), QStringLiteral("[warn] slow upstream\n"), ago(hours(3)));
    tree.addFile(at(app + QStringLiteral("backup/shop-2026-09-20.sql.gz")), QByteArray(2048, '\x1f'), ago(hours(30)));
    tree.addFile(at(app + QStringLiteral("media/logo.svg")), QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"),
                 ago(hours(24 * 5)));
    tree.addFile(at(app + QStringLiteral("data/products.csv")), QStringLiteral("id,name,price\n1,Mug,9.50\n"), ago(hours(24 * 2)));
    tree.addFile(at(app + QStringLiteral("config.json")), QStringLiteral("{\n  \"port\": 8080\n}\n"), ago(hours(24 * 2)));
}

std::shared_ptr<MemorySftpBrowser> FakeSftpBrowsers::fakeSftpServer(const std::shared_ptr<TerminalSession>& session)
{
    if (!session) {
        throw std::invalid_argument("SFTP needs an engine session");
    }
    const QString id = session->id();
    if (const auto it = trees_.constFind(id); it != trees_.constEnd()) {
        return *it;
    }
    const QString endpoint = session->endpoint();
    const qsizetype at = endpoint.indexOf(QLatin1Char('@'));
    const QString home = QStringLiteral("/home/") + (at >= 0 ? endpoint.left(at) : endpoint);
    auto tree = std::make_shared<MemorySftpBrowser>(home);
    seedDemoTree(*tree, home);
    trees_.insert(id, tree);
    return tree;
}

std::shared_ptr<SftpBrowser> FakeSftpBrowsers::browserFor(const std::shared_ptr<TerminalSession>& session)
{
    return fakeSftpServer(session);
}

std::unique_ptr<PaneSftpBrowser> FakeSftpBrowsers::paneFor(const std::shared_ptr<TerminalSession>& session)
{
    const std::shared_ptr<SftpBrowser> tree = fakeSftpServer(session);
    // The tree stays with its session: the pane's end does not close it.
    return std::make_unique<EngineSftpBrowser>(EngineSftpBrowser::over(tree), localFiles_);
}

} // namespace qm

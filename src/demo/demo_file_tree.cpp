#include "demo/demo_file_tree.h"

#include "demo/fake_data.h"
#include "demo/fake_local_share.h"

#include <QStringList>

#include <chrono>

namespace qm {

namespace {
using std::chrono::days;

UtcTime base()
{
    return MemorySftpBrowser::referenceTime();
}

UtcTime daysAgo(int count)
{
    return base() - std::chrono::duration_cast<std::chrono::microseconds>(days(count));
}

UtcTime at(int day, int hour)
{
    return *parseIsoTime(QStringLiteral("2026-09-%1T%2:00:00Z").arg(day, 2, 10, QLatin1Char('0')).arg(hour, 2, 10, QLatin1Char('0')));
}
} // namespace

QString demoHomeFor(const QString& endpoint)
{
    const qsizetype sign = endpoint.indexOf(QLatin1Char('@'));
    return QStringLiteral("/home/") + (sign >= 0 ? endpoint.left(sign) : endpoint);
}

QByteArray demoBytes(int n, int k, int m)
{
    QByteArray out(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        out[i] = static_cast<char>((k * i) % m);
    }
    return out;
}

QString demoAccessLog()
{
    QStringList lines;
    for (int i = 0; i < 400; ++i) {
        lines.push_back(QStringLiteral("192.0.2.%1 - - [21/Sep/2026:09:%2:%3 +0000] \"GET /api/orders?page=%4 HTTP/1.1\" 200 %5")
                            .arg(i % 250)
                            .arg(i / 60, 2, 10, QLatin1Char('0'))
                            .arg(i % 60, 2, 10, QLatin1Char('0'))
                            .arg(i % 9)
                            .arg(i + 800));
    }
    return lines.join(QLatin1Char('\n'));
}

void seedDemoFileTree(MemorySftpBrowser& tree, const QString& home)
{
    const auto in = [&home](const QString& rest) { return home + QLatin1Char('/') + rest; };
    const quint32 root = 0;
    for (const char* folder : {"/bin", "/etc", "/opt", "/srv", "/usr", "/var"}) {
        tree.addDir(QString::fromLatin1(folder), daysAgo(200), root, root, 0755u);
    }
    tree.addFile(QStringLiteral("/etc/hosts"), QStringLiteral("127.0.0.1 localhost\n::1 localhost\n"), daysAgo(300), root,
                 root, 0644u);
    tree.addFile(QStringLiteral("/etc/nginx/nginx.conf"),
                 QStringLiteral("user www-data;\nworker_processes auto;\n\nevents {\n    worker_connections 768;\n}\n\n"
                                "http {\n    sendfile on;\n    include /etc/nginx/sites-enabled/*;\n}\n"),
                 daysAgo(45), root, root, 0644u);

    const QString user = fakeFirstName().toLower();
    tree.addDir(in(QStringLiteral(".ssh")), daysAgo(120), {}, {}, 0700u);
    tree.addFile(in(QStringLiteral(".ssh/authorized_keys")),
                 QStringLiteral("ssh-ed25519 SYUID5LstX8pMGZ5ZQJ0OEJTVLfzskzbPdqYkbKpsRlpj ") + user + QLatin1Char('@')
                     + fakeComputerName() + QLatin1Char('\n'),
                 daysAgo(10), {}, {}, 0600u);
    tree.addFile(in(QStringLiteral(".ssh/known_hosts")),
                 QStringLiteral("github.com ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n"),
                 daysAgo(3));
    tree.addFile(in(QStringLiteral(".bashrc")),
                 QStringLiteral("# ~/.bashrc\nexport PATH=\"$HOME/.local/bin:$PATH\"\nalias ll=\"ls -alF\"\n"), daysAgo(300));
    tree.addFile(in(QStringLiteral(".profile")),
                 QStringLiteral("# ~/.profile\nif [ -n \"$BASH_VERSION\" ]; then\n    . \"$HOME/.bashrc\"\nfi\n"), daysAgo(300));
    tree.addFile(in(QStringLiteral(".env")),
                 QStringLiteral("APP_ENV=production\nAPP_DEBUG=false\nDB_HOST=127.0.0.1\nDB_DATABASE=shop\n"), daysAgo(12), {}, {},
                 0600u);
    tree.addFile(in(QStringLiteral("compose.yaml")),
                 QStringLiteral("services:\n  web:\n    image: nginx:1.27\n    ports:\n      - \"80:80\"\n    volumes:\n"
                                "      - ./current/public:/usr/share/nginx/html:ro\n  db:\n    image: postgres:16\n"
                                "    environment:\n      POSTGRES_PASSWORD: turbine\n"),
                 daysAgo(12));
    tree.addFile(in(QStringLiteral("deploy.sh")),
                 QStringLiteral("#!/usr/bin/env bash\nset -euo pipefail\nRELEASE=\"releases/$(date +%Y-%m-%d-%H%M)\"\n"
                                "git clone --depth 1 git@github.com:acme/shop.git \"$RELEASE\"\n"
                                "ln -sfn \"$RELEASE\" current\nsystemctl reload php8.3-fpm\necho \"deployed $RELEASE\"\n"),
                 daysAgo(30), {}, {}, 0755u);
    tree.addFile(in(QStringLiteral("Makefile")), QStringLiteral("deploy:\n\t./deploy.sh\n\nlogs:\n\ttail -f logs/access.log\n"),
                 daysAgo(60));
    tree.addFile(in(QStringLiteral("logs/access.log")), demoAccessLog(), at(21, 9));
    tree.addFile(in(QStringLiteral("logs/error.log")),
                 QStringLiteral("2026/09/21 07:12:01 [warn] 1234#0: *88 upstream response is buffered\n"), at(21, 7));
    tree.addFile(in(QStringLiteral("backups/db-2026-09-20.sql.gz")), demoBytes(2048, 1, 251), at(20, 3), {}, {}, 0640u);
    for (const char* release : {"2026-09-19-1", "2026-09-12-2", "2026-09-12-1", "2026-09-03-1"}) {
        tree.addDir(in(QStringLiteral("releases/") + QString::fromLatin1(release)), daysAgo(2));
    }
    const QString current = QStringLiteral("releases/2026-09-19-1/");
    tree.addFile(in(current + QStringLiteral("public/index.php")),
                 QStringLiteral("<?php\n\ndeclare(strict_types=1);\n\nrequire __DIR__ . '/../vendor/autoload.php';\n\n"
                                "$app = require_once __DIR__ . '/../bootstrap/app.php';\n\n"
                                "$app->handleRequest(Request::capture());\n"),
                 daysAgo(2));
    tree.addFile(in(current + QStringLiteral("config/app.php")),
                 QStringLiteral("<?php\n\nreturn [\n    'name' => env('APP_NAME', 'Shop'),\n"
                                "    'env' => env('APP_ENV', 'production'),\n"
                                "    'debug' => (bool) env('APP_DEBUG', false),\n    'timezone' => 'Europe/Brussels',\n];\n"),
                 daysAgo(2));
    tree.addFile(in(current + QStringLiteral("README.md")),
                 QStringLiteral("# Shop\n\nDéploiement : `make deploy`.\n\n- PHP 8.3\n- PostgreSQL 16\n"), daysAgo(2));
    tree.addSymlink(in(QStringLiteral("current")), QStringLiteral("releases/2026-09-19-1"));
    tree.addFile(in(current + QStringLiteral("public/app.js")),
                 QStringLiteral("document.querySelectorAll('[data-cart]').forEach((el) => el.addEventListener('click', () => "
                                "fetch('/api/cart', { method: 'POST' })));\n"),
                 daysAgo(2));
    tree.addFile(in(current + QStringLiteral("public/styles.css")),
                 QStringLiteral(":root { --ink: #111; }\nbody { font-family: Geist, sans-serif; color: var(--ink); }\n"), daysAgo(2));
    tree.addFile(in(current + QStringLiteral("public/logo.svg")),
                 QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><rect width=\"24\" height=\"24\" "
                                "rx=\"4\"/></svg>\n"),
                 daysAgo(9));
    tree.addFile(in(current + QStringLiteral("public/hero.jpg")), demoBytes(1024, 7, 255), daysAgo(9));
    tree.addFile(in(current + QStringLiteral("composer.json")),
                 QStringLiteral("{\n  \"name\": \"acme/shop\",\n  \"require\": {\n    \"php\": \"^8.3\",\n"
                                "    \"laravel/framework\": \"^13.0\"\n  }\n}\n"),
                 daysAgo(2));
    tree.addFile(in(current + QStringLiteral("docs/guide.pdf")), demoBytes(512, 3, 255), daysAgo(40));
    tree.addFile(in(current + QStringLiteral("scripts/warm-cache.py")),
                 QStringLiteral("#!/usr/bin/env python3\nimport urllib.request\nfor p in (\"/\", \"/shop\", \"/about\"):\n"
                                "    urllib.request.urlopen(\"https://shop.example.com\" + p)\n"),
                 daysAgo(5), {}, {}, 0755u);
    tree.addFile(in(QStringLiteral("media/jingle.mp3")), demoBytes(2048, 11, 255), daysAgo(90));
    tree.addFile(in(QStringLiteral("bin/healthcheck")), demoBytes(640, 13, 255), daysAgo(30), {}, {}, 0755u);
    tree.addFile(in(QStringLiteral("data/orders.csv")), QStringLiteral("id,total,currency\n1001,42.50,EUR\n1002,18.00,EUR\n"),
                 daysAgo(1));
    tree.addFile(in(QStringLiteral("notes.txt")), QStringLiteral("Penser à tourner la clé de déploiement avant le 30/09.\n"),
                 daysAgo(4));
}

} // namespace qm

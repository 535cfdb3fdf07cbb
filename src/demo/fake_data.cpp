#include "demo/fake_data.h"

#include <QRegularExpression>

#include <array>

namespace qm {

namespace {

using namespace std::chrono;

struct Ago {
    int days = 0;
    int hours = 0;
    int minutes = 0;
    UtcTime from(UtcTime now) const
    {
        return now - std::chrono::days(days) - std::chrono::hours(hours) - std::chrono::minutes(minutes);
    }
};

const QString kFirstName = QStringLiteral("camille");

// One row of the hosts table. Credentials are an identity, or the host's own user with a key or a
// password.
struct HostRow {
    const char* label;
    const char* address;
    int port;
    const char* group;
    const char* identity;
    const char* user;
    const char* key;
    const char* password;
    QStringList tags;
    SessionPersistence persistence;
    const char* palette;
    const char* startupSnippet;
    std::optional<Ago> lastConnected;
    Ago updated;
};

constexpr auto automatic = SessionPersistence::automatic;
constexpr auto tmux = SessionPersistence::tmux;

const std::vector<HostRow>& hostRows()
{
    static const std::vector<HostRow> rows{
        {"edge-par-01", "192.0.2.11", 2222, "g-edge", "id-ops", nullptr, nullptr, nullptr, {"prod", "nginx", "paris"}, tmux, nullptr, nullptr, Ago{0, 0, 12}, Ago{2}},
        {"edge-par-02", "192.0.2.12", 2222, "g-edge", "id-ops", nullptr, nullptr, nullptr, {"prod", "nginx", "paris"}, tmux, nullptr, nullptr, Ago{0, 3}, Ago{2}},
        {"edge-ams-01", "198.51.100.21", 22, "g-edge", "id-ops", nullptr, nullptr, nullptr, {"prod", "nginx", "amsterdam"}, automatic, nullptr, nullptr, Ago{1, 2}, Ago{9}},
        {"edge-fra-01", "198.51.100.22", 22, "g-edge", "id-ops", nullptr, nullptr, nullptr, {"prod", "nginx", "frankfurt"}, automatic, "gruvbox_dark", nullptr, Ago{4}, Ago{9}},
        {"lb-par-01", "192.0.2.10", 22, "g-edge", "id-root", nullptr, nullptr, nullptr, {"prod", "haproxy"}, automatic, nullptr, nullptr, Ago{21}, Ago{40}},
        {"app-par-01", "192.0.2.31", 22, "g-app", "id-deploy", nullptr, nullptr, nullptr, {"prod", "php", "laravel"}, tmux, nullptr, "snip-tail", Ago{0, 0, 45}, Ago{1}},
        {"app-par-02", "192.0.2.32", 22, "g-app", "id-deploy", nullptr, nullptr, nullptr, {"prod", "php", "laravel"}, tmux, nullptr, nullptr, Ago{0, 6}, Ago{1}},
        {"app-par-03", "192.0.2.33", 22, "g-app", "id-deploy", nullptr, nullptr, nullptr, {"prod", "php", "laravel"}, tmux, nullptr, nullptr, Ago{2}, Ago{1}},
        {"worker-par-01", "192.0.2.41", 22, "g-app", "id-deploy", nullptr, nullptr, nullptr, {"prod", "queue"}, automatic, nullptr, nullptr, Ago{3}, Ago{6}},
        {"worker-par-02", "192.0.2.42", 22, "g-app", "id-deploy", nullptr, nullptr, nullptr, {"prod", "queue"}, automatic, nullptr, nullptr, Ago{8}, Ago{6}},
        {"staging-app-01", "203.0.113.51", 2200, "g-app", "id-deploy", nullptr, nullptr, nullptr, {"staging", "php"}, SessionPersistence::screen, nullptr, nullptr, Ago{0, 5}, Ago{0, 5}},
        {"staging-app-02", "203.0.113.52", 2200, "g-app", "id-deploy", nullptr, nullptr, nullptr, {"staging", "php"}, automatic, nullptr, nullptr, Ago{1}, Ago{0, 5}},
        {"cron-par-01", "192.0.2.61", 22, "g-app", nullptr, "cron", "key-main", nullptr, {"prod", "cron"}, automatic, nullptr, nullptr, Ago{15}, Ago{15}},
        {"db-par-01", "192.0.2.71", 22, "g-data", "id-ops", nullptr, nullptr, nullptr, {"prod", "mariadb", "primary"}, tmux, "solarized_dark", nullptr, Ago{0, 20}, Ago{3}},
        {"db-par-02", "192.0.2.72", 22, "g-data", "id-ops", nullptr, nullptr, nullptr, {"prod", "mariadb", "replica"}, tmux, "solarized_dark", nullptr, Ago{5}, Ago{3}},
        {"cache-par-01", "192.0.2.81", 22, "g-data", "id-ops", nullptr, nullptr, nullptr, {"prod", "redis"}, automatic, nullptr, nullptr, Ago{9}, Ago{10}},
        {"backup-ams-01", "198.51.100.91", 22022, "g-data", "id-ops", nullptr, nullptr, nullptr, {"prod", "borg"}, automatic, nullptr, nullptr, Ago{30}, Ago{20}},
        {"legacy-fra-02", "198.51.100.99", 22, "g-data", nullptr, "admin", "key-legacy", nullptr, {"legacy", "key-changed"}, SessionPersistence::none, nullptr, nullptr, Ago{120}, Ago{300}},
        {"lab-k3s-01", "203.0.113.101", 22, "g-lab", "id-lab", nullptr, nullptr, nullptr, {"lab", "k3s"}, automatic, nullptr, nullptr, Ago{1}, Ago{1}},
        {"lab-k3s-02", "203.0.113.102", 22, "g-lab", "id-lab", nullptr, nullptr, nullptr, {"lab", "k3s"}, automatic, nullptr, nullptr, Ago{2}, Ago{1}},
        {"lab-gpu-01", "203.0.113.110", 2299, "g-lab", "id-lab", nullptr, nullptr, nullptr, {"lab", "cuda"}, automatic, "tokyo_night", nullptr, std::nullopt, Ago{4}},
        {"lab-build", "203.0.113.120", 22, "g-lab", "id-lab", nullptr, nullptr, nullptr, {"lab", "ci"}, automatic, nullptr, nullptr, Ago{6}, Ago{7}},
        {"nas", "203.0.113.200", 2222, "g-home", nullptr, "", nullptr, "two-blue-finch-lamp", {"maison"}, automatic, nullptr, nullptr, Ago{2}, Ago{2}},
        {"pi-hall", "203.0.113.201", 22, "g-home", nullptr, "pi", "key-main", nullptr, {"maison", "domotique"}, automatic, nullptr, nullptr, Ago{14}, Ago{14}},
        {"vps-scratch", "198.51.100.250", 22, nullptr, nullptr, "root", "key-main", nullptr, {"temp"}, automatic, nullptr, nullptr, std::nullopt, Ago{1}},
    };
    return rows;
}

std::optional<QString> text(const char* value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

// Host n of the table, counted from 1.
const HostRow& host(int n)
{
    return hostRows().at(static_cast<size_t>(n - 1));
}

QString hostId(int n)
{
    return QStringLiteral("h-") + QString::fromUtf8(host(n).label);
}

// The user a host logs in as: its identity's, else its own.
QString hostUser(int n)
{
    const HostRow& row = host(n);
    if (row.identity) {
        for (const IdentityItem& identity : fakeIdentities()) {
            if (identity.id == QLatin1String(row.identity)) {
                return identity.username;
            }
        }
    }
    return row.user && *row.user ? QString::fromUtf8(row.user) : kFirstName;
}

QString endpointOf(int n)
{
    return hostUser(n) + QLatin1Char('@') + QString::fromUtf8(host(n).address) + QLatin1Char(':') +
           QString::number(host(n).port);
}

// A text shaped like an unencrypted ed25519 key in the OpenSSH format; no usable key.
QString fakePrivateKey(const QString& shortName)
{
    QString name = shortName.left(6);
    while (name.size() < 6) {
        name += QLatin1Char('x');
    }
    const QString line1 = QStringLiteral("b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW");
    const QString line2 = QStringLiteral("QyNTUxOQAAACB") + name + QStringLiteral("DemoPlaceholderKeyMaterialQuillmereDemoKey");
    const QString line3 =
        QStringLiteral("AAAAQGRlbW8gcGxhY2Vob2xkZXIga2V5IG1hdGVyaWFsIGZvciBxdWlsbG1lcmUgZGVtbyBtb2");
    const QString line4 = QStringLiteral("ZGVtbyBrZX");
    return QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") + line1 + QLatin1Char('\n') + line2 +
           QLatin1Char('\n') + line3 + QLatin1Char('\n') + line4 + QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----\n");
}

const QString kTailClients[] = {QStringLiteral("203.0.113.45"), QStringLiteral("198.51.100.23"), QStringLiteral("192.0.2.99")};

QString packageUpdateText()
{
    return QStringLiteral("Hit:1 http://fr.archive.ubuntu.com/ubuntu noble InRelease\r\nReading package lists... Done\r\n"
                          "Building dependency tree... Done\r\n3 packages can be upgraded. Run 'apt list --upgradable' to "
                          "see them.\r\n");
}

QString tailText()
{
    return kTailClients[0] +
           QStringLiteral(" - - [21/Sep/2026:09:29:58 +0200] \"GET /api/v1/status HTTP/2.0\" 200 312 \"-\" \"curl/8.7.1\"\r\n") +
           kTailClients[1] +
           QStringLiteral(" - - [21/Sep/2026:09:30:01 +0200] \"POST /webhooks/stripe HTTP/2.0\" 204 0 \"-\" \"Stripe/1.0\"\r\n") +
           kTailClients[2] +
           QStringLiteral(" - - [21/Sep/2026:09:30:04 +0200] \"GET /health HTTP/1.1\" 200 2 \"-\" \"kube-probe/1.31\"\r\n");
}

QString socketsText()
{
    return QStringLiteral(
        "Netid  State   Recv-Q  Send-Q   Local Address:Port    Peer Address:Port  Process\r\n"
        "tcp    LISTEN  0       511            0.0.0.0:80           0.0.0.0:*      users:((\"nginx\",pid=812,fd=6))\r\n"
        "tcp    LISTEN  0       511            0.0.0.0:443          0.0.0.0:*      users:((\"nginx\",pid=812,fd=7))\r\n"
        "tcp    LISTEN  0       128            0.0.0.0:2222         0.0.0.0:*      users:((\"sshd\",pid=701,fd=3))\r\n");
}

} // namespace

UtcTime fakeAgo(int days, int hours, int minutes)
{
    return Ago{days, hours, minutes}.from(nowUtc());
}

QString fakeFirstName()
{
    return kFirstName;
}

std::vector<GroupItem> fakeGroups()
{
    const UtcTime now = nowUtc();
    const auto group = [now](const char* id, const char* label, std::optional<GroupColor> color, int order, int days) {
        GroupItem item;
        item.id = QString::fromUtf8(id);
        item.updatedAt = Ago{days}.from(now);
        item.label = QString::fromUtf8(label);
        item.color = color;
        item.sortOrder = order;
        return item;
    };
    return {group("g-edge", "Edge", GroupColor::blue, 0, 30), group("g-app", "Applications", GroupColor::violet, 1, 30),
            group("g-data", "Données", GroupColor::teal, 2, 12), group("g-lab", "Lab", GroupColor::orange, 3, 5),
            group("g-home", "Maison", std::nullopt, 4, 2)};
}

std::vector<IdentityItem> fakeIdentities()
{
    const UtcTime now = nowUtc();
    const auto identity = [now](const char* id, const char* label, QString user, const char* key, const char* password,
                             Ago updated) {
        IdentityItem item;
        item.id = QString::fromUtf8(id);
        item.updatedAt = updated.from(now);
        item.label = QString::fromUtf8(label);
        item.username = std::move(user);
        item.sshKeyId = text(key);
        item.password = text(password);
        return item;
    };
    return {identity("id-ops", "ops", QStringLiteral("ops"), "key-main", nullptr, Ago{120}),
            identity("id-deploy", "deploy", QStringLiteral("deploy"), "key-deploy", nullptr, Ago{60}),
            identity("id-root", "root (mot de passe)", QStringLiteral("root"), nullptr, "two-blue-finch-lamp", Ago{200}),
            identity("id-lab", "lab", kFirstName, "key-lab", nullptr, Ago{3})};
}

std::vector<SshKeyItem> fakeKeys()
{
    const UtcTime now = nowUtc();
    const auto key = [now](const char* id, const char* label, SshKeyAlgorithm algorithm, const char* type, const char* body,
                        const char* fingerprint, const char* passphrase, const char* shortName, const char* machine,
                        const char* device, Ago updated) {
        SshKeyItem item;
        item.id = QString::fromUtf8(id);
        item.updatedAt = updated.from(now);
        item.label = QString::fromUtf8(label);
        item.algorithm = algorithm;
        item.privateKey = fakePrivateKey(QString::fromUtf8(shortName));
        item.comment = QString::fromUtf8(shortName) + QLatin1Char('@') + QString::fromUtf8(machine);
        item.publicKey = QString::fromUtf8(type) + QLatin1Char(' ') + QString::fromUtf8(body) + QLatin1Char(' ') + *item.comment;
        item.fingerprintSha256 = QString::fromUtf8(fingerprint);
        item.passphrase = text(passphrase);
        item.createdOnDevice = QString::fromUtf8(device);
        return item;
    };
    return {
        key("key-main", "ops ed25519", SshKeyAlgorithm::ed25519, "ssh-ed25519",
            "AAAAC3NzaC1lZDI1NTE5TKq6iMyP9mxWxIfDba55KCHQYR21wg7ksih7mE81uVk0afaK",
            "RAL414:Lg8q3D2nS1lTP2xB1hT3iL1xM1aO9qV9eL1hI5bK6hC", nullptr, "ops", "macbook", "MacBook Pro", Ago{120}),
        key("key-deploy", "deploy ed25519", SshKeyAlgorithm::ed25519, "ssh-ed25519",
            "AAAAC3NzaC1lZDI1NTE59DCru2Ujf7Fln4BC83PUdGeBB4c5ebpyRFC3ZhqHF4CcdNbv",
            "IVX560:q4K3aH8qW5nV4oR7cC8bK6dQ4hS4wF1jJ5pS1dZ7zX4", "silver ravens window pebbles", "deploy", "ci-runner",
            "MacBook Pro", Ago{60}),
        key("key-legacy", "legacy rsa 4096", SshKeyAlgorithm::rsa, "ssh-rsa",
            "AAAAB3NzaC1yc2EAAAADAQABAAACAQgAzwLgkQRt43y6pBdqRyh2CxB0caWDE6J20A7kiktUyNp7o2avgDijkkz4kLvOHCKv77JAgjdbffb",
            "NIT167:f3N0bN9yZ7vX7nA0lQ4gA9jX0oM5cZ7hT7hT1jV0dL1", nullptr, "legacy", "thinkpad", "ThinkPad", Ago{400}),
        key("key-lab", "lab ecdsa", SshKeyAlgorithm::ecdsa, "ecdsa-sha2-nistp256",
            "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBB61V711qD28Hn1yBqmnj8LrdYGpWu0So7aqcJngdBWQaNCgP",
            "HFZ127:x6Y3h8Y5b9I0y8D4t4Q2h6H7l6U6q0K8e5M2p2D6z7D", nullptr, "lab", "ipad", "iPad Pro", Ago{0, 0, 12}),
    };
}

std::vector<HostItem> fakeHosts()
{
    const UtcTime now = nowUtc();
    std::vector<HostItem> hosts;
    for (const HostRow& row : hostRows()) {
        HostItem item;
        item.id = QStringLiteral("h-") + QString::fromUtf8(row.label);
        item.updatedAt = row.updated.from(now);
        item.label = QString::fromUtf8(row.label);
        item.address = QString::fromUtf8(row.address);
        item.port = row.port;
        item.groupId = text(row.group);
        item.identityId = text(row.identity);
        if (row.user) {
            item.username = *row.user ? QString::fromUtf8(row.user) : kFirstName;
        }
        item.sshKeyId = text(row.key);
        item.password = text(row.password);
        item.tags = row.tags;
        item.persistence = row.persistence;
        item.terminalPaletteId = text(row.palette);
        item.startupSnippetId = text(row.startupSnippet);
        if (row.lastConnected) {
            item.lastConnectedAt = row.lastConnected->from(now);
        }
        if (item.label == QLatin1String("backup-ams-01")) {
            item.paths = {{QStringLiteral("Relais VPS"), item.address, 22022},
                          {QStringLiteral("Tailscale"), QStringLiteral("100.101.12.7"), 22022},
                          {QStringLiteral("LAN"), QStringLiteral("192.168.1.20"), 22}};
        }
        hosts.push_back(std::move(item));
    }
    return hosts;
}

std::vector<SnippetItem> fakeSnippets()
{
    const UtcTime now = nowUtc();
    const auto snippet = [now](const char* id, const char* label, const char* script, QStringList tags, int days) {
        return SnippetItem{QString::fromUtf8(id), Ago{days}.from(now), QString::fromUtf8(label), QString::fromUtf8(script),
                           std::move(tags)};
    };
    return {
        snippet("snip-update", "Mise à jour apt", "sudo apt update && sudo apt full-upgrade -y && sudo apt autoremove -y",
                {"debian"}, 20),
        snippet("snip-tail", "Suivre les logs nginx", "sudo tail -F /var/log/nginx/access.log /var/log/nginx/error.log",
                {"nginx"}, 10),
        snippet("snip-disk", "Espace disque",
                "df -hT --exclude-type=tmpfs --exclude-type=devtmpfs && sudo du -xsh /var/* 2>/dev/null | sort -h | tail -8",
                {"diag"}, 33),
        snippet("snip-docker", "Conteneurs en cours", R"(docker ps --format "table {{.Names}}\t{{.Status}}\t{{.Ports}}")",
                {"docker"}, 3),
        snippet("snip-cert", "Expiration certificat",
                "echo | openssl s_client -servername $HOSTNAME -connect localhost:443 2>/dev/null | openssl x509 -noout -dates",
                {"tls", "diag"}, 45),
        snippet("snip-ports", "Ports en écoute", "sudo ss -tulpn | sort -k5", {"diag", "réseau"}, 70),
        snippet("snip-journal", "Journal du service", "sudo journalctl -u $1 -n 200 --no-pager", {"systemd"}, 12),
    };
}

std::vector<PortForwardItem> fakeForwards()
{
    const UtcTime now = nowUtc();
    const auto forward = [now](const char* id, const char* label, int hostNumber, PortForwardKind kind, const char* bind,
                            int bindPort, const char* destination, std::optional<int> destinationPort, int days) {
        PortForwardItem item;
        item.id = QString::fromUtf8(id);
        item.updatedAt = Ago{days}.from(now);
        item.label = QString::fromUtf8(label);
        item.hostId = hostId(hostNumber);
        item.kind = kind;
        item.bindAddress = QString::fromUtf8(bind);
        item.bindPort = bindPort;
        item.destinationAddress = text(destination);
        item.destinationPort = destinationPort;
        return item;
    };
    using K = PortForwardKind;
    return {forward("pf-db", "MariaDB primaire", 14, K::local, "127.0.0.1", 33061, "127.0.0.1", 3306, 3),
            forward("pf-db2", "MariaDB réplica", 15, K::local, "127.0.0.1", 33062, "127.0.0.1", 3306, 3),
            forward("pf-redis", "Redis", 16, K::local, "127.0.0.1", 6379, "127.0.0.1", 6379, 10),
            forward("pf-k3s", "API k3s", 19, K::local, "127.0.0.1", 6443, "10.43.0.1", 6443, 1),
            forward("pf-socks", "SOCKS via edge-ams", 3, K::dynamic, "127.0.0.1", 1080, nullptr, std::nullopt, 8),
            forward("pf-webhook", "Webhook local", 11, K::remote, "0.0.0.0", 8443, "127.0.0.1", 3000, 15)};
}

std::vector<KnownHostItem> fakeKnownHosts()
{
    const UtcTime now = nowUtc();
    struct Row {
        int host;
        const char* type;
        const char* fingerprint;
        int days;
    };
    static const std::array<Row, 12> rows{{
        {1, "ssh-ed25519", "SHA256:5Hf1k3mN9pQ2rS4tU6vW8xY0zA2bC4dE6fG8hI0jK2l", 120},
        {2, "ssh-ed25519", "SHA256:7Jg3m5oP1rS3tU5vW7xY9zA1bC3dE5fG7hI9jK1lM3n", 120},
        {3, "ssh-ed25519", "SHA256:9Lh5o7qR3tU5vW7xY9zA1bC3dE5fG7hI9jK1lM3nO5p", 90},
        {4, "ecdsa-sha2-nistp256", "SHA256:1Nj7q9sT5vW7xY9zA1bC3dE5fG7hI9jK1lM3nO5pQ7r", 90},
        {6, "ssh-ed25519", "SHA256:3Pl9s1uV7xY9zA1bC3dE5fG7hI9jK1lM3nO5pQ7rS9t", 60},
        {7, "ssh-ed25519", "SHA256:5Rn1u3wX9zA1bC3dE5fG7hI9jK1lM3nO5pQ7rS9tU1v", 60},
        {14, "ssh-ed25519", "SHA256:7Tp3w5yZ1bC3dE5fG7hI9jK1lM3nO5pQ7rS9tU1vW3x", 45},
        {15, "ssh-ed25519", "SHA256:9Vr5y7aB3dE5fG7hI9jK1lM3nO5pQ7rS9tU1vW3xY5z", 45},
        {18, "ssh-rsa", "SHA256:OLDkEy7aB3dE5fG7hI9jK1lM3nO5pQ7rS9tU1vW3xY5", 300},
        {19, "ssh-ed25519", "SHA256:1Xt7aC9dE5fG7hI9jK1lM3nO5pQ7rS9tU1vW3xY5zA7b", 10},
        {20, "ssh-ed25519", "SHA256:3Zv9cE1fG7hI9jK1lM3nO5pQ7rS9tU1vW3xY5zA7bC9d", 10},
        {23, "ssh-ed25519", "SHA256:5Bx1eG3hI9jK1lM3nO5pQ7rS9tU1vW3xY5zA7bC9dE1f", 2},
    }};
    std::vector<KnownHostItem> known;
    int n = 0;
    for (const Row& row : rows) {
        const UtcTime seen = Ago{row.days}.from(now);
        known.push_back({QStringLiteral("kh-%1").arg(++n), seen, QString::fromUtf8(host(row.host).address),
                         host(row.host).port, QString::fromUtf8(row.type), QString::fromUtf8(row.fingerprint), seen});
    }
    return known;
}

namespace {

struct LiveRow {
    const char* id;
    int host;
    const char* sessionId;
    const char* deviceId;
    const char* deviceName;
    const char* title;
    Ago started;
    Ago lastSeen;
    std::optional<Ago> detached;
    Ago updated;
};

std::vector<LiveSessionItem> liveSessions(const std::vector<LiveRow>& rows)
{
    const UtcTime now = nowUtc();
    std::vector<LiveSessionItem> items;
    for (const LiveRow& row : rows) {
        LiveSessionItem item;
        item.id = QString::fromUtf8(row.id);
        item.updatedAt = row.updated.from(now);
        item.hostId = hostId(row.host);
        item.sessionId = QString::fromUtf8(row.sessionId);
        item.persistence = SessionPersistence::tmux;
        item.deviceId = QString::fromUtf8(row.deviceId);
        item.deviceName = QString::fromUtf8(row.deviceName);
        item.title = QString::fromUtf8(row.title);
        item.startedAt = row.started.from(now);
        item.lastSeenAt = row.lastSeen.from(now);
        if (row.detached) {
            item.detachedAt = row.detached->from(now);
        }
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

std::vector<LiveSessionItem> fakeLiveSessions()
{
    return liveSessions({
        {"ls-ipad-app", 6, "k3j5m7n9p2q4", "dev-2", "iPad Pro", "app-par-01", Ago{0, 2}, Ago{0, 0, 1}, std::nullopt, Ago{0, 0, 1}},
        {"ls-thinkpad-db", 14, "w2x4y6z3a5b7", "dev-4", "ThinkPad Ubuntu", "db-par-01", Ago{0, 1}, Ago{0, 0, 12}, std::nullopt,
         Ago{0, 0, 12}},
    });
}

std::vector<LiveSessionItem> fakeKeptSessions()
{
    return liveSessions({
        {"ls-kept-worker-deploy", 9, "q7r9s2t4u6v8", "dev-1", "MacBook Pro", "worker-par-01 · deploy", Ago{0, 21}, Ago{0, 19},
         Ago{0, 19}, Ago{0, 19}},
        {"ls-kept-db-found", 14, "c3d5e7f2g4h6", "dev-1", "MacBook Pro", "db-par-01", Ago{2}, Ago{0, 0, 30}, Ago{0, 0, 30},
         Ago{0, 0, 30}},
        {"ls-kept-app-ipad", 6, "m2n4p6q8r3s5", "dev-2", "iPad Pro", "app-par-01 · logs", Ago{0, 6}, Ago{0, 5}, Ago{0, 5},
         Ago{0, 5}},
    });
}

std::vector<LogEntry> fakeLogEntries()
{
    const UtcTime now = nowUtc();
    struct Row {
        Ago at;
        int host;
        const char* event;
        const char* detail;
    };
    const std::vector<Row> rows{
        {Ago{0, 0, 12}, 1, "connected", "tmux qm-k7m2p9q4w1x8"},
        {Ago{0, 0, 30}, 1, "reconnected", "tentative 2, 1,8 s"},
        {Ago{0, 0, 31}, 1, "disconnected", "keepalive manqué x2"},
        {Ago{0, 0, 45}, 6, "connected", "tmux qm-a2b4c6d8e0f1"},
        {Ago{0, 3}, 2, "connected", nullptr},
        {Ago{0, 5}, 11, "connected", "screen qm-p0q1r2s3t4u5"},
        {Ago{0, 6}, 7, "disconnected", "fermé par l'utilisateur"},
        {Ago{0, 20}, 14, "connected", nullptr},
        {Ago{1}, 19, "connected", nullptr},
        {Ago{1, 2}, 3, "failed", "timeout"},
        {Ago{1, 2, 1}, 3, "connected", nullptr},
        {Ago{2}, 23, "host_key_added", "ssh-ed25519 SHA256:5Bx1eG3h"},
        {Ago{2}, 23, "connected", nullptr},
        {Ago{4}, 18, "host_key_blocked", "ssh-rsa SHA256:NEWkEy9c différent de SHA256:OLDkEy7a"},
        {Ago{4}, 4, "connected", nullptr},
        {Ago{5}, 15, "connected", nullptr},
        {Ago{6}, 22, "failed", "auth_failed"},
    };
    std::vector<LogEntry> entries;
    for (const Row& row : rows) {
        entries.push_back({row.at.from(now), endpointOf(row.host), QString::fromUtf8(row.event), hostId(row.host), text(row.detail)});
    }
    return entries;
}

std::vector<AccountDevice> fakeDevices()
{
    const UtcTime now = nowUtc();
    return {
        {QStringLiteral("dev-1"), QStringLiteral("MacBook Pro"), QStringLiteral("macos"), Ago{0, 0, 1}.from(now), true,
         QStringLiteral("198.51.100.7"), QStringLiteral("BE")},
        {QStringLiteral("dev-2"), QStringLiteral("iPad Pro"), QStringLiteral("ios"), Ago{0, 9}.from(now), false,
         QStringLiteral("2001:db8:4a1::12"), QStringLiteral("BE")},
        {QStringLiteral("dev-3"), QStringLiteral("Pixel 9"), QStringLiteral("android"), Ago{3}.from(now), false,
         QStringLiteral("203.0.113.77"), QStringLiteral("FR")},
        {QStringLiteral("dev-4"), QStringLiteral("ThinkPad Ubuntu"), QStringLiteral("linux"), Ago{26}.from(now), false,
         QStringLiteral("192.168.1.42"), std::nullopt},
    };
}

QString fakePrompt(const QString& user, const QString& host)
{
    return QStringLiteral("\033[1;32m") + user + QLatin1Char('@') + host + QStringLiteral("\033[0m:\033[1;34m~\033[0m$ ");
}

QStringList fakeLoginBanner(const QString& user, const QString& host, const std::optional<QString>& keptWith)
{
    QStringList lines{
        QStringLiteral("Welcome to Ubuntu 24.04.1 LTS (GNU/Linux 6.8.0-45-generic x86_64)\r\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("  System information as of Mon Sep 21 09:30:12 CEST 2026\r\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("  System load:  0.18               Processes:             214\r\n"),
        QStringLiteral("  Usage of /:   41.2% of 78.62GB   Users logged in:       1\r\n"),
        QStringLiteral("  Memory usage: 37%                IPv4 address for eth0: ") + QString::fromUtf8(hostRows().front().address) +
            QStringLiteral("\r\n"),
        QStringLiteral("  Swap usage:   0%\r\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("3 updates can be applied immediately.\r\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("Last login: Sun Sep 20 22:41:07 2026 from ") + kTailClients[0] + QStringLiteral("\r\n"),
    };
    if (keptWith) {
        lines << QStringLiteral("\033[2mquillmere: ") +
                     (*keptWith == QLatin1String("tmux") ? QStringLiteral("tmux -L quillmere new-session -A -D -s qm-k7m2p9q4w1x8")
                                                         : QStringLiteral("screen -xRR qm-k7m2p9q4w1x8")) +
                     QStringLiteral("\033[0m\r\n");
    }
    lines << fakePrompt(user, host);
    return lines;
}

QString fakeCommandOutput(const QString& line, const QString& user, const QString& host)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
        return QString();
    }
    const QString command = trimmed.split(whitespace).front();
    const auto is = [&](const char* name) { return command == QLatin1String(name); };
    if (is("ls")) {
        return QStringLiteral("backups   compose.yaml  \033[1;34mlogs\033[0m   \033[1;34mreleases\033[0m   \033[1;36mcurrent\033[0m -> "
                              "releases/2026-09-19-1\r\n");
    }
    if (is("pwd")) {
        return QStringLiteral("/home/") + user + QStringLiteral("\r\n");
    }
    if (is("whoami")) {
        return user + QStringLiteral("\r\n");
    }
    if (is("hostname")) {
        return host + QStringLiteral("\r\n");
    }
    if (is("uptime")) {
        return QStringLiteral(" 09:30:12 up 41 days,  3:12,  1 user,  load average: 0.18, 0.22, 0.19\r\n");
    }
    if (is("date")) {
        return QStringLiteral("Mon Sep 21 09:30:12 CEST 2026\r\n");
    }
    if (is("df")) {
        return QStringLiteral("Filesystem      Size  Used Avail Use% Mounted on\r\n/dev/vda1        79G   33G   43G  41% /\r\n"
                              "tmpfs           2.0G     0  2.0G   0% /dev/shm\r\n");
    }
    if (is("free")) {
        return QStringLiteral("               total        used        free      shared  buff/cache   available\r\n"
                              "Mem:            3915        1447         412          38        2056        2183\r\n"
                              "Swap:              0           0           0\r\n");
    }
    if (is("docker")) {
        return QStringLiteral("NAMES          STATUS                  PORTS\r\n"
                              "nginx          Up 41 days (healthy)    0.0.0.0:80->80/tcp, 0.0.0.0:443->443/tcp\r\n"
                              "php-fpm        Up 41 days\r\n"
                              "redis          Up 41 days              127.0.0.1:6379->6379/tcp\r\n");
    }
    if (is("tail")) {
        return tailText();
    }
    if (is("ss") || is("netstat")) {
        return socketsText();
    }
    if (is("cat")) {
        return QStringLiteral("quillmere fake shell: ") + trimmed + QStringLiteral("\r\n");
    }
    if (is("echo")) {
        return trimmed.mid(4).trimmed().remove(QLatin1Char('"')) + QStringLiteral("\r\n");
    }
    if (is("clear")) {
        return QStringLiteral("\033[2J\033[H");
    }
    if (is("exit") || is("logout")) {
        return QStringLiteral("logout\r\n");
    }
    if (is("sudo") || is("apt")) {
        return packageUpdateText();
    }
    return QStringLiteral("-bash: ") + command + QStringLiteral(": command not found\r\n");
}

QStringList fakeHandoffScrollback(const QString& user, const QString& host)
{
    const QString prompt = QStringLiteral("\033[1;32m") + user + QLatin1Char('@') + host +
                           QStringLiteral("\033[0m:\033[1;34m~/app\033[0m$ ");
    return {
        prompt + QStringLiteral("git pull --ff-only\r\n"),
        QStringLiteral("Updating 3f2a9c1..8d41e7b\r\n"),
        QStringLiteral("Fast-forward\r\n"),
        QStringLiteral(" app/Http/Controllers/InvoiceController.php | 42 ++++++-----\r\n"),
        QStringLiteral(" resources/views/invoices/show.blade.php    | 18 ++++--\r\n"),
        QStringLiteral(" 2 files changed, 39 insertions(+), 21 deletions(-)\r\n"),
        prompt + QStringLiteral("php artisan migrate --force\r\n"),
        QStringLiteral("\r\n   INFO  Running migrations.\r\n\r\n"),
        QStringLiteral("  2026_09_20_101500_add_peppol_ids_to_invoices ........... 41ms \033[32mDONE\033[0m\r\n"),
        QStringLiteral("  2026_09_21_083000_create_payment_plans_table ........... 27ms \033[32mDONE\033[0m\r\n\r\n"),
        prompt + QStringLiteral("php artisan queue:work --tries=3 --timeout=90\r\n"),
        QStringLiteral("\r\n   INFO  Processing jobs from the [default] queue.\r\n\r\n"),
        QStringLiteral("  2026-09-21 09:12:03 App\\Jobs\\SendInvoiceMail ............ RUNNING\r\n"),
        QStringLiteral("  2026-09-21 09:12:04 App\\Jobs\\SendInvoiceMail ............ 812ms \033[32mDONE\033[0m\r\n"),
        QStringLiteral("  2026-09-21 09:24:41 App\\Jobs\\SyncPeppolInbox ............ RUNNING\r\n"),
        QStringLiteral("  2026-09-21 09:24:43 App\\Jobs\\SyncPeppolInbox ............ 1.9s \033[32mDONE\033[0m\r\n"),
    };
}

} // namespace qm

// TLS on means the server's certificate is checked: a server whose certificate no trusted
// authority signed is refused as a network failure, never used unchecked.

#include "support/db_servers.h"

#include <QFile>

#include "support/wait.h"

namespace qm::test {
namespace {

// A self-signed certificate and its key in `folder`, made by the server account.
bool makeSelfSigned(const QString& folder, QString& certificate, QString& key, QString& error)
{
    // Both paths are set before openssl runs, so the caller holds them whatever the outcome;
    // `error` is filled only on failure.
    certificate = folder + QStringLiteral("/server.crt");
    key = folder + QStringLiteral("/server.key");
    QProcess openssl;
    // openssl writes its complaints to stderr; merging the channels lets the readAll() below
    // return them as the error text.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    ServerAccount::start(openssl, QStringLiteral("openssl"),
                         {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                          QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate,
                          QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                          QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-days"), QStringLiteral("2")},
                         folder);
    // waitForFinished() is also false when the program never started, so the exit code is looked
    // at only for a process that ran to its end.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        error = QString::fromUtf8(openssl.readAll());
        return false;
    }
    return true;
}

class DbTls : public ::testing::TestWithParam<DbEngine> {};

INSTANTIATE_TEST_SUITE_P(Engines, DbTls, ::testing::Values(DbEngine::postgres, DbEngine::mariadb), engineName);

TEST_P(DbTls, AnUntrustedCertificateIsRefused)
{
    DbServer server(GetParam());
    QString certificate;
    QString key;
    QString error;
    ASSERT_TRUE(ServerAccount::prepareFolder(server.folder()));
    ASSERT_TRUE(makeSelfSigned(server.folder(), certificate, key, error)) << error.toStdString();
    // MariaDB is given the files before it starts; PostgreSQL is switched over by SQL further
    // down, once it is running.
    if (GetParam() == DbEngine::mariadb) {
        server.serveTls(certificate, key);
    }
    ASSERT_TRUE(server.start(error)) << error.toStdString();
    if (GetParam() == DbEngine::postgres) {
        // ALTER SYSTEM cannot run inside a transaction block, so each statement is sent by a call
        // of its own. The reload comes last, to pick up all three settings.
        for (const QString& sql : {QStringLiteral("ALTER SYSTEM SET ssl_cert_file = '%1'").arg(certificate),
                                   QStringLiteral("ALTER SYSTEM SET ssl_key_file = '%1'").arg(key),
                                   QStringLiteral("ALTER SYSTEM SET ssl = on"), QStringLiteral("SELECT pg_reload_conf()")}) {
            ASSERT_TRUE(server.adminSql(sql)) << server.postgres()->errorText().toStdString();
        }
        // pg_reload_conf() only signals the server and returns before the settings apply, so SHOW
        // ssl is polled until it says "on".
        QString on;
        ASSERT_TRUE(waitUntil([&] { return server.adminSql(QStringLiteral("SHOW ssl"), &on) && on == QStringLiteral("on"); }));
    }

    DbOpenParams params = server.params();
    // One of the names in the certificate, so a name mismatch cannot be the cause of the refusal.
    params.host = QStringLiteral("localhost");
    params.tls = true;
    const auto [message, detail] = dbFailureOf(clientFor(GetParam())->open(params));
    EXPECT_EQ(message, QStringLiteral("network"));
    EXPECT_TRUE(detail.value_or(QString()).contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << detail.value_or(QString()).toStdString();

    // The same server without TLS is reachable: it was the check that refused.
    params.tls = false;
    auto plain = server.connect(params);
    EXPECT_FALSE(waitForTask(plain->databases()).isEmpty());
}

} // namespace
} // namespace qm::test

/*
 * The constructor runs the openssl command line to fill a temporary folder, and the accessors
 * parse those files anew on each call. Trust is separate: a scoped object swaps Qt's process-wide
 * default TLS configuration and puts the old one back when destroyed. The suite-level holder ties
 * both to static setup and teardown, so its setUp() must run before server() is called.
 */
#pragma once

// Certificates for HTTPS servers on loopback, made with openssl in a temporary folder.

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {

// A CA and two server certificates for 127.0.0.1: one it signs, one signed by itself.
class TestCertificates {
public:
    // The order counts: signing the leaf needs the CA's certificate and key as well as the
    // request, and the self-signed certificate reuses leaf.key.
    TestCertificates()
    {
        run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key",
             "-out", "ca.pem", "-days", "2", "-subj", "/CN=Quillmere Test CA"});
        // Clients match an IP address against the subjectAltName, and signing a request takes
        // extensions from this file, so the name is given here and not in the request.
        QFile ext(dir.filePath(QStringLiteral("ext")));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "leaf.key", "-out",
             "leaf.csr", "-subj", "/CN=127.0.0.1"});
        run({"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "leaf.pem",
             "-days", "2", "-extfile", "ext"});
        run({"req", "-x509", "-key", "leaf.key", "-out", "self.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1"});
    }

    QSslCertificate ca() const { return read("ca.pem"); }
    QSslConfiguration server(bool signedByCa) const
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(read(signedByCa ? "leaf.pem" : "self.pem"));
        // Both certificates were made with this one key, so it fits whichever was chosen above;
        // the type passed to QSslKey has to match the EC key.
        QFile key(dir.filePath(QStringLiteral("leaf.key")));
        key.open(QIODevice::ReadOnly);
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        return tls;
    }

private:
    // Returns void because gtest's ASSERT macros leave the function with a plain return.
    void run(const QStringList& arguments)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        ASSERT_TRUE(openssl.waitForFinished(30000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    }
    QSslCertificate read(const char* name) const
    {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        file.open(QIODevice::ReadOnly);
        return QSslCertificate(file.readAll());
    }

    // Deleted with its contents when the object goes; configurations already handed out hold
    // parsed data and do not need it.
    QTemporaryDir dir;
};

// Trusts the CA of `certificates` in the default configuration for as long as it lives.
class TrustedTestCa {
public:
    // Only configurations taken from the default after this point trust the CA. Nested instances
    // must end in reverse order, since each restores what it found.
    explicit TrustedTestCa(const TestCertificates& certificates) : saved_(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = saved_;
        trusting.addCaCertificate(certificates.ca());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustedTestCa() { QSslConfiguration::setDefaultConfiguration(saved_); }
    TrustedTestCa(const TrustedTestCa&) = delete;
    TrustedTestCa& operator=(const TrustedTestCa&) = delete;

private:
    QSslConfiguration saved_;
};

// One CA for a whole test suite, trusted from SetUpTestSuite to TearDownTestSuite.
class SuiteTestCa {
public:
    static void setUp()
    {
        certificates_ = new TestCertificates;
        trust_ = new TrustedTestCa(*certificates_);
    }
    static void tearDown()
    {
        // The default configuration is restored before the certificates go, and the cleared
        // pointers let a later suite call setUp() afresh.
        delete trust_;
        delete certificates_;
        trust_ = nullptr;
        certificates_ = nullptr;
    }
    // A server configuration with a certificate the CA signs.
    static QSslConfiguration server() { return certificates_->server(true); }

private:
    static inline TestCertificates* certificates_ = nullptr;
    static inline TrustedTestCa* trust_ = nullptr;
};

} // namespace qm::test

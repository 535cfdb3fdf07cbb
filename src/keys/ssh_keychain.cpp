#include "keys/ssh_keychain.h"

#include "core/crypto/bytes.h"
#include "core/secret_bytes.h"
#include "core/key_type_detail.h"
#include "keys/bcrypt_pbkdf.h"
#include "keys/ssh_wire.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <libssh/libssh.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <utility>

namespace qm {

namespace {

constexpr char kOpensshMagic[] = "openssh-key-v1"; // followed by a NUL byte in the file
constexpr int kOpensshLineWidth = 70;
constexpr int kRsaBits = 4096;

// The key type name at the start of a public key's wire bytes; empty when unreadable.
QString wireKeyType(QByteArrayView wire)
{
    SshWireReader reader(wire);
    const auto type = reader.string();
    return type ? QString::fromLatin1(*type) : QString();
}

// --- OpenSSH private-key file -----------------------------------------------------------------

QString armour(const QByteArray& body, const char* label)
{
    QByteArray base64 = body.toBase64();
    QString text = QStringLiteral("-----BEGIN %1-----\n").arg(QLatin1String(label));
    for (qsizetype i = 0; i < base64.size(); i += kOpensshLineWidth) {
        text += QString::fromLatin1(base64.mid(i, kOpensshLineWidth));
        text += QLatin1Char('\n');
    }
    text += QStringLiteral("-----END %1-----\n").arg(QLatin1String(label));
    wipe(base64);
    return text;
}

// An unencrypted OpenSSH private key file of one key pair, given its private section without
// the padding.
QString opensshFile(QByteArrayView publicWire, QByteArray section)
{
    // The cipher "none" has a block size of 8; the padding bytes count 1, 2, 3, ...
    for (char pad = 1; section.size() % 8 != 0; ++pad) {
        section.append(pad);
    }
    SshWireWriter file;
    file.raw(QByteArrayView(kOpensshMagic, sizeof kOpensshMagic)); // with its NUL byte
    file.string(QByteArrayView("none"));
    file.string(QByteArrayView("none"));
    file.string(QByteArrayView());
    file.u32(1);
    file.string(publicWire);
    file.string(QByteArrayView(section));
    wipe(section);
    QByteArray bytes = file.take();
    QString text = armour(bytes, "OPENSSH PRIVATE KEY");
    wipe(bytes);
    return text;
}

// An unencrypted OpenSSH private key file holding one key pair. `privateFields` is the key's
// type name followed by its private fields, as that type writes them.
QString opensshPrivateKey(QByteArrayView publicWire, QByteArrayView privateFields, const QString& comment)
{
    quint32 check = 0;
    randombytes_buf(&check, sizeof check);

    SshWireWriter section;
    section.u32(check);
    section.u32(check);
    section.raw(privateFields);
    section.string(comment);
    return opensshFile(publicWire, section.take());
}

// How many wire fields follow the type name in an OpenSSH private section, by key type; -1 for
// types this program does not read.
int privateFieldCount(QByteArrayView type)
{
    if (type == "ssh-ed25519") {
        return 2; // public key, secret
    }
    if (type == "ssh-rsa") {
        return 6; // n, e, d, iqmp, p, q
    }
    if (type.startsWith("ecdsa-sha2-")) {
        return 3; // curve, public point, private scalar
    }
    if (type == "ssh-dss") {
        return 5;
    }
    return -1;
}

// The OpenSSL cipher of an encrypted key file's cipher name, for the ciphers OpenSSH writes that
// are read here; null for the others.
const EVP_CIPHER* keyFileCipher(QByteArrayView name)
{
    using Cipher = const EVP_CIPHER* (*)();
    static const std::array<std::pair<QByteArrayView, Cipher>, 6> known{{{"aes128-ctr", EVP_aes_128_ctr},
                                                                         {"aes192-ctr", EVP_aes_192_ctr},
                                                                         {"aes256-ctr", EVP_aes_256_ctr},
                                                                         {"aes128-cbc", EVP_aes_128_cbc},
                                                                         {"aes192-cbc", EVP_aes_192_cbc},
                                                                         {"aes256-cbc", EVP_aes_256_cbc}}};
    for (const auto& [cipher, make] : known) {
        if (cipher == name) {
            return make();
        }
    }
    return nullptr;
}

// --- What a pasted key text is ----------------------------------------------------------------

struct KeyText {
    // The armoured block handed to the SSH library.
    QByteArray block;
    bool encrypted = false;
    bool openssh = false;
    // The key type of an OpenSSH file (readable without the passphrase), or the type a PEM
    // label names ("DSA").
    QString opensshType;
    QString pemType;
    // The comment of an OpenSSH file (of an encrypted one once it is opened).
    QString comment;
    // The parts of an encrypted OpenSSH file: cipher, key derivation salt and rounds, the public
    // key and the sealed private section.
    QByteArray cipher;
    QByteArray salt;
    quint32 rounds = 0;
    QByteArray publicWire;
    QByteArray sealed;

    ~KeyText() { wipe(block); }
};

[[noreturn]] void importFailure(KeyImportError code, const QString& detail)
{
    throw SshKeyImportException(code, detail);
}

QByteArray strictBase64(const QString& body)
{
    QString compact = body;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    QByteArray ascii = compact.toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    wipe(ascii);
    wipe(compact);
    if (!decoded || decoded.decoded.isEmpty()) {
        importFailure(KeyImportError::invalidKey, QStringLiteral("the key text is not valid Base64"));
    }
    return std::move(decoded.decoded);
}

// Reads the OpenSSH container (without decrypting it): whether it is encrypted, the key type and,
// for an unencrypted file, the comment.
void inspectOpenssh(const QString& body, KeyText& key)
{
    QByteArray data = strictBase64(body);
    const auto malformed = [&data]() {
        wipe(data);
        importFailure(KeyImportError::invalidKey, QStringLiteral("malformed OpenSSH private key"));
    };
    SshWireReader reader(data);
    if (!reader.skip(QByteArrayView(kOpensshMagic, sizeof kOpensshMagic))) {
        malformed();
    }
    const auto cipher = reader.string();
    const auto kdf = reader.string();
    const auto kdfOptions = reader.string();
    const auto count = reader.u32();
    if (!cipher || !kdf || !kdfOptions || !count || *count < 1) {
        malformed();
    }
    const auto publicWire = reader.string();
    if (!publicWire) {
        malformed();
    }
    key.opensshType = wireKeyType(*publicWire);
    for (quint32 i = 1; i < *count; ++i) {
        if (!reader.string()) {
            malformed();
        }
    }
    const auto section = reader.string();
    if (!section || !reader.atEnd() || key.opensshType.isEmpty()) {
        malformed();
    }
    key.encrypted = *cipher != "none";
    if (key.encrypted) {
        if (keyFileCipher(*cipher) == nullptr || *kdf != "bcrypt") {
            const QString name = QString::fromLatin1(*cipher);
            wipe(data);
            importFailure(KeyImportError::unsupportedFormat, QStringLiteral("key file cipher ") + name);
        }
        // A damaged container is told apart from a wrong passphrase before anything is decrypted:
        // the key derivation's salt and rounds, and whole cipher blocks.
        SshWireReader options(*kdfOptions);
        const auto salt = options.string();
        const auto rounds = options.u32();
        constexpr qsizetype kAesBlock = 16;
        if (!salt || salt->isEmpty() || !rounds || *rounds == 0 || !options.atEnd() || section->isEmpty()
            || section->size() % kAesBlock != 0) {
            malformed();
        }
        key.cipher = cipher->toByteArray();
        key.salt = salt->toByteArray();
        key.rounds = *rounds;
        key.publicWire = publicWire->toByteArray();
        key.sealed = section->toByteArray();
    } else {
        SshWireReader priv(*section);
        const auto check1 = priv.u32();
        const auto check2 = priv.u32();
        const auto type = priv.string();
        if (!check1 || !check2 || *check1 != *check2 || !type) {
            malformed();
        }
        const int fields = privateFieldCount(*type);
        bool readable = fields >= 0;
        for (int i = 0; readable && i < fields; ++i) {
            readable = priv.string().has_value();
        }
        if (readable) {
            if (const auto comment = priv.string()) {
                key.comment = QString::fromUtf8(*comment);
            }
        }
    }
    wipe(data);
}

// Opens the private section of an encrypted OpenSSH file with the passphrase: its comment (which
// only the sealed part holds) goes to `key`, and `key.block` becomes the same key pair unencrypted,
// for the SSH library. False when the passphrase does not open it.
bool openSealedOpenssh(KeyText& key, const QByteArray& passphrase)
{
    const EVP_CIPHER* cipher = keyFileCipher(key.cipher);
    if (cipher == nullptr) {
        return false;
    }
    const int keyLength = EVP_CIPHER_get_key_length(cipher);
    const int ivLength = EVP_CIPHER_get_iv_length(cipher);
    const std::optional<SecretBytes> derived =
        bcryptPbkdf(passphrase, key.salt, key.rounds, static_cast<std::size_t>(keyLength + ivLength));
    if (!derived) {
        return false;
    }
    QByteArray plain(key.sealed.size(), '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const bool decrypted =
        ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, derived->data(), derived->data() + keyLength) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
        EVP_DecryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(key.sealed.constData()),
                          static_cast<int>(key.sealed.size())) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out + written, &last) == 1;
    SshWireReader section(plain);
    const auto check1 = section.u32();
    const auto check2 = section.u32();
    if (!decrypted || !check1 || !check2 || *check1 != *check2) {
        wipe(plain);
        return false;
    }
    const auto type = section.string();
    const int fields = type ? privateFieldCount(*type) : -1;
    bool readable = fields >= 0;
    for (int i = 0; readable && i < fields; ++i) {
        readable = section.string().has_value();
    }
    const auto comment = readable ? section.string() : std::nullopt;
    if (!comment) {
        wipe(plain);
        importFailure(KeyImportError::invalidKey, QStringLiteral("malformed OpenSSH private key"));
    }
    key.comment = QString::fromUtf8(*comment);
    QString text = opensshFile(key.publicWire, plain.left(section.position()));
    wipe(plain);
    wipe(key.block);
    key.block = text.toUtf8();
    wipe(text);
    return true;
}

// One DER SEQUENCE spanning exactly `der`.
bool wholeDerSequence(const QByteArray& der)
{
    if (der.size() < 2 || static_cast<uchar>(der[0]) != 0x30) {
        return false;
    }
    const auto first = static_cast<uchar>(der[1]);
    qsizetype header = 2;
    qsizetype length = first;
    if (first & 0x80) {
        const int bytes = first & 0x7f;
        if (bytes < 1 || bytes > 4 || der.size() < 2 + bytes) {
            return false;
        }
        length = 0;
        for (int i = 0; i < bytes; ++i) {
            length = (length << 8) | static_cast<uchar>(der[2 + i]);
        }
        header += bytes;
    }
    return header + length == der.size();
}

// An encrypted PEM or PKCS#8 key whose container is whole, so that a failure to open it can only
// be the passphrase: PKCS#8 is one DER structure; a legacy PEM key names its cipher and IV and
// holds whole cipher blocks.
bool encryptedPemIntact(const QString& label, const QString& headers, const QByteArray& der)
{
    if (label == QLatin1String("ENCRYPTED PRIVATE KEY")) {
        return wholeDerSequence(der);
    }
    static const QRegularExpression dekInfo(QStringLiteral("DEK-Info:[ \t]*[A-Za-z0-9-]+,([0-9A-Fa-f]+)"));
    const auto match = dekInfo.match(headers);
    if (!match.hasMatch()) {
        return false;
    }
    const qsizetype block = match.captured(1).size() / 2; // the IV is one cipher block
    return (block == 8 || block == 16) && match.captured(1).size() % 2 == 0 && !der.isEmpty()
           && der.size() % block == 0;
}

// Finds the armoured private key in `text` and what kind it is. Throws SshKeyImportException.
KeyText inspectKeyText(const QString& text)
{
    if (text.startsWith(QLatin1String("PuTTY-User-Key-File-"))) {
        importFailure(KeyImportError::unsupportedFormat, QStringLiteral("PuTTY key file"));
    }
    if (text.startsWith(QLatin1String("---- BEGIN SSH2"))) {
        importFailure(KeyImportError::unsupportedFormat, QStringLiteral("SSH2 key file"));
    }

    static const QRegularExpression beginLine(QStringLiteral("^-----BEGIN ([A-Z0-9 ]+)-----[ \\t]*\\r?$"),
                                              QRegularExpression::MultilineOption);
    const auto begin = beginLine.match(text);
    if (!begin.hasMatch()) {
        importFailure(KeyImportError::invalidKey, QStringLiteral("no private key found"));
    }
    const QString label = begin.captured(1);
    const QString endMarker = QStringLiteral("-----END ") + label + QStringLiteral("-----");
    const qsizetype bodyStart = begin.capturedEnd(0);
    const qsizetype end = text.indexOf(endMarker, bodyStart);
    if (end < 0) {
        importFailure(KeyImportError::invalidKey, QStringLiteral("the key text has no end line"));
    }

    KeyText key;
    QString block = text.mid(begin.capturedStart(0), end + endMarker.size() - begin.capturedStart(0));
    block.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    block += QLatin1Char('\n');
    key.block = block.toUtf8();
    wipe(block);

    // PEM headers (RFC 1421) come first and end at a blank line.
    QString body = text.mid(bodyStart, end - bodyStart);
    QString headers;
    if (body.contains(QLatin1Char(':'))) {
        const qsizetype blank = body.indexOf(QRegularExpression(QStringLiteral("\\n\\s*\\n")));
        if (blank >= 0) {
            headers = body.left(blank);
            body = body.mid(blank);
        }
    }

    if (label == QLatin1String("OPENSSH PRIVATE KEY")) {
        key.openssh = true;
        inspectOpenssh(body, key);
    } else if (label == QLatin1String("RSA PRIVATE KEY") || label == QLatin1String("EC PRIVATE KEY") ||
               label == QLatin1String("DSA PRIVATE KEY") || label == QLatin1String("PRIVATE KEY") ||
               label == QLatin1String("ENCRYPTED PRIVATE KEY")) {
        QByteArray der = strictBase64(body);
        if (label == QLatin1String("DSA PRIVATE KEY")) {
            key.pemType = QStringLiteral("DSA");
        }
        key.encrypted = label == QLatin1String("ENCRYPTED PRIVATE KEY") ||
                        headers.contains(QLatin1String("Proc-Type: 4,ENCRYPTED"));
        const bool intact = !key.encrypted || encryptedPemIntact(label, headers, der);
        wipe(der);
        if (!intact) {
            importFailure(KeyImportError::invalidKey, QStringLiteral("malformed encrypted key"));
        }
    } else if (label.endsWith(QLatin1String("PUBLIC KEY")) || label.endsWith(QLatin1String("CERTIFICATE"))) {
        importFailure(KeyImportError::invalidKey, QStringLiteral("the text holds no private key"));
    } else {
        importFailure(KeyImportError::unsupportedFormat, label);
    }
    wipe(body);
    return key;
}

// --- The SSH library --------------------------------------------------------------------------

struct SshKeyDeleter {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using SshKeyPtr = std::unique_ptr<ssh_key_struct, SshKeyDeleter>;

void ensureLibssh()
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

// Never asks anyone for a passphrase: an encrypted key reaches the library only with one.
int refusePassphrase(const char*, char*, size_t, int, int, void*)
{
    return SSH_ERROR;
}

// The private key in `block`, or null when the library cannot read it.
SshKeyPtr parsePrivateKey(const QByteArray& block, const QByteArray* passphrase)
{
    ensureLibssh();
    ssh_key key = nullptr;
    const int rc = ssh_pki_import_privkey_base64(block.constData(), passphrase ? passphrase->constData() : nullptr,
                                                 refusePassphrase, nullptr, &key);
    if (rc != SSH_OK || key == nullptr) {
        ssh_key_free(key);
        return nullptr;
    }
    return SshKeyPtr(key);
}

// The public key's wire bytes.
QByteArray publicWireOf(ssh_key key)
{
    char* base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK || base64 == nullptr) {
        ssh_string_free_char(base64);
        return {};
    }
    QByteArray wire = QByteArray::fromBase64(QByteArray(base64));
    ssh_string_free_char(base64);
    return wire;
}

// The name a refusal gives a key type: DSA by its usual name, the others (security keys such as
// "sk-ssh-ed25519@openssh.com") by their own, which comes from the file: only the characters a
// type name has, and not without end.
QString shownKeyType(const QString& type)
{
    if (type == QLatin1String("ssh-dss")) {
        return QStringLiteral("DSA");
    }
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9@._+-]"));
    QString shown = type.left(64);
    shown.remove(other);
    return shown.isEmpty() ? QStringLiteral("unknown") : shown;
}

// Hands OpenSSL the passphrase, and never lets it ask on a terminal.
int pemPassphrase(char* buffer, int size, int, void* user)
{
    const auto* secret = static_cast<const QByteArray*>(user);
    if (secret == nullptr || secret->size() > size) {
        return -1;
    }
    std::copy(secret->begin(), secret->end(), buffer);
    return static_cast<int>(secret->size());
}

// The refusal's detail for a PEM or PKCS#8 key that OpenSSL reads but the SSH library does not
// take (a DSA key, or an Ed25519 key in the PKCS#8 container that OpenSSL writes), or none.
std::optional<QString> unusedPemKeyDetail(const QByteArray& block, const QByteArray* passphrase)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(block.constData(), static_cast<int>(block.size())),
                                                  &BIO_free);
    if (!bio) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, pemPassphrase, const_cast<QByteArray*>(passphrase)), &EVP_PKEY_free);
    ERR_clear_error();
    if (!key) {
        return std::nullopt;
    }
    switch (EVP_PKEY_get_base_id(key.get())) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_EC:
        // Types the library reads: this one it could not, for another reason.
        return std::nullopt;
    case EVP_PKEY_DSA:
        return unsupportedKeyTypeDetail(QStringLiteral("DSA"));
    case EVP_PKEY_ED25519:
        // The type is one used here: only its container is not read.
        return pkcs8Ed25519Detail();
    default:
        break;
    }
    const char* name = EVP_PKEY_get0_type_name(key.get());
    return unsupportedKeyTypeDetail(name != nullptr ? QString::fromLatin1(name) : QStringLiteral("unknown"));
}

// An OpenSSH certificate ("…-cert-v01@openssh.com AAAA…", as in a -cert.pub file) or an X.509
// certificate block.
bool holdsCertificate(const QString& text)
{
    static const QRegularExpression openssh(QStringLiteral("(^|\\s)[A-Za-z0-9.@-]+-cert-v0[01]@openssh\\.com\\s+AAAA"));
    return openssh.match(text).hasMatch() || text.contains(QLatin1String("-----BEGIN CERTIFICATE-----"));
}

std::optional<SshKeyAlgorithm> algorithmOfType(const QString& type)
{
    if (type == QLatin1String("ssh-ed25519")) {
        return SshKeyAlgorithm::ed25519;
    }
    if (type == QLatin1String("ssh-rsa")) {
        return SshKeyAlgorithm::rsa;
    }
    if (type.startsWith(QLatin1String("ecdsa-"))) {
        return SshKeyAlgorithm::ecdsa;
    }
    return std::nullopt;
}

// --- Generation -------------------------------------------------------------------------------

[[noreturn]] void keygenFailure(const QString& detail)
{
    throw SshKeyGenerationException(KeyGenerationError::keygenFailed, detail);
}

SshKeyMaterial generateEd25519(const QString& comment)
{
    ensureSodium();
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    // libsodium's secret key is the 32-byte seed followed by the public key: the 64-byte secret
    // that OpenSSH stores.
    SecretBytes secret(crypto_sign_SECRETKEYBYTES);
    if (crypto_sign_keypair(publicKey.data(), secret.data()) != 0) {
        keygenFailure(QStringLiteral("ed25519 key pair"));
    }
    const QByteArrayView publicView(publicKey.data(), qsizetype(publicKey.size()));

    SshWireWriter wire;
    wire.string(QByteArrayView("ssh-ed25519"));
    wire.string(publicView);

    SshWireWriter fields;
    fields.string(QByteArrayView("ssh-ed25519"));
    fields.string(publicView);
    fields.string(byteView(secret));
    secret.clear();

    SshKeyMaterial material;
    material.algorithm = SshKeyAlgorithm::ed25519;
    material.privateKey = opensshPrivateKey(wire.bytes(), fields.bytes(), comment);
    material.publicKey = SshKeychain::publicLine(QStringLiteral("ssh-ed25519"), wire.bytes(), comment);
    material.fingerprintSha256 = SshKeychain::fingerprintOfWireKey(wire.bytes());
    material.comment = comment;
    return material;
}

struct BnDeleter {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;

// Runs on the worker: a new RSA-4096 key (public exponent 65537) as an OpenSSH private key file.
// Returns an empty text on failure.
QString rsaPrivateKeyText(const QString& comment)
{
    struct PkeyDeleter {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct CtxDeleter {
        void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
    };
    struct BnCtxDeleter {
        void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
    };

    std::unique_ptr<EVP_PKEY_CTX, CtxDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    BnPtr exponent(BN_new());
    if (!ctx || !exponent || EVP_PKEY_keygen_init(ctx.get()) <= 0 || BN_set_word(exponent.get(), RSA_F4) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kRsaBits) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0) {
        return {};
    }
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &raw) <= 0) {
        return {};
    }
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(raw);

    const auto param = [&key](const char* name) {
        BIGNUM* value = nullptr;
        EVP_PKEY_get_bn_param(key.get(), name, &value);
        return BnPtr(value);
    };
    const BnPtr n = param(OSSL_PKEY_PARAM_RSA_N);
    const BnPtr e = param(OSSL_PKEY_PARAM_RSA_E);
    const BnPtr d = param(OSSL_PKEY_PARAM_RSA_D);
    const BnPtr p = param(OSSL_PKEY_PARAM_RSA_FACTOR1);
    const BnPtr q = param(OSSL_PKEY_PARAM_RSA_FACTOR2);
    std::unique_ptr<BN_CTX, BnCtxDeleter> bnCtx(BN_CTX_secure_new());
    if (!n || !e || !d || !p || !q || !bnCtx) {
        return {};
    }
    // OpenSSH stores iqmp = q^-1 mod p for the p and q it is given.
    const BnPtr iqmp(BN_mod_inverse(nullptr, q.get(), p.get(), bnCtx.get()));
    if (!iqmp) {
        return {};
    }

    SshWireWriter wire;
    wire.string(QByteArrayView("ssh-rsa"));
    wire.mpint(e.get());
    wire.mpint(n.get());

    SshWireWriter fields;
    fields.string(QByteArrayView("ssh-rsa"));
    fields.mpint(n.get());
    fields.mpint(e.get());
    fields.mpint(d.get());
    fields.mpint(iqmp.get());
    fields.mpint(p.get());
    fields.mpint(q.get());
    return opensshPrivateKey(wire.bytes(), fields.bytes(), comment);
}

QCoro::Task<SshKeyMaterial> generateRsa(QString comment)
{
    // The job is a named variable and its result comes back through a shared slot: GCC 12
    // destroys a capturing lambda written inside a co_await expression twice.
    auto text = std::make_shared<QString>();
    QFuture<void> job = QtConcurrent::run([comment, text] {
        *text = rsaPrivateKeyText(comment);
        // The pool thread stays parked after this; OpenSSL's per-thread random generator would
        // otherwise live until the thread exits, which may race the end of the process.
        OPENSSL_thread_stop();
    });
    co_await job;
    if (text->isEmpty()) {
        keygenFailure(QStringLiteral("rsa key pair"));
    }

    // Read back through the SSH library: the public key comes from the file that will be stored.
    QByteArray block = text->toUtf8();
    const SshKeyPtr key = parsePrivateKey(block, nullptr);
    wipe(block);
    const QByteArray wire = key ? publicWireOf(key.get()) : QByteArray();
    if (wire.isEmpty()) {
        wipe(*text);
        keygenFailure(QStringLiteral("rsa key pair unreadable"));
    }

    SshKeyMaterial material;
    material.algorithm = SshKeyAlgorithm::rsa;
    material.privateKey = std::move(*text);
    material.publicKey = SshKeychain::publicLine(QStringLiteral("ssh-rsa"), wire, comment);
    material.fingerprintSha256 = SshKeychain::fingerprintOfWireKey(wire);
    material.comment = comment;
    co_return material;
}

} // namespace

QString SshKeyMaterial::toString() const
{
    return QStringLiteral("SshKeyMaterial(") + enumNameQ(algorithm) + QStringLiteral(", ") + fingerprintSha256 +
           QLatin1Char(')');
}

QCoro::Task<SshKeyMaterial> SshKeychain::generate(SshKeyAlgorithm algorithm, QString comment)
{
    switch (algorithm) {
    case SshKeyAlgorithm::ed25519:
        co_return generateEd25519(comment);
    case SshKeyAlgorithm::rsa: {
        // Named result: GCC 12 leaks the inner frame of `co_return co_await`.
        SshKeyMaterial material = co_await generateRsa(std::move(comment));
        co_return material;
    }
    case SshKeyAlgorithm::ecdsa:
        break;
    }
    throw SshKeyGenerationException(KeyGenerationError::unsupportedAlgorithm,
                                    QStringLiteral("ecdsa generation is not offered in v1"));
}

SshKeyMaterial SshKeychain::import(const QString& comment, const QString& privateKey,
                                   const std::optional<QString>& passphrase)
{
    QString normalized = privateKey.trimmed() + QLatin1Char('\n');
    KeyText key = inspectKeyText(normalized);
    // The key would come in and its certificate be lost: said rather than dropped.
    if (holdsCertificate(normalized)) {
        wipe(normalized);
        importFailure(KeyImportError::unsupportedFormat, certificateDetail());
    }
    // The type is readable without the passphrase (an OpenSSH file's public part, a PEM label):
    // a type not used here is refused before a passphrase is asked for.
    if (key.openssh && !algorithmOfType(key.opensshType)) {
        wipe(normalized);
        importFailure(KeyImportError::unsupportedFormat, unsupportedKeyTypeDetail(shownKeyType(key.opensshType)));
    }
    if (!key.pemType.isEmpty()) {
        wipe(normalized);
        importFailure(KeyImportError::unsupportedFormat, unsupportedKeyTypeDetail(key.pemType));
    }

    const bool havePassphrase = passphrase.has_value() && !passphrase->isEmpty();
    if (key.encrypted && !havePassphrase) {
        wipe(normalized);
        importFailure(KeyImportError::passphraseRequired, QStringLiteral("the key is encrypted"));
    }

    QByteArray secret = key.encrypted ? passphrase->toUtf8() : QByteArray();
    // An encrypted OpenSSH file is opened here, so that its comment is read too; the library
    // then reads it unencrypted.
    const bool sealedOpenssh = key.openssh && key.encrypted;
    if (sealedOpenssh && !openSealedOpenssh(key, secret)) {
        wipe(secret);
        wipe(normalized);
        importFailure(KeyImportError::wrongPassphrase, QStringLiteral("the passphrase does not open the key"));
    }
    const bool libraryDecrypts = key.encrypted && !sealedOpenssh;
    const SshKeyPtr parsed = parsePrivateKey(key.block, libraryDecrypts ? &secret : nullptr);
    const QByteArray wire = parsed ? publicWireOf(parsed.get()) : QByteArray();
    const QString type = wireKeyType(wire);
    // Read whole but of a type the library cannot use (it may still hand back a key without a
    // public half): say which type, not that the text is no key.
    const std::optional<QString> unusedDetail =
        type.isEmpty() && !key.openssh ? unusedPemKeyDetail(key.block, libraryDecrypts ? &secret : nullptr)
                                       : std::nullopt;
    wipe(secret);
    if (unusedDetail) {
        wipe(normalized);
        importFailure(KeyImportError::unsupportedFormat, *unusedDetail);
    }
    if (!parsed) {
        wipe(normalized);
        if (libraryDecrypts) {
            importFailure(KeyImportError::wrongPassphrase, QStringLiteral("the passphrase does not open the key"));
        }
        importFailure(KeyImportError::invalidKey, QStringLiteral("the key could not be read"));
    }

    const auto algorithm = algorithmOfType(type);
    if (!algorithm) {
        wipe(normalized);
        importFailure(KeyImportError::unsupportedFormat,
                      type.isEmpty() ? QStringLiteral("unknown key type") : unsupportedKeyTypeDetail(shownKeyType(type)));
    }

    SshKeyMaterial material;
    material.algorithm = *algorithm;
    material.privateKey = std::move(normalized);
    material.comment = key.comment.isEmpty() ? comment : key.comment;
    material.publicKey = publicLine(type, wire, material.comment);
    material.fingerprintSha256 = fingerprintOfWireKey(wire);
    if (key.encrypted) {
        material.passphrase = passphrase;
    }
    return material;
}

QString SshKeychain::publicLine(const QString& keyType, QByteArrayView wire, const QString& comment)
{
    QString line = keyType + QLatin1Char(' ') + QString::fromLatin1(wire.toByteArray().toBase64());
    if (!comment.isEmpty()) {
        line += QLatin1Char(' ') + comment;
    }
    return line;
}

QString SshKeychain::fingerprintOfWireKey(QByteArrayView wire)
{
    QByteArray digest = QCryptographicHash::hash(wire, QCryptographicHash::Sha256).toBase64();
    digest.replace("=", "");
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}

QString SshKeychain::fingerprintOfPublicLine(const QString& line)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = line.trimmed().split(spaces, Qt::SkipEmptyParts);
    if (words.size() < 2) {
        importFailure(KeyImportError::invalidKey, QStringLiteral("public key line"));
    }
    const auto decoded = QByteArray::fromBase64Encoding(words.at(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        importFailure(KeyImportError::invalidKey, QStringLiteral("public key line"));
    }
    return fingerprintOfWireKey(decoded.decoded);
}

} // namespace qm

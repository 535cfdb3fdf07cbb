/*
 * Turns private key text into a signing key that produces SSH wire-format signatures. parse()
 * hands the text to pairOf, which finds the armoured block and sends it either to the OpenSSH body
 * reader or to OpenSSL's PEM reader; an encrypted OpenSSH file takes a detour through libssh and
 * comes back through pairOf once more. Each route ends in one EVP_PKEY, from which publicOf
 * derives the key type and public blob. sign() later picks digest and encoding by that stored key
 * type. Failures travel as null pointers or empty optionals, without a reason attached.
 */
#include "keys/ssh_signing_key.h"

#include "core/crypto/bytes.h"
#include "keys/ssh_wire.h"

#include <QRegularExpression>

#include <libssh/libssh.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/pem.h>

#include <cstring>
#include <mutex>

namespace qm {

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct BnDeleter {
    // BN_clear_free overwrites the number before releasing it, which matters because d, p, q and
    // the values derived from them are held through this deleter.
    void operator()(BIGNUM* value) const { BN_clear_free(value); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;

// Ties together the SSH name of a curve, OpenSSL's group name for it and the digest its signatures
// use. A curve absent from the table can be neither read from an OpenSSH body nor served from PEM.
struct Curve {
    const char* sshName;   // "nistp256"
    const char* groupName; // OpenSSL's name
    const char* digest;
};
constexpr Curve kCurves[] = {
    {"nistp256", "prime256v1", "SHA256"},
    {"nistp384", "secp384r1", "SHA384"},
    {"nistp521", "secp521r1", "SHA512"},
};

const Curve* curveBySsh(QByteArrayView name)
{
    for (const Curve& curve : kCurves) {
        if (name == QByteArrayView(curve.sshName)) {
            return &curve;
        }
    }
    return nullptr;
}

// Goes from a finished key back to its table row by OpenSSL's group name, so it works the same for
// keys from PEM and from an OpenSSH body. Null when the key has no group name or its curve is not
// in the table.
const Curve* curveOf(EVP_PKEY* key)
{
    char name[64] = {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) != 1) {
        return nullptr;
    }
    for (const Curve& curve : kCurves) {
        if (std::strcmp(name, curve.groupName) == 0) {
            return &curve;
        }
    }
    return nullptr;
}

// Builds a key pair from the parameters gathered in the builder. The builder stays the caller's to
// free, and the values pushed into it must still be alive here, since OSSL_PARAM_BLD_to_param is
// what copies them. A null result is the only sign of failure.
PkeyPtr fromParams(const char* algorithm, OSSL_PARAM_BLD* builder)
{
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr);
    EVP_PKEY* key = nullptr;
    if (params && ctx && EVP_PKEY_fromdata_init(ctx) == 1) {
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params);
    }
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    return PkeyPtr(key);
}

// Reads one length-prefixed big-endian number as unsigned, so the zero byte that SSH puts before a
// high bit does no harm: 00 80 gives 128. An empty string gives the number zero, while null means
// the reader had no complete field left.
BnPtr readMpint(SshWireReader& reader)
{
    const auto value = reader.string();
    if (!value) {
        return nullptr;
    }
    return BnPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(value->data()), int(value->size()), nullptr));
}

PkeyPtr rsaKey(SshWireReader& reader)
{
    // The reads must keep this order, n, e, d, iqmp, p, q, because the fields carry no names; a
    // swap would still parse but fill the wrong parameters.
    BnPtr n = readMpint(reader);
    BnPtr e = readMpint(reader);
    BnPtr d = readMpint(reader);
    BnPtr iqmp = readMpint(reader);
    BnPtr p = readMpint(reader);
    BnPtr q = readMpint(reader);
    if (!n || !e || !d || !iqmp || !p || !q) {
        return nullptr;
    }
    // The file holds no CRT exponents; the cryptography library wants them.
    BnPtr dmp1(BN_new());
    BnPtr dmq1(BN_new());
    BnPtr p1(BN_dup(p.get()));
    BnPtr q1(BN_dup(q.get()));
    BN_CTX* bn = BN_CTX_new();
    // The exponents are d mod (p-1) and d mod (q-1). With p = 11, q = 3 and d = 7 they are 7 mod
    // 10 = 7 and 7 mod 2 = 1. The subtraction works on copies because p and q themselves are
    // pushed below.
    const bool derived = bn && dmp1 && dmq1 && p1 && q1 && BN_sub_word(p1.get(), 1) && BN_sub_word(q1.get(), 1)
                         && BN_mod(dmp1.get(), d.get(), p1.get(), bn) && BN_mod(dmq1.get(), d.get(), q1.get(), bn);
    BN_CTX_free(bn);
    if (!derived) {
        return nullptr;
    }
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    PkeyPtr key;
    if (builder && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n.get())
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e.get())
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_D, d.get())
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_FACTOR1, p.get())
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_FACTOR2, q.get())
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get())
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get())
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get())) {
        key = fromParams("RSA", builder);
    }
    OSSL_PARAM_BLD_free(builder);
    return key;
}

PkeyPtr ecdsaKey(SshWireReader& reader)
{
    // Field order is curve name, public point, private scalar. The name is looked up only after
    // all three reads, so an unknown curve and a truncated field end in the same null.
    const auto curveName = reader.string();
    const auto point = reader.string();
    BnPtr d = readMpint(reader);
    const Curve* curve = curveName ? curveBySsh(*curveName) : nullptr;
    if (!curve || !point || !d) {
        return nullptr;
    }
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    PkeyPtr key;
    if (builder && OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, curve->groupName, 0)
        && OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point->data(), size_t(point->size()))
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, d.get())) {
        key = fromParams("EC", builder);
    }
    OSSL_PARAM_BLD_free(builder);
    return key;
}

// The key pair of an unencrypted OpenSSH private-key file, from its Base64-decoded body.
PkeyPtr fromOpensshBody(QByteArrayView data, bool* encrypted)
{
    static constexpr char kMagic[] = "openssh-key-v1"; // with its NUL byte
    SshWireReader reader(data);
    // sizeof counts the terminating NUL, so 15 bytes are matched and skipped, not 14.
    if (!reader.skip(QByteArrayView(kMagic, sizeof kMagic))) {
        return nullptr;
    }
    const auto cipher = reader.string();
    const auto kdf = reader.string();
    const auto kdfOptions = reader.string();
    const auto count = reader.u32();
    // Only files with exactly one key are accepted. The last reader.string() steps over the public
    // key blob; without it the next read would take that blob for the private section.
    if (!cipher || !kdf || !kdfOptions || !count || *count != 1 || !reader.string()) {
        return nullptr;
    }
    // Tells the caller that the file is well formed so far but encrypted, which is what sets off
    // the libssh detour. Every other null leaves the flag untouched.
    if (*cipher != "none") {
        *encrypted = true;
        return nullptr;
    }
    const auto section = reader.string();
    if (!section) {
        return nullptr;
    }
    SshWireReader priv(*section);
    const auto check1 = priv.u32();
    const auto check2 = priv.u32();
    const auto type = priv.string();
    // The writer stores the same random number twice at the head of the private section, so a
    // mismatch means the bytes are damaged.
    if (!check1 || !check2 || *check1 != *check2 || !type) {
        return nullptr;
    }
    if (*type == "ssh-ed25519") {
        const auto publicKey = priv.string();
        const auto secret = priv.string();
        // The 64 bytes are the 32-byte seed followed by the 32-byte public key. OpenSSL takes the
        // seed alone and computes the public half itself, hence the length 32 below.
        if (!publicKey || !secret || secret->size() != 64) {
            return nullptr;
        }
        return PkeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                    reinterpret_cast<const unsigned char*>(secret->data()), 32));
    }
    if (*type == "ssh-rsa") {
        return rsaKey(priv);
    }
    if (type->startsWith("ecdsa-sha2-")) {
        return ecdsaKey(priv);
    }
    return nullptr;
}

// Called by OpenSSL when a PEM block is encrypted. Returning -1 makes the read fail, both when no
// passphrase was given and when it does not fit the buffer; it is never cut short. The copy has no
// terminating NUL, as the length is returned.
int passphraseCallback(char* buffer, int size, int, void* user)
{
    const auto* passphrase = static_cast<const QByteArray*>(user);
    if (!passphrase || passphrase->size() > size) {
        return -1;
    }
    std::memcpy(buffer, passphrase->constData(), size_t(passphrase->size()));
    return int(passphrase->size());
}

PkeyPtr fromPem(const QByteArray& block, const std::optional<QString>& passphrase)
{
    BIO* bio = BIO_new_mem_buf(block.constData(), int(block.size()));
    if (!bio) {
        return nullptr;
    }
    QByteArray secret = passphrase ? passphrase->toUtf8() : QByteArray();
    // Passing a callback even without a passphrase keeps OpenSSL from falling back to its default,
    // which would prompt on the terminal.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, &passphraseCallback, passphrase ? &secret : nullptr);
    BIO_free(bio);
    zeroBytes(&secret);
    return PkeyPtr(key);
}

// Given to libssh so that an encrypted key without a passphrase fails at once instead of waiting
// for input.
int refusePassphrase(const char*, char*, size_t, int, int, void*)
{
    return SSH_ERROR;
}

// An encrypted OpenSSH file: the SSH library opens it and writes it out again without a
// passphrase, in a form read above.
QByteArray decryptedByLibrary(const QByteArray& block, const std::optional<QString>& passphrase)
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
    QByteArray secret = passphrase ? passphrase->toUtf8() : QByteArray();
    ssh_key key = nullptr;
    const int rc = ssh_pki_import_privkey_base64(block.constData(), passphrase ? secret.constData() : nullptr,
                                                 refusePassphrase, nullptr, &key);
    zeroBytes(&secret);
    QByteArray plain;
    char* text = nullptr;
    // The null passphrase makes the export unencrypted. The text is copied into plain first and
    // then overwritten, while its length can still be measured, before being freed below. Any
    // failure leaves plain empty.
    if (rc == SSH_OK && key && ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) == SSH_OK && text) {
        plain = QByteArray(text);
        std::memset(text, 0, std::strlen(text));
    }
    ssh_string_free_char(text);
    ssh_key_free(key);
    return plain;
}

struct Armour {
    QString label;
    QByteArray block; // the whole armoured text, line feeds only
    QString body;     // between the lines, headers included
};

// Finds the first BEGIN line and the END line with the same label, ignoring text around them.
// "BEGIN EC PRIVATE KEY" is closed only by "END EC PRIVATE KEY"; without such a line there is no
// result.
std::optional<Armour> armourOf(const QString& text)
{
    static const QRegularExpression begin(QStringLiteral("-----BEGIN ([A-Z0-9 ]+)-----"));
    const auto match = begin.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString label = match.captured(1);
    const QString endLine = QStringLiteral("-----END ") + label + QStringLiteral("-----");
    const qsizetype end = text.indexOf(endLine, match.capturedEnd(0));
    if (end < 0) {
        return std::nullopt;
    }
    QString block = text.mid(match.capturedStart(0), end + endLine.size() - match.capturedStart(0));
    block.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    block += QLatin1Char('\n');
    Armour armour{label, block.toUtf8(), text.mid(match.capturedEnd(0), end - match.capturedEnd(0))};
    block.fill(QLatin1Char(' '));
    return armour;
}

// Does the whole reading of a key text. depth is 0 for the user's text and 1 for text that libssh
// has already decrypted.
PkeyPtr pairOf(const QString& text, const std::optional<QString>& passphrase, int depth)
{
    std::optional<Armour> armour = armourOf(text);
    if (!armour) {
        return nullptr;
    }
    PkeyPtr key;
    if (armour->label == QLatin1String("OPENSSH PRIVATE KEY")) {
        QString compact = armour->body;
        // Strict decoding below would stop at a line break, so all whitespace goes first. That
        // also removes the carriage returns, which armourOf strips only from block.
        compact.remove(QRegularExpression(QStringLiteral("\\s")));
        QByteArray ascii = compact.toLatin1();
        auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
        bool encrypted = false;
        if (decoded) {
            key = fromOpensshBody(decoded.decoded, &encrypted);
            zeroBytes(&decoded.decoded);
        }
        zeroBytes(&ascii);
        compact.fill(QLatin1Char(' '));
        // The depth test limits the detour to one round: if the exported text still counted as
        // encrypted, the second call would return null instead of recursing again.
        if (encrypted && depth == 0) {
            QByteArray plain = decryptedByLibrary(armour->block, passphrase);
            if (!plain.isEmpty()) {
                QString plainText = QString::fromLatin1(plain);
                key = pairOf(plainText, std::nullopt, depth + 1);
                plainText.fill(QLatin1Char(' '));
                zeroBytes(&plain);
            }
        }
    } else {
        key = fromPem(armour->block, passphrase);
    }
    // Reached on every path once the armour was found, so the key text held in it is overwritten
    // whether or not a key came out.
    zeroBytes(&armour->block);
    armour->body.fill(QLatin1Char(' '));
    return key;
}

BnPtr bnParam(EVP_PKEY* key, const char* name)
{
    BIGNUM* value = nullptr;
    EVP_PKEY_get_bn_param(key, name, &value);
    return BnPtr(value);
}

// The key type and public blob of a key pair; an empty type for kinds this agent cannot serve.
std::pair<QString, QByteArray> publicOf(EVP_PKEY* key)
{
    SshWireWriter blob;
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_ED25519: {
        unsigned char raw[32];
        size_t length = sizeof raw;
        if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != 32) {
            return {};
        }
        blob.string(QByteArrayView("ssh-ed25519"));
        blob.string(QByteArrayView(reinterpret_cast<const char*>(raw), 32));
        return {QStringLiteral("ssh-ed25519"), blob.take()};
    }
    case EVP_PKEY_RSA: {
        BnPtr n = bnParam(key, OSSL_PKEY_PARAM_RSA_N);
        BnPtr e = bnParam(key, OSSL_PKEY_PARAM_RSA_E);
        if (!n || !e) {
            return {};
        }
        blob.string(QByteArrayView("ssh-rsa"));
        // The public blob puts e before n, the reverse of the private section read by rsaKey.
        blob.mpint(e.get());
        blob.mpint(n.get());
        return {QStringLiteral("ssh-rsa"), blob.take()};
    }
    case EVP_PKEY_EC: {
        const Curve* curve = curveOf(key);
        if (!curve) {
            return {};
        }
        // The SSH blob carries the point as 04, X, Y, but a key read from PEM may be set to the
        // compressed form. The largest case, nistp521, takes 1 + 2 * 66 = 133 bytes and fits the
        // buffer.
        EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed");
        unsigned char point[160];
        size_t length = 0;
        if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1) {
            return {};
        }
        const QByteArray type = QByteArray("ecdsa-sha2-") + curve->sshName;
        blob.string(QByteArrayView(type));
        blob.string(QByteArrayView(curve->sshName));
        blob.string(QByteArrayView(reinterpret_cast<const char*>(point), qsizetype(length)));
        return {QString::fromLatin1(type), blob.take()};
    }
    default:
        return {};
    }
}

// Signs in one shot, since Ed25519 cannot be fed data piecemeal; for it digest must be null. The
// first EVP_DigestSign call only asks for the size, the second signs.
std::optional<QByteArray> digestSign(EVP_PKEY* key, const char* digest, QByteArrayView data)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::optional<QByteArray> signature;
    size_t length = 0;
    const auto* input = reinterpret_cast<const unsigned char*>(data.data());
    if (ctx && EVP_DigestSignInit_ex(ctx, nullptr, digest, nullptr, nullptr, key, nullptr) == 1
        && EVP_DigestSign(ctx, nullptr, &length, input, size_t(data.size())) == 1) {
        QByteArray bytes(qsizetype(length), '\0');
        if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(bytes.data()), &length, input, size_t(data.size()))
            == 1) {
            // The size asked for is an upper bound. A DER signature on nistp256 may reserve 72
            // bytes and use 70, and the spare bytes must not be sent.
            bytes.truncate(qsizetype(length));
            signature = bytes;
        }
    }
    EVP_MD_CTX_free(ctx);
    return signature;
}

} // namespace

struct SshSigningKey::Key {
    PkeyPtr pkey;
};

SshSigningKey::SshSigningKey(std::unique_ptr<Key> key, QString keyType, QByteArray publicBlob)
    : key_(std::move(key)), keyType_(std::move(keyType)), publicBlob_(std::move(publicBlob))
{
}

// Defaulted here, where Key is a complete type, so that destroying key_ can release the EVP_PKEY.
SshSigningKey::~SshSigningKey() = default;

std::unique_ptr<SshSigningKey> SshSigningKey::parse(const QString& privateKeyText,
                                                    const std::optional<QString>& passphrase)
{
    PkeyPtr pkey = pairOf(privateKeyText, passphrase, 0);
    if (!pkey) {
        return nullptr;
    }
    // Runs while pkey is still owned here. A key that OpenSSL can read but publicOf has no blob
    // for, such as one on another curve, is turned away at this point.
    auto [type, blob] = publicOf(pkey.get());
    if (type.isEmpty()) {
        return nullptr;
    }
    auto key = std::make_unique<Key>();
    key->pkey = std::move(pkey);
    return std::unique_ptr<SshSigningKey>(new SshSigningKey(std::move(key), std::move(type), std::move(blob)));
}

std::optional<QByteArray> SshSigningKey::sign(QByteArrayView data, quint32 flags) const
{
    EVP_PKEY* pkey = key_->pkey.get();
    SshWireWriter out;
    if (keyType_ == QLatin1String("ssh-ed25519")) {
        const auto signature = digestSign(pkey, nullptr, data);
        if (!signature) {
            return std::nullopt;
        }
        out.string(QByteArrayView("ssh-ed25519"));
        out.string(QByteArrayView(*signature));
        return out.take();
    }
    if (keyType_ == QLatin1String("ssh-rsa")) {
        // The flags choose the hash for RSA only, and SHA-512 wins when both bits are set. The
        // name written into the signature follows the hash, while the key type stays "ssh-rsa".
        // The two conditional chains must stay in step, or the name would not match the digest.
        const char* algorithm = (flags & kRsaSha2_512) ? "rsa-sha2-512" : (flags & kRsaSha2_256) ? "rsa-sha2-256" : "ssh-rsa";
        const char* digest = (flags & kRsaSha2_512) ? "SHA512" : (flags & kRsaSha2_256) ? "SHA256" : "SHA1";
        const auto signature = digestSign(pkey, digest, data);
        if (!signature) {
            return std::nullopt;
        }
        out.string(QByteArrayView(algorithm));
        out.string(QByteArrayView(*signature));
        return out.take();
    }
    const Curve* curve = curveOf(pkey);
    const auto der = curve ? digestSign(pkey, curve->digest, data) : std::nullopt;
    if (!der) {
        return std::nullopt;
    }
    // OpenSSL returns ECDSA signatures as DER, whereas SSH wants r and s as two mpints wrapped in
    // a string, so the signature is taken apart and rewritten. d2i_ECDSA_SIG moves the pointer it
    // is given, hence the separate cursor.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der->constData());
    ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &cursor, long(der->size()));
    if (!parsed) {
        return std::nullopt;
    }
    SshWireWriter inner;
    // r and s are borrowed from parsed, so both must be written before it is freed.
    inner.mpint(ECDSA_SIG_get0_r(parsed));
    inner.mpint(ECDSA_SIG_get0_s(parsed));
    ECDSA_SIG_free(parsed);
    out.string(QByteArrayView(keyType_.toLatin1()));
    out.string(QByteArrayView(inner.take()));
    return out.take();
}

} // namespace qm

/*
 * Turns a password into two 32-byte keys, and any secret into labelled subkeys. deriveMasterKeys
 * runs the chain: the password is normalised to UTF-8, hashed once by Argon2id on a pool thread,
 * and the result is expanded by HKDF under two labels. Cost parameters read from JSON are checked
 * against upper limits there, and again before hashing. Bad parameters and Argon2 errors surface
 * as KdfException, failures in ICU or OpenSSL as std::runtime_error.
 */
#include "core/crypto/kdf.h"

#include "core/crypto/bytes.h"
#include "core/crypto/json_numbers.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <argon2.h>
#include <sys/mman.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <memory>
#include <stdexcept>

namespace qm {

// --- KdfException ----------------------------------------------------------------------------

KdfException KdfException::unsupported(const QString& algo)
{
    return KdfException(QStringLiteral("unsupported_kdf"), QStringLiteral("unsupported kdf ") + algo);
}

// --- KdfParams -------------------------------------------------------------------------------

Json KdfParams::toJson() const
{
    Json json = Json::object();
    json["algo"] = algo;
    json["m"] = m;
    json["t"] = t;
    json["p"] = p;
    return json;
}

// Only m and t are required. An absent or null algo or p leaves the default of KdfParams in place,
// while a present value of the wrong type is refused. The algorithm name is not checked here;
// argon2id does that.
KdfParams KdfParams::fromJson(const Json& json)
{
    const auto invalid = [] {
        return KdfException(QStringLiteral("invalid_kdf_params"), QStringLiteral("kdf parameters need numbers m and t"));
    };
    if (!json.is_object()) {
        throw invalid();
    }
    KdfParams params;
    const auto algo = json.find("algo");
    if (algo != json.end() && !algo->is_null()) {
        if (!algo->is_string()) {
            throw KdfException(QStringLiteral("invalid_kdf_params"), QStringLiteral("kdf algo must be text"));
        }
        params.algo = jsonString(*algo);
    }
    // Fractions are cut, so 19456.7 is read as 19456; a missing key and a non-number end in the
    // same exception.
    const auto readRequired = [&](const char* key) {
        const auto it = json.find(key);
        const auto value = it == json.end() ? std::nullopt : jsonIntegerPart(*it);
        if (!value) {
            throw invalid();
        }
        return *value;
    };
    params.m = readRequired("m");
    params.t = readRequired("t");
    const auto p = json.find("p");
    if (p != json.end() && !p->is_null()) {
        const auto value = jsonIntegerPart(*p);
        if (!value) {
            throw KdfException(QStringLiteral("invalid_kdf_params"), QStringLiteral("kdf parameter p must be a number"));
        }
        params.p = *value;
    }
    params.checkBounds();
    return params;
}

// A lower limit for strength, separate from the upper limits of withinBounds: m=19456, t=2, p=1
// passes, m=19455 does not. Neither fromJson nor argon2id enforces it, so a caller that needs it
// must ask.
bool KdfParams::meetsMasterMinimum() const
{
    return algo == QLatin1String("argon2id") && m >= 19456 && t >= 2 && p >= 1;
}

// Rules out negative and oversized costs only. Zero passes here and is refused later by Argon2
// itself, which argon2id reports as "kdf_failed".
bool KdfParams::withinBounds() const
{
    return m >= 0 && m <= maxMemoryKiB && t >= 0 && t <= maxIterations && p >= 0 && p <= maxParallelism;
}

void KdfParams::checkBounds() const
{
    if (!withinBounds()) {
        throw KdfException(QStringLiteral("kdf_params_out_of_bounds"),
                           QStringLiteral("kdf parameters out of bounds (m ≤ %1, t ≤ %2, p ≤ %3)")
                               .arg(maxMemoryKiB)
                               .arg(maxIterations)
                               .arg(maxParallelism));
    }
}

QString KdfParams::toString() const
{
    return QStringLiteral("KdfParams(%1, m=%2, t=%3, p=%4)")
        .arg(algo, QString::number(m), QString::number(t), QString::number(p));
}

// --- MasterKeys ------------------------------------------------------------------------------

MasterKeys::MasterKeys(SecretBytes authKey, SecretBytes wrapKey)
    : authKey_(std::move(authKey)), wrapKey_(std::move(wrapKey))
{
}

// Overwrites both keys in place; they keep their length and hold zero bytes afterwards.
void MasterKeys::dispose()
{
    zeroBytes(&authKey_);
    zeroBytes(&wrapKey_);
}

// --- normalisation ---------------------------------------------------------------------------

namespace {

void wipeUnicodeString(icu::UnicodeString& text)
{
    // The whole capacity is wiped rather than the current length, since characters can remain in
    // the buffer past the end of the text.
    const int32_t capacity = text.getCapacity();
    if (capacity > 0) {
        char16_t* buffer = text.getBuffer(capacity);
        if (buffer != nullptr) {
            sodium_memzero(buffer, static_cast<std::size_t>(capacity) * sizeof(char16_t));
            // Closes the direct access opened by getBuffer, without which the string stays
            // unusable, and sets its length to 0.
            text.releaseBuffer(0);
        }
    }
}

} // namespace

// NFKC makes different encodings of the same text give the same bytes, and so the same keys: "e"
// followed by U+0301 and the single U+00E9 both become C3 A9. An empty password gives an empty
// result.
SecretBytes normalizePassword(const QString& password)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU NFKC normaliser unavailable");
    }
    // Read-only alias of the QString's UTF-16: no copy of the password is made here.
    const icu::UnicodeString source(false, reinterpret_cast<const char16_t*>(password.utf16()),
                                    static_cast<int32_t>(password.size()));
    icu::UnicodeString normalized;
    nfkc->normalize(source, normalized, status);
    if (U_FAILURE(status)) {
        wipeUnicodeString(normalized);
        throw std::runtime_error("NFKC normalisation failed");
    }

    // Lone surrogates cannot be UTF-8: they are written as U+FFFD, as the UTF-8 encoders of other
    // platforms do, so that such a password still derives the same keys everywhere.
    int32_t length = 0;
    int32_t substitutions = 0;
    status = U_ZERO_ERROR;
    // A first pass without a destination only measures the UTF-8 length. ICU reports a buffer
    // overflow for any non-empty text here, so that status is expected and not an error.
    u_strToUTF8WithSub(nullptr, 0, &length, normalized.getBuffer(), normalized.length(), 0xFFFD, &substitutions,
                       &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        wipeUnicodeString(normalized);
        throw std::runtime_error("UTF-8 conversion failed");
    }
    // Sized exactly, with no room for a terminator; ICU answers the second pass with a mere
    // warning about that, which U_FAILURE does not count.
    SecretBytes out(static_cast<std::size_t>(length));
    if (length > 0) {
        status = U_ZERO_ERROR;
        u_strToUTF8WithSub(reinterpret_cast<char*>(out.data()), length, &length, normalized.getBuffer(),
                           normalized.length(), 0xFFFD, &substitutions, &status);
    }
    // Wiped before the status is looked at, so the normalised password is gone on the failing path
    // too.
    wipeUnicodeString(normalized);
    if (U_FAILURE(status)) {
        throw std::runtime_error("UTF-8 conversion failed");
    }
    return out;
}

// --- Argon2id --------------------------------------------------------------------------------

namespace {

struct Argon2Outcome {
    SecretBytes tag;
    int error = ARGON2_OK;
};

// The work area (tens of MiB) is a mapping of its own: freed through malloc it would stay in the
// allocator's arena of the pool thread after every unlock, and the process would keep growing.
int mapArgon2Memory(std::uint8_t** memory, std::size_t bytes)
{
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    }
    *memory = static_cast<std::uint8_t*>(mapped);
    return ARGON2_OK;
}

void unmapArgon2Memory(std::uint8_t* memory, std::size_t bytes)
{
    // Argon2 passes back the same byte count it requested, which munmap needs to release the whole
    // mapping.
    munmap(memory, bytes);
}

// Hashes synchronously on the calling thread and clears the caller's password whether or not it
// succeeds. On an error the tag comes back empty.
Argon2Outcome computeArgon2id(const KdfParams& params, SecretBytes& password, const QByteArray& salt)
{
    Argon2Outcome outcome;
    outcome.tag = SecretBytes(32);
    argon2_context context{};
    context.out = outcome.tag.data();
    context.outlen = static_cast<std::uint32_t>(outcome.tag.size());
    // An empty password goes in as null with length 0, a pair Argon2 accepts.
    context.pwd = password.empty() ? nullptr : password.data();
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    // The cast is only for the C signature: Argon2 reads the salt and does not write to it. A salt
    // under 8 bytes comes back as an error.
    context.salt = reinterpret_cast<std::uint8_t*>(const_cast<char*>(salt.constData()));
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.t_cost = static_cast<std::uint32_t>(params.t);
    context.m_cost = static_cast<std::uint32_t>(params.m);
    // The number of lanes changes the resulting tag, the number of threads only the speed.
    // Changing how p sets the lanes would derive different keys from the same password.
    context.lanes = static_cast<std::uint32_t>(params.p);
    context.threads = static_cast<std::uint32_t>(params.p);
    context.version = ARGON2_VERSION_NUMBER;
    // Argon2 refuses a context with only one of the two callbacks set, so they must be kept as a
    // pair.
    context.allocate_cbk = &mapArgon2Memory;
    context.free_cbk = &unmapArgon2Memory;
    context.flags = ARGON2_DEFAULT_FLAGS;
    outcome.error = argon2_ctx(&context, Argon2_id);
    password.clear();
    if (outcome.error != ARGON2_OK) {
        outcome.tag.clear();
    }
    return outcome;
}

} // namespace

// Being a coroutine, it delivers its exceptions when the task is awaited, not at the call.
QCoro::Task<SecretBytes> argon2id(KdfParams params, SecretBytes password, QByteArray salt)
{
    if (params.algo != QLatin1String("argon2id")) {
        throw KdfException::unsupported(params.algo);
    }
    // Parameters need not have come through fromJson. Without this check a negative cost would
    // wrap when narrowed to 32 bits, -1 becoming 4294967295.
    params.checkBounds();

    // The worker owns its copies; the copy captured here is wiped when the job is destroyed and
    // the one inside the job right after hashing.
    // The job is a named variable and its result comes back through a shared slot: GCC 12 destroys
    // a capturing lambda written inside a co_await expression twice.
    auto outcome = std::make_shared<Argon2Outcome>();
    QFuture<void> job = QtConcurrent::run([params, password, salt, outcome]() mutable {
        *outcome = computeArgon2id(params, password, salt);
    });
    // The outcome is read only after the job has finished, so the shared slot needs no lock.
    co_await job;
    password.clear();
    if (outcome->error != ARGON2_OK) {
        throw KdfException(QStringLiteral("kdf_failed"),
                           QStringLiteral("argon2id failed: ") + QString::fromUtf8(argon2_error_message(outcome->error)));
    }
    // Moving the tag out avoids leaving a second copy of the key in the shared slot.
    co_return std::move(outcome->tag);
}

QCoro::Task<MasterKeys> deriveMasterKeys(QByteArray salt, QString password, KdfParams params)
{
    // SecretBytes wipe themselves when they go out of scope, also when an exception passes.
    SecretBytes pw = normalizePassword(password);
    SecretBytes master = co_await argon2id(std::move(params), std::move(pw), std::move(salt));
    // Argon2id, the costly step, runs once; the differing labels make the two keys independent, so
    // holding one does not reveal the other. Changing a label changes the key derived from every
    // existing password.
    MasterKeys keys(hkdfSha256(master, HkdfLabels::auth),
                    hkdfSha256(master, HkdfLabels::wrap));
    master.clear();
    co_return keys;
}

// --- HKDF ------------------------------------------------------------------------------------

SecretBytes hkdfSha256(const SecretBytes& inputKey, QStringView label, QByteArrayView salt)
{
    // One deleter type serves both handles, the overload being picked by pointer type.
    struct KdfDeleter {
        void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
        void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf) {
        throw std::runtime_error("HKDF unavailable");
    }
    std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) {
        throw std::runtime_error("HKDF context unavailable");
    }
    // The parameter array stores pointers, not copies, so this buffer and the digest name must
    // live until EVP_KDF_derive returns.
    QByteArray info = label.toUtf8();
    char digest[] = "SHA256";
    // OpenSSL wants non-const pointers but copies what it is given.
    unsigned char emptyKey = 0;
    // Room for digest, key, info, salt and the end marker; another parameter needs a larger array.
    OSSL_PARAM params[5];
    int n = 0;
    // Length 0 tells OpenSSL to measure the string itself.
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    // An empty key still gets a valid address, together with length 0.
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, inputKey.empty() ? &emptyKey : const_cast<unsigned char*>(inputKey.data()),
        inputKey.size());
    if (!info.isEmpty()) {
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(),
                                                        static_cast<std::size_t>(info.size()));
    }
    // An empty salt is an HMAC key of length zero, which is what HKDF does without a salt.
    if (!salt.isEmpty()) {
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()),
                                                        static_cast<std::size_t>(salt.size()));
    }
    params[n] = OSSL_PARAM_construct_end();

    // No mode is set, so OpenSSL does both extract and expand; 32 bytes are exactly one SHA-256
    // block of output.
    SecretBytes out(32);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        throw std::runtime_error("HKDF derivation failed");
    }
    return out;
}

} // namespace qm

/*
 * Derives key bytes from a passphrase and a salt, compatible with OpenSSH's key files. The
 * passphrase is hashed once with SHA-512; for each output block the salt plus a block number is
 * hashed too, and both digests drive a deliberately slow Blowfish setup that encrypts a fixed
 * text. Further rounds feed each result back in as the next salt and XOR the results together. The
 * finished blocks are then interleaved across the key, and the working buffers are wiped.
 */
#include "keys/bcrypt_pbkdf.h"

#include "keys/blowfish_pi.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QByteArray>

#include <algorithm>
#include <array>

namespace qm {

namespace {

constexpr std::size_t kHashWords = 8;
constexpr std::size_t kHashBytes = kHashWords * 4;
constexpr std::size_t kShaBytes = 64;

void sha512(const void* data, std::size_t size, unsigned char* out)
{
    EVP_Digest(data, size, out, nullptr, EVP_sha512(), nullptr);
}

struct Blowfish {
    std::array<std::uint32_t, 18> p{};
    std::array<std::uint32_t, 4 * 256> s{};

    Blowfish()
    {
        // The table supplies both parts in one run: its first 18 words start the P-array, the rest
        // the four S-boxes.
        std::copy_n(kBlowfishPi.begin(), p.size(), p.begin());
        std::copy(kBlowfishPi.begin() + p.size(), kBlowfishPi.end(), s.begin());
    }
    ~Blowfish()
    {
        OPENSSL_cleanse(p.data(), sizeof p);
        OPENSSL_cleanse(s.data(), sizeof s);
    }

    std::uint32_t f(std::uint32_t x) const
    {
        // Each byte of x indexes its own 256-word box, and the additions wrap modulo 2^32.
        return ((s[x >> 24] + s[0x100 + ((x >> 16) & 0xff)]) ^ s[0x200 + ((x >> 8) & 0xff)]) + s[0x300 + (x & 0xff)];
    }

    void encipher(std::uint32_t& left, std::uint32_t& right) const
    {
        std::uint32_t l = left ^ p[0];
        std::uint32_t r = right;
        // Two rounds per pass, so the halves need no swap inside the loop; they are crossed once
        // at the end.
        for (std::size_t i = 1; i <= 16; i += 2) {
            r ^= f(l) ^ p[i];
            l ^= f(r) ^ p[i + 1];
        }
        left = r ^ p[17];
        right = l;
    }

    // The next four bytes of `data` (read round and round) as a big-endian word.
    static std::uint32_t word(const unsigned char* data, std::size_t size, std::size_t& at)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i, ++at) {
            // The position carries over between calls, so a 64-byte key gives the 18 P words bytes
            // 0 to 63 and then 0 to 7 again. `size` must not be zero.
            if (at >= size) {
                at = 0;
            }
            value = (value << 8) | data[at];
        }
        return value;
    }

    // The expensive key schedule: `key` mixed into the P-array, then the whole state encrypted
    // in turn, each block first mixed with `data` (none: zeros).
    void expand(const unsigned char* key, std::size_t keySize, const unsigned char* data, std::size_t dataSize)
    {
        std::size_t at = 0;
        for (std::uint32_t& entry : p) {
            entry ^= word(key, keySize, at);
        }
        // `data` is read from its own start, not from where the key stopped.
        at = 0;
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        // Blocks are chained: `left` and `right` keep the last ciphertext, and each call already
        // uses the entries replaced before it.
        const auto next = [&](std::uint32_t* out) {
            if (data != nullptr) {
                left ^= word(data, dataSize, at);
                right ^= word(data, dataSize, at);
            }
            encipher(left, right);
            out[0] = left;
            out[1] = right;
        };
        for (std::size_t i = 0; i < p.size(); i += 2) {
            next(&p[i]);
        }
        // The chain and the position in `data` run on from the P-array; restarting either would
        // change the result.
        for (std::size_t i = 0; i < s.size(); i += 2) {
            next(&s[i]);
        }
    }
};

void bcryptHash(const unsigned char* sha2pass, const unsigned char* sha2salt, unsigned char* out)
{
    static const unsigned char kText[] = "OxychromaticBlowfishSwatDynamite";
    Blowfish state;
    state.expand(sha2pass, kShaBytes, sha2salt, kShaBytes);
    // The order, salt before passphrase, is part of the algorithm.
    for (int i = 0; i < 64; ++i) {
        state.expand(sha2salt, kShaBytes, nullptr, 0);
        state.expand(sha2pass, kShaBytes, nullptr, 0);
    }
    std::array<std::uint32_t, kHashWords> data{};
    std::size_t at = 0;
    for (std::uint32_t& entry : data) {
        entry = Blowfish::word(kText, kHashBytes, at);
    }
    for (int i = 0; i < 64; ++i) {
        for (std::size_t block = 0; block < kHashWords; block += 2) {
            state.encipher(data[block], data[block + 1]);
        }
    }
    // Each word little-endian: the order OpenSSH's files were made with.
    for (std::size_t i = 0; i < kHashWords; ++i) {
        out[4 * i + 0] = static_cast<unsigned char>(data[i]);
        out[4 * i + 1] = static_cast<unsigned char>(data[i] >> 8);
        out[4 * i + 2] = static_cast<unsigned char>(data[i] >> 16);
        out[4 * i + 3] = static_cast<unsigned char>(data[i] >> 24);
    }
    OPENSSL_cleanse(data.data(), sizeof data);
}

} // namespace

std::optional<SecretBytes> bcryptPbkdf(QByteArrayView passphrase, QByteArrayView salt, std::uint32_t rounds,
                                       std::size_t length)
{
    if (rounds < 1 || passphrase.isEmpty() || salt.isEmpty() || length == 0 || length > kHashBytes * kHashBytes ||
        salt.size() > (1 << 20)) {
        return std::nullopt;
    }
    // For 48 bytes, stride is 2 and amount 24: block 1 fills places 0, 2, ... 46 and block 2 fills
    // 1, 3, ... 47.
    const std::size_t stride = (length + kHashBytes - 1) / kHashBytes;
    const std::size_t amount = (length + stride - 1) / stride;

    std::array<unsigned char, kShaBytes> sha2pass{};
    std::array<unsigned char, kShaBytes> sha2salt{};
    std::array<unsigned char, kHashBytes> out{};
    std::array<unsigned char, kHashBytes> hash{};
    sha512(passphrase.data(), static_cast<std::size_t>(passphrase.size()), sha2pass.data());

    SecretBytes key(length);
    std::size_t left = length;
    for (std::uint32_t count = 1; left > 0; ++count) {
        QByteArray counted = salt.toByteArray();
        // The block number, from 1, follows the salt in big-endian order, so each block starts
        // from a different digest.
        for (const int shift : {24, 16, 8, 0}) {
            counted.append(static_cast<char>(count >> shift));
        }
        sha512(counted.constData(), static_cast<std::size_t>(counted.size()), sha2salt.data());
        bcryptHash(sha2pass.data(), sha2salt.data(), hash.data());
        out = hash;
        // The first hash above counts as round one, so `rounds` of 1 skips this loop.
        for (std::uint32_t round = 1; round < rounds; ++round) {
            sha512(hash.data(), hash.size(), sha2salt.data());
            bcryptHash(sha2pass.data(), sha2salt.data(), hash.data());
            for (std::size_t j = 0; j < out.size(); ++j) {
                out[j] ^= hash[j];
            }
        }
        // The bytes of this block go to every stride-th place of the key.
        std::size_t i = 0;
        for (; i < std::min(amount, left); ++i) {
            const std::size_t dest = i * stride + (count - 1);
            // Uneven lengths end a block early: for 97 bytes (stride 4, amount 25), block 2 stops
            // after 24.
            if (dest >= length) {
                break;
            }
            key.data()[dest] = out[i];
        }
        // Subtracts only the bytes really placed, so the outer loop ends once the key is full.
        left -= i;
    }
    // OPENSSL_cleanse is used because a plain memset of buffers about to go out of scope may be
    // optimised away.
    OPENSSL_cleanse(sha2pass.data(), sha2pass.size());
    OPENSSL_cleanse(sha2salt.data(), sha2salt.size());
    OPENSSL_cleanse(out.data(), out.size());
    OPENSSL_cleanse(hash.data(), hash.size());
    return key;
}

} // namespace qm

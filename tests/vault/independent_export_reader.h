#pragma once

// A reader and writer of encrypted export files written from the file format alone, on libsodium
// and libargon2 directly: it shares no code with the program's own writer, so a round trip
// through it proves the format rather than the code's agreement with itself.

#include <argon2.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::test::independent {

using Bytes = std::vector<unsigned char>;
using nlohmann::ordered_json;

inline std::string base64(const Bytes& bytes)
{
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

inline Bytes unbase64(const std::string& text)
{
    Bytes out(text.size());
    size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw std::runtime_error("bad base64");
    }
    out.resize(length);
    return out;
}

inline Bytes argon2Key(const std::string& passphrase, const Bytes& salt, uint32_t m, uint32_t t, uint32_t p)
{
    Bytes key(32);
    if (argon2id_hash_raw(t, m, p, passphrase.data(), passphrase.size(), salt.data(), salt.size(), key.data(),
                          key.size()) != ARGON2_OK) {
        throw std::runtime_error("argon2 failed");
    }
    return key;
}

inline const std::string kLabel = "corvisel/export/v1";

// The payload's plaintext JSON; throws on a wrong passphrase.
inline ordered_json read(const std::string& file, const std::string& passphrase)
{
    if (sodium_init() < 0) {
        throw std::runtime_error("sodium");
    }
    const auto json = ordered_json::parse(file);
    const auto& kdf = json.at("kdf");
    if (kdf.at("algo") != "argon2id") {
        throw std::runtime_error("algo");
    }
    const Bytes key = argon2Key(passphrase, unbase64(kdf.at("salt").get<std::string>()), kdf.at("m").get<uint32_t>(),
                                kdf.at("t").get<uint32_t>(), kdf.at("p").get<uint32_t>());
    const Bytes blob = unbase64(json.at("payload").get<std::string>());
    constexpr size_t nonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    if (blob.size() < 1 + nonce + crypto_aead_xchacha20poly1305_ietf_ABYTES || blob[0] != 0x01) {
        throw std::runtime_error("blob");
    }
    Bytes plain(blob.size());
    unsigned long long plainLength = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain.data(), &plainLength, nullptr, blob.data() + 1 + nonce, blob.size() - 1 - nonce,
            reinterpret_cast<const unsigned char*>(kLabel.data()), kLabel.size(), blob.data() + 1, key.data()) != 0) {
        throw std::runtime_error("wrong passphrase");
    }
    return ordered_json::parse(std::string(plain.begin(), plain.begin() + static_cast<long>(plainLength)));
}

// A file around `plaintext`, with cheap KDF parameters unless told otherwise.
inline std::string write(const ordered_json& plaintext, const std::string& passphrase, const std::string& format,
                         uint32_t m = 8, uint32_t t = 1, uint32_t p = 1)
{
    if (sodium_init() < 0) {
        throw std::runtime_error("sodium");
    }
    Bytes salt(16);
    randombytes_buf(salt.data(), salt.size());
    const Bytes key = argon2Key(passphrase, salt, m, t, p);
    const std::string text = plaintext.dump();
    constexpr size_t nonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    Bytes blob(1 + nonce + text.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    blob[0] = 0x01;
    randombytes_buf(blob.data() + 1, nonce);
    unsigned long long cipherLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + 1 + nonce, &cipherLength,
                                               reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                               reinterpret_cast<const unsigned char*>(kLabel.data()), kLabel.size(),
                                               nullptr, blob.data() + 1, key.data());
    ordered_json file;
    file["format"] = format;
    file["version"] = 1;
    file["kdf"] = {{"algo", "argon2id"}, {"m", m}, {"t", t}, {"p", p}, {"salt", base64(salt)}};
    file["payload"] = base64(blob);
    return file.dump();
}

} // namespace qm::test::independent

// Sealed blobs and recovery keys from outside: refused with their errors, never more.
#include "core/crypto/recovery_key.h"
#include "core/crypto/sealed_blob.h"
#include "fuzz_support.h"

#include <exception>

// Tries the text as a sealed blob, as sealed JSON and as a recovery key. Each catch names one
// exception type, so any unrelated one escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = qm::fuzz::text(data, size);
    // Fixed and built once, so an input behaves the same on replay.
    static const qm::SecretBytes key = qm::SecretBytes::fromByteArray(QByteArray(qm::SealedBlob::keyBytes, '\x2a'));
    try {
        (void)qm::SealedBlob::open(key, text, qm::SealLabels::vaultKey);
    } catch (const qm::SealException&) {
    }
    try {
        (void)qm::SealedBlob::openJson(key, text, qm::SealLabels::export_);
    } catch (const qm::SealException&) {
    }
    try {
        const qm::SecretBytes recovery = qm::parseRecoveryKey(text);
        // Compares the keys, not the texts, so the input may be spelled differently from the
        // formatted key.
        if (!qm::parseRecoveryKey(qm::formatRecoveryKey(recovery)).equals(recovery)) {
            qm::fuzz::broken("a recovery key does not survive a round trip");
        }
    } catch (const qm::RecoveryKeyFormatException&) {
    }
    return 0;
}

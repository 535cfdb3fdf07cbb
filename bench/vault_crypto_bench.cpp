// Vault unlock cost (key derivation), item sealing and opening, and the vault file of 10,000 items.

#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/sealed_blob.h"
#include "vault/file_vault_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

namespace qm {
namespace {

// Times the vault's cryptography and storage: deriving master keys, deriving a subkey, sealing and
// opening one item, a recovery key's round trip, and saving and loading a whole vault. Each
// benchmark prepares its inputs before its timed loop, so setup stays out of the result.
// sampleEnvelope supplies the same shape of item to the single-item benchmarks and to documentOf,
// which fills the vault that the save and load benchmarks use. Asynchronous calls are driven to
// their end with QCoro::waitFor, so an iteration covers the whole task.
const QByteArray kSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// A host item envelope of a typical size.
Json sampleEnvelope(int n)
{
    Json data = Json::object();
    data["label"] = "web-" + std::to_string(n);
    // The remainder keeps the last octet between 0 and 249, so any non-negative n gives a
    // well-formed address. Addresses repeat (items 0 and 250 share one), while labels stay
    // distinct.
    data["address"] = "10.0.0." + std::to_string(n % 250);
    data["port"] = 22;
    data["username"] = "deploy";
    data["password"] = "correct horse battery staple";
    data["tags"] = Json::array({"prod", "eu-west"});
    data["persistence"] = "tmux";
    data["terminal_palette_id"] = "quillmere";
    Json envelope = Json::object();
    envelope["type"] = "host";
    envelope["data"] = std::move(data);
    envelope["updated_at"] = "2026-03-01T08:15:00.000Z";
    return envelope;
}

void deriveWith(benchmark::State& state, const KdfParams& params)
{
    for (auto _ : state) {
        MasterKeys keys = QCoro::waitFor(deriveMasterKeys(kSalt, QStringLiteral("correct horse"), params));
        benchmark::DoNotOptimize(keys.wrapKey().data());
    }
}

void BM_DeriveMasterKeys_MasterDefault(benchmark::State& state)
{
    deriveWith(state, KdfParams::masterDefault());
}
// Wall time, since this thread's CPU time would leave out any work the derivation does on another
// thread.
BENCHMARK(BM_DeriveMasterKeys_MasterDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeriveMasterKeys_ExportSet(benchmark::State& state)
{
    deriveWith(state, KdfParams::exportSet());
}
BENCHMARK(BM_DeriveMasterKeys_ExportSet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HkdfSubKey(benchmark::State& state)
{
    const SecretBytes key = randomBytes(32);
    for (auto _ : state) {
        benchmark::DoNotOptimize(hkdfSha256(key, HkdfLabels::recoveryWrap).data());
    }
}
BENCHMARK(BM_HkdfSubKey);

void BM_SealItem(benchmark::State& state)
{
    const SecretBytes key = randomBytes(32);
    const Json envelope = sampleEnvelope(1);
    const QString label = SealAad::item(QStringLiteral("6f1c1f0e-8b0e-4c51-9d8e-3f7f5f7d0a11"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SealedBlob::sealJson(key, envelope, label));
    }
}
BENCHMARK(BM_SealItem);

void BM_OpenItem(benchmark::State& state)
{
    const SecretBytes key = randomBytes(32);
    const QString label = SealAad::item(QStringLiteral("6f1c1f0e-8b0e-4c51-9d8e-3f7f5f7d0a11"));
    // Sealed once with the key and label that the loop opens it with, so only opening is timed.
    const QString blob = SealedBlob::sealJson(key, sampleEnvelope(1), label);
    for (auto _ : state) {
        benchmark::DoNotOptimize(SealedBlob::openJson(key, blob, label));
    }
}
BENCHMARK(BM_OpenItem);

void BM_RecoveryKeyRoundTrip(benchmark::State& state)
{
    const SecretBytes key = newRecoveryKey();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseRecoveryKey(formatRecoveryKey(key)).data());
    }
}
BENCHMARK(BM_RecoveryKeyRoundTrip);

// The key is random, not derived from the parameters stored beside it, and is gone on return: the
// document can be saved and loaded, but its items can't be opened afterwards.
VaultDocument documentOf(int items)
{
    const SecretBytes key = randomBytes(32);
    VaultDocument doc(KdfParams::masterDefault(), QString::fromLatin1(kSalt.toBase64()),
                      SealedBlob::seal(key, randomBytes(32), SealLabels::vaultKey));
    for (int i = 0; i < items; ++i) {
        StoredItem item;
        // The number is zero-padded to 12 decimal digits, so 42 ends the id in 000000000042. Ids
        // are distinct, and no insert replaces an earlier item.
        item.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        item.revision = i;
        item.baseRevision = i;
        item.blob = SealedBlob::sealJson(key, sampleEnvelope(i), SealAad::item(item.id));
        // Copied first, because the insert moves the item and its id with it.
        const QString id = item.id;
        doc.items.insert(id, std::move(item));
    }
    return doc;
}

void BM_SaveVaultFile(benchmark::State& state)
{
    QTemporaryDir dir;
    FileVaultStore store(dir.path());
    const VaultDocument doc = documentOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QCoro::waitFor(store.save(doc));
    }
    // Read after the loop, so the file lookup isn't timed.
    state.counters["file_bytes"] = static_cast<double>(QFileInfo(store.filePath()).size());
}
BENCHMARK(BM_SaveVaultFile)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadVaultFile(benchmark::State& state)
{
    QTemporaryDir dir;
    FileVaultStore store(dir.path());
    QCoro::waitFor(store.save(documentOf(static_cast<int>(state.range(0)))));
    qsizetype items = 0;
    for (auto _ : state) {
        auto doc = QCoro::waitFor(store.load());
        // Relies on the save above having left a document to load; the count is reported below and
        // should equal the benchmark's argument.
        items = doc->items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_LoadVaultFile)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace qm

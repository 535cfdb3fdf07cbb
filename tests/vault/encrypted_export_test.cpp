/*
 * Tests encrypted vault export and import from both sides: files the vault writes are opened by an
 * independent reader, and files made by the independent writer are imported into the vault. The
 * first test follows items out to a file and into a second vault, the second covers how an import
 * merges with stored items, and the third covers refusals. Revision and localChanges are noted
 * before an operation and compared afterwards, which shows whether it touched the vault.
 */
#include "independent_export_reader.h"
#include "local_vault_fixture.h"
#include "vault/codecs.h"
#include "core/vault_export_file.h"
#include "vault/vault_ids.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::expectVaultError;
using test::snippet;
using test::waitForTask;
namespace independent = test::independent;

const QString kPassphrase = QStringLiteral("tide harbour lantern forty-two");

// One element of an export's item list, as the format describes it.
Json element(const VaultItem& item, const char* updatedAt, bool withId = true)
{
    // The update time comes from the argument and not from the item, so a test decides which copy
    // counts as newer. Without withId the "id" member is absent altogether, not empty.
    Json out = Json::object();
    if (withId) {
        out["id"] = itemId(item).toStdString();
    }
    out["type"] = VaultItemCodec::typeName(itemType(item)).toStdString();
    out["data"] = VaultItemCodec::encodeData(item);
    out["updated_at"] = updatedAt;
    return out;
}

// Encrypts with the test's own writer, so an import is checked against the format and not merely
// against the vault's own export code. The items argument may deliberately be something other than
// a list.
QByteArray independentFile(const Json& items, const std::string& format = "quillmere-export")
{
    return QByteArray::fromStdString(independent::write(Json{{"items", items}}, kPassphrase.toStdString(), format));
}

class EncryptedExportTest : public test::LocalVaultFixture {
protected:
    // A second vault in its own folder, created and unlocked.
    std::unique_ptr<LocalVault> freshVault()
    {
        auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(), auth);
        auto vault = std::make_unique<LocalVault>(QStringLiteral("other-box"), quickUnlock, QStringLiteral("Unlock"),
                                                  std::make_shared<FileVaultStore>(otherDir.path()), time.clock());
        // Each task is waited for before the next starts, so the caller gets a vault that is ready
        // for use.
        waitForTask(vault->init());
        waitForTask(vault->create(kPassword));
        return vault;
    }

    // As a fixture member the folder outlives the vault a test body holds, so the store's path
    // stays valid while that vault exists.
    QTemporaryDir otherDir;
};

TEST_F(EncryptedExportTest, RoundTripThroughAFreshVaultAndAnIndependentReader)
{
    auto vault = created();
    HostItem host;
    host.id = vault->newId();
    host.label = QStringLiteral("build box");
    host.address = QStringLiteral("10.0.0.5");
    host.password = QStringLiteral("s3cret");
    waitForTask(vault->upsert(VaultItem(host)));
    waitForTask(vault->upsert(VaultItem(snippet(vault->newId(), QStringLiteral("disk")))));
    const qint64 revision = vault->revision().value();
    const int changes = localChanges;

    const QByteArray bytes = waitForTask(vault->exportEncrypted(kPassphrase));
    // Exporting only reads: neither the revision nor the change count may move.
    EXPECT_EQ(vault->revision().value(), revision);
    EXPECT_EQ(localChanges, changes);
    EXPECT_TRUE(VaultExportFile::looksLikeExport(bytes));

    // The file's shape, member order included.
    const Json file = parseJson(bytes);
    // The expected order is not alphabetical, so this comparison also depends on Json keeping
    // members in file order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "kdf", "payload"}));
    EXPECT_EQ(file["format"], "quillmere-export");
    EXPECT_EQ(file["version"], 1);
    EXPECT_EQ(file["kdf"]["algo"], "argon2id");
    EXPECT_EQ(file["kdf"]["m"], 65536);
    EXPECT_EQ(file["kdf"]["t"], 3);
    EXPECT_EQ(file["kdf"]["p"], 1);
    EXPECT_EQ(independent::unbase64(file["kdf"]["salt"].get<std::string>()).size(), 16u);
    // The host's password must not appear in readable form anywhere in the file.
    EXPECT_EQ(bytes.indexOf("s3cret"), -1);

    // Opened by a reader that knows only the format.
    const Json plain = independent::read(bytes.toStdString(), kPassphrase.toStdString());
    // The loop below walks only the items in the file, so an item missing from the export would
    // show up only in this count.
    ASSERT_EQ(plain["items"].size(), vault->all().size());
    for (const Json& item : plain["items"]) {
        const auto stored = vault->find(QString::fromStdString(item["id"].get<std::string>()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(item["type"], VaultItemCodec::typeName(itemType(*stored)).toStdString());
        EXPECT_EQ(item["data"], VaultItemCodec::encodeData(*stored));
        EXPECT_EQ(item["updated_at"], formatIsoUtc(itemUpdatedAt(*stored)).toStdString());
    }
    EXPECT_THROW(independent::read(bytes.toStdString(), "another passphrase"), std::runtime_error);

    // Into a fresh vault everything is taken, with its own ids and times; back into the same
    // vault nothing is (all update times equal).
    auto other = freshVault();
    EXPECT_EQ(waitForTask(other->importEncrypted(bytes, kPassphrase)), static_cast<int>(vault->all().size()));
    for (const auto& item : vault->all()) {
        const auto copy = other->find(itemId(*item));
        ASSERT_TRUE(copy);
        EXPECT_EQ(VaultItemCodec::encode(*copy), VaultItemCodec::encode(*item));
    }
    EXPECT_EQ(waitForTask(vault->importEncrypted(bytes, kPassphrase)), 0);
    EXPECT_EQ(vault->revision().value(), revision);
}

TEST_F(EncryptedExportTest, ImportTakesNewerItemsRemapsLegacyIdsAndAddsItemsWithoutId)
{
    auto vault = created();
    const SnippetItem kept = snippet(vault->newId(), QStringLiteral("kept"));
    const SnippetItem replaced = snippet(vault->newId(), QStringLiteral("replaced"));
    waitForTask(vault->upsert(VaultItem(kept)));
    waitForTask(vault->upsert(VaultItem(replaced)));
    const qint64 revision = vault->revision().value();
    const int changes = localChanges;

    Json items = Json::array();
    // The stored items' times have to lie between this date and the next one: this copy must lose
    // to the stored item and the following one must win.
    items.push_back(element(snippet(kept.id, QStringLiteral("older copy")), "2026-02-01T00:00:00Z"));
    items.push_back(element(snippet(replaced.id, QStringLiteral("newer copy")), "2026-03-02T08:00:00Z"));
    items.push_back(element(snippet(QStringLiteral("legacy-7"), QStringLiteral("from an old build")),
                            "2026-01-01T00:00:00Z"));
    items.push_back(element(snippet(QString(), QStringLiteral("no id")), "2026-01-01T00:00:00Z", false));
    // Files of an earlier build carry another format name.
    const QByteArray file = independentFile(items, "corvisel-export");

    // Of the four items, three are taken: the newer copy, the legacy one and the one without an
    // id. The older copy is skipped.
    EXPECT_EQ(waitForTask(vault->importEncrypted(file, kPassphrase)), 3);
    // Three items arrive as a single save: one revision step and one change notice, not three.
    EXPECT_EQ(vault->revision().value(), revision + 1);
    EXPECT_EQ(localChanges, changes + 1);
    EXPECT_EQ(vault->byId<SnippetItem>(kept.id)->label, QStringLiteral("kept"));
    const auto newer = vault->byId<SnippetItem>(replaced.id);
    EXPECT_EQ(newer->label, QStringLiteral("newer copy"));
    EXPECT_EQ(newer->updatedAt, *parseIsoTime(u"2026-03-02T08:00:00Z"));
    // The replacement id can be computed again from the type and the old id. That is why a second
    // import of the same file finds the item already present and does not add a duplicate.
    const QString legacyId = VaultIds::replacementFor(VaultItemType::snippet, QStringLiteral("legacy-7"));
    ASSERT_TRUE(vault->byId<SnippetItem>(legacyId));
    EXPECT_FALSE(vault->find(QStringLiteral("legacy-7")));

    const auto countNoId = [&] {
        int n = 0;
        for (const auto& item : vault->allOf<SnippetItem>()) {
            // An item without an id must have been given a proper UUID to be counted, so a copy
            // stored under an empty id would leave the count short.
            n += item->label == QLatin1String("no id") && VaultIds::isUuid(item->id) ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(countNoId(), 1);
    // Taken again under another new id; the rest is not newer any more.
    EXPECT_EQ(waitForTask(vault->importEncrypted(file, kPassphrase)), 1);
    // With no id to match on, the importer cannot recognise the item, so the same file adds it
    // again: one copy becomes two.
    EXPECT_EQ(countNoId(), 2);

    // Kept across a reopen: the import was saved.
    vault.reset();
    // The first vault is gone by now, so the label checked below can only come from what was
    // stored.
    auto reopened = open();
    waitForTask(reopened->unlock(kPassword));
    EXPECT_EQ(reopened->byId<SnippetItem>(replaced.id)->label, QStringLiteral("newer copy"));
}

TEST_F(EncryptedExportTest, RefusedFilesChangeNothing)
{
    auto vault = created();
    waitForTask(vault->upsert(VaultItem(snippet(vault->newId(), QStringLiteral("only")))));
    const qint64 revision = vault->revision().value();
    // A valid file that the right passphrase would open. The cases built from it differ in one
    // respect each, so a refusal can be traced to that change.
    const QByteArray bytes = independentFile(Json::array({element(snippet(vault->newId(), QStringLiteral("x")),
                                                                   "2026-03-05T00:00:00Z")}));
    const auto withFile = [&](const std::function<void(Json&)>& change) {
        // Parsing afresh on each call keeps one case's change out of the next.
        Json json = parseJson(bytes);
        change(json);
        return dumpJson(json);
    };
    const auto import = [&](const QByteArray& file, const QString& passphrase = kPassphrase) {
        // Returns a callable so that the throw happens inside expectVaultError. The file and
        // passphrase are captured by value because the parameters are gone by the time it runs.
        return [&vault, file, passphrase] { waitForTask(vault->importEncrypted(file, passphrase)); };
    };

    struct Case {
        const char* what;
        QByteArray file;
        QString code;
        // Left as nullopt where the case pins down the code alone.
        std::optional<QString> message;
    };
    const QString notExport = QStringLiteral("not a quillmere export");
    const QString corrupted = QStringLiteral("corrupted");
    // The good item comes first, so an import that stored items one by one would already have
    // added it on reaching "hologram". The item count checked after the cases rules that out.
    Json unknownKind = Json::array({element(snippet(vault->newId(), QStringLiteral("good")), "2026-03-05T00:00:00Z"),
                                    Json{{"id", vault->newId().toStdString()}, {"type", "hologram"}, {"data", Json::object()}}});
    // The withFile cases alter the readable outer members and leave the payload as it was. The
    // independentFile cases are properly encrypted, so their fault appears only once the payload
    // has been opened.
    const Case cases[] = {
        {"not JSON", "{nope", corrupted, notExport},
        {"an array", "[1,2]", corrupted, notExport},
        {"no format", withFile([](Json& j) { j.erase("format"); }), corrupted, notExport},
        {"another format", withFile([](Json& j) { j["format"] = "other-export"; }), corrupted, notExport},
        // Checked before any derivation: the parameters here would be refused otherwise.
        {"version 2", withFile([](Json& j) { j["version"] = 2; j["kdf"]["m"] = 1LL << 40; }),
         QStringLiteral("unsupported_version"), std::nullopt},
        {"payload not an item list", independentFile(Json::object()), corrupted, std::nullopt},
        {"an unknown kind among good items", independentFile(unknownKind), corrupted, QStringLiteral("unknown item type")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectVaultError(import(c.file), c.code, c.message);
    }
    // A wrong passphrase has its own code, distinct from "corrupted", so the two can be told
    // apart.
    expectVaultError(import(bytes, QStringLiteral("wrong passphrase")), QStringLiteral("export_wrong_passphrase"));
    EXPECT_EQ(vault->revision().value(), revision);
    EXPECT_EQ(vault->all().size(), 1u);

    // Parameters that would take the machine's memory or minutes of work are refused unread.
    for (const auto& [key, value] : std::vector<std::pair<const char*, qint64>>{
             {"m", 2LL * 1024 * 1024}, {"t", 11}, {"p", 9}}) {
        SCOPED_TRACE(key);
        try {
            // One parameter is raised at a time while the others keep their accepted values, so
            // each limit is tested by itself. These errors arrive as KdfException, which is why
            // they are caught here and not through expectVaultError.
            waitForTask(vault->importEncrypted(withFile([&](Json& j) { j["kdf"][key] = value; }), kPassphrase));
            ADD_FAILURE() << "accepted";
        } catch (const KdfException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("kdf_params_out_of_bounds"));
        }
    }

    try {
        waitForTask(vault->importEncrypted(withFile([](Json& j) { j["kdf"]["algo"] = "scrypt"; }), kPassphrase));
        ADD_FAILURE() << "accepted";
    } catch (const KdfException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unsupported_kdf"));
    }
    // The refusals for key derivation must leave the vault unchanged as well.
    EXPECT_EQ(vault->revision().value(), revision);

    // Locking comes last because the checks above need an open vault. The file and passphrase used
    // next are both good, so the lock is the only reason left to refuse.
    waitForTask(vault->lock());
    expectVaultError(import(bytes), QStringLiteral("locked"));
    expectVaultError([&] { waitForTask(vault->exportEncrypted(kPassphrase)); }, QStringLiteral("locked"));
}

} // namespace
} // namespace qm

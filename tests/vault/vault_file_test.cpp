/*
 * Tests the vault document's JSON form and the store that keeps it on disk. The document tests fix
 * the exact output, then feed in older, damaged and sloppy input to separate what is refused from
 * what is tolerated. The store tests follow a save, which writes "vault.json.tmp" and renames it
 * to "vault.json", and a load, which may find either file, both or neither after an interruption.
 * They work in temporary folders with real links, FIFOs and file modes, and one test runs this
 * same executable again as a child to have it killed in the middle of a save.
 */
#include "support/wait_task.h"
#include "vault/file_vault_store.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace qm {
namespace {

using test::waitForTask;

// The smallest useful document. Single letters do for the wrapped keys because toJson() and
// fromJson() carry them as text and do not try to unwrap them.
VaultDocument freshDocument()
{
    VaultDocument doc(KdfParams::masterDefault(), QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA=="), QStringLiteral("W"));
    doc.recoveryWrappedVaultKey = QStringLiteral("R");
    doc.recoveryAuthKey = QStringLiteral("A");
    return doc;
}

// Revision 0 stands for an item the server has not seen, so such a row is dirty: row("a") is
// dirty, row("b", 7) is not.
StoredItem row(const QString& id, qint64 revision = 0)
{
    StoredItem item;
    item.id = id;
    item.revision = revision;
    item.dirty = revision == 0;
    item.blob = QStringLiteral("blob-of-") + id;
    return item;
}

// Every member in use, so order and round trip cover all of them.
VaultDocument fullDocument()
{
    VaultDocument doc = freshDocument();
    doc.syncCursor = 42;
    doc.lastSyncedAt = parseIsoTime(u"2026-03-01T08:15:00.000123Z");
    doc.accountId = QStringLiteral("acc-1");
    doc.accountEmail = QStringLiteral("Ada@Example.org");
    doc.localDeviceKeys.insert(QStringLiteral("dk-1"), QStringLiteral("sealed-device-key"));
    // "b" goes in before "a" and "h2" gets a time while "h1" gets only a path, so output sorted by
    // name would differ from the expected order.
    doc.items.insert(QStringLiteral("b"), row(QStringLiteral("b"), 7));
    // A deleted item keeps its row without its content; the missing blob is written as null.
    StoredItem tombstone = row(QStringLiteral("a"));
    tombstone.deleted = true;
    tombstone.blob.reset();
    doc.items.insert(QStringLiteral("a"), tombstone);
    doc.lastConnectedAt.insert(QStringLiteral("h2"), *parseIsoTime(u"2026-03-02T10:00:00.000Z"));
    doc.lastPath.insert(QStringLiteral("h1"), HostPath{QStringLiteral("lan"), QStringLiteral("10.0.0.5"), 2222});
    doc.lastPath.insert(QStringLiteral("h2"), HostPath{QString(), QStringLiteral("relay:dev-9"), 22});
    return doc;
}

// Relies on Json keeping members in insertion order; with sorted keys the order tests below could
// not hold.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// Compares bytes, so member order and spacing count as well. An unbound document leaves out the
// account members and device keys altogether, while "last_synced_at" and unset recovery values are
// written as null.
TEST(VaultDocument, FreshFileIsExactlyThis)
{
    EXPECT_EQ(dumpJson(freshDocument().toJson()),
              QByteArray(R"({"format":"quillmere-local-vault","version":1,)"
                         R"("kdf":{"algo":"argon2id","m":19456,"t":2,"p":1},"kdf_salt":"c2FsdHNhbHRzYWx0c2FsdA==",)"
                         R"("wrapped_vault_key":"W","recovery_wrapped_vault_key":"R","recovery_auth_key":"A",)"
                         R"("sync_cursor":0,"last_synced_at":null,"items":[],"local_state":{}})"));
    // Unset recovery values are still written, as null.
    const VaultDocument bare(KdfParams::masterDefault(), QStringLiteral("s"), QStringLiteral("w"));
    EXPECT_TRUE(bare.toJson().at("recovery_wrapped_vault_key").is_null());
    EXPECT_TRUE(bare.toJson().at("recovery_auth_key").is_null());
}

TEST(VaultDocument, MembersAndLocalStateInTheirOrder)
{
    const Json json = fullDocument().toJson();
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"format", "version", "kdf", "kdf_salt", "wrapped_vault_key",
                                                      "recovery_wrapped_vault_key", "recovery_auth_key", "sync_cursor",
                                                      "last_synced_at", "account_id", "account_email",
                                                      "local_device_keys", "items", "local_state"}));
    EXPECT_EQ(json.at("last_synced_at"), "2026-03-01T08:15:00.000123Z");
    EXPECT_EQ(dumpJson(json.at("items")),
              QByteArray(R"([{"id":"b","revision":7,"base_revision":0,"deleted":false,"dirty":false,"blob":"blob-of-b"},)"
                         R"({"id":"a","revision":0,"base_revision":0,"deleted":true,"dirty":true,"blob":null}])"));
    // Hosts with a time first, then hosts with only a path; a path's label is not written.
    EXPECT_EQ(dumpJson(json.at("local_state")),
              QByteArray(R"({"h2":{"last_connected_at":"2026-03-02T10:00:00.000Z","last_path":{"address":"relay:dev-9","port":22}},)"
                         R"("h1":{"last_path":{"address":"10.0.0.5","port":2222}}})"));
}

// Compares the JSON of both sides and not the documents, since a path's label is not saved: "lan"
// on "h1" comes back as an empty text.
TEST(VaultDocument, RoundTripsThroughJson)
{
    const Json json = fullDocument().toJson();
    const VaultDocument back = VaultDocument::fromJson(json);
    EXPECT_EQ(back.toJson(), json);
    EXPECT_EQ(back.items.find(QStringLiteral("a"))->deleted, true);
    EXPECT_EQ(back.lastPath.find(QStringLiteral("h1"))->label, QString());
}

// Changes one member of an otherwise valid file, so a failure can be put down to that member
// alone. A discarded value removes the member.
Json fileWith(const char* key, Json value)
{
    Json json = freshDocument().toJson();
    if (value.is_discarded()) {
        json.erase(key);
    } else {
        json[key] = std::move(value);
    }
    return json;
}

// Not a value a member could hold in a file, so it can mean "leave this out" and stays distinct
// from nullptr, which writes a JSON null.
const Json kAbsent = Json(Json::value_t::discarded);

// The name is accepted on reading but not remembered, so writing the document again gives the
// current one.
TEST(VaultDocument, OlderFormatNamesLoad)
{
    for (const char* name : {"quillmere-local-vault", "tessivar-local-vault", "corvisel-local-vault"}) {
        SCOPED_TRACE(name);
        const VaultDocument doc = VaultDocument::fromJson(fileWith("format", name));
        EXPECT_EQ(doc.toJson().at("format"), "quillmere-local-vault");
        EXPECT_EQ(doc.wrappedVaultKey, QStringLiteral("W"));
    }
}

// Three kinds of failure must stay distinguishable: a foreign file or unsupported version is a
// VaultFormatException, a malformed member is a VaultException of another type, and key derivation
// settings beyond the bounds are a KdfException. A version given as text counts as malformed, a
// missing or null one as unsupported.
TEST(VaultDocument, ReadFailures)
{
    enum Kind { format, corrupted, kdf };
    struct Case {
        const char* name;
        Json json;
        Kind kind;
        const char* code;
        const char* message;
    };
    Json itemNotObject = freshDocument().toJson();
    itemNotObject["items"] = Json::array({"x"});
    Json itemWithoutId = freshDocument().toJson();
    itemWithoutId["items"] = Json::array({Json::object({{"blob", "b"}})});
    Json blobNumber = freshDocument().toJson();
    blobNumber["items"] = Json::array({Json::object({{"id", "x"}, {"blob", 5}})});
    Json kdfOutOfBounds = freshDocument().toJson();
    // Argon2 counts memory in KiB, so this asks for 4 GiB. It has to be refused while the file is
    // read, before anyone derives a key with it.
    kdfOutOfBounds["kdf"]["m"] = 4194304;

    const Case cases[] = {
        {"other format", fileWith("format", "something-else"), format, "corrupted", "not a quillmere vault"},
        {"no format", fileWith("format", kAbsent), format, "corrupted", "not a quillmere vault"},
        {"version 2", fileWith("version", 2), format, "unsupported_version", "unsupported vault version"},
        {"no version", fileWith("version", kAbsent), format, "unsupported_version", "unsupported vault version"},
        {"version null", fileWith("version", nullptr), format, "unsupported_version", "unsupported vault version"},
        {"version text", fileWith("version", "1"), corrupted, "corrupted", nullptr},
        {"no kdf", fileWith("kdf", kAbsent), corrupted, "corrupted", nullptr},
        {"kdf list", fileWith("kdf", Json::array()), corrupted, "corrupted", nullptr},
        {"salt number", fileWith("kdf_salt", 5), corrupted, "corrupted", nullptr},
        {"no wrapped key", fileWith("wrapped_vault_key", kAbsent), corrupted, "corrupted", nullptr},
        {"recovery key number", fileWith("recovery_wrapped_vault_key", 1), corrupted, "corrupted", nullptr},
        {"email number", fileWith("account_email", 1), corrupted, "corrupted", nullptr},
        {"cursor text", fileWith("sync_cursor", "3"), corrupted, "corrupted", nullptr},
        {"items object", fileWith("items", Json::object()), corrupted, "corrupted", nullptr},
        {"item not object", itemNotObject, corrupted, "corrupted", nullptr},
        {"item without id", itemWithoutId, corrupted, "corrupted", nullptr},
        {"blob number", blobNumber, corrupted, "corrupted", nullptr},
        {"kdf beyond bounds", kdfOutOfBounds, kdf, "kdf_params_out_of_bounds", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            VaultDocument::fromJson(c.json);
            ADD_FAILURE() << "no exception";
        } catch (const VaultException& e) {
            // A KdfException that arrived here would mean it had become a kind of VaultException,
            // and callers that handle the two separately would break.
            EXPECT_NE(c.kind, kdf);
            // Checked in both directions: a merely malformed member must not be reported as a
            // foreign or newer file.
            EXPECT_EQ(dynamic_cast<const VaultFormatException*>(&e) != nullptr, c.kind == format);
            EXPECT_EQ(e.code(), QLatin1String(c.code));
            if (c.message != nullptr) {
                EXPECT_EQ(e.message(), QLatin1String(c.message));
            }
        } catch (const KdfException& e) {
            EXPECT_EQ(c.kind, kdf);
            EXPECT_EQ(e.code(), QLatin1String(c.code));
        }
    }
}

// The counterpart of ReadFailures: members the vault can do without are defaulted or dropped
// instead of making the file unreadable. A cursor of null reads as 0, the time "yesterday" as
// unset, the number 12345 as the text "12345", and the missing "algo" and "p" take the default
// values.
TEST(VaultDocument, TolerantReads)
{
    const Json json = parseJson(R"({"format":"corvisel-local-vault","version":1.0,
        "kdf":{"m":19456,"t":2},"kdf_salt":"s","wrapped_vault_key":"w",
        "sync_cursor":null,"last_synced_at":"yesterday","account_id":12345,
        "local_device_keys":{"k1":"sealed","k2":7},
        "items":[{"id":"x","revision":3.9,"base_revision":null,"deleted":"true","dirty":1,"blob":"one"},
                 {"id":"y"},
                 {"id":"x","revision":4,"blob":"two"}],
        "local_state":{"h1":{"last_connected_at":"not a date","last_path":{"address":"10.0.0.1","port":2200}},
                       "h2":"junk",
                       "h3":{"last_path":{"address":""}},
                       "h4":{"last_connected_at":"2026-03-01T08:15:00Z"}}})");
    const VaultDocument doc = VaultDocument::fromJson(json);
    EXPECT_EQ(doc.kdf, KdfParams::masterDefault());
    EXPECT_EQ(doc.syncCursor, 0);
    EXPECT_FALSE(doc.lastSyncedAt);
    EXPECT_EQ(doc.accountId, QStringLiteral("12345"));
    EXPECT_FALSE(doc.recoveryWrappedVaultKey);
    EXPECT_FALSE(doc.accountEmail);

    // "k2" holds a number, so that one entry is dropped and the other device key survives.
    ASSERT_EQ(doc.localDeviceKeys.size(), 1);
    EXPECT_EQ(*doc.localDeviceKeys.find(QStringLiteral("k1")), QStringLiteral("sealed"));

    // A later row with the same id replaces the content and keeps the place.
    ASSERT_EQ(doc.items.size(), 2);
    EXPECT_EQ(doc.items.begin()->first, QStringLiteral("x"));
    const StoredItem& x = *doc.items.find(QStringLiteral("x"));
    EXPECT_EQ(x.revision, 4);
    EXPECT_EQ(x.blob, QStringLiteral("two"));
    const StoredItem& y = *doc.items.find(QStringLiteral("y"));
    EXPECT_FALSE(y.blob);
    EXPECT_EQ(y.revision, 0);

    // "h1" keeps its path and drops the unreadable time; "h2" and "h3" give nothing.
    EXPECT_FALSE(doc.lastConnectedAt.contains(QStringLiteral("h1")));
    EXPECT_EQ(*doc.lastPath.find(QStringLiteral("h1")), (HostPath{QString(), QStringLiteral("10.0.0.1"), 2200}));
    EXPECT_FALSE(doc.lastPath.contains(QStringLiteral("h2")));
    EXPECT_FALSE(doc.lastPath.contains(QStringLiteral("h3")));
    // Of four hosts only "h4" has a readable time. A broken entry costs its own data and not that
    // of its neighbours.
    EXPECT_EQ(doc.lastConnectedAt.size(), 1);
    EXPECT_TRUE(doc.lastConnectedAt.contains(QStringLiteral("h4")));
}

// The text form is what may end up in logs and messages, so it must not contain the blob.
TEST(StoredItem, JsonAndTextForm)
{
    const StoredItem item = StoredItem::fromJson(
        parseJson(R"({"id":"i","revision":2,"base_revision":1,"deleted":false,"dirty":true,"blob":"secret"})"));
    EXPECT_EQ(item.toString(), QStringLiteral("StoredItem(i, rev=2, base=1, deleted=false, dirty=true)"));
    EXPECT_FALSE(item.toString().contains(QLatin1String("secret")));
    EXPECT_EQ(dumpJson(item.toJson()),
              QByteArray(R"({"id":"i","revision":2,"base_revision":1,"deleted":false,"dirty":true,"blob":"secret"})"));
    StoredItem odd;
    // An id that looks like a QString::arg() placeholder. If the text were built by chained arg()
    // calls, a later value would replace it and the id would read as "0".
    odd.id = QStringLiteral("%2");
    EXPECT_EQ(odd.toString(), QStringLiteral("StoredItem(%2, rev=0, base=0, deleted=false, dirty=false)"));
}

// An id settles the question whenever one is given: "acc-2" is another account even with the same
// email. The email is compared only when no id is given, ignoring case and outer spaces, and when
// nothing is stored to compare with the answer is false.
TEST(VaultDocument, BoundToOther)
{
    VaultDocument bound = freshDocument();
    bound.accountId = QStringLiteral("acc-1");
    bound.accountEmail = QStringLiteral("ada@example.org");
    VaultDocument boundNoEmail = freshDocument();
    boundNoEmail.accountId = QStringLiteral("acc-1");
    const VaultDocument unbound = freshDocument();
    // Wraps a text as a present value, so the table can tell it from `none`, which means that the
    // server gave nothing.
    const auto s = [](const char* t) { return std::optional<QString>(QLatin1String(t)); };
    const std::optional<QString> none;

    struct Case {
        const char* name;
        const VaultDocument* doc;
        std::optional<QString> id;
        std::optional<QString> email;
        bool expected;
    };
    const Case cases[] = {
        {"not bound", &unbound, s("acc-2"), s("x@y"), false},
        {"same id", &bound, s("acc-1"), none, false},
        {"other id", &bound, s("acc-2"), s("ada@example.org"), true},
        {"no id, no email", &bound, none, none, false},
        {"no id, email differs only in case and spaces", &bound, none, s("  ADA@Example.org "), false},
        {"no id, other email", &bound, none, s("bob@example.org"), true},
        {"no id, nothing stored to compare", &boundNoEmail, none, s("bob@example.org"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.doc->boundToOther(c.id, c.email), c.expected);
    }
}

QStringList keyList(const OrderedMap<int>& map)
{
    QStringList keys;
    for (const auto& entry : map) {
        keys << entry.first;
    }
    return keys;
}

// The items and local state of a vault file are written in this map's order, so replacing a value
// must not move it, while removing and inserting it again puts it at the end.
TEST(OrderedMap, KeepsPlacesAcrossReplaceRemoveAndCopy)
{
    OrderedMap<int> map;
    map.insert(QStringLiteral("a"), 1);
    map.insert(QStringLiteral("b"), 2);
    map.insert(QStringLiteral("c"), 3);
    map.insert(QStringLiteral("a"), 10); // replaced in its place
    EXPECT_EQ(keyList(map), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(map.remove(QStringLiteral("b")));
    // Removing a missing key is not an error; the result only says that nothing was there.
    EXPECT_FALSE(map.remove(QStringLiteral("b")));
    map.insert(QStringLiteral("b"), 20); // back at the end
    EXPECT_EQ(keyList(map), (QStringList{"a", "c", "b"}));

    // A copy has its own index: changing it leaves the original alone.
    OrderedMap<int> copy = map;
    *copy.find(QStringLiteral("a")) = 99;
    // Removes from the middle, so "b" moves from third to second place in the copy. Lookups in
    // either map must still find the right entry afterwards.
    copy.remove(QStringLiteral("c"));
    EXPECT_EQ(*map.find(QStringLiteral("a")), 10);
    EXPECT_EQ(keyList(map), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(keyList(copy), (QStringList{"a", "b"}));

    // A moved map keeps working.
    OrderedMap<int> moved = std::move(copy);
    EXPECT_EQ(*moved.find(QStringLiteral("b")), 20);
    // Lookup and removal have to agree on places after the move too, not just the stored values.
    moved.remove(QStringLiteral("a"));
    EXPECT_EQ(keyList(moved), QStringList{"b"});
}

// `root` is declared before `store`, whose initialiser needs it. The folder does not exist at
// first: a save creates it, but tests that place files by hand must call mkpath() before.
class FileVaultStoreTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString folder() const { return root.filePath(QStringLiteral("data/quillmere")); }
    QString vaultPath() const { return folder() + QStringLiteral("/vault.json"); }
    QString tempPath() const { return vaultPath() + QStringLiteral(".tmp"); }
    // Repeats the path that folder() builds; the two must stay equal, or the tests would look at
    // files the store does not use.
    FileVaultStore store{root.filePath(QStringLiteral("data/quillmere"))};
};

TEST_F(FileVaultStoreTest, SavesOwnerOnlyAndLoadsBack)
{
    // The folder itself is missing here, and that counts as "no vault" rather than as an error.
    EXPECT_FALSE(waitForTask(store.load()));
    waitForTask(store.save(fullDocument()));
    EXPECT_EQ(store.filePath(), vaultPath());
    EXPECT_EQ(store.tempPath(), tempPath());
    // After a completed save the temporary file has been renamed away, so finding one later means
    // an interrupted save.
    EXPECT_FALSE(QFileInfo::exists(tempPath()));
    EXPECT_EQ(test::readAll(vaultPath()), dumpJson(fullDocument().toJson()));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &info), 0);
    // The mask removes the file type bits. The comparison is exact: a bit for group or others
    // fails the test, and so does a missing one for the owner.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(vaultPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Loads through a second store, so that nothing the first one may hold in memory can answer.
    const auto loaded = waitForTask(FileVaultStore(folder()).load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->toJson(), fullDocument().toJson());
}

TEST_F(FileVaultStoreTest, OlderFormatIsRewrittenOnSave)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    Json old = freshDocument().toJson();
    old["format"] = "tessivar-local-vault";
    test::writeFile(vaultPath(), dumpJson(old));
    auto doc = waitForTask(store.load());
    ASSERT_TRUE(doc);
    // Saves the document just as it was loaded: the new name comes from writing it, with no
    // separate conversion step.
    waitForTask(store.save(*doc));
    EXPECT_EQ(parseJson(test::readAll(vaultPath())).at("format"), "quillmere-local-vault");
}

// An interrupted save can leave a temporary file. Without "vault.json" it may be the only copy, so
// it is adopted if it reads as a vault and deleted if it does not; with "vault.json" present it
// plays no part.
TEST_F(FileVaultStoreTest, InterruptedSaveIsAdoptedOrDropped)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QByteArray intact = dumpJson(fullDocument().toJson());

    // Only an intact temporary file: it becomes the vault.
    test::writeFile(tempPath(), intact);
    auto adopted = waitForTask(store.load());
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->toJson(), fullDocument().toJson());
    EXPECT_FALSE(QFileInfo::exists(tempPath()));
    EXPECT_EQ(test::readAll(vaultPath()), intact);

    // With "vault.json" present a temporary file is ignored.
    test::writeFile(tempPath(), dumpJson(freshDocument().toJson()));
    EXPECT_EQ(waitForTask(store.load())->toJson(), fullDocument().toJson());

    // Only a cut-off or foreign temporary file: deleted, and there is no vault.
    ASSERT_TRUE(QFile::remove(vaultPath()));
    // Three ways of not being a vault: JSON cut in half, an empty file, and complete JSON of
    // another format.
    for (const QByteArray& damaged : {intact.left(intact.size() / 2), QByteArray(), QByteArray(R"({"format":"x"})")}) {
        test::writeFile(tempPath(), damaged);
        EXPECT_FALSE(waitForTask(store.load()));
        EXPECT_FALSE(QFileInfo::exists(tempPath()));
        EXPECT_FALSE(QFileInfo::exists(vaultPath()));
    }
}

// Unlike a damaged file, this one may be a complete vault that a newer program can read. The load
// therefore throws instead of reporting "no vault", since a caller told that there is none could
// create one and save over this same temporary path.
TEST_F(FileVaultStoreTest, TemporaryFileOfANewerVersionIsKept)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    Json newer = fullDocument().toJson();
    newer["version"] = 2;
    test::writeFile(tempPath(), dumpJson(newer));
    try {
        waitForTask(store.load());
        ADD_FAILURE() << "no exception";
    } catch (const VaultFormatException& e) {
        EXPECT_EQ(e.code(), QLatin1String("unsupported_version"));
    }
    EXPECT_TRUE(QFileInfo::exists(tempPath()));
}

TEST_F(FileVaultStoreTest, DamagedVaultFailsTheLoadAndIsNeverReplaced)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The first 100 bytes end in the middle of the JSON, so the file cannot be parsed.
    const QByteArray damaged = dumpJson(fullDocument().toJson()).left(100);
    test::writeFile(vaultPath(), damaged);
    // Not even by an intact temporary file.
    test::writeFile(tempPath(), dumpJson(freshDocument().toJson()));
    // Loads twice, because the first failure must not change the files in a way that lets the
    // second load succeed, for example by adopting the intact temporary file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            waitForTask(store.load());
            ADD_FAILURE() << "no exception";
        } catch (const VaultFormatException& e) {
            EXPECT_EQ(e.code(), QLatin1String("corrupted"));
        }
    }
    EXPECT_EQ(test::readAll(vaultPath()), damaged);
    EXPECT_TRUE(QFileInfo::exists(tempPath()));
}

TEST_F(FileVaultStoreTest, ANonRegularFileIsRefusedWithoutOpeningIt)
{
    // A FIFO would block an open for reading until a writer comes: the load must fail at once.
    const std::vector<std::pair<const char*, std::function<bool(const QString&)>>> cases = {
        {"fifo", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"folder", [](const QString& path) { return QDir().mkpath(path); }},
    };
    for (const auto& [kind, make] : cases) {
        // With `temporary` set there is no "vault.json", so the load goes the way that would adopt
        // the temporary file. That path needs the same check.
        for (const bool temporary : {false, true}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("vault.json")) + (temporary ? QStringLiteral(".tmp") : QString());
            ASSERT_TRUE(make(path)) << kind;
            try {
                waitForTask(FileVaultStore(dir.path()).load());
                ADD_FAILURE() << kind << " loaded";
            } catch (const VaultException& e) {
                EXPECT_EQ(e.code(), QLatin1String("io_error")) << kind;
                // The message names the path that was found, which shows whether the vault or the
                // temporary file was refused.
                EXPECT_EQ(e.message(), path + QStringLiteral(" is not a regular file")) << kind;
            }
            // Left in place, whereas a damaged regular temporary file is deleted.
            EXPECT_TRUE(QFileInfo::exists(path)) << kind;
        }
    }
}

TEST_F(FileVaultStoreTest, AFileFarLargerThanAnyVaultIsRefusedUnread)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    {
        // Sparse: gigabytes of nothing that the load must not take into memory.
        QFile file(vaultPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(FileVaultStore::maxFileBytes + 1));
    }
    try {
        waitForTask(store.load());
        ADD_FAILURE() << "loaded";
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QLatin1String("vault_file_too_large"));
    }
    // The refusal must not cut or remove the file, as it may still be all the user has.
    EXPECT_EQ(QFileInfo(vaultPath()).size(), FileVaultStore::maxFileBytes + 1);
}

// The new document goes to the temporary path first, so a failure there reaches the caller as an
// error and leaves "vault.json" with its old bytes.
TEST_F(FileVaultStoreTest, FailedSaveLeavesThePreviousFile)
{
    waitForTask(store.save(freshDocument()));
    const QByteArray before = test::readAll(vaultPath());
    // A folder where the temporary file must go: it can be neither removed nor created.
    ASSERT_TRUE(QDir().mkpath(tempPath()));
    try {
        waitForTask(store.save(fullDocument()));
        ADD_FAILURE() << "no exception";
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QLatin1String("io_error"));
    }
    EXPECT_EQ(test::readAll(vaultPath()), before);
}

TEST_F(FileVaultStoreTest, SaveReplacesALinkAtTheTemporaryPathWithoutFollowingIt)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString victim = root.filePath(QStringLiteral("victim"));
    test::writeFile(victim, "untouched");
    // If the save simply opened the existing temporary path for writing, it would follow this link
    // and overwrite the victim. The link itself has to be replaced by a new file.
    ASSERT_TRUE(QFile::link(victim, tempPath()));
    waitForTask(store.save(fullDocument()));
    EXPECT_EQ(test::readAll(victim), QByteArray("untouched"));
    EXPECT_EQ(test::readAll(vaultPath()), dumpJson(fullDocument().toJson()));
}

// Saves `document` and, the moment its save completes, reads what the vault file holds.
QCoro::Task<> saveAndLook(FileVaultStore* store, const VaultDocument* document, QByteArray* seen)
{
    // The coroutine holds bare pointers, so the store, the document and the buffer must outlive
    // the task. The read after this line runs as soon as the task resumes, before the test awaits
    // the next save.
    co_await store->save(*document);
    *seen = test::readAll(store->filePath());
}

// Three documents whose saves are asked for at once: the first is written while the other two wait.
struct ThreeDocuments {
    std::vector<VaultDocument> documents;
    ThreeDocuments()
    {
        // The documents differ only in their sync cursor, which is enough to give each its own
        // bytes and tell which one is on disk.
        for (const qint64 cursor : {1, 2, 3}) {
            VaultDocument doc = fullDocument();
            doc.syncCursor = cursor;
            documents.push_back(doc);
        }
    }
    QByteArray bytes(int i) const { return dumpJson(documents[size_t(i)].toJson()); }
};

// Each caller hears "saved" only once its own document is on disk, whether the queue is drained
// by the worker or written at once by a flush (program exit): a later document standing in for
// an earlier one would lose the earlier one's change if the process ended between the two.
TEST_F(FileVaultStoreTest, EveryDocumentOfQueuedSavesIsOnDiskWhenItsSaveCompletes)
{
    for (const bool flushed : {false, true}) {
        SCOPED_TRACE(flushed ? "flushed" : "drained");
        // A new store for each round, so writesDone() starts again from zero. The folder is the
        // same, so the second round overwrites the first one's vault.
        FileVaultStore own(folder());
        const ThreeDocuments three;
        // Given its full size at once because the tasks keep pointers to its elements; growing it
        // later could move them. The tasks are declared after it and are therefore destroyed
        // first.
        std::vector<QByteArray> seen(3);
        std::vector<QCoro::Task<>> saves;
        for (int i = 0; i < 3; ++i) {
            // A QCoro task starts running when it is called, so all three saves have been asked
            // for before the first is awaited.
            saves.push_back(saveAndLook(&own, &three.documents[size_t(i)], &seen[size_t(i)]));
        }
        if (flushed) {
            own.flush();
        }
        for (auto& save : saves) {
            waitForTask(std::move(save));
        }
        // A flush waits for the write under way, whose caller hears of it only when the event loop
        // runs again, after the flush wrote the others.
        for (int i = flushed ? 1 : 0; i < 3; ++i) {
            EXPECT_EQ(seen[size_t(i)], three.bytes(i)) << "document " << i;
        }
        // One write for each document: queued saves are not merged into the newest, which would
        // give fewer.
        EXPECT_EQ(own.writesDone(), 3);
        EXPECT_EQ(test::readAll(vaultPath()), three.bytes(2));
    }
}

TEST_F(FileVaultStoreTest, WipeRemovesBothFiles)
{
    waitForTask(store.save(fullDocument()));
    // A leftover temporary file beside the vault. If wipe() removed only "vault.json", the next
    // load would adopt this one and bring the wiped vault back.
    test::writeFile(tempPath(), dumpJson(fullDocument().toJson()));
    waitForTask(store.wipe());
    EXPECT_FALSE(QFileInfo::exists(vaultPath()));
    EXPECT_FALSE(QFileInfo::exists(tempPath()));
    EXPECT_FALSE(waitForTask(store.load()));
    waitForTask(store.wipe()); // nothing left: still fine
}

// A document large enough that writing it takes many write calls.
VaultDocument bigDocument()
{
    VaultDocument doc = freshDocument();
    // 3000 blobs of 200 characters are 600000 bytes before the JSON around them, far above the
    // 65536 byte limit set for the child below.
    for (int i = 0; i < 3000; ++i) {
        const QString id = QStringLiteral("item-%1").arg(i);
        StoredItem item = row(id, i);
        item.blob = QString(200, QLatin1Char('b'));
        doc.items.insert(id, item);
    }
    return doc;
}

// Does two jobs: it tells the child which folder to use, and its absence tells an ordinary run to
// skip the child's test.
constexpr char kChildFolderVariable[] = "QM_VAULT_FILE_CHILD_FOLDER";

// Runs only inside the child process started by the test below.
TEST(VaultFileChild, SaveBigDocument)
{
    const QString folder = qEnvironmentVariable(kChildFolderVariable);
    // Without this, a plain run of all tests would save to a store with an empty folder path.
    if (folder.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of KilledWriterLeavesTheOldVault";
    }
    FileVaultStore store(folder);
    waitForTask(store.save(bigDocument()));
}

// A writer killed in the middle of a save: a child process whose file-size limit makes the
// kernel kill it (SIGXFSZ) while it writes the temporary file.
TEST_F(FileVaultStoreTest, KilledWriterLeavesTheOldVault)
{
    waitForTask(store.save(fullDocument()));
    const QByteArray before = test::readAll(vaultPath());

    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildFolderVariable), folder());
    child.setProcessEnvironment(env);
    // Runs in the child between fork and exec, so the limits bind the child alone and remain in
    // force for the program it then becomes.
    child.setChildProcessModifier([] {
        const rlimit fileSize{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        // SIGXFSZ dumps core by default; a limit of zero tells the kernel to write no core file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    // Starts this same test program again, filtered down to the one test that does the saving.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=VaultFileChild.SaveBigDocument")});
    ASSERT_TRUE(child.waitForFinished(30000));
    // CrashExit means the child was ended by a signal. A failed expectation inside it would be a
    // normal exit with a code other than zero, and so would not pass for the kill.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    // It died after starting the temporary file and before the rename.
    ASSERT_TRUE(QFileInfo::exists(tempPath()));
    // The kernel accepts bytes up to the limit and sends the signal on the write after that, so
    // the file stops at exactly 65536 bytes, in the middle of the JSON.
    EXPECT_EQ(QFileInfo(tempPath()).size(), 64 * 1024);
    EXPECT_EQ(test::readAll(vaultPath()), before);
    // Both files exist now, and the whole old vault is loaded although the cut-off file is newer.
    const auto loaded = waitForTask(FileVaultStore(folder()).load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->toJson(), fullDocument().toJson());

    // Had there been no vault before, the cut-off file would not become one.
    ASSERT_TRUE(QFile::remove(vaultPath()));
    // Now the cut-off file stands alone. It does not parse, so the load deletes it and reports no
    // vault.
    EXPECT_FALSE(waitForTask(FileVaultStore(folder()).load()));
    EXPECT_FALSE(QFileInfo::exists(tempPath()));

    // Without the limit the same save completes and the next load sees the new vault.
    QProcess second;
    // The same environment but no process modifier, so the child finds the folder and runs without
    // the size limit.
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=VaultFileChild.SaveBigDocument")});
    ASSERT_TRUE(second.waitForFinished(30000));
    ASSERT_EQ(second.exitStatus(), QProcess::NormalExit);
    // GoogleTest also exits with 0 when a test was skipped, so this alone does not prove a save;
    // the 3000 items loaded below do.
    EXPECT_EQ(second.exitCode(), 0);
    const auto fresh = waitForTask(FileVaultStore(folder()).load());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->items.size(), 3000);
}

} // namespace
} // namespace qm

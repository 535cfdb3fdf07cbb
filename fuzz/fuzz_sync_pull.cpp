// The vault's sync as the account server answers it: each input is the bodies of the answers to
// the sync's requests in order (pages of changed rows, then what a push is told), separated as
// fuzz_answer_server.h separates answers, each sent as a counted JSON answer. A row of a page may
// carry "record", an item envelope, in place of "blob": the harness seals it with the vault's key
// as another device would, so that the records inside reach the readers too. The vault starts
// each input holding a row the server knows and a local edit it does not. No input may crash,
// reach undefined behaviour or hang the sync, and the vault's items always follow its rows: a row
// with a blob shows as an item or is listed as unreadable, a deleted or empty row shows as nothing.
#include "api/sync_engine.h"
#include "core/utc_time.h"
#include "fuzz_answer_server.h"
#include "fuzz_support.h"
#include "platform/local_authentication.h"
#include "vault/codecs.h"
#include "vault/file_vault_store.h"
#include "vault/local_vault.h"
#include "vault/quick_unlock_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString kSyncedId = QStringLiteral("0b7c9a70-0000-4000-8000-000000000001");
const QString kEditedId = QStringLiteral("0b7c9a70-0000-4000-8000-000000000002");

qm::Json snippet(const QString& label, int second)
{
    qm::SnippetItem item;
    item.label = label;
    item.script = QStringLiteral("df -h");
    item.updatedAt = *qm::parseIsoTime(u"2026-03-01T10:00:00Z") + std::chrono::seconds(second);
    return qm::VaultItemCodec::encode(item);
}

struct Device {
    QTemporaryDir dir;
    qm::fuzz::SignedInClient account;
    std::shared_ptr<qm::LocalVault> vault;
    std::unique_ptr<qm::SyncEngine> engine;

    Device()
    {
        auto quickUnlock = std::make_shared<qm::SecureQuickUnlockStore>(account.storage, std::make_shared<qm::FakeLocalAuthentication>());
        vault = std::make_shared<qm::LocalVault>(QStringLiteral("fuzz"), quickUnlock, QStringLiteral("Unlock"),
                                                 std::make_shared<qm::FileVaultStore>(dir.path()));
        qm::fuzz::runToEnd(vault->init());
        qm::fuzz::runToEnd(vault->create(QStringLiteral("a long fuzzing passphrase")), std::chrono::seconds(120));
        if (!vault->isUnlocked()) {
            qm::fuzz::broken("the vault did not open");
        }
        engine = std::make_unique<qm::SyncEngine>(account.client, vault);
    }

    // The same rows before every input: one the server knows at revision 5, one edited here.
    void reset()
    {
        qm::VaultDocument& document = *vault->document();
        QStringList ids;
        for (const auto& [id, row] : document.items) {
            ids << id;
        }
        document.items.clear();
        document.syncCursor = 5;
        document.items.insert(kSyncedId, qm::StoredItem{kSyncedId, 5, 5, false, false,
                                                        vault->sealEnvelope(kSyncedId, snippet(QStringLiteral("disk"), 1))});
        document.items.insert(kEditedId, qm::StoredItem{kEditedId, 5, 5, false, true,
                                                        vault->sealEnvelope(kEditedId, snippet(QStringLiteral("load"), 2))});
        ids << kSyncedId << kEditedId;
        vault->recacheRows(ids);
        qm::fuzz::runToEnd(account.signIn());
    }
};

Device& device()
{
    static Device* one = new Device;
    return *one;
}

// Rows with a "record" get it sealed as their blob.
QByteArray sealedPage(const QByteArray& body, const qm::LocalVault& vault)
{
    std::optional<qm::Json> page = qm::tryParseJson(body);
    if (!page || !page->is_object() || !page->contains("items") || !(*page)["items"].is_array()) {
        return body;
    }
    bool sealed = false;
    for (qm::Json& item : (*page)["items"]) {
        if (!item.is_object() || !item.contains("record") || !item.contains("id") || !item["id"].is_string()) {
            continue;
        }
        const QString id = QString::fromStdString(item["id"].get<std::string>());
        item["blob"] = vault.sealEnvelope(id, item["record"]).toStdString();
        item.erase("record");
        sealed = true;
    }
    return sealed ? qm::dumpJson(*page) : body;
}

QByteArray answerOf(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\n\r\n" + body;
}

} // namespace

// The client's connections, the vault's saves and the sync's waits run on the event loop.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Device& one = device();
    one.reset();
    QByteArray answers;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& body : qm::fuzz::AnswerServer::split(input, qm::fuzz::kNextAnswer)) {
        if (!answers.isEmpty()) {
            answers += qm::fuzz::kNextAnswer;
        }
        answers += answerOf(sealedPage(body, *one.vault));
    }
    one.account.server.setAnswers(answers);
    qm::fuzz::runToEnd(one.engine->run());
    one.account.server.endAll();
    if (!one.vault->isUnlocked()) {
        qm::fuzz::broken("the sync locked the vault");
    }
    const QStringList unreadable = one.vault->unreadableItemIds();
    for (const auto& [id, row] : one.vault->document()->items) {
        const bool shown = one.vault->find(id) != nullptr;
        if (row.deleted || !row.blob) {
            if (shown) {
                qm::fuzz::broken("a deleted row still shows as an item");
            }
        } else if (!shown && !unreadable.contains(id)) {
            qm::fuzz::broken("a row's item is neither shown nor unreadable");
        }
    }
    return 0;
}

// Answers from outside that the program reads into records. An input that starts as an answer
// does is the raw HTTP/1.1 the account server sends (status lines, headers, chunked or counted
// bodies, redirects, a renewal of the session between two answers; see fuzz_answer_server.h),
// read by the account client over its own connections, and whatever JSON object the client makes
// of it goes to the readers; any other input goes to them as it is. The readers: the
// relay-machine, MCP relay and prelogin answers, the release check, and the page agent's
// inspector records. No reader may crash or reach undefined behaviour on any input; a reader
// that refuses an answer does it with an exception, and every exchange ends.
#include "api/account_wire.h"
#include "core/contracts/update_records.h"
#include "fuzz_answer_server.h"
#include "fuzz_support.h"
#include "relay/mcp_relay_client.h"
#include "relay/relay_readers.h"
#include "web/inspector_records.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>
#include <memory>

namespace {

template <typename Read>
void attempt(Read&& read)
{
    try {
        read();
    } catch (const std::exception&) {
    }
}

void readJson(const qm::Json& json)
{
    const qm::UtcTime now = qm::epochUtc();
    using namespace qm;
    attempt([&] { (void)RelayReaders::machine(json); });
    attempt([&] { (void)RelayReaders::logEntry(json); });
    attempt([&] { (void)RelayReaders::logPage(json); });
    attempt([&] { (void)RelayReaders::confirmation(json, now); });
    attempt([&] { (void)RelayReaders::telegram(json); });
    attempt([&] { (void)McpRelayClient::readPoll(json, now); });
    attempt([&] { (void)McpRelayClient::readRequest(json, now); });
    attempt([&] { (void)McpRelayClient::readGrants(json, now); });
    attempt([&] { (void)McpRelayClient::readAuthorization(json); });
    attempt([&] { (void)account_wire::preloginParameters(json); });
    attempt([&] {
        if (const auto release = selfupdate::ReleaseInfo::fromJson(json)) {
            (void)release->allNotes();
        }
    });
    attempt([&] { (void)selfupdate::ReleaseCheck::fromJson(json, QStringLiteral("1.3.0")); });
}

void readInspector(const QJsonValue& value)
{
    using namespace qm;
    (void)ElementDetails::fromJson(value);
    (void)DomNode::fromJson(value);
    (void)PerfReport::fromJson(value);
    (void)PageAnimation::fromJson(value);
    (void)BoxModel::fromJson(value);
    const QJsonObject object = value.toObject();
    (void)CssRule::fromJson(object);
    (void)CssVariable::fromJson(object);
    (void)EventListenerInfo::fromJson(object);
    (void)FontInfo::fromJson(object);
    (void)SearchHit::fromJson(object);
    // Records usually come as lists: each element as well.
    for (const QJsonValue& element : value.toArray()) {
        (void)DomNode::fromJson(element);
        (void)FontInfo::fromJson(element.toObject());
    }
}

void readBody(const std::optional<qm::Json>& json, const QByteArray& body)
{
    if (json) {
        readJson(*json);
    }
    (void)qm::ElementDetails::fromJson(QString::fromUtf8(body));
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        readInspector(document.object());
    } else if (document.isArray()) {
        readInspector(document.array());
    }
}

qm::fuzz::SignedInClient& signedIn()
{
    static auto* account = new qm::fuzz::SignedInClient;
    return *account;
}

QCoro::Task<> fetch(qm::ApiClient& client, std::optional<qm::Json>& answer)
{
    answer = co_await client.get(QStringLiteral("/relay/machines"));
}

} // namespace

// The client's connections and waits run on the event loop.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!bytes.startsWith("HTTP/")) {
        // A body as the readers are handed it: the release check and the page agent's records
        // come over channels of their own.
        readBody(qm::fuzz::json(data, size), bytes);
        return 0;
    }
    qm::fuzz::SignedInClient& account = signedIn();
    account.server.setAnswers(bytes);
    qm::fuzz::runToEnd(account.signIn());
    std::optional<qm::Json> answer;
    qm::fuzz::runToEnd(fetch(*account.client, answer));
    account.server.endAll();
    if (answer) {
        // A list comes wrapped as the object's "data".
        const qm::Json* list = answer->contains("data") ? &(*answer)["data"] : nullptr;
        readBody(answer, qm::dumpJson(list != nullptr ? *list : *answer));
    }
    return 0;
}

// Answers from outside that the program reads into records: the account server's relay-machine,
// MCP relay and prelogin answers, the release check, and the page agent's inspector records. No
// reader may crash or reach undefined behaviour on any input; a reader that refuses an answer
// does it with an exception.
#include "api/account_wire.h"
#include "core/contracts/update_records.h"
#include "fuzz_support.h"
#include "relay/mcp_relay_client.h"
#include "relay/relay_readers.h"
#include "web/inspector_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const auto json = qm::fuzz::json(data, size)) {
        readJson(*json);
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)qm::ElementDetails::fromJson(QString::fromUtf8(bytes));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        readInspector(document.object());
    } else if (document.isArray()) {
        readInspector(document.array());
    }
    return 0;
}

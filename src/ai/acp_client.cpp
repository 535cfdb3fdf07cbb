/*
 * Speaks JSON-RPC 2.0 with an agent over a line-based transport: bytes become lines, lines become
 * parsed messages, and each message is sorted into a reply, a notification or a request. Outgoing
 * calls wait as coroutines in pending_, keyed by id, until onReply settles them or onClosed fails
 * them together. Updates leave as signals, while permission and file requests go to the handler
 * and the outcome is written back. Two flags mark the end: linesOver_ stops the transport's line
 * delivery, and closed_ stops the client's traffic. An overlong line or bad UTF-8 ends the lines,
 * whereas a line that is not a JSON object is just ignored.
 */
#include "ai/acp_client.h"

#include "core/async_wait.h"

#include <QStringDecoder>

#include <qcoro/qcorosignal.h>

namespace qm {

namespace {

// The natural text of a value: text as it is, numbers and booleans in JSON form, "null" when
// absent.
QString textOf(const Json* value)
{
    if (!value || value->is_null()) {
        return QStringLiteral("null");
    }
    if (value->is_string()) {
        return jsonString(*value);
    }
    return QString::fromUtf8(dumpJson(*value));
}

// Points into the object, so the result is good only while that object lives unchanged. A field
// holding JSON null still gives a non-null pointer; present() makes that distinction.
const Json* field(const Json& object, const char* name)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool present(const Json* value)
{
    return value && !value->is_null();
}

// The lenient reader: a field of the wrong type counts as missing. optionalText() is the strict
// one and throws instead.
std::optional<QString> stringField(const Json& object, const char* name)
{
    const Json* value = field(object, name);
    return value && value->is_string() ? std::optional<QString>(jsonString(*value)) : std::nullopt;
}

// Content text: a text block's text, a resource link's address, else nothing.
QString contentText(const Json* content)
{
    if (!content || !content->is_object()) {
        return {};
    }
    const auto type = stringField(*content, "type");
    // An empty optional equals no text, so a block without a type falls through to the empty
    // result.
    if (type == QLatin1String("text")) {
        return stringField(*content, "text").value_or(QString());
    }
    if (type == QLatin1String("resource_link")) {
        return stringField(*content, "uri").value_or(QString());
    }
    return {};
}

// None covers both a missing and an unrecognised status, so an update that says nothing about
// status is not mistaken for a pending one.
std::optional<AcpToolStatus> toolStatusOf(const Json* value)
{
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const std::string& s = value->get_ref<const std::string&>();
    if (s == "pending") {
        return AcpToolStatus::pending;
    }
    if (s == "in_progress") {
        return AcpToolStatus::inProgress;
    }
    if (s == "completed") {
        return AcpToolStatus::completed;
    }
    if (s == "failed") {
        return AcpToolStatus::failed;
    }
    return std::nullopt;
}

AcpPermissionKind permissionKindOf(const Json* value)
{
    if (value && value->is_string()) {
        const std::string& s = value->get_ref<const std::string&>();
        if (s == "allow_always") {
            return AcpPermissionKind::allowAlways;
        }
        if (s == "reject_once") {
            return AcpPermissionKind::rejectOnce;
        }
        if (s == "reject_always") {
            return AcpPermissionKind::rejectAlways;
        }
    }
    return AcpPermissionKind::allowOnce;
}

// An optional text field: none when absent, the text when text, a dropped message otherwise.
std::optional<QString> optionalText(const Json& object, const char* name)
{
    const Json* value = field(object, name);
    // Null counts as absent: {"title": null} gives none, while {"title": 5} throws.
    if (!present(value)) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw AcpFormatException(std::string(name) + " is not text");
    }
    return jsonString(*value);
}

// Null when the field is absent or JSON null; any other non-list throws. The pointer refers into
// the object passed in.
const Json* optionalList(const Json& object, const char* name)
{
    const Json* value = field(object, name);
    if (!present(value)) {
        return nullptr;
    }
    if (!value->is_array()) {
        throw AcpFormatException(std::string(name) + " is not a list");
    }
    return value;
}

QStringList toolPaths(const Json& update)
{
    QStringList paths;
    if (const Json* locations = optionalList(update, "locations")) {
        for (const Json& location : *locations) {
            if (const auto path = stringField(location, "path")) {
                paths.push_back(*path);
            }
        }
    }
    if (const Json* content = optionalList(update, "content")) {
        for (const Json& item : *content) {
            if (stringField(item, "type") != QLatin1String("diff")) {
                continue;
            }
            // Only diff paths are checked against what is already gathered. Locations a and b with
            // diffs b and c give a, b, c, locations first.
            if (const auto path = stringField(item, "path"); path && !paths.contains(*path)) {
                paths.push_back(*path);
            }
        }
    }
    return paths;
}

// Hands back the same reference it was given, so callers keep the answer in a named local; a
// temporary would be gone before its fields are read.
const Json& requireObject(const Json& result, const char* what)
{
    if (!result.is_object()) {
        throw AcpFormatException(std::string("the answer to ") + what + " is not an object");
    }
    return result;
}

// A missing, non-text or unrecognised reason becomes unknown, so prompt() still completes when an
// agent sends a reason this program does not know.
AcpStopReason stopReasonOf(const Json* value)
{
    if (value && value->is_string()) {
        if (const auto reason = enumFromName<AcpStopReason>(std::string_view(value->get_ref<const std::string&>()));
            reason && *reason != AcpStopReason::unknown) {
            return *reason;
        }
    }
    return AcpStopReason::unknown;
}

} // namespace

// The what_ text comes from toString(), which reads code_ and message_, so the class must declare
// those two before what_. The optional data is not part of the text.
AcpException::AcpException(int code, QString message, std::optional<Json> data)
    : code_(code), message_(std::move(message)), data_(std::move(data)), what_(toString().toStdString())
{
}

QString AcpException::toString() const
{
    return QStringLiteral("AcpException(") + QString::number(code_) + QStringLiteral(", ") + message_ + QLatin1Char(')');
}

// --- transport ---------------------------------------------------------------------------------

QCoro::Task<std::optional<int>> AcpTransport::done()
{
    // The finished signal is sent once, so a caller arriving later must take the stored code;
    // waiting would never end.
    if (!finished_) {
        co_await qCoro(this, &AcpTransport::finished);
    }
    co_return exitCode_;
}

// Splits on LF, CR or CR LF wherever the chunks happen to break: buffer_ carries an unfinished
// line and afterCr_ a trailing CR to the next call. Feeding "ab\r" and then "\ncd\n" delivers "ab"
// and "cd", with no empty line between them.
void AcpTransport::feed(const QByteArray& bytes)
{
    if (linesOver_) {
        return;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') {
            continue;
        }
        // An LF belongs to the CR before it only when nothing lies between: i == start rules out
        // bytes in this chunk, and the empty buffer rules out bytes from earlier ones. In "a\rb\n"
        // the LF therefore ends "b".
        const bool pairedLf = c == '\n' && afterCr_ && i == start && buffer_.isEmpty();
        afterCr_ = c == '\r';
        if (pairedLf) {
            start = i + 1; // the LF of a CR LF pair
            continue;
        }
        // The line ending is not counted, so a line of exactly kMaxLineBytes passes and one byte
        // more ends the stream.
        if (buffer_.size() + (i - start) > kMaxLineBytes) {
            failLines(QStringLiteral("the agent sent a line longer than %1 bytes").arg(kMaxLineBytes));
            return;
        }
        buffer_.append(bytes.constData() + start, i - start);
        start = i + 1;
        // The buffer is emptied before delivery because a slot may call back into the transport;
        // endLines() would otherwise deliver the same line twice.
        const QByteArray line = std::exchange(buffer_, {});
        deliver(line);
        // Delivery can itself end the lines, for instance on bad UTF-8. The rest of the chunk is
        // then dropped.
        if (linesOver_) {
            return;
        }
    }
    if (start < bytes.size()) {
        afterCr_ = false;
        if (buffer_.size() + (bytes.size() - start) > kMaxLineBytes) {
            // An agent (or the host it runs on) that never ends its line would grow this buffer
            // until the program dies: such output is not the protocol.
            failLines(QStringLiteral("the agent sent a line longer than %1 bytes").arg(kMaxLineBytes));
            return;
        }
        buffer_.append(bytes.constData() + start, bytes.size() - start);
    }
}

void AcpTransport::deliver(const QByteArray& line)
{
    // Each line is decoded whole, so a character cut off at its end is an error and is not held
    // over for the next line. A leading byte order mark is kept as a character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder works only when its result is turned into a string, so this must come before
    // hasError() is asked.
    const QString text = decoder.decode(line);
    if (decoder.hasError()) {
        failLines(QStringLiteral("the agent's output is not UTF-8"));
        return;
    }
    Q_EMIT lineReceived(text);
}

void AcpTransport::endLines()
{
    if (linesOver_) {
        return;
    }
    // A last line without an ending is still delivered when the output stops.
    if (!buffer_.isEmpty()) {
        const QByteArray line = std::exchange(buffer_, {});
        deliver(line);
        // If that delivery failed, failLines() has already sent linesEnded; returning keeps it
        // from going out twice.
        if (linesOver_) {
            return;
        }
    }
    linesOver_ = true;
    Q_EMIT linesEnded(QString());
}

void AcpTransport::failLines(const QString& error)
{
    // Set before the signal, so a slot that calls feed() or endLines() finds the lines already
    // over.
    linesOver_ = true;
    buffer_.clear();
    Q_EMIT linesEnded(error);
}

// Ends the lines before announcing the finish, so listeners get a leftover last line first. Later
// calls change nothing, and the first exit code stands.
void AcpTransport::markFinished(std::optional<int> exitCode)
{
    if (finished_) {
        return;
    }
    endLines();
    // Both fields are set before the signal because done() resumes on it and returns exitCode_.
    finished_ = true;
    exitCode_ = exitCode;
    Q_EMIT finished(exitCode);
}

// --- client ------------------------------------------------------------------------------------

struct AcpClient::Pending {
    // Only the first outcome counts; a later complete() or fail() is ignored. request() also reads
    // this to see whether the answer came while it was still sending.
    bool settled = false;
    Json result;
    std::exception_ptr error;
    WaitWake wake;

    void complete(Json value)
    {
        if (!settled) {
            settled = true;
            result = std::move(value);
            // Sent last, since the waiting coroutine may resume inside this signal and read the
            // outcome at once.
            Q_EMIT wake.woke();
        }
    }
    void fail(std::exception_ptr failure)
    {
        if (!settled) {
            settled = true;
            error = std::move(failure);
            Q_EMIT wake.woke();
        }
    }
};

// The transport is shared, but the handler is a plain pointer that is not released here, so it
// must stay alive as long as agent requests can reach it.
AcpClient::AcpClient(std::shared_ptr<AcpTransport> transport, AcpClientHandler* handler)
    : transport_(std::move(transport)), handler_(handler)
{
    connect(transport_.get(), &AcpTransport::lineReceived, this, &AcpClient::onLine);
    // The end of the lines and the end of the process both close the client. Usually both arrive,
    // and onClosed() ignores the second.
    connect(transport_.get(), &AcpTransport::linesEnded, this, [this](const QString&) { onClosed(); });
    connect(transport_.get(), &AcpTransport::finished, this, [this](std::optional<int>) { onClosed(); });
    // A transport that ended before these connections were made will not signal again, and
    // requests sent to it would wait forever.
    if (transport_->linesOver() || transport_->isFinished()) {
        onClosed();
    }
}

// Clears alive_ first: onRequest() coroutines still waiting on the handler share that flag and
// must not touch this object when they resume. Requests still waiting for the agent then fail as
// closed.
AcpClient::~AcpClient()
{
    *alive_ = false;
    disconnect(transport_.get(), nullptr, this, nullptr);
    onClosed();
}

// Sends one call and waits for its reply, with no time limit. It throws AcpException when the
// agent answers with an error or the client closes. The arguments are taken by value because the
// coroutine can outlive the caller's own copies.
QCoro::Task<Json> AcpClient::request(QString method, Json params)
{
    if (closed_) {
        throw AcpException(AcpException::kAgentClosed, QStringLiteral("agent closed"));
    }
    const qint64 id = nextId_++;
    auto pending = std::make_shared<Pending>();
    // Registered before sending, so a reply arriving during the send finds its entry. The
    // coroutine keeps its own share, which stays valid after onReply() erases the entry.
    pending_.emplace(id, pending);
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["method"] = method;
    message["params"] = std::move(params);
    sendMessage(message);
    // If the outcome is already there, the wake signal has passed and waiting for it would never
    // end.
    if (!pending->settled) {
        co_await qCoro(&pending->wake, &WaitWake::woke);
    }
    if (pending->error) {
        std::rethrow_exception(pending->error);
    }
    Json result = std::move(pending->result);
    co_return result;
}

// Opens the conversation, telling the agent that neither file access nor a terminal is offered.
// The answer's version and field shapes are checked before the agent's name is kept.
QCoro::Task<> AcpClient::initialize()
{
    Json params = Json::object();
    params["protocolVersion"] = 1;
    Json fs = Json::object();
    fs["readTextFile"] = false;
    fs["writeTextFile"] = false;
    Json capabilities = Json::object();
    capabilities["fs"] = fs;
    capabilities["terminal"] = false;
    params["clientCapabilities"] = capabilities;
    Json info = Json::object();
    info["name"] = "Quillmere";
    info["version"] = "1.0.0";
    params["clientInfo"] = info;
    const Json answer = co_await request(QStringLiteral("initialize"), std::move(params));
    const Json& result = requireObject(answer, "initialize");
    const Json* version = field(result, "protocolVersion");
    // Integers up to 1 are accepted: 0 and 1 pass, while 2, the text "1" and a missing version
    // throw.
    if (!version || !version->is_number_integer() || version->get<qint64>() > 1) {
        throw AcpException(AcpException::kInvalidParams, QStringLiteral("unsupported protocol version ") + textOf(version));
    }
    // Only the shape is checked here; the capabilities themselves are not stored.
    if (const Json* caps = field(result, "agentCapabilities"); present(caps) && !caps->is_object()) {
        throw AcpFormatException("agentCapabilities is not an object");
    }
    if (const Json* methods = field(result, "authMethods"); present(methods) && !methods->is_array()) {
        throw AcpFormatException("authMethods is not a list");
    }
    const Json* agentInfo = field(result, "agentInfo");
    // The name is optional, so a missing or misshapen agentInfo leaves it empty and does not fail
    // the handshake.
    agentName_ = agentInfo && agentInfo->is_object() ? stringField(*agentInfo, "name") : std::nullopt;
}

QCoro::Task<QString> AcpClient::newSession(QString cwd)
{
    Json params = Json::object();
    params["cwd"] = cwd;
    params["mcpServers"] = Json::array();
    const Json answer = co_await request(QStringLiteral("session/new"), std::move(params));
    const Json& result = requireObject(answer, "session/new");
    const auto sessionId = stringField(result, "sessionId");
    // An answer without a text sessionId is an error, because prompt() and cancel() both need it
    // to address the session.
    if (!sessionId) {
        throw AcpException(AcpException::kInternal, QStringLiteral("no sessionId"));
    }
    QString id = *sessionId;
    co_return id;
}

// Sends the text as a single block and completes only when the agent answers the call. Progress in
// the meantime arrives separately through the update signal.
QCoro::Task<AcpStopReason> AcpClient::prompt(QString sessionId, QString text)
{
    Json block = Json::object();
    block["type"] = "text";
    block["text"] = text;
    Json params = Json::object();
    params["sessionId"] = sessionId;
    params["prompt"] = Json::array({block});
    const Json answer = co_await request(QStringLiteral("session/prompt"), std::move(params));
    const Json& result = requireObject(answer, "session/prompt");
    co_return stopReasonOf(field(result, "stopReason"));
}

// Sent without an id, so no reply is awaited. A prompt() in progress is not settled here; it still
// waits for its own answer or for closing.
void AcpClient::cancel(const QString& sessionId)
{
    if (closed_) {
        return;
    }
    Json params = Json::object();
    params["sessionId"] = sessionId;
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = "session/cancel";
    message["params"] = params;
    sendMessage(message);
}

QCoro::Task<> AcpClient::close()
{
    // Waiting requests fail before the transport starts to close, and its late signals are then
    // cut off.
    onClosed();
    disconnect(transport_.get(), nullptr, this, nullptr);
    // The local copy keeps the transport alive through the wait even if this client is destroyed
    // meanwhile; no member is touched afterwards.
    const auto transport = transport_;
    co_await transport->close();
}

void AcpClient::sendMessage(const Json& message)
{
    transport_->send(QString::fromUtf8(dumpJson(message)));
}

// A message with a text method is a call from the agent: with an id it wants an answer, without
// one it is a notification. With no method, an integer id marks a reply to one of our requests.
void AcpClient::onLine(const QString& line)
{
    if (closed_) {
        return;
    }
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    const auto parsed = tryParseJson(trimmed.toUtf8());
    // Stray output that is not a JSON object, such as a log line, is skipped without closing the
    // client.
    if (!parsed || !parsed->is_object()) {
        return;
    }
    const Json& message = *parsed;
    const Json* id = field(message, "id");
    if (const auto method = stringField(message, "method")) {
        const Json* params = field(message, "params");
        Json paramsObject = Json::object();
        if (present(params)) {
            if (!params->is_object()) {
                return;
            }
            paramsObject = *params;
        }
        // A null id counts as no id, so such a message is treated as a notification.
        if (!present(id)) {
            onNotification(*method, paramsObject);
        } else {
            onRequest(*id, *method, std::move(paramsObject)); // answered on its own
        }
        return;
    }
    if (id && id->is_number_integer()) {
        onReply(id->get<qint64>(), message);
    }
}

void AcpClient::onReply(qint64 id, const Json& message)
{
    const auto it = pending_.find(id);
    // A reply to an unknown id, or a second reply to the same one, finds no entry and is ignored.
    if (it == pending_.end()) {
        return;
    }
    // The entry is taken out before it is settled, because settling may resume the caller at once
    // and that caller may start another request, changing pending_.
    const std::shared_ptr<Pending> pending = it->second;
    pending_.erase(it);
    const Json* error = field(message, "error");
    // Only an object counts as an error, so "error": null beside a result is still a success.
    if (error && error->is_object()) {
        const Json* code = field(*error, "code");
        const Json* text = field(*error, "message");
        const Json* data = field(*error, "data");
        // Gaps get defaults: an error object with no code and no message becomes kInternal with
        // the text "error".
        pending->fail(std::make_exception_ptr(AcpException(
            code && code->is_number_integer() ? static_cast<int>(code->get<qint64>()) : AcpException::kInternal,
            present(text) ? textOf(text) : QStringLiteral("error"), data ? std::optional<Json>(*data) : std::nullopt)));
        return;
    }
    const Json* result = field(message, "result");
    // A missing result is passed on as JSON null, which callers expecting an object refuse through
    // requireObject().
    pending->complete(result ? *result : Json());
}

void AcpClient::onNotification(const QString& method, const Json& params)
{
    if (method != QLatin1String("session/update")) {
        return;
    }
    const Json* payload = field(params, "update");
    if (!present(payload) || !payload->is_object()) {
        return;
    }
    // Starts as the catch-all, so an unrecognised kind is still reported and not lost.
    AcpUpdate record = AcpOtherUpdate{};
    try {
        const QString kind = stringField(*payload, "sessionUpdate").value_or(QString());
        if (kind == QLatin1String("agent_message_chunk") || kind == QLatin1String("agent_thought_chunk")
            || kind == QLatin1String("user_message_chunk")) {
            record = AcpMessageChunk{contentText(field(*payload, "content")), kind == QLatin1String("agent_thought_chunk"),
                                     kind == QLatin1String("user_message_chunk")};
        } else if (kind == QLatin1String("tool_call") || kind == QLatin1String("tool_call_update")) {
            AcpToolCall call;
            // A numeric id is accepted and turned into text, so 7 becomes "7".
            call.toolCallId = textOf(field(*payload, "toolCallId"));
            // An absent title or kind stays none, so a listener can tell "not mentioned" from a
            // new value.
            call.title = optionalText(*payload, "title");
            call.kind = optionalText(*payload, "kind");
            call.status = toolStatusOf(field(*payload, "status"));
            call.paths = toolPaths(*payload);
            record = std::move(call);
        } else if (kind == QLatin1String("plan")) {
            AcpPlan plan;
            if (const Json* entries = field(*payload, "entries"); entries && entries->is_array()) {
                for (const Json& entry : *entries) {
                    // Entries that are not objects are skipped; one without a text status is taken
                    // as pending.
                    if (entry.is_object()) {
                        plan.entries.push_back({stringField(entry, "content").value_or(QString()),
                                                stringField(entry, "status").value_or(QStringLiteral("pending"))});
                    }
                }
            }
            record = std::move(plan);
        }
    } catch (const AcpFormatException&) {
        return; // a field of the wrong type drops the update
    }
    if (!closed_) {
        Q_EMIT update(record);
    }
}

// Nobody waits for this task, so failures are turned into error replies here. The arguments are
// held by value because the message they came from is gone once onLine() returns.
QCoro::Task<> AcpClient::onRequest(Json id, QString method, Json params)
{
    // Copied before the wait: afterwards the client may be destroyed, and reading alive_ through
    // it would itself be invalid.
    const std::shared_ptr<bool> alive = alive_;
    try {
        const Json result = co_await answerRequest(method, std::move(params));
        if (*alive) {
            reply(id, result);
        }
    } catch (const AcpException& e) {
        // Caught ahead of the general case so that the exception's own code reaches the agent in
        // place of kInternal.
        if (*alive) {
            replyError(id, e.code(), e.message());
        }
    } catch (const std::exception& e) {
        if (*alive) {
            replyError(id, AcpException::kInternal, QString::fromUtf8(e.what()));
        }
    }
}

// Produces the result for one agent request or throws; onRequest() turns either into the message
// sent back.
QCoro::Task<Json> AcpClient::answerRequest(QString method, Json params)
{
    if (method == QLatin1String("session/request_permission")) {
        const Json* toolCallField = field(params, "toolCall");
        const Json toolCall = present(toolCallField) ? *toolCallField : Json::object();
        if (!toolCall.is_object()) {
            throw AcpFormatException("toolCall is not an object");
        }
        AcpPermissionRequest request;
        if (const Json* options = optionalList(params, "options")) {
            for (const Json& option : *options) {
                const auto optionId = stringField(option, "optionId");
                // An option without an id could not be named in the answer, so it is left out. A
                // missing name is replaced by the id.
                if (!optionId) {
                    continue;
                }
                request.options.push_back({*optionId, stringField(option, "name").value_or(*optionId),
                                           permissionKindOf(field(option, "kind"))});
            }
        }
        request.title = stringField(toolCall, "title").value_or(stringField(toolCall, "name").value_or(QString()));
        // The value is not used; the call is made for its check, which throws when kind is present
        // but not text.
        optionalText(toolCall, "kind");
        const std::shared_ptr<bool> alive = alive_;
        AcpClientHandler* handler = handler_;
        const std::optional<QString> chosen = co_await handler->requestPermission(std::move(request));
        Json outcome = Json::object();
        if (chosen) {
            outcome["outcome"] = "selected";
            outcome["optionId"] = *chosen;
        } else {
            // No choice is a normal result with a cancelled outcome, not an error reply.
            outcome["outcome"] = "cancelled";
        }
        Json result = Json::object();
        result["outcome"] = outcome;
        co_return result;
    }
    if (method == QLatin1String("fs/read_text_file")) {
        // Absent or null gives none, and any other non-integer throws, so "line": "3" is refused
        // before the handler is asked.
        const auto integer = [&params](const char* name) -> std::optional<int> {
            const Json* value = field(params, name);
            if (!present(value)) {
                return std::nullopt;
            }
            if (!value->is_number_integer()) {
                throw AcpFormatException(std::string(name) + " is not an integer");
            }
            return static_cast<int>(value->get<qint64>());
        };
        const std::optional<int> line = integer("line");
        const std::optional<int> limit = integer("limit");
        // The handler is told of the request, but its normal return is still followed by the
        // refusal below, in keeping with what initialize() announced. If it throws, its own
        // exception goes out instead.
        co_await handler_->readTextFile(textOf(field(params, "sessionId")), textOf(field(params, "path")), line, limit);
        throw AcpException(AcpException::kMethodNotFound, QStringLiteral("not offered"));
    }
    if (method == QLatin1String("fs/write_text_file")) {
        // Follows the same pattern as reading: the handler is called, then the request is refused.
        co_await handler_->writeTextFile(textOf(field(params, "sessionId")), textOf(field(params, "path")),
                                         textOf(field(params, "content")));
        throw AcpException(AcpException::kMethodNotFound, QStringLiteral("not offered"));
    }
    throw AcpException(AcpException::kMethodNotFound, QStringLiteral("method not found: ") + method);
}

void AcpClient::reply(const Json& id, const Json& result)
{
    // The handler may take long enough for the client to close meanwhile, and the answer is then
    // dropped.
    if (closed_) {
        return;
    }
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    // The id goes back exactly as the agent sent it, so text ids work as well as numbers.
    message["id"] = id;
    message["result"] = result;
    sendMessage(message);
}

void AcpClient::replyError(const Json& id, int code, const QString& text)
{
    if (closed_) {
        return;
    }
    Json error = Json::object();
    error["code"] = code;
    error["message"] = text;
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["error"] = error;
    sendMessage(message);
}

// The single closing path, reached from the transport's signals, close() and the destructor. Only
// the first call has an effect, so updatesEnded is sent once.
void AcpClient::onClosed()
{
    if (closed_) {
        return;
    }
    // Set before any request fails: a resumed caller that calls request() again is refused at once
    // and does not add an entry nobody would settle.
    closed_ = true;
    // The map is moved out first, so callers resumed inside the loop cannot disturb the iteration.
    auto pending = std::exchange(pending_, {});
    for (auto& [id, request] : pending) {
        request->fail(std::make_exception_ptr(AcpException(AcpException::kAgentClosed, QStringLiteral("agent closed"))));
    }
    Q_EMIT updatesEnded();
}

} // namespace qm

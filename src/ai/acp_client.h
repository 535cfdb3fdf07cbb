#pragma once

// The program's side of the agent client protocol: JSON-RPC 2.0 with a coding agent over its
// standard input and output, one compact JSON object per line. No file system and no terminal are
// offered to the agent; only text prompts are sent.

#include "core/contracts/ai_chat.h"
#include "core/json.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace qm {

// An error of the protocol layer: the agent's error replies and the client's own failures.
class AcpException : public std::exception {
public:
    static constexpr int kAgentClosed = -32099;
    static constexpr int kNotConnected = -32098;
    static constexpr int kSandboxed = -32097;
    static constexpr int kInternal = -32603;
    static constexpr int kInvalidParams = -32602;
    static constexpr int kMethodNotFound = -32601;
    static constexpr int kLoginRequired = -32000;

    AcpException(int code, QString message, std::optional<Json> data = std::nullopt);
    int code() const noexcept { return code_; }
    const QString& message() const noexcept { return message_; }
    const std::optional<Json>& data() const noexcept { return data_; }
    // "AcpException(code, message)".
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int code_;
    QString message_;
    std::optional<Json> data_;
    std::string what_;
};

// A reply of the right protocol but the wrong shape (a result that is not an object, a field of
// the wrong type).
class AcpFormatException : public std::exception {
public:
    explicit AcpFormatException(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

enum class AcpStopReason { endTurn, maxTokens, maxTurnRequests, refusal, cancelled, unknown };

struct AcpMessageChunk {
    QString text;
    bool thought = false;
    bool user = false;
};
struct AcpToolCall {
    QString toolCallId;
    std::optional<QString> title;
    std::optional<QString> kind;
    std::optional<AcpToolStatus> status;
    QStringList paths;
};
struct AcpPlan {
    std::vector<AiPlanItem> entries;
};
struct AcpOtherUpdate {};
using AcpUpdate = std::variant<AcpMessageChunk, AcpToolCall, AcpPlan, AcpOtherUpdate>;

// The line transport of one agent process. `lines` may have several listeners; the stream of
// lines ends once (`linesEnded`, with an error text when the output was not UTF-8), and the
// process's end is announced once (`finished`, none when the exit code is unknown).
class AcpTransport : public QObject {
    Q_OBJECT
public:
    ~AcpTransport() override = default;

    // The longest line the agent may send; a longer one ends its output as a protocol error.
    static constexpr qsizetype kMaxLineBytes = 8 * 1024 * 1024;

    // Writes the line and one line feed to the agent's standard input.
    virtual void send(const QString& line) = 0;
    // Closes the agent's standard input and ends its process.
    virtual QCoro::Task<> close() = 0;

    bool linesOver() const { return linesOver_; }
    bool isFinished() const { return finished_; }
    std::optional<int> exitCode() const { return exitCode_; }
    // Completes once the process has ended, with its exit code.
    QCoro::Task<std::optional<int>> done();

Q_SIGNALS:
    void lineReceived(const QString& line);
    void linesEnded(const QString& error);
    void finished(std::optional<int> exitCode);

protected:
    // Output of the process: split into lines at LF, CR or CR LF, each decoded as strict UTF-8.
    void feed(const QByteArray& bytes);
    // The output ended: a last line without a line end is delivered first.
    void endLines();
    void markFinished(std::optional<int> exitCode);

private:
    void failLines(const QString& error);
    void deliver(const QByteArray& line);

    QByteArray buffer_;
    bool afterCr_ = false;
    bool linesOver_ = false;
    bool finished_ = false;
    std::optional<int> exitCode_;
};

// The questions of the agent that the user (or the conversation) answers.
class AcpClientHandler {
public:
    virtual ~AcpClientHandler() = default;
    // The chosen option id, or none when the question was dismissed.
    virtual QCoro::Task<std::optional<QString>> requestPermission(AcpPermissionRequest request) = 0;
    virtual QCoro::Task<QString> readTextFile(QString sessionId, QString path, std::optional<int> line,
                                              std::optional<int> limit) = 0;
    virtual QCoro::Task<> writeTextFile(QString sessionId, QString path, QString content) = 0;
};

// Owns its transport: closing the client closes it. The handler must outlive the client or
// close it first.
class AcpClient : public QObject {
    Q_OBJECT
public:
    AcpClient(std::shared_ptr<AcpTransport> transport, AcpClientHandler* handler);
    ~AcpClient() override;

    const std::shared_ptr<AcpTransport>& transport() const { return transport_; }
    bool isClosed() const { return closed_; }
    const std::optional<QString>& agentName() const { return agentName_; }

    QCoro::Task<> initialize();
    QCoro::Task<QString> newSession(QString cwd);
    QCoro::Task<AcpStopReason> prompt(QString sessionId, QString text);
    void cancel(const QString& sessionId);
    QCoro::Task<> close();

Q_SIGNALS:
    // The agent's progress, in arrival order, until `updatesEnded`.
    void update(const qm::AcpUpdate& update);
    void updatesEnded();

private:
    struct Pending;
    QCoro::Task<Json> request(QString method, Json params);
    void onLine(const QString& line);
    void onReply(qint64 id, const Json& message);
    void onNotification(const QString& method, const Json& params);
    QCoro::Task<> onRequest(Json id, QString method, Json params);
    QCoro::Task<Json> answerRequest(QString method, Json params);
    void reply(const Json& id, const Json& result);
    void replyError(const Json& id, int code, const QString& message);
    void sendMessage(const Json& message);
    void onClosed();

    std::shared_ptr<AcpTransport> transport_;
    AcpClientHandler* handler_;
    qint64 nextId_ = 1;
    std::map<qint64, std::shared_ptr<Pending>> pending_;
    bool closed_ = false;
    std::optional<QString> agentName_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

QM_ENUM_NAMES(qm::AcpStopReason, {qm::AcpStopReason::endTurn, "end_turn"}, {qm::AcpStopReason::maxTokens, "max_tokens"},
              {qm::AcpStopReason::maxTurnRequests, "max_turn_requests"}, {qm::AcpStopReason::refusal, "refusal"},
              {qm::AcpStopReason::cancelled, "cancelled"}, {qm::AcpStopReason::unknown, "unknown"});

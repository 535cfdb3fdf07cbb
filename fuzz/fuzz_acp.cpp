// The agent client protocol as an agent (or the host it runs on) may speak it: any bytes, in any
// pieces, while the client waits on a prompt. Nothing may crash, and the client's buffer never
// holds more than one bounded line.
#include "ai/acp_client.h"
#include "fuzz_support.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

namespace {

class FuzzTransport final : public qm::AcpTransport {
public:
    void send(const QString&) override {}
    QCoro::Task<> close() override
    {
        markFinished(std::nullopt);
        co_return;
    }
    void agentWrites(const QByteArray& bytes) { feed(bytes); }
    void processEnds() { markFinished(0); }
};

class FuzzHandler final : public qm::AcpClientHandler {
public:
    QCoro::Task<std::optional<QString>> requestPermission(qm::AcpPermissionRequest) override { co_return std::nullopt; }
    QCoro::Task<QString> readTextFile(QString, QString, std::optional<int>, std::optional<int>) override
    {
        co_return QString();
    }
    QCoro::Task<> writeTextFile(QString, QString, QString) override { co_return; }
};

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (const std::exception&) {
    }
}

void drain()
{
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::processEvents();
    }
}

} // namespace

// Queued signal connections resume the client's waits.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    auto transport = std::make_shared<FuzzTransport>();
    FuzzHandler handler;
    {
        qm::AcpClient client(transport, &handler);
        // Ids 1 to 3 are the requests the agent's answers may name.
        auto init = settle(client.initialize());
        auto session = settle(client.newSession(QStringLiteral("/")));
        auto turn = settle(client.prompt(QStringLiteral("s"), QStringLiteral("hi")));
        while (input.remaining_bytes() > 0) {
            const std::string piece = input.ConsumeRandomLengthString(4096);
            transport->agentWrites(QByteArray(piece.data(), static_cast<qsizetype>(piece.size())));
            drain();
        }
        transport->processEnds();
        drain();
        auto closing = client.close();
        drain();
    }
    drain();
    return 0;
}

#pragma once

// A line transport held in memory: what the client sends is recorded, and the test plays the
// agent's output and the process's end.

#include "ai/acp_client.h"

#include <QStringList>

namespace qm::test {

class MemoryAcpTransport final : public AcpTransport {
public:
    void send(const QString& line) override { sent.push_back(line); }
    QCoro::Task<> close() override
    {
        ++closes;
        markFinished(std::nullopt);
        co_return;
    }

    void agentWrites(const QByteArray& bytes) { feed(bytes); }
    void agentLine(const QByteArray& line) { feed(line + '\n'); }
    void outputEnds() { endLines(); }
    void processEnds(std::optional<int> code) { markFinished(code); }

    QStringList sent;
    int closes = 0;
};

} // namespace qm::test

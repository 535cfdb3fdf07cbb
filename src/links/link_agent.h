#pragma once

// The agent that answers a terminal session's forwarded agent channel inside this program. It
// offers only the vault keys that the session's agent links exposed to it, lists them and signs
// with them; a setting can make every signature wait for the user's approval.

#include "core/contracts/session_linker.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "keys/ssh_signing_key.h"
#include "ssh/ssh_transport.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace qm {

class LinkAgent final : public SessionAgent {
public:
    // Message types of the agent protocol that this agent answers or sends.
    static constexpr char kFailure = 5;
    static constexpr char kRequestIdentities = 11;
    static constexpr char kIdentitiesAnswer = 12;
    static constexpr char kSignRequest = 13;
    static constexpr char kSignResponse = 14;

    // Whether signatures need the user's approval, asked at every request.
    using Confirm = std::function<bool()>;
    // The decider installed now, or none.
    using DeciderSource = std::function<SessionLinker::SignDecider()>;

    explicit LinkAgent(QString sessionTitle);
    ~LinkAgent() override;
    LinkAgent(const LinkAgent&) = delete;
    LinkAgent& operator=(const LinkAgent&) = delete;

    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
    void setDecider(DeciderSource decider) { decider_ = std::move(decider); }

    // Exposes the key pairs of the items for one alias of one link; items that do not parse are
    // passed over. Returns how many pairs were added.
    int allow(const QString& alias, const std::vector<SshKeyItem>& keys, const QString& linkId);
    // Withdraws what that alias of that link exposed.
    void revoke(const QString& linkId, const QString& alias);
    void clear() override;
    // How many key pairs are exposed.
    int exposedCount() const { return int(exposed_.size()); }

    QCoro::Task<QByteArray> handleRequest(QByteArray request) override;

private:
    struct Exposed {
        QString linkId;
        QString alias;
        QString keyLabel;
        QString keyFingerprint;
        std::shared_ptr<const SshSigningKey> pair;
    };

    QByteArray identities() const;
    QCoro::Task<QByteArray> sign(QByteArray body);
    bool stillExposed(const std::shared_ptr<const Exposed>& entry) const;

    QString sessionTitle_;
    Confirm confirm_;
    DeciderSource decider_;
    std::vector<std::shared_ptr<const Exposed>> exposed_;
    // Coroutines still waiting for a decider check this before touching the agent.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

/*
 * Answers agent protocol messages for one terminal session from a list of exposed key pairs and
 * refuses whatever it does not handle. allow() and revoke() fill and empty that list;
 * handleRequest() takes the first byte as the message type and leads to the listing or to sign().
 * Since signing may wait for the user, sign() keeps its own hold on the chosen entry and checks
 * both the agent and the entry again before the key is used.
 */
#include "links/link_agent.h"

#include "core/log_categories.h"
#include "keys/ssh_wire.h"

#include <QByteArrayView>

#include <algorithm>

#include <optional>

namespace qm {

namespace {

QByteArray failure()
{
    return QByteArray(1, LinkAgent::kFailure);
}

} // namespace

// Until setConfirm() is called, signatures are made without asking; once asking is on, a missing
// decider means refusal.
LinkAgent::LinkAgent(QString sessionTitle)
    : sessionTitle_(std::move(sessionTitle)), confirm_([] { return false; }), decider_([] { return SessionLinker::SignDecider{}; })
{
}

LinkAgent::~LinkAgent()
{
    *alive_ = false;
}

int LinkAgent::allow(const QString& alias, const std::vector<SshKeyItem>& keys, const QString& linkId)
{
    int added = 0;
    for (const SshKeyItem& item : keys) {
        std::shared_ptr<const SshSigningKey> pair = SshSigningKey::parse(item.privateKey, item.passphrase);
        if (!pair) {
            continue;
        }
        exposed_.push_back(std::make_shared<const Exposed>(
            Exposed{linkId, alias, item.label, item.fingerprintSha256, std::move(pair)}));
        ++added;
    }
    return added;
}

void LinkAgent::revoke(const QString& linkId, const QString& alias)
{
    // Only the list lets go here: a sign() that is waiting for the user still holds its entry and
    // learns of the withdrawal through stillExposed().
    std::erase_if(exposed_, [&](const std::shared_ptr<const Exposed>& entry) {
        return entry->linkId == linkId && entry->alias == alias;
    });
}

void LinkAgent::clear()
{
    exposed_.clear();
}

bool LinkAgent::stillExposed(const std::shared_ptr<const Exposed>& entry) const
{
    // Compared by pointer, not by content: a key withdrawn and exposed again is a new entry, so an
    // approval asked for the old one does not count.
    return std::find(exposed_.begin(), exposed_.end(), entry) != exposed_.end();
}

QCoro::Task<QByteArray> LinkAgent::handleRequest(QByteArray request)
{
    if (request.isEmpty()) {
        co_return failure();
    }
    switch (request.at(0)) {
    case kRequestIdentities:
        co_return identities();
    case kSignRequest: {
        QByteArray answer = co_await sign(std::move(request));
        co_return answer;
    }
    default:
        // Adding or removing identities, locking, extensions: this agent only offers what the
        // session's links exposed.
        co_return failure();
    }
}

QByteArray LinkAgent::identities() const
{
    SshWireWriter out;
    out.u8(quint8(kIdentitiesAnswer));
    // The count has to match the entries that follow; a key exposed under two aliases is counted
    // and listed twice.
    out.u32(quint32(exposed_.size()));
    for (const auto& entry : exposed_) {
        out.string(QByteArrayView(entry->pair->publicBlob()));
        // ASCII only: link ids and aliases are.
        out.string(QByteArrayView(QByteArray("quillmere-link:") + entry->linkId.toLatin1() + ' ' + entry->alias.toLatin1()));
    }
    return out.take();
}

QCoro::Task<QByteArray> LinkAgent::sign(QByteArray body)
{
    SshWireReader reader(body);
    reader.u8();
    const auto blob = reader.string();
    const auto data = reader.string();
    const auto flags = reader.u32();
    if (!blob || !data || !flags) {
        co_return failure();
    }

    std::shared_ptr<const Exposed> entry;
    // The first entry with this key wins, so for a key exposed under two aliases the prompt names
    // the one exposed earlier.
    for (const auto& candidate : exposed_) {
        if (candidate->pair->publicBlob() == *blob) {
            entry = candidate;
            break;
        }
    }
    if (!entry) {
        co_return failure();
    }

    if (confirm_ && confirm_()) {
        const SessionLinker::SignDecider decider = decider_ ? decider_() : SessionLinker::SignDecider{};
        if (!decider) {
            co_return failure();
        }
        const AgentSignPrompt prompt{sessionTitle_, entry->alias, entry->keyLabel, entry->keyFingerprint};
        // Copied into the coroutine because alive_ itself goes with the agent.
        std::shared_ptr<bool> alive = alive_;
        bool approved = false;
        try {
            approved = co_await decider(prompt);
        } catch (...) {
            logCaughtFailure(lcLinks(), "agent signing decision");
            approved = false;
        }
        // The link may have been revoked, or the session closed, while the user looked: a key
        // no longer exposed never signs.
        if (!approved || !*alive || !stillExposed(entry)) {
            co_return failure();
        }
    }

    const std::optional<QByteArray> signature = entry->pair->sign(*data, *flags);
    if (!signature) {
        co_return failure();
    }
    SshWireWriter out;
    out.u8(quint8(kSignResponse));
    out.string(QByteArrayView(*signature));
    co_return out.take();
}

} // namespace qm

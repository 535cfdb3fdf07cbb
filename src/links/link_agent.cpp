#include "links/link_agent.h"

#include <QByteArrayView>

#include <algorithm>

#include <optional>

namespace qm {

namespace {

struct FormatError {};

class AgentReader {
public:
    explicit AgentReader(QByteArrayView data) : data_(data) {}
    quint8 u8()
    {
        need(1);
        return quint8(data_[pos_++]);
    }
    quint32 u32()
    {
        need(4);
        const auto* p = reinterpret_cast<const uchar*>(data_.data()) + pos_;
        pos_ += 4;
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }
    QByteArray string()
    {
        const quint32 length = u32();
        need(length);
        QByteArray value = data_.sliced(pos_, qsizetype(length)).toByteArray();
        pos_ += qsizetype(length);
        return value;
    }

private:
    // Reading past the end is the format error "short".
    void need(quint64 count) const
    {
        if (quint64(data_.size() - pos_) < count) {
            throw FormatError{};
        }
    }
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

class AgentWriter {
public:
    void u8(quint8 value) { bytes_.append(char(value)); }
    void u32(quint32 value)
    {
        const char be[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        bytes_.append(be, 4);
    }
    void string(QByteArrayView value)
    {
        u32(quint32(value.size()));
        bytes_.append(value.data(), value.size());
    }
    QByteArray take() { return std::move(bytes_); }

private:
    QByteArray bytes_;
};

QByteArray failure()
{
    return QByteArray(1, LinkAgent::kFailure);
}

} // namespace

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
    AgentWriter out;
    out.u8(quint8(kIdentitiesAnswer));
    out.u32(quint32(exposed_.size()));
    for (const auto& entry : exposed_) {
        out.string(entry->pair->publicBlob());
        out.string(QByteArray("quillmere-link:") + entry->linkId.toLatin1() + ' ' + entry->alias.toLatin1());
    }
    return out.take();
}

QCoro::Task<QByteArray> LinkAgent::sign(QByteArray body)
{
    QByteArray blob;
    QByteArray data;
    quint32 flags = 0;
    try {
        AgentReader reader(body);
        reader.u8();
        blob = reader.string();
        data = reader.string();
        flags = reader.u32();
    } catch (const FormatError&) {
        co_return failure();
    }

    std::shared_ptr<const Exposed> entry;
    for (const auto& candidate : exposed_) {
        if (candidate->pair->publicBlob() == blob) {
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
        std::shared_ptr<bool> alive = alive_;
        bool approved = false;
        try {
            approved = co_await decider(prompt);
        } catch (...) {
            approved = false;
        }
        // The link may have been revoked, or the session closed, while the user looked: a key
        // no longer exposed never signs.
        if (!approved || !*alive || !stillExposed(entry)) {
            co_return failure();
        }
    }

    const std::optional<QByteArray> signature = entry->pair->sign(data, flags);
    if (!signature) {
        co_return failure();
    }
    AgentWriter out;
    out.u8(quint8(kSignResponse));
    out.string(*signature);
    co_return out.take();
}

} // namespace qm

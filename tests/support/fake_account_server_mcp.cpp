// The MCP relay endpoints of the fake account server: tool calls queued for the first poll,
// their answers, the account's grants and the authorizations an assistant starts, approved only
// with two-factor sign-in on the account.

#include "support/fake_account_server.h"

#include "core/contracts/json_fields.h"
#include "core/utc_time.h"

#include <QUuid>

namespace qm::test {

namespace {

// Callers cut one segment out of the path before decoding it, so an escaped slash stays part of
// the id: "a%2Fb" becomes "a/b" and is not taken for a separator.
QString decodedSegment(const QString& segment)
{
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// "abcd efgh" or "ABCD-EFGH" alike, as the server normalises codes.
QString normalizedCode(const QString& code)
{
    QString out;
    for (const QChar c : code) {
        if (c.isLetterOrNumber()) {
            out += c.toUpper();
        }
    }
    return out;
}

} // namespace

// An id is added when the request has none. The returned text is the form the poll later records,
// so a numeric id 7 comes back as "7" and can be used directly in the result path.
QString FakeAccountServer::queueMcpRequest(Json request)
{
    if (!request.contains("id")) {
        request["id"] = newId();
    }
    // The id has to be read before the request is moved into the queue on the next line.
    const QString id = request["id"].is_string() ? jsonString(request["id"]) : QString::fromStdString(request["id"].dump());
    mcp.queued.push_back(std::move(request));
    return id;
}

// Stores the authorization under its own id; a missing or non-text id is replaced by a new one,
// and an id already in use is overwritten. The user code is kept inside the entry for the lookup
// to compare.
QString FakeAccountServer::addMcpAuthorization(const QString& userCode, Json info)
{
    const QString id = info.contains("id") && info["id"].is_string() ? jsonString(info["id"]) : newId();
    info["id"] = id;
    info["user_code"] = userCode;
    mcp.authorizations[id] = std::move(info);
    return id;
}

// An empty result means that no route here took the request. The session matters only for
// approving, where the account's two-factor state is checked.
std::optional<FakeAccountServer::Reply> FakeAccountServer::routeMcp(const FakeAccountRequest& request,
                                                                    const Session& session)
{
    const QByteArray& m = request.method;
    const QString& p = request.path;
    if (!p.startsWith(QLatin1String("/mcp/")) && p != QLatin1String("/mcp")) {
        return std::nullopt;
    }
    const Json body = request.json();

    if (p == QLatin1String("/mcp/requests") && m == "GET") {
        Json list = Json::array();
        for (Json& queued : mcp.queued) {
            // Only ids recorded here can be answered later, so posting a result before the request
            // has been polled gives 404.
            if (queued.is_object() && queued.contains("id")) {
                const Json& id = queued["id"];
                mcp.handedOut << (id.is_string() ? jsonString(id) : QString::fromStdString(id.dump()));
            }
            list.push_back(std::move(queued));
        }
        // The entries were moved out above, so the queue must be emptied; the next poll then
        // returns only newly queued requests.
        mcp.queued.clear();
        Json answer{{"requests", list}};
        if (mcp.pollAfter) {
            answer["poll_after"] = *mcp.pollAfter;
        }
        return ok(answer);
    }
    if (p.startsWith(QLatin1String("/mcp/requests/")) && p.endsWith(QLatin1String("/result")) && m == "POST") {
        // 14 is the length of "/mcp/requests/" and 7 that of "/result": for
        // "/mcp/requests/42/result", 23 characters long, the middle 2 give "42".
        const QString id = decodedSegment(p.mid(14, p.size() - 14 - 7));
        if (p.mid(14, p.size() - 14 - 7).contains(QLatin1Char('/')) || !mcp.handedOut.contains(id)) {
            return fail(404, QStringLiteral("not_found"), QStringLiteral("no such request"));
        }
        // The first answer is kept; a second one for the same id gets 409 and changes nothing.
        if (mcp.answers.count(id) != 0U) {
            return fail(409, QStringLiteral("conflict"), QStringLiteral("already answered"));
        }
        mcp.answers[id] = body;
        return ok();
    }
    if (p == QLatin1String("/mcp/grants") && m == "GET") {
        Json list = Json::array();
        for (const Json& grant : mcp.grants) {
            list.push_back(grant);
        }
        return ok(Json{{"grants", list}});
    }
    if (p == QLatin1String("/mcp/grants") && m == "DELETE") {
        mcp.grants.clear();
        // Set even when there were no grants to clear. Deleting a single grant leaves this flag
        // alone.
        mcp.revokedAll = true;
        return ok();
    }
    if (p.startsWith(QLatin1String("/mcp/grants/")) && m == "DELETE") {
        const QString id = decodedSegment(p.mid(12));
        const auto found = std::find_if(mcp.grants.begin(), mcp.grants.end(),
                                        [&](const Json& g) { return json::text(g, "id") == id; });
        if (found == mcp.grants.end()) {
            return fail(404, QStringLiteral("not_found"), QStringLiteral("no such grant"));
        }
        mcp.grants.erase(found);
        return ok();
    }
    if (p == QLatin1String("/mcp/authorizations/lookup") && m == "POST") {
        const QString code = normalizedCode(json::text(body, "user_code").value_or(QString()));
        for (const auto& [id, info] : mcp.authorizations) {
            // The empty check keeps a missing code from matching an entry whose own code has no
            // letters or digits. Reading "user_code" from a const entry needs the key to exist,
            // which addMcpAuthorization ensures.
            if (!code.isEmpty() && normalizedCode(jsonString(info["user_code"])) == code) {
                // The code is removed from a copy, so the stored entry can still be looked up
                // again and decided.
                Json answer = info;
                answer.erase("user_code");
                return ok(answer);
            }
        }
        return fail(404, QStringLiteral("not_found"), QStringLiteral("unknown or expired code"));
    }
    if (p.startsWith(QLatin1String("/mcp/authorizations/")) && m == "POST") {
        // "/mcp/authorizations/a1/approve" loses its 20-character prefix and splits into "a1" and
        // "approve". Any other shape falls through to the empty result.
        const QStringList parts = p.mid(20).split(QLatin1Char('/'));
        if (parts.size() == 2 && (parts[1] == QLatin1String("approve") || parts[1] == QLatin1String("deny"))) {
            const QString id = decodedSegment(parts[0]);
            const auto found = mcp.authorizations.find(id);
            if (found == mcp.authorizations.end()) {
                return fail(404, QStringLiteral("not_found"), QStringLiteral("no such authorization"));
            }
            if (parts[1] == QLatin1String("approve")) {
                // Checked before anything changes, so after a 403 the authorization is still
                // pending and can be approved once two-factor is enabled. Denying skips this
                // check.
                const Account* owner = accountById(session.accountId);
                if (owner == nullptr || !owner->totpEnabled) {
                    return fail(403, QStringLiteral("totp_setup_required"), QStringLiteral("two-factor required"));
                }
                // The grant gets an id of its own, so it can't be revoked by the authorization's
                // id.
                Json grant{{"id", newId()},
                           {"client_name", found->second.value("client_name", std::string("Claude"))},
                           {"approved_on", "Quillmere"},
                           {"created_at", formatIsoUtc(nowUtc())},
                           {"last_used_at", nullptr}};
                mcp.grants.push_back(std::move(grant));
            }
            mcp.decisions << parts[1] + QLatin1Char(':') + id;
            // Erased last because the grant reads the client name through this iterator. A second
            // decision on the same id then gets 404.
            mcp.authorizations.erase(found);
            return ok();
        }
    }
    return std::nullopt;
}

} // namespace qm::test

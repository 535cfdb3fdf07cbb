#include "ssh/host_key_verifier.h"

#include "core/contracts/exceptions.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

const HostPath kLan{QStringLiteral("lan"), QStringLiteral("10.0.0.5"), 22};
const HostPath kWan{QStringLiteral("wan"), QStringLiteral("host.example"), 2222};
const PresentedHostKey kEd{QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:ed")};
const PresentedHostKey kEdOther{QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:other")};
const PresentedHostKey kRsa{QStringLiteral("ssh-rsa"), QStringLiteral("SHA256:rsa")};
const UtcTime kEarlier = parseIsoTime(QStringLiteral("2026-01-02T03:04:05.000000Z")).value();
const UtcTime kNow = parseIsoTime(QStringLiteral("2026-12-17T20:00:00.000000Z")).value();

// The pinned keys of a vault, and what the session asked and logged.
struct Harness {
    std::vector<KnownHostItem> pins;
    bool locked = false;
    int reads = 0;
    std::optional<bool> answer; // none: no decider installed
    std::vector<HostKeyPrompt> prompts;
    QStringList events;
    HostKeyVerifier verifier{{
        .pinned = [this](const QString& address, int port) -> std::optional<KnownHostItem> {
            ++reads;
            if (locked) {
                throw VaultException(QStringLiteral("vault_locked"));
            }
            for (const KnownHostItem& pin : pins) {
                if (pin.address == address && pin.port == port) {
                    return pin;
                }
            }
            return std::nullopt;
        },
        .pin = [this](KnownHostItem item) -> QCoro::Task<> {
            for (KnownHostItem& pin : pins) {
                if (pin.id == item.id) {
                    pin = item;
                    co_return;
                }
            }
            pins.push_back(item);
        },
        .decider = [this]() -> SessionManager::HostKeyDecider {
            if (!answer) {
                return nullptr;
            }
            return [this](const HostKeyPrompt& prompt) -> QCoro::Task<bool> {
                prompts.push_back(prompt);
                co_return *answer;
            };
        },
        .log = [this](const QString& event, const QString& detail) { events.append(event + QStringLiteral(": ") + detail); },
        .clock = [] { return kNow; },
        .newId = [] { return QStringLiteral("new-id"); },
    }};

    bool verify(const PresentedHostKey& key, bool mayAsk, const HostPath& current = kLan)
    {
        return test::waitForTask(verifier.verify(key, mayAsk, current, {kLan, kWan}));
    }
    static KnownHostItem pinOf(const QString& id, const HostPath& path, const PresentedHostKey& key)
    {
        return KnownHostItem{id, kEarlier, path.address, path.port, key.keyType, key.fingerprint, kEarlier};
    }
};

TEST(HostKeyVerifier, FirstContactAsksAndPinsOnlyWhenTrusted)
{
    Harness trusting;
    trusting.answer = true;
    EXPECT_TRUE(trusting.verify(kEd, true));
    ASSERT_EQ(trusting.prompts.size(), 1u);
    EXPECT_EQ(trusting.prompts[0].address, kLan.address);
    EXPECT_EQ(trusting.prompts[0].pinnedFingerprint, std::nullopt);
    ASSERT_EQ(trusting.pins.size(), 1u);
    EXPECT_EQ(trusting.pins[0].id, QStringLiteral("new-id"));
    EXPECT_EQ(trusting.pins[0].fingerprintSha256, kEd.fingerprint);
    EXPECT_EQ(trusting.pins[0].firstSeenAt, kNow);
    EXPECT_EQ(trusting.events, QStringList{QStringLiteral("host_key_added: ssh-ed25519 SHA256:ed")});

    struct Case {
        const char* name;
        std::optional<bool> answer;
        bool mayAsk;
        QString reason;
        QString event;
    };
    const std::vector<Case> cases{
        {"refused", false, true, QStringLiteral("host_key_rejected"), QStringLiteral("host_key_blocked: ssh-ed25519 SHA256:ed (rejected)")},
        {"no decider installed", std::nullopt, true, QStringLiteral("host_key_rejected"), QStringLiteral("host_key_blocked: ssh-ed25519 SHA256:ed (rejected)")},
        {"automatic reconnect may not ask", true, false, QStringLiteral("host_key_changed"), QStringLiteral("host_key_blocked: ssh-ed25519 SHA256:ed (unpinned)")},
    };
    for (const Case& c : cases) {
        Harness h;
        h.answer = c.answer;
        EXPECT_FALSE(h.verify(kEd, c.mayAsk)) << c.name;
        EXPECT_TRUE(h.pins.empty()) << c.name << ": nothing is pinned silently";
        EXPECT_EQ(h.verifier.reason(), c.reason) << c.name;
        EXPECT_EQ(h.events, QStringList{c.event}) << c.name;
        EXPECT_EQ(h.prompts.size(), c.mayAsk && c.answer ? 1u : 0u) << c.name;
    }
}

TEST(HostKeyVerifier, ComparesWithThePinOfThisOrAnotherPath)
{
    struct Case {
        const char* name;
        std::vector<KnownHostItem> pins;
        PresentedHostKey key;
        HostPath current;
        bool mayAsk;
        std::optional<bool> answer;
        bool accepted;
        std::optional<QString> previous; // fingerprint shown in the prompt
        QStringList events;
    };
    const std::vector<Case> cases{
        {"same key on this path", {Harness::pinOf(QStringLiteral("a"), kLan, kEd)}, kEd, kLan, false, std::nullopt, true, std::nullopt, {}},
        {"pin made through the other path", {Harness::pinOf(QStringLiteral("a"), kLan, kEd)}, kEd, kWan, false, std::nullopt, true, std::nullopt, {}},
        {"this path's other type loses to the other path's same type",
         {Harness::pinOf(QStringLiteral("a"), kLan, kRsa), Harness::pinOf(QStringLiteral("b"), kWan, kEd)}, kEd, kLan, false, std::nullopt, true, std::nullopt, {}},
        {"rsa pin and ed25519 key is a change", {Harness::pinOf(QStringLiteral("a"), kLan, kRsa)}, kEd, kLan, false, std::nullopt, false,
         std::nullopt, {QStringLiteral("host_key_blocked: ssh-ed25519 SHA256:ed (was SHA256:rsa)")}},
        {"changed key refused", {Harness::pinOf(QStringLiteral("a"), kLan, kEd)}, kEdOther, kLan, true, false, false, kEd.fingerprint,
         {QStringLiteral("host_key_blocked: ssh-ed25519 SHA256:other (was SHA256:ed)")}},
        {"changed key trusted", {Harness::pinOf(QStringLiteral("a"), kLan, kEd)}, kEdOther, kLan, true, true, true, kEd.fingerprint,
         {QStringLiteral("host_key_added: ssh-ed25519 SHA256:other (replaced SHA256:ed)")}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.pins = c.pins;
        h.answer = c.answer;
        EXPECT_EQ(h.verify(c.key, c.mayAsk, c.current), c.accepted) << c.name;
        EXPECT_EQ(h.events, c.events) << c.name;
        if (c.previous) {
            ASSERT_EQ(h.prompts.size(), 1u) << c.name;
            EXPECT_EQ(h.prompts[0].pinnedFingerprint, c.previous) << c.name;
            EXPECT_EQ(h.prompts[0].pinnedSince, kEarlier) << c.name;
        }
        if (!c.accepted) {
            EXPECT_EQ(h.verifier.reason(), QStringLiteral("host_key_changed")) << c.name;
            EXPECT_EQ(h.pins.size(), c.pins.size()) << c.name;
            EXPECT_EQ(h.pins[0].fingerprintSha256, c.pins[0].fingerprintSha256) << c.name;
        }
    }
}

TEST(HostKeyVerifier, TrustedChangeThroughAnotherPathReplacesThatPathsPin)
{
    Harness h;
    h.pins = {Harness::pinOf(QStringLiteral("wan-pin"), kWan, kEd)};
    h.answer = true;
    EXPECT_TRUE(h.verify(kEdOther, true, kLan));
    ASSERT_EQ(h.pins.size(), 1u) << "no pin is added for the path in use";
    EXPECT_EQ(h.pins[0].id, QStringLiteral("wan-pin"));
    EXPECT_EQ(h.pins[0].address, kWan.address);
    EXPECT_EQ(h.pins[0].fingerprintSha256, kEdOther.fingerprint);
    EXPECT_EQ(h.pins[0].firstSeenAt, kNow);
}

TEST(HostKeyVerifier, AcceptedKeySkipsTheVaultAndBlocksAChangeOnReconnect)
{
    Harness h;
    h.pins = {Harness::pinOf(QStringLiteral("a"), kLan, kEd)};
    ASSERT_TRUE(h.verify(kEd, true));
    const int reads = h.reads;
    h.locked = true;
    EXPECT_TRUE(h.verify(kEd, false)) << "a reconnect while the vault is locked still works";
    EXPECT_EQ(h.reads, reads);

    EXPECT_FALSE(h.verify(kEdOther, false));
    EXPECT_EQ(h.verifier.reason(), QStringLiteral("host_key_changed"));
    EXPECT_EQ(h.events.last(), QStringLiteral("host_key_blocked: ssh-ed25519 SHA256:other (was SHA256:ed)"));

    // A user restart may ask again, but here the vault is locked: rejected without an event.
    h.verifier.clearReason();
    const qsizetype events = h.events.size();
    EXPECT_FALSE(h.verify(kEdOther, true));
    EXPECT_EQ(h.verifier.reason(), QStringLiteral("vault_locked"));
    EXPECT_EQ(h.events.size(), events);
}

} // namespace
} // namespace qm

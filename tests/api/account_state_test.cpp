/*
 * Checks how an AccountState becomes JSON or text and how SecureAccountStateStore keeps it, in
 * secure storage or, once that fails, in memory. The store tests seed or break a
 * FakeSecureStorage, run the store's tasks with waitForTask, then compare the returned state with
 * the raw entries, the recorded calls and the log lines. Test and store hold the same storage
 * object, so text put straight into its entries is what a working store reads next. Failures have
 * to be set up before the first store call that should meet them.
 */
#include "api_test_support.h"

namespace qm::test {
namespace {

// The tests seed and inspect storage under this name directly, so it has to equal the key the
// store itself uses.
const QString kKey = QStringLiteral("quillmere.account");

// Both tokens contain the word "secret", which is what the text-form test searches for. Keep that
// word in them if the values change.
AccountState signedInState()
{
    AccountState state;
    state.deviceId = QStringLiteral("5b0c6a52-91d4-4c43-9d4e-3f1c2b7d8e90");
    state.email = QStringLiteral("ada@example.org");
    state.emailVerified = true;
    state.accessToken = QStringLiteral("access-secret-1");
    state.refreshToken = QStringLiteral("refresh-secret-2");
    state.lastSyncedAt = parseIsoTime(u"2026-03-01T10:00:00Z");
    return state;
}

// Builds a new storage and store per call, so no case sees an earlier entry or a store that has
// already fallen back to memory. An empty result means the entry gave no state.
std::optional<AccountState> readBack(const QByteArray& json)
{
    auto storage = std::make_shared<FakeSecureStorage>();
    storage->entries()[kKey] = QString::fromUtf8(json);
    SecureAccountStateStore store(storage, [](const QString&) {});
    return waitForTask(store.read());
}

TEST(AccountState, StoredEntriesAreReadLeniently)
{
    struct Case {
        const char* name;
        QByteArray json;
        std::optional<AccountState> expected;
    };
    // Only the device id is set. A case that expects this value shows that the odd field fell back
    // to its default while the entry as a whole was still accepted.
    AccountState bare;
    bare.deviceId = QStringLiteral("d1");
    AccountState lost = bare;
    lost.sessionLost = true;
    // A bad e-mail flag or sync time is forgiven, a bad device id or token is not. So
    // "last_synced_at":"yesterday" still yields d1, while "access_token":5 yields nothing,
    // although its device id is fine.
    const Case cases[] = {
        {"null e-mail and a verified flag that is not true",
         R"({"device_id":"d1","email":null,"email_verified":"yes","access_token":null,"refresh_token":null})", bare},
        {"last sync of 0", R"({"device_id":"d1","last_synced_at":0})", bare},
        {"last sync that does not parse", R"({"device_id":"d1","last_synced_at":"yesterday"})", bare},
        {"session lost", R"({"device_id":"d1","session_lost":true})", lost},
        {"missing device id", R"({"email":"a@b.c"})", std::nullopt},
        {"device id of another type", R"({"device_id":7})", std::nullopt},
        {"token of another type", R"({"device_id":"d1","access_token":5})", std::nullopt},
        {"not an object", R"(["d1"])", std::nullopt},
        {"not JSON", "device_id=d1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readBack(c.json), c.expected) << c.name;
    }
}

TEST(AccountState, WritingLeavesOutAClearSessionLostMark)
{
    AccountState state = signedInState();
    Json json = state.toJson();
    // The whole object is compared, so an extra "session_lost":false would fail here. The time is
    // written with milliseconds: 10:00:00Z becomes 10:00:00.000Z.
    EXPECT_EQ(json, parseJson(R"({"device_id":"5b0c6a52-91d4-4c43-9d4e-3f1c2b7d8e90","email":"ada@example.org",
        "email_verified":true,"access_token":"access-secret-1","refresh_token":"refresh-secret-2",
        "last_synced_at":"2026-03-01T10:00:00.000Z"})"));
    state.sessionLost = true;
    state.email.reset();
    json = state.toJson();
    EXPECT_EQ(json["session_lost"], true);
    EXPECT_TRUE(json["email"].is_null());
    // The null e-mail has to come back as an empty optional for the round trip to end equal.
    EXPECT_EQ(AccountState::fromJson(json), state);
}

TEST(AccountState, CopiesClearWhatTheSwitchesSay)
{
    const AccountState state = signedInState();
    AccountState::Changes changes;
    // Each switch is set together with a new value for the same field, to pin that clearing wins:
    // accessToken ends empty, not "new". The one token switch covers the refresh token too.
    changes.clearTokens = true;
    changes.accessToken = QStringLiteral("new");
    changes.clearEmail = true;
    changes.email = QStringLiteral("other@example.org");
    const AccountState copy = state.copyWith(changes);
    EXPECT_FALSE(copy.accessToken);
    EXPECT_FALSE(copy.refreshToken);
    EXPECT_FALSE(copy.email);
    EXPECT_EQ(copy.deviceId, state.deviceId);
    EXPECT_EQ(copy.lastSyncedAt, state.lastSyncedAt);
    // An unset field in the changes means "keep", not "clear".
    EXPECT_EQ(state.copyWith({}), state);
}

TEST(AccountState, TheTextFormNeverShowsAToken)
{
    const QString text = signedInState().toString();
    EXPECT_EQ(text, QStringLiteral("AccountState(ada@example.org, verified=true, tokens=true)"));
    EXPECT_FALSE(text.contains(QStringLiteral("secret")));
}

TEST(AccountStateStore, LegacyEntriesMoveOverOnce)
{
    auto storage = std::make_shared<FakeSecureStorage>();
    // The two entries differ in their device id, so the state that is read tells which key it came
    // from.
    const QString first = QString::fromUtf8(dumpJson(AccountState{QStringLiteral("from-tessivar")}.toJson()));
    const QString second = QString::fromUtf8(dumpJson(AccountState{QStringLiteral("from-corvisel")}.toJson()));
    storage->entries()[QStringLiteral("tessivar.account")] = first;
    storage->entries()[QStringLiteral("corvisel.account")] = second;
    SecureAccountStateStore store(storage, [](const QString&) {});

    const auto read = waitForTask(store.read());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->deviceId, QStringLiteral("from-tessivar"));
    // The text moves over unchanged and leaves its old key. The other legacy entry stays as long
    // as the first one serves.
    EXPECT_EQ(storage->entries().value(kKey), first);
    EXPECT_FALSE(storage->entries().contains(QStringLiteral("tessivar.account")));
    EXPECT_EQ(storage->entries().value(QStringLiteral("corvisel.account")), second);

    // With only the older key left, that one moves over.
    storage->entries().remove(kKey);
    // The same store instance searches the legacy keys again, so an earlier move does not stop a
    // later one.
    const auto older = waitForTask(store.read());
    ASSERT_TRUE(older);
    EXPECT_EQ(older->deviceId, QStringLiteral("from-corvisel"));
    EXPECT_FALSE(storage->entries().contains(QStringLiteral("corvisel.account")));
    EXPECT_EQ(storage->entries().value(kKey), second);

    storage->entries().clear();
    EXPECT_FALSE(waitForTask(store.read()));
}

TEST(AccountStateStore, AFailingStorageIsLeftForMemoryOnce)
{
    auto storage = std::make_shared<FakeSecureStorage>();
    storage->failWith(QStringLiteral("unavailable"));
    QStringList lines;
    SecureAccountStateStore store(storage, [&lines](const QString& line) { lines << line; });

    EXPECT_FALSE(waitForTask(store.read()));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Quillmere: secure storage unavailable, account state kept in memory (")));
    EXPECT_TRUE(lines[0].endsWith(QLatin1Char(')')));
    EXPECT_TRUE(store.degraded());

    // Counted after the failed read. An equal count at the end proves that the write and both
    // reads below used memory and did not try the storage again.
    const qsizetype callsBefore = storage->calls().size();
    waitForTask(store.write(signedInState()));
    EXPECT_EQ(waitForTask(store.read()), signedInState());
    EXPECT_EQ(waitForTask(store.read()), signedInState());
    EXPECT_EQ(storage->calls().size(), callsBefore);
    EXPECT_EQ(lines.size(), 1);
    // Nothing was refused a write: a keyring missing from the start is no news to the user.
    EXPECT_EQ(store.writeFailure().value(), std::nullopt);
}

TEST(AccountStateStore, AFailedWriteKeepsTheStateInMemory)
{
    auto storage = std::make_shared<FakeSecureStorage>();
    // Here the fallback starts with a write, and the state handed to that very write must survive
    // it.
    storage->failWritesWith(QStringLiteral("access_denied"));
    QStringList lines;
    SecureAccountStateStore store(storage, [&lines](const QString& line) { lines << line; });
    int published = 0;
    const Subscription watch = store.writeFailure().subscribe([&published](const auto&) { ++published; });
    waitForTask(store.write(signedInState()));
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(waitForTask(store.read()), signedInState());
    // The user hears the storage's own reason, once: later writes stay in memory without a word.
    EXPECT_EQ(store.writeFailure().value(), std::optional<QString>(QStringLiteral("fake secure storage refuses")));
    waitForTask(store.write(AccountState{QStringLiteral("later")}));
    // A notification on subscribing, or another for the second write, would make this 2.
    EXPECT_EQ(published, 1);

    // Working storage: the value is there, and a damaged entry reads as none and stays as it was.
    auto working = std::make_shared<FakeSecureStorage>();
    SecureAccountStateStore normal(working, [](const QString&) {});
    waitForTask(normal.write(signedInState()));
    EXPECT_EQ(parseJson(working->entries().value(kKey).toUtf8()), signedInState().toJson());
    // Changed behind the store's back: the read below comes up empty only if it goes to storage
    // instead of repeating the last written state.
    working->entries()[kKey] = QStringLiteral("{broken");
    EXPECT_FALSE(waitForTask(normal.read()));
    EXPECT_EQ(working->entries().value(kKey), QStringLiteral("{broken"));
}

} // namespace
} // namespace qm::test

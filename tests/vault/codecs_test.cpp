/*
 * Passes vault items of each kind through the codec, from JSON envelope to typed item and back,
 * and compares the written text exactly. Complete data must survive unchanged, while sparse or
 * mistyped data takes defaults that show in what is written back. Later tests cover refused
 * envelopes, hostile values, deep nesting, equality of stored JSON, labels and copies. The table
 * of complete data objects serves both the round trip and the hostile-value test, so a new kind
 * needs a row there.
 */
#include "core/contracts/exceptions.h"
#include "vault/cli_policy_codec.h"
#include "vault/codecs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

Json J(const char* text)
{
    return parseJson(QByteArray(text));
}

// Comparing dumped text catches a changed key order and the difference between 2 and 2.0.
std::string dump(const Json& j)
{
    return j.dump();
}

// Already in the form the writer uses, UTC with three fraction digits, so it comes back unchanged.
// It is also the time that shows up wherever a missing time falls back to the update time.
const char* const kStamp = "2026-03-01T08:15:00.000Z";

// The keys stand in the order the writer uses, which lets the round trip compare whole envelopes
// as text.
Json envelope(const std::string& type, const Json& data)
{
    return Json{{"type", type}, {"data", data}, {"updated_at", kStamp}};
}

// One complete data object per kind, as the writer produces it (key order included).
struct KindFixture {
    const char* type;
    const char* data;
};

// Each row has to be in its final form already. The host's first path repeats its address and
// port, so normalising leaves the list alone, and the unknown key "legacy" stands first because
// the writer puts unknown keys there.
const std::vector<KindFixture> kFullFixtures = {
    {"host", R"({"label":"web","address":"10.0.0.5","port":2222,"paths":[{"label":"lan","address":"10.0.0.5","port":2222},{"label":"vpn","address":"100.64.0.5","port":22}],"group_id":"g1","identity_id":"i1","username":"root","password":"pw","ssh_key_id":"k1","tags":["a","b"],"persistence":"tmux","terminal_palette_id":"dracula","startup_snippet_id":"s1"})"},
    {"group", R"({"label":"Prod","parent_id":"p1","color":"teal","sort_order":3})"},
    {"identity", R"({"label":"ops","username":"ops","password":"pw","ssh_key_id":"k1"})"},
    {"ssh_key", R"({"label":"main","algorithm":"rsa","private_key":"PRIV","passphrase":"pp","public_key":"ssh-rsa AAA","fingerprint_sha256":"SHA256:x","created_on_device":"laptop","comment":"me@laptop"})"},
    {"snippet", R"({"label":"uptime","script":"uptime\n","tags":["ops"]})"},
    {"port_forward", R"({"label":"pg","host_id":"h1","kind":"remote","bind_address":"0.0.0.0","bind_port":15432,"destination_address":"db","destination_port":5432})"},
    {"known_host", R"({"address":"10.0.0.5","port":22,"key_type":"ssh-ed25519","fingerprint_sha256":"SHA256:y","first_seen_at":"2025-01-02T03:04:05.000006Z"})"},
    {"settings", R"({"app_theme_id":"nord","terminal_palette_id":"solarized","terminal_font_family":"Iosevka","terminal_font_size":14.5,"auto_lock_minutes":15,"quick_unlock_enabled":true,"quick_unlock_mode":"automatic","locale_code":"de","links_ephemeral_key_allowed":false,"links_agent_confirm":true,"close_keeps_session":false,"ui_font_family":"Inter","mono_ligatures":false,"editor_favorites":[{"host_id":"h1","path":"/etc/hosts"}]})"},
    {"live_session", R"({"host_id":"h1","session_id":"abcdefgh2345","persistence":"screen","device_id":"d1","device_name":"laptop","title":"web","started_at":"2026-03-01T08:00:00.000Z","last_seen_at":"2026-03-01T08:14:00.000Z","links":["db"],"address":"10.0.0.5:22","detached_at":"2026-03-01T08:14:30.000Z"})"},
    {"device_presence", R"({"host_id":"h1","device_id":"d1","device_name":"laptop","online":false,"last_seen_at":"2026-03-01T08:10:00.000Z"})"},
    {"github_account", R"({"login":"octo","token":"ghp_x","name":"Octo Cat","avatar_url":"https://example.invalid/a.png"})"},
    {"device_key", R"({"device_id":"d1","device_name":"laptop","public_key":"ssh-ed25519 AAA","fingerprint_sha256":"SHA256:z"})"},
    {"ai_credential", R"({"provider":"anthropic","api_key":"sk-x","label":"work"})"},
    {"db_connection", R"({"label":"orders","engine":"postgres","host":"db","port":5433,"username":"app","password":"pw","database":"orders","via_host_id":"h1","tls":true,"tags":["prod"]})"},
    {"cli_machine", R"({"legacy":{"x":1},"machine_id":"m1","name":"ci","machine_key":"a2V5","hosts":["h1"],"snippets":["s1"],"commands":[{"pattern":"ls","match":"prefix"}],"allow_any_command":true,"max_timeout_seconds":120,"copies":{"h1":"stamp1"}})"},
};

TEST(VaultItemCodec, EveryKindRoundTripsItsFullDataExactly)
{
    // Fails when a row is added or removed, as a reminder to keep this number in step with the
    // kinds.
    ASSERT_EQ(kFullFixtures.size(), 15u); // one per kind
    for (const auto& f : kFullFixtures) {
        SCOPED_TRACE(f.type);
        const Json data = J(f.data);
        const VaultItem item = VaultItemCodec::decode(QStringLiteral("id-1"), envelope(f.type, data));
        EXPECT_EQ(VaultItemCodec::typeName(itemType(item)).toStdString(), f.type);
        EXPECT_EQ(itemId(item), QStringLiteral("id-1"));
        // Checks the data alone first and then the whole envelope, so a failure shows whether the
        // data or the wrapping differs.
        EXPECT_EQ(dump(VaultItemCodec::encodeData(item)), dump(data));
        EXPECT_EQ(dump(VaultItemCodec::encode(item)), dump(envelope(f.type, data)));
    }
}

TEST(VaultItemCodec, EnvelopeKeyOrderAndTimeText)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Times are written in UTC with at least three fraction digits and at most six. 10:15 at
    // +02:00 becomes 08:15, and .1234567 is cut to .123456 where rounding would give .123457.
    const std::vector<Case> cases = {
        {"2026-03-01T08:15:00.000Z", "2026-03-01T08:15:00.000Z"},
        {"2026-03-01T08:15:00.123456Z", "2026-03-01T08:15:00.123456Z"},
        {"2026-03-01T08:15:00.120Z", "2026-03-01T08:15:00.120Z"},
        {"2026-03-01T10:15:00+02:00", "2026-03-01T08:15:00.000Z"},
        {"2026-03-01T08:15:00.1234567Z", "2026-03-01T08:15:00.123456Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The keys are given in reverse order, so the order checked below must come from the
        // writer and not from the input.
        const Json env{{"updated_at", c.in}, {"data", Json::object()}, {"type", "snippet"}};
        const Json out = VaultItemCodec::encode(VaultItemCodec::decode(QStringLiteral("x"), env));
        std::vector<std::string> keys;
        for (const auto& [k, v] : out.items()) {
            keys.push_back(k);
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"type", "data", "updated_at"}));
        EXPECT_EQ(out["updated_at"].get<std::string>(), c.out);
    }
}

// Tolerant reading: what a sparse or odd data object reads as, shown by what it writes back.
TEST(VaultItemCodec, MissingAndMistypedValuesTakeTheirDefaults)
{
    struct Case {
        const char* name;
        const char* type;
        const char* in;
        const char* out;
    };
    // Absent optional values are mostly written as null, but some keys are left out: a group's
    // colour and sort order, and a few later settings. Numbers must be JSON numbers, so port
    // "2222" gives 22, while 2222.9 is cut to 2222 and 1e300 falls back to 22. For quick unlock
    // the mode decides; only without a mode does the enabled flag turn into "authenticator".
    // Presence counts as online unless the value is exactly false.
    const std::vector<Case> cases = {
        {"host with only an address", "host", R"({"address":"h"})",
         R"({"label":"","address":"h","port":22,"group_id":null,"identity_id":null,"username":null,"password":null,"ssh_key_id":null,"tags":[],"persistence":"auto","terminal_palette_id":null,"startup_snippet_id":null})"},
        {"port as digit text is not parsed", "host", R"({"address":"h","port":"2222"})",
         R"({"label":"","address":"h","port":22,"group_id":null,"identity_id":null,"username":null,"password":null,"ssh_key_id":null,"tags":[],"persistence":"auto","terminal_palette_id":null,"startup_snippet_id":null})"},
        {"real port truncated, odd values dropped", "host",
         R"({"label":7,"address":"h","port":2222.9,"tags":["a",1,null,"b"],"persistence":"Tmux","group_id":5,"last_connected_at":"2026-01-01T00:00:00Z"})",
         R"({"label":"","address":"h","port":2222,"group_id":null,"identity_id":null,"username":null,"password":null,"ssh_key_id":null,"tags":["a","b"],"persistence":"auto","terminal_palette_id":null,"startup_snippet_id":null})"},
        {"port beyond int range", "host", R"({"address":"h","port":1e300})",
         R"({"label":"","address":"h","port":22,"group_id":null,"identity_id":null,"username":null,"password":null,"ssh_key_id":null,"tags":[],"persistence":"auto","terminal_palette_id":null,"startup_snippet_id":null})"},
        {"group: unknown colour and real sort order", "group", R"({"label":"x","color":"Blue","sort_order":2.0})",
         R"({"label":"x","parent_id":null,"sort_order":2})"},
        {"group: nothing set", "group", R"({})", R"({"label":"","parent_id":null})"},
        {"identity", "identity", R"({"password":false})", R"({"label":"","username":"","password":null,"ssh_key_id":null})"},
        {"ssh key: unknown algorithm", "ssh_key", R"({"algorithm":"dsa"})",
         R"({"label":"","algorithm":"ed25519","private_key":"","passphrase":null,"public_key":"","fingerprint_sha256":"","created_on_device":null,"comment":null})"},
        {"snippet", "snippet", R"({"tags":"a,b"})", R"({"label":"","script":"","tags":[]})"},
        {"port forward", "port_forward", R"({"kind":"dyn","destination_port":"80"})",
         R"({"label":"","host_id":"","kind":"local","bind_address":"127.0.0.1","bind_port":0,"destination_address":null,"destination_port":null})"},
        {"known host: first seen falls back to the update time", "known_host", R"({"first_seen_at":"yesterday"})",
         R"({"address":"","port":22,"key_type":"","fingerprint_sha256":"","first_seen_at":"2026-03-01T08:15:00.000Z"})"},
        {"settings: empty object", "settings", R"({})",
         R"({"app_theme_id":"system","terminal_palette_id":"quillmere","terminal_font_family":"JetBrains Mono","terminal_font_size":13.0,"auto_lock_minutes":0,"quick_unlock_enabled":false,"quick_unlock_mode":"off","locale_code":null,"links_ephemeral_key_allowed":true,"links_agent_confirm":false})"},
        {"settings: legacy enabled flag", "settings", R"({"quick_unlock_enabled":true,"terminal_font_size":null})",
         R"({"app_theme_id":"system","terminal_palette_id":"quillmere","terminal_font_family":"JetBrains Mono","terminal_font_size":13.0,"auto_lock_minutes":0,"quick_unlock_enabled":true,"quick_unlock_mode":"authenticator","locale_code":null,"links_ephemeral_key_allowed":true,"links_agent_confirm":false})"},
        {"settings: mode wins over flag; odd booleans", "settings",
         R"({"quick_unlock_enabled":true,"quick_unlock_mode":"off","links_agent_confirm":"yes","close_keeps_session":0,"mono_ligatures":null,"ui_font_family":"Geist","terminal_font_size":12})",
         R"({"app_theme_id":"system","terminal_palette_id":"quillmere","terminal_font_family":"JetBrains Mono","terminal_font_size":12.0,"auto_lock_minutes":0,"quick_unlock_enabled":false,"quick_unlock_mode":"off","locale_code":null,"links_ephemeral_key_allowed":true,"links_agent_confirm":false})"},
        {"settings: a wrongly typed font size takes its default, the other values stay", "settings",
         R"({"terminal_palette_id":"nord","terminal_font_size":"15","auto_lock_minutes":15,"links_agent_confirm":true})",
         R"({"app_theme_id":"system","terminal_palette_id":"nord","terminal_font_family":"JetBrains Mono","terminal_font_size":13.0,"auto_lock_minutes":15,"quick_unlock_enabled":false,"quick_unlock_mode":"off","locale_code":null,"links_ephemeral_key_allowed":true,"links_agent_confirm":true})"},
        {"settings: a font size of another type", "settings", R"({"terminal_font_size":[13],"ui_font_family":"Inter"})",
         R"({"app_theme_id":"system","terminal_palette_id":"quillmere","terminal_font_family":"JetBrains Mono","terminal_font_size":13.0,"auto_lock_minutes":0,"quick_unlock_enabled":false,"quick_unlock_mode":"off","locale_code":null,"links_ephemeral_key_allowed":true,"links_agent_confirm":false,"ui_font_family":"Inter"})"},
        {"settings: favourites filtered and deduplicated", "settings",
         R"({"editor_favorites":[{"host_id":"h","path":"/a"},{"host_id":"h","path":"/a"},{"host_id":"","path":"/b"},{"host_id":"h"},"x",{"host_id":"h","path":"/c"}]})",
         R"({"app_theme_id":"system","terminal_palette_id":"quillmere","terminal_font_family":"JetBrains Mono","terminal_font_size":13.0,"auto_lock_minutes":0,"quick_unlock_enabled":false,"quick_unlock_mode":"off","locale_code":null,"links_ephemeral_key_allowed":true,"links_agent_confirm":false,"editor_favorites":[{"host_id":"h","path":"/a"},{"host_id":"h","path":"/c"}]})"},
        {"live session: times fall back to the update time", "live_session", R"({"session_id":"abcdefghijkl","links":[]})",
         R"({"host_id":"","session_id":"abcdefghijkl","persistence":"tmux","device_id":"","device_name":"","title":"","started_at":"2026-03-01T08:15:00.000Z","last_seen_at":"2026-03-01T08:15:00.000Z"})"},
        {"device presence: online unless false", "device_presence", R"({"online":"no"})",
         R"({"host_id":"","device_id":"","device_name":"","online":true,"last_seen_at":"2026-03-01T08:15:00.000Z"})"},
        {"github account", "github_account", R"({"login":["x"]})", R"({"login":"","token":"","name":null,"avatar_url":null})"},
        {"device key", "device_key", R"({})", R"({"device_id":"","device_name":"","public_key":"","fingerprint_sha256":""})"},
        {"ai credential", "ai_credential", R"({})", R"({"provider":"","api_key":"","label":""})"},
        {"postgres without a port", "db_connection", R"({"engine":"postgres"})",
         R"({"label":"","engine":"postgres","host":"","port":5432,"username":"","password":"","database":null,"via_host_id":null,"tls":false,"tags":[]})"},
        {"unknown engine", "db_connection", R"({"engine":"oracle","tls":1})",
         R"({"label":"","engine":"mysql","host":"","port":3306,"username":"","password":"","database":null,"via_host_id":null,"tls":false,"tags":[]})"},
        {"cli machine with only its id", "cli_machine", R"({"machine_id":"m1"})", R"({"machine_id":"m1","name":"","machine_key":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The envelope carries kStamp, which explains the 08:15 times in the expected rows for
        // known hosts, sessions and presence.
        const VaultItem item = VaultItemCodec::decode(QStringLiteral("x"), envelope(c.type, J(c.in)));
        // Parsing the expected text keeps 13.0 a real number, so a font size written as 13 would
        // fail.
        EXPECT_EQ(dump(VaultItemCodec::encodeData(item)), dump(J(c.out)));
    }
}

TEST(VaultItemCodec, HostPathsAreNormalisedOnReadingAndWrittenOnlyWhenInformative)
{
    struct Case {
        const char* name;
        const char* in;  // host data
        const char* out; // "paths" as written, or null when not written
    };
    // The path matching the host's own address and port is the primary. It is moved to the front,
    // or added there without a label when it is missing. Of several paths with the same address
    // and port the first stays, and elements without an address are dropped. The list is written
    // when it says more than the address and port already do: another path, or a label on the
    // primary.
    const std::vector<Case> cases = {
        {"[B, A] with A primary reads [A, B]",
         R"({"address":"a","port":22,"paths":[{"label":"B","address":"b","port":22},{"label":"A","address":"a","port":22}]})",
         R"([{"label":"A","address":"a","port":22},{"label":"B","address":"b","port":22}])"},
        {"primary missing is added in front",
         R"({"address":"a","port":22,"paths":[{"label":"B","address":"b","port":22}]})",
         R"([{"label":"","address":"a","port":22},{"label":"B","address":"b","port":22}])"},
        {"later duplicates are dropped",
         R"({"address":"a","port":22,"paths":[{"label":"A","address":"a","port":22},{"label":"B","address":"b","port":2},{"label":"B2","address":"b","port":2},{"label":"A2","address":"a","port":22}]})",
         R"([{"label":"A","address":"a","port":22},{"label":"B","address":"b","port":2}])"},
        {"unusable elements are dropped",
         R"({"address":"a","port":22,"paths":[1,"x",{"address":""},{"label":"n","port":22},{"label":"B","address":"b","port":"22"}]})",
         R"([{"label":"","address":"a","port":22},{"label":"B","address":"b","port":22}])"},
        {"only the unlabelled primary is not written",
         R"({"address":"a","port":22,"paths":[{"label":"","address":"a","port":22}]})", "null"},
        {"only a labelled primary is written", R"({"address":"a","port":22,"paths":[{"label":"lan","address":"a","port":22}]})",
         R"([{"label":"lan","address":"a","port":22}])"},
        {"no usable element", R"({"address":"a","paths":[{},null]})", "null"},
        {"paths not a list", R"({"address":"a","paths":{"address":"b"}})", "null"},
        {"empty address leaves the stored order",
         R"({"address":"","port":22,"paths":[{"label":"B","address":"b","port":22},{"label":"C","address":"c","port":22}]})",
         R"([{"label":"","address":"","port":22},{"label":"B","address":"b","port":22},{"label":"C","address":"c","port":22}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // std::get throws if the decoded item is not a host, which fails the case at once.
        const auto host = std::get<HostItem>(VaultItemCodec::decode(QStringLiteral("x"), envelope("host", J(c.in))));
        const Json data = VaultItemCodec::encodeData(host);
        const Json expected = J(c.out);
        if (expected.is_null()) {
            // The key must be absent altogether; a null value under "paths" would also fail.
            EXPECT_FALSE(data.contains("paths")) << dump(data);
        } else {
            ASSERT_TRUE(data.contains("paths"));
            EXPECT_EQ(dump(data["paths"]), dump(expected));
            // Key order: "paths" follows "port".
            auto it = data.begin();
            // Label, address and port take positions 0 to 2, so three steps from the start reach
            // "paths".
            std::advance(it, 3);
            EXPECT_EQ(it.key(), "paths");
        }
        // What is written reads back to the same access paths.
        const auto again = std::get<HostItem>(VaultItemCodec::decodeData(VaultItemType::host, host.id, host.updatedAt, data));
        // Compares accessPaths() and not the raw JSON, so the cases where "paths" was left out are
        // also held to the same result.
        EXPECT_EQ(again.accessPaths(), host.accessPaths());
    }
}

TEST(VaultItemCodec, RefusedEnvelopes)
{
    // The three ways to fail: an unknown type, a bad session id, and JSON whose shape is wrong.
    enum class Fails { corrupted, invalidSession, typeError };
    struct Case {
        const char* env;
        Fails fails;
    };
    // A missing or null type counts as unknown, but a type that is a number or a list is a type
    // error. Type names match exactly, so "Host" and " host" are refused. Data that is present
    // must be an object. The session ids fail for missing text, upper case, the digit 1, eleven or
    // thirteen characters instead of twelve, and being a number.
    const std::vector<Case> cases = {
        {R"({"type":"Host","data":{}})", Fails::corrupted},
        {R"({"type":"vault_item","data":{}})", Fails::corrupted},
        {R"({"data":{}})", Fails::corrupted},
        {R"({"type":null})", Fails::corrupted},
        {R"({"type":" host"})", Fails::corrupted},
        {R"({"type":5,"data":{}})", Fails::typeError},
        {R"({"type":["host"]})", Fails::typeError},
        {R"({"type":"host","data":[]})", Fails::typeError},
        {R"({"type":"host","data":"{}"})", Fails::typeError},
        {R"({"type":"host","data":7})", Fails::typeError},
        {R"(["host",{}])", Fails::typeError},
        {R"("host")", Fails::typeError},
        {R"({"type":"live_session","data":{}})", Fails::invalidSession},
        {R"({"type":"live_session","data":{"session_id":"ABCDEFGHIJKL"}})", Fails::invalidSession},
        {R"({"type":"live_session","data":{"session_id":"abcdefghijk1"}})", Fails::invalidSession},
        {R"({"type":"live_session","data":{"session_id":"abcdefghijk"}})", Fails::invalidSession},
        {R"({"type":"live_session","data":{"session_id":"abcdefghijklm"}})", Fails::invalidSession},
        {R"({"type":"live_session","data":{"session_id":123456789012}})", Fails::invalidSession},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        const Json env = J(c.env);
        switch (c.fails) {
        case Fails::typeError:
            EXPECT_THROW(VaultItemCodec::decode(QStringLiteral("x"), env), Json::type_error);
            break;
        case Fails::corrupted:
        // Both kinds arrive as a VaultException with the code "corrupted"; only the message tells
        // them apart.
        case Fails::invalidSession:
            try {
                VaultItemCodec::decode(QStringLiteral("x"), env);
                // Reached only when decode accepts the envelope, which would otherwise go
                // unnoticed here.
                ADD_FAILURE() << "decoded";
            } catch (const VaultException& e) {
                EXPECT_EQ(e.code(), QStringLiteral("corrupted"));
                EXPECT_EQ(e.message(), c.fails == Fails::corrupted ? QStringLiteral("unknown item type")
                                                                   : QStringLiteral("invalid session id"));
            }
            break;
        }
    }
}

TEST(VaultItemCodec, EnvelopeWithoutDataOrTimeReadsDefaults)
{
    // The number 7 is no time text, so the item gets the epoch; the missing data reads as an empty
    // object.
    const VaultItem item = VaultItemCodec::decode(QStringLiteral("x"), J(R"({"type":"group","updated_at":7})"));
    EXPECT_EQ(itemUpdatedAt(item), epochUtc());
    EXPECT_EQ(std::get<GroupItem>(item).label, QString());
    // A date without a time is accepted. A value that is not an object gives the epoch and does
    // not throw.
    EXPECT_EQ(VaultItemCodec::updatedAtOf(J(R"({"updated_at":"2026-03-01"})")), *parseIsoTime(u"2026-03-01"));
    EXPECT_EQ(VaultItemCodec::updatedAtOf(J(R"([])")), epochUtc());
}

// Every key of every kind replaced by each hostile value: reading never fails beyond the refusals
// the format states, and what is written reads back to the same JSON.
TEST(VaultItemCodec, HostileValuesNeverBreakReadingAndRewritingIsStable)
{
    // The numbers sit at type limits: 2147483648 is one above the largest 32-bit int, -2147483649
    // one below the smallest, and the next two are the largest unsigned and smallest signed 64-bit
    // values. Among the times are a 30 February and a 9999-12-31T23:00 at -05:00, which in UTC
    // falls into the year 10000.
    std::vector<const char*> hostile = {
        "null", "true", "false", "0", "-1", "2147483648", "-2147483649", "18446744073709551615",
        "-9223372036854775808", "1e308", "-1e308", "0.5", "-0.5", "\"\"", "\"x\"", "\"\\u0000\"",
        "\"2026-02-30T00:00:00Z\"", "\"+999999-01-01T00:00:00Z\"", "\"-000001-01-01\"",
        "\"9999-12-31T23:00:00-05:00\"", "\"+275760-09-13T00:00:00Z\"", "[]", "{}", "[null,1,\"a\",{},[]]",
        "{\"address\":{\"address\":\"x\"}}", "[{\"label\":null,\"address\":\"x\",\"port\":1e300}]",
    };
    // The list stores a plain pointer into this string, so the string must stay unchanged and
    // alive as long as the list is used.
    const std::string nested = std::string(200, '[') + std::string(200, ']');
    hostile.push_back(nested.c_str());
    for (const auto& f : kFullFixtures) {
        const Json full = J(f.data);
        std::vector<std::string> keys;
        for (const auto& [k, v] : full.items()) {
            keys.push_back(k);
        }
        // Also tries a key that no kind knows. For a cli_machine such a key is kept, so the 200
        // nested arrays must stay within its nesting limit.
        keys.push_back("unknown_key");
        for (const auto& key : keys) {
            for (const char* value : hostile) {
                SCOPED_TRACE(std::string(f.type) + "." + key + " = " + value);
                Json data = full;
                // Overwrites the value of a single key and leaves the others complete, so a
                // failure points to that key and value.
                data[key] = J(value);
                const bool mayFailType = std::string(f.type) == "settings" && key == "terminal_font_size";
                // The session id is the one place where a VaultException is accepted.
                const bool mayBeInvalid = std::string(f.type) == "live_session" && key == "session_id";
                try {
                    const VaultItem item = VaultItemCodec::decode(QStringLiteral("x"), envelope(f.type, data));
                    const Json written = VaultItemCodec::encode(item);
                    // The first writing may differ from the input because defaults are filled in.
                    // It is therefore compared with a second pass, which must change nothing more.
                    const Json rewritten = VaultItemCodec::encode(VaultItemCodec::decode(QStringLiteral("x"), written));
                    EXPECT_EQ(dump(rewritten), dump(written));
                } catch (const Json::type_error&) {
                    EXPECT_TRUE(mayFailType);
                } catch (const VaultException& e) {
                    EXPECT_TRUE(mayBeInvalid) << e.what();
                }
            }
        }
    }
}

// Copying and writing JSON recurse; nesting that could exhaust the stack is refused, and the
// comparison never copies.
TEST(VaultItemCodec, DeepNestingIsRefusedOrComparedWithoutRecursion)
{
    // Built in memory: the JSON reader itself refuses text nested this deeply.
    const auto nested = [](int depth, int leaf) {
        Json value = leaf;
        for (int i = 0; i < depth; ++i) {
            Json outer = Json::array();
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        return value;
    };
    // Puts the nested value under the unknown key "x" of a cli_machine, since such keys are kept
    // as they are and would be copied and written again.
    const auto machine = [&](int depth, int leaf) {
        Json envelope = {{"type", "cli_machine"}, {"data", {{"machine_id", "m"}}}};
        envelope["data"]["x"] = nested(depth, leaf);
        return envelope;
    };
    // Just below the limit the value has to come back unchanged.
    const Json kept = machine(CliPolicyCodec::kMaxNesting - 1, 1);
    EXPECT_EQ(VaultItemCodec::encode(VaultItemCodec::decode(QStringLiteral("x"), kept))["data"]["x"], kept["data"]["x"]);
    try {
        // 200000 levels are refused with the code "corrupted" before the value is copied into an
        // item.
        VaultItemCodec::decode(QStringLiteral("x"), machine(200000, 1));
        ADD_FAILURE() << "decoded";
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("corrupted"));
    }
    EXPECT_TRUE(VaultItemCodec::structurallyEqual(machine(200000, 1), machine(200000, 1)));
    // The two differ only in the innermost number, so the comparison must go all the way down to
    // find it.
    EXPECT_FALSE(VaultItemCodec::structurallyEqual(machine(200000, 1), machine(200000, 2)));
}

TEST(VaultItemCodec, StructuralEquality)
{
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        bool equal;
    };
    // Within data, a null key at the top counts as absent, but a null deeper down is a value:
    // {"a":null} differs from {} inside "x". Numbers compare by value, so 22 equals 22.0, while
    // "1" and 1 differ. Key order does not matter, list order does. A paths list holding only the
    // unlabelled primary is ignored for hosts, with port 22 assumed when none is given.
    const std::vector<Case> cases = {
        {"update time takes no part", R"({"type":"host","data":{"address":"a"},"updated_at":"2026-01-01T00:00:00.000Z"})",
         R"({"type":"host","data":{"address":"a"},"updated_at":"2027-01-01T00:00:00.000Z"})", true},
        {"last_connected_at ignored", R"({"type":"host","data":{"address":"a","last_connected_at":"2026-01-01T00:00:00Z"}})",
         R"({"type":"host","data":{"address":"a"}})", true},
        {"null keys ignored", R"({"type":"host","data":{"address":"a","group_id":null}})",
         R"({"type":"host","data":{"address":"a"}})", true},
        {"key order ignored", R"({"type":"host","data":{"address":"a","port":22}})",
         R"({"type":"host","data":{"port":22,"address":"a"}})", true},
        {"22 equals 22.0", R"({"type":"host","data":{"port":22}})", R"({"type":"host","data":{"port":22.0}})", true},
        {"paths of only the unlabelled primary ignored",
         R"({"type":"host","data":{"address":"a","port":22,"paths":[{"label":"","address":"a","port":22}]}})",
         R"({"type":"host","data":{"address":"a","port":22}})", true},
        {"port defaults to 22 for the paths rule",
         R"({"type":"host","data":{"address":"a","paths":[{"label":"","address":"a","port":22}]}})",
         R"({"type":"host","data":{"address":"a"}})", true},
        {"labelled primary path counts",
         R"({"type":"host","data":{"address":"a","port":22,"paths":[{"label":"lan","address":"a","port":22}]}})",
         R"({"type":"host","data":{"address":"a","port":22}})", false},
        {"path order counts",
         R"({"type":"host","data":{"address":"a","paths":[{"address":"a"},{"address":"b"}]}})",
         R"({"type":"host","data":{"address":"a","paths":[{"address":"b"},{"address":"a"}]}})", false},
        {"paths rule only for hosts",
         R"({"type":"snippet","data":{"address":"a","paths":[{"label":"","address":"a","port":22}]}})",
         R"({"type":"snippet","data":{"address":"a"}})", false},
        {"types differ", R"({"type":"host","data":{}})", R"({"type":"group","data":{}})", false},
        {"nested values differ", R"({"type":"snippet","data":{"tags":["a","b"]}})",
         R"({"type":"snippet","data":{"tags":["b","a"]}})", false},
        {"nested null is a value", R"({"type":"cli_machine","data":{"x":{"a":null}}})",
         R"({"type":"cli_machine","data":{"x":{}}})", false},
        {"missing data equals empty data", R"({"type":"group"})", R"({"type":"group","data":{"label":null}})", true},
        {"extra key differs", R"({"type":"group","data":{"label":"x"}})", R"({"type":"group","data":{"label":"x","y":1}})",
         false},
        {"string versus number", R"({"type":"group","data":{"sort_order":"1"}})",
         R"({"type":"group","data":{"sort_order":1}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VaultItemCodec::structurallyEqual(J(c.a), J(c.b)), c.equal);
        // The swapped call checks that the result does not depend on the order of the arguments,
        // for example when only one side has the extra key.
        EXPECT_EQ(VaultItemCodec::structurallyEqual(J(c.b), J(c.a)), c.equal);
    }
}

TEST(VaultItemCodec, LabelsOfEachKind)
{
    struct Case {
        const char* type;
        const char* data;
        // Empty for the kinds that have no label, which is not the same as a label with empty
        // text.
        std::optional<QString> label;
    };
    // The label comes from different fields: the login of a GitHub account, the title of a
    // session, and the provider of an AI credential whose own label is empty. A cli_machine gives
    // none although it has a name.
    const std::vector<Case> cases = {
        {"host", R"({"label":"web"})", QStringLiteral("web")},
        {"db_connection", R"({"label":"orders"})", QStringLiteral("orders")},
        {"github_account", R"({"login":"octo"})", QStringLiteral("octo")},
        {"live_session", R"({"session_id":"abcdefghijkl","title":"tty"})", QStringLiteral("tty")},
        {"ai_credential", R"({"provider":"p","label":"work"})", QStringLiteral("work")},
        {"ai_credential", R"({"provider":"p","label":""})", QStringLiteral("p")},
        {"known_host", R"({})", std::nullopt},
        {"settings", R"({})", std::nullopt},
        {"device_presence", R"({})", std::nullopt},
        {"device_key", R"({})", std::nullopt},
        {"cli_machine", R"({"name":"ci"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(VaultItemCodec::labelOf(VaultItemCodec::decode(QStringLiteral("x"), envelope(c.type, J(c.data)))),
                  c.label);
    }
}

TEST(VaultItemCodec, TypeNamesAndConflictCopies)
{
    // Walks the enum by number from 0, which needs values without gaps and cliMachine as the last
    // one. A kind added after it would not be covered by this loop.
    for (int i = 0; i <= static_cast<int>(VaultItemType::cliMachine); ++i) {
        const auto type = static_cast<VaultItemType>(i);
        EXPECT_EQ(VaultItemCodec::typeFromName(VaultItemCodec::typeName(type)), type);
    }
    EXPECT_EQ(VaultItemCodec::typeName(VaultItemType::portForward), QStringLiteral("port_forward"));
    // Neither another case nor the camel-case form is accepted as a name.
    EXPECT_EQ(VaultItemCodec::typeFromName(QStringLiteral("Host")), std::nullopt);
    EXPECT_EQ(VaultItemCodec::typeFromName(QStringLiteral("sshKey")), std::nullopt);

    // The label has to end in " (conflict)" with the blank in front, so a number after it or a
    // missing blank means the item is not a conflict copy.
    HostItem host;
    host.label = QStringLiteral("web (conflict)");
    EXPECT_TRUE(VaultItemCodec::isConflictCopy(host));
    host.label = QStringLiteral("web (conflict) 2");
    EXPECT_FALSE(VaultItemCodec::isConflictCopy(host));
    host.label = QStringLiteral("web(conflict)");
    EXPECT_FALSE(VaultItemCodec::isConflictCopy(host));
}

TEST(VaultItemCopies, CopiesGoThroughTheJsonForm)
{
    const UtcTime t0 = *parseIsoTime(u"2026-03-01T08:15:00Z");
    const UtcTime t1 = *parseIsoTime(u"2026-04-01T00:00:00Z");

    HostItem host;
    host.id = QStringLiteral("h1");
    host.updatedAt = t0;
    host.label = QStringLiteral("web");
    host.address = QStringLiteral("a");
    // Only path B is given and the primary "a" is missing on purpose, so the copy shows whether
    // the list was normalised.
    host.paths = {{QStringLiteral("B"), QStringLiteral("b"), 22}};
    host.lastConnectedAt = t1;
    const HostItem copy = VaultItemCopies::withIdAndLabel(host, QStringLiteral("h2"), QStringLiteral("web (conflict)"));
    EXPECT_EQ(copy.id, QStringLiteral("h2"));
    EXPECT_EQ(copy.label, QStringLiteral("web (conflict)"));
    EXPECT_EQ(copy.updatedAt, t0);
    EXPECT_EQ(copy.lastConnectedAt, std::nullopt); // not part of the JSON
    EXPECT_EQ(copy.paths.size(), 2u);               // normalised: primary in front
    // Without a new label the copy keeps the old one.
    EXPECT_EQ(VaultItemCopies::withIdAndLabel(host, QStringLiteral("h3")).label, QStringLiteral("web"));

    GithubAccountItem gh;
    gh.login = QStringLiteral("octo");
    // The new label is not applied here: the login names a real account, so it stays "octo" even
    // though labelOf reads it as the label.
    const GithubAccountItem ghCopy = VaultItemCopies::withIdAndLabel(gh, QStringLiteral("g2"), QStringLiteral("new"));
    EXPECT_EQ(ghCopy.login, QStringLiteral("octo"));
    EXPECT_EQ(ghCopy.id, QStringLiteral("g2"));

    // Changes only the time among the values checked here; the id stays "h1", unlike with
    // withIdAndLabel.
    const VaultItem moved = VaultItemCopies::withUpdatedAt(VaultItem(host), t1);
    EXPECT_EQ(itemUpdatedAt(moved), t1);
    EXPECT_EQ(itemId(moved), QStringLiteral("h1"));
}

} // namespace
} // namespace qm

/*
 * Checks how a Keymap is built from defaults and overrides and how it turns into labels, conflicts
 * and key bindings. A KeyCombo has a text form that is stored, and it can also be recorded from a
 * Qt key event; both ways have to produce combinations that read back unchanged. The abstract
 * modifier "primary" is resolved late, by a flag for Apple platforms: Meta when true, Control when
 * false. The last test follows the path from the stored shortcuts text through the device settings
 * to the keymap provider.
 */
#include "ui/state/keymap.h"

#include "support/wait_task.h"
#include "ui/app/test_engine.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <set>

namespace qm {
namespace {

using A = AppAction;

// A conflict is reported from both of its actions. Putting the smaller action first makes both
// reports the same pair, so the set holds each conflict once.
std::set<std::pair<A, A>> conflictPairs(const Keymap& map)
{
    std::set<std::pair<A, A>> pairs;
    for (const A action : allAppActions()) {
        for (const A other : map.conflictsOf(action, false)) {
            pairs.insert({std::min(action, other), std::max(action, other)});
        }
    }
    return pairs;
}

// A text that does not decode fails the test without stopping it, and the empty combination
// returned instead keeps the caller running.
KeyCombo decoded(const char* text)
{
    auto combo = KeyCombo::decode(QString::fromUtf8(text));
    EXPECT_TRUE(combo.has_value()) << text;
    return combo.value_or(KeyCombo{});
}

TEST(Keymap, DefaultsGiveEveryActionItsCombinationAndTheKnownConflicts)
{
    const Keymap map = Keymap::from({});
    ASSERT_EQ(allAppActions().size(), 36u);
    const std::pair<A, const char*> defaults[] = {
        {A::palette, "primary+k"},        {A::newLocalTerminal, "primary+shift+t"}, {A::settings, "primary+,"},
        {A::zoomIn, "primary+="},         {A::zoomReset, "primary+0"},               {A::editorRun, "primary+k10000000d"},
        {A::browserDevTools, "primary+alt+i"}, {A::browserBack, "primary+["},        {A::prevSession, "primary+shift+["},
    };
    for (const auto& [action, text] : defaults) {
        ASSERT_TRUE(map.of(action).has_value());
        EXPECT_EQ(map.of(action)->encode(), QString::fromUtf8(text)) << text;
        EXPECT_FALSE(map.isOverridden(action));
    }
    const std::set<std::pair<A, A>> expected{
        {A::closeSession, A::editorCloseTab}, {A::closeSession, A::browserCloseTab}, {A::openParc, A::browserNewTab},
        {A::lockVault, A::browserAddress},    {A::nextSession, A::browserNextTab},   {A::prevSession, A::browserPrevTab},
    };
    EXPECT_EQ(conflictPairs(map), expected);
    // Conflicts are reported between a global action and an action of one group. The editor's and
    // the browser's close actions both clash with closeSession, but neither lists the other.
    EXPECT_EQ(map.conflictsOf(A::editorCloseTab, false), std::vector<A>{A::closeSession});
    EXPECT_EQ(map.conflictsOf(A::closeSession, false), (std::vector<A>{A::editorCloseTab, A::browserCloseTab}));
    EXPECT_TRUE(map.conflictsOf(A::editorRun, false).empty()); // shares primary+Enter with a non-global group
}

TEST(Keymap, TextForm)
{
    KeyCombo x;
    // The capital X is encoded as lower-case x; Shift is carried by its own modifier. Modifiers
    // are written in a fixed order, so texts that differ only in that order decode to equal
    // combinations.
    x.key = LogicalKey::printable(U'X');
    x.primary = x.shift = x.alt = true;
    EXPECT_EQ(x.encode(), QStringLiteral("primary+alt+shift+x"));
    EXPECT_EQ(decoded("shift+primary+x"), decoded("primary+shift+x"));
    EXPECT_EQ(decoded("primary+shift+x").encode(), QStringLiteral("primary+shift+x"));
    EXPECT_EQ(decoded("control+k20").encode(), QStringLiteral("control+k20")); // the space key
    // A lone "k" is the letter, while k followed by hex digits, as in k20, is a key id. The
    // decoder has to keep the two apart.
    EXPECT_EQ(decoded("k").key.id, 0x6bu);
    EXPECT_EQ(decoded("primary+k10000000d").key.label, QStringLiteral("Enter"));
    // The list covers a missing key, an unknown modifier, empty parts and two letters. k1 and
    // k100000999 have the form of a key id and are refused as well, so a well-formed id is not
    // enough.
    for (const char* bad : {"primary+", "super+k", "primary+k1", "", "+", "primary+ab", "primary+k100000999"}) {
        EXPECT_FALSE(KeyCombo::decode(QString::fromUtf8(bad)).has_value()) << bad;
    }

    // The plus key reads back as itself, not as a separator.
    KeyCombo plus;
    // A plus sign separates the parts of the text, so the plus key is written by its code, 2b in
    // hex.
    plus.key = LogicalKey::printable(U'+');
    plus.control = true;
    EXPECT_EQ(plus.encode(), QStringLiteral("control+k2b"));
    EXPECT_EQ(decoded("control+k2b"), plus);
}

TEST(Keymap, Labels)
{
    const Keymap map = Keymap::from({});
    // zoomIn is stored as primary+= but shown with a plus. The flag changes the order as well as
    // the symbols: Ctrl comes before Alt, but ⌥ comes before ⌘.
    const std::tuple<A, bool, const char*> labels[] = {
        {A::prevSession, false, "Ctrl Shift ["}, {A::zoomIn, false, "Ctrl +"},   {A::zoomIn, true, "⌘ +"},
        {A::editorRun, false, "Ctrl ↵"},         {A::browserDevTools, false, "Ctrl Alt I"},
        {A::browserDevTools, true, "⌥ ⌘ I"},     {A::settings, false, "Ctrl ,"},
    };
    for (const auto& [action, apple, text] : labels) {
        EXPECT_EQ(map.of(action)->label(apple), QString::fromUtf8(text)) << text;
    }
    // The label order is fixed too: the text names meta first, but Ctrl is shown before Win.
    EXPECT_EQ(decoded("meta+control+k100000302").label(false), QStringLiteral("Ctrl Win ←"));
    EXPECT_EQ(decoded("control+k20").label(false), QStringLiteral("Ctrl Space"));
}

TEST(Keymap, OverridesReplaceDefaultsAndSwitchOffAlternatives)
{
    // Four kinds of override: an empty text switches the action off, a valid one replaces its
    // default, an undecodable one falls back to the default, and an id that names no action still
    // lets the map be built.
    const Keymap map = Keymap::from({{QStringLiteral("palette"), QString()},
                                     {QStringLiteral("settings"), QStringLiteral("control+p")},
                                     {QStringLiteral("zoom_in"), QStringLiteral("nonsense+")},
                                     {QStringLiteral("unknown_action"), QStringLiteral("control+q")}});
    EXPECT_FALSE(map.of(A::palette).has_value());
    EXPECT_TRUE(map.isOverridden(A::palette));
    EXPECT_TRUE(map.activatorsOf(A::palette, false).empty());
    EXPECT_TRUE(map.conflictsOf(A::palette, false).empty());

    // Undecodable: the default stays, without its alternatives.
    EXPECT_EQ(map.of(A::zoomIn)->encode(), QStringLiteral("primary+="));
    EXPECT_TRUE(map.isOverridden(A::zoomIn));
    EXPECT_EQ(map.activatorsOf(A::zoomIn, false).size(), 1u);
    // Without an override zoomIn has five activators, the default and four alternatives; any
    // override entry, even an unreadable one, leaves one.
    EXPECT_EQ(Keymap::from({}).activatorsOf(A::zoomIn, false).size(), 5u);

    const auto settings = map.activatorsOf(A::settings, false);
    ASSERT_EQ(settings.size(), 1u);
    // 0x70 is the letter p. The first flag after the key stands for Meta and the second for
    // Control.
    EXPECT_EQ(settings[0], (KeyActivator{0x70, false, true, false, false}));
}

TEST(Keymap, BindingsLetTheUsersChoiceWinOverADefault)
{
    // The override puts reload on primary+k, which is also the default of palette. Palette comes
    // later in the table and would win among defaults, so the result shows that a user's choice
    // outranks table order.
    const Keymap map = Keymap::from({{QStringLiteral("browser_reload"), QStringLiteral("primary+k")}});
    const std::vector<std::pair<A, QString>> table{{A::browserReload, QStringLiteral("reload")},
                                                    {A::palette, QStringLiteral("palette")}};
    const auto bound = map.bindings(table, false);
    const KeyActivator ctrlK{0x6b, false, true, false, false};
    ASSERT_NE(bound.find(ctrlK), nullptr);
    EXPECT_EQ(*bound.find(ctrlK), QStringLiteral("reload"));
    const KeyActivator ctrlP{0x70, false, true, false, false}; // palette's alternative still binds
    ASSERT_NE(bound.find(ctrlP), nullptr);
    EXPECT_EQ(*bound.find(ctrlP), QStringLiteral("palette"));
    EXPECT_EQ(bound.find(KeyActivator{keys::f5, false, false, false, false}), nullptr); // overridden: F5 is off
    EXPECT_EQ(bound.entries().front().first, ctrlK); // first bound, position kept

    // Among defaults on the same keys the later entry wins; on Apple platforms primary is Meta.
    const auto shared = Keymap::from({}).intents(
        std::vector<std::pair<A, int>>{{A::closeSession, 1}, {A::editorCloseTab, 2}}, true);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared.entries().front(), (std::pair<KeyActivator, int>{KeyActivator{0x77, true, false, false, false}, 2}));

    // control+p is already an alternative of palette on this platform. Choosing it explicitly
    // still removes the default, so one binding remains.
    const Keymap overridden = Keymap::from({{QStringLiteral("palette"), QStringLiteral("control+p")}});
    const auto paletteOnly = overridden.bindings(std::vector<std::pair<A, int>>{{A::palette, 1}}, false);
    EXPECT_EQ(paletteOnly.size(), 1u);
    EXPECT_EQ(paletteOnly.find(ctrlK), nullptr); // neither primary+K nor primary+P any more
}

TEST(Keymap, RecordedCombinationsComeFromKeyEvents)
{
    // Pressing a modifier alone gives no combination, so a recorder can go on waiting for the real
    // key.
    const QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(KeyCombo::fromEvent(shift).has_value());

    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    };
    // Events are reduced to the base key: a brace typed with Shift becomes the bracket, and
    // Backtab becomes Tab with Shift kept. Keypad keys have ids of their own, so keypad Enter
    // (k20000020d) differs from the main Enter (k10000000d).
    const Case cases[] = {
        {Qt::Key_K, Qt::ControlModifier, "control+k"},
        {Qt::Key_BraceLeft, Qt::ControlModifier | Qt::ShiftModifier, "control+shift+["},
        {Qt::Key_Plus, Qt::ControlModifier, "control+k2b"},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "control+k20000020d"},
        {Qt::Key_Minus, Qt::KeypadModifier, "k20000022d"},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "control+shift+k100000009"},
        {Qt::Key_F12, Qt::MetaModifier | Qt::AltModifier, "meta+alt+k10000080c"},
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        const auto combo = KeyCombo::fromEvent(event);
        ASSERT_TRUE(combo.has_value()) << c.text;
        EXPECT_EQ(combo->encode(), QString::fromUtf8(c.text));
        EXPECT_EQ(KeyCombo::decode(combo->encode()), combo) << c.text; // every recording reads back
    }
    // A recorded Ctrl+Shift+] matches the default of nextSession on this platform.
    const QKeyEvent braceRight(QEvent::KeyPress, Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier);
    const auto next = KeyCombo::fromEvent(braceRight);
    // The recording says control and the default says primary, so their texts differ. sameAs
    // compares them after resolving primary, which is Control when the flag is false.
    EXPECT_TRUE(next->sameAs(*Keymap::from({}).of(A::nextSession), false));
}

TEST(Keymap, ProviderFollowsTheDeviceOverrides)
{
    auto vault = std::make_shared<test::ItemVault>();
    auto memory = std::make_shared<MemoryPreferences>();
    memory->setValue(QStringLiteral("qm.shortcuts"), PrefValue(QStringLiteral("palette=control+j")));
    providers::ProviderContainer container({engineProvider.overrideWithValue(test::bundleWith(vault)),
                                        localPrefsProvider.overrideWithValue(std::make_shared<SharedPrefsLocalPrefs>(
                                            [memory] { return std::static_pointer_cast<KeyValuePreferences>(memory); }))});
    // Counts how often listeners are told of a new keymap. Loading the stored override gives the
    // first; changing an unrelated setting must not give another, or everything that depends on
    // the keymap would be rebuilt for nothing.
    int builds = 0;
    auto sub = container.listen(keymapProvider, [&](const auto&, const Keymap&) { ++builds; });
    auto& device = container.notifier(deviceSettingsProvider);
    test::waitForTask(device.whenLoaded());
    EXPECT_EQ(container.read(keymapProvider).of(A::palette)->encode(), QStringLiteral("control+j"));
    EXPECT_EQ(builds, 1);
    test::waitForTask(device.setRemoteAccess(true)); // not a shortcut: no new keymap
    EXPECT_EQ(builds, 1);
    test::waitForTask(device.setShortcut(QStringLiteral("palette"), QString()));
    EXPECT_EQ(builds, 2);
    providers::Ref ref(container, nullptr);
    // An action that is switched off has an empty label, so callers can show the result without
    // checking for a missing combination.
    EXPECT_EQ(keymapLabel(ref, A::palette), QString());
    EXPECT_EQ(keymapLabel(ref, A::lockVault), QStringLiteral("Ctrl L"));
}

} // namespace
} // namespace qm

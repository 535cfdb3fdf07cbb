#include "ui/state/keymap.h"

#include "ui/kit/qm_interactive.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace qm {

namespace {

struct NamedKey {
    quint64 id;
    const char* label;
};

// Keys beyond the printable characters. Printable keys carry the code point of their lower-case
// character; the others one fixed id each.
const std::vector<NamedKey>& namedKeys()
{
    static const std::vector<NamedKey> list = [] {
        std::vector<NamedKey> keysList{
            {0x100000008, "Backspace"},   {keys::tab, "Tab"},           {keys::enter, "Enter"},
            {keys::escape, "Escape"},     {0x10000007f, "Delete"},      {0x100000301, "Arrow Down"},
            {0x100000302, "Arrow Left"},  {0x100000303, "Arrow Right"}, {0x100000304, "Arrow Up"},
            {0x100000305, "End"},         {0x100000306, "Home"},        {0x100000307, "Page Down"},
            {0x100000308, "Page Up"},     {0x100000407, "Insert"},      {keys::numpadEnter, "Numpad Enter"},
            {0x20000022a, "Numpad Multiply"}, {keys::numpadAdd, "Numpad Add"}, {keys::numpadSubtract, "Numpad Subtract"},
            {0x20000022e, "Numpad Decimal"}, {0x20000022f, "Numpad Divide"}, {0x20000023d, "Numpad Equal"},
        };
        static const char* const functionLabels[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                                     "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                                     "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
        for (quint64 i = 0; i < 24; ++i) {
            keysList.push_back({0x100000801 + i, functionLabels[i]});
        }
        static const char* const numpadDigits[] = {"Numpad 0", "Numpad 1", "Numpad 2", "Numpad 3", "Numpad 4",
                                                   "Numpad 5", "Numpad 6", "Numpad 7", "Numpad 8", "Numpad 9"};
        for (quint64 i = 0; i < 10; ++i) {
            keysList.push_back({keys::numpad0 + i, numpadDigits[i]});
        }
        return keysList;
    }();
    return list;
}

LogicalKey named(quint64 id)
{
    return *LogicalKey::fromId(id);
}

bool isPrintableCodePoint(quint64 id)
{
    if (id == 0 || id > 0x10FFFF || (id >= 0xD800 && id <= 0xDFFF)) {
        return false;
    }
    const auto c = static_cast<char32_t>(id);
    return QChar::isPrint(c) && QChar::toLower(c) == c;
}

KeyCombo combo(LogicalKey key, bool primary, bool shift = false, bool alt = false, bool control = false)
{
    KeyCombo k;
    k.key = std::move(key);
    k.primary = primary;
    k.shift = shift;
    k.alt = alt;
    k.control = control;
    return k;
}

KeyCombo primaryOf(char c, bool shift = false, bool alt = false)
{
    return combo(LogicalKey::printable(static_cast<char32_t>(c)), true, shift, alt);
}

KeyCombo primaryOfKey(quint64 id, bool shift = false)
{
    return combo(named(id), true, shift);
}

// What the shifted symbols of a US layout are typed on, so Ctrl+Shift+] arrives as "]" with Shift
// however the toolkit reports the character. The plus key stays itself: it is a key of its own.
char32_t unshifted(char32_t c)
{
    static const std::pair<char32_t, char32_t> pairs[] = {
        {U'{', U'['}, {U'}', U']'}, {U'_', U'-'}, {U'<', U','}, {U'>', U'.'}, {U'?', U'/'}, {U':', U';'},
        {U'"', U'\''}, {U'~', U'`'}, {U'|', U'\\'}, {U'!', U'1'}, {U'@', U'2'}, {U'#', U'3'}, {U'$', U'4'},
        {U'%', U'5'}, {U'^', U'6'}, {U'&', U'7'}, {U'*', U'8'}, {U'(', U'9'}, {U')', U'0'},
    };
    for (const auto& [shifted, base] : pairs) {
        if (shifted == c) {
            return base;
        }
    }
    return c;
}

std::optional<LogicalKey> keyOfEvent(const QKeyEvent& event)
{
    const int key = event.key();
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return named(keys::tab);
    case Qt::Key_Return: return named(keypad ? keys::numpadEnter : keys::enter);
    case Qt::Key_Enter: return named(keys::numpadEnter);
    case Qt::Key_Escape: return named(keys::escape);
    case Qt::Key_Backspace: return named(0x100000008);
    case Qt::Key_Delete: return named(0x10000007f);
    case Qt::Key_Down: return named(0x100000301);
    case Qt::Key_Left: return named(0x100000302);
    case Qt::Key_Right: return named(0x100000303);
    case Qt::Key_Up: return named(0x100000304);
    case Qt::Key_End: return named(0x100000305);
    case Qt::Key_Home: return named(0x100000306);
    case Qt::Key_PageDown: return named(0x100000307);
    case Qt::Key_PageUp: return named(0x100000308);
    case Qt::Key_Insert: return named(0x100000407);
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return named(0x100000801 + static_cast<quint64>(key - Qt::Key_F1));
    }
    if (key > 0 && key < 0x01000000) {
        const auto c = static_cast<char32_t>(key);
        if (keypad) {
            if (c >= U'0' && c <= U'9') {
                return named(keys::numpad0 + (c - U'0'));
            }
            for (const auto& [ch, id] : {std::pair{U'*', quint64{0x20000022a}}, std::pair{U'+', keys::numpadAdd},
                                         std::pair{U'-', keys::numpadSubtract}, std::pair{U'.', quint64{0x20000022e}},
                                         std::pair{U'/', quint64{0x20000022f}}, std::pair{U'=', quint64{0x20000023d}}}) {
                if (c == ch) {
                    return named(id);
                }
            }
        }
        return LogicalKey::printable(event.modifiers().testFlag(Qt::ShiftModifier) ? unshifted(c) : c);
    }
    return std::nullopt;
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return true;
    default: return false;
    }
}

QString shownKeyName(const QString& label)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("Arrow Left"), QStringLiteral("←")}, {QStringLiteral("Arrow Right"), QStringLiteral("→")},
        {QStringLiteral("Arrow Up"), QStringLiteral("↑")},   {QStringLiteral("Arrow Down"), QStringLiteral("↓")},
        {QStringLiteral("Enter"), QStringLiteral("↵")},      {QStringLiteral("Escape"), QStringLiteral("Esc")},
        {QStringLiteral("Backspace"), QStringLiteral("⌫")},  {QStringLiteral("Delete"), QStringLiteral("Del")},
        {QStringLiteral("Tab"), QStringLiteral("Tab")},      {QStringLiteral(" "), QStringLiteral("Space")},
        {QStringLiteral("="), QStringLiteral("+")},          {QStringLiteral("-"), QStringLiteral("-")},
        {QStringLiteral(","), QStringLiteral(",")},          {QStringLiteral("["), QStringLiteral("[")},
        {QStringLiteral("]"), QStringLiteral("]")},
    };
    const auto it = names.constFind(label);
    if (it != names.constEnd()) {
        return *it;
    }
    return label.size() == 1 ? label.toUpper() : label;
}

} // namespace

std::optional<LogicalKey> LogicalKey::fromId(quint64 id)
{
    for (const auto& key : namedKeys()) {
        if (key.id == id) {
            return LogicalKey{id, QString::fromUtf8(key.label)};
        }
    }
    if (isPrintableCodePoint(id)) {
        return printable(static_cast<char32_t>(id));
    }
    return std::nullopt;
}

LogicalKey LogicalKey::printable(char32_t c)
{
    const char32_t lower = QChar::toLower(c);
    return LogicalKey{lower, QString::fromUcs4(&lower, 1)};
}

QString KeyCombo::encode() const
{
    QStringList tokens;
    if (primary) tokens << QStringLiteral("primary");
    if (meta) tokens << QStringLiteral("meta");
    if (control) tokens << QStringLiteral("control");
    if (alt) tokens << QStringLiteral("alt");
    if (shift) tokens << QStringLiteral("shift");
    // One visible character stands for itself; the plus key would read back as a separator, so it
    // is written by its id like every named key.
    const QString label = key.label;
    if (label.size() == 1 && !label.trimmed().isEmpty() && label != QLatin1String("+")) {
        tokens << label.toLower();
    } else {
        tokens << QStringLiteral("k") + QString::number(key.id, 16);
    }
    return tokens.join(QLatin1Char('+'));
}

std::optional<KeyCombo> KeyCombo::decode(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    KeyCombo c;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString& token = parts[i];
        if (token == QLatin1String("primary")) c.primary = true;
        else if (token == QLatin1String("meta")) c.meta = true;
        else if (token == QLatin1String("control")) c.control = true;
        else if (token == QLatin1String("alt")) c.alt = true;
        else if (token == QLatin1String("shift")) c.shift = true;
        else return std::nullopt;
    }
    const QString& token = parts.last();
    if (token.startsWith(QLatin1Char('k')) && token.size() > 1) {
        bool ok = false;
        const quint64 id = token.mid(1).toULongLong(&ok, 16);
        if (ok) {
            auto key = LogicalKey::fromId(id);
            if (!key) {
                return std::nullopt;
            }
            c.key = *key;
            return c;
        }
    }
    const QList<uint> codePoints = token.toUcs4();
    if (codePoints.size() != 1 || token.size() > 2) {
        return std::nullopt;
    }
    c.key = LogicalKey::printable(static_cast<char32_t>(codePoints.front()));
    return c;
}

std::optional<KeyCombo> KeyCombo::fromEvent(const QKeyEvent& event)
{
    if (isModifierKey(event.key())) {
        return std::nullopt;
    }
    auto key = keyOfEvent(event);
    if (!key) {
        return std::nullopt;
    }
    const auto mods = event.modifiers();
    KeyCombo c;
    c.key = *key;
    c.meta = mods.testFlag(Qt::MetaModifier);
    c.control = mods.testFlag(Qt::ControlModifier);
    c.shift = mods.testFlag(Qt::ShiftModifier);
    c.alt = mods.testFlag(Qt::AltModifier);
    return c;
}

KeyActivator KeyCombo::activator(bool isApple) const
{
    return KeyActivator{key.id, meta || (primary && isApple), control || (primary && !isApple), shift, alt};
}

QStringList KeyCombo::labelKeys(bool isApple) const
{
    const KeyActivator a = activator(isApple);
    QStringList out;
    if (a.control) out << (isApple ? QStringLiteral("⌃") : QStringLiteral("Ctrl"));
    if (a.alt) out << (isApple ? QStringLiteral("⌥") : QStringLiteral("Alt"));
    if (a.shift) out << (isApple ? QStringLiteral("⇧") : QStringLiteral("Shift"));
    if (a.meta) out << (isApple ? QStringLiteral("⌘") : QStringLiteral("Win"));
    out << shownKeyName(key.label);
    return out;
}

KeyCombo appActionDefault(AppAction action)
{
    switch (action) {
    case AppAction::palette: return primaryOf('k');
    case AppAction::openParc: return primaryOf('t');
    case AppAction::newLocalTerminal: return primaryOf('t', true);
    case AppAction::closeSession: return primaryOf('w');
    case AppAction::nextSession: return primaryOf(']', true);
    case AppAction::prevSession: return primaryOf('[', true);
    case AppAction::split: return primaryOf('d', true);
    case AppAction::files: return primaryOf('f', true);
    case AppAction::filesFullscreen: return primaryOf('e', true);
    case AppAction::lockVault: return primaryOf('l');
    case AppAction::settings: return primaryOf(',');
    case AppAction::toggleRail: return primaryOf('b');
    case AppAction::zoomIn: return primaryOf('=');
    case AppAction::zoomOut: return primaryOf('-');
    case AppAction::zoomReset: return primaryOf('0');
    case AppAction::editorSave: return primaryOf('s');
    case AppAction::editorUndo: return primaryOf('z');
    case AppAction::editorRedo: return primaryOf('z', true);
    case AppAction::editorGoToLine: return primaryOf('g');
    case AppAction::editorCloseTab: return primaryOf('w');
    case AppAction::editorRun: return primaryOfKey(keys::enter);
    case AppAction::editorReindent: return primaryOf('i', true);
    case AppAction::dataRunQuery: return primaryOfKey(keys::enter);
    case AppAction::browserNewTab: return primaryOf('t');
    case AppAction::browserCloseTab: return primaryOf('w');
    case AppAction::browserNextTab: return primaryOf(']', true);
    case AppAction::browserPrevTab: return primaryOf('[', true);
    case AppAction::browserAddress: return primaryOf('l');
    case AppAction::browserReload: return primaryOf('r');
    case AppAction::browserBack: return primaryOf('[');
    case AppAction::browserForward: return primaryOf(']');
    case AppAction::browserFind: return primaryOf('f');
    case AppAction::browserDevTools: return primaryOf('i', false, true);
    case AppAction::browserPick: return primaryOf('c', true);
    case AppAction::browserBookmark: return primaryOf('d');
    case AppAction::browserResponsive: return primaryOf('m', true);
    }
    return primaryOf('k');
}

std::vector<KeyCombo> appActionAlternatives(AppAction action)
{
    const auto controlTab = [](bool shift) { return combo(named(keys::tab), false, shift, false, true); };
    switch (action) {
    case AppAction::palette: return {primaryOf('p')};
    case AppAction::nextSession:
    case AppAction::browserNextTab: return {controlTab(false)};
    case AppAction::prevSession:
    case AppAction::browserPrevTab: return {controlTab(true)};
    case AppAction::zoomIn:
        return {primaryOf('=', true), primaryOf('+'), primaryOf('+', true), primaryOfKey(keys::numpadAdd)};
    case AppAction::zoomOut: return {primaryOfKey(keys::numpadSubtract)};
    case AppAction::zoomReset: return {primaryOfKey(keys::numpad0)};
    case AppAction::editorRedo: return {primaryOf('y')};
    case AppAction::editorRun:
    case AppAction::dataRunQuery: return {primaryOfKey(keys::numpadEnter)};
    case AppAction::browserReload: return {combo(named(keys::f5), false)};
    case AppAction::browserDevTools: return {combo(named(keys::f12), false)};
    default: return {};
    }
}

Keymap Keymap::from(const ShortcutOverrides& overrides)
{
    Keymap map;
    for (const AppAction action : allAppActions()) {
        const auto stored = shortcutOverrideOf(overrides, appActionId(action));
        if (!stored) {
            map.combos_[action] = appActionDefault(action);
            continue;
        }
        map.overridden_.insert(action);
        if (stored->isEmpty()) {
            map.combos_[action] = std::nullopt;
        } else {
            // An override this version cannot read keeps the default, without its alternatives.
            map.combos_[action] = KeyCombo::decode(*stored).value_or(appActionDefault(action));
        }
    }
    return map;
}

std::vector<KeyActivator> Keymap::activatorsOf(AppAction action, bool isApple) const
{
    const auto combo = of(action);
    if (!combo) {
        return {};
    }
    std::vector<KeyActivator> out{combo->activator(isApple)};
    if (!isOverridden(action)) {
        for (const auto& alternative : appActionAlternatives(action)) {
            out.push_back(alternative.activator(isApple));
        }
    }
    return out;
}

std::vector<AppAction> Keymap::conflictsOf(AppAction action, bool isApple) const
{
    const auto mine = of(action);
    if (!mine) {
        return {};
    }
    const ShortcutGroup group = appActionGroup(action);
    std::vector<AppAction> out;
    for (const AppAction other : allAppActions()) {
        if (other == action) {
            continue;
        }
        const ShortcutGroup otherGroup = appActionGroup(other);
        if (otherGroup != group && !isGlobalGroup(group) && !isGlobalGroup(otherGroup)) {
            continue;
        }
        const auto theirs = of(other);
        if (theirs && theirs->sameAs(*mine, isApple)) {
            out.push_back(other);
        }
    }
    return out;
}

namespace {
// Between the device settings and the keymap, so the keymap is rebuilt only when the overrides
// themselves change.
const providers::Provider<ShortcutOverrides> shortcutOverridesProvider{
    "shortcutOverrides", [](providers::Ref& ref) { return ref.watch(deviceSettingsProvider).shortcutOverrides; }};
} // namespace

const providers::Provider<Keymap> keymapProvider{
    "keymap", [](providers::Ref& ref) { return Keymap::from(ref.watch(shortcutOverridesProvider)); }};

QString keymapLabel(providers::Ref& ref, AppAction action)
{
    const auto combo = ref.watch(keymapProvider).of(action);
    return combo ? combo->label(isApplePlatform()) : QString();
}

} // namespace qm

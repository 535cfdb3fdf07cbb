/*
 * Converts the settings item to and from its stored JSON, and merges two items through that form.
 * The writer leaves some keys out while they hold their defaults and the reader supplies the same
 * defaults for absent keys, so both directions have to change together. Reading replaces wrongly
 * typed values without a word; unreadSettingsKeys inspects the same raw object to name them.
 * withValuesOf takes such a list of keys and puts another item's values in their place.
 */
#include "core/contracts/settings_item_data.h"

#include "core/contracts/json_fields.h"

#include <algorithm>
#include <string>

namespace qm {

namespace {

// Used by writer and reader alike: the key is omitted while the font equals this, and an absent
// key reads back as this. A new value here would also change the font of stored items that lack
// the key.
const QString kDefaultUiFont = QStringLiteral("Geist");

template <typename E>
Json name(E value)
{
    return std::string(enumName(value));
}

QString textOr(const Json& d, const char* key, const QString& fallback = QString())
{
    return json::text(d, key).value_or(fallback);
}

// Keeps the stored order and the first of equal entries; an entry without a host id or path is
// dropped alone. For example (h1, /a), (h1, empty), (h1, /a) gives just (h1, /a).
std::vector<EditorFavorite> readFavorites(const Json* value)
{
    std::vector<EditorFavorite> out;
    if (value == nullptr || !value->is_array()) {
        return out;
    }
    for (const auto& e : *value) {
        const auto hostId = json::text(e, "host_id");
        const auto path = json::text(e, "path");
        if (!hostId || hostId->isEmpty() || !path || path->isEmpty()) {
            continue;
        }
        EditorFavorite f{*hostId, *path};
        if (std::find(out.begin(), out.end(), f) == out.end()) {
            out.push_back(std::move(f));
        }
    }
    return out;
}

} // namespace

bool isVaultUuid(const QString& text)
{
    if (text.size() != 36) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Group lengths 8, 4, 4, 4 put the hyphens at 8, 8+1+4 = 13, 18 and 23, which leaves 24 to
        // 35 for the last twelve digits. Upper-case digits are refused.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-')) {
                return false;
            }
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))) {
            return false;
        }
    }
    return true;
}

// The id and the update time are not part of this form; whoever rebuilds an item from it must
// carry them over.
Json settingsItemData(const SettingsItem& s)
{
    Json d = Json::object();
    d["app_theme_id"] = s.appThemeId;
    d["terminal_palette_id"] = s.terminalPaletteId;
    d["terminal_font_family"] = s.terminalFontFamily;
    d["terminal_font_size"] = s.terminalFontSize;
    d["auto_lock_minutes"] = s.autoLockMinutes;
    // Derived from the mode, so the two keys written here cannot disagree.
    d["quick_unlock_enabled"] = s.quickUnlockMode != QuickUnlockMode::off;
    d["quick_unlock_mode"] = name(s.quickUnlockMode);
    d["locale_code"] = json::orNull(s.localeCode);
    d["links_ephemeral_key_allowed"] = s.linksEphemeralKeyAllowed;
    d["links_agent_confirm"] = s.linksAgentConfirm;
    // Written only when false, because an absent key reads as true.
    if (!s.closeKeepsSession) {
        d["close_keeps_session"] = false;
    }
    if (s.uiFontFamily != kDefaultUiFont) {
        d["ui_font_family"] = s.uiFontFamily;
    }
    if (!s.monoLigatures) {
        d["mono_ligatures"] = false;
    }
    if (!s.editorFavorites.empty()) {
        Json favorites = Json::array();
        for (const auto& f : s.editorFavorites) {
            favorites.push_back(Json{{"host_id", f.hostId}, {"path", f.path}});
        }
        d["editor_favorites"] = std::move(favorites);
    }
    return d;
}

SettingsItem settingsItemFromData(const Json& d)
{
    SettingsItem s;
    s.appThemeId = textOr(d, "app_theme_id", QStringLiteral("system"));
    s.terminalPaletteId = textOr(d, "terminal_palette_id", QStringLiteral("quillmere"));
    s.terminalFontFamily = textOr(d, "terminal_font_family", QStringLiteral("JetBrains Mono"));
    // Like every other value, a wrongly typed size takes its default: one bad value must not make
    // the whole settings item unreadable, or a device would write defaults over all of it.
    const Json* size = json::find(d, "terminal_font_size");
    // Whole numbers count as numbers too: 14 and 14.0 both read as 14.0.
    s.terminalFontSize = size != nullptr && size->is_number() ? size->get<double>() : 13.0;
    s.autoLockMinutes = json::integer(d, "auto_lock_minutes").value_or(0);
    // A readable mode wins over the flag. The flag counts only without one: true alone gives
    // authenticator, and false or absent gives off.
    s.quickUnlockMode = json::member<QuickUnlockMode>(d, "quick_unlock_mode")
                            .value_or(json::trueOnly(d, "quick_unlock_enabled") ? QuickUnlockMode::authenticator
                                                                                 : QuickUnlockMode::off);
    s.localeCode = json::text(d, "locale_code");
    s.linksEphemeralKeyAllowed = json::trueUnlessFalse(d, "links_ephemeral_key_allowed");
    s.linksAgentConfirm = json::trueOnly(d, "links_agent_confirm");
    s.closeKeepsSession = json::trueUnlessFalse(d, "close_keeps_session");
    s.uiFontFamily = textOr(d, "ui_font_family", kDefaultUiFont);
    s.monoLigatures = json::trueUnlessFalse(d, "mono_ligatures");
    s.editorFavorites = readFavorites(json::find(d, "editor_favorites"));
    return s;
}

// Checks types only: an array of favorites passes even when readFavorites would drop some of its
// entries. Keys outside the table are not reported, and the result follows the table's order.
std::vector<std::string> unreadSettingsKeys(const Json& d)
{
    using Check = bool (*)(const Json&);
    const Check text = [](const Json& v) { return v.is_string(); };
    const Check boolean = [](const Json& v) { return v.is_boolean(); };
    // Has to list each key settingsItemData writes, with a check that matches how the reader takes
    // it; a key left out would fall back to its default unreported.
    static const std::vector<std::pair<const char*, Check>> checks{
        {"app_theme_id", text},
        {"terminal_palette_id", text},
        {"terminal_font_family", text},
        {"terminal_font_size", [](const Json& v) { return v.is_number(); }},
        {"auto_lock_minutes", [](const Json& v) { return json::integerValue(v).has_value(); }},
        {"quick_unlock_enabled", boolean},
        {"quick_unlock_mode", text},
        {"locale_code", text},
        {"links_ephemeral_key_allowed", boolean},
        {"links_agent_confirm", boolean},
        {"close_keeps_session", boolean},
        {"ui_font_family", text},
        {"mono_ligatures", boolean},
        {"editor_favorites", [](const Json& v) { return v.is_array(); }},
    };
    std::vector<std::string> unread;
    for (const auto& [key, reads] : checks) {
        const Json* value = json::find(d, key);
        // Null passes because the writer itself stores a null locale_code when no locale is set.
        if (value != nullptr && !value->is_null() && !reads(*value)) {
            unread.emplace_back(key);
        }
    }
    return unread;
}

SettingsItem withValuesOf(SettingsItem read, const SettingsItem& inForce, const std::vector<std::string>& keys)
{
    // Through the stored form, so that each key names the same value as in the codec.
    Json data = settingsItemData(read);
    const Json kept = settingsItemData(inForce);
    for (const std::string& key : keys) {
        // Both keys describe one setting, so naming either copies both. Copying the flag alone
        // would leave the mode from `read`, which the reader prefers, and the value in force would
        // be lost.
        if (key == "quick_unlock_enabled" || key == "quick_unlock_mode") {
            data["quick_unlock_mode"] = kept["quick_unlock_mode"];
            data["quick_unlock_enabled"] = kept["quick_unlock_enabled"];
        } else if (const Json* value = json::find(kept, key.c_str())) {
            data[key] = *value;
        } else {
            // A known key absent from `kept` means the value in force is the default. With
            // ligatures on in force and off in `read`, erasing the key makes them read as on;
            // leaving it would keep them off.
            data.erase(key);
        }
    }
    SettingsItem merged = settingsItemFromData(data);
    // The JSON carries neither field, so both are restored, from `read` and not from the item in
    // force.
    merged.id = read.id;
    merged.updatedAt = read.updatedAt;
    return merged;
}

} // namespace qm

#include "ui/state/key_bar_keys.h"

#include <QHash>
#include <QSet>

namespace qm {

namespace {

KeyBarKey textKey(const char* id, KeyBarFamily family, const QString& label, QByteArray bytes, const char* hint = "")
{
    return KeyBarKey{QString::fromLatin1(id), family, label, QString::fromLatin1(hint), std::move(bytes), KeyBarKind::text};
}

KeyBarKey actionKey(const char* id, const char* label, KeyBarKind kind, const char* hint = "")
{
    const auto family = kind == KeyBarKind::upload ? KeyBarFamily::shortcuts : KeyBarFamily::control;
    return KeyBarKey{QString::fromLatin1(id), family, QString::fromLatin1(label), QString::fromLatin1(hint), {}, kind};
}

std::vector<KeyBarKey> buildCatalogue()
{
    using F = KeyBarFamily;
    const QByteArray esc("\x1b");
    const QByteArray csi("\x1b[");
    std::vector<KeyBarKey> keys;
    keys.reserve(57);
    keys.push_back(textKey("esc", F::control, QStringLiteral("Esc"), esc));
    keys.push_back(textKey("tab", F::control, QStringLiteral("Tab"), QByteArray("\t")));
    keys.push_back(textKey("enter", F::control, QStringLiteral("Enter"), QByteArray("\r"), "enter"));
    keys.push_back(actionKey("ctrl", "Ctrl", KeyBarKind::ctrl));
    keys.push_back(actionKey("alt", "Alt", KeyBarKind::alt));
    keys.push_back(textKey("del", F::control, QStringLiteral("Del"), csi + "3~", "delete"));
    keys.push_back(textKey("ins", F::control, QStringLiteral("Ins"), csi + "2~"));
    keys.push_back(actionKey("paste", "Paste", KeyBarKind::paste, "paste"));

    keys.push_back(textKey("left", F::navigation, QString(QChar(0x2190)), csi + "D"));
    keys.push_back(textKey("up", F::navigation, QString(QChar(0x2191)), csi + "A"));
    keys.push_back(textKey("down", F::navigation, QString(QChar(0x2193)), csi + "B"));
    keys.push_back(textKey("right", F::navigation, QString(QChar(0x2192)), csi + "C"));
    keys.push_back(textKey("home", F::navigation, QStringLiteral("Home"), csi + "H"));
    keys.push_back(textKey("end", F::navigation, QStringLiteral("End"), csi + "F"));
    keys.push_back(textKey("pgup", F::navigation, QStringLiteral("PgUp"), csi + "5~"));
    keys.push_back(textKey("pgdn", F::navigation, QStringLiteral("PgDn"), csi + "6~"));

    // F1-F4 in the SS3 form, F5-F12 in the CSI form (codes 16 and 22 are not used).
    const char* ss3[] = {"P", "Q", "R", "S"};
    for (int i = 0; i < 4; ++i) {
        const QByteArray id = "f" + QByteArray::number(i + 1);
        keys.push_back(textKey(id.constData(), F::function, QString::fromLatin1(id.toUpper()), esc + "O" + ss3[i]));
    }
    const int csiCodes[] = {15, 17, 18, 19, 20, 21, 23, 24};
    for (int i = 0; i < 8; ++i) {
        const QByteArray id = "f" + QByteArray::number(i + 5);
        keys.push_back(textKey(id.constData(), F::function, QString::fromLatin1(id.toUpper()),
                               csi + QByteArray::number(csiCodes[i]) + "~"));
    }

    const std::pair<const char*, char> symbols[] = {
        {"pipe", '|'},      {"slash", '/'},     {"backslash", '\\'}, {"tilde", '~'},  {"minus", '-'},
        {"underscore", '_'}, {"colon", ':'},    {"semicolon", ';'},  {"dquote", '"'}, {"quote", '\''},
        {"backtick", '`'},  {"amp", '&'},       {"star", '*'},       {"dollar", '$'}, {"lbrace", '{'},
        {"rbrace", '}'},    {"lbracket", '['},  {"rbracket", ']'},   {"lt", '<'},     {"gt", '>'},
        {"caret", '^'},
    };
    for (const auto& [id, c] : symbols) {
        keys.push_back(textKey(id, F::symbols, QString(QLatin1Char(c)), QByteArray(1, c)));
    }

    const char letters[] = {'c', 'd', 'z', 'l', 'r', 'a', 'e'};
    for (const char letter : letters) {
        const QByteArray id = QByteArray("ctrl_") + letter;
        const QString label = QStringLiteral("Ctrl+") + QChar(QLatin1Char(letter)).toUpper();
        keys.push_back(textKey(id.constData(), F::shortcuts, label, keyBarCtrl(QString(QLatin1Char(letter)))));
    }
    keys.push_back(actionKey("file", "File", KeyBarKind::upload, "file"));
    return keys;
}

const QHash<QString, int>& index()
{
    static const QHash<QString, int> byId = [] {
        QHash<QString, int> map;
        const auto& all = KeyBarKeys::catalogue();
        for (int i = 0; i < static_cast<int>(all.size()); ++i) {
            map.insert(all[static_cast<size_t>(i)].id, i);
        }
        return map;
    }();
    return byId;
}

} // namespace

const std::vector<KeyBarKey>& KeyBarKeys::catalogue()
{
    static const std::vector<KeyBarKey> keys = buildCatalogue();
    return keys;
}

const QStringList& KeyBarKeys::defaultIds()
{
    static const QStringList ids{
        QStringLiteral("esc"),   QStringLiteral("tab"),  QStringLiteral("enter"), QStringLiteral("ctrl"),  QStringLiteral("alt"),
        QStringLiteral("left"),  QStringLiteral("up"),   QStringLiteral("down"),  QStringLiteral("right"), QStringLiteral("pipe"),
        QStringLiteral("slash"), QStringLiteral("tilde"), QStringLiteral("minus"),
    };
    return ids;
}

std::vector<KeyBarKey> KeyBarKeys::defaults()
{
    return resolve(defaultIds());
}

const KeyBarKey* KeyBarKeys::byId(const QString& id)
{
    const auto it = index().constFind(id);
    return it == index().constEnd() ? nullptr : &catalogue()[static_cast<size_t>(*it)];
}

std::vector<KeyBarKey> KeyBarKeys::resolve(const QStringList& ids)
{
    std::vector<KeyBarKey> keys;
    QSet<QString> seen;
    for (const auto& id : ids) {
        if (seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        if (const KeyBarKey* key = byId(id)) {
            keys.push_back(*key);
        }
    }
    return keys;
}

QStringList KeyBarKeys::resolveIds(const QStringList& ids)
{
    QStringList out;
    for (const auto& key : resolve(ids)) {
        out.push_back(key.id);
    }
    return out;
}

std::vector<KeyBarKey> KeyBarKeys::family(KeyBarFamily family)
{
    std::vector<KeyBarKey> keys;
    for (const auto& key : catalogue()) {
        if (key.family == family) {
            keys.push_back(key);
        }
    }
    return keys;
}

QString KeyBarKeys::encode(const QStringList& ids)
{
    return resolveIds(ids).join(QLatin1Char(','));
}

QString KeyBarKeys::encodeForStorage(const QStringList& ids)
{
    const QString text = encode(ids);
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QStringList KeyBarKeys::decode(const QString& stored)
{
    if (stored.isEmpty()) {
        return defaultIds();
    }
    if (stored == QLatin1String("-")) {
        return {};
    }
    QStringList parts = stored.split(QLatin1Char(','));
    for (auto& part : parts) {
        part = part.trimmed();
    }
    const QStringList ids = resolveIds(parts);
    return ids.isEmpty() ? defaultIds() : ids;
}

QString toString(KeyBarFamily family)
{
    return QStringLiteral("KeyBarFamily.") + enumNameQ(family);
}

QString toString(KeyBarKind kind)
{
    return QStringLiteral("KeyBarKind.") + enumNameQ(kind);
}

QString toString(const KeyBarKey& key)
{
    return QStringLiteral("KeyBarKey(") + key.id + QLatin1Char(')');
}

QByteArray keyBarCtrl(const QString& letter)
{
    if (letter.isEmpty()) {
        return {};
    }
    return QByteArray(1, static_cast<char>(letter.toLower().at(0).unicode() - 96));
}

} // namespace qm

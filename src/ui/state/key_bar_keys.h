#pragma once

// The keys that the phone key bar can show, the default bar, and the text form in which a
// device stores its own choice of keys ("keyBarKeys" preference).

#include "core/enum_names.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace qm {

enum class KeyBarFamily { control, navigation, function, symbols, shortcuts };
enum class KeyBarKind {
    text,   // sends its bytes
    ctrl,   // one-shot Ctrl latch
    alt,    // one-shot Alt latch
    paste,  // sends the clipboard
    upload, // sends a file from this device to the host
};

struct KeyBarKey {
    QString id;
    KeyBarFamily family;
    QString label;
    // Names a translated label ("enter", "delete", "paste", "file"); empty for most keys.
    QString hint;
    // What a text key sends; empty for the other kinds.
    QByteArray sequence;
    KeyBarKind kind;

    bool operator==(const KeyBarKey& other) const { return id == other.id; }
};

// Static members only.
class KeyBarKeys {
public:
    KeyBarKeys() = delete;

    // All 57 keys, in the order the customise sheet lists each family.
    static const std::vector<KeyBarKey>& catalogue();
    // The 13 ids of the default bar, in bar order.
    static const QStringList& defaultIds();
    static std::vector<KeyBarKey> defaults();
    static const KeyBarKey* byId(const QString& id);
    // The catalogue's keys for `ids`, in order; unknown ids and later repeats are dropped.
    static std::vector<KeyBarKey> resolve(const QStringList& ids);
    static QStringList resolveIds(const QStringList& ids);
    static std::vector<KeyBarKey> family(KeyBarFamily family);
    // The resolved ids joined by ","; the empty text when none remain.
    static QString encode(const QStringList& ids);
    // As `encode`, but "-" when none remain (the user chose an empty bar).
    static QString encodeForStorage(const QStringList& ids);
    // "-" is the empty bar; the empty text, or a text naming no known key, is the default bar.
    static QStringList decode(const QString& stored);
};

// "KeyBarFamily.control", "KeyBarKind.text", "KeyBarKey(esc)".
QString toString(KeyBarFamily family);
QString toString(KeyBarKind kind);
QString toString(const KeyBarKey& key);

// The control character of a letter: "a" and "A" give 0x01, "z" 0x1a.
QByteArray keyBarCtrl(const QString& letter);

} // namespace qm

QM_ENUM_NAMES(qm::KeyBarFamily, {qm::KeyBarFamily::control, "control"}, {qm::KeyBarFamily::navigation, "navigation"},
              {qm::KeyBarFamily::function, "function"}, {qm::KeyBarFamily::symbols, "symbols"},
              {qm::KeyBarFamily::shortcuts, "shortcuts"});
QM_ENUM_NAMES(qm::KeyBarKind, {qm::KeyBarKind::text, "text"}, {qm::KeyBarKind::ctrl, "ctrl"}, {qm::KeyBarKind::alt, "alt"},
              {qm::KeyBarKind::paste, "paste"}, {qm::KeyBarKind::upload, "upload"});

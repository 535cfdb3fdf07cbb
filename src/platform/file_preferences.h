#pragma once

#include "platform/memory_preferences.h"

namespace qm {

// Preferences kept in one JSON file (an object of key to value, 0600), read once when the store is
// made and rewritten atomically (through the same name plus ".tmp") on every change; the first
// write makes a missing folder, owner-only. A file that cannot be read as such an object is moved
// aside to the same name plus ".bad" and the store starts empty, so a damaged file never blocks
// start-up and is not lost.
class FilePreferences : public MemoryPreferences {
public:
    explicit FilePreferences(QString path);

    // Far above what this store ever writes: a larger file is set aside unread, as a broken one is.
    static constexpr qint64 kMaxFileBytes = 4LL * 1024 * 1024;

    // "preferences.json" in the data folder.
    static QString defaultPath(const QString& dataFolder);

    const QString& path() const { return path_; }

protected:
    void persist(const QMap<QString, PrefValue>& next) override;

private:
    void load();

    QString path_;
};

} // namespace qm

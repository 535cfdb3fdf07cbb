#pragma once

#include "platform/key_value_preferences.h"

#include <QMap>

namespace qm {

// Preferences held in memory: the store of tests and demo mode, and the cache behind
// `FilePreferences`. `failWritesWith` makes later writes fail with that code.
class MemoryPreferences : public KeyValuePreferences {
public:
    std::optional<PrefValue> value(const QString& key) const override;
    QStringList keys() const override;
    void setValue(const QString& key, const PrefValue& value) override;
    void remove(const QString& key) override;

    void failWritesWith(std::optional<QString> code) { writeFailCode_ = std::move(code); }

protected:
    // Called with the whole new content before it replaces the current one; throwing keeps the old.
    virtual void persist(const QMap<QString, PrefValue>& next);
    void replaceAll(QMap<QString, PrefValue> values) { values_ = std::move(values); }

private:
    QMap<QString, PrefValue> values_;
    std::optional<QString> writeFailCode_;
};

} // namespace qm

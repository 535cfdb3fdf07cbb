#include "platform/key_value_preferences.h"
#include "platform/prefs_write_failures.h"

#include "core/coded_exception.h"
#include "core/log_categories.h"

namespace qm {
namespace {

template <typename T>
std::optional<T> typed(const std::optional<PrefValue>& v)
{
    if (v && std::holds_alternative<T>(*v)) {
        return std::get<T>(*v);
    }
    return std::nullopt;
}

ListenerList<QString>& writeFailureListeners()
{
    static ListenerList<QString> listeners;
    return listeners;
}

std::optional<QString> failedWith(QString error)
{
    writeFailureListeners().notify(error);
    return error;
}

} // namespace

Subscription onPrefsWriteFailed(std::function<void(const QString&)> listener)
{
    return writeFailureListeners().add(std::move(listener));
}

std::optional<QString> KeyValuePreferences::string(const QString& key) const
{
    return typed<QString>(value(key));
}

std::optional<bool> KeyValuePreferences::boolean(const QString& key) const
{
    return typed<bool>(value(key));
}

QMap<QString, QString> readPrefixedTexts(const PreferencesOpener& open, const QString& prefix, const QStringList& keys)
{
    QMap<QString, QString> out;
    std::shared_ptr<KeyValuePreferences> store;
    try {
        store = open();
    } catch (...) {
        logCaughtFailure(lcCore(), "opening this device's preferences");
        return out;
    }
    if (!store) {
        return out;
    }
    for (const auto& key : keys) {
        try {
            // A value of the wrong type is skipped alone: dropping the whole map would make the next
            // write of the device settings erase every stored setting.
            if (auto text = store->string(prefix + key)) {
                out.insert(key, *text);
            }
        } catch (...) {
            logCaughtFailure(lcCore(), "reading this device's preferences");
        }
    }
    return out;
}

std::optional<QString> writePrefixedTexts(const PreferencesOpener& open, const QString& prefix,
                                          const PrefEntries& entries)
{
    try {
        const std::shared_ptr<KeyValuePreferences> store = open();
        if (!store) {
            return std::nullopt;
        }
        for (const auto& [key, value] : entries) {
            if (value.isEmpty()) {
                store->remove(prefix + key);
            } else {
                store->setValue(prefix + key, PrefValue(value));
            }
        }
    } catch (const CodedException& e) {
        logCaughtFailure(lcCore(), "writing this device's preferences");
        return failedWith(e.message().isEmpty() ? e.code() : e.message());
    } catch (const std::exception& e) {
        logCaughtFailure(lcCore(), "writing this device's preferences");
        return failedWith(QString::fromUtf8(e.what()));
    } catch (...) {
        logCaughtFailure(lcCore(), "writing this device's preferences");
        return failedWith(QStringLiteral("unknown"));
    }
    return std::nullopt;
}

} // namespace qm


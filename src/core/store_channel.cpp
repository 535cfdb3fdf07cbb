/*
 * Maps text to a distribution channel and reads this build's own channel from a macro.
 */
#include "core/store_channel.h"

#ifndef QM_STORE_CHANNEL
#define QM_STORE_CHANNEL "direct"
#endif

namespace qm::StoreChannels {

StoreChannel parse(const QString& text)
{
    // " Google " becomes "google" before the comparison.
    const QString name = text.trimmed().toLower();
    if (name == QStringLiteral("apple")) {
        return StoreChannel::apple;
    }
    if (name == QStringLiteral("google")) {
        return StoreChannel::google;
    }
    return StoreChannel::direct;
}

StoreChannel current()
{
    // Parsed on the first call and kept, as the build setting cannot change at run time.
    static const StoreChannel channel = parse(QStringLiteral(QM_STORE_CHANNEL));
    return channel;
}

bool isPlatformStore(StoreChannel channel)
{
    return channel != StoreChannel::direct;
}

} // namespace qm::StoreChannels

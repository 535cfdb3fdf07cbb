#pragma once

#include "core/enum_names.h"

#include <QString>

namespace qm {

// How this build is distributed. Only `direct` builds install updates themselves.
enum class StoreChannel { direct, apple, google };


namespace StoreChannels {

// "apple" and "google" (any case, surrounding spaces ignored); anything else is `direct`.
StoreChannel parse(const QString& text);
// The channel this build was made for (build setting QM_STORE_CHANNEL, "direct" by default).
StoreChannel current();
bool isPlatformStore(StoreChannel channel);

} // namespace StoreChannels

} // namespace qm

QM_ENUM_NAMES(qm::StoreChannel, {qm::StoreChannel::direct, "direct"}, {qm::StoreChannel::apple, "apple"},
              {qm::StoreChannel::google, "google"});

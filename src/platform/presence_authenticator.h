#pragma once

#include "core/presence_confirmer.h"

#include <functional>
#include <memory>

namespace qm {

class LocalAuthentication;

// The presence confirmation the interface installs: the operating system's authenticator, asked
// with `reason` of the label, when this device has one. Without one the answer is yes at once: the
// user's own click that opens the remote terminal is the proof of presence. An authenticator
// failure becomes a PresenceException with the authenticator's code.
PresenceConfirmer::Confirm authenticatorPresenceConfirm(std::shared_ptr<LocalAuthentication> authenticator,
                                                        std::function<QString(const QString& label)> reason);

} // namespace qm

#pragma once

// The note a feature that needs two-factor sign-in shows in its own panel, with the button that
// turns it on. The account screens make it; families that cannot include them ask this provider,
// which the shell fills. Until then a feature shows its reason as plain text.

#include "providers/provider.h"

#include <QString>

#include <functional>

class QWidget;

namespace qm {

using SecondFactorNoteFactory =
    std::function<QWidget*(providers::ProviderContainer& container, const QString& reason, QWidget* parent)>;
extern const providers::Provider<SecondFactorNoteFactory> secondFactorNoteProvider;

} // namespace qm

#include "l10n/l10n_scope.h"

#include <QVariant>

#include <stdexcept>

Q_DECLARE_METATYPE(std::shared_ptr<const qm::AppLocalizations>)

namespace qm {

namespace {
constexpr const char* kScopeProperty = "qm.l10nScope";
} // namespace

void installL10nScope(QObject* root, std::shared_ptr<const AppLocalizations> catalogue)
{
    Q_ASSERT(root && catalogue);
    root->setProperty(kScopeProperty, QVariant::fromValue(std::move(catalogue)));
}

const AppLocalizations* findL10nScope(const QObject* context)
{
    for (const QObject* o = context; o; o = o->parent()) {
        const QVariant v = o->property(kScopeProperty);
        if (v.isValid()) {
            // The scope's object keeps the catalogue alive as long as it exists.
            if (const auto* catalogue = v.value<std::shared_ptr<const AppLocalizations>>().get())
                return catalogue;
        }
    }
    return nullptr;
}

const AppLocalizations& AppLocalizations::of(const QObject* context)
{
    if (const AppLocalizations* catalogue = findL10nScope(context))
        return *catalogue;
    throw std::logic_error("AppLocalizations::of: no localisation scope above this object");
}

} // namespace qm

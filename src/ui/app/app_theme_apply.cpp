#include "ui/app/app_theme_apply.h"

#include "ui/kit/qm.h"

namespace qm {

bool applyAppTheme(const QString& themeId, bool monoLigatures, const QString& uiFontFamily)
{
    auto& appearance = PlatformAppearance::instance();
    const bool reduced = appearance.reducedMotion();
    const AppThemePair themes = buildAppThemes(themeId, monoLigatures, uiFontFamily, reduced);
    const AppTheme& active = themes.active(appearance.brightness());
    auto& host = QmThemeHost::instance();
    // Against the theme being installed: during a blend, the current one is only a step of it,
    // and the first step equals the theme the blend leaves.
    if (const auto current = host.target();
        current && current->colors == active.colors && current->type == active.type && current->motion == active.motion) {
        return false;
    }
    host.apply(active, host.hasTheme());
    return true;
}

} // namespace qm

/*
 * Supplies the settings glyphs: three are stroked from path data written here, three are borrowed
 * from the rail, shell and kit icon sets, so a change to those shows on the settings page too.
 */
#include "ui/screens/settings/settings_icons.h"

#include "ui/kit/rail_icons.h"
#include "ui/kit/shell_icons.h"

namespace qm::SettingsIcons {

QmIcon history()
{
    return QmIcon::stroked(QStringLiteral("M3 12a9 9 0 1 0 3-6.7M3 4v4h4M12 7v5l3 2"));
}

QmIcon folder()
{
    return RailIcons::folderOpen();
}

QmIcon keyboard()
{
    return QmIcon::stroked(
        QStringLiteral("M3 6h18v12H3zM6 9h1M9 9h1M12 9h1M15 9h1M18 9h0.5M6 12h1M9 12h1M12 12h1M15 12h1M18 12h0.5M8 15h8"));
}

QmIcon notification()
{
    return ShellIcons::bell();
}

QmIcon download()
{
    return QmIcon::stroked(QStringLiteral("M12 4v11M7 10l5 5 5-5M5 20h14"));
}

QmIcon edit()
{
    return QmIcons::pencil();
}

} // namespace qm::SettingsIcons

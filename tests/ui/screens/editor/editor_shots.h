#pragma once

// Review pictures of the editor's panels: the sidebar's widths from wide to narrow, two themes.

#include "../../kit/kit_fixture.h"

#include <QDir>

#include <functional>

namespace qm::test {

// Calls `shoot(theme, suffix, size)` for each theme and width, with the folder the pictures go to
// made first; `height` is the window's height.
inline void forEditorShots(int height, const std::function<void(const char* theme, const QString& suffix, QSize size)>& shoot)
{
    struct Width {
        const char* name;
        int width;
    };
    for (const char* theme : {"graphite", "papier"}) {
        for (const Width& w : {Width{"wide", 480}, Width{"medium", 320}, Width{"narrow", 220}}) {
            shoot(theme, QStringLiteral("%1_%2").arg(QLatin1String(w.name), QLatin1String(theme)), QSize(w.width, height));
        }
    }
}

inline QDir editorShotsFolder()
{
    QDir out(QDir::current().filePath(QStringLiteral("editor_screenshots")));
    QDir().mkpath(out.path());
    return out;
}

} // namespace qm::test

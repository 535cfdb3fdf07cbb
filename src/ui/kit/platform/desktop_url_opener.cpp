#include "ui/kit/platform/desktop_url_opener.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace qm {

QCoro::Task<bool> DesktopUrlOpener::openUrl(QUrl url)
{
    // The desktop services live in the GUI application; a console process has none.
    if (!url.isValid() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        co_return false;
    }
    co_return QDesktopServices::openUrl(url);
}

} // namespace qm

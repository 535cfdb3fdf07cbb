#pragma once

#include "platform/url_opener.h"

namespace qm {

// The desktop's handlers (xdg-open and the like) through QDesktopServices.
class DesktopUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> openUrl(QUrl url) override;
};

} // namespace qm

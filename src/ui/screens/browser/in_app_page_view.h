#pragma once

// Links Qt WebEngine: built into the web view module and into the tests, never into the program.

#include "ui/screens/browser/web_host.h"

#include <QWidget>

class QWebEngineView;

namespace qm {

class EnginePage;

// The web view of one page. Its object name is "web-" followed by the page id; the page's
// automatic colour scheme follows the application's theme.
class InAppPageView : public QWidget {
    Q_OBJECT
public:
    InAppPageView(WebPagePtr page, QWidget* parent = nullptr);
    ~InAppPageView() override;

    QWebEngineView* view() const { return view_; }
    EnginePage* enginePage() const { return enginePage_; }
    const WebPagePtr& page() const { return page_; }

private:
    void followTheme();

    WebPagePtr page_;
    QWebEngineView* view_ = nullptr;
    EnginePage* enginePage_ = nullptr;
};

} // namespace qm

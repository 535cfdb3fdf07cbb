/*
 * Builds the main window with a margin-free layout and swaps its single root view whenever a
 * container is shown.
 */
#include "ui/app/root_placeholder.h"

#include <QVBoxLayout>

namespace qm {

RootPlaceholderView::RootPlaceholderView(state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("root"));
}

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("Quillmere"));
    setGeometry(10, 10, 1280, 720);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void MainWindow::showRoot(state::ProviderContainer& container)
{
    // `root_` is a QPointer, so a view destroyed elsewhere reads as null. Deferred deletion lets
    // handlers of the old view finish first.
    if (root_) {
        root_->hide();
        root_->deleteLater();
    }
    root_ = new RootPlaceholderView(container, this);
    layout()->addWidget(root_);
    root_->show();
}

} // namespace qm

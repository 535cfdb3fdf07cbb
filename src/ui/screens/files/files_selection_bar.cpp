/*
 * Builds the strip as one row, a count label and five icon buttons, and turns a press into the
 * matching signal; it does nothing to files itself. It starts hidden, and showFor decides from the
 * selected rows whether it is seen, what it counts and whether download can be pressed. So the
 * owner has to call showFor again whenever the selection changes.
 */
#include "ui/screens/files/files_selection_bar.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/screens/files/files_glyphs.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace qm {

FilesSelectionBar::FilesSelectionBar(QWidget* parent) : QWidget(parent)
{
    const AppLocalizations& l10n = kitL10n(this);
    setObjectName(QStringLiteral("files-selection"));
    setAccessibleName(l10n.filesSelected(0));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 8, 4);
    row->setSpacing(2);
    label_ = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.small(); }, this);
    label_->setObjectName(QStringLiteral("files-selection-count"));
    row->addWidget(label_, 1);
    // A button is given the signal it emits as a member pointer. Buttons join the row in call
    // order, to the right of the label, which takes the spare width. The returned pointer is
    // needed for download, which showFor enables and disables later, and for the danger style of
    // the delete button.
    const auto button = [&](const char* key, QmIcon icon, const QString& tip, void (FilesSelectionBar::*pressed)()) {
        auto* b = new QmIconButton(std::move(icon), tip, this);
        b->setObjectName(QString::fromLatin1(key));
        b->setSize(28);
        b->setIconSize(15);
        b->setOnPressed([this, pressed] { Q_EMIT (this->*pressed)(); });
        row->addWidget(b);
        return b;
    };
    download_ = button("files-selection-download", FilesGlyphs::download(), l10n.actionDownload(), &FilesSelectionBar::downloadPressed);
    button("files-selection-move", FilesGlyphs::move(), l10n.filesMoveTo(), &FilesSelectionBar::movePressed);
    button("files-selection-trash", QmIcons::bin(), l10n.filesTrash(), &FilesSelectionBar::trashPressed);
    button("files-selection-forever", FilesGlyphs::deleteForever(), l10n.filesDeletePermanently(), &FilesSelectionBar::deletePressed)
        ->setDanger(true);
    button("files-selection-clear", QmIcons::close(), l10n.filesClearSelection(), &FilesSelectionBar::clearPressed);
    hide();
}

void FilesSelectionBar::showFor(const std::vector<PaneSftpEntry>& selected)
{
    if (selected.empty()) {
        hide();
        return;
    }
    const QString text = kitL10n(this).filesSelected(static_cast<qint64>(selected.size()));
    label_->setText(text);
    setAccessibleName(text);
    // FilesTransfers::download skips folders, so two folders leave the button disabled, while a
    // folder and a file enable it.
    const bool anyFile = std::any_of(selected.begin(), selected.end(), [](const PaneSftpEntry& e) { return !e.isDirectory; });
    download_->setSurfaceEnabled(anyFile);
    show();
}

void FilesSelectionBar::paintEvent(QPaintEvent*)
{
    // A filled strip with a line along its top.
    QPainter p(this);
    const Qm t = qm(this);
    p.fillRect(rect(), t.colors.surface);
    p.fillRect(QRect(0, 0, width(), 1), t.colors.line);
}

} // namespace qm

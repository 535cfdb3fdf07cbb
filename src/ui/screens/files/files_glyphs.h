#pragma once

// The glyphs of the files screens and how their failures read.

#include "ui/kit/qm_icons.h"
#include "ui/screens/common/file_failure_text.h"

#include <QString>
#include <QWidget>


namespace qm::FilesGlyphs {
QmIcon upload();
QmIcon download();
QmIcon newFolder();
QmIcon newFile();
QmIcon refresh();
QmIcon enterFullscreen();
QmIcon exitFullscreen();
QmIcon back();
QmIcon restore();
QmIcon deleteForever();
QmIcon filter();
QmIcon folder();
QmIcon file();
QmIcon link();
QmIcon openFolder();
QmIcon code();
QmIcon editNote();
QmIcon tree();
QmIcon move();
QmIcon rename();
QmIcon lock();
QmIcon person();
} // namespace qm::FilesGlyphs

namespace qm {
// A header bar of the files screens: a line along its bottom edge.
class FilesRuledBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
} // namespace qm

#pragma once

// Widget benchmarks: they link the shared widget main (support/widget_bench_main.cpp), which runs
// them in an offscreen QApplication with the shipped fonts, as the program paints.

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace qm::bench {

// One frame of `w`, painted into `target`.
inline void render(QWidget& w, QImage& target)
{
    QPainter painter(&target);
    w.render(&painter);
}

} // namespace qm::bench

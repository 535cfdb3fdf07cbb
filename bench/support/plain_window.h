#pragma once

// The floor any program of this toolkit pays: one empty window from the bench's own binary, which
// links the same libraries as the program. It prints "first-frame rss-kb=<n>" once it has painted
// (as the program's start-up probe does) and, with QM_STARTUP_PROBE set, leaves then.

#include "ui/app/boot.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace qm::bench {

class PlainWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        if (reported_) {
            return;
        }
        reported_ = true;
        QTimer::singleShot(0, qApp, [] {
            std::printf("first-frame rss-kb=%ld\n", qm::residentKb());
            std::fflush(stdout);
            if (qEnvironmentVariableIsSet("QM_STARTUP_PROBE")) {
                QCoreApplication::exit(0);
            }
        });
    }

private:
    bool reported_ = false;
};

// The bench's "--plain-window" mode: the window at the program's place and size, until ended.
inline int runPlainWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    PlainWindow window;
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return QApplication::exec();
}

} // namespace qm::bench

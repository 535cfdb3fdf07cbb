#pragma once

// The floor any program of this toolkit pays: one empty window from the bench's own binary, which
// links the same libraries as the program. It prints "first-frame rss-kb=<n>" once it has painted
// (as the program's start-up probe does) and, with QM_STARTUP_PROBE set, leaves then. The text
// window is the same with one line of text in the theme's interface font: what drawing any text
// costs (the font files, the font configuration, shaping), which the empty window never pays.

#include "ui/app/boot.h"
#include "ui/kit/fonts.h"
#include "ui/state/settings_controller.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace qm::bench {

class PlainWindow : public QWidget {
public:
    // With a family, one line of text in it.
    explicit PlainWindow(QString textFamily = {}) : textFamily_(std::move(textFamily)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (!textFamily_.isEmpty()) {
            QFont font(textFamily_);
            font.setPixelSize(14);
            painter.setFont(font);
            painter.drawText(QPoint(24, 40), QStringLiteral("Welcome to Quillmere"));
        }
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
    QString textFamily_;
    bool reported_ = false;
};

// The bench's "--plain-window" mode: the window at the program's place and size, until ended;
// with `text`, the "--text-window" mode.
inline int runPlainWindow(int argc, char** argv, bool text = false)
{
    QApplication app(argc, argv);
    QString family;
    if (text) {
        // The theme's interface family, registered as the program registers it before its first frame.
        registerThemeResources();
        family = AppSettings{}.uiFontFamily;
        registerShippedFamilies({family});
    }
    PlainWindow window(family);
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return QApplication::exec();
}

} // namespace qm::bench

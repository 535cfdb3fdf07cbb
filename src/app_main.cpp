#include "app_main.h"

#include <QApplication>
#include <QWidget>

extern "C" int quillmereAppMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillmere"));
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return QApplication::exec();
}

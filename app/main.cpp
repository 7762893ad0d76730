#include "boxmessenger.h"
#include "frmmain.h"
#include "qtserialio.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

int main(int argc, char** argv) {
    QApplication a(argc, argv);
    QApplication::setApplicationName(QStringLiteral("km4706-soil"));
    app::BoxMessenger messenger;
    modbus::QtSerialIO port;
    app::Deps deps;
    deps.programDir = QCoreApplication::applicationDirPath();
    deps.port = &port;
    deps.messenger = &messenger;
    app::frmMain w(deps);
    messenger.setParent(&w);
    if (!w.Load()) return 1;
    w.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, w.size(),
                                      w.screen()->availableGeometry()));
    w.show();
    return a.exec();
}

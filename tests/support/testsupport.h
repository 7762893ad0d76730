#pragma once
// The main window for the tests of the window and its pages, built in a
// directory of its own, and the texts of its boxes by object name. The rest
// of the shared support (testsupport_core.h) comes with it.
#include "frmmain.h"
#include "qtserialio.h"
#include "testsupport_core.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace testsupport {

// A main window in a fresh directory of its own, with the given settings
// files (an empty text leaves the file out).
struct Window {
    explicit Window(const QString& commSet = QStringLiteral("4,9600"), const QString& modSet = QStringLiteral("3,2,1"),
                    bool realPort = false);
    ~Window();
    // Maps COM `n` to `path` in the window's ports.set.
    void mapPort(int n, const QString& path);
    bool load() { return w->Load(); }
    template <class T>
    T* ctl(const QString& name) const {
        return w->findChild<T*>(name);
    }
    void click(const QString& button);

    QTemporaryDir dir;
    RecordingMessenger messenger;
    // The window's PC clock; the real one until a test sets it.
    std::function<QDateTime()> clock;
    std::unique_ptr<modbus::SerialIO> port;
    FakeSerialIO* fake = nullptr;  // when the port is fake
    std::unique_ptr<app::frmMain> w;
};

// The text of a box or label of the window ("<absent>" when there is none).
QString Text(const Window& w, const QString& name);
void SetText(const Window& w, const QString& name, const QString& text);
// The object name of the lamp in front.
QString Lamp(const Window& w);

}  // namespace testsupport

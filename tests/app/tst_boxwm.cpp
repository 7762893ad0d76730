// The message boxes under a real window manager: openbox on an X server of
// this test's own (Xvfb, on a display number the server picks itself). The
// operator's clicks and keys go through the X server (xdotool), as a
// mouse's and a keyboard's do, and what the window manager made of the box
// is read back from the X server (xprop, xwininfo): mapped, on top of every
// other window, the active window with the keyboard, and transient for a
// window the window manager knows.
#include "boxmessenger.h"
#include "frmmain.h"
#include "testsupport_core.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kRefusal = QStringLiteral("“时间间隔”必须是 0 到 65535 之间的秒数（建议 1 到 9999）");

// Runs an X client of the test and returns what it printed.
QString Run(const char* program, const QStringList& args) {
    QProcess p;
    p.start(QString::fromLocal8Bit(program), args);
    if (!p.waitForFinished(20000)) return QStringLiteral("<no answer>");
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString Hex(WId id) { return QStringLiteral("0x%1").arg(quintptr(id), 0, 16); }

// The window ids a root property lists (xprop prints "... # 0x1, 0x2").
QList<quintptr> RootWindows(const char* property) {
    const QString out = Run(KM4706_XPROP, {QStringLiteral("-root"), QString::fromLatin1(property)});
    QList<quintptr> ids;
    const int hash = out.indexOf(u'#');
    if (hash < 0) return ids;
    for (const QString& part : out.mid(hash + 1).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const quintptr id = part.trimmed().toULongLong(&ok, 16);
        if (ok) ids << id;
    }
    return ids;
}

// A window property that holds one window id ("... # 0x1"), or 0.
quintptr WindowProperty(quintptr window, const char* property) {
    const QString out = Run(KM4706_XPROP, {QStringLiteral("-id"), Hex(window), QString::fromLatin1(property)});
    const int hash = out.indexOf(u'#');
    return hash < 0 ? 0 : out.mid(hash + 1).trimmed().toULongLong(nullptr, 16);
}

bool Viewable(quintptr window) {
    return Run(KM4706_XWININFO, {QStringLiteral("-id"), Hex(window)}).contains(QLatin1String("IsViewable"));
}

// What the window manager and the X server say of one window now.
struct XState {
    bool viewable = false;  // mapped, and all its ancestors too
    bool onTop = false;     // last in the window manager's stacking order
    bool active = false;    // the window manager's active window
    // Transient for a window on the screen, or for the program's group
    // leader: never for a window the window manager does not know.
    bool knownOwner = false;
    QString describe() const {
        return QStringLiteral("viewable %1, on top %2, active %3, transient for a known window %4")
            .arg(viewable)
            .arg(onTop)
            .arg(active)
            .arg(knownOwner);
    }
    bool good() const { return viewable && onTop && active && knownOwner; }
};

XState StateOf(WId window) {
    XState s;
    s.viewable = Viewable(window);
    const quintptr owner = WindowProperty(window, "WM_TRANSIENT_FOR");
    s.knownOwner = owner != 0 && (owner == WindowProperty(window, "WM_CLIENT_LEADER") || Viewable(owner));
    const auto stacking = RootWindows("_NET_CLIENT_LIST_STACKING");
    s.onTop = !stacking.isEmpty() && stacking.last() == quintptr(window);
    const auto active = RootWindows("_NET_ACTIVE_WINDOW");
    s.active = !active.isEmpty() && active.first() == quintptr(window);
    return s;
}

// The operator through the X server.
void Xdotool(const QStringList& args) { Run(KM4706_XDOTOOL, args); }
void ClickAt(const QWidget* w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

}  // namespace

class TestBoxUnderWindowManager : public QObject {
    Q_OBJECT
private slots:
    void refusalBoxOnTopWithFocus_data();
    void refusalBoxOnTopWithFocus();
};

void TestBoxUnderWindowManager::refusalBoxOnTopWithFocus_data() {
    QTest::addColumn<bool>("portBusy");    // the port cannot be opened at start-up: a box before the window
    QTest::addColumn<bool>("byKeyboard");  // 写参数 pressed with Space, else clicked
    QTest::addColumn<bool>("atOnce");      // right after the window is mapped, else once it has settled
    QTest::newRow("clicked, at once") << false << false << true;
    QTest::newRow("clicked, settled") << false << false << false;
    QTest::newRow("by keyboard, at once") << false << true << true;
    QTest::newRow("by keyboard, settled") << false << true << false;
    QTest::newRow("port busy, clicked") << true << false << false;
    QTest::newRow("port busy, by keyboard") << true << true << false;
}

void TestBoxUnderWindowManager::refusalBoxOnTopWithFocus() {
    QFETCH(bool, portBusy);
    QFETCH(bool, byKeyboard);
    QFETCH(bool, atOnce);
    QTemporaryDir dir;
    testsupport::WriteFile(dir.path(), QStringLiteral("comm.set"), QStringLiteral("4,9600"));
    testsupport::WriteFile(dir.path(), QStringLiteral("ModSet.set"), QStringLiteral("3,2,1"));
    testsupport::FakeSerialIO port;
    port.canOpen = !portBusy;
    app::BoxMessenger messenger;
    app::Deps deps;
    deps.programDir = dir.path();
    deps.port = &port;
    deps.messenger = &messenger;

    // Every box that comes up: while it is up (its caller waits in it), its
    // state is read from the X server until the window manager has given it
    // the keyboard, or for ten seconds; then it is dismissed with Return
    // through the X server, which reaches it only when it has the keyboard.
    struct Seen {
        QString text;
        XState state;
        bool closedByKey = false;
    };
    QList<Seen> boxes;
    QMessageBox* current = nullptr;
    int polls = 0;
    bool busy = false;
    QTimer watch;
    watch.setInterval(100);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (busy) return;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (box != current) {
            current = box;
            polls = 0;
            boxes << Seen{box->text(), {}, false};
        }
        busy = true;
        Seen& seen = boxes.last();
        seen.state = StateOf(box->winId());
        if (!seen.state.good() && ++polls < 100) {
            busy = false;
            return;
        }
        Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        if (QTest::qWaitFor([box] { return !box->isVisible(); }, 5000)) seen.closedByKey = true;
        else box->done(QMessageBox::Ok);
        busy = false;
    });
    watch.start();

    app::frmMain w(deps);
    messenger.setParent(&w);
    QVERIFY(w.Load());
    // As the program starts it.
    w.showOnScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY2(QTest::qWaitFor([&] { return StateOf(w.winId()).active; }, 10000), "the window never became active");
    if (!atOnce) QTest::qWait(600);  // past the window's own second placement

    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    tabs->setCurrentIndex(1);  // 仪器设置
    auto* interval = w.findChild<QLineEdit*>(QStringLiteral("txtRecInt"));
    auto* write = w.findChild<QPushButton*>(QStringLiteral("cmdSetRecInt"));
    QVERIFY(interval && write);
    QTest::qWait(0);
    // Types 99999 into 时间间隔 as the operator does.
    ClickAt(interval);
    QVERIFY(QTest::qWaitFor([&] { return interval->hasFocus(); }, 10000));
    Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    Xdotool({QStringLiteral("type"), QStringLiteral("99999")});
    QVERIFY(QTest::qWaitFor([&] { return interval->text() == QLatin1String("99999"); }, 10000));

    const int before = boxes.size();
    if (byKeyboard) {
        // The keyboard on the button, as Tab puts it there.
        write->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return write->hasFocus(); }, 10000));
        Xdotool({QStringLiteral("key"), QStringLiteral("space")});
    } else {
        ClickAt(write);
    }
    QVERIFY2(QTest::qWaitFor([&] { return boxes.size() > before && !busy && !QApplication::activeModalWidget(); }, 30000),
             "no box came up");
    watch.stop();
    for (const Seen& seen : boxes) {
        const QByteArray what = seen.text.toUtf8() + ": " + seen.state.describe().toUtf8();
        QVERIFY2(seen.state.good(), what.constData());
        QVERIFY2(seen.closedByKey, ("Return did not reach the box " + seen.text).toUtf8().constData());
    }
    QCOMPARE(boxes.last().text, kRefusal);
    QCOMPARE(boxes.size(), before + 1);
}

// The display of this test alone: Xvfb picks a free number and tells it on
// a pipe (-displayfd); openbox manages it. Both end with the test, also when
// it dies.
namespace {

pid_t Spawn(const char* program, const std::vector<std::string>& args, int keepFd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    (void)keepFd;
    execv(program, argv.data());
    _exit(127);
}

void End(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

bool WindowManagerRunning() {
    // openbox sets _NET_SUPPORTING_WM_CHECK on the root once it manages the screen.
    return RootWindows("_NET_SUPPORTING_WM_CHECK").size() == 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* p : {KM4706_XVFB, KM4706_OPENBOX, KM4706_XDOTOOL, KM4706_XPROP, KM4706_XWININFO})
        if (access(p, X_OK) != 0) {
            std::fprintf(stderr, "%s cannot be run\n", p);
            return 1;
        }
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t xvfb = Spawn(KM4706_XVFB, {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1366x768x24",
                                           "-nolisten", "tcp", "-noreset"});
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        End(xvfb);
        return 1;
    }
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    QTemporaryDir home;  // openbox's configuration and session files
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit().constData(), 1);
    const pid_t openbox = Spawn(KM4706_OPENBOX, {"--sm-disable"});
    int tries = 0;
    while (!WindowManagerRunning() && ++tries < 200) usleep(50000);
    int rc = 1;
    if (!WindowManagerRunning()) {
        std::fprintf(stderr, "openbox did not take display %s\n", display.c_str());
    } else {
        QApplication a(argc, argv);
        TestBoxUnderWindowManager t;
        rc = QTest::qExec(&t, argc, argv);
    }
    End(openbox);
    End(xvfb);
    return rc;
}

#include "tst_boxwm.moc"

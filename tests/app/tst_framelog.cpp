// What the window writes to standard error during a download from the
// simulated recorder: no frame, unless the logging category of the frames is
// switched on through QT_LOGGING_RULES, as a user does for diagnosis. The
// test runs twice (see CMakeLists.txt): as the window starts by default, and
// with QT_LOGGING_RULES="km4706.modbus.frames.debug=true".
#include "recorder.h"
#include "testsupport.h"

#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using testsupport::Window;

namespace {

// Standard error, as the program writes it with Qt's own message handler,
// into a file while it lives.
class CapturedStderr {
public:
    CapturedStderr() {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
        previous_ = qInstallMessageHandler(nullptr);  // Qt's default: to stderr
    }
    ~CapturedStderr() { restore(); }
    QByteArray text() {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        qInstallMessageHandler(previous_);
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace

class TstFrameLog : public QObject {
    Q_OBJECT
private slots:
    void framesOnStderrOnlyWhenSwitchedOn() {
        // The rules a user gives the program; this process was started with them.
        const QByteArray rules = qgetenv("QT_LOGGING_RULES");
        const bool switchedOn = rules.contains("km4706.modbus.frames.debug=true");

        sim::Recorder rec{sim::Options{1, 38400, 1, 15, 3600}};
        std::string why;
        QVERIFY2(rec.start(&why), why.c_str());
        Window w(QStringLiteral("4,38400"), QStringLiteral("3,2,1"), /*realPort=*/true);
        w.mapPort(4, QString::fromStdString(rec.devicePath()));
        QVERIFY(w.load());
        QVERIFY(w.messenger.messages.isEmpty());
        auto* timer3 = w.ctl<QTimer>(QStringLiteral("Timer3"));
        QVERIFY(QTest::qWaitFor([&] { return !timer3->isActive(); }, 1000));

        QByteArray err;
        {
            CapturedStderr capture;
            w.click(QStringLiteral("cmdReadAllpage"));  // 一键读取所有记录
            err = capture.text();
        }
        // The download ran: the record information and both pages were asked for.
        QVERIFY(rec.requests().size() >= 4);
        QVERIFY(!testsupport::Text(w, QStringLiteral("txtReceive")).isEmpty());

        // Requests of this download, written out by hand: the record count,
        // the pointer, and the first page of record memory.
        const QList<QByteArray> requests{"01 03 00 26 00 01 65 C1", "01 03 00 27 00 02 74 00", "01 04 00 00 00 64 F1 E1"};
        for (const QByteArray& r : requests) QCOMPARE(err.contains(r), switchedOn);
        QCOMPARE(err.contains("km4706.modbus.frames"), switchedOn);
        if (!switchedOn) QVERIFY2(!err.contains("TX") && !err.contains("RX"), err.left(2000).constData());
    }
};

QTEST_MAIN(TstFrameLog)
#include "tst_framelog.moc"

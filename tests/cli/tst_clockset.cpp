// The timing of `km4706 clock --set-now` on a clock the test gives: how far
// ahead the registers are written, the second they hold, when coil 8 leaves
// and whether it still can. The writes before it are reckoned at 11 bits a
// byte; coil 8 leaves one line time before the second, as 同步时钟 times it:
// 10 bits a byte and the silence of 3.5 characters, rounded up to whole
// milliseconds.
#include "clockset.h"

#include <QTest>

using namespace fleetrun;

namespace {
QDateTime At(int s, int ms) { return QDateTime(QDate(2026, 5, 1), QTime(23, 59, s, ms)); }
}  // namespace

class TstClockSet : public QObject {
    Q_OBJECT
private slots:
    void plan_data() {
        QTest::addColumn<bool>("fixedWaits");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("lead");
        QTest::addColumn<QDateTime>("written");
        QTest::addColumn<QDateTime>("coil");
        // A write and its answer, 16 bytes: 176 000 / 38400 = 4.6, so 5 ms; 4 x 55 + 300.
        // 50.250 + 0.520 = 50.770: second 51. Coil 8, 8 bytes and 3.5 characters:
        // 115 000 / 38400 = 2.99, so 3 ms before it.
        QTest::newRow("38400") << false << 38400 << At(50, 250) << qint64(520) << At(51, 0) << At(50, 997);
        // 19 ms a write at 9600: 4 x 69 + 300 = 576; 50.500 + 0.576 = 51.076: second 52;
        // the coil 115 000 / 9600 = 11.98, so 12 ms before it.
        QTest::newRow("9600") << false << 9600 << At(50, 500) << qint64(576) << At(52, 0) << At(51, 988);
        // Exactly on a second: the next one.
        QTest::newRow("lead ends on a second") << false << 9600 << At(50, 424) << qint64(576) << At(52, 0) << At(51, 988);
        // The window's fixed waits: 4 x (500 + 500) + 500, whatever the baud rate.
        QTest::newRow("fixed waits") << true << 38400 << At(50, 250) << qint64(4500) << At(55, 0) << At(54, 997);
        // Over midnight: 59.900 + 0.520 = 00.420 the next day.
        QTest::newRow("over midnight") << false << 38400 << At(59, 900) << qint64(520)
                                       << QDateTime(QDate(2026, 5, 2), QTime(0, 0, 1)) << QDateTime(QDate(2026, 5, 2), QTime(0, 0, 0, 997));
    }
    void plan() {
        QFETCH(bool, fixedWaits);
        QFETCH(int, baud);
        QFETCH(QDateTime, now);
        QFETCH(qint64, lead);
        QCOMPARE(SetNowLeadMs(fixedWaits, baud), lead);
        const QDateTime written = SecondToWrite(now, lead);
        QTEST(written, "written");
        QTEST(CoilSendTime(written, baud), "coil");
    }

    // The registers are written at `done`; coil 8 must leave 12 ms (9600)
    // before the second, with 5 ms to spare.
    void inTime_data() {
        QTest::addColumn<QDateTime>("done");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("20 ms before") << At(50, 980) << true;
        QTest::newRow("17 ms before: just") << At(50, 983) << true;
        QTest::newRow("16 ms before") << At(50, 984) << false;
        QTest::newRow("past the second") << At(51, 100) << false;
    }
    void inTime() {
        QFETCH(QDateTime, done);
        QTEST(InTimeForCoil(done, At(51, 0), 9600), "inTime");
    }

    // Too late: the next try leads by twice as much and a second more.
    void nextLead() {
        QCOMPARE(NextSetNowLeadMs(520), qint64(2040));
        QCOMPARE(NextSetNowLeadMs(2040), qint64(5080));
    }
};

QTEST_GUILESS_MAIN(TstClockSet)
#include "tst_clockset.moc"

// The device list's data: fleet.set read whole and checked before anything
// is sent (its faults named with their line, two COM numbers of one device
// being one bus), the devices the list opens, and a recorder's last
// download as the archive keeps it.
#include "archive.h"
#include "fleetlist.h"
#include "testsupport_core.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TstFleetList : public QObject {
    Q_OBJECT
private slots:
    void load_data();
    void load();
    void missing();
    void lastDownload();
};

void TstFleetList::load_data() {
    QTest::addColumn<QString>("fleet");
    QTest::addColumn<QString>("portsSet");
    QTest::addColumn<QString>("fault");     // a part of the fault; empty: the file is good
    QTest::addColumn<QStringList>("devices");  // of each recorder, when good
    QTest::newRow("COM numbers and a path")
        << "# site\na,COM4,1,9600\n\nb,COM9,2,9600\nc,/dev/ttyUSB7,1,38400\n" << "4,/dev/ttyUSB3" << ""
        << QStringList{"/dev/ttyUSB3", "/dev/ttyS8", "/dev/ttyUSB7"};
    QTest::newRow("a station out of range") << "a,COM4,1,9600\nb,COM4,251,9600\n" << "" << "第 2 行" << QStringList{};
    QTest::newRow("a name too long") << QStringLiteral("%1,COM4,1,9600\n").arg(QString(65, u'x')) << "" << "第 1 行" << QStringList{};
    // COM4 is /dev/ttyUSB3: one bus, at two baud rates.
    QTest::newRow("one device by two names at two rates")
        << "a,COM4,1,9600\n# the same adapter\nb,/dev/ttyUSB3,2,38400\n" << "4,/dev/ttyUSB3" << "第 3 行有误：设备 /dev/ttyUSB3 在前面的行中是 9600 波特"
        << QStringList{};
}

void TstFleetList::load() {
    QFETCH(QString, fleet);
    QFETCH(QString, portsSet);
    QFETCH(QString, fault);
    QFETCH(QStringList, devices);
    QTemporaryDir dir;
    testsupport::WriteFile(dir.path(), QStringLiteral("fleet.set"), fleet);
    if (!portsSet.isEmpty()) testsupport::WriteFile(dir.path(), QStringLiteral("ports.set"), portsSet);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("fleet.set"));
    const fleetpage::FleetList list = fleetpage::LoadFleetList(path, dir.path());
    if (!fault.isEmpty()) {
        QVERIFY2(list.fault.contains(fault) && list.fault.contains(path) && list.fault.contains(QStringLiteral("未发送")),
                 qPrintable(list.fault));
        QVERIFY(list.members.isEmpty());
        return;
    }
    QVERIFY2(list.ok(), qPrintable(list.fault));
    QStringList got;
    for (const fleetrun::Member& m : list.members) got << m.device;
    QCOMPARE(got, devices);
}

void TstFleetList::missing() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("fleet.set"));
    const fleetpage::FleetList list = fleetpage::LoadFleetList(path, dir.path());
    QVERIFY(!list.ok());
    QVERIFY2(list.fault.contains(QStringLiteral("未找到")) && list.fault.contains(path), qPrintable(list.fault));
}

void TstFleetList::lastDownload() {
    QTemporaryDir dir;
    archive::Archive a;
    QString why;
    QVERIFY2(a.open(QDir(dir.path()).filePath(QStringLiteral("a.sqlite")), &why), qPrintable(why));
    QCOMPARE(fleetpage::LastDownloadText(fleetpage::LastDownloadOf(a, QStringLiteral("north"), &why)), QStringLiteral("无"));
    archive::RecorderInfo info;
    info.name = QStringLiteral("north");
    info.pointTypes = {3};
    const QDateTime ended(QDate(2026, 7, 1), QTime(8, 30, 15), Qt::UTC);
    for (const QString& outcome : {QStringLiteral("完成"), QStringLiteral("已停止")}) {
        archive::DownloadFacts f;
        f.started = ended.addSecs(-60);
        f.ended = outcome == QLatin1String("完成") ? ended.addDays(-1) : ended;
        f.outcome = outcome;
        QVERIFY2(a.write(info, f, &why), qPrintable(why));
    }
    // The later one, at the PC's local time.
    QCOMPARE(fleetpage::LastDownloadText(fleetpage::LastDownloadOf(a, QStringLiteral("north"), &why)),
             ended.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" 已停止"));
    QCOMPARE(fleetpage::LastDownloadText(fleetpage::LastDownloadOf(a, QStringLiteral("south"), &why)), QStringLiteral("无"));
}

QTEST_MAIN(TstFleetList)
#include "tst_fleetlist.moc"

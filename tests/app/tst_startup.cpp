// Start-up, port selection and "保存" of the main window.
#include "operatorinput.h"
#include "testsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using testsupport::ReadFile;
using testsupport::Window;

// Drives the main window through its settings files and port controls, and checks what reaches the
// screen, the serial port, the message list and the disk. Each test builds its own Window, so no
// port state or saved file carries over to the next. Whatever must affect start-up, such as a
// refused open or a port mapping, is arranged before load(), because load() reads the settings and
// opens the port. Most tests watch a fake port; the two that map a COM number use the real port
// class instead.
class TstStartup : public QObject {
    Q_OBJECT
private slots:
    // The list index is the COM number less one: "25,9600" gives index 24. Numbers 0 and 30 select
    // nothing and leave the port closed, yet their baud rate is still applied.
    void commSet_data() {
        QTest::addColumn<QString>("comm");
        QTest::addColumn<QString>("portText");   // what the port list shows
        QTest::addColumn<int>("portIndex");      // -1: nothing selected
        QTest::addColumn<QString>("baudText");
        QTest::addColumn<int>("baudIndex");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("baud");           // the port's line speed
        QTest::newRow("3,19200") << "3,19200" << "COM3" << 2 << "19200" << 1 << true << 19200;
        QTest::newRow("25") << "25,9600" << "COM25" << 24 << "9600" << 0 << true << 9600;
        QTest::newRow("port 0") << "0,9600" << "COM4" << -1 << "9600" << 0 << false << 9600;
        QTest::newRow("port 30") << "30,38400" << "COM4" << -1 << "38400" << 2 << false << 38400;
        // A rate outside the list is still used on the line: the port opens at 4800 while the list
        // selects nothing and shows 9600 as its placeholder.
        QTest::newRow("4800") << "4,4800" << "COM4" << 3 << "9600" << -1 << true << 4800;
        // A line end separates the two numbers as well as a comma does.
        QTest::newRow("line-separated") << "4\r\n19200" << "COM4" << 3 << "19200" << 1 << true << 19200;
    }
    void commSet() {
        QFETCH(QString, comm);
        QFETCH(QString, portText);
        QFETCH(int, portIndex);
        QFETCH(QString, baudText);
        QFETCH(int, baudIndex);
        QFETCH(bool, open);
        QFETCH(int, baud);
        Window w(comm);
        QVERIFY(w.load());
        auto* c1 = w.ctl<QComboBox>(QStringLiteral("Combo1"));
        auto* c2 = w.ctl<QComboBox>(QStringLiteral("Combo2"));
        QCOMPARE(c1->currentIndex(), portIndex);
        // With index -1 there is no current entry, so the expected text is looked for in the
        // placeholder.
        QCOMPARE(portIndex >= 0 ? c1->currentText() : c1->placeholderText(), portText);
        QCOMPARE(c2->currentIndex(), baudIndex);
        QCOMPARE(baudIndex >= 0 ? c2->currentText() : c2->placeholderText(), baudText);
        QCOMPARE(w.fake->isOpen(), open);
        QCOMPARE(w.fake->baudRate(), baud);
        QVERIFY(w.messenger.messages.isEmpty());
        // Device numbers count from zero, so the list index fits directly: COM25 has index 24 and
        // opens /dev/ttyS24.
        if (open) QCOMPARE(w.fake->portName(), QStringLiteral("/dev/ttyS%1").arg(portIndex));
    }

    void startupState() {
        // Three different numbers show where each one lands: 5 becomes the point type of the first
        // channel, 2 the data length and 7 the station.
        Window w(QStringLiteral("4,9600"), QStringLiteral("5,2,7"));
        QVERIFY(w.load());
        QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtStationID"))->text(), QStringLiteral("7"));
        QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtDataLength"))->text(), QStringLiteral("2"));
        QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtDoADDress"))->text(), QStringLiteral("1"));
        QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtSensor1type"))->text(), QStringLiteral("3"));
        QCOMPARE(w.w->profile().channelCount, 1);
        QCOMPARE(w.w->profile().pointType(0), 5.0);
        auto* tabs = w.ctl<QTabWidget>(QStringLiteral("SSTab1"));
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->tabText(0), QStringLiteral("实时采集"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("仪器设置"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("记录操作"));
        QCOMPARE(tabs->tabText(3), QStringLiteral("归档"));
        QCOMPARE(tabs->currentIndex(), 2);
        QCOMPARE(w.w->windowTitle(), QStringLiteral("KM4706-SOIL土壤水分记录仪-Velmora"));
    }

    // The ModSet.set rows carry a valid comm.set, so they also prove that a good port setting does
    // not leave the port open when the other file is bad.
    void badSettingsFiles_data() {
        QTest::addColumn<QString>("comm");
        QTest::addColumn<QString>("mod");
        QTest::addColumn<QString>("named");
        QTest::newRow("comm.set missing") << "" << "3,2,1" << "comm.set";
        QTest::newRow("comm.set letters") << "COM4,9600" << "3,2,1" << "comm.set";
        QTest::newRow("comm.set one number") << "4" << "3,2,1" << "comm.set";
        QTest::newRow("ModSet.set missing") << "4,9600" << "" << "ModSet.set";
        QTest::newRow("ModSet.set short") << "4,9600" << "3,2" << "ModSet.set";
    }
    void badSettingsFiles() {
        QFETCH(QString, comm);
        QFETCH(QString, mod);
        QFETCH(QString, named);
        Window w(comm, mod);
        QVERIFY(!w.load());
        // One message per failed start; it has to name the file at fault and give an example
        // ("例如") of proper contents.
        QCOMPARE(w.messenger.messages.size(), 1);
        QVERIFY(w.messenger.messages[0].text.contains(named));
        QVERIFY(w.messenger.messages[0].text.contains(QStringLiteral("例如")));
        QVERIFY(!w.fake->isOpen());
    }

    void openFailureWarnsOnceAndStartsClosed() {
        Window w(QStringLiteral("9,9600"));
        // Has to precede load(), which makes the first attempt to open. Unlike a bad settings
        // file, a refused port does not make load() fail.
        w.fake->canOpen = false;
        QVERIFY(w.load());
        QCOMPARE(w.messenger.messages.size(), 1);
        QCOMPARE(w.messenger.messages[0].text, QStringLiteral("Selected serial port has been used by other devices!"));
        QCOMPARE(w.messenger.messages[0].title, QStringLiteral("System Information"));
        QVERIFY(!w.fake->isOpen());
    }

    void pickingAnotherPortKeepsCommSet() {
        Window w;
        QVERIFY(w.load());
        QCOMPARE(w.fake->portName(), QStringLiteral("/dev/ttyS3"));
        // selectPort takes the list index, not the COM number.
        w.w->selectPort(6);  // COM7
        QCOMPARE(w.fake->portName(), QStringLiteral("/dev/ttyS6"));
        QVERIFY(w.fake->isOpen());
        // One open from load() and one from the new choice.
        QCOMPARE(w.fake->opens, 2);
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("comm.set")), QByteArray("4,9600\r\n"));
    }

    void saveStoresPortAndBaud() {
        Window w;
        QVERIFY(w.load());
        w.ctl<QComboBox>(QStringLiteral("Combo1"))->setCurrentIndex(2);
        w.ctl<QComboBox>(QStringLiteral("Combo2"))->setCurrentIndex(2);
        w.click(QStringLiteral("cmdCom"));
        QCOMPARE(w.fake->baudRate(), 38400);
        QCOMPARE(w.fake->portName(), QStringLiteral("/dev/ttyS2"));
        QVERIFY(w.fake->isOpen());
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("comm.set")), QByteArray("3,38400\r\n"));
        // Comparing the whole list also rules out a warning beside the success message.
        QCOMPARE(w.messenger.texts(), QStringList{QStringLiteral("Save successfully")});
        QCOMPARE(w.messenger.messages[0].title, QStringLiteral("System Prompted"));
    }

    void saveWithNothingSelected() {
        Window w(QStringLiteral("30,4800"));  // neither list has an entry selected
        QVERIFY(w.load());
        w.click(QStringLiteral("cmdCom"));
        // Loading had set 4800, but saving with no rate selected falls back to 9600. The port
        // number 30 is kept in the file although it has no list entry.
        QCOMPARE(w.fake->baudRate(), 9600);
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("comm.set")), QByteArray("30,9600\r\n"));
    }

    void saveWhenThePortIsHeld() {
        Window w;
        QVERIFY(w.load());
        // Set after load(), so the port is open at first and it is the reopening during the save
        // that fails.
        w.fake->canOpen = false;
        w.ctl<QComboBox>(QStringLiteral("Combo2"))->setCurrentIndex(1);
        w.click(QStringLiteral("cmdCom"));
        QVERIFY(!w.fake->isOpen());
        QCOMPARE(w.messenger.texts(), QStringList{QStringLiteral("Selected serial port has been used by other devices!")});
        // The file keeps 9600 although index 1, 19200, was chosen: a failed open leaves the stored
        // settings alone and gives no success message.
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("comm.set")), QByteArray("4,9600\r\n"));
    }

    // COM numbers through ports.set, on a real port.
    void portsSetMapsComToAPty() {
        testsupport::PtyPeer peer;
        QVERIFY(peer.ok());
        Window w(QStringLiteral("4,19200"), QStringLiteral("3,2,1"), true);
        // Takes the COM number itself, not the list index, and must come before load() opens the
        // port.
        w.mapPort(4, peer.slavePath());
        QVERIFY(w.load());
        QVERIFY(w.port->isOpen());
        QCOMPARE(w.port->portName(), peer.slavePath());
        QVERIFY(w.ctl<QComboBox>(QStringLiteral("Combo1"))->toolTip().contains(peer.slavePath()));
        QVERIFY(w.messenger.messages.isEmpty());
    }

    // Closing the window while an exchange waits ends the wait at once;
    // the operation sends nothing more.
    void closingDuringAWait() {
        Window w;
        QVERIFY(w.load());
        auto& link = w.w->link();
        // No reply is queued, so the first request is still waiting when the timer fires and
        // closes the window from inside that wait.
        QTimer::singleShot(50, w.w.get(), [&] { w.w->close(); });
        QElapsedTimer t;
        t.start();
        {
            // The inner block ends the operation before the last check, so begin() is refused
            // there because the window was closed, not because this operation is still held.
            auto op = link.begin();
            QVERIFY(op);
            // The station of the requests, from "设备地址" as the window reads it.
            const auto st = modbus::StationFromText(
                w.w->findChild<QLineEdit*>(QStringLiteral("txtStationID"))->text(), w.messenger);
            QVERIFY(st);
            link.ModbusSetReg(*st, 0, 0x2D, 0, 1);
            link.ModbusSetCoil(*st, 0, 8, 1);
        }
        QVERIFY(t.elapsed() < 400);
        // The one frame is the register request; the coil request after it writes nothing.
        QCOMPARE(w.fake->written.size(), 1);
        QVERIFY(!link.begin());
    }

    void absentDeviceIsExplained() {
        Window w(QStringLiteral("4,9600"), QStringLiteral("3,2,1"), true);
        w.mapPort(4, QStringLiteral("/dev/km4706-no-such-device"));
        QVERIFY(w.load());
        QCOMPARE(w.messenger.messages.size(), 1);
        QCOMPARE(w.messenger.messages[0].text, QStringLiteral("Selected serial port has been used by other devices!"));
        // The message text is the same as for a port in use, so the detail must carry the path and
        // say that the device does not exist ("不存在").
        QVERIFY(w.messenger.messages[0].detail.contains(QStringLiteral("/dev/km4706-no-such-device")));
        QVERIFY(w.messenger.messages[0].detail.contains(QStringLiteral("不存在")));
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output must be included below the class
// for the test to link.
QTEST_MAIN(TstStartup)
#include "tst_startup.moc"

// fleet.set: the recorders of a site, one "name,port,station,baud" a line;
// each bad line named by its number, two baud rates on one port a bad file.
#include "fleetfile.h"

#include <QTest>

using settings::FleetEntry;

namespace {
// Builds an expected entry for a numbered port and leaves device at its default. The line argument
// is the entry's place in the text, counted from 1.
FleetEntry Com(const char* name, int com, int station, int baud, int line) {
    FleetEntry e;
    e.name = QString::fromUtf8(name);
    e.comNumber = com;
    e.station = station;
    e.baud = baud;
    e.line = line;
    return e;
}
// An entry with a device path carries COM number 0. That cannot be mistaken for a real port, since
// the parser refuses COM0 and port 0.
FleetEntry Dev(const char* name, const char* device, int station, int baud, int line) {
    FleetEntry e = Com(name, 0, station, baud, line);
    e.device = QString::fromUtf8(device);
    return e;
}
}  // namespace

// Makes the list type known to QMetaType, which a test data column and QFETCH need to store and
// return it.
Q_DECLARE_METATYPE(QList<FleetEntry>)

class TstFleetFile : public QObject {
    Q_OBJECT
private slots:
    void good_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<FleetEntry>>("entries");
        QTest::newRow("one COM line") << QByteArray("north,COM4,1,9600\n") << QList<FleetEntry>{Com("north", 4, 1, 9600, 1)};
        QTest::newRow("a bare COM number, as comm.set") << QByteArray("a,4,2,9600") << QList<FleetEntry>{Com("a", 4, 2, 9600, 1)};
        // Station 250 is the highest accepted; 251 is refused in bad_data.
        QTest::newRow("com in small letters") << QByteArray("a,com12,250,115200\r\n") << QList<FleetEntry>{Com("a", 12, 250, 115200, 1)};
        QTest::newRow("comments, blanks, CR LF, spaces; line numbers kept")
            << QByteArray("# site A\r\n\r\n  north , COM4 , 1 , 9600 \r\n   # the bus\r\nsouth,/dev/ttyUSB1,3,38400\r\n")
            << QList<FleetEntry>{Com("north", 4, 1, 9600, 3), Dev("south", "/dev/ttyUSB1", 3, 38400, 5)};
        // Stations a and b share a port and so must share its rate. COM3 is another bus, free to
        // use station 2 again and a rate of its own.
        QTest::newRow("several stations on one bus at one rate")
            << QByteArray("a,/dev/ttyUSB0,1,19200\nb,/dev/ttyUSB0,2,19200\nc,COM3,2,1200\n")
            << QList<FleetEntry>{Dev("a", "/dev/ttyUSB0", 1, 19200, 1), Dev("b", "/dev/ttyUSB0", 2, 19200, 2),
                                 Com("c", 3, 2, 1200, 3)};
        QTest::newRow("one station on two ports") << QByteArray("a,COM1,1,9600\nb,COM2,1,4800\n")
                                                  << QList<FleetEntry>{Com("a", 1, 1, 9600, 1), Com("b", 2, 1, 4800, 2)};
        // Only the spaces around a name are trimmed; those inside it stay.
        QTest::newRow("a name in Chinese, with spaces inside")
            << QByteArray("东区 1 号,COM4,1,9600") << QList<FleetEntry>{Com("东区 1 号", 4, 1, 9600, 1)};
        // The mark must be dropped before the fields are split, or it would become part of the
        // first name.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFx,COM1,1,2400") << QList<FleetEntry>{Com("x", 1, 1, 2400, 1)};
    }
    void good() {
        QFETCH(QByteArray, text);
        QFETCH(QList<FleetEntry>, entries);
        const settings::FleetParse p = settings::ParseFleetFile(text);
        // The fault is read only when there is one; an accepted text has none to turn into words.
        QVERIFY2(p.ok(), qPrintable(p.fault ? settings::FleetFaultText(*p.fault) : QString()));
        QCOMPARE(p.entries, entries);
    }

    void bad_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("words");  // a part of the reason
        QTest::newRow("three fields") << QByteArray("# x\na,COM1,1\n") << 2 << "3 fields";
        QTest::newRow("five fields") << QByteArray("a,COM1,1,9600,x") << 1 << "5 fields";
        QTest::newRow("empty name") << QByteArray("a,COM1,1,9600\n,COM1,2,9600") << 2 << "name is empty";
        // One character over the limit of 64. The + binds tighter than <<, so the text is joined
        // before it goes into the row.
        QTest::newRow("name of 65 characters") << QByteArray(65, 'n') + ",COM1,1,9600" << 1 << "longer than 64";
        QTest::newRow("a slash in the name") << QByteArray("a/b,COM1,1,9600") << 1 << "slash";
        QTest::newRow("the name ..") << QByteArray("..,COM1,1,9600") << 1 << "no file name";
        QTest::newRow("a name twice") << QByteArray("a,COM1,1,9600\n\na,COM2,1,9600") << 3 << "taken by an earlier line";
        QTest::newRow("empty port") << QByteArray("a,,1,9600") << 1 << "port is empty";
        QTest::newRow("COM0") << QByteArray("a,COM0,1,9600") << 1 << "1 to 255";
        QTest::newRow("COM256") << QByteArray("a,COM256,1,9600") << 1 << "1 to 255";
        QTest::newRow("port 0") << QByteArray("a,0,1,9600") << 1 << "1 to 255";
        QTest::newRow("station 0") << QByteArray("a,COM1,0,9600") << 1 << "station";
        QTest::newRow("station 251") << QByteArray("a,COM1,251,9600") << 1 << "station";
        QTest::newRow("station a word") << QByteArray("a,COM1,one,9600") << 1 << "station";
        QTest::newRow("station negative") << QByteArray("a,COM1,-1,9600") << 1 << "station";
        QTest::newRow("baud not offered") << QByteArray("a,COM1,1,9601") << 1 << "baud rate";
        QTest::newRow("baud empty") << QByteArray("a,COM1,1,") << 1 << "baud rate";
        QTest::newRow("two rates on one port")
            << QByteArray("a,/dev/ttyUSB0,1,9600\nb,COM2,1,4800\nc,/dev/ttyUSB0,2,19200") << 3 << "one port is one bus";
        // "COM4" and "4" are the same port, so the rule of one rate must compare the parsed port
        // and not its spelling.
        QTest::newRow("two rates on COM4 and 4") << QByteArray("a,COM4,1,9600\nb,4,2,19200") << 2 << "one port is one bus";
        QTest::newRow("one station twice on one port") << QByteArray("a,COM4,1,9600\nb,com4,1,9600") << 2 << "earlier line";
        QTest::newRow("only comments") << QByteArray("# nothing\n\n") << 0 << "no recorder";
        QTest::newRow("empty file") << QByteArray() << 0 << "no recorder";
        // The byte 0xFF never occurs in UTF-8, so the whole text is refused and no line is named.
        QTest::newRow("not UTF-8") << QByteArray("a\xff,COM1,1,9600") << 0 << "UTF-8";
    }
    void bad() {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, words);
        const settings::FleetParse p = settings::ParseFleetFile(text);
        // This must come first: the checks below read p.fault, which is there only after a
        // refusal.
        QVERIFY(!p.ok());
        QVERIFY(p.entries.isEmpty());
        QCOMPARE(p.fault->line, line);
        QVERIFY2(p.fault->why.contains(words), qPrintable(p.fault->why));
        QVERIFY(settings::FleetFaultText(*p.fault).startsWith(line ? QStringLiteral("line %1: ").arg(line) : p.fault->why));
    }
};

QTEST_GUILESS_MAIN(TstFleetFile)
#include "tst_fleetfile.moc"

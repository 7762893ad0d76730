// The data source as data: the text the box shows after the downloads'
// blocks and single steps and the operator's text, and the text each kind
// of record source gives. Pure logic, by tables.
#include "receivedrecords.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using records::ReceivedRecords;
using records::RecordSource;
using Kind = records::RecordSource::Kind;

Q_DECLARE_METATYPE(records::RecordSource::Kind)

class TestReceivedRecords : public QObject {
    Q_OBJECT
private slots:
    void received_data();
    void received();
    void fileSource_data();
    void fileSource();
};

// Each step: "block HEX" (a block of a page loop), "step HEX" (a single
// page or record), "text T" (the operator's text), "clear".
void TestReceivedRecords::received_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");  // what the box shows, written out by hand
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("blocks");

    QTest::newRow("nothing") << QStringList{} << QString() << Kind::Blocks << 0;
    QTest::newRow("two blocks back to back") << QStringList{"block 5B5D1903", "block 5B5D1904"}
                                             << " 5B 5D 19 03 5B 5D 19 04" << Kind::Blocks << 2;
    QTest::newRow("a lost block adds nothing") << QStringList{"block 5B5D01", "block ", "block 5B5D02"}
                                               << " 5B 5D 01 5B 5D 02" << Kind::Blocks << 3;
    QTest::newRow("a page after a block: the leading space goes")
        << QStringList{"block 5B5D1903", "step 5B5D1904"} << "5B 5D 19 03 5B 5D 19 04" << Kind::Blocks << 2;
    QTest::newRow("records one by one") << QStringList{"step 5B5D01", "step 5B5D02", "step 5B5D03"}
                                        << "5B 5D 01 5B 5D 02 5B 5D 03" << Kind::Blocks << 3;
    QTest::newRow("a page into the empty box keeps its own space") << QStringList{"step 5B5D01", "block 5B5D02"}
                                                                   << " 5B 5D 01 5B 5D 02" << Kind::Blocks << 2;
    QTest::newRow("the operator's text, then a page after it trimmed")
        << QStringList{"block 5B5D01", "text   5B 5D 07  ", "step 5B5D02"} << "5B 5D 07 5B 5D 02" << Kind::Text << 0;
    QTest::newRow("the operator's text, then a block after it as it is")
        << QStringList{"text 5B 5D 07  ", "block 5B5D02"} << "5B 5D 07   5B 5D 02" << Kind::Text << 0;
    QTest::newRow("emptied after the operator's text: the downloads again")
        << QStringList{"text 5B 5D 07", "clear", "block 5B5D02"} << " 5B 5D 02" << Kind::Blocks << 1;
    QTest::newRow("the operator empties the box") << QStringList{"block 5B5D01", "text "} << QString() << Kind::Blocks << 0;
}

void TestReceivedRecords::received() {
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(Kind, kind);
    QFETCH(int, blocks);
    ReceivedRecords r;
    QString box;  // the box as the page keeps it from what each call returns
    qint64 address = 0;  // each read 200 bytes after the one before
    for (const QString& s : steps) {
        const QString arg = s.section(u' ', 1);
        if (s.startsWith(QLatin1String("block "))) {
            box += r.appendBlock(address += 200, QByteArray::fromHex(arg.toLatin1()));
        } else if (s.startsWith(QLatin1String("step "))) {
            box = r.appendStep(address += 200, QByteArray::fromHex(arg.toLatin1()));
        } else if (s.startsWith(QLatin1String("text "))) {
            box = arg;
            r.takeText(arg);
        } else {
            box.clear();
            r.clear();
        }
    }
    QCOMPARE(box, text);
    QCOMPARE(r.text(), text);
    const RecordSource source = r.source();
    QCOMPARE(source.kind(), kind);
    QCOMPARE(source.blocks().size(), blocks);
    // The blocks of the last reads, in order, each with its address.
    for (int k = 1; k < blocks; ++k)
        QCOMPARE(source.blocks()[k].address, source.blocks()[k - 1].address + 200);
    if (blocks > 0) QCOMPARE(source.blocks().back().address, address);
    // Whatever the kind, the source gives the text the box shows.
    QCOMPARE(source.text(), std::optional<QString>(text));
}

void TestReceivedRecords::fileSource_data() {
    QTest::addColumn<QByteArray>("bytes");  // empty: no file
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("text");
    QTest::newRow("page.txt of two blocks") << QByteArray("\" 5B 5D 25 03\"\r\n\" 5B 5D 25 04\"\r\n") << true
                                            << " 5B 5D 25 03 5B 5D 25 04";
    QTest::newRow("a data text") << QByteArray("5B 5D 19 03 07") << true << "5B 5D 19 03 07";
    QTest::newRow("not text") << QByteArray("\" 5B\"\r\n\x01\x02", 8) << false << QString();
    QTest::newRow("no such file") << QByteArray() << false << QString();
}

void TestReceivedRecords::fileSource() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, taken);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.txt"));
    if (!bytes.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const RecordSource source = RecordSource::ofFile(path);
    QCOMPARE(source.kind(), Kind::File);
    QString why;
    const auto got = source.text(&why);
    QCOMPARE(got.has_value(), taken);
    if (taken) QCOMPARE(*got, text);
    else QVERIFY(!why.isEmpty());
}

QTEST_APPLESS_MAIN(TestReceivedRecords)
#include "tst_receivedrecords.moc"

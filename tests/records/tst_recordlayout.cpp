// Record sizes and addresses, the record information decoding, the texts the
// downloads write and the record-by-record line: pure logic, by tables.
#include "downloadfiles.h"
#include "recordlayout.h"
#include "testsupport_core.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <sys/stat.h>

using records::Layout;
using testsupport::Hex;
using testsupport::WithCrc;

namespace {
}  // namespace

// Qt Test runs a slot that has a _data partner once per row, fetching the row's columns by name;
// quotedEntriesAppend has no partner and runs once. A rule therefore lives in its rows, and the
// bodies only compare. A column's name and type must agree between addColumn, the row and QFETCH,
// or the run aborts. A new test has to be a private slot to be found.
class TestRecordLayout : public QObject {
    Q_OBJECT
private slots:
    void geometry_data();
    void geometry();
    void pageCount_data();
    void pageCount();
    void recordInfoReplies_data();
    void recordInfoReplies();
    void recordMemoryWait_data();
    void recordMemoryWait();
    void lastBlockIndex_data();
    void lastBlockIndex();
    void numberText_data();
    void numberText();
    void appendAfterTrimmed_data();
    void appendAfterTrimmed();
    void doneData_data();
    void doneData();
    void quotedEntriesAppend();
};

// A record takes 8 bytes, for the mark and the time, and 2 bytes a channel, so 10 bytes for one
// channel and 14 for three. A register holds 2 bytes, and a page holds 10 records. Records and
// pages count from 1 and their addresses are in bytes: record 3 at three channels starts at 2 * 14
// = 28, page 3 at 2 * 140 = 280.
void TestRecordLayout::geometry_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("recordBytes");
    QTest::addColumn<int>("recordRegisters");
    QTest::addColumn<int>("pageRegisters");
    // The rows wrap these values in qint64() because a plain int literal does not match the
    // column's type.
    QTest::addColumn<qint64>("record3");
    QTest::addColumn<qint64>("page3");
    QTest::newRow("one channel") << 1 << 10 << 5 << 50 << qint64(20) << qint64(200);
    QTest::newRow("three channels") << 3 << 14 << 7 << 70 << qint64(28) << qint64(280);
}

void TestRecordLayout::geometry() {
    QFETCH(int, channels);
    const Layout l{channels};
    QFETCH(int, recordBytes);
    QCOMPARE(l.recordBytes(), recordBytes);
    QFETCH(int, recordRegisters);
    QCOMPARE(l.recordRegisters(), recordRegisters);
    QFETCH(int, pageRegisters);
    QCOMPARE(l.pageRegisters(), pageRegisters);
    QFETCH(qint64, record3);
    QCOMPARE(l.recordAddress(3), record3);
    QFETCH(qint64, page3);
    QCOMPARE(l.pageAddress(3), page3);
    QCOMPARE(l.recordAddress(1), qint64(0));
    // 200-byte blocks whatever the channel count; block 3 (from 0) at 600.
    QCOMPARE(Layout::blockAddress(3), qint64(600));
    // The last block start that still fits a 16-bit address: 327 * 200 = 65400 is within 65535,
    // while 328 * 200 = 65600 is past it.
    QVERIFY(records::AddressFits(Layout::blockAddress(327)));
    QVERIFY(!records::AddressFits(Layout::blockAddress(328)));
    QVERIFY(!records::AddressFits(-1));
}

// The count is the pointer divided by the page's bytes, rounded down, plus one. A pointer exactly
// on a page boundary therefore counts one more page: 99 gives 1, 100 gives 2 and 1000 gives 11. At
// three channels a page is 140 bytes, so 140 gives 2.
void TestRecordLayout::pageCount_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<qint64>("pointer");
    QTest::addColumn<int>("pages");
    QTest::newRow("0") << 1 << qint64(0) << 1;
    QTest::newRow("99") << 1 << qint64(99) << 1;
    QTest::newRow("100") << 1 << qint64(100) << 2;
    QTest::newRow("250") << 1 << qint64(250) << 3;
    QTest::newRow("1000") << 1 << qint64(1000) << 11;
    QTest::newRow("65535") << 1 << qint64(65535) << 656;
    QTest::newRow("three channels, 140") << 3 << qint64(140) << 2;
}

void TestRecordLayout::pageCount() {
    QFETCH(int, channels);
    QFETCH(qint64, pointer);
    QFETCH(int, pages);
    QCOMPARE(records::PageCount(pointer, Layout{channels}), pages);
}

// Both decoders read the same first data register but differ in range: the count takes it as a
// signed 16-bit number and has no value when it is negative, the pointer takes it as unsigned. In
// the rows -1 stands for a decoder that returned no value.
void TestRecordLayout::recordInfoReplies_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("count");    // -1: the box stays empty
    QTest::addColumn<int>("pointer");  // -1: the box becomes empty
    QTest::newRow("100") << WithCrc("01 03 02 00 64") << 100 << 100;
    QTest::newRow("pointer 1000, register 40 ignored") << WithCrc("01 03 04 03 E8 00 07") << 1000 << 1000;
    QTest::newRow("largest count") << WithCrc("01 03 02 7F FF") << 32767 << 32767;
    QTest::newRow("0x8000: no count, pointer still read") << WithCrc("01 03 02 80 00") << -1 << 32768;
    QTest::newRow("0xFFFF") << WithCrc("01 03 04 FF FF 00 00") << -1 << 65535;
    // The decoders look at the function code and the data bytes and leave the CRC alone, so a
    // wrong or absent one changes nothing in the result.
    QTest::newRow("bad CRC is not examined") << Hex("01 03 02 00 05 00 00") << 5 << 5;
    QTest::newRow("exception reply") << WithCrc("01 83 02") << -1 << -1;
    QTest::newRow("another function") << WithCrc("01 04 02 00 05") << -1 << -1;
    // One data byte is half a register, so neither decoder may make a number of it.
    QTest::newRow("cut after one data byte") << Hex("01 03 02 00") << -1 << -1;
    QTest::newRow("data bytes only, no CRC") << Hex("01 03 02 00 09") << 9 << 9;
    QTest::newRow("nothing") << QByteArray() << -1 << -1;
}

void TestRecordLayout::recordInfoReplies() {
    QFETCH(QByteArray, reply);
    QFETCH(int, count);
    QFETCH(int, pointer);
    QCOMPARE(records::RecordCountFromReply(reply).value_or(-1), count);
    QCOMPARE(records::RecordPointerFromReply(reply).value_or(-1), pointer);
}

// The wait jumps at 100 registers and is not the larger of two values: 99 registers stay at 300 ms
// although 5 ms each would be 495, while 100 take 100 * 5 = 500 and 255 take 1275.
void TestRecordLayout::recordMemoryWait_data() {
    QTest::addColumn<int>("quantity");
    QTest::addColumn<int>("ms");
    QTest::newRow("record") << 5 << 300;
    QTest::newRow("page") << 50 << 300;
    QTest::newRow("99") << 99 << 300;
    QTest::newRow("block") << 100 << 500;
    QTest::newRow("255") << 255 << 1275;
}

void TestRecordLayout::recordMemoryWait() {
    QFETCH(int, quantity);
    QFETCH(int, ms);
    QCOMPARE(int(records::RecordMemoryWait(quantity).count()), ms);
}

// One is subtracted first, and the result is then rounded with halves going to the even number. So
// 2.5 becomes 1.5 and gives 2, 3.5 becomes 2.5 and also gives 2, and 4.5 becomes 3.5 and gives 4.
// Rounding before subtracting would give 1, 3 and 3.
void TestRecordLayout::lastBlockIndex_data() {
    QTest::addColumn<double>("pages");
    QTest::addColumn<qint64>("last");
    QTest::newRow("1") << 1.0 << qint64(0);
    QTest::newRow("3") << 3.0 << qint64(2);
    QTest::newRow("2.5 rounds to even") << 2.5 << qint64(2);
    QTest::newRow("3.5 rounds to even") << 3.5 << qint64(2);
    QTest::newRow("4.5") << 4.5 << qint64(4);
    QTest::newRow("2.6") << 2.6 << qint64(2);
    // A last index of -1 lies before block 0, so a loop counting up from 0 does not run at all.
    QTest::newRow("0: nothing") << 0.0 << qint64(-1);
    QTest::newRow("NaN: nothing") << std::nan("") << qint64(-1);
}

void TestRecordLayout::lastBlockIndex() {
    QFETCH(double, pages);
    QFETCH(qint64, last);
    QCOMPARE(records::LastBlockIndex(pages), last);
}

void TestRecordLayout::numberText_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<qint64>("integerPart");
    QTest::addColumn<QString>("plusOne");
    QTest::newRow("3") << "3" << qint64(3) << "4";
    QTest::newRow("spaces") << " 25 " << qint64(25) << "26";
    QTest::newRow("fraction") << "2.5" << qint64(2) << "3.5";
    // The integer part is rounded down, not cut off at the point, so -2.5 gives -3.
    QTest::newRow("negative fraction") << "-2.5" << qint64(-3) << "-1.5";
    QTest::newRow("empty") << "" << qint64(0) << "";
    QTest::newRow("letters") << "abc" << qint64(0) << "";
    QTest::newRow("hexadecimal") << "0x10" << qint64(0) << "";
}

void TestRecordLayout::numberText() {
    QFETCH(QString, box);
    QFETCH(qint64, integerPart);
    QCOMPARE(records::IntegerPartOrZero(box), integerPart);
    QFETCH(QString, plusOne);
    if (!plusOne.isEmpty()) QCOMPARE(records::NumberText(box.toDouble() + 1), plusOne);
}

// Spaces are stripped from both ends of the box, and the data is added as it came, its own leading
// space serving as the separator.
void TestRecordLayout::appendAfterTrimmed_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("result");
    // From the second read on, the first record of the box stands without
    // the space before its mark.
    QTest::newRow("empty box") << "" << " 5B 5D 25" << " 5B 5D 25";
    QTest::newRow("second record") << " 5B 5D 25" << " 5B 5D 26" << "5B 5D 25 5B 5D 26";
    QTest::newRow("box of a page loop") << " 5B 5D 01 " << " 5B 5D 02" << "5B 5D 01 5B 5D 02";
    // The box is trimmed even when the read brought no data.
    QTest::newRow("nothing came") << " 5B 5D 01" << "" << "5B 5D 01";
    QTest::newRow("line breaks are not spaces") << "\r\nA " << " B" << "\r\nA B";
}

void TestRecordLayout::appendAfterTrimmed() {
    QFETCH(QString, box);
    QFETCH(QString, data);
    QFETCH(QString, result);
    QCOMPARE(records::AppendAfterTrimmed(box, data), result);
}

// The time bytes are shown by their hexadecimal digits, so 25 03 11 reads as 25, 03, 11. A
// channel's two bytes, high byte first, are an unsigned number of hundredths: 09 C4 is 2500 and
// shows as 25.00, 01 F4 is 500 and shows as 05.00. Two spaces follow each value, the last one too.
// An empty line means that the data was not taken as a record.
void TestRecordLayout::doneData_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("line");
    QTest::newRow("three channels") << 3 << " 5B 5D 25 03 11 09 15 30 09 C4 01 F4 00 00"
                                    << QStringLiteral("25年03月11日09时15分30秒：25.00  05.00  00.00  ");
    QTest::newRow("one channel") << 1 << " 5B 5D 19 03 07 14 05 00 09 29"
                                 << QStringLiteral("19年03月07日14时05分00秒：23.45  ");
    QTest::newRow("no sign rule, largest value") << 1 << " 5B 5D 19 03 07 14 05 00 FF FF"
                                                 << QStringLiteral("19年03月07日14时05分00秒：655.35  ");
    QTest::newRow("extra bytes are ignored") << 1 << " 5B 5D 19 03 07 14 05 00 00 05 FF FF"
                                             << QStringLiteral("19年03月07日14时05分00秒：00.05  ");
    QTest::newRow("10 bytes at three channels") << 3 << " 5B 5D 25 03 11 09 15 30 09 C4" << QString();
    // Three channels need all 14 bytes. One byte short drops the whole line, also the channels
    // that did arrive.
    QTest::newRow("13 bytes at three channels") << 3 << " 5B 5D 25 03 11 09 15 30 09 C4 01 F4 00" << QString();
    QTest::newRow("9 bytes at one channel") << 1 << " 5B 5D 19 03 07 14 05 00 09" << QString();
    QTest::newRow("no mark") << 1 << " 5D 5B 19 03 07 14 05 00 09 29" << QString();
    QTest::newRow("unused memory") << 1 << " FF FF FF FF FF FF FF FF FF FF" << QString();
    QTest::newRow("empty") << 1 << QString() << QString();
}

void TestRecordLayout::doneData() {
    QFETCH(int, channels);
    QFETCH(QString, data);
    QFETCH(QString, line);
    QCOMPARE(records::DoneData(data, channels), line);
}

void TestRecordLayout::quotedEntriesAppend() {
    QTemporaryDir dir;
    const QString name = records::PageFileName();
    testsupport::WriteFile(dir.path(), name, QStringLiteral("\"earlier\""));
    QVERIFY(records::AppendQuotedEntry(dir.path(), name, QStringLiteral(" 5B 5D")));
    // An empty entry still writes its pair of quotes, which is how a lost block keeps its line in
    // the page file.
    QVERIFY(records::AppendQuotedEntry(dir.path(), name, QString()));
    const QString decoded = QStringLiteral("25年03月11日\r\n");
    QVERIFY(records::AppendQuotedEntry(dir.path(), name, decoded));
    // Kept as it was, then appended; the Chinese words in UTF-8, the quote
    // closing a multi-line entry on a line of its own.
    QCOMPARE(testsupport::ReadFile(dir.path(), name),
             QByteArray("\"earlier\"\r\n\" 5B 5D\"\r\n\"\"\r\n\"") + decoded.toUtf8() + "\"\r\n");

    // A file that cannot be opened gives the reason.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("blocked.txt")));
    // The name now belongs to a directory, which cannot be opened for writing whatever the user's
    // permissions.
    QString error;
    QVERIFY(!records::AppendQuotedEntry(dir.path(), QStringLiteral("blocked.txt"), QStringLiteral("x"), &error));
    QVERIFY(!error.isEmpty());

    // A FIFO that nobody reads is refused, not waited on.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("data.txt"))).constData(), 0644), 0);
    // Emptied so that the text checked below can only come from the next call.
    error.clear();
    // A plain open of a FIFO for writing blocks until a reader appears, which would hang the run
    // here instead of failing it.
    QVERIFY(!records::AppendQuotedEntry(dir.path(), QStringLiteral("data.txt"), QStringLiteral("x"), &error));
    QVERIFY2(error.contains(QStringLiteral("FIFO")), qPrintable(error));
}

// Provides a QCoreApplication without the GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestRecordLayout)
#include "tst_recordlayout.moc"

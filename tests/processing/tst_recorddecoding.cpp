// Downloaded record text into rows and the decoded table, without widgets.
#include "exportfile.h"
#include "recorddecoding.h"
#include "recordseries.h"
#include "workbook.h"

#include <QTest>

using namespace processing;

namespace {

// The data text of one downloaded record: each byte as a space and two digits.
QString Rec(const char* bytes) { return QStringLiteral(" 5B 5D ") + QString::fromLatin1(bytes); }

// The bytes 19 03 07 14 05 00 are read by their digits, not as hex numbers, so 19 gives 2019 and
// not 2025. Most expected rows below are built on this stamp.
const QString kStamp = QStringLiteral("2019年03月07日14时05分00秒");

}  // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data, so a new case
// needs only a new row. A renamed slot must be renamed together with its _data partner.
class TestRecordDecoding : public QObject {
    Q_OBJECT
private slots:
    void splitRecords_data();
    void splitRecords();
    void preparePiece_data();
    void preparePiece();
    void readHexField_data();
    void readHexField();
    void timeStamp_data();
    void timeStamp();
    void valueText_data();
    void valueText();
    void recordLimit_data();
    void recordLimit();
    void decodeText_data();
    void decodeText();
    void exportTakesOneMoreValue();
    void valuesPerRecord_data();
    void valuesPerRecord();
    void decodedTable();
};

// The mark is "5B 5D" with one space after it. Text before the first mark is dropped, and what
// lies between two marks is one piece, kept even when it is empty.
void TestRecordDecoding::splitRecords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("no mark") << QStringLiteral(" 19 03 07") << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
    // The space before the second mark is no part of the mark, so it stays at the end of the piece
    // "19 03 ". PreparePiece takes it off later.
    QTest::newRow("first record without leading space")
        << QStringLiteral("5B 5D 19 03 5B 5D 20") << QStringList{QStringLiteral("19 03 "), QStringLiteral("20")};
    QTest::newRow("text before the first mark dropped")
        << QStringLiteral("FF FF 5B 5D 01 02") << QStringList{QStringLiteral("01 02")};
    // The last 5B 5D ends the text without a space, so it stays in the piece as two ordinary
    // bytes.
    QTest::newRow("mark bytes without the space after them do not split")
        << QStringLiteral("5B 5D 01 5B 5D") << QStringList{QStringLiteral("01 5B 5D")};
    QTest::newRow("marks back to back give an empty piece")
        << QStringLiteral(" 5B 5D 5B 5D 01") << QStringList{QString(), QStringLiteral("01")};
}

void TestRecordDecoding::splitRecords() {
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(SplitRecords(text), pieces);
}

// PreparePiece turns pairs of spaces into one space in a single pass and strips both ends. Fields
// then splits at each single space, so a pair that survives the pass makes an empty field.
void TestRecordDecoding::preparePiece_data() {
    QTest::addColumn<QString>("piece");
    QTest::addColumn<QString>("prepared");
    QTest::addColumn<int>("fields");
    QTest::newRow("download piece") << QStringLiteral("19 03 07 14 05 00 09 29 ") << QStringLiteral("19 03 07 14 05 00 09 29") << 8;
    QTest::newRow("two spaces become one") << QStringLiteral("  19  03 ") << QStringLiteral("19 03") << 2;
    // The first two of the three spaces become one and the third stays, which leaves two. The
    // split gives "19", an empty field and "03", hence 3 fields.
    QTest::newRow("three spaces become two, one pass") << QStringLiteral("19   03") << QStringLiteral("19  03") << 3;
    QTest::newRow("four spaces become two") << QStringLiteral("19    03") << QStringLiteral("19  03") << 3;
    // An empty piece must give no fields. A plain QString split would return one empty part here,
    // and the count would be 1.
    QTest::newRow("only spaces") << QStringLiteral("   ") << QString() << 0;
    QTest::newRow("empty") << QString() << QString() << 0;
}

void TestRecordDecoding::preparePiece() {
    QFETCH(QString, piece);
    QFETCH(QString, prepared);
    QFETCH(int, fields);
    const QString p = PreparePiece(piece);
    QCOMPARE(p, prepared);
    QCOMPARE(int(Fields(p).size()), fields);
}

// The number of digits decides the width: up to four digits are a signed 16-bit number, five to
// eight a signed 32-bit one. Longer, empty or non-hex fields give no value.
void TestRecordDecoding::readHexField_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("value");
    QTest::newRow("byte") << QStringLiteral("29") << true << 0x29;
    QTest::newRow("FF") << QStringLiteral("FF") << true << 255;
    QTest::newRow("lower case") << QStringLiteral("ff") << true << 255;
    // FFFF is 65535, which is above 32767, so 65536 is taken off and -1 remains.
    QTest::newRow("four digits are 16-bit") << QStringLiteral("FFFF") << true << -1;
    QTest::newRow("0D12") << QStringLiteral("0D12") << true << 0x0D12;
    // The fifth digit moves the field to 32 bits, where FFFFF stays the positive 1048575.
    QTest::newRow("five digits are 32-bit") << QStringLiteral("FFFFF") << true << 0xFFFFF;
    QTest::newRow("eight digits") << QStringLiteral("FFFFFFFE") << true << -2;
    QTest::newRow("nine digits") << QStringLiteral("1FFFFFFFF") << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("not hex") << QStringLiteral("0G") << false << 0;
    QTest::newRow("sign") << QStringLiteral("+1") << false << 0;
}

void TestRecordDecoding::readHexField() {
    QFETCH(QString, field);
    QFETCH(bool, readable);
    QFETCH(int, value);
    const auto v = ReadHexField(field);
    QCOMPARE(v.has_value(), readable);
    // The optional may be read only when it holds a value. The 0 in the unreadable rows is a
    // filler and is not compared.
    if (readable) QCOMPARE(*v, value);
}

void TestRecordDecoding::timeStamp_data() {
    QTest::addColumn<QString>("piece");
    QTest::addColumn<QString>("stamp");
    QTest::newRow("BCD bytes") << QStringLiteral("19 03 07 14 05 00") << kStamp;
    QTest::newRow("one digit padded") << QStringLiteral("19 3 7 14 5 0") << kStamp;
    // A decimal field goes through its number: 019 becomes 19, and 003 becomes 3 and is padded
    // again to 03.
    QTest::newRow("leading zeros dropped") << QStringLiteral("019 003 07 14 05 00") << kStamp;
    // 1A and FF are no decimal numbers, so they are put into the stamp as they stand and the
    // record still gets a stamp.
    QTest::newRow("not decimal written unchanged")
        << QStringLiteral("19 03 07 1A 05 FF") << QStringLiteral("2019年03月07日1A时05分FF秒");
    // Padding sets a least width and cuts nothing, so 123 behind the fixed "20" reads 20123.
    QTest::newRow("three digits kept") << QStringLiteral("123 03 07 14 05 00") << QStringLiteral("20123年03月07日14时05分00秒");
}

void TestRecordDecoding::timeStamp() {
    QFETCH(QString, piece);
    QFETCH(QString, stamp);
    QCOMPARE(TimeStampText(Fields(piece)), stamp);
}

// The value is high × 256 + low in hundredths, with at least two digits before the point. For
// 0x0929 that is 2345, so 23.45.
void TestRecordDecoding::valueText_data() {
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<QString>("text");
    QTest::newRow("0x0929") << 0x09 << 0x29 << QStringLiteral("23.45");
    QTest::newRow("0xFF38") << 0xFF << 0x38 << QStringLiteral("-02.00");
    // This row and the next pin the border between the signs, which is not at 0x8000. 0x30FF is
    // 12543 and stays positive; 0x3100 is 12544, loses 65536 and becomes -52992, so -529.92.
    QTest::newRow("0x30FF, last positive") << 0x30 << 0xFF << QStringLiteral("125.43");
    QTest::newRow("0x3100, first negative") << 0x31 << 0x00 << QStringLiteral("-529.92");
    // The sign must survive a whole part of zero: -1 hundredth is -00.01, not 00.01.
    QTest::newRow("0xFFFF") << 0xFF << 0xFF << QStringLiteral("-00.01");
    QTest::newRow("0x0000") << 0 << 0 << QStringLiteral("00.00");
    QTest::newRow("0x0212") << 0x02 << 0x12 << QStringLiteral("05.30");
    QTest::newRow("0x0001") << 0 << 1 << QStringLiteral("00.01");
}

void TestRecordDecoding::valueText() {
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(QString, text);
    QCOMPARE(ValueText(RecordValue(high, low)), text);
}

void TestRecordDecoding::recordLimit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<double>("limit");
    QTest::newRow("3") << QStringLiteral("3") << true << 3.0;
    QTest::newRow("3.9 taken down") << QStringLiteral("3.9") << true << 3.0;
    // The limit is rounded down, not cut: cutting would turn -2.5 into -2.
    QTest::newRow("-2.5 towards minus infinity") << QStringLiteral("-2.5") << true << -3.0;
    QTest::newRow("0") << QStringLiteral("0") << true << 0.0;
    QTest::newRow("spaces around") << QStringLiteral(" 25 ") << true << 25.0;
    QTest::newRow("empty") << QString() << false << 0.0;
    QTest::newRow("letters") << QStringLiteral("abc") << false << 0.0;
    QTest::newRow("number then letters") << QStringLiteral("3x") << false << 0.0;
}

void TestRecordDecoding::recordLimit() {
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(double, limit);
    const auto l = RecordLimit(text);
    QCOMPARE(l.has_value(), number);
    if (number) QCOMPARE(*l, limit);
}

void TestRecordDecoding::decodeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("limit");
    QTest::addColumn<int>("found");
    QTest::addColumn<QString>("rows");

    // The first record has no space before its mark, as at the start of a download. The seconds 00
    // to 04 and the differing values show which records were taken.
    const QString five = QStringLiteral("5B 5D 19 03 07 14 05 00 09 29") + Rec("19 03 07 14 05 01 00 01") +
                         Rec("19 03 07 14 05 02 00 02") + Rec("19 03 07 14 05 03 00 03") + Rec("19 03 07 14 05 04 00 04");
    // A row is the stamp, each value with a space before it, then a space, "@", the record number
    // and CR LF.
    const QString row = kStamp + QStringLiteral(" 23.45 @1\r\n");
    const QString firstThree = row + QStringLiteral("2019年03月07日14时05分01秒 00.01 @2\r\n") +
                               QStringLiteral("2019年03月07日14时05分02秒 00.02 @3\r\n");
    const QString all = firstThree + QStringLiteral("2019年03月07日14时05分03秒 00.03 @4\r\n") +
                        QStringLiteral("2019年03月07日14时05分04秒 00.04 @5\r\n");

    QTest::newRow("one record") << QStringLiteral("5B 5D 19 03 07 14 05 00 09 29") << 0.0 << 1 << row;
    // The limit cuts the rows but not the count: five records are still reported as found.
    QTest::newRow("limit 3 of five") << five << 3.0 << 5 << firstThree;
    QTest::newRow("limit 0: all") << five << 0.0 << 5 << all;
    // Any limit of zero or less in these rows means no limit.
    QTest::newRow("limit -2: all") << five << -2.0 << 5 << all;
    QTest::newRow("limit beyond the records") << five << 9.0 << 5 << all;
    QTest::newRow("no mark") << QStringLiteral(" 19 03 07 14 05 00 09 29") << 0.0 << 0 << QString();
    // A field 0D0A drops the whole piece, yet the piece keeps its number, so the next record is
    // written as @2.
    QTest::newRow("piece with 0D0A skipped, numbers kept")
        << Rec("19 03 07 14 05 00 0D0A 29") + Rec("19 03 07 14 05 00 09 29") << 0.0 << 2
        << kStamp + QStringLiteral(" 23.45 @2\r\n");
    // Six fields are the time alone. A row needs at least a seventh field, even if no value comes
    // of it.
    QTest::newRow("six fields skipped") << Rec("19 03 07 14 05 00") + Rec("19 03 07 14 05 00 09 29") << 0.0 << 2
                                        << kStamp + QStringLiteral(" 23.45 @2\r\n");
    QTest::newRow("seven fields: a row without values") << Rec("19 03 07 14 05 00 09") << 0.0 << 1
                                                        << kStamp + QStringLiteral(" @1\r\n");
    // The value 5B 5D is followed by the next record's mark, so it is taken for a mark too. The
    // pieces are the bare time with six fields, an empty piece and the second record, which is
    // therefore @3 of 3.
    QTest::newRow("value bytes 5B 5D cut the record")
        << Rec("19 03 07 14 05 00 5B 5D") + Rec("19 03 07 14 05 01 00 01") << 0.0 << 3
        << QStringLiteral("2019年03月07日14时05分01秒 00.01 @3\r\n");
    QTest::newRow("last piece of a block: one value at one channel")
        << Rec("19 03 07 14 05 00 09 29 FF FF FF FF FF FF FF FF") << 0.0 << 1 << row;
    // The 0D is removed from the high field and 12 remains: 0x1234 is 4660, so 46.60.
    QTest::newRow("high field 0D12 read as 12")
        << Rec("19 03 07 14 05 00 0D12 34") << 0.0 << 1 << kStamp + QStringLiteral(" 46.60 @1\r\n");
    // Removing both 0D leaves nothing of the high field. The value is then 00.00 and the low field
    // 34 has no effect.
    QTest::newRow("high field of only 0D gives 00.00")
        << Rec("19 03 07 14 05 00 0D0D 34") << 0.0 << 1 << kStamp + QStringLiteral(" 00.00 @1\r\n");
    // The row keeps its stamp and number but takes no value from the bad field on. In the second
    // row chopped(3) removes "1", CR and LF, so that the number 2 can be put in.
    QTest::newRow("unreadable value field closes the row")
        << Rec("19 03 07 14 05 00 0G 29") + Rec("19 03 07 14 05 00 09 29") << 0.0 << 2
        << kStamp + QStringLiteral(" @1\r\n") + row.chopped(3) + QStringLiteral("2\r\n");
    // Three spaces shrink to two, so the low field after 09 is empty. It cannot be read, and the
    // row closes without a value.
    QTest::newRow("three spaces leave an empty low field")
        << QStringLiteral(" 5B 5D 19 03 07 14 05 00 09   29") << 0.0 << 1 << kStamp + QStringLiteral(" @1\r\n");
}

void TestRecordDecoding::decodeText() {
    QFETCH(QString, text);
    QFETCH(double, limit);
    QFETCH(int, found);
    QFETCH(QString, rows);
    const DecodeResult r = DecodeText(text, limit, 1, ProcessRules(1));
    QCOMPARE(r.table.foundRecordCount(), found);
    QCOMPARE(r.rows, rows);
}

void TestRecordDecoding::exportTakesOneMoreValue() {
    // The export reads channelCount + 1 values, so the bytes after the last
    // record of a block give a second one; "处理数据" stops at one.
    const QString piece = QStringLiteral("19 03 07 14 05 00 09 29 FF FF FF");
    QCOMPARE(DecodeRecord(piece, ProcessRules(1)).values.size(), size_t(1));
    const DecodedRecord rec = DecodeRecord(piece, ExportRules(1));
    // After the time come 09 29, FF FF and a single FF. The first two pairs give 23.45 and -00.01;
    // the last byte has no partner, and the limit of two is reached anyway.
    QCOMPARE(rec.values.size(), size_t(2));
    QCOMPARE(ValueText(rec.values[1].value), QStringLiteral("-00.01"));

    QCOMPARE(ProcessRules(4).maxValues, 5);   // indexes up to min(6, 4)
    QCOMPARE(ExportRules(40).maxValues, 32);  // indexes up to 31
}

// How many values one record gives to each of its readers, through each
// reader's own path, from a record with more value fields than any takes.
// "处理数据": indexes i up to 2 × channels − 2 and up to channels; the
// workbook: i up to 31 and up to channels, one column each from B (at one
// channel B and C); the chart and the CSV file: one value per channel.
void TestRecordDecoding::valuesPerRecord_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("processed");
    QTest::addColumn<QList<int>>("workbookColumns");
    QTest::addColumn<int>("series");
    // At one channel 2 × 1 − 2 is 0, so index 0 is the sole one processed, while the workbook goes
    // to index 1. At two channels both bounds are 2, which gives three values.
    QTest::newRow("1 channel") << 1 << 1 << QList<int>{2, 3} << 1;
    QTest::newRow("2 channels") << 2 << 3 << QList<int>{2, 3, 4} << 2;
    QTest::newRow("8 channels") << 8 << 9 << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10} << 8;
}

void TestRecordDecoding::valuesPerRecord() {
    QFETCH(int, channels);
    QFETCH(int, processed);
    QFETCH(QList<int>, workbookColumns);
    QFETCH(int, series);
    // A time stamp, then forty values 00.01, 00.02 ...
    QString piece = QStringLiteral("19 03 07 14 05 00");
    // Each value is a high byte 00 and a two-digit low byte, for example 00 0A for 10. The last is
    // 00 28, so no 5B 5D arises that would cut the record.
    for (int v = 1; v <= 40; ++v) piece += QStringLiteral(" 00 %1").arg(v, 2, 16, QLatin1Char('0')).toUpper();

    // "处理数据": the row holds the time stamp and each value.
    QString row;
    AppendRow(row, DecodeRecord(piece, ProcessRules(channels)), 1);
    // The stamp holds no space, so the spaces are one before each value and one before "@".
    QCOMPARE(row.count(u' '), processed + 1);

    // The export: the value cells of record 1, on row 3.
    Sheet sheet;
    // The record is not const because PutRecordCells may change it: it empties the values of a
    // record that lies beyond the last sheet row.
    DecodedRecord rec = DecodeRecord(piece, ExportRules(channels));
    PutRecordCells(sheet, 1, rec);
    QList<int> columns;
    // Rows 1 and 2 hold the headings, so record 1 is on row 3. Column 1 is the stamp. The
    // comparison also relies on the cells coming in ascending column order.
    for (const auto& [key, cell] : sheet.cells())
        if (Sheet::rowOf(key) == 3 && Sheet::columnOf(key) >= 2) columns << Sheet::columnOf(key);
    QCOMPARE(columns, workbookColumns);

    // The chart and the CSV file.
    const RecordSeries s = DecodeSeries(QStringLiteral(" 5B 5D ") + piece, 0, channels);
    QCOMPARE(s.rows.size(), size_t(1));
    QCOMPARE(int(s.rows[0].values.size()), series);
}

void TestRecordDecoding::decodedTable() {
    // Three cases in one text: a skipped record, 0xFF38 which is -200 and so -2.00, and a high
    // field that is emptied to 00.00.
    const QString text = Rec("19 03 07 14 05 00") + Rec("19 03 07 14 05 00 FF 38") + Rec("19 03 07 14 05 00 0D0D 34");
    const DecodeResult r = DecodeText(text, 0, 1, ProcessRules(1));
    const DecodedTable& t = r.table;
    QCOMPARE(t.foundRecordCount(), 3);
    // Records count from 1, so the list has one more entry than there are records, and entry 0
    // stays empty.
    QCOMPARE(t.recordDates().size(), 4);
    QVERIFY(t.recordDate(0).isEmpty());
    QVERIFY(t.recordDate(1).isEmpty());  // skipped
    QCOMPARE(t.recordDate(2), kStamp);
    // A skipped record reads 0, the same as a real 00.00 in record 3. Only the empty date tells
    // them apart.
    QCOMPARE(t.recordValue(1, 0), 0.0f);
    QCOMPARE(t.recordValue(2, 0), -2.0f);
    QCOMPARE(t.recordValue(3, 0), 0.0f);
    QCOMPARE(t.recordValue(2, 1), 0.0f);  // the spare channel column
}

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// at the end, after the class.
QTEST_APPLESS_MAIN(TestRecordDecoding)
#include "tst_recorddecoding.moc"

// The export's files and cells, and the workbook reader/writer checked
// against openpyxl in both directions.
#include "exportfile.h"
#include "openpyxlreader.h"
#include "workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace processing;

namespace {

// QVERIFY returns from the function it stands in, so here it ends this helper and not the calling
// test. The file is flushed and closed when f goes out of scope, before the caller reads it.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A text from UTF-16 code units, NULs and lone surrogates included.
QString Units(std::initializer_list<char16_t> units) {
    // The length is passed along because a NUL would otherwise end the text. The cast works since
    // QChar is a single UTF-16 code unit like char16_t.
    return QString(reinterpret_cast<const QChar*>(units.begin()), qsizetype(units.size()));
}

// A file that cannot be opened gives the same empty result as an empty file. Callers that need the
// difference must check for it.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A workbook with what a hand-edited export may hold.
Workbook Sample() {
    Sheet data(QStringLiteral("3-7-14-5"));
    WriteHeaderCells(data, 1);
    // The space at the end is part of the cell text, and the round trip must keep it.
    data.setText(3, 1, QStringLiteral("2019年03月07日14时05分00秒 "));
    data.setText(3, 2, QStringLiteral("23.45"));
    data.set(4, 2, Cell::fromNumber(-2.5));
    data.set(5, 3, Cell{Cell::Kind::Boolean, {}, 1, {}});
    // The formula is held without its "=" and beside its last result, here 3 for 1+2.
    data.set(6, 2, Cell{Cell::Kind::Number, {}, 3, QStringLiteral("1+2")});
    // The quotes and the ampersand in the formula have to be escaped in the workbook's XML.
    data.set(7, 2, Cell{Cell::Kind::Text, QStringLiteral("AB"), 0, QStringLiteral("\"A\"&\"B\"")});
    // The last cell of the sheet tests both limits at once. openpyxl knows it as XFD1048576.
    data.setText(Sheet::kMaxRows, Sheet::kMaxColumns, QStringLiteral("角落"));
    Sheet other(QStringLiteral("备注"));
    other.setText(1, 1, QStringLiteral("  前后空格  "));
    other.setText(2, 1, QStringLiteral("line\nbreak"));
    Workbook b;
    b.sheets.push_back(data);
    b.sheets.push_back(other);
    return b;
}

}  // namespace

class TestWorkbook : public QObject {
    Q_OBJECT
private slots:
    void exportFileName_data();
    void exportFileName();
    void createNewDirectory();
    void blankFile_data();
    void blankFile();
    void headerCells();
    void recordCells();
    void roundTrip();
    void readsOpenpyxlFile();
    void refusesWhatIsNoWorkbook_data();
    void refusesWhatIsNoWorkbook();
    void failedWriteLeavesTheFile();
    void hostileFiles_data();
    void hostileFiles();
    void escapesInAFile();
    void textRoundTrips_data();
    void textRoundTrips();

private:
    // The directory is shared by the tests and removed with this object. The tests use different
    // file names in it so that they do not meet each other's files.
    QTemporaryDir dir_;
};

void TestWorkbook::exportFileName_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("name");
    // The name is month, day, hour and minute without padding: 3-7-14-5. The 59 seconds are
    // dropped, not rounded up to minute 6, and the year does not appear.
    QTest::newRow("7 March 14:05") << QDateTime(QDate(2019, 3, 7), QTime(14, 5, 59)) << QStringLiteral("3-7-14-5.xls");
    QTest::newRow("new year midnight") << QDateTime(QDate(2024, 1, 1), QTime(0, 0)) << QStringLiteral("1-1-0-0.xls");
    QTest::newRow("two digits") << QDateTime(QDate(2024, 12, 31), QTime(23, 59)) << QStringLiteral("12-31-23-59.xls");
}

void TestWorkbook::exportFileName() {
    QFETCH(QDateTime, when);
    QFETCH(QString, name);
    QCOMPARE(ExportFileName(when), name);
}

void TestWorkbook::createNewDirectory() {
    const QString base = dir_.filePath(QStringLiteral("mkdir"));
    QString path = base + QStringLiteral("/tools/rec/data");
    // The path is passed by reference and gets a "/" at its end if it has none. None of its levels
    // exist yet, so the whole chain is made.
    CreateNewDirectory(path);
    QCOMPARE(path, base + QStringLiteral("/tools/rec/data/"));
    QVERIFY(QFileInfo(base + QStringLiteral("/tools/rec/data")).isDir());

    CreateNewDirectory(path);  // all there: nothing happens, nothing reported
    // The path already ended in "/", so a second call must not add another.
    QCOMPARE(path, base + QStringLiteral("/tools/rec/data/"));

    // A file in the way: the levels below it cannot be made; no failure.
    WriteBytes(base + QStringLiteral("/blocked"), "x");
    QString blocked = base + QStringLiteral("/blocked/data/");
    CreateNewDirectory(blocked);
    QCOMPARE(blocked, base + QStringLiteral("/blocked/data/"));
    QVERIFY(QFileInfo(base + QStringLiteral("/blocked")).isFile());
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/blocked/data")));
}

void TestWorkbook::blankFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("blank");
    // A file holding just a line break counts as blank, like one with no bytes at all. Any further
    // byte, as in the next rows, makes it not blank.
    QTest::newRow("CR LF") << QByteArray("\r\n") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("text") << QByteArray("\r\nx") << false;
    QTest::newRow("zip header") << QByteArray("PK\x03\x04") << false;
}

void TestWorkbook::blankFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, blank);
    const QString path = dir_.filePath(QStringLiteral("blank.xls"));
    WriteBytes(path, bytes);
    QCOMPARE(IsBlankFile(path), blank);
    // A missing file is not a blank one, so a caller cannot take false to mean that there is
    // content.
    QVERIFY(!IsBlankFile(dir_.filePath(QStringLiteral("missing.xls"))));
}

void TestWorkbook::headerCells() {
    Sheet s;
    WriteHeaderCells(s, 4);
    QCOMPARE(s.text(1, 1), QStringLiteral("KM4702记录数据表"));
    QCOMPARE(s.text(2, 1), QStringLiteral("日期"));
    // The channels go in pairs, temperature then moisture, and the number before # rises after
    // each pair: channels 0 and 1 are 1#, channels 2 and 3 are 2#.
    const QStringList headers{QStringLiteral("1#土壤温度"), QStringLiteral("1#土壤水分"), QStringLiteral("2#土壤温度"),
                              QStringLiteral("2#土壤水分")};
    // Column 1 holds the date heading, so channel c stands in column c + 2.
    for (int c = 0; c < 4; ++c) QCOMPARE(s.text(2, c + 2), headers[c]);
    // The title, the date heading and four channel headings make six cells; nothing else may be
    // written.
    QCOMPARE(s.cells().size(), size_t(6));
}

void TestWorkbook::recordCells() {
    Sheet s;
    // The last piece of a block: one value more than the channels.
    // The stamp is a text cell; each value a number cell holding what its
    // "00.00" text says (23.45, -00.01, 05.30).
    DecodedRecord rec = DecodeRecord(u"19 03 07 14 05 00 09 29 FF FF FF", ExportRules(1));
    // Record 1 goes to row 3, below the two heading rows. The pairs 09 29 and FF FF fill columns 2
    // and 3, and the single FF left over gives nothing.
    PutRecordCells(s, 1, rec);
    QCOMPARE(s.text(3, 1), QStringLiteral("2019年03月07日14时05分00秒 "));
    // Gives NaN when the cell is absent, is not a number or has a formula. NaN equals none of the
    // numbers expected below, so each of these cases fails the comparison.
    auto number = [](const Sheet& sheet, int row, int column) {
        const Cell* c = sheet.cell(row, column);
        return c && c->kind == Cell::Kind::Number && c->formula.isEmpty() ? c->number : qQNaN();
    };
    QCOMPARE(number(s, 3, 2), 23.45);
    QCOMPARE(number(s, 3, 3), -0.01);
    Sheet other;
    DecodedRecord leadingZero = DecodeRecord(u"19 03 07 14 05 00 02 12 00 00 00", ExportRules(1));
    PutRecordCells(other, 1, leadingZero);
    // 0x0212 is 530 hundredths. The text 05.30 has a leading zero, which must not keep it from
    // becoming the number 5.3.
    QCOMPARE(number(other, 3, 2), 5.3);
    // A real zero gets a number cell. It differs from the emptied high field below, which gets
    // none.
    QCOMPARE(number(other, 3, 3), 0.0);

    // A high field of only "0D": 00.00 in the row, no cell.
    DecodedRecord cr = DecodeRecord(u"19 03 07 14 05 00 0D0D 29", ExportRules(1));
    PutRecordCells(s, 2, cr);
    QVERIFY(s.cell(4, 1));
    QVERIFY(!s.cell(4, 2));
    // The record still holds its value after the cell is left out, so the missing cell alone marks
    // the case.
    QCOMPARE(cr.values.size(), size_t(1));

    // A record beyond the last row: no cells, and the row loses its values.
    DecodedRecord far = DecodeRecord(u"19 03 07 14 05 00 09 29", ExportRules(1));
    // Record n is on row n + 2, so this one would be on kMaxRows + 1, one row past the end.
    PutRecordCells(s, Sheet::kMaxRows - 1, far);
    QVERIFY(far.values.empty());
    // Three cells come from record 1 and the stamp from record 2. The record beyond the end adds
    // none.
    QCOMPARE(s.cells().size(), size_t(4));
}

void TestWorkbook::roundTrip() {
    const QString path = dir_.filePath(QStringLiteral("round.xls"));
    const Workbook b = Sample();
    QString why;
    // The reason text is printed when the check fails, which is why each call gets a pointer to
    // why.
    QVERIFY2(WriteWorkbook(b, path, &why), qPrintable(why));

    // Back through our own reader: every cell as it was.
    const auto back = ReadWorkbook(path, &why);
    QVERIFY2(back, qPrintable(why));
    // The count is compared before the loop because a failed QCOMPARE leaves the test, so the loop
    // cannot index past the sheets read back.
    QCOMPARE(back->sheets.size(), size_t(2));
    for (size_t i = 0; i < 2; ++i) {
        QCOMPARE(back->sheets[i].name(), b.sheets[i].name());
        QVERIFY(back->sheets[i].cells() == b.sheets[i].cells());
    }

    // And through openpyxl.
    const QJsonObject d = openpyxlreader::Dump(path);
    // Our writer and reader could share a mistake and still agree with each other. openpyxl reads
    // the same file independently and would show it.
    const QJsonArray sheets = d[QLatin1String("sheets")].toArray();
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets[0].toObject()[QLatin1String("name")].toString(), QStringLiteral("3-7-14-5"));
    const QJsonObject c = sheets[0].toObject()[QLatin1String("cells")].toObject();
    QCOMPARE(c[QLatin1String("A1")].toString(), QStringLiteral("KM4702记录数据表"));
    QCOMPARE(c[QLatin1String("B2")].toString(), QStringLiteral("1#土壤温度"));
    QCOMPARE(c[QLatin1String("A3")].toString(), QStringLiteral("2019年03月07日14时05分00秒 "));
    QCOMPARE(c[QLatin1String("B3")].toString(), QStringLiteral("23.45"));
    QCOMPARE(c[QLatin1String("B4")].toDouble(), -2.5);
    QCOMPARE(c[QLatin1String("C5")].toBool(), true);
    // openpyxl puts "=" before a formula, while our cells hold it without.
    QCOMPARE(c[QLatin1String("B6")].toString(), QStringLiteral("=1+2"));
    QCOMPARE(c[QLatin1String("XFD1048576")].toString(), QStringLiteral("角落"));
    const QJsonObject o = sheets[1].toObject()[QLatin1String("cells")].toObject();
    QCOMPARE(o[QLatin1String("A1")].toString(), QStringLiteral("  前后空格  "));
    QCOMPARE(o[QLatin1String("A2")].toString(), QStringLiteral("line\nbreak"));
}

void TestWorkbook::readsOpenpyxlFile() {
    const QString path = dir_.filePath(QStringLiteral("openpyxl.xls"));
    // The script gets the path as its argument and prints "ok" as its last step, so the comparison
    // below proves that the file was saved completely.
    const QByteArray made = openpyxlreader::Run(QStringLiteral(R"(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = '数据'
ws['A1'] = 'KM4702记录数据表'
ws['A3'] = '2019年03月07日14时05分00秒 '
ws['B3'] = '23.45'
ws['B4'] = 7
ws['B5'] = 0.125
ws['C5'] = False
ws['D5'] = '=B4*2'
ws['E9'].font = Font(bold=True)
ws['A2'] = ' 前导空格'
other = wb.create_sheet('Second')
other['C2'] = 'x'
wb.save(open(sys.argv[1], 'wb'))
sys.stdout.write('ok')
)"),
                                                    {path});
    QCOMPARE(made, QByteArray("ok"));
    QString why;
    const auto b = ReadWorkbook(path, &why);
    QVERIFY2(b, qPrintable(why));
    QCOMPARE(b->sheets.size(), size_t(2));
    const Sheet& s = b->sheets[0];
    QCOMPARE(s.name(), QStringLiteral("数据"));
    QCOMPARE(s.text(1, 1), QStringLiteral("KM4702记录数据表"));
    QCOMPARE(s.text(3, 1), QStringLiteral("2019年03月07日14时05分00秒 "));
    QCOMPARE(s.text(3, 2), QStringLiteral("23.45"));
    // The pointer is null for an absent cell, so it is tested before it is followed.
    QVERIFY(s.cell(4, 2) && *s.cell(4, 2) == Cell::fromNumber(7));
    QVERIFY(s.cell(5, 2) && *s.cell(5, 2) == Cell::fromNumber(0.125));
    // False is held as a Boolean cell with number 0, so the kind has to be checked too, or a plain
    // 0 would pass.
    QVERIFY(s.cell(5, 3) && s.cell(5, 3)->kind == Cell::Kind::Boolean && s.cell(5, 3)->number == 0);
    QVERIFY(s.cell(5, 4) && s.cell(5, 4)->formula == QStringLiteral("B4*2"));
    QVERIFY(!s.cell(9, 5));  // formatted, but blank
    QCOMPARE(s.text(2, 1), QStringLiteral(" 前导空格"));
    QCOMPARE(b->sheets[1].name(), QStringLiteral("Second"));
    QCOMPARE(b->sheets[1].text(2, 3), QStringLiteral("x"));
}

void TestWorkbook::refusesWhatIsNoWorkbook_data() {
    QTest::addColumn<QString>("make");  // Python writing sys.argv[1]; empty: plain bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text file") << QString() << QByteArray("日期,1#土壤温度\r\n");
    QTest::newRow("old binary .xls") << QString() << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 binary", 16);
    // The zip itself is valid but holds only a.txt and no workbook parts, so the zip header alone
    // must not be enough.
    QTest::newRow("zip of something else") << QStringLiteral(
        "import sys, zipfile\nz = zipfile.ZipFile(open(sys.argv[1], 'wb'), 'w')\nz.writestr('a.txt', 'x')\nz.close()")
                                           << QByteArray();
    // A zip keeps its directory at the end of the file, so the first half alone cannot be opened
    // as one.
    QTest::newRow("cut short") << QStringLiteral(
        "import sys, io, openpyxl\nb = io.BytesIO()\nopenpyxl.Workbook().save(b)\n"
        "open(sys.argv[1], 'wb').write(b.getvalue()[: len(b.getvalue()) // 2])")
                               << QByteArray();
    // This is a whole and valid workbook, refused because of its chart. Each refusal must come
    // with a reason.
    QTest::newRow("with a chart") << QStringLiteral(
        "import sys, openpyxl\nfrom openpyxl.chart import BarChart, Reference\nwb = openpyxl.Workbook()\nws = wb.active\n"
        "ws.append([1])\nws.append([2])\nc = BarChart()\nc.add_data(Reference(ws, min_col=1, min_row=1, max_row=2))\n"
        "ws.add_chart(c, 'C3')\nwb.save(open(sys.argv[1], 'wb'))")
                                  << QByteArray();
}

void TestWorkbook::refusesWhatIsNoWorkbook() {
    QFETCH(QString, make);
    QFETCH(QByteArray, bytes);
    const QString path = dir_.filePath(QStringLiteral("odd.xls"));
    // The rows share one file name. Without the removal, a script that fails could leave the
    // previous row's file to be tested in its place.
    QFile::remove(path);
    if (make.isEmpty()) WriteBytes(path, bytes);
    else openpyxlreader::Run(make, {path});
    // Reading a missing file would fail as well, so the file's existence is checked first to make
    // the refusal mean something.
    QVERIFY(QFileInfo::exists(path));
    QString why;
    QVERIFY(!ReadWorkbook(path, &why));
    QVERIFY(!why.isEmpty());
}

void TestWorkbook::failedWriteLeavesTheFile() {
    // A directory where the file should go, and a folder that is missing.
    const QString asDir = dir_.filePath(QStringLiteral("isdir.xls"));
    QVERIFY(QDir().mkpath(asDir));
    QString why;
    // The write must fail and leave the directory where it is, not replace it with a file.
    QVERIFY(!WriteWorkbook(Sample(), asDir, &why));
    QVERIFY(QFileInfo(asDir).isDir());
    // The folder "nowhere" does not exist. WriteWorkbook does not create it but reports a failure.
    QVERIFY(!WriteWorkbook(Sample(), dir_.filePath(QStringLiteral("nowhere/x.xls")), &why));
    QVERIFY(!why.isEmpty());

    // A successful replace leaves no helper file behind.
    const QString path = dir_.filePath(QStringLiteral("replace/x.xls"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    WriteBytes(path, "old");
    QVERIFY(WriteWorkbook(Sample(), path, &why));
    // The old content is gone: a workbook is a zip file and starts with "PK".
    QVERIFY(ReadBytes(path).startsWith("PK"));
    // Hidden files are listed too, so a helper file with a leading dot would also be found.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("x.xls")});
}

// The files of the fixture folder (made by its make_fixtures.py).
void TestWorkbook::hostileFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("said");
    const int tooLarge = int(ReadFailure::TooLarge);
    // One part may unpack to at most 32.0 MB. The limit applies to the unpacked size, since a
    // small zip can hold a very large part.
    QTest::newRow("16 M-cell zip bomb") << "bomb.xlsx" << tooLarge << "超过 32.0 MB";
    QTest::newRow("256 MB of whitespace") << "whitespace.xlsx" << tooLarge << "超过 32.0 MB";
    // This file breaks the second limit, 64.0 MB for the unpacked parts together, and is reported
    // with a different text.
    QTest::newRow("parts too large together") << "manyparts.xlsx" << tooLarge << "解压后超过 64.0 MB";
    QTest::newRow("1.1 M cells") << "cells.xlsx" << tooLarge << "单元格超过";
    QTest::newRow("1.1 M rows") << "rows.xlsx" << tooLarge << "行超过";
    QTest::newRow("400 000 shared strings") << "strings.xlsx" << tooLarge << "共享字符串超过 300000 个";
    // This file is refused for a wrong row position and not for its size, so the failure is
    // Unreadable.
    QTest::newRow("row after the last row") << "rowoverflow.xlsx" << int(ReadFailure::Unreadable) << "超出工作表范围";
}

void TestWorkbook::hostileFiles() {
    QFETCH(QString, file);
    QFETCH(int, failure);
    QFETCH(QString, said);
    const QString path = QStringLiteral(KM4706_FIXTURES "/") + file;
    const QByteArray before = ReadBytes(path);
    // ReadBytes gives nothing for a missing file. Without this check an absent fixture would be
    // mistaken for a refused one.
    QVERIFY(!before.isEmpty());
    QString why;
    // It starts as None, which no row expects, so a reader that fails without setting the kind is
    // noticed.
    ReadFailure got = ReadFailure::None;
    QVERIFY(!ReadWorkbook(path, &why, &got));
    QCOMPARE(int(got), failure);
    QVERIFY2(why.contains(said), qPrintable(why));
    if (failure == int(ReadFailure::TooLarge)) QVERIFY2(why.startsWith(QStringLiteral("工作簿太大")), qPrintable(why));
    // Refusing a file must leave its bytes as they were.
    QCOMPARE(ReadBytes(path), before);
}

void TestWorkbook::escapesInAFile() {
    QString why;
    const auto b = ReadWorkbook(QStringLiteral(KM4706_FIXTURES "/escapes.xlsx"), &why);
    QVERIFY2(b, qPrintable(why));
    const Sheet& s = b->sheets.front();
    // The text is compared by code units because it has a NUL in the middle.
    QCOMPARE(s.text(1, 1), Units({'a', 0, 'b'}));
    // The cell's own text looks like an escape. It must come back as these characters and not be
    // decoded once more to "x_A".
    QCOMPARE(s.text(1, 2), QStringLiteral("x__x0041_"));
    // An XML parser turns a bare CR into LF, so a CR survives only if it was escaped in the file.
    QCOMPARE(s.text(1, 3), QStringLiteral("cr\rlf\n"));
    QCOMPARE(s.text(2, 1), QStringLiteral("café_x"));
    QCOMPARE(s.text(2, 2), QStringLiteral("in\tline") + Units({0}) + QStringLiteral("end"));
    QCOMPARE(s.text(2, 3), QStringLiteral("f_x0030_"));

    // A merge writes them back so that the next read gives the same texts.
    const QString merged = dir_.filePath(QStringLiteral("escapes-merged.xls"));
    QVERIFY2(WriteWorkbook(*b, merged, &why), qPrintable(why));
    const auto again = ReadWorkbook(merged, &why);
    QVERIFY2(again, qPrintable(why));
    // The cells are compared after a write and a second read, so an escape lost or doubled on the
    // way would show.
    QVERIFY(again->sheets.front().cells() == s.cells());
}

void TestWorkbook::textRoundTrips_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");  // as the workbook's XML holds it
    QTest::newRow("plain") << QStringLiteral("2019年03月07日") << QStringLiteral("2019年03月07日");
    QTest::newRow("NUL, text after it") << Units({'a', 0, 'b'}) << QStringLiteral("a_x0000_b");
    // The first two are not allowed in XML and are escaped; 0x7F is allowed and stays as it is.
    QTest::newRow("control characters") << Units({0x01, 0x1F, 0x7F}) << QStringLiteral("_x0001__x001F_") + Units({0x7F});
    // Only the CR is escaped. LF and tab pass through the XML unchanged.
    QTest::newRow("CR kept apart from LF") << QStringLiteral("a\r\nb\tc") << QStringLiteral("a_x000D_\nb\tc");
    // Text that already looks like an escape gets its first underscore written as _x005F_, so that
    // reading gives back the text and not "A".
    QTest::newRow("literal escape") << QStringLiteral("_x0041_") << QStringLiteral("_x005F_x0041_");
    // One underscore can close one look-alike and open the next. Here both _x005F_ and _x0041_
    // count, sharing the underscore between them, so each opening underscore is escaped.
    QTest::newRow("literal escape of an underscore") << QStringLiteral("x__x005F_x0041_") << QStringLiteral("x__x005F_x005F_x005F_x0041_");
    QTest::newRow("lower-case literal escape") << QStringLiteral("_x00e9_") << QStringLiteral("_x005F_x00e9_");
    // An escape has exactly four hex digits, so these texts need no change.
    QTest::newRow("no escape: too short") << QStringLiteral("_x41_ _x_ _") << QStringLiteral("_x41_ _x_ _");
    QTest::newRow("non-characters") << Units({0xFFFE, 0xFFFF}) << QStringLiteral("_xFFFE__xFFFF_");
    // A surrogate without its partner cannot be written as UTF-8, so it is escaped. The complete
    // pair in the next row is kept.
    QTest::newRow("lone surrogates") << Units({0xD800, 'a', 0xDC00}) << QStringLiteral("_xD800_a_xDC00_");
    QTest::newRow("surrogate pair") << QStringLiteral("😀") << QStringLiteral("😀");
}

// Each text through the escaping, a written workbook and the reader, as
// cell text and as the text of a formula result.
void TestWorkbook::textRoundTrips() {
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    // The two functions are checked on their own first, so a failure after this point lies in
    // writing or reading the file.
    QCOMPARE(EscapeCellText(text), escaped);
    QCOMPARE(UnescapeCellText(escaped), text);
    Workbook b;
    b.sheets.emplace_back(QStringLiteral("t"));
    b.sheets[0].setText(1, 1, text);
    // The same text is stored as the result of a formula, because both kinds of cell text have to
    // survive the escaping.
    b.sheets[0].set(2, 1, Cell{Cell::Kind::Text, text, 0, QStringLiteral("A1")});
    const QString path = dir_.filePath(QStringLiteral("text.xls"));
    QString why;
    QVERIFY2(WriteWorkbook(b, path, &why), qPrintable(why));
    const auto back = ReadWorkbook(path, &why);
    QVERIFY2(back, qPrintable(why));
    QCOMPARE(back->sheets[0].text(1, 1), text);
    QCOMPARE(back->sheets[0].text(2, 1), text);
}

// This main creates a QCoreApplication but no GUI, while the two decoding tests run without an
// application object.
QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"

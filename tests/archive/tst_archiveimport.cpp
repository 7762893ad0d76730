// Files the program wrote, read back for the archive: each kind told by
// its contents, the records it holds (each once, its stored word), the
// files refused and why, and what the archive makes of an import (a CSV's
// own offsets, a known recorder left as it was).
#include "archive.h"
#include "archiveimport.h"
#include "workbook.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using archive::ImportKind;

namespace {

// (local time, stored word) of each record taken.
using Taken = QList<QPair<QString, int>>;

Taken TakenOf(const archive::ImportedFile& f) {
    Taken t;
    for (const archive::StoredRecord& r : f.records.records)
        t << qMakePair(r.local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), r.values.at(0).raw);
    return t;
}

// A workbook as the export writes it: title, headers, then each record's
// stamp and value cells from row 3 on.
QByteArray Book(const QList<QPair<QString, processing::Cell>>& rows, const QString& title = QStringLiteral("KM4702记录数据表")) {
    processing::Workbook book;
    book.sheets.emplace_back(QStringLiteral("3-7-14-5"));
    processing::Sheet& s = book.sheets.front();
    s.setText(1, 1, title);
    s.setText(2, 1, QStringLiteral("日期"));
    s.setText(2, 2, QStringLiteral("1#土壤温度"));
    for (int i = 0; i < rows.size(); ++i) {
        s.setText(3 + i, 1, rows[i].first);
        s.set(3 + i, 2, rows[i].second);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.xlsx"));
    QString why;
    if (!processing::WriteWorkbook(book, path, &why)) qWarning() << why;
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
processing::Cell Num(double v) { return processing::Cell::fromNumber(v); }
processing::Cell Txt(const QString& t) { return processing::Cell::fromText(t); }

const QByteArray kBom("\xEF\xBB\xBF");

}  // namespace

Q_DECLARE_METATYPE(ImportKind)

class TestArchiveImport : public QObject {
    Q_OBJECT
private slots:
    void kinds_data();
    void kinds();
    void refused_data();
    void refused();
    void rawOfValue_data();
    void rawOfValue();
    void csvOffsets();
    void knownRecorder();
    void notAFile();
    void series_data();
    void series();
};

void TestArchiveImport::kinds_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ImportKind>("kind");
    QTest::addColumn<Taken>("taken");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<int>("unreadable");

    const Taken three{{QStringLiteral("2019-03-07T14:05:00"), 0x0929},
                      {QStringLiteral("2019-03-07T14:06:00"), 0xFF38},
                      {QStringLiteral("2019-03-07T14:07:00"), 0x3100}};
    // Two blocks and a reply that never came, as page.txt keeps them.
    const QByteArray page = "\" 5B 5D 19 03 07 14 05 00 09 29 5B 5D 19 03 07 14 06 00 FF 38\"\r\n"
                            "\"\"\r\n"
                            "\" 5B 5D 19 03 07 14 07 00 31 00\"\r\n";
    QTest::newRow("page.txt") << page << ImportKind::PageText << three << 0 << 0;
    QTest::newRow("page.txt of three downloads") << page + page + page << ImportKind::PageText << three << 6 << 0;
    // A record cut across two lines, as a block boundary can fall.
    QTest::newRow("page.txt, a record across lines")
        << QByteArray("\" 5B 5D 19 03 07 14 05 00\"\n\" 09 29\"\n") << ImportKind::PageText
        << Taken{{QStringLiteral("2019-03-07T14:05:00"), 0x0929}} << 0 << 0;
    // A word that spells the mark is a value, not the start of a record.
    QTest::newRow("page.txt, a value spelling the mark")
        << QByteArray("\" 5B 5D 19 03 07 14 05 00 5B 5D 5B 5D 19 03 07 14 06 00 00 01\"\r\n") << ImportKind::PageText
        << Taken{{QStringLiteral("2019-03-07T14:05:00"), 0x5B5D}, {QStringLiteral("2019-03-07T14:06:00"), 0x0001}} << 0 << 0;
    // The clock set back: the same time again with another value is kept, as a repeat.
    QTest::newRow("page.txt, a time repeated")
        << QByteArray("\" 5B 5D 19 03 07 14 05 00 00 01 5B 5D 19 03 07 14 05 00 00 02\"\r\n") << ImportKind::PageText
        << Taken{{QStringLiteral("2019-03-07T14:05:00"), 1}, {QStringLiteral("2019-03-07T14:05:00"), 2}} << 0 << 0;
    QTest::newRow("page.txt, a time that is no date, a hex digit in the time")
        << QByteArray("\" 5B 5D 19 13 07 14 05 00 00 01 5B 5D 19 03 07 1A 05 00 00 02 5B 5D 19 03 07 14 05 00 00 03\"\r\n")
        << ImportKind::PageText << Taken{{QStringLiteral("2019-03-07T14:05:00"), 3}} << 0 << 2;

    // data.txt: a snapshot of the whole text after each record.
    QTest::newRow("data.txt")
        << QByteArray("\"19年03月07日14时05分00秒：23.45  \r\n\"\r\n"
                      "\"19年03月07日14时05分00秒：23.45  \r\n19年03月07日14时06分00秒：653.36  \r\n\"\r\n"
                      "\"19年03月07日14时05分00秒：23.45  \r\n19年03月07日14时06分00秒：653.36  \r\n19年03月07日14时07分00秒：125.44  \r\n\"\r\n")
        << ImportKind::DataText << three << 3 << 0;
    QTest::newRow("rows of 处理数据")
        << QByteArray("2019年03月07日14时05分00秒 23.45 @1\r\n2019年03月07日14时06分00秒 -02.00 @2\r\n"
                      "2019年03月07日14时07分00秒 -529.92 @3\r\n")
        << ImportKind::DataText << three << 0 << 0;
    QTest::newRow("data.txt, a word too large, a value no word gives")
        << QByteArray("\"19年03月07日14时05分00秒：655.36  \r\n\"\r\n2019年03月07日14时06分00秒 200.00 @2\r\n"
                      "2019年03月07日14时07分00秒 -529.92 @3\r\n")
        << ImportKind::DataText << Taken{three[2]} << 0 << 2;

    // The CSV: times with or without their offset, a quoted header cell.
    QTest::newRow("CSV")
        << kBom + "时间,土壤水分 (%)\r\n2019-03-07T14:05:00,23.45\r\n2019-03-07T14:06:00,-2.00\r\n2019-03-07T14:07:00,-529.92\r\n"
        << ImportKind::Csv << three << 0 << 0;
    QTest::newRow("CSV with offsets")
        << kBom + "时间,\"a,\"\"b\"\"\"\r\n2019-03-07T14:05:00+08:00,23.45\r\n2019-03-07T14:06:00Z,-2.00\r\n"
                  "2019-03-07T14:07:00-03:30,-529.92\r\n"
        << ImportKind::Csv << three << 0 << 0;
    QTest::newRow("CSV, a gap and a time that is no date")
        << kBom + "时间,土壤水分 (%)\r\n2019-03-07T14:05:00+08:00,23.45\r\n2019-03-07T14:06:00+08:00,\r\n,0.01\r\n"
        << ImportKind::Csv << Taken{three[0]} << 0 << 2;

    // The workbook, and one of an earlier version with its values as text.
    QTest::newRow("workbook")
        << Book({{QStringLiteral("2019年03月07日14时05分00秒 "), Num(23.45)},
                 {QStringLiteral("2019年03月07日14时06分00秒 "), Num(-2)},
                 {QStringLiteral("2019年03月07日14时07分00秒 "), Num(-529.92)}})
        << ImportKind::Workbook << three << 0 << 0;
    QTest::newRow("workbook with text values")
        << Book({{QStringLiteral("2019年03月07日14时05分00秒 "), Txt(QStringLiteral("23.45"))},
                 {QStringLiteral("2019年03月07日14时06分00秒 "), Txt(QStringLiteral("-02.00"))},
                 {QStringLiteral("2019年03月07日14时07分00秒 "), Txt(QStringLiteral("x"))}})
        << ImportKind::Workbook << Taken{three[0], three[1]} << 0 << 1;
}

void TestArchiveImport::kinds() {
    QFETCH(QByteArray, bytes);
    QFETCH(ImportKind, kind);
    QFETCH(Taken, taken);
    QFETCH(int, duplicates);
    QFETCH(int, unreadable);
    const int repeated = QTest::currentDataTag() == QByteArray("page.txt, a time repeated") ? 1 : 0;
    QString why;
    const auto f = archive::ImportFromBytes(bytes, 1, &why);
    QVERIFY2(f, qPrintable(why));
    QCOMPARE(f->kind, kind);
    QCOMPARE(TakenOf(*f), taken);
    QCOMPARE(f->duplicates, duplicates);
    QCOMPARE(f->records.unreadable, unreadable);
    QCOMPARE(f->bytes, bytes.size());
    // A repeated time is numbered; each value is the processing's of its word.
    QList<int> repeats;
    for (const archive::StoredRecord& r : f->records.records) {
        repeats << r.repeat;
        QCOMPARE(r.memoryOffset, -1);
        const int w = r.values.at(0).raw;
        QCOMPARE(r.values.at(0).value, ((w >> 8) > 0x30 ? w - 65536 : w) / 100.0);
    }
    QCOMPARE(int(repeats.size() - repeats.count(0)), repeated);
}

void TestArchiveImport::refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty") << QByteArray() << "文件是空的";
    QTest::newRow("binary") << QByteArray("SQLite format 3\0\x10\0", 19) << "不是文本文件";
    QTest::newRow("not UTF-8") << QByteArray("\"\xB2\xE2\xCA\xD4\"\r\n") << "不是 UTF-8";
    QTest::newRow("settings file") << QByteArray("3,2,1\r\n") << "不是本程序写的";
    QTest::newRow("a bare data text") << QByteArray(" 5B 5D 19 03 07 14 05 00 09 29") << "不是本程序写的";
    QTest::newRow("page.txt without records") << QByteArray("\" 01 03 02\"\r\n\"\"\r\n") << "没有可读的记录";
    QTest::newRow("CSV header only") << kBom + "时间,土壤水分 (%)\r\n" << "没有可读的记录";
    QTest::newRow("another workbook")
        << Book({{QStringLiteral("2019年03月07日14时05分00秒 "), Num(23.45)}}, QStringLiteral("Sales")) << "不是本程序导出的";
    QTest::newRow("a zip that is no workbook") << QByteArray("PK\x03\x04\x14\0\0\0", 8) << "不是本程序能读的工作簿";
}

void TestArchiveImport::refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    QString why;
    QVERIFY(!archive::ImportFromBytes(bytes, 1, &why));
    QVERIFY2(why.contains(said), qPrintable(why));
}

// The words the processing's value rule gives each value back, worked out
// by hand: a high byte above 0x30 is negative.
void TestArchiveImport::rawOfValue_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("raw");  // -1: none
    QTest::newRow("23.45") << 23.45 << 0x0929;
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("largest positive") << 125.43 << 0x30FF;
    QTest::newRow("one past it") << 125.44 << -1;
    QTest::newRow("-0.01") << -0.01 << 0xFFFF;
    QTest::newRow("-2.00") << -2.0 << 0xFF38;
    QTest::newRow("most negative") << -529.92 << 0x3100;
    QTest::newRow("one past it, negative") << -529.93 << -1;
    QTest::newRow("a third of a hundredth") << 1.003 << -1;
}

void TestArchiveImport::rawOfValue() {
    QFETCH(double, value);
    QFETCH(int, raw);
    QCOMPARE(archive::RawOfValue(value).value_or(-1), raw);
}

// A CSV's times keep the offsets the file gives (the hour the clocks go
// back twice, told apart by them); the time without one takes the zone's.
void TestArchiveImport::csvOffsets() {
    QTemporaryDir dir;
    const QByteArray csv = kBom + "时间,土壤水分 (%)\r\n2024-10-27T02:30:00+02:00,1.00\r\n2024-10-27T02:30:00+01:00,1.00\r\n"
                                  "2024-10-27T02:30:00,1.00\r\n2024-01-15T12:00:00,2.00\r\n";
    QString why;
    const auto f = archive::ImportFromBytes(csv, 1, &why);
    QVERIFY2(f, qPrintable(why));
    archive::Archive a;
    const QString path = dir.filePath(QStringLiteral("a.sqlite"));
    QVERIFY2(a.open(path, &why), qPrintable(why));
    archive::RecorderInfo info;
    info.name = QStringLiteral("北坡");
    archive::DownloadFacts facts;
    facts.outcome = QStringLiteral("导入：x.csv");
    const auto r = a.writeImported(info, facts, f->records, &why, QTimeZone("Europe/Berlin"));
    QVERIFY2(r, qPrintable(why));
    QCOMPARE(r->added, 4);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT local_time, repeat_no, utc_time, utc_offset, time_flag FROM records ORDER BY local_time, repeat_no")));
    QList<QStringList> rows;
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString()};
    QCOMPARE(rows, (QList<QStringList>{
                       {u"2024-01-15T12:00:00"_qs, u"0"_qs, u"2024-01-15T11:00:00Z"_qs, u"3600"_qs, u""_qs},
                       {u"2024-10-27T02:30:00"_qs, u"0"_qs, u"2024-10-27T00:30:00Z"_qs, u"7200"_qs, u""_qs},
                       {u"2024-10-27T02:30:00"_qs, u"1"_qs, u"2024-10-27T01:30:00Z"_qs, u"3600"_qs, u""_qs},
                       {u"2024-10-27T02:30:00"_qs, u"2"_qs, u"2024-10-27T00:30:00Z"_qs, u"7200"_qs, u"ambiguous"_qs},
                   }));
    q.finish();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

// An import under a recorder the archive knows leaves its port, baud rate
// and point types as a download left them, and its records get their units.
void TestArchiveImport::knownRecorder() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.sqlite"));
    archive::Archive a;
    QString why;
    QVERIFY2(a.open(path, &why), qPrintable(why));
    archive::RecorderInfo known;
    known.name = QStringLiteral("东坡");
    known.pointTypes = {0};  // soil temperature, ℃
    known.port = QStringLiteral("COM7");
    known.baud = 38400;
    QVERIFY2(a.write(known, {}, &why), qPrintable(why));
    archive::RecorderInfo imported;
    imported.name = known.name;
    imported.pointTypes = {3};
    imported.baud = 0;
    const auto f = archive::ImportFromBytes("\" 5B 5D 19 03 07 14 05 00 09 29\"\r\n", 1, &why);
    QVERIFY2(f, qPrintable(why));
    archive::DownloadFacts facts;
    facts.bytes = 35;
    QVERIFY2(a.writeImported(imported, facts, f->records, &why), qPrintable(why));
    const auto rows = a.recorders(&why);
    QVERIFY(rows);
    QCOMPARE(rows->size(), 1);
    QCOMPARE(rows->front().port, QStringLiteral("COM7"));
    QCOMPARE(rows->front().baud, 38400);
    QCOMPARE(rows->front().pointTypes, QList<int>{0});
    const auto downloads = a.downloads(known.name, &why);
    QVERIFY(downloads);
    QCOMPARE(downloads->size(), 2);
    QCOMPARE(downloads->back().bytes, 35);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("units"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT unit FROM records")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("℃"));
    q.finish();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("units"));
}

// A folder, a FIFO and a missing file are refused without waiting.
void TestArchiveImport::notAFile() {
    QTemporaryDir dir;
    QString why;
    QVERIFY(!archive::ReadImportFile(dir.path(), 1, &why));
    QVERIFY2(why.contains(QStringLiteral("不是普通文件")), qPrintable(why));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!archive::ReadImportFile(fifo, 1, &why));
    QVERIFY2(why.contains(QStringLiteral("不是普通文件")), qPrintable(why));
    QVERIFY(!archive::ReadImportFile(dir.filePath(QStringLiteral("none.txt")), 1, &why));
    QVERIFY2(why.contains(QStringLiteral("不存在")), qPrintable(why));
}

// The records of a time range given back for the chart and the exports:
// in order of local time, a repeated time after the first, each time the
// recorder's local time with the offset it was archived with (Berlin's:
// +01:00 in winter, +02:00 in summer).
void TestArchiveImport::series_data() {
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QStringList>("rows");  // local time with offset, value
    const QStringList all{u"2024-01-15T12:00:00+01:00 23.45"_qs, u"2024-01-15T12:01:00+01:00 -0.01"_qs,
                          u"2024-01-15T12:01:00+01:00 0.05"_qs, u"2024-07-01T12:00:00+02:00 1"_qs};
    QTest::newRow("everything") << QDateTime() << QDateTime() << all;
    QTest::newRow("from the repeated minute on")
        << QDateTime(QDate(2024, 1, 15), QTime(12, 1)) << QDateTime() << all.mid(1);
    QTest::newRow("up to it, included")
        << QDateTime() << QDateTime(QDate(2024, 1, 15), QTime(12, 1)) << all.mid(0, 3);
    QTest::newRow("a range without records") << QDateTime(QDate(2024, 2, 1), QTime(0, 0)) << QDateTime(QDate(2024, 3, 1), QTime(0, 0))
                                             << QStringList{};
}

void TestArchiveImport::series() {
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QStringList, rows);
    QTemporaryDir dir;
    archive::Archive a;
    QString why;
    QVERIFY2(a.open(dir.filePath(QStringLiteral("a.sqlite")), &why), qPrintable(why));
    const auto f = archive::ImportFromBytes("\" 5B 5D 24 07 01 12 00 00 00 64 5B 5D 24 01 15 12 00 00 09 29\"\r\n"
                                            "\" 5B 5D 24 01 15 12 01 00 FF FF 5B 5D 24 01 15 12 01 00 00 05\"\r\n",
                                            1, &why);
    QVERIFY2(f, qPrintable(why));
    archive::RecorderInfo info;
    info.name = QStringLiteral("北坡");
    QVERIFY2(a.writeImported(info, {}, f->records, &why, QTimeZone("Europe/Berlin")), qPrintable(why));
    const auto s = a.series(info.name, from, to, &why);
    QVERIFY2(s, qPrintable(why));
    QCOMPARE(s->channelCount, 1);
    QStringList got;
    for (const processing::SeriesRow& r : s->rows)
        got << r.time.toString(Qt::ISODate) + u' ' + QString::number(r.values.at(0).value_or(-999));
    QCOMPARE(got, rows);
    QVERIFY(!a.series(QStringLiteral("西坡"), from, to, &why));
    QVERIFY2(why.contains(QStringLiteral("西坡")), qPrintable(why));
}

QTEST_GUILESS_MAIN(TestArchiveImport)
#include "tst_archiveimport.moc"

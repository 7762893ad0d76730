// The CSV file of "导出CSV", read back with Python's csv module, and the
// file writing it goes through. The test runs under TZ=Asia/Shanghai: each
// time carries +08:00.
#include "exportjobs.h"
#include "openpyxlreader.h"
#include "recordseries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace processing;

namespace {

// One record as the data source holds it: the mark 5B 5D, then date, time and values in hex. The
// leading space parts it from the record before, so records can be joined with a plain +.
QString Rec(const char* bytes) { return QStringLiteral(" 5B 5D ") + QString::fromLatin1(bytes); }

// The file as Python's csv module reads it (the byte-order mark dropped by
// utf-8-sig): the header, then each row with its number cells as floats
// and its empty cells as null.
QJsonArray ReadBack(const QString& path) {
    // The file is opened with newline='' so that the csv module sees the line ends itself. float()
    // raises on a cell that is neither empty nor a number.
    static const QString script = QStringLiteral(R"(
import sys, csv, json
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    rows = list(csv.reader(f))
out = [rows[0]] + [[r[0]] + [float(c) if c != '' else None for c in r[1:]] for r in rows[1:]]
sys.stdout.write(json.dumps(out, ensure_ascii=False))
)");
    // Output that is not JSON parses to a null document, whose array is empty, so a failed script
    // shows up as a mismatch in the caller.
    return QJsonDocument::fromJson(openpyxlreader::Run(script, {path})).array();
}

QJsonArray Row(const QString& time, const QList<QJsonValue>& values) {
    QJsonArray r{time};
    for (const QJsonValue& v : values) r.append(v);
    return r;
}

}  // namespace

// readBack takes a whole export through RunCsvJob, while the other tests call CsvFileName and
// WriteExportFile directly. Whatever writes does so in a temporary directory of its own.
class TstCsvExport : public QObject {
    Q_OBJECT
private slots:
    void readBack_data();
    void readBack();
    void fileName();
    void replacesWhole();
    void refusedWrites();
};

// A value is two bytes read as hundredths: 09 29 is 0x0929 = 2345, so 23.45. Up to 30 FF (125.43)
// it is positive; from 31 00 on 65536 is taken off, 12544 - 65536 = -52992, so -529.92. 0D0D in
// place of a high byte leaves that cell empty. XX empties its own channel and those after it, even
// where their bytes are 00 00.
void TstCsvExport::readBack_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("limit");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QJsonArray>("expected");
    const QJsonValue gap = QJsonValue::Null;

    // Five records with a limit of 4: the last, 00 01, must not reach the file.
    QTest::newRow("one channel")
        << Rec("19 03 07 14 05 00 09 29") + Rec("19 03 07 14 06 00 FF 38") + Rec("19 03 07 14 07 00 0D0D 00") +
               Rec("19 03 07 14 08 00 30 FF") + Rec("19 03 07 14 09 00 00 01")
        << 4.0 << 1 << QStringList{u"土壤水分 (%)"_qs}
        << QJsonArray{QJsonArray{u"时间"_qs, u"土壤水分 (%)"_qs}, Row(u"2019-03-07T14:05:00+08:00"_qs, {23.45}),
                      Row(u"2019-03-07T14:06:00+08:00"_qs, {-2.0}), Row(u"2019-03-07T14:07:00+08:00"_qs, {gap}),
                      Row(u"2019-03-07T14:08:00+08:00"_qs, {125.43})};
    // A title holding a comma and a quote stays one cell.
    QTest::newRow("eight channels")
        << Rec("26 12 31 23 59 59 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08") +
               Rec("27 01 01 00 00 00 31 00 FF FF 0D0D 00 00 00 00 64 XX 00 00 00 00 00")
        << 0.0 << 8
        << QStringList{u"土壤温度 (℃)"_qs, u"a,\"b\""_qs, u"通道 3"_qs, u"通道 4"_qs, u"通道 5"_qs, u"通道 6"_qs,
                       u"通道 7"_qs, u"通道 8"_qs}
        << QJsonArray{QJsonArray{u"时间"_qs, u"土壤温度 (℃)"_qs, u"a,\"b\""_qs, u"通道 3"_qs, u"通道 4"_qs, u"通道 5"_qs,
                                 u"通道 6"_qs, u"通道 7"_qs, u"通道 8"_qs},
                      Row(u"2026-12-31T23:59:59+08:00"_qs, {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08}),
                      Row(u"2027-01-01T00:00:00+08:00"_qs, {-529.92, -0.01, gap, 0.0, 1.0, gap, gap, gap})};
}

void TstCsvExport::readBack() {
    QFETCH(QString, text);
    QFETCH(double, limit);
    QFETCH(int, channels);
    QFETCH(QStringList, titles);
    QFETCH(QJsonArray, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("3-7-14-5.csv"));
    const CsvOutcome out = RunCsvJob({text, limit, channels, titles, path});
    QVERIFY2(out.ok, qPrintable(out.why));
    // The expected array starts with the header, which is not counted as a row.
    QCOMPARE(out.rows, int(expected.size()) - 1);

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));  // spreadsheet programs then read the Chinese
    // Every line ends in CR LF, the last one too, so there are as many as lines with the header.
    QCOMPARE(bytes.count("\r\n"), int(expected.size()));
    QCOMPARE(ReadBack(path), expected);
}

// Month, day, hour and minute without leading zeros. The seconds are dropped, not rounded, so
// 14:05:59 still belongs to minute 5.
void TstCsvExport::fileName() {
    QCOMPARE(CsvFileName(QDateTime(QDate(2019, 3, 7), QTime(14, 5, 59))), u"3-7-14-5.csv"_qs);
    QCOMPARE(CsvFileName(QDateTime(QDate(2026, 12, 31), QTime(0, 0))), u"12-31-0-0.csv"_qs);
}

// The second content is far shorter than the first: writing over the old bytes without truncating
// would leave a tail of x. The listing at the end includes hidden files, so a leftover with a dot
// name is seen too.
void TstCsvExport::replacesWhole() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    QVERIFY(WriteExportFile(path, QByteArray(5000, 'x')));
    QVERIFY(WriteExportFile(path, "short\r\n"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("short\r\n"));
    // Nothing of the temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"a.csv"_qs});
}

// Two targets that cannot be written: a name taken by a directory, and a file in a folder that
// does not exist. Both must return false with a reason, and neither may remove or create anything.
void TstCsvExport::refusedWrites() {
    QTemporaryDir dir;
    QString why;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.csv")));
    QVERIFY(!WriteExportFile(dir.filePath(QStringLiteral("taken.csv")), "x", &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken.csv"))).isDir());
    // Emptied so that the second check cannot pass on the first refusal's text.
    why.clear();
    QVERIFY(!WriteExportFile(dir.filePath(QStringLiteral("missing/a.csv")), "x", &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

QTEST_GUILESS_MAIN(TstCsvExport)
#include "tst_csvexport.moc"

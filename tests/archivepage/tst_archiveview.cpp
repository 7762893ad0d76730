// What the page "归档" makes of the archive's rows, without a widget: the
// times of a download in local time and UTC, the read modes in words, the
// recorders' last downloads, the span of a recorder and the range check,
// the workbook of a series, and the free file name of an export.
#include "archiveview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using archivepage::TextTable;

// A test table stores its cells through Qt's metatype system, which these two list types are
// declared to here. The macro specialises a Qt template, so it has to stand outside any namespace
// and ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(QList<archive::DownloadRow>)
Q_DECLARE_METATYPE(QList<archive::RecorderRow>)

namespace {

// Start and end get the same instant, so a test may read either column. With the default offset of
// 0 the local time reads the same as the UTC one.
archive::DownloadRow Download(qint64 id, const QString& recorder, const QString& ended, int offset = 0) {
    archive::DownloadRow d;
    d.id = id;
    d.recorder = recorder;
    d.startedUtc = ended;
    d.endedUtc = ended;
    d.utcOffsetS = offset;
    return d;
}

// Empty first and last stand for a recorder without records; station and channels are set to 1
// only to fill the row.
archive::RecorderRow Recorder(const QString& name, const QString& first = {}, const QString& last = {}) {
    archive::RecorderRow r;
    r.name = name;
    r.station = 1;
    r.channels = 1;
    r.first = first;
    r.last = last;
    return r;
}

}  // namespace

// Each slot hands plain values to one archivepage function and compares what comes back, so no
// window and no archive file is needed. Where a slot has a _data partner, Qt Test runs it once per
// row of that table, and the column names must match the QFETCH names exactly.
class TestArchiveView : public QObject {
    Q_OBJECT
private slots:
    void shownLocalTime_data() {
        QTest::addColumn<QString>("archived");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a local time") << "2024-05-01T10:00:00" << "2024-05-01 10:00:00";
        QTest::newRow("midnight") << "2024-12-31T00:00:00" << "2024-12-31 00:00:00";
        // The shape is right but the date does not exist, so the text has to come back unchanged,
        // not moved to a neighbouring day.
        QTest::newRow("no such day, as it is") << "2024-02-30T10:00:00" << "2024-02-30T10:00:00";
        QTest::newRow("no time, as it is") << "garbled" << "garbled";
        QTest::newRow("empty") << "" << "";
    }
    void shownLocalTime() {
        QFETCH(QString, archived);
        QFETCH(QString, shown);
        QCOMPARE(archivepage::ShownLocalTime(archived), shown);
    }

    void downloadTimes_data() {
        QTest::addColumn<QString>("utc");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("shownUtc");
        QTest::newRow("Berlin in winter") << "2024-11-01T09:00:00Z" << 3600 << "2024-11-01 10:00:00" << "2024-11-01 09:00:00";
        // 16:30 and 8 hours make 24:30, which is 00:30 on the 8th.
        QTest::newRow("China, into the next day") << "2019-03-07T16:30:00Z" << 8 * 3600 << "2019-03-08 00:30:00"
                                                  << "2019-03-07 16:30:00";
        // 01:30 less 3 hours is 22:30 of the day before, so day, month and year all change.
        QTest::newRow("west of UTC, back into the old year") << "2025-01-01T01:30:00Z" << -3 * 3600 << "2024-12-31 22:30:00"
                                                             << "2025-01-01 01:30:00";
        QTest::newRow("half an hour") << "2024-06-01T00:00:00Z" << 5 * 3600 + 1800 << "2024-06-01 05:30:00"
                                      << "2024-06-01 00:00:00";
        // Without the Z the text is not taken as UTC: both results keep it as written and the hour
        // of offset is not added.
        QTest::newRow("no Z, as it is") << "2024-11-01T09:00:00" << 3600 << "2024-11-01T09:00:00" << "2024-11-01T09:00:00";
        QTest::newRow("garbled, as it is") << "yesterday" << 0 << "yesterday" << "yesterday";
    }
    void downloadTimes() {
        QFETCH(QString, utc);
        QFETCH(int, offset);
        QFETCH(QString, local);
        QFETCH(QString, shownUtc);
        // The local time has to come from the offset passed in. The rows range from -3 to +8
        // hours, so the zone of the PC running the test could not satisfy them all.
        const archivepage::DownloadTime t = archivepage::DownloadTimes(utc, offset);
        QCOMPARE(t.local, local);
        QCOMPARE(t.utc, shownUtc);
    }

    void readMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<QString>("words");
        QTest::newRow("whole") << "whole" << qint64(0) << "全部";
        // The byte position shows up in the words of this mode alone; the other rows pass 0 and
        // expect no number.
        QTest::newRow("only the new records") << "new" << qint64(12340) << "新记录（自第 12340 字节）";
        QTest::newRow("a fresh start") << "fresh" << qint64(0) << "全部（重新开始）";
        QTest::newRow("unknown, as it is") << "later" << qint64(0) << "later";
    }
    void readMode() {
        QFETCH(QString, mode);
        QFETCH(qint64, from);
        QFETCH(QString, words);
        QCOMPARE(archivepage::ReadModeText(mode, from), words);
    }

    // The last download of each recorder is the one made last (the highest
    // id), in the PC's local time of then; a recorder never downloaded has none.
    void recordersLastDownload_data() {
        QTest::addColumn<QList<archive::RecorderRow>>("recorders");
        QTest::addColumn<QList<archive::DownloadRow>>("downloads");
        QTest::addColumn<QStringList>("last");  // one per recorder, in order
        const auto a = Recorder(QStringLiteral("北坡 3 号")), b = Recorder(QStringLiteral("COM4-1"));
        QTest::newRow("none downloaded") << QList{a, b} << QList<archive::DownloadRow>{} << QStringList{"", ""};
        // The downloads of a (1 and 3) enclose the one of b (2), so each must be matched by
        // recorder name. With an offset of 3600, 08:00 UTC is shown as 09:00.
        QTest::newRow("interleaved")
            << QList{a, b}
            << QList{Download(1, a.name, "2024-05-01T08:00:00Z", 3600), Download(2, b.name, "2024-05-02T08:00:00Z", 3600),
                     Download(3, a.name, "2024-05-03T08:00:00Z", 3600)}
            << QStringList{"2024-05-03 09:00:00", "2024-05-02 09:00:00"};
        // Listed out of order: still the one made last, not the latest time.
        QTest::newRow("the last made, not the latest time")
            << QList{a}
            << QList{Download(7, a.name, "2024-05-01T08:00:00Z"), Download(5, a.name, "2024-06-01T08:00:00Z")}
            << QStringList{"2024-05-01 08:00:00"};
        // A download of b must not fill the cell of a.
        QTest::newRow("another recorder's only") << QList{a} << QList{Download(1, b.name, "2024-05-01T08:00:00Z")}
                                                 << QStringList{""};
    }
    void recordersLastDownload() {
        QFETCH(QList<archive::RecorderRow>, recorders);
        QFETCH(QList<archive::DownloadRow>, downloads);
        QFETCH(QStringList, last);
        const TextTable t = archivepage::RecorderTable(recorders, downloads);
        QCOMPARE(t.rows.size(), recorders.size());
        // Found by its title, so the column may move within the table.
        const int column = int(t.headers.indexOf(QStringLiteral("最后下载")));
        // Needed before the loop: value(-1) gives an empty string, and rows expecting no download
        // would then pass without the column.
        QVERIFY(column >= 0);
        for (qsizetype i = 0; i < recorders.size(); ++i) {
            QCOMPARE(t.rows[i].value(0), recorders[i].name);
            QCOMPARE(t.rows[i].value(column), last[i]);
        }
    }

    // The newest download first.
    void downloadsNewestFirst() {
        // Handed over oldest first, so the table has to turn the order round.
        const TextTable t = archivepage::DownloadTable(
            {Download(1, "a", "2024-05-01T08:00:00Z"), Download(2, "a", "2024-05-02T08:00:00Z")});
        QCOMPARE(t.rows.size(), 2);
        QCOMPARE(t.rows[0].value(0), QStringLiteral("2024-05-02 08:00:00"));
        QCOMPARE(t.rows[1].value(0), QStringLiteral("2024-05-01 08:00:00"));
    }

    void span_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QDateTime>("from");  // invalid: no span
        QTest::addColumn<QDateTime>("to");
        QTest::newRow("records") << "2024-05-01T10:00:00" << "2024-05-03T23:59:00" << QDateTime(QDate(2024, 5, 1), QTime(10, 0))
                                 << QDateTime(QDate(2024, 5, 3), QTime(23, 59));
        QTest::newRow("one record") << "2024-05-01T10:00:00" << "2024-05-01T10:00:00"
                                    << QDateTime(QDate(2024, 5, 1), QTime(10, 0)) << QDateTime(QDate(2024, 5, 1), QTime(10, 0));
        QTest::newRow("no record") << "" << "" << QDateTime() << QDateTime();
    }
    void span() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        const auto s = archivepage::RecorderSpan(Recorder(QStringLiteral("r"), first, last));
        // An invalid "from" in the row means that no span is expected.
        QCOMPARE(s.has_value(), from.isValid());
        if (!s) return;
        QCOMPARE(s->from, from);
        QCOMPARE(s->to, to);
    }

    void range_data() {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<bool>("usable");
        const QDateTime t(QDate(2024, 5, 1), QTime(10, 0));
        QTest::newRow("forward") << t << t.addSecs(60) << true;
        // Equal ends are a usable range, one that can hold a single record; the next row is one
        // second past that limit.
        QTest::newRow("one instant") << t << t << true;
        QTest::newRow("backwards") << t.addSecs(1) << t << false;
        QTest::newRow("no start") << QDateTime() << t << false;
    }
    void range() {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(bool, usable);
        const auto problem = archivepage::RangeProblem(from, to);
        QCOMPARE(!problem.has_value(), usable);
        // The result is either nothing, for a usable range, or a text that says what is wrong.
        if (problem) QVERIFY(!problem->isEmpty());
    }

    // Each record on row n + 2 as the workbook export lays it out: its
    // stamp as the recorder's records spell it and a space, each value as a
    // number; a value missing leaves its cell empty.
    void seriesWorkbook() {
        processing::RecordSeries s;
        s.channelCount = 2;
        processing::SeriesRow r1;
        // The fixed offset of +08:00 keeps the expected stamps independent of the PC's own zone.
        r1.time = QDateTime(QDate(2019, 3, 7), QTime(14, 5, 0), Qt::OffsetFromUTC, 8 * 3600);
        r1.values = {23.45, 5.3};
        processing::SeriesRow r2;
        r2.time = QDateTime(QDate(2019, 3, 7), QTime(14, 6, 9), Qt::OffsetFromUTC, 8 * 3600);
        // The gap is in the first channel on purpose: -0.01 must stay in column 3 and not move up
        // into column 2.
        r2.values = {std::nullopt, -0.01};
        s.rows = {r1, r2};
        const processing::Workbook book = archivepage::SeriesWorkbook(s, QStringLiteral("3-7-14-5"));
        QCOMPARE(book.sheets.size(), size_t(1));
        const processing::Sheet& sheet = book.sheets.front();
        QCOMPARE(sheet.name(), QStringLiteral("3-7-14-5"));
        QCOMPARE(sheet.text(2, 1), QStringLiteral("日期"));
        QCOMPARE(sheet.text(3, 1), QStringLiteral("2019年03月07日14时05分00秒 "));
        QCOMPARE(sheet.text(4, 1), QStringLiteral("2019年03月07日14时06分09秒 "));
        // Tells three cases apart: no cell gives nullopt, a number gives its value, and a cell of
        // another kind gives -1e9, which no comparison below expects. A number written as text
        // therefore fails.
        auto number = [&](int row, int column) -> std::optional<double> {
            const processing::Cell* c = sheet.cell(row, column);
            if (!c) return std::nullopt;
            if (c->kind != processing::Cell::Kind::Number) return -1e9;
            return c->number;
        };
        QCOMPARE(number(3, 2), std::optional<double>(23.45));
        QCOMPARE(number(3, 3), std::optional<double>(5.3));
        QCOMPARE(number(4, 2), std::optional<double>());
        QCOMPARE(number(4, 3), std::optional<double>(-0.01));
        // Two records end on row 4, so nothing may follow.
        QVERIFY(!sheet.cell(5, 1));
    }

    void freeFilePath_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("free") << QStringList{} << "3-7-14-5.csv";
        // The count starts at 2 and goes before the extension; the next row shows it moving on to
        // 3 when that name is taken too.
        QTest::newRow("taken") << QStringList{"3-7-14-5.csv"} << "3-7-14-5-2.csv";
        QTest::newRow("taken twice") << QStringList{"3-7-14-5.csv", "3-7-14-5-2.csv"} << "3-7-14-5-3.csv";
        QTest::newRow("the other kind does not count") << QStringList{"3-7-14-5.xls"} << "3-7-14-5.csv";
    }
    void freeFilePath() {
        QFETCH(QStringList, present);
        QFETCH(QString, chosen);
        // A new folder for each row, so files made for one row cannot take names in the next.
        QTemporaryDir dir;
        for (const QString& name : present) {
            QFile f(dir.filePath(name));
            // Opening for writing creates the file; it stays empty, as its presence is what
            // matters here.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(archivepage::FreeFilePath(dir.path(), QStringLiteral("3-7-14-5.csv")), QDir(dir.path()).absoluteFilePath(chosen));
    }
};

QTEST_GUILESS_MAIN(TestArchiveView)
#include "tst_archiveview.moc"

// Records as numbers: times, values and gaps, the column titles and the CSV
// with each time's offset from UTC. The test runs under TZ=UTC, so the
// records' wall times are taken as they are; the CSV's zone is given.
#include "recordseries.h"

#include <QTest>

using namespace processing;

namespace {
// The leading space and mark let several records be joined with + and still be split apart by the
// decoder.
QString Rec(const char* bytes) { return QStringLiteral(" 5B 5D ") + QString::fromLatin1(bytes); }
}  // namespace

class TstRecordSeries : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the CSV lines expected for one text. Values here have no padding to two whole
    // digits: the last case of FF FF is -0.01, where the decoded row text says -00.01.
    void series_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("csvLines");  // after the header
        QTest::newRow("one record") << Rec("19 03 07 14 05 00 09 29") << 1
                                    << QStringList{u"2019-03-07T14:05:00+08:00,23.45"_qs};
        QTest::newRow("negative value") << Rec("19 03 07 14 05 00 FF FF") << 1
                                        << QStringList{u"2019-03-07T14:05:00+08:00,-0.01"_qs};
        // The missing second value leaves an empty cell behind its comma, so each line keeps as
        // many columns as the header.
        QTest::newRow("two channels, second missing")
            << Rec("19 03 07 14 05 00 09 29") << 2 << QStringList{u"2019-03-07T14:05:00+08:00,23.45,"_qs};
        // Here a high field of only 0D is a gap, while the decoded row text shows 00.00 for the
        // same bytes.
        QTest::newRow("unreadable value is a gap") << Rec("19 03 07 14 05 00 0D0D 29") << 1
                                                   << QStringList{u"2019-03-07T14:05:00+08:00,"_qs};
        // Month 13 makes no valid time. The time cell stays empty, but the value is still written.
        QTest::newRow("stamp that is no date") << Rec("19 13 07 14 05 00 00 01") << 1 << QStringList{u",0.01"_qs};
        // The record with 0D0A leaves no line at all, not even an empty one. In the other, 0x64 is
        // 100 hundredths, so 1.00.
        QTest::newRow("line break record skipped")
            << Rec("19 03 07 14 05 00 0D0A") + Rec("19 03 07 14 06 00 00 64") << 1
            << QStringList{u"2019-03-07T14:06:00+08:00,1.00"_qs};
        QTest::newRow("eight channels")
            << Rec("26 12 31 23 59 59 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08") << 8
            << QStringList{u"2026-12-31T23:59:59+08:00,0.01,0.02,0.03,0.04,0.05,0.06,0.07,0.08"_qs};
    }
    void series() {
        QFETCH(QString, text);
        QFETCH(int, channels);
        QFETCH(QStringList, csvLines);
        const RecordSeries s = DecodeSeries(text, 0, channels);
        const QByteArray csv = CsvText(s, {}, QTimeZone("Asia/Shanghai"));
        // The text starts with the three bytes of the UTF-8 byte order mark. They are cut off with
        // mid(3) before the lines are compared.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
        // Splitting after the final CR LF gives one empty part. It has to be taken off, or the
        // list would be one longer than the expected lines.
        QCOMPARE(lines.takeLast(), QString());  // the file ends with a line end
        // The header has the time column and one column per channel, so its commas equal the
        // channels, even though no titles are passed in.
        QCOMPARE(lines.takeFirst().count(u','), channels);
        QCOMPARE(lines, csvLines);
    }

    // The offset of each time under a zone's rules: in the hour the clocks
    // skip and in the hour they repeat, the offset before the change.
    void offsets_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("bytes");  // the record's time bytes
        QTest::addColumn<QString>("time");
        QTest::newRow("China") << QByteArray("Asia/Shanghai") << "19 03 07 08 00 00" << "2019-03-07T08:00:00+08:00";
        // UTC is written as +00:00, not as "Z".
        QTest::newRow("UTC") << QByteArray("UTC") << "19 03 07 08 00 00" << "2019-03-07T08:00:00+00:00";
        // The offset has minutes as well as hours, with one sign for both: -03:30 is three and a
        // half hours behind UTC.
        QTest::newRow("Newfoundland, winter") << QByteArray("America/St_Johns") << "24 01 15 12 00 00" << "2024-01-15T12:00:00-03:30";
        QTest::newRow("Newfoundland, summer") << QByteArray("America/St_Johns") << "24 07 01 12 00 00" << "2024-07-01T12:00:00-02:30";
        QTest::newRow("Nepal") << QByteArray("Asia/Kathmandu") << "24 07 01 12 00 00" << "2024-07-01T12:00:00+05:45";
        QTest::newRow("Berlin, winter") << QByteArray("Europe/Berlin") << "24 01 15 12 00 00" << "2024-01-15T12:00:00+01:00";
        QTest::newRow("Berlin, summer") << QByteArray("Europe/Berlin") << "24 07 01 12 00 00" << "2024-07-01T12:00:00+02:00";
        QTest::newRow("Berlin, before the skipped hour") << QByteArray("Europe/Berlin") << "24 03 31 01 59 59" << "2024-03-31T01:59:59+01:00";
        // On this day the clocks go from 02:00 to 03:00, so 02:30 does not exist. The recorded
        // time is written unchanged, with the winter offset.
        QTest::newRow("Berlin, in the skipped hour") << QByteArray("Europe/Berlin") << "24 03 31 02 30 00" << "2024-03-31T02:30:00+01:00";
        QTest::newRow("Berlin, after the skipped hour") << QByteArray("Europe/Berlin") << "24 03 31 03 00 00" << "2024-03-31T03:00:00+02:00";
        // 02:30 comes twice on this day, first at +02:00 and then at +01:00. The record cannot
        // tell which is meant, and the first is taken.
        QTest::newRow("Berlin, in the repeated hour") << QByteArray("Europe/Berlin") << "24 10 27 02 30 00" << "2024-10-27T02:30:00+02:00";
        QTest::newRow("Berlin, after the repeated hour") << QByteArray("Europe/Berlin") << "24 10 27 03 00 00" << "2024-10-27T03:00:00+01:00";
    }
    void offsets() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, bytes);
        QFETCH(QString, time);
        const QTimeZone z(zone);
        // A system without data for this zone fails here, and not with a puzzling offset further
        // down.
        QVERIFY(z.isValid());
        // The added 09 29 gives the 23.45 expected below. The temporary string behind qPrintable
        // lives until the end of the full expression, and Rec has copied it by then.
        const RecordSeries s = DecodeSeries(Rec(qPrintable(bytes + u" 09 29"_qs)), 0, 1);
        const QStringList lines = QString::fromUtf8(CsvText(s, {}, z).mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.value(1), time + u",23.45"_qs);
    }

    void limit() {
        const QString text = Rec("19 03 07 14 05 00 00 01") + Rec("19 03 07 14 06 00 00 02") + Rec("19 03 07 14 07 00 00 03");
        // The second argument limits the records; 0 takes all three. Record numbers start at 1, so
        // the last one is 3.
        QCOMPARE(DecodeSeries(text, 2, 1).rows.size(), size_t(2));
        QCOMPARE(DecodeSeries(text, 0, 1).rows.size(), size_t(3));
        QCOMPARE(DecodeSeries(text, 0, 1).rows.back().record, 3);
    }

    void titles_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("title");
        QTest::newRow("soil temperature") << 0 << u"土壤温度 (℃)"_qs;
        QTest::newRow("light, spaced name") << 4 << u"光 照 度 (LUX)"_qs;
        QTest::newRow("pH has no unit") << 7 << u"酸 碱 度"_qs;
        // An unknown code falls back to the channel's number. The index passed is 2 and counts
        // from 0, which gives 通道 3.
        QTest::newRow("unknown code") << 42 << u"通道 3"_qs;
    }
    void titles() {
        QFETCH(int, code);
        QFETCH(QString, title);
        QCOMPARE(ChannelColumnTitle(code, 2), title);
    }

    void headerQuotesCells() {
        RecordSeries s;
        // A series without rows still gives a header line. The title holds a comma, so it must
        // stand in quotes or it would read as two columns.
        const QByteArray csv = CsvText(s, {u"a,b"_qs});
        QCOMPARE(QString::fromUtf8(csv.mid(3)), u"时间,\"a,b\"\r\n"_qs);
    }
};

QTEST_APPLESS_MAIN(TstRecordSeries)
#include "tst_recordseries.moc"

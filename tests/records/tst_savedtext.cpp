// Saved data taken back into the data source, and the end of a download:
// which files give which text, which are refused; when the address limit
// left records unread; what the note of a download says. Pure logic, by
// tables.
#include "downloadnote.h"
#include "savedtext.h"

#include <QTemporaryDir>
#include <QTest>

using records::DownloadEnd;
using records::Layout;

// Feeds raw bytes, files and ready-made summaries to the functions of namespace records and
// compares the results with tables. Qt Test runs a slot ending in _data first to fill a table,
// then calls the slot of the same name once per row, where QFETCH and QTEST read the columns by
// name; a column's name and type must therefore match in both. The rows follow saved text on its
// way: bytes become text, the text is split into records and stripped of repeats. The address
// limit and the closing note are tested apart from that. No state passes from one row to the next.
class TestSavedText : public QObject {
    Q_OBJECT
private slots:
    void savedText_data();
    void savedText();
    void files_data();
    void files();
    void repeats_data();
    void repeats();
    void recordsLeftBeyond_data();
    void recordsLeftBeyond();
    void note_data();
    void note();
};

// The rows pin two readings of a file. When its non-blank lines are all wrapped in quotes, the
// quotes and line ends go and the insides are joined. Otherwise the text is kept as it is, with
// its quotes and line ends, and quotedLines is -1.
void TestSavedText::savedText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("quotedLines");  // -1: taken as it stands
    QTest::newRow("page.txt of two blocks")
        << QByteArray("\" 5B 5D 25 03\"\r\n\" 5B 5D 25 04\"\r\n") << true << " 5B 5D 25 03 5B 5D 25 04" << 2;
    // The empty pair of quotes adds no text but still counts, hence 3 lines; the blank line in the
    // row after next is not counted, hence 2.
    QTest::newRow("a block that brought nothing") << QByteArray("\" 5B 5D\"\r\n\"\"\r\n\" 01 F4\"\r\n") << true << " 5B 5D 01 F4" << 3;
    QTest::newRow("LF line ends, no last line end") << QByteArray("\" 5B 5D\"\n\" 19\"") << true << " 5B 5D 19" << 2;
    QTest::newRow("empty lines between") << QByteArray("\" 5B\"\r\n\r\n\" 5D\"\r\n") << true << " 5B 5D" << 2;
    QTest::newRow("with a byte order mark") << QByteArray("\xEF\xBB\xBF\" 5B 5D\"\r\n") << true << " 5B 5D" << 1;
    QTest::newRow("data text typed into a file") << QByteArray(" 5B 5D 19 03 07 14 05 00 09 29\r\n") << true
                                                 << " 5B 5D 19 03 07 14 05 00 09 29\r\n" << -1;
    QTest::newRow("a line that is not quoted makes it plain text")
        << QByteArray("\" 5B 5D\"\r\nnote\r\n") << true << "\" 5B 5D\"\r\nnote\r\n" << -1;
    // One entry is broken over two lines: the first opens with a quote but does not close with
    // one. Joining by lines would lose the line break inside the entry, so the text must come back
    // unchanged.
    QTest::newRow("data.txt entries span lines")
        << QString("\"25年03月11日09时15分30秒：05.00  \r\n\"\r\n").toUtf8() << true
        << QString("\"25年03月11日09时15分30秒：05.00  \r\n\"\r\n") << -1;
    QTest::newRow("a quote inside a line") << QByteArray("\"5B\"5D\"\r\n") << true << "\"5B\"5D\"\r\n" << -1;
    // From here on the rows are refused. Their text and quotedLines columns are only fillers, as
    // savedText() returns before it compares them.
    QTest::newRow("empty") << QByteArray() << false << QString() << 0;
    QTest::newRow("only blank lines") << QByteArray("\r\n  \r\n") << false << QString() << 0;
    // These lines are well quoted, but joined they give no text at all, and that is refused just
    // like an empty file.
    QTest::newRow("page.txt of downloads that brought nothing") << QByteArray("\"\"\r\n\"\"\r\n") << false << QString() << 0;
    // The length 16 has to be given: without it QByteArray would stop at the first NUL, after 8
    // bytes, and the row would hold no NUL.
    QTest::newRow("NUL bytes") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << false << QString() << 0;
    QTest::newRow("other control bytes") << QByteArray("5B 5D\x01\x02") << false << QString() << 0;
    QTest::newRow("not UTF-8") << QByteArray("\xC0\xAF 5B 5D") << false << QString() << 0;
    // CA opens a two-byte sequence in UTF-8, but FD cannot continue one, so the bytes fail as
    // UTF-8 and no other encoding is tried.
    QTest::newRow("GBK text") << QByteArray("\xCA\xFD\xBE\xDD") << false << QString() << 0;
}

void TestSavedText::savedText() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, taken);
    QString why;
    const auto saved = records::SavedTextFromBytes(bytes, &why);
    // QCOMPARE leaves the function when it fails, so the reads through saved further down are
    // reached only when there is a value.
    QCOMPARE(bool(saved), taken);
    if (!taken) {
        QVERIFY(!why.isEmpty());
        return;
    }
    QTEST(saved->text, "text");
    QTEST(saved->quotedLines, "quotedLines");
}

void TestSavedText::files_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("taken");
    QTest::newRow("file") << "file" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("directory") << "directory" << false;
    QTest::newRow("larger than the limit") << "large" << false;
}

// Sets up one kind of path per row in a fresh temporary directory. For "missing" neither branch
// runs, so the path names nothing.
void TestSavedText::files() {
    QFETCH(QString, kind);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.txt"));
    if (kind == u"file" || kind == u"large") {
        // The file object lives only in this block. Its destructor flushes and closes it before
        // ReadSavedText opens the same path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\" 5B 5D\"\r\n");
        if (kind == u"large") {
            // The file begins with a good quoted line and is one byte over the limit, the smallest
            // size that must be refused.
            QVERIFY(f.resize(records::kSavedTextMaxBytes + 1));
        }
    } else if (kind == u"directory") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("page.txt")));
    }
    QString why;
    const auto saved = records::ReadSavedText(path, &why);
    QCOMPARE(bool(saved), taken);
    // Holds in both directions: a refusal must give a reason, and a file that is taken must leave
    // the reason empty.
    QCOMPARE(why.isEmpty(), taken);
}

// A piece runs from one 5B 5D mark up to the next. Its first 10 bytes with one channel, or 12 with
// two, are the record that gets compared. Dropping a piece leaves the space in front of its mark,
// which is why several expected texts end in a space.
void TestSavedText::repeats_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("repeated");
    QTest::addColumn<QString>("unique");
    const QString a = QStringLiteral(" 5B 5D 19 03 07 14 05 00 09 29"), b = QStringLiteral(" 5B 5D 19 03 07 14 06 00 FF 38");
    QTest::newRow("one download") << a + b << 1 << 2 << 0 << a + b;
    // page.txt appended to by three downloads of the same two records.
    QTest::newRow("three downloads") << a + b + a + b + a + b << 1 << 6 << 4 << a + b + u' ';
    QTest::newRow("a record again later, another between") << a + b + a << 1 << 3 << 1 << a + b + u' ';
    QTest::newRow("the same time, another value") << a + QStringLiteral(" 5B 5D 19 03 07 14 05 00 09 30") << 1 << 2 << 0
                                                  << a + QStringLiteral(" 5B 5D 19 03 07 14 05 00 09 30");
    // The page loop's last block runs on past the last record.
    QTest::newRow("the same ten bytes, more after them") << a + QStringLiteral(" FF FF") + a << 1 << 2 << 1
                                                         << a + QStringLiteral(" FF FF ");
    QTest::newRow("two spaces inside") << a + QStringLiteral(" 5B 5D 19 03  07 14 05 00 09 29") << 1 << 2 << 1 << a + u' ';
    // Two equal pieces of 4 bytes fall short of the 10 a record needs. They are neither counted
    // nor removed, and the text stays whole.
    QTest::newRow("pieces too short are no records") << QStringLiteral(" 5B 5D 19 03 5B 5D 19 03") << 1 << 0 << 0
                                                     << QStringLiteral(" 5B 5D 19 03 5B 5D 19 03");
    // With one channel these would be repeats, as the first ten bytes agree. With two the record
    // is 12 bytes long, and 02 against 03 keeps them apart.
    QTest::newRow("two channels: the second value differs") << a + QStringLiteral(" 01 02") + a + QStringLiteral(" 01 03") << 2 << 2
                                                            << 0 << a + QStringLiteral(" 01 02") + a + QStringLiteral(" 01 03");
    QTest::newRow("two channels, the same") << a + QStringLiteral(" 01 02") + a + QStringLiteral(" 01 02") << 2 << 2 << 1
                                            << a + QStringLiteral(" 01 02 ");
    // Without a mark the result is an empty text, not the input handed back.
    QTest::newRow("no mark at all") << QStringLiteral("root:x:0:0:root:/root:/bin/bash\n") << 1 << 0 << 0 << QString();
}

void TestSavedText::repeats() {
    QFETCH(QString, text);
    QFETCH(int, channels);
    const records::RecordRepeats r = records::CountRecordRepeats(text, channels);
    QTEST(r.records, "records");
    QTEST(r.repeated, "repeated");
    QTEST(records::WithoutRepeatedRecords(text, channels), "unique");
}

// A block is 200 bytes, so 328 blocks hold 65600. At 10 bytes a record 6560 records fit exactly
// and 6561 need 65610, so some are left. With two channels a record takes 12: 5466 need 65592 and
// fit, 5467 need 65604 and do not.
void TestSavedText::recordsLeftBeyond_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<qint64>("firstUnread");
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("left");
    // Blocks 0 .. 327 end at byte 65 599: all the memory the addresses reach.
    QTest::newRow("full memory, 6553 records") << 1 << qint64(328) << "6553" << false;
    QTest::newRow("6560 records fill the blocks read") << 1 << qint64(328) << "6560" << false;
    QTest::newRow("6561 records") << 1 << qint64(328) << "6561" << true;
    QTest::newRow("count 32767") << 1 << qint64(328) << "32767" << true;
    // The count arrives as text. Zero, an empty text or letters give no number of records to miss,
    // so the answer is false.
    QTest::newRow("count 0") << 1 << qint64(328) << "0" << false;
    QTest::newRow("count empty") << 1 << qint64(328) << "" << false;
    QTest::newRow("count letters") << 1 << qint64(328) << "abc" << false;
    QTest::newRow("count 6561.9") << 1 << qint64(328) << "6561.9" << true;
    QTest::newRow("two channels, 5466 records of 12 bytes") << 2 << qint64(328) << "5466" << false;
    QTest::newRow("two channels, 5467 records") << 2 << qint64(328) << "5467" << true;
}

void TestSavedText::recordsLeftBeyond() {
    QFETCH(int, channels);
    QFETCH(qint64, firstUnread);
    QFETCH(QString, count);
    QTEST(records::RecordsLeftBeyond(firstUnread, count, Layout{channels}), "left");
}

void TestSavedText::note_data() {
    QTest::addColumn<records::DownloadSummary>("summary");
    QTest::addColumn<QStringList>("parts");
    using S = records::DownloadSummary;
    // The bool picks the unit, true for blocks (块) and false for records (条记录). The time is in
    // milliseconds and shown with one decimal, 3300 as 3.3. The last value is the first unread
    // block, -1 when there is none to name.
    QTest::newRow("page loop done") << S{QStringLiteral("按页读取所有记录"), true, 3, 600, 3300, DownloadEnd::Completed, -1}
                                    << QStringList{"按页读取所有记录", "完成", "3 块", "600 字节", "3.3 秒"};
    QTest::newRow("stopped") << S{QStringLiteral("按页读取所有记录"), true, 5, 1000, 5512, DownloadEnd::Stopped, -1}
                             << QStringList{"已停止", "5 块", "1000 字节", "5.5 秒"};
    QTest::newRow("unplugged") << S{QStringLiteral("一键读取所有记录"), true, 2, 400, 2900, DownloadEnd::PortLost, -1}
                               << QStringList{"串口断开", "2 块", "400 字节"};
    QTest::newRow("records") << S{QStringLiteral("按条读取所有记录"), false, 3, 30, 1500, DownloadEnd::Completed, -1}
                             << QStringList{"完成", "3 条记录", "30 字节", "1.5 秒"};
    // Reaching the address limit still reads as 完成, but the note must add the limit and the block
    // from which data was not read.
    QTest::newRow("address limit") << S{QStringLiteral("按页读取所有记录"), true, 328, 65600, 360000, DownloadEnd::AddressLimit, 328}
                                   << QStringList{"完成", "328 块", "65535", "第 328 块起"};
}

void TestSavedText::note() {
    QFETCH(records::DownloadSummary, summary);
    QFETCH(QStringList, parts);
    const QString note = records::DownloadNote(summary);
    // Parts are looked up as substrings, so wording and order around them may change freely; on
    // failure the whole note is printed with the part it lacks.
    for (const QString& p : parts) QVERIFY2(note.contains(p), qPrintable(note + QStringLiteral(" lacks ") + p));
    if (summary.end != DownloadEnd::AddressLimit) QVERIFY(!note.contains(QStringLiteral("65535")));
    // After the outcome line's words on the replies: how it ended first, no name.
    const QString ending = records::DownloadEnding(summary);
    QVERIFY2(ending.startsWith(records::EndWord(summary.end)) && !ending.contains(summary.what), qPrintable(ending));
    QVERIFY(ending.contains(QStringLiteral("%1 字节").arg(summary.bytes)));
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestSavedText)
#include "tst_savedtext.moc"

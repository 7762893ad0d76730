// The command-line program km4706, run as a process against the simulated
// recorder on a pseudo-terminal at 38400 baud: each subcommand in text and
// JSON, the download into every format (read back with Python's csv module
// and openpyxl), date ranges, decode of a saved page.txt, the clock written
// and read back, bad arguments, a missing device, lost replies, an unplugged
// adapter and Ctrl-C.
#include "clitest.h"
#include "openpyxlreader.h"
#include "recorder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using Frames = QList<QByteArray>;

using namespace clitest;

namespace {

// Lets the expected frames below be written as spaced hex pairs. The blanks are taken out first,
// so "01 03 00 1C" becomes the four bytes 01, 03, 00 and 1C. The two CRC bytes at the end of a
// frame are part of the literal, so a changed frame needs its CRC worked out anew.
QByteArray Hex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

// Copies the vector into a byte array that QCOMPARE can compare and print. The length is passed
// explicitly because frames hold zero bytes, which would otherwise end the text early.
QByteArray Bytes(const std::vector<uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size())); }


// One stored record as the test reads it out of the recorder's memory: the
// BCD bytes spell the digits, the value is a word whose high byte above
// 0x30 makes it negative, in hundredths.
struct Rec {
    // Two spellings of one time: iso as in the JSON output (2019-03-07T14:05:00), stamp as in the
    // text and workbook output (2019年03月07日14时05分00秒).
    QString iso, stamp;
    // The same time as a value, in local time because iso carries no offset. downloadRange formats
    // it into the --from and --to arguments.
    QDateTime time;
    // Kept as a whole number, so 23.45 is 2345 and the rounding is left to the two functions
    // below.
    int hundredths = 0;
    // The CSV's spelling, without padding: 523 gives "5.23".
    QString value() const { return QString::asprintf("%.2f", hundredths / 100.0); }
    // The spelling of the text rows, padded with zeros to five characters: 523 gives "05.23" where
    // value() gives "5.23".
    QString rowValue() const { return QString::asprintf("%05.2f", hundredths / 100.0); }
    // The time in the CSV: with its offset from UTC, China's (the test runs
    // under TZ=Asia/Shanghai, a zone without DST).
    QString csvTime() const { return iso + QStringLiteral("+08:00"); }
};

// Decodes the ten bytes that begin at `at`. The two mark bytes are skipped without a check, and
// the caller must make sure that at + 9 is still inside `m`. For 5B 5D 19 03 07 14 05 00 09 29 the
// time is 2019-03-07T14:05:00 and the word 0x0929, 2345 hundredths or 23.45. The decoding is done
// here on its own, so that the program's output is compared with a second reading of the same
// memory.
Rec RecordFrom(const std::vector<uint8_t>& m, size_t at) {
    Rec r;
    // Printing a BCD byte in hex already gives its decimal digits, 0x19 as "19", so no conversion
    // to a number is needed.
    const QString y = Two(m[at + 2]), mo = Two(m[at + 3]), d = Two(m[at + 4]), h = Two(m[at + 5]), mi = Two(m[at + 6]),
                  s = Two(m[at + 7]);
    // The record stores two digits of the year, and the century is always taken as 20.
    r.iso = QStringLiteral("20%1-%2-%3T%4:%5:%6").arg(y, mo, d, h, mi, s);
    r.stamp = QStringLiteral("20%1年%2月%3日%4时%5分%6秒").arg(y, mo, d, h, mi, s);
    r.time = QDateTime::fromString(r.iso, Qt::ISODate);
    int word = m[at + 8] * 256 + m[at + 9];
    // The limit is on the high byte, not on the usual sign bit. 0x30FF stays positive at 12543,
    // while 0x3100 is 12544 - 65536 = -52992, or -529.92. 0xFF38 is 65336 - 65536 = -200, or
    // -2.00. The rows of decode_data expect the same numbers from the program.
    if (m[at + 8] > 0x30) word -= 65536;
    r.hundredths = word;
    return r;
}

// "key:   value" lines of the text output.
QMap<QString, QString> TextFields(const QByteArray& out) {
    // A key that comes twice keeps its last value, and a key that is missing reads as an empty
    // string, so the comparison in the test fails on it.
    QMap<QString, QString> m;
    for (const QByteArray& line : Lines(out)) {
        const QString s = QString::fromUtf8(line);
        // The split is at the first colon, so a value that holds colons itself, such as the
        // clock's 14:05:00, stays whole. Lines without a colon, or with one at the very start, are
        // passed over.
        const int colon = s.indexOf(u':');
        if (colon > 0) m[s.left(colon).trimmed()] = s.mid(colon + 1).trimmed();
    }
    return m;
}

// A CSV file as Python's csv module reads it (the byte-order mark taken off).
QJsonArray CsvRows(const QString& path) {
    // newline='' hands the line ends to the csv reader as they stand in the file, and utf-8-sig
    // accepts the file with or without the mark. A different reader than the program's own writer
    // shows that other software can read the file.
    static const QString script = QStringLiteral(R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    sys.stdout.write(json.dumps(list(csv.reader(f)), ensure_ascii=False))
)");
    // Output that is not a JSON array turns into an empty array here, so a failure of the script
    // shows up as a wrong row count in the calling test.
    return QJsonDocument::fromJson(openpyxlreader::Run(script, {path})).array();
}

// Creates the file or replaces what it held. The QFile closes at the end of the function, so the
// bytes are on the file before a program is started to read it. A failed QVERIFY here returns from
// this helper, and the failure is recorded for the test that called it.
void WriteText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot named like a test with _data behind it fills
// the rows that the test fetches with QFETCH. init() and cleanup() run around each row, so each
// begins with a new folder, a new ModSet.set and a new recorder with 25 records. Most tests run
// the program through run(), then compare its exit code, both outputs, the files in the folder and
// the frames the recorder received.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void info();
    void clockRead_data();
    void clockRead();
    void clockSet();
    void clockSetNowReadsZero_data();
    void clockSetNowReadsZero();
    void interval_data();
    void interval();
    void intervalNotKept();
    void echoIsNotAConfirmation_data();
    void echoIsNotAConfirmation();
    void download_data();
    void download();
    void emptyRecorder();
    void downloadRange_data();
    void downloadRange();
    void downloadFrames_data();
    void downloadFrames();
    void lostReplies_data();
    void lostReplies();
    void damagedException_data();
    void damagedException();
    void cutShort_data();
    void cutShort();
    void interruptedExchange_data();
    void interruptedExchange();
    void partialNotWritable_data();
    void partialNotWritable();
    void live_data();
    void live();
    void liveUntilCtrlC();
    void ports_data();
    void ports();
    void decode_data();
    void decode();
    void decodeRepeats_data();
    void decodeRepeats();
    void decodeNoRecord_data();
    void decodeNoRecord();
    void stdoutForDataOnly_data();
    void stdoutForDataOnly();
    void stalePartialRemoved();
    void messagesInEnglish_data();
    void messagesInEnglish();
    void recorderFails_data();
    void recorderFails();
    void countReadFailsAlone_data();
    void countReadFailsAlone();
    void badArguments_data();
    void badArguments();
    void missingDevice_data();
    void missingDevice();
    void noPermission_data();
    void noPermission();
    void defaultsFromSettingsFiles();
    void retriesFromLinkSet();
    void verbose();
    void helpAndVersion_data();
    void helpAndVersion();
    void commandHelp_data();
    void commandHelp();

private:
    // What one run of the program left behind. Standard output and standard error are kept apart
    // because many tests check which of the two a text went to.
    struct Result {
        // A program that crashed or had to be killed leaves -1 here. An exit code runs from 0 to
        // 255, so no row that expects one can match it.
        int code = -1;
        QByteArray out, err;
    };
    // Replaces the recorder of init(). A test that needs another number of records or another
    // station calls it before it builds its arguments.
    bool startRecorder(int records, int station = 1);
    // The default program is the command-line one, whose path the build passes in as a macro.
    // noPermission and helpAndVersion pass another.
    Result run(const QStringList& args, const QString& program = QStringLiteral(KM4706_PROGRAM));
    QStringList link() const;
    QString path(const QString& name) const { return QDir(dir_->path()).filePath(name); }
    std::vector<Rec> stored(int n) const;
    Frames requests() const;
    int memoryReads() const;

    // Made anew by init() for each row, together with rec_. Both pointers are empty outside a
    // test.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<sim::Recorder> rec_;
    // Unlike dir_, this lasts for the whole run of the test program, since the environment that
    // points to it is set once in initTestCase().
    QTemporaryDir home_;
};

// The per-user folders of every km4706 the test starts lie in a scratch
// folder: a program that missed its --dir would find no settings there,
// never the real user's ports.set and the adapters it names.
void TestCli::initTestCase() {
    QVERIFY(home_.isValid());
    // A child process inherits this process's environment, so setting it once here reaches each
    // program the tests start. Each variable gets its own path inside home_, named after itself,
    // for example the folder XDG_CONFIG_HOME. The folders themselves are not created.
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(v, QDir(home_.path()).filePath(QString::fromLatin1(v)).toLocal8Bit());
}

// Runs before each row of each test. ModSet.set must be written here because the column title 土壤水分
// in the expected CSV comes from the channel type in it.
void TestCli::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Channel 1 measures soil moisture (type 3), as the build's defaults say.
    WriteText(path(QStringLiteral("ModSet.set")), "3,2,1\r\n");
    // 25 records are 250 bytes of record memory, one full block of 200 bytes and one of 50. Many
    // expected numbers below follow from this: 2 blocks, 26 CSV rows with the header, and 5
    // records left when block 0 is lost.
    QVERIFY(startRecorder(25));
}

// Qt Test calls this after a failed row too, so a failure does not hand its recorder or its files
// on to the next row.
void TestCli::cleanup() {
    rec_.reset();
    dir_.reset();
}

// Gives rec_ a new recorder at 38400 baud with an interval of 60 s. The new recorder has its own
// device path and an empty request log, so link() must be called after this and not before.
bool TestCli::startRecorder(int records, int station) {
    rec_ = std::make_unique<sim::Recorder>(sim::Options{station, 38400, 1, records, 60});
    std::string error;
    // The reason is printed here and the caller gets false. Callers wrap the call in QVERIFY,
    // which ends the test before it would use a recorder that is not running.
    if (!rec_->start(&error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    return true;
}

// Runs the program to its end and collects everything it printed. It blocks, so tests that must
// act while the program is still at work, such as cutShort, start their own QProcess instead.
TestCli::Result TestCli::run(const QStringList& args, const QString& program) {
    QProcess p;
    // Relative names in the arguments, such as r.csv, are therefore files in dir_, where path()
    // finds them again.
    p.setWorkingDirectory(dir_->path());
    // Needed before each start and not once for all: a recorder started since the last call has
    // opened new descriptors that do not carry the flag yet.
    CloseOnExec();
    p.start(program, args);
    // Two minutes is far more than a run here needs and only keeps a hanging program from blocking
    // the tests. After the kill, the second wait lets the process end, so that exitStatus()
    // reports a crash and the code becomes -1.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    Result r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The options that reach the current recorder, to be put in front of a command. Where an option is
// given twice the program uses the later one, so a test can append its own --station or --port and
// override these. It needs a running recorder in rec_.
QStringList TestCli::link() const {
    return {QStringLiteral("--dir"), dir_->path(), QStringLiteral("--port"), QString::fromStdString(rec_->devicePath()),
            QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--station"), QStringLiteral("1")};
}

// Reads the first n records straight from the recorder's memory, ten bytes each from address 0.
// Element 0 is the record that the program numbers 1, which is why the tests index with "record -
// 1".
std::vector<Rec> TestCli::stored(int n) const {
    const std::vector<uint8_t> m = rec_->memory(0, 10 * n);
    std::vector<Rec> out;
    for (int i = 0; i < n; ++i) out.push_back(RecordFrom(m, size_t(10 * i)));
    return out;
}

// The frames received since the last clearRequests() or since the recorder was made, in the order
// they came and with their CRC, ready to compare with Hex() literals.
Frames TestCli::requests() const {
    Frames out;
    for (const auto& q : rec_->requests()) out << Bytes(q);
    return out;
}

// Counts the reads of record memory, function 04 in the second byte. cutShort polls it to learn
// how far a running download has come.
int TestCli::memoryReads() const {
    int n = 0;
    // The length is checked first, so that a request of a single byte is not read past its end.
    // The comparison adds 1 or 0.
    for (const auto& q : rec_->requests()) n += q.size() > 1 && q[1] == 0x04;
    return n;
}

// --- the subcommands -------------------------------------------------------------

void TestCli::info() {
    // The channel block: +3 raw 0xFFFE reads -1, +5 raw 35000 reads -30535.
    const uint16_t block[] = {11620, 0, 352, 0xFFFE, 100, 35000, 13};
    // The seven values go into registers 49 to 55. The two negative ones are the raw number minus
    // 65535, not minus 65536: 65534 - 65535 = -1 and 35000 - 65535 = -30535.
    for (int k = 0; k < 7; ++k) rec_->setHolding(49 + k, block[k]);

    const Result text = run(link() << QStringLiteral("info"));
    QCOMPARE(text.code, 0);
    QCOMPARE(text.err, QByteArray());
    const auto f = TextFields(text.out);
    QCOMPARE(f.value(QStringLiteral("records")), QStringLiteral("25"));
    QCOMPARE(f.value(QStringLiteral("pointer")), QStringLiteral("250 bytes used"));
    // The page count is not the number of blocks the data needs. 250 bytes fit into two blocks of
    // 200, yet 3 is expected here, and the fixed-waits row of downloadFrames asks for three blocks
    // accordingly.
    QCOMPARE(f.value(QStringLiteral("pages")), QStringLiteral("3"));
    QCOMPARE(f.value(QStringLiteral("interval")), QStringLiteral("60 s"));
    QCOMPARE(f.value(QStringLiteral("channel 1")),
             QStringLiteral("coefficient 11620, offset 0, voltage min 352, voltage max -1, low value 100, "
                            "high value -30535, point type 13"));
    // Both times change from run to run, so only their form is checked. The difference may be one
    // second either way, since the two clocks need not change their second at the same moment.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(PC .*, recorder [-+]?[01] s\\)$"))
                 .match(f.value(QStringLiteral("clock")))
                 .hasMatch(),
             qPrintable(f.value(QStringLiteral("clock"))));

    const Result json = run(link() << QStringLiteral("info") << QStringLiteral("--json"));
    QCOMPARE(json.code, 0);
    QCOMPARE(Lines(json.out).size(), 1);
    const QJsonObject o = JsonLine(json.out);
    QCOMPARE(o[QLatin1String("records")].toInt(), 25);
    QCOMPARE(o[QLatin1String("pointer")].toInt(), 250);
    QCOMPARE(o[QLatin1String("pages")].toInt(), 3);
    QCOMPARE(o[QLatin1String("interval")].toInt(), 60);
    // The default of 99 makes a missing key fail. With the usual default of 0, output without a
    // clockDifference would pass as a perfect clock.
    QVERIFY(std::abs(o[QLatin1String("clockDifference")].toInt(99)) <= 1);
    const QJsonObject ch = o[QLatin1String("channel1")].toObject();
    QCOMPARE(ch[QLatin1String("coefficient")].toInt(), 11620);
    QCOMPARE(ch[QLatin1String("voltageMax")].toInt(), -1);
    QCOMPARE(ch[QLatin1String("highValue")].toInt(), -30535);
    QCOMPARE(ch[QLatin1String("pointType")].toInt(), 13);
}

void TestCli::clockRead_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void TestCli::clockRead() {
    QFETCH(bool, json);
    // The recorder runs 125 s ahead of the PC.
    const QDateTime ahead = QDateTime::currentDateTime().addSecs(125);
    // Packs 0 to 99 into one BCD byte, so 25 becomes 0x25. The result is 16 bits wide so that it
    // can be shifted into the high half of a register.
    auto bcd = [](int v) { return uint16_t((v / 10) << 4 | (v % 10)); };
    // The four clock registers run from the year down: 31 holds century and year, 30 weekday and
    // month, 29 day and hour, 28 minute and second. The year 2025 is stored as 0x2025.
    rec_->setHolding(31, uint16_t(0x2000 | bcd(ahead.date().year() - 2000)));
    // Qt counts the weekdays from Monday as 1 to Sunday as 7, the recorder from Sunday as 1.
    // Sunday gives 7 % 7 + 1 = 1 and Saturday 6 % 7 + 1 = 7.
    rec_->setHolding(30, uint16_t(bcd(ahead.date().dayOfWeek() % 7 + 1) << 8 | bcd(ahead.date().month())));
    rec_->setHolding(29, uint16_t(bcd(ahead.date().day()) << 8 | bcd(ahead.time().hour())));
    rec_->setHolding(28, uint16_t(bcd(ahead.time().minute()) << 8 | bcd(ahead.time().second())));
    rec_->clearRequests();

    QStringList args = link() << QStringLiteral("clock");
    if (json) args << QStringLiteral("--json");
    const Result r = run(args);
    QCOMPARE(r.code, 0);
    // One single request for the four registers from 28 (0x1C) on. Separate reads could catch the
    // clock on either side of a change of the minute and put together a time that never was.
    QCOMPARE(requests(), Frames{Hex("01 03 00 1C 00 04 85 CF")});
    qint64 difference = 0;
    if (json) {
        const QJsonObject o = JsonLine(r.out);
        difference = o[QLatin1String("clockDifference")].toInteger();
        QVERIFY(QDateTime::fromString(o[QLatin1String("clock")].toString(), Qt::ISODate).isValid());
    } else {
        // The plus sign is part of the pattern: a recorder that is ahead of the PC is shown with a
        // positive difference.
        const auto m = QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(PC .*, recorder \\+(\\d+) s\\)\n$"))
                           .match(QString::fromUtf8(r.out));
        QVERIFY2(m.hasMatch(), r.out.constData());
        difference = m.captured(1).toLongLong();
    }
    // One second of room on each side of 125, because the time is cut to whole seconds both when
    // it is set here and when the program compares it.
    QVERIFY2(difference >= 124 && difference <= 126, qPrintable(QString::number(difference)));
}

void TestCli::clockSet() {
    // A given time: four registers, year first, then coil 8.
    rec_->clearRequests();
    Result r = run(link() << QStringLiteral("clock") << QStringLiteral("--set") << QStringLiteral("2030-01-02 03:04:05"));
    QCOMPARE(r.code, 0);
    const Frames sent = requests();
    // Five writes, with one request in front of them and one behind. Those two are counted but not
    // compared here.
    QCOMPARE(sent.size(), 7);
    // The time is written to registers 37 down to 34 (0x25 to 0x22) and read in 31 down to 28.
    // Coil 8 makes the recorder take it over, so it must come last. 2030-01-02 is a Wednesday,
    // hence 04 01 for weekday and month; 02 03 is the day and the hour, 04 05 the minute and the
    // second.
    QCOMPARE(sent.mid(1, 5), (Frames{Hex("01 06 00 25 20 30 81 D5"), Hex("01 06 00 24 04 01 0A C1"),
                                     Hex("01 06 00 23 02 03 39 61"), Hex("01 06 00 22 04 05 EB 03"),
                                     Hex("01 05 00 08 FF 00 0D F8")}));
    QCOMPARE(rec_->holding(31), uint16_t(0x2030));
    QCOMPARE(rec_->holding(29), uint16_t(0x0203));
    // The recorder's clock runs on, so a second may have passed since the write. For the same
    // reason the expected output below stops before the last digit of the recorder's time.
    QVERIFY(rec_->holding(28) == 0x0405 || rec_->holding(28) == 0x0406);
    QVERIFY2(r.out.startsWith("written 2030-01-02 03:04:05; recorder 2030-01-02 03:04:0"), r.out.constData());

    // The PC's time: read back within a second, the differences before and after.
    r = run(link() << QStringLiteral("clock") << QStringLiteral("--set-now") << QStringLiteral("--json"));
    QCOMPARE(r.code, 0);
    const QJsonObject o = JsonLine(r.out);
    // The first half of this test left the recorder in 2030, so the difference before the new
    // write is large and positive. 90000000 s are about 1041 days.
    QVERIFY(o[QLatin1String("differenceBefore")].toInteger() > 90000000);
    QVERIFY(std::abs(o[QLatin1String("differenceAfter")].toInteger(99)) <= 1);
    // The recorder's own registers, against the PC's clock now.
    auto digits = [](uint8_t b) { return (b >> 4) * 10 + (b & 15); };
    // Read from the recorder itself, so that the check does not depend on what the program says
    // about its own write.
    const uint16_t r28 = rec_->holding(28), r29 = rec_->holding(29), r30 = rec_->holding(30), r31 = rec_->holding(31);
    const QDateTime recorder(QDate(2000 + digits(r31 & 0xFF), digits(r30 & 0xFF), digits(r29 >> 8)),
                             QTime(digits(r29 & 0xFF), digits(r28 >> 8), digits(r28 & 0xFF)));
    QVERIFY(recorder.isValid());
    // The recorder's time minus the PC's, in milliseconds: positive when the recorder is ahead.
    const qint64 off = QDateTime::currentDateTime().msecsTo(recorder);
    // The recorder's registers hold whole seconds, which can hide up to 999 ms. Another 1000 ms is
    // the second of tolerance that the test also grants above.
    QVERIFY2(std::abs(off) <= 1000 + 999, qPrintable(QString::number(off)));
}

// Right after "clock --set-now" the difference it reports and the one a
// "clock" then reads are both 0 s: both are measured from the moment the
// recorder read its clock, as the window's 同步时钟 measures it (the PC's
// clock as the read request left, cut to whole seconds, said +1 s: that
// request leaves just before the second written begins).
void TestCli::clockSetNowReadsZero_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("pace");
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("38400 baud") << 38400 << false << QStringList{};
    QTest::newRow("9600 baud, paced line") << 9600 << true << QStringList{};
    QTest::newRow("9600 baud") << 9600 << false << QStringList{};
    QTest::newRow("fixed waits") << 38400 << false << QStringList{QStringLiteral("--fixed-waits")};
}

void TestCli::clockSetNowReadsZero() {
    QFETCH(int, baud);
    QFETCH(bool, pace);
    QFETCH(QStringList, extra);
    // init() made a recorder at 38400 baud that agrees with the PC. This test needs its own speed,
    // pacing and offset, so it builds one directly instead of going through startRecorder().
    sim::Options o{1, baud, 1, 25, 60};
    o.pace = pace;
    o.clockOffsetS = -3600;  // an hour behind before the set
    rec_ = std::make_unique<sim::Recorder>(o);
    std::string error;
    QVERIFY2(rec_->start(&error), error.c_str());
    // link() always names 38400 baud, so the options are written out here with the baud rate of
    // the row.
    const QStringList line{QStringLiteral("--dir"), dir_->path(), QStringLiteral("--port"), QString::fromStdString(rec_->devicePath()),
                           QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--station"), QStringLiteral("1")};
    // The plus binds tighter than <<, so the row's extra options stand between the connection
    // options and the command.
    Result r = run(line + extra << QStringLiteral("clock") << QStringLiteral("--set-now") << QStringLiteral("--json"));
    QCOMPARE(r.code, 0);
    QJsonObject j = JsonLine(r.out);
    // The sign is the recorder's time minus the PC's, so a recorder that is an hour behind shows
    // -3600.
    QCOMPARE(j[QLatin1String("differenceBefore")].toInteger(), -3600);
    QCOMPARE(j[QLatin1String("differenceAfter")].toInteger(99), 0);
    // The text: the recorder's clock and the PC's at the moment it was read.
    r = run(line + extra << QStringLiteral("clock") << QStringLiteral("--set-now"));
    QCOMPARE(r.code, 0);
    // This is the second set in a row. The first one has already put the clock right, so here the
    // difference before the write must be 0 as well.
    const auto m = QRegularExpression(QStringLiteral("^written (\\S+ \\S+); recorder (\\S+ \\S+) \\(PC (\\S+ \\S+)\\); "
                                                     "difference before 0 s, after 0 s\n$"))
                       .match(QString::fromUtf8(r.out));
    QVERIFY2(m.hasMatch(), r.out.constData());
    // With a difference of 0 s, the recorder's time and the PC's time printed beside it must be
    // the same to the second.
    QCOMPARE(m.captured(2), m.captured(3));
    r = run(line + extra << QStringLiteral("clock") << QStringLiteral("--json"));
    QCOMPARE(r.code, 0);
    j = JsonLine(r.out);
    QCOMPARE(j[QLatin1String("clockDifference")].toInteger(99), 0);
}

void TestCli::interval_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("stored");
    QTest::addColumn<Frames>("frames");
    // Register 45 (0x2D) holds the interval in seconds. The write of 300 below carries it as 01
    // 2C, which is 256 + 44.
    const QByteArray read = Hex("01 03 00 2D 00 01 14 03");
    QTest::newRow("read") << QStringList{} << QByteArray("60 s\n") << 60 << Frames{read};
    // The record count read in front of the write shows whether the adapter echoes.
    QTest::newRow("write 300") << QStringList{QStringLiteral("300")} << QByteArray("written 300 s; read back 300 s\n") << 300
                               << Frames{Hex("01 03 00 26 00 01 65 C1"), Hex("01 06 00 2D 01 2C 19 8E"), read};
}

void TestCli::interval() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, text);
    QFETCH(int, stored);
    QFETCH(Frames, frames);
    rec_->clearRequests();
    Result r = run(link() << QStringLiteral("interval") << args);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, text);
    // Checked before the JSON run below, which adds a request of its own to the log.
    QCOMPARE(requests(), frames);
    QCOMPARE(int(rec_->holding(45)), stored);

    // A second process reads the value again, which shows that it was kept in the recorder and not
    // just reported by the run that wrote it.
    r = run(link() << QStringLiteral("interval") << QStringLiteral("--json"));
    QCOMPARE(r.code, 0);
    QCOMPARE(JsonLine(r.out)[QLatin1String("interval")].toInt(), stored);
}

// A reply to the write is not enough for success. The program reads the interval back, and when it
// differs the command ends with code 1 although each exchange went well.
void TestCli::intervalNotKept() {
    // The recorder answers the write as if it took it, and keeps its 60 s.
    rec_->addFault({sim::Fault::IgnoreWrite});
    rec_->clearRequests();
    const Result r = run(link() << QStringLiteral("interval") << QStringLiteral("120"));
    QCOMPARE(r.code, 1);
    QCOMPARE(requests(),
             (Frames{Hex("01 03 00 26 00 01 65 C1"), Hex("01 06 00 2D 00 78 19 E1"), Hex("01 03 00 2D 00 01 14 03")}));
    // The two values still go to standard output, as after a successful write. The failure itself
    // is told on standard error and by the exit code.
    QCOMPARE(r.out, QByteArray("written 120 s; read back 60 s\n"));
    QCOMPARE(r.err, QByteArray("km4706: the recorder kept the interval 60 s after 120 s was written\n"));
    QCOMPARE(int(rec_->holding(45)), 60);
}

// Behind an echoing adapter, the echo of a single write is the same bytes
// as the recorder's reply. A write the recorder never answered is not taken
// for done: the command fails and names the write, with the verified
// exchange and with the fixed waits. With a recorder that answers behind
// the same adapter the writes go through.
void TestCli::echoIsNotAConfirmation_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    // The message for an exchange where bytes came back, but none that the recorder must have
    // sent. It differs from the plain "no reply" of a line that stays silent.
    const QString echoOnly = QStringLiteral("the recorder did not answer (only the adapter's echo came back)");
    const QStringList interval{"interval", "120"}, set{"clock", "--set", "2030-01-02 03:04:05"}, setNow{"clock", "--set-now"};
    const QStringList fixed{"--fixed-waits"};
    // The rule texts choose what stays unanswered: fn=6 is the write of one register and fn=5 the
    // write of a coil. This makes it possible to lose the register writes of a clock set, or let
    // them pass and lose just the coil behind them.
    const QStringList silent{"adapter-echo", "silence"}, registersSilent{"adapter-echo", "silence:fn=6"},
        coilSilent{"adapter-echo", "silence:fn=5"}, echoing{"adapter-echo"};
    const QString intervalWrite = QStringLiteral("km4706: interval write: %1\n").arg(echoOnly);
    // Register 37 holds the year and is the first one written, so it is the one named when no
    // register write is answered. The command stops there.
    const QString yearWrite = QStringLiteral("km4706: clock write (register 37): %1\n").arg(echoOnly);
    const QString coilWrite = QStringLiteral("km4706: clock write (coil 8): %1\n").arg(echoOnly);
    QTest::newRow("interval, silent recorder") << interval << silent << 1 << intervalWrite;
    QTest::newRow("interval, silent recorder, fixed waits") << interval + fixed << silent << 1 << intervalWrite;
    QTest::newRow("interval, recorder answers") << interval << echoing << 0 << QString();
    QTest::newRow("interval, recorder answers, fixed waits") << interval + fixed << echoing << 0 << QString();
    // Nothing read before the write: its one copy confirms it once the read
    // back has shown that the adapter does not echo.
    QTest::newRow("interval, no echo, fixed waits") << interval + fixed << QStringList{} << 0 << QString();
    QTest::newRow("clock --set, registers unanswered") << set << registersSilent << 1 << yearWrite;
    QTest::newRow("clock --set, registers unanswered, fixed waits") << set + fixed << registersSilent << 1 << yearWrite;
    QTest::newRow("clock --set, coil unanswered") << set << coilSilent << 1 << coilWrite;
    QTest::newRow("clock --set, coil unanswered, fixed waits") << set + fixed << coilSilent << 1 << coilWrite;
    QTest::newRow("clock --set-now, registers unanswered") << setNow << registersSilent << 1 << yearWrite;
    QTest::newRow("clock --set-now, coil unanswered") << setNow << coilSilent << 1 << coilWrite;
    QTest::newRow("clock --set, recorder answers") << set << echoing << 0 << QString();
    QTest::newRow("clock --set, recorder answers, fixed waits") << set + fixed << echoing << 0 << QString();
}

void TestCli::echoIsNotAConfirmation() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, faults);
    QFETCH(int, code);
    QFETCH(QString, err);
    // The parsed rule is taken without a check, so the texts in the rows must be valid rules.
    // Rules add up: a row with two texts has an echoing adapter and a silent recorder at once.
    for (const QString& f : faults) rec_->addFault(*sim::ParseFaultRule(f.toStdString()));
    // The short timeout keeps the rows with a silent recorder quick.
    const Result r = run(link() << QStringLiteral("--timeout") << QStringLiteral("100") << args);
    QCOMPARE(r.code, code);
    QCOMPARE(QString::fromUtf8(r.err), err);
    // The recorder's own registers: written only when the command says so.
    if (args.first() == QLatin1String("interval")) QCOMPARE(int(rec_->holding(45)), code == 0 ? 120 : 60);
    // contains() compares whole arguments, so the --set-now rows do not come in here. Register 31
    // shows 0x2030 only when the registers were written and coil 8 was answered as well, so any
    // lost step leaves the old year.
    if (args.contains(QStringLiteral("--set"))) QCOMPARE(rec_->holding(31) == 0x2030, code == 0);
}

void TestCli::download_data() {
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "r.csv" << QStringList{} << "csv";
    QTest::newRow("xlsx") << "r.xlsx" << QStringList{} << "xlsx";
    QTest::newRow("txt") << "r.txt" << QStringList{} << "txt";
    QTest::newRow("json") << "r.json" << QStringList{} << "json";
    // The ending .out names no format, so --format has to decide. In the rows above, the ending of
    // the file name does.
    QTest::newRow("json by --format") << "r.out" << QStringList{QStringLiteral("--format"), QStringLiteral("json")} << "json";
    // --json changes the summary and not the file, which stays CSV.
    QTest::newRow("csv, summary as json") << "r.csv" << QStringList{QStringLiteral("--json")} << "csv";
}

// Runs one download per format and compares the file with the recorder's memory as stored()
// decodes it. Besides the contents it checks what is printed where, and which files are left in
// the folder.
void TestCli::download() {
    QFETCH(QString, out);
    QFETCH(QStringList, extra);
    QFETCH(QString, format);
    const std::vector<Rec> want = stored(25);
    const Result r = run(link() << QStringLiteral("download") << QStringLiteral("--out") << out << extra);
    QCOMPARE(r.code, 0);
    // Standard output is for data: the records went into the file, the
    // summary goes to standard error.
    QCOMPARE(r.out, QByteArray());
    if (extra.contains(QStringLiteral("--json"))) {
        const QJsonObject o = JsonLine(r.err);
        QCOMPARE(o[QLatin1String("records")].toInt(), 25);
        QCOMPARE(o[QLatin1String("bytes")].toInt(), 250);
        QCOMPARE(o[QLatin1String("complete")].toBool(), true);
    } else {
        // The summary, then the archive's note (archive.sqlite in --dir), on
        // standard error.
        const QList<QByteArray> lines = Lines(r.err);
        QCOMPARE(lines.size(), 2);
        // The seconds the download took stand between the two checked parts and change from run to
        // run. The two blocks are 200 and 50 bytes.
        QVERIFY2(lines[0].startsWith("km4706: 25 records, 250 bytes in 2 blocks, ") &&
                     lines[0].endsWith(", 0 retries, written to " + out.toUtf8()),
                 r.err.constData());
        QVERIFY2(lines[1].startsWith("km4706: archived 25 records: "), r.err.constData());
    }
    // Only the file asked for is left beside the settings and the archive:
    // no temporary file, no .partial.
    QStringList left = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);
    // Both lists are sorted because the name in `out` differs by row and would otherwise fall in a
    // different place. Hidden files are listed too, so a temporary file with a leading dot would
    // be noticed.
    left.sort();
    QStringList expected{QStringLiteral("ModSet.set"), QStringLiteral("archive.sqlite"), out};
    expected.sort();
    QCOMPARE(left, expected);

    const QString file = path(out);
    if (format == u"csv") {
        QVERIFY(FileBytes(file).startsWith("\xEF\xBB\xBF"));
        const QJsonArray rows = CsvRows(file);
        // The header and 25 records.
        QCOMPARE(rows.size(), 26);
        QCOMPARE(rows[0].toArray(), (QJsonArray{QStringLiteral("时间"), QStringLiteral("土壤水分 (%)")}));
        for (int i = 0; i < 25; ++i) QCOMPARE(rows[i + 1].toArray(), (QJsonArray{want[size_t(i)].csvTime(), want[size_t(i)].value()}));
    } else if (format == u"xlsx") {
        const QJsonObject cells = openpyxlreader::FirstSheetCells(file);
        // The title in A1, the headings in A2 and B2, and two cells for each record: 3 + 50 = 53.
        // B1 must stay empty.
        QCOMPARE(cells.size(), 3 + 2 * 25);
        QCOMPARE(cells[QLatin1String("A1")].toString(), QStringLiteral("KM4702记录数据表"));
        QCOMPARE(cells[QLatin1String("A2")].toString(), QStringLiteral("日期"));
        // The workbook's heading says 土壤温度 where the CSV says 土壤水分 for the same channel. Both are
        // expected as they stand, so the two must not be brought into line with each other.
        QCOMPARE(cells[QLatin1String("B2")].toString(), QStringLiteral("1#土壤温度"));
        for (int i = 0; i < 25; ++i) {
            // The records begin in row 3, below the title and the headings. The time is a text
            // with one blank behind it, and the comparison is exact.
            QCOMPARE(cells[QStringLiteral("A%1").arg(i + 3)].toString(), want[size_t(i)].stamp + u' ');
            // The value cell holds the number, as the window's workbook does.
            const QJsonValue v = cells[QStringLiteral("B%1").arg(i + 3)];
            QVERIFY2(v.isDouble(), qPrintable(want[size_t(i)].rowValue()));
            QCOMPARE(v.toDouble(), want[size_t(i)].rowValue().toDouble());
        }
    } else if (format == u"txt") {
        // The expected file is put together whole and compared byte for byte. That covers the line
        // ends, the numbering from 1 and the absence of a byte-order mark.
        QByteArray rows;
        for (int i = 0; i < 25; ++i)
            rows += QStringLiteral("%1 %2 @%3\r\n").arg(want[size_t(i)].stamp, want[size_t(i)].rowValue()).arg(i + 1).toUtf8();
        QCOMPARE(FileBytes(file), rows);
    } else {
        const QList<QByteArray> lines = Lines(FileBytes(file));
        QCOMPARE(lines.size(), 25);
        for (int i = 0; i < 25; ++i) {
            const QJsonObject o = JsonLine(lines[i]);
            QCOMPARE(o[QLatin1String("record")].toInt(), i + 1);
            // The JSON time has no offset, unlike the CSV's, which ends in +08:00.
            QCOMPARE(o[QLatin1String("time")].toString(), want[size_t(i)].iso);
            // The same division as in the other direction, 2345 / 100.0, gives the same double, so
            // an exact comparison works.
            QCOMPARE(o[QLatin1String("values")].toArray(), (QJsonArray{want[size_t(i)].hundredths / 100.0}));
        }
    }
}

void TestCli::emptyRecorder() {
    // Nothing stored: no record memory is read, and the file holds its header.
    QVERIFY(startRecorder(0));
    const Result r = run(link() << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv"));
    QCOMPARE(r.code, 0);
    // The log holds this one run, because startRecorder(0) made a new recorder. The two requests
    // read the record count at 0x26 and the two registers from 0x27 on; no request with function
    // 04 follows.
    QCOMPARE(requests(), (Frames{Hex("01 03 00 26 00 01 65 C1"), Hex("01 03 00 27 00 02 74 00")}));
    QVERIFY2(r.err.startsWith("km4706: 0 records, 0 bytes in 0 blocks, "), r.err.constData());
    QCOMPARE(CsvRows(path(QStringLiteral("r.csv"))), (QJsonArray{QJsonArray{QStringLiteral("时间"), QStringLiteral("土壤水分 (%)")}}));
}

// The record numbers are turned into times by the test, from what the recorder holds. The rows
// therefore do not depend on the date at which the records were made.
void TestCli::downloadRange_data() {
    QTest::addColumn<int>("fromRecord");  // 0: no --from
    QTest::addColumn<int>("toRecord");    // 0: no --to
    QTest::addColumn<QString>("form");    // how the times are written
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");        // 0 with first 0: nothing kept
    QTest::newRow("records 5 to 9, to the second") << 5 << 9 << "yyyy-MM-dd HH:mm:ss" << 5 << 9;
    QTest::newRow("from record 20") << 20 << 0 << "yyyy-MM-ddTHH:mm:ss" << 20 << 25;
    // A limit given to the minute must still keep the record it was made from, at the lower end as
    // well as at the upper.
    QTest::newRow("to record 3, to the minute") << 0 << 3 << "yyyy-MM-dd HH:mm" << 1 << 3;
    QTest::newRow("from record 2, to the minute") << 2 << 0 << "yyyy-MM-dd HH:mm" << 2 << 25;
    // The -1 makes the test use two days in 2001, before any record. An empty result is a success
    // with code 0 and a file that holds just the header.
    QTest::newRow("a day long ago") << -1 << -1 << "" << 0 << 0;
}

void TestCli::downloadRange() {
    QFETCH(int, fromRecord);
    QFETCH(int, toRecord);
    QFETCH(QString, form);
    QFETCH(int, first);
    QFETCH(int, last);
    const std::vector<Rec> want = stored(25);
    QStringList args = link() << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv");
    if (fromRecord < 0) args << QStringLiteral("--from") << QStringLiteral("2001-01-01") << QStringLiteral("--to") << QStringLiteral("2001-01-02");
    if (fromRecord > 0) args << QStringLiteral("--from") << want[size_t(fromRecord - 1)].time.toString(form);
    if (toRecord > 0) args << QStringLiteral("--to") << want[size_t(toRecord - 1)].time.toString(form);
    const Result r = run(args);
    QCOMPARE(r.code, 0);
    // Both ends are included: records 5 to 9 are 9 - 5 + 1 = 5.
    const int kept = first == 0 ? 0 : last - first + 1;
    // The summary still speaks of 25 records. All of them are read from the recorder, and the
    // range then decides which go into the file.
    QVERIFY2(r.err.startsWith(QStringLiteral("km4706: 25 records (%1 in the date range)").arg(kept).toUtf8()), r.err.constData());
    const QJsonArray rows = CsvRows(path(QStringLiteral("r.csv")));
    QCOMPARE(rows.size(), kept + 1);
    for (int i = 0; i < kept; ++i) QCOMPARE(rows[i + 1].toArray().at(0).toString(), want[size_t(first - 1 + i)].csvTime());
}

void TestCli::downloadFrames_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<Frames>("frames");
    // Both ways of downloading begin with these two reads. In the block reads that follow, the
    // address counts bytes and the length counts registers of two bytes: 00 C8 00 19 asks for 25
    // registers, 50 bytes, from byte 200 on.
    const Frames info{Hex("01 03 00 26 00 01 65 C1"), Hex("01 03 00 27 00 02 74 00")};
    // The bytes the pointer covers (250), the last block only as long as needed.
    QTest::newRow("verified") << QStringList{} << (info + Frames{Hex("01 04 00 00 00 64 F1 E1"), Hex("01 04 00 C8 00 19 B0 3E")});
    // The window's page loop: one 200-byte block per page (3 pages).
    QTest::newRow("fixed waits") << QStringList{QStringLiteral("--fixed-waits")}
                                 << (info + Frames{Hex("01 04 00 00 00 64 F1 E1"), Hex("01 04 00 C8 00 64 70 1F"),
                                                   Hex("01 04 01 90 00 64 F0 30")});
}

void TestCli::downloadFrames() {
    QFETCH(QStringList, extra);
    QFETCH(Frames, frames);
    rec_->clearRequests();
    const Result r = run(link() << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv")
                                << QStringLiteral("--raw") << QStringLiteral("raw.txt") << extra);
    QCOMPARE(r.code, 0);
    QCOMPARE(requests(), frames);
    // The number of rows is the same for both ways, though with the fixed waits 600 bytes are read
    // for 250 bytes of records. What lies behind the last record must not turn into rows.
    QCOMPARE(CsvRows(path(QStringLiteral("r.csv"))).size(), 26);
    // One page.txt line per block, each the data text of its bytes.
    QByteArray raw;
    // The first two frames are the reads of the count and the pointer, and each frame after them
    // is one block. The expected lines are thus derived from the row's own frames.
    for (int i = 0; i < frames.size() - 2; ++i) {
        // Byte 5 of a request is the low byte of its register count: 0x64 means 100 registers, 200
        // bytes, and 0x19 means 25 registers, 50 bytes.
        const int length = uint8_t(frames[i + 2][5]) * 2;
        QString text;
        // Each byte has a blank in front, the first one too, so a line begins with a quote, a
        // blank and 5B.
        for (uint8_t b : rec_->memory(200 * i, length)) text += u' ' + Two(b);
        raw += '"' + text.toLatin1() + "\"\r\n";
    }
    QCOMPARE(FileBytes(path(QStringLiteral("raw.txt"))), raw);
}

void TestCli::lostReplies_data() {
    QTest::addColumn<int>("fault");  // sim::Fault
    QTest::addColumn<int>("hits");   // record-memory requests it hits
    QTest::addColumn<QString>("retries");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("records");  // in r.csv, or in r.csv.partial when code is 1
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("extra");
    // A block gets one request and its retries in the first pass, and the same once more in a
    // second pass after the last block. With 2 retries that is 3 + 3 requests.
    QTest::newRow("lost once, retried") << int(sim::Fault::Silence) << 1 << "2" << 0 << 25 << "" << QStringList{};
    QTest::newRow("bad CRC once, retried") << int(sim::Fault::BadCrc) << 1 << "2" << 0 << 25 << "" << QStringList{};
    QTest::newRow("cut short once, retried") << int(sim::Fault::Short) << 1 << "1" << 0 << 25 << "" << QStringList{};
    // A block lost through its retries is asked for once more after the last block.
    QTest::newRow("lost through the retries, read in the second pass")
        << int(sim::Fault::Silence) << 3 << "2" << 0 << 25 << "" << QStringList{};
    // Six lost replies use up both passes, 3 + 3. Block 0 holds records 1 to 20, so 5 of the 25
    // are left.
    QTest::newRow("lost for good") << int(sim::Fault::Silence) << 6 << "2" << 1 << 5
                                   << "km4706: blocks not read: 0 (address 0: no reply)\n"
                                      "km4706: 5 of the 25 records the recorder holds were read\n" << QStringList{};
    // Without retries each pass asks once, so one bad reply is made good by the second pass and
    // two, as in the next row, are not.
    QTest::newRow("no retries, read in the second pass") << int(sim::Fault::BadCrc) << 1 << "0" << 0 << 25 << ""
                                                         << QStringList{};
    QTest::newRow("no retries") << int(sim::Fault::BadCrc) << 2 << "0" << 1 << 5
                                << "km4706: blocks not read: 0 (address 0: the reply's CRC is wrong)\n"
                                   "km4706: 5 of the 25 records the recorder holds were read\n" << QStringList{};
    // Two hits are enough here in spite of 2 retries: an exception is a clear answer, so each pass
    // asks just once.
    QTest::newRow("an exception is not retried, only asked once more") << int(sim::Fault::Exception) << 2 << "2" << 1 << 5
                                                 << "km4706: blocks not read: 0 (address 0: the recorder answered with exception 04 (server device failure))\n"
                                                    "km4706: 5 of the 25 records the recorder holds were read\n" << QStringList{};
    // The window's fixed waits take what came, once: the bad block is named.
    QTest::newRow("fixed waits: no retry") << int(sim::Fault::BadCrc) << 1 << "2" << 1 << 5
                                           << "km4706: blocks not read: 0 (address 0: the reply's CRC is wrong)\n"
                                              "km4706: 5 of the 25 records the recorder holds were read\n"
                                           << QStringList{QStringLiteral("--fixed-waits")};
}

void TestCli::lostReplies() {
    QFETCH(int, fault);
    QFETCH(int, hits);
    QFETCH(QString, retries);
    QFETCH(int, code);
    QFETCH(int, records);
    QFETCH(QString, said);
    QFETCH(QStringList, extra);
    // Function 4 limits the rule to reads of record memory, and `hits` to that many requests. The
    // reads of the count and the pointer stay undisturbed.
    sim::FaultRule rule{sim::Fault(fault), 4, hits};
    rule.address = 0;  // block 0's requests only
    rec_->addFault(rule);
    const Result r = run(link() << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv")
                                << QStringLiteral("--timeout") << QStringLiteral("200") << QStringLiteral("--retries") << retries << extra);
    QCOMPARE(r.code, code);
    if (code == 0) {
        // Each lost reply costs one more request, and those of the second pass count as retries
        // too. Three lost replies with --retries 2 are therefore reported as 3 retries.
        QVERIFY2(r.err.contains(QStringLiteral(", %1 retries,").arg(hits).toUtf8()), r.err.constData());
        QCOMPARE(CsvRows(path(QStringLiteral("r.csv"))).size(), records + 1);
        return;
    }
    // An incomplete download must not leave a file under the name asked for, where it could be
    // taken for a complete one.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("r.csv"))));
    // What was read goes into the archive too.
    QCOMPARE(QString::fromUtf8(r.err), said + QStringLiteral("km4706: the 5 records read are kept in r.csv.partial; r.csv was not written\n"
                                                             "km4706: archived 5 records: 5 new, 0 conflicts\n"));
    // Nothing read is dropped: the second block's records, 21 to 25.
    const QJsonArray rows = CsvRows(path(QStringLiteral("r.csv.partial")));
    QCOMPARE(rows.size(), records + 1);
    // Index 20 is record 21, the first one of the second block.
    QCOMPARE(rows[1].toArray().at(0).toString(), stored(25)[20].csvTime());
}

void TestCli::damagedException_data() {
    QTest::addColumn<QString>("retries");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("retried") << "2" << 0 << QByteArray("60 s\n") << QByteArray();
    QTest::newRow("no retries") << "0" << 1 << QByteArray() << QByteArray("km4706: interval read: the reply's CRC is wrong\n");
}

void TestCli::damagedException() {
    QFETCH(QString, retries);
    // An exception reply whose CRC is wrong, once: damaged on the line, not
    // the recorder's refusal.
    rec_->addFault(*sim::ParseFaultRule("badcrc:fn=3:count=1"));
    // Together with the rule above, this spoils the CRC of the exception reply itself. Both count
    // one request, so a retry gets a normal answer.
    rec_->addFault(*sim::ParseFaultRule("exception:fn=3:count=1"));
    rec_->clearRequests();
    const Result r = run(link() << QStringLiteral("interval") << QStringLiteral("--retries") << retries);
    QTEST(r.code, "code");
    QTEST(r.out, "out");
    QTEST(r.err, "err");
    // A refusal would not be repeated, so the second request in the row with retries shows that
    // the reply was taken as damaged.
    QCOMPARE(int(rec_->requests().size()), retries == u"0" ? 1 : 2);
}

void TestCli::cutShort_data() {
    QTest::addColumn<bool>("unplug");  // else Ctrl-C
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("adapter unplugged") << true << 1 << "the port";
    // 130 is 128 plus 2, the number of SIGINT, as a shell reports a program ended by it.
    QTest::newRow("Ctrl-C") << false << 130 << "download interrupted after";
}

void TestCli::cutShort() {
    QFETCH(bool, unplug);
    QFETCH(int, code);
    QFETCH(QString, said);
    // 6000 records: 300 blocks, each answered 20 ms late, so the download
    // is surely under way when the adapter goes or Ctrl-C comes.
    QVERIFY(startRecorder(6000));
    // 6000 records are 60000 bytes, 300 blocks of 200. At 20 ms each the delays alone take 6 s,
    // which leaves time to step in after the fifth request.
    sim::FaultRule late{sim::Fault::Late, 4};
    late.lateMs = 20;
    rec_->addFault(late);
    QProcess p;
    p.setWorkingDirectory(dir_->path());
    CloseOnExec();
    p.start(QStringLiteral(KM4706_PROGRAM), link() << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv")
                                                   << QStringLiteral("--raw") << QStringLiteral("raw.txt"));
    QVERIFY(p.waitForStarted());
    // Waits for the fifth block read rather than for a length of time, so the test does not depend
    // on the speed of the machine. The four blocks before it have been answered by then.
    QVERIFY(QTest::qWaitFor([&] { return memoryReads() >= 5; }, 60000));
    // The rule works on the next read of record memory, once: the pseudo-terminal is closed
    // instead of an answer.
    if (unplug) rec_->addFault({sim::Fault::ClosePty, 4, 1});
    else ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(60000));
    // Even after the signal the program must end by its own exit, because it still has to write
    // the partial file.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), code);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(said), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("are kept in r.csv.partial; r.csv was not written")), qPrintable(err));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("r.csv"))));
    // What was read is kept: whole blocks of 20 records, in order, short of the 6000.
    const QJsonArray rows = CsvRows(path(QStringLiteral("r.csv.partial")));
    const int kept = int(rows.size()) - 1;
    // Four answered blocks of 20 records give the lower limit of 80. The count must be a multiple
    // of 20, since a block is kept whole or not at all.
    QVERIFY2(kept >= 80 && kept < 6000 && kept % 20 == 0, qPrintable(QString::number(kept)));
    const std::vector<Rec> want = stored(kept);
    // A sample is enough. The step of 37 shares no factor with the 20 records of a block, so the
    // checked records lie at changing places in their blocks.
    for (int i = 0; i < kept; i += 37) QCOMPARE(rows[i + 1].toArray().at(0).toString(), want[size_t(i)].csvTime());
    // The raw file has one line for each block received, so it must agree with the number of
    // records kept.
    QCOMPARE(int(FileBytes(path(QStringLiteral("raw.txt"))).count('\n')), kept / 20);
}

void TestCli::interruptedExchange_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("function");  // of the first request, which the recorder leaves unanswered
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    const struct {
        const char* name;
        QStringList args;
        int function;
        const char* what;
    } commands[] = {
        {"info", {QStringLiteral("info")}, 3, "record count read"},
        {"clock", {QStringLiteral("clock")}, 3, "clock read"},
        {"interval 120", {QStringLiteral("interval"), QStringLiteral("120")}, 6, "interval write"},
    };
    // Three commands and three signals give nine rows. The exit codes are 128 plus the signal's
    // number: 2 for SIGINT, 15 for SIGTERM and 1 for SIGHUP.
    for (const auto& c : commands) {
        const QString said = QStringLiteral("km4706: interrupted during the %1\n").arg(QLatin1String(c.what));
        QTest::addRow("%s, Ctrl-C", c.name) << c.args << c.function << int(SIGINT) << 130 << said;
        QTest::addRow("%s, SIGTERM", c.name) << c.args << c.function << int(SIGTERM) << 143 << said;
        QTest::addRow("%s, SIGHUP", c.name) << c.args << c.function << int(SIGHUP) << 129 << said;
    }
}

void TestCli::interruptedExchange() {
    QFETCH(QStringList, args);
    QFETCH(int, function);
    QFETCH(int, signal);
    QFETCH(int, code);
    QFETCH(QString, said);
    // No answer, and a timeout far longer than the test waits: the signal
    // comes while the command waits for its first reply.
    rec_->addFault({sim::Fault::Silence, function});
    // Just the one function stays unanswered. With `interval 120` that is 6, so the read of the
    // record count in front of the write still gets its reply and the write is what hangs.
    rec_->clearRequests();
    QProcess p;
    p.setWorkingDirectory(dir_->path());
    CloseOnExec();
    p.start(QStringLiteral(KM4706_PROGRAM), link() << QStringLiteral("--timeout") << QStringLiteral("10000") << args);
    QVERIFY(p.waitForStarted());
    // The write of `interval 120` has the record count read in front of it.
    const auto asked = [&] {
        int n = 0;
        for (const auto& q : rec_->requests()) n += q.size() > 1 && q[1] == function;
        return n;
    };
    // The signal may go out only once the request has reached the recorder. Sent earlier, it could
    // hit the program before it waits for a reply, or before it handles signals at all.
    QVERIFY(QTest::qWaitFor([&] { return asked() > 0; }, 30000));
    ::kill(pid_t(p.processId()), signal);
    // 8 s is less than the 10 s timeout given above. A program that notices the signal only when
    // its wait runs out therefore fails here.
    QVERIFY(p.waitForFinished(8000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), code);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), said);
    // Nothing more went out after the signal: no retry, no next request.
    QCOMPARE(asked(), 1);
    // The request that was cut off is also the last one in the log, so nothing with another
    // function code was sent after it either.
    QCOMPARE(int(rec_->requests().back()[1]), function);
}

void TestCli::partialNotWritable_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("a folder") << "folder" << "is a folder";
    QTest::newRow("read-only") << "read-only" << "it is read-only";
    QTest::newRow("a FIFO") << "fifo" << "it is a FIFO, not a file";
}

void TestCli::partialNotWritable() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    // Where a cut download keeps what was read cannot take it: the download
    // does not start, for it could lose everything it read.
    const QString partial = path(QStringLiteral("r.csv.partial"));
    // Each branch puts something different in the place of r.csv.partial before the program
    // starts.
    if (kind == u"folder") {
        QVERIFY(QDir().mkdir(partial));
    } else if (kind == u"fifo") {
        QVERIFY(::mkfifo(partial.toLocal8Bit().constData(), 0600) == 0);
    } else {
        // The contents come first, since the file cannot be opened for writing after its
        // permissions are taken away. They are compared at the end of the test.
        WriteText(partial, "kept from before\n");
        QVERIFY(QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    rec_->clearRequests();
    const Result r = run(link() << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv"));
    // Code 2 stands for a command that was refused before it began; code 1 is for one that failed
    // on the way.
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(Lines(r.err).size(), 1);
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.startsWith(QStringLiteral("km4706: --out r.csv: ")) && err.contains(QStringLiteral("r.csv.partial")) &&
                 err.contains(said),
             qPrintable(err));
    // The check of the partial file comes before the first request, so the refusal costs no time
    // on the line.
    QVERIFY(rec_->requests().empty());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("r.csv"))));
    // An earlier partial file may hold the only copy of its records, so the refused run must leave
    // it as it was.
    if (kind == u"read-only") QCOMPARE(FileBytes(partial), QByteArray("kept from before\n"));
}

void TestCli::live_data() {
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("value");
    QTest::newRow("text") << false << 2345 << "23.45";
    QTest::newRow("json") << true << 2345 << "23.45";
    // 0xFF9C is 65436, and 65436 - 65536 = -100 hundredths, or -1.00. The limit for a live reading
    // is not the one for stored records, where a high byte above 0x30 is enough.
    QTest::newRow("above 40000 is negative") << false << 0xFF9C << "-1.00";
    // Taken as a negative number 65535 would be -0.01, but it is shown as 0.00.
    QTest::newRow("65535 is no value") << true << 65535 << "0.00";
}

void TestCli::live() {
    QFETCH(bool, json);
    QFETCH(int, raw);
    QFETCH(QString, value);
    rec_->setHolding(0, uint16_t(raw));
    rec_->clearRequests();
    QStringList args = link() << QStringLiteral("live") << QStringLiteral("--count") << QStringLiteral("3")
                              << QStringLiteral("--interval") << QStringLiteral("100");
    if (json) args << QStringLiteral("--json");
    const Result r = run(args);
    QCOMPARE(r.code, 0);
    // One read of register 0 for each reading and nothing else: the program does not ask for the
    // record count or the clock first.
    QCOMPARE(requests(), Frames(3, Hex("01 03 00 00 00 01 84 0A")));
    const QList<QByteArray> lines = Lines(r.out);
    QCOMPARE(lines.size(), 3);
    for (const QByteArray& line : lines) {
        if (json) {
            const QJsonObject o = JsonLine(line);
            QCOMPARE(o[QLatin1String("value")].toDouble(), value.toDouble());
            QCOMPARE(o[QLatin1String("unit")].toString(), QStringLiteral("%"));
            QVERIFY(QDateTime::fromString(o[QLatin1String("time")].toString(), Qt::ISODate).isValid());
        } else {
            // The value is escaped because its decimal point would match any character in a
            // pattern. The last %$ is a literal percent sign, the unit, at the end of the line.
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d,%1,%$").arg(QRegularExpression::escape(value)))
                         .match(QString::fromUtf8(line))
                         .hasMatch(),
                     line.constData());
        }
    }
}

void TestCli::liveUntilCtrlC() {
    rec_->setHolding(0, 2345);
    QProcess p;
    p.setWorkingDirectory(dir_->path());
    CloseOnExec();
    p.start(QStringLiteral(KM4706_PROGRAM), link() << QStringLiteral("live") << QStringLiteral("--interval") << QStringLiteral("50"));
    QVERIFY(p.waitForStarted());
    QByteArray out;
    // Reading empties the process's buffer, so what came is added to `out` at each poll. Two whole
    // lines show that the readings repeat.
    QVERIFY(QTest::qWaitFor([&] { return (out += p.readAllStandardOutput()).count('\n') >= 2; }, 30000));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Without --count, Ctrl-C is the normal way to end this command, so the code is 0 and not the
    // 130 of an interrupted download.
    QCOMPARE(p.exitCode(), 0);
    // Fetches what was printed between the last poll and the end of the program.
    out += p.readAllStandardOutput();
    // Every line is whole: the reading under way when Ctrl-C came is not half printed.
    QVERIFY(out.endsWith('\n'));
    for (const QByteArray& line : Lines(out)) QVERIFY2(line.endsWith(",23.45,%"), line.constData());
    QCOMPARE(p.readAllStandardError(), QByteArray());
}

void TestCli::ports_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void TestCli::ports() {
    QFETCH(bool, json);
    const QString device = QString::fromStdString(rec_->devicePath());
    WriteText(path(QStringLiteral("ports.set")), ("7," + device + "\r\n").toUtf8());
    QStringList args{QStringLiteral("ports"), QStringLiteral("--dir"), dir_->path()};
    if (json) args << QStringLiteral("--json");
    const Result r = run(args);
    QCOMPARE(r.code, 0);
    bool found = false;
    for (const QByteArray& line : Lines(r.out)) {
        if (json) {
            const QJsonObject o = JsonLine(line);
            // The machine may have serial ports of its own, and their lines are passed over.
            if (o[QLatin1String("device")].toString() != device) continue;
            QCOMPARE(o[QLatin1String("com")].toArray(), QJsonArray{QStringLiteral("COM7")});
            QCOMPARE(o[QLatin1String("exists")].toBool(), true);
            found = true;
        } else if (line.startsWith(device.toUtf8() + "  ")) {
            // A pseudo-terminal is not among the ports the system lists. It shows up because
            // ports.set names it, and the line says so.
            QCOMPARE(line, device.toUtf8() + "  COM7  (ports.set; not listed by the system)");
            found = true;
        }
    }
    QVERIFY2(found, r.out.constData());
}

void TestCli::decode_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    // Two blocks and a reply that never came, as page.txt keeps them.
    const QByteArray pageTxt = "\" 5B 5D 19 03 07 14 05 00 09 29 5B 5D 19 03 07 14 06 00 FF 38\"\r\n"
                               "\"\"\r\n"
                               "\" 5B 5D 19 03 07 14 07 00 31 00\"\r\n";
    // The three words cover the three cases of the sign rule: 0x0929 is 23.45, 0xFF38 is -2.00 and
    // 0x3100 is -529.92. The empty data text between the blocks gives no record and does not use
    // up a number.
    QTest::newRow("page.txt as txt") << pageTxt << QStringList{QStringLiteral("--format"), QStringLiteral("txt")}
                                     << QByteArray("2019年03月07日14时05分00秒 23.45 @1\r\n"
                                                   "2019年03月07日14时06分00秒 -02.00 @2\r\n"
                                                   "2019年03月07日14时07分00秒 -529.92 @3\r\n");
    QTest::newRow("page.txt as csv") << pageTxt << QStringList{}
                                     << QByteArray("\xEF\xBB\xBF时间,土壤水分 (%)\r\n"
                                                   "2019-03-07T14:05:00+08:00,23.45\r\n"
                                                   "2019-03-07T14:06:00+08:00,-2.00\r\n"
                                                   "2019-03-07T14:07:00+08:00,-529.92\r\n");
    // The first record kept is still numbered @2, its place in the file. A date range does not
    // number the records anew, whereas --unique does, as decodeRepeats shows.
    QTest::newRow("page.txt from 14:06") << pageTxt
                                         << QStringList{QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("--from"),
                                                        QStringLiteral("2019-03-07 14:06")}
                                         << QByteArray("2019年03月07日14时06分00秒 -02.00 @2\r\n"
                                                       "2019年03月07日14时07分00秒 -529.92 @3\r\n");
    // The quotes and the \r\n of page.txt are not required; the row below does without a line end
    // altogether.
    QTest::newRow("a bare data text") << QByteArray(" 5B 5D 19 03 07 14 05 00 09 29\n")
                                      << QStringList{QStringLiteral("--format"), QStringLiteral("txt")}
                                      << QByteArray("2019年03月07日14时05分00秒 23.45 @1\r\n");
    // The comparison is by bytes, so the order of the keys counts: they stand in alphabetical
    // order.
    QTest::newRow("json lines") << QByteArray(" 5B 5D 19 03 07 14 05 00 09 29")
                                << QStringList{QStringLiteral("--format"), QStringLiteral("json")}
                                << QByteArray("{\"columns\":[\"土壤水分 (%)\"],\"record\":1,\"stamp\":\"2019年03月07日14时05分00秒\","
                                              "\"time\":\"2019-03-07T14:05:00\",\"values\":[23.45]}\n");
}

void TestCli::decode() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    WriteText(path(QStringLiteral("page.txt")), file);
    // No recorder is needed: no port is given, and none is opened.
    Result r = run(QStringList{QStringLiteral("decode"), QStringLiteral("page.txt"), QStringLiteral("--dir"), dir_->path()} << args);
    QCOMPARE(r.code, 0);
    // CSV on standard output has no byte-order mark; the file keeps it.
    QCOMPARE(r.out, out.startsWith("\xEF\xBB\xBF") ? out.mid(3) : out);
    // The same into a file.
    r = run(QStringList{QStringLiteral("decode"), QStringLiteral("page.txt"), QStringLiteral("--dir"), dir_->path(),
                        QStringLiteral("--out"), QStringLiteral("d.out")}
            << args);
    QCOMPARE(r.code, 0);
    QCOMPARE(FileBytes(path(QStringLiteral("d.out"))), out);
    // The recorder of init() is running all the same, so its empty log shows that decode did not
    // turn to it.
    QVERIFY(rec_->requests().empty());
}

// page.txt after three downloads holds each record three times: the
// repeats are counted (the same ten bytes of a record seen again), and
// --unique keeps each record once, where it is first seen.
void TestCli::decodeRepeats_data() {
    QTest::addColumn<int>("downloads");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("said");  // standard error
    // No byte-order mark here, because this test reads the CSV from standard output.
    const QByteArray header = "时间,土壤水分 (%)\r\n";
    // The CSV's times carry their offset (the test runs under TZ=Asia/Shanghai).
    const QByteArray rows = "2019-03-07T14:05:00+08:00,23.45\r\n2019-03-07T14:06:00+08:00,-2.00\r\n";
    QTest::newRow("one download") << 1 << QStringList{} << header + rows << "";
    // Three times the same two records are 6, and 4 of them are repeats. Without --unique they
    // stay in the output and are merely reported.
    QTest::newRow("three downloads") << 3 << QStringList{} << header + rows + rows + rows
                                     << "km4706: 4 of the 6 records in page.txt are repeated (the same ten bytes seen again, "
                                        "as after several downloads into one page.txt); --unique keeps each record once\n";
    QTest::newRow("three downloads, --unique") << 3 << QStringList{QStringLiteral("--unique")} << header + rows
                                               << "km4706: 4 of the 6 records in page.txt were repeated (the same ten bytes "
                                                  "seen again) and are left out\n";
    // With --unique the numbers run over the records that are kept, so they are 1 and 2 without
    // gaps.
    QTest::newRow("--unique, numbered as kept") << 3 << QStringList{QStringLiteral("--unique"), QStringLiteral("--format"), QStringLiteral("txt")}
                                                << QByteArray("2019年03月07日14时05分00秒 23.45 @1\r\n2019年03月07日14时06分00秒 -02.00 @2\r\n")
                                                << "km4706: 4 of the 6 records in page.txt were repeated (the same ten bytes "
                                                   "seen again) and are left out\n";
    // With nothing left out, nothing is said on standard error.
    QTest::newRow("one download, --unique") << 1 << QStringList{QStringLiteral("--unique")} << header + rows << "";
}

void TestCli::decodeRepeats() {
    QFETCH(int, downloads);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(QString, said);
    QByteArray file;
    for (int i = 0; i < downloads; ++i) file += "\" 5B 5D 19 03 07 14 05 00 09 29 5B 5D 19 03 07 14 06 00 FF 38\"\r\n";
    WriteText(path(QStringLiteral("page.txt")), file);
    const Result r = run(QStringList{QStringLiteral("decode"), QStringLiteral("page.txt"), QStringLiteral("--dir"), dir_->path()} << args);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, out);
    QCOMPARE(QString::fromUtf8(r.err), said);
}

// A file without a record ends with exit code 1 and one line; what the
// window's "打开…" refuses (empty, only blanks, not text, not UTF-8, too
// large) decode refuses too. Nothing is written.
void TestCli::decodeNoRecord_data() {
    QTest::addColumn<QByteArray>("file");
    // Files of 64 MiB are built by the test in pieces, so that the data table does not have to
    // hold them.
    QTest::addColumn<qint64>("blanks");  // the file instead: this many spaces
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("a text without records") << QByteArray("root:x:0:0:root:/root:/bin/bash\n") << qint64(0) << 1
                                            << "km4706: no record found in in.txt (a record begins with the bytes 5B 5D)\n";
    // Exactly 64 MiB is still read and judged by its contents, with code 1. One byte more, in the
    // next row, is refused for its size with code 2.
    QTest::newRow("64 MiB of blanks") << QByteArray() << qint64(64) * 1024 * 1024 << 1
                                      << "km4706: cannot decode in.txt: the file holds only blanks, so no record is in it\n";
    QTest::newRow("one byte over 64 MiB") << QByteArray() << qint64(64) * 1024 * 1024 + 1 << 2
                                          << "km4706: cannot decode in.txt: it is larger than 64 MiB, so not a saved download\n";
    // The line holds a complete record, and still nothing is decoded: the byte E9 followed by a
    // "t" is not valid UTF-8, and that rules out the whole file.
    QTest::newRow("not UTF-8") << QByteArray("\" 5B 5D 19 03 07 14 05 00 09 29\" \xE9t\xE9\r\n") << qint64(0) << 1
                               << "km4706: cannot decode in.txt: the file is not UTF-8 text, so no record is in it\n";
    // The length must be given, because the constructor would otherwise stop at the NUL that the
    // row is about. Ten times three characters and the NUL are 31.
    QTest::newRow("a NUL byte") << QByteArray(" 5B 5D 19 03 07 14 05 00 09 29\0", 31) << qint64(0) << 1
                                << "km4706: cannot decode in.txt: the file holds bytes that are not text (a NUL or another "
                                   "control byte), so no record is in it\n";
    QTest::newRow("empty") << QByteArray() << qint64(0) << 1 << "km4706: cannot decode in.txt: the file is empty, so no record is in it\n";
    QTest::newRow("downloads that received nothing") << QByteArray("\"\"\r\n\"\"\r\n") << qint64(0) << 1
                                                     << "km4706: cannot decode in.txt: every line of the file is an empty data "
                                                        "text (a download that received nothing), so no record is in it\n";
}

void TestCli::decodeNoRecord() {
    QFETCH(QByteArray, file);
    QFETCH(qint64, blanks);
    const QString in = path(QStringLiteral("in.txt"));
    if (blanks > 0) {
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray mib(1024 * 1024, ' ');
        // Writes one MiB at a time and the rest at the end: 64 MiB + 1 takes 65 writes, the last
        // of a single byte.
        for (qint64 left = blanks; left > 0; left -= mib.size()) QVERIFY(f.write(mib.left(int(std::min<qint64>(left, mib.size())))) > 0);
    } else {
        WriteText(in, file);
    }
    // The same file is decoded to standard output and then with --out. The second run must not
    // leave a file that holds just a header.
    for (const bool toFile : {false, true}) {
        QStringList args{QStringLiteral("decode"), QStringLiteral("in.txt"), QStringLiteral("--dir"), dir_->path()};
        if (toFile) args << QStringLiteral("--out") << QStringLiteral("d.csv");
        const Result r = run(args);
        QTEST(r.code, "code");
        QCOMPARE(r.out, QByteArray());
        QTEST(QString::fromUtf8(r.err), "said");
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("d.csv"))));
    }
}

// With --out, standard output stays empty (cron then mails nothing on
// success) and the summary goes to standard error, in text and JSON. CSV on
// standard output has no byte-order mark; a CSV file keeps it.
void TestCli::stdoutForDataOnly_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("onRecorder");
    QTest::addColumn<QString>("file");   // written, with a byte-order mark; empty: none
    QTest::addColumn<QByteArray>("out"); // standard output starts so
    QTest::addColumn<QByteArray>("err"); // standard error starts so
    // Without the archive's line, so that the summary is the one line.
    const QStringList download{QStringLiteral("download"), QStringLiteral("--no-archive")};
    const QStringList decode{QStringLiteral("decode"), QStringLiteral("page.txt")};
    const QStringList toFile{QStringLiteral("--out"), QStringLiteral("r.csv")};
    const QStringList json{QStringLiteral("--json")};
    QTest::newRow("download --out") << download + toFile << true << "r.csv" << QByteArray() << QByteArray("km4706: 25 records, ");
    QTest::newRow("download --out --json") << download + toFile + json << true << "r.csv" << QByteArray() << QByteArray("{\"blocks\":2,");
    QTest::newRow("download to standard output") << download << true << "" << QByteArray("时间,土壤水分 (%)\r\n")
                                                 << QByteArray("km4706: 25 records, ");
    QTest::newRow("download --json to standard output") << download + json << true << "" << QByteArray("时间,土壤水分 (%)\r\n")
                                                        << QByteArray("{\"blocks\":2,");
    QTest::newRow("decode --out") << decode + toFile << false << "r.csv" << QByteArray() << QByteArray("km4706: 1 records, written to r.csv");
    QTest::newRow("decode --out --json") << decode + toFile + json << false << "r.csv" << QByteArray() << QByteArray("{\"command\":\"decode\",");
    // The one row with no summary at all: decode to standard output leaves standard error empty.
    QTest::newRow("decode to standard output") << decode << false << "" << QByteArray("时间,土壤水分 (%)\r\n") << QByteArray();
}

void TestCli::stdoutForDataOnly() {
    QFETCH(QStringList, args);
    QFETCH(bool, onRecorder);
    QFETCH(QString, file);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    WriteText(path(QStringLiteral("page.txt")), "\" 5B 5D 19 03 07 14 05 00 09 29\"\r\n");
    // A download gets the connection options in front. decode gets just --dir, so it is run
    // without any port.
    const Result r = run(onRecorder ? link() << args : args << QStringLiteral("--dir") << dir_->path());
    QCOMPARE(r.code, 0);
    // An empty expectation is checked as "nothing was printed", because startsWith() with an empty
    // text is true for any output.
    QVERIFY2(out.isEmpty() ? r.out.isEmpty() : r.out.startsWith(out), r.out.left(200).constData());
    QVERIFY2(err.isEmpty() ? r.err.isEmpty() : r.err.startsWith(err), r.err.constData());
    QCOMPARE(Lines(r.err).size(), err.isEmpty() ? 0 : 1);
    if (!file.isEmpty()) QVERIFY(FileBytes(path(file)).startsWith("\xEF\xBB\xBF时间,"));
}

// A download that completes removes the FILE.partial an earlier one cut
// short left behind, and says so.
void TestCli::stalePartialRemoved() {
    WriteText(path(QStringLiteral("r.csv.partial")), "时间,土壤水分 (%)\r\n");
    const Result r = run(link() << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv"));
    QCOMPARE(r.code, 0);
    // value(0) gives an empty line when there is no output, so the check fails instead of reading
    // past the end of the list.
    QVERIFY2(Lines(r.err).value(0).endsWith(", written to r.csv; the stale r.csv.partial of an earlier download removed"),
             r.err.constData());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("r.csv.partial"))));
    QCOMPARE(CsvRows(path(QStringLiteral("r.csv"))).size(), 26);
}

// Every line on standard error is English; only what stands in double
// quotes (the recorder's own words, a file's contents) may be Chinese.
void TestCli::messagesInEnglish_data() {
    // The exit codes in the rows follow the kind of trouble: 1 when the exchange or the contents
    // fail, 2 when arguments or settings are refused, 3 when the device cannot be opened.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("onRecorder");
    QTest::addColumn<int>("fault");     // sim::Fault on function 3, or -1
    QTest::addColumn<QString>("setup");  // what stands in the folder
    QTest::addColumn<int>("code");
    const QStringList info{QStringLiteral("info")};
    QTest::newRow("no reply") << info << true << int(sim::Fault::Silence) << "" << 1;
    QTest::newRow("an exception") << info << true << int(sim::Fault::Exception) << "" << 1;
    QTest::newRow("a bad CRC") << info << true << int(sim::Fault::BadCrc) << "" << 1;
    QTest::newRow("a reply cut short") << info << true << int(sim::Fault::Short) << "" << 1;
    QTest::newRow("an absent device") << QStringList{QStringLiteral("info"), QStringLiteral("--port"), QStringLiteral("/dev/km4706-absent")}
                                      << false << -1 << "" << 3;
    // ModSet.set serves as the ordinary file here, since init() puts it into the folder for each
    // row.
    QTest::newRow("not a serial device") << QStringList{QStringLiteral("info"), QStringLiteral("--port"), QStringLiteral("ModSet.set")}
                                         << false << -1 << "" << 3;
    QTest::newRow("a malformed ModSet.set") << info << false << -1 << "modset" << 2;
    QTest::newRow("a malformed comm.set") << info << false << -1 << "comm" << 2;
    QTest::newRow("comm.set is a folder") << info << false << -1 << "commdir" << 2;
    QTest::newRow("--out read-only") << QStringList{QStringLiteral("download"), QStringLiteral("--out"), QStringLiteral("ro.csv")}
                                     << true << -1 << "readonly" << 2;
    QTest::newRow("--out a FIFO") << QStringList{QStringLiteral("download"), QStringLiteral("--out"), QStringLiteral("fifo")} << true << -1
                                  << "fifo" << 2;
    QTest::newRow("decode a FIFO") << QStringList{QStringLiteral("decode"), QStringLiteral("fifo")} << false << -1 << "fifo" << 2;
    QTest::newRow("decode a folder") << QStringList{QStringLiteral("decode"), QStringLiteral("sub")} << false << -1 << "folder" << 2;
    QTest::newRow("decode not UTF-8") << QStringList{QStringLiteral("decode"), QStringLiteral("l1.txt")} << false << -1 << "latin1" << 1;
}

void TestCli::messagesInEnglish() {
    QFETCH(QStringList, args);
    QFETCH(bool, onRecorder);
    QFETCH(int, fault);
    QFETCH(QString, setup);
    if (fault >= 0) rec_->addFault({sim::Fault(fault), 3});
    // The texts written here hold Chinese or non-UTF-8 bytes on purpose, to see whether the
    // message repeats them outside of quotes.
    if (setup == u"modset") WriteText(path(QStringLiteral("ModSet.set")), "三,2,1\r\n");
    if (setup == u"comm") WriteText(path(QStringLiteral("comm.set")), "COM四,9600\r\n");
    if (setup == u"commdir") QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("comm.set")));
    if (setup == u"readonly") {
        WriteText(path(QStringLiteral("ro.csv")), "x\n");
        QVERIFY(QFile::setPermissions(path(QStringLiteral("ro.csv")), QFileDevice::ReadOwner));
    }
    if (setup == u"fifo") QVERIFY(::mkfifo(path(QStringLiteral("fifo")).toLocal8Bit().constData(), 0600) == 0);
    if (setup == u"folder") QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("sub")));
    if (setup == u"latin1") WriteText(path(QStringLiteral("l1.txt")), " 5B 5D 19 03 07 14 05 00 09 29 \xB0\xE9\r\n");
    // Without the recorder the base is just --dir, so the rows with a port of their own are the
    // only ones to name one, and the settings files decide in the others.
    const QStringList base = onRecorder ? link() << QStringLiteral("--timeout") << QStringLiteral("100")
                                        : QStringList{QStringLiteral("--dir"), dir_->path()};
    const Result r = run(base + args);
    QTEST(r.code, "code");
    QVERIFY(!r.err.isEmpty());
    for (const QByteArray& line : Lines(r.err)) {
        const QString text = QString::fromUtf8(line);
        QVERIFY2(text.startsWith(QStringLiteral("km4706: ")), qPrintable(text));
        // Starts anew with each line, so a quote left open in one message does not excuse the
        // next.
        bool quoted = false;
        for (const QChar c : text) {
            if (c == u'"') quoted = !quoted;
            // From 0x2E80 to 0x9FFF lie the Chinese characters and their punctuation, from 0xFF00
            // to 0xFFEF the full-width forms such as the wide comma.
            const bool cjk = (c.unicode() >= 0x2E80 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF);
            QVERIFY2(quoted || !cjk, qPrintable(text));
        }
    }
}

void TestCli::recorderFails_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("coils");  // coil writes sent
    QTest::newRow("info: no reply") << QStringList{QStringLiteral("info")} << int(sim::Fault::Silence) << 3
                                    << "km4706: record count read: no reply; check the cable, that the recorder is station 1 (--station) and that it runs at 38400 baud (--baud)\n" << 0;
    QTest::newRow("clock: an exception") << QStringList{QStringLiteral("clock")} << int(sim::Fault::Exception) << 3
                                         << "km4706: clock read: the recorder answered with exception 04 (server device failure)\n" << 0;
    QTest::newRow("interval: the write refused") << QStringList{QStringLiteral("interval"), QStringLiteral("120")}
                                                 << int(sim::Fault::Exception) << 6
                                                 << "km4706: interval write: the recorder answered with exception 04 (server device failure)\n" << 0;
    // The four register writes have gone through by then, so the message names the coil, the step
    // that would have set the clock.
    QTest::newRow("clock: coil 8 refused") << QStringList{QStringLiteral("clock"), QStringLiteral("--set"), QStringLiteral("2030-01-02 03:04:05")}
                                           << int(sim::Fault::Exception) << 5
                                           << "km4706: clock write (coil 8): the recorder answered with exception 04 (server device failure)\n" << 1;
    // A lost reply to coil 8 is not followed by a second coil 8, which would set the clock again, late.
    QTest::newRow("clock: coil 8 unanswered, sent once") << QStringList{QStringLiteral("clock"), QStringLiteral("--set-now")}
                                                         << int(sim::Fault::Silence) << 5
                                                         << "km4706: clock write (coil 8): no reply; check the cable, that the recorder is station 1 (--station) and that it runs at 38400 baud (--baud)\n" << 1;
    QTest::newRow("download: no record count") << QStringList{QStringLiteral("download"), QStringLiteral("--out"), QStringLiteral("r.csv")}
                                               << int(sim::Fault::Silence) << 3 << "km4706: record count read: no reply; check the cable, that the recorder is station 1 (--station) and that it runs at 38400 baud (--baud)\n" << 0;
    // The time of the attempt follows this text, so the row gives just the beginning. The test
    // compares it with startsWith().
    QTest::newRow("live: no reading") << QStringList{QStringLiteral("live"), QStringLiteral("--count"), QStringLiteral("1")}
                                      << int(sim::Fault::Silence) << 3 << "km4706: no reading at " << 0;
}

void TestCli::recorderFails() {
    QFETCH(QStringList, args);
    QFETCH(int, fault);
    QFETCH(int, function);
    QFETCH(QString, said);
    QFETCH(int, coils);
    rec_->addFault({sim::Fault(fault), function});
    const Result r = run(link() << QStringLiteral("--timeout") << QStringLiteral("100") << args);
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(Lines(r.err).size(), 1);
    QVERIFY2(QString::fromUtf8(r.err).startsWith(said), r.err.constData());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("r.csv"))));
    int sent = 0;
    // Counts the writes of a coil, function 05. The default retries apply in this test, so a count
    // of 1 shows that the coil is left out of them.
    for (const QByteArray& q : requests()) sent += q.size() > 1 && q[1] == 0x05;
    QCOMPARE(sent, coils);
}

// A record count read that gets no reply ends the command there: the
// record pointer is not asked for, with the fixed waits (one request) or
// the verified exchange (the request and its one retry).
void TestCli::countReadFailsAlone_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("sent");
    const QStringList fixed{QStringLiteral("--fixed-waits")};
    const QStringList once{QStringLiteral("--retries"), QStringLiteral("1")};
    QTest::newRow("info, fixed waits") << (QStringList{QStringLiteral("info")} + fixed) << 1;
    QTest::newRow("info, verified") << (QStringList{QStringLiteral("info")} + once) << 2;
    QTest::newRow("download, fixed waits") << (QStringList{QStringLiteral("download")} + fixed) << 1;
    QTest::newRow("download, verified") << (QStringList{QStringLiteral("download")} + once) << 2;
}

void TestCli::countReadFailsAlone() {
    QFETCH(QStringList, args);
    QFETCH(int, sent);
    rec_->addFault({sim::Fault::Silence, 3});
    const Result r = run(link() << QStringLiteral("--timeout") << QStringLiteral("100") << args);
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QByteArray("km4706: record count read: no reply; check the cable, that the recorder is station 1 (--station) and that it runs at 38400 baud (--baud)\n"));
    // The whole log must be the read of register 0x26, repeated `sent` times. A read of the
    // pointer at 0x27 would make the lists differ.
    QCOMPARE(requests(), Frames(sent, Hex("01 03 00 26 00 01 65 C1")));
}

void TestCli::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    // Shortens the rows, which are many. The text goes through fromUtf8 because the column is a
    // QString.
    auto row = [](const char* name, QStringList args, const char* said) { QTest::newRow(name) << args << QString::fromUtf8(said); };
    row("no command", {}, "no command given");
    row("unknown command", {"frobnicate"}, "unknown command \"frobnicate\"");
    // This wording, with its single quotes, is that of Qt's own command line parser and not of the
    // program.
    row("unknown option", {"info", "--bogus"}, "Unknown option 'bogus'");
    row("station 0", {"info", "--station", "0"}, "--station must be a whole number from 1 to 250, not \"0\"");
    row("station 251", {"info", "--station", "251"}, "--station must be");
    row("station 1.5", {"info", "--station", "1.5"}, "--station must be");
    row("baud 1234", {"info", "--baud", "1234"}, "--baud must be one of");
    row("timeout 10", {"info", "--timeout", "10"}, "--timeout must be");
    row("retries 6", {"info", "--retries", "6"}, "--retries must be");
    row("COM0", {"info", "--port", "COM0"}, "COM numbers run from 1 to 255");
    row("an argument too many", {"info", "extra"}, "unexpected argument \"extra\"");
    row("another command's option", {"info", "--out", "x.csv"}, "--out is not an option of \"info\"");
    row("interval 0", {"interval", "0"}, "from 1 to 9999, not \"0\"");
    row("interval 10000", {"interval", "10000"}, "from 1 to 9999");
    row("interval ten", {"interval", "ten"}, "from 1 to 9999");
    row("month 13", {"clock", "--set", "2026-13-01 00:00:00"}, "--set needs a time");
    row("year 1999", {"clock", "--set", "1999-12-31 23:59:59"}, "2000 to 2099");
    row("no seconds", {"clock", "--set", "2026-01-01 00:00"}, "--set needs a time");
    row("set and set-now", {"clock", "--set-now", "--set", "2030-01-01 00:00:00"}, "not both");
    row("format pdf", {"download", "--format", "pdf"}, "--format must be xlsx, csv, txt or json");
    // A workbook is a binary file, so it is not written to standard output and needs a name.
    row("xlsx to a terminal", {"download", "--format", "xlsx"}, "needs --out FILE");
    row("from yesterday", {"download", "--from", "yesterday"}, "--from needs a date");
    row("30 February", {"download", "--to", "2026-02-30"}, "--to needs a date");
    row("from after to", {"download", "--from", "2026-05-02", "--to", "2026-05-01"}, "is later than --to");
    row("out in a missing folder", {"download", "--out", "missing/x.csv"}, "does not exist");
    row("out is a folder", {"download", "--out", "."}, "is a folder");
    row("raw in a missing folder", {"download", "--raw", "missing/raw.txt"}, "--raw missing/raw.txt");
    row("live interval 0", {"live", "--interval", "0"}, "--interval must be");
    row("live count -1", {"live", "--count", "-1"}, "--count must be");
    row("decode without a file", {"decode"}, "decode needs the file");
    row("decode an absent file", {"decode", "absent.txt"}, "cannot read absent.txt");
    // Nothing waits on a FIFO: it is refused before anything is sent or read.
    row("decode a FIFO", {"decode", "fifo"}, "cannot read fifo: it is a");
    row("out to a FIFO", {"download", "--out", "fifo"}, "--out fifo: ");
    row("raw to a FIFO", {"download", "--raw", "fifo"}, "--raw fifo: ");
}

void TestCli::badArguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    // Made for each row, though just the three rows at the end of the table use it.
    QVERIFY(::mkfifo(path(QStringLiteral("fifo")).toLocal8Bit().constData(), 0600) == 0);
    rec_->clearRequests();
    // The row's own values come after the good ones, so they are the ones used.
    const Result r = run(link() << args);
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QByteArray());
    // One line and no more: a wrong argument does not bring up the whole help text.
    QCOMPARE(Lines(r.err).size(), 1);
    QVERIFY2(r.err.startsWith("km4706: ") && QString::fromUtf8(r.err).contains(said), r.err.constData());
    // The arguments are checked before the first request, so a typing error never reaches the
    // recorder.
    QVERIFY(rec_->requests().empty());
}

void TestCli::missingDevice_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("said");
    QTest::newRow("a device") << "/dev/km4706-absent" << "cannot open /dev/km4706-absent: the device /dev/km4706-absent does not exist";
    // The message names both the COM number the user typed and the device that ports.set gives for
    // it.
    QTest::newRow("a COM number") << "COM9" << "cannot open COM9 (/dev/km4706-gone): the device /dev/km4706-gone does not exist";
}

void TestCli::missingDevice() {
    QFETCH(QString, port);
    QFETCH(QString, said);
    WriteText(path(QStringLiteral("ports.set")), "9,/dev/km4706-gone\r\n");
    // link() is not used, because it would name the running recorder's port. Code 3 is kept for a
    // device that cannot be opened.
    const Result r = run({QStringLiteral("info"), QStringLiteral("--dir"), dir_->path(), QStringLiteral("--port"), port});
    QCOMPARE(r.code, 3);
    QCOMPARE(Lines(r.err).size(), 1);
    QVERIFY2(QString::fromUtf8(r.err).startsWith(QStringLiteral("km4706: ") + said), r.err.constData());
}

// No permission on the device: the advice to join the group dialout goes
// only to a user who is not in it. Root runs the program as nobody, in the
// group or not; another user runs it as themselves, as their groups are.
void TestCli::noPermission_data() {
    QTest::addColumn<bool>("inDialout");
    QTest::addColumn<QString>("said");
    QTest::newRow("not in dialout") << false
                                    << "; add yourself to the group dialout (sudo usermod -aG dialout $USER) and log in again\n";
    QTest::newRow("in dialout") << true << "; you are in the group dialout, but the device belongs to the group ";
}

void TestCli::noPermission() {
    QFETCH(bool, inDialout);
    QFETCH(QString, said);
    // The result points into memory that the C library uses again for the next group lookup, so it
    // is valid here as long as the test makes no other.
    const group* dialout = ::getgrnam("dialout");
    if (!dialout) QSKIP("this system has no group dialout");
    const QString device = QString::fromStdString(rec_->devicePath());
    // Takes the device away from the group and from others. The owner, who may be the user running
    // the test, still has access and is dealt with below.
    QVERIFY(::chmod(device.toLocal8Bit().constData(), 0600) == 0);
    // A temporary folder is open to its owner alone. The user nobody must be able to enter it and
    // read the settings and the copy of the program.
    QVERIFY(QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                    QFileDevice::ReadOther | QFileDevice::ExeOther));
    QStringList args{QStringLiteral("info"), QStringLiteral("--dir"), dir_->path(), QStringLiteral("--port"), device,
                     QStringLiteral("--baud"), QStringLiteral("38400")};
    QString program = QStringLiteral(KM4706_PROGRAM);
    if (::geteuid() == 0) {
        // A copy nobody may run, wherever the build lies.
        const QString copy = path(QStringLiteral("km4706"));
        QVERIFY(QFile::copy(program, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ReadOther | QFileDevice::ExeOther));
        const QString groups = inDialout ? QStringLiteral("--groups=%1").arg(dialout->gr_gid) : QStringLiteral("--clear-groups");
        // The arguments become those of setpriv: the user and group numbers of nobody, the extra
        // groups, then the program with its own arguments. run() starts setpriv, which replaces
        // itself with the program, so code and output are the program's.
        args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), groups, copy} + args;
        program = QStringLiteral("setpriv");
    } else {
        // The groups of this user, as id(1) names them.
        QProcess id;
        id.start(QStringLiteral("id"), {QStringLiteral("-Gn")});
        QVERIFY(id.waitForFinished());
        // The groups of an ordinary user cannot be changed from here, so such a user can check
        // just one of the two rows and skips the other.
        if (QString::fromLocal8Bit(id.readAllStandardOutput()).split(u' ').contains(QStringLiteral("dialout")) != inDialout)
            QSKIP("this user's groups do not fit the row");
        // This user owns the device, so the mode 0600 set above would still let them open it. Mode
        // 0 shuts out the owner too.
        QVERIFY(::chmod(device.toLocal8Bit().constData(), 0) == 0);
    }
    const Result r = run(args, program);
    QCOMPARE(r.code, 3);
    QCOMPARE(Lines(r.err).size(), 1);
    const QString err = QString::fromUtf8(r.err);
    // Both places marked %1 take the same device path.
    QVERIFY2(err.startsWith(QStringLiteral("km4706: cannot open %1: no permission to open %1 (").arg(device)) && err.contains(said), qPrintable(err));
    // Advice to join a group the user is already in would lead nowhere, so the command for it may
    // appear in one of the rows only.
    QCOMPARE(err.contains(QStringLiteral("usermod")), !inDialout);
    QVERIFY(rec_->requests().empty());
}

void TestCli::defaultsFromSettingsFiles() {
    // Port and baud rate from comm.set (COM7 from ports.set), the station from ModSet.set.
    QVERIFY(startRecorder(25, 5));
    // Three files work together: comm.set gives COM7 and 38400 baud, ports.set gives the device
    // behind COM7, and the third number in ModSet.set gives the station.
    WriteText(path(QStringLiteral("ports.set")), ("7," + rec_->devicePath() + "\r\n").c_str());
    WriteText(path(QStringLiteral("comm.set")), "7,38400\r\n");
    WriteText(path(QStringLiteral("ModSet.set")), "3,2,5\r\n");
    const Result r = run({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--dir"), dir_->path()});
    QCOMPARE(r.code, 0);
    QCOMPARE(JsonLine(r.out)[QLatin1String("records")].toInt(), 25);
    // The first byte of the frame is the station, 05 here and 01 elsewhere in these tests. It can
    // only have come from ModSet.set, as the command line names none.
    QCOMPARE(requests().value(0), Hex("05 03 00 26 00 01 64 45"));

    // A malformed ModSet.set is named, and nothing is sent.
    rec_->clearRequests();
    WriteText(path(QStringLiteral("ModSet.set")), "three\r\n");
    const Result bad = run({QStringLiteral("info"), QStringLiteral("--dir"), dir_->path()});
    // The program does not fall back on a default station when the file cannot be understood: it
    // stops with code 2.
    QCOMPARE(bad.code, 2);
    QVERIFY2(bad.err.contains("ModSet.set"), bad.err.constData());
    QVERIFY(rec_->requests().empty());
}

void TestCli::retriesFromLinkSet() {
    // The window's "快速通讯" settings: no retries, 100 ms. One lost reply is then the end.
    WriteText(path(QStringLiteral("link.set")), "1,100,0\r\n");
    // One lost reply is all the rule allows for, so a single retry would be enough to succeed. The
    // failure shows that link.set switched the retries off.
    rec_->addFault({sim::Fault::Silence, 3, 1});
    Result r = run(link() << QStringLiteral("interval"));
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QByteArray("km4706: interval read: no reply; check the cable, that the recorder is station 1 (--station) and that it runs at 38400 baud (--baud)\n"));
    // Without the file, the default retries see it through.
    QVERIFY(QFile::remove(path(QStringLiteral("link.set"))));
    // The first rule is used up by the run above, so a new one is needed for the same fault. The
    // same single loss is now survived.
    rec_->addFault({sim::Fault::Silence, 3, 1});
    r = run(link() << QStringLiteral("interval") << QStringLiteral("--timeout") << QStringLiteral("100"));
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("60 s\n"));
}

void TestCli::verbose() {
    Result r = run(link() << QStringLiteral("interval") << QStringLiteral("-v"));
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains("TX") && r.err.contains("01 03 00 2D 00 01 14 03"), r.err.constData());
    // The reply carries two data bytes, 00 3C, which is the interval of 60 s. The CRC behind them
    // is left out of the comparison.
    QVERIFY2(r.err.contains("RX") && r.err.contains("01 03 02 00 3C"), r.err.constData());
    // Without -v the same command is silent on standard error, so the trace comes from the option
    // alone.
    r = run(link() << QStringLiteral("interval"));
    QCOMPARE(r.err, QByteArray());
}

void TestCli::helpAndVersion_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("said");
    QTest::newRow("km4706 --help") << KM4706_PROGRAM << "--help" << "Exit codes:\n  0    done\n";
    QTest::newRow("km4706 --version") << KM4706_PROGRAM << "--version" << "km4706 0.1\n";
    // The window's program must answer these two options and exit by itself, and not open its
    // window and wait.
    QTest::newRow("window --help") << KM4706_WINDOW_PROGRAM << "--help" << "--version";
    QTest::newRow("window --version") << KM4706_WINDOW_PROGRAM << "--version" << "km4706-soil 0.1\n";
}

void TestCli::helpAndVersion() {
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, said);
    const Result r = run({option}, program);
    QCOMPARE(r.code, 0);
    QVERIFY2(QString::fromUtf8(r.out).contains(said), r.out.constData());
}

// "km4706 COMMAND --help" explains that command: its usage, its own options
// and an example of it, not the program's help; nothing is sent.
void TestCli::commandHelp_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("ports") << "ports" << QStringList{QStringLiteral("--json"), QStringLiteral("--dir")};
    QTest::newRow("info") << "info" << QStringList{QStringLiteral("--json"), QStringLiteral("--port")};
    QTest::newRow("clock") << "clock" << QStringList{QStringLiteral("--set-now"), QStringLiteral("--set")};
    QTest::newRow("interval") << "interval" << QStringList{QStringLiteral("SECONDS")};
    QTest::newRow("download") << "download"
                              << QStringList{QStringLiteral("--out"), QStringLiteral("--format"), QStringLiteral("--from"),
                                             QStringLiteral("--to"), QStringLiteral("--raw"), QStringLiteral("FILE.partial")};
    QTest::newRow("live") << "live" << QStringList{QStringLiteral("--interval"), QStringLiteral("--count")};
    QTest::newRow("decode") << "decode"
                            << QStringList{QStringLiteral("--unique"), QStringLiteral("--out"), QStringLiteral("--format"),
                                           QStringLiteral("--from"), QStringLiteral("--to")};
}

void TestCli::commandHelp() {
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    // Fetched once to compare with, since a command's --help could fall back on this general text.
    const Result global = run({QStringLiteral("--help")});
    rec_->clearRequests();
    // Both spellings are tried in different surroundings: --help with nothing but the command, and
    // -h behind a full set of connection options. The empty log at the end shows that even then
    // the recorder is left alone.
    for (const QStringList& args : {QStringList{command, QStringLiteral("--help")}, link() << command << QStringLiteral("-h")}) {
        const Result r = run(args);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QByteArray());
        QVERIFY(r.out != global.out);
        const QString help = QString::fromUtf8(r.out);
        QVERIFY2(help.startsWith(QStringLiteral("Usage: km4706 %1").arg(command)), qPrintable(help));
        for (const QString& o : options) QVERIFY2(help.contains(o), qPrintable(o));
        // An example of this command.
        const qsizetype example = help.indexOf(QStringLiteral("\nExample"));
        // The search starts at the heading "Example", so the usage line at the top, which also
        // names the command, does not count as one.
        QVERIFY2(example > 0 && help.indexOf(QStringLiteral("  km4706 %1").arg(command), example) > example, qPrintable(help));
        // English, the window's own words in quotes.
        bool quoted = false;
        // Here the quotes are followed through the whole text, not line by line as in
        // messagesInEnglish, because a quoted passage in the help may run over a line end.
        for (const QChar c : help) {
            if (c == u'"') quoted = !quoted;
            QVERIFY2(quoted || c.unicode() < 0x2E80, qPrintable(help));
        }
    }
    QVERIFY(rec_->requests().empty());
}

// Provides a main() with a QCoreApplication and no window system, so the tests run without a
// display. The class is defined in a .cpp file, so the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

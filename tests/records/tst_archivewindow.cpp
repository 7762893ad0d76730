// The window's record archive against the simulated recorder on a
// pseudo-terminal of the test's own: every download button, with the fixed
// waits and with 快速通讯, puts what it read into archive.sqlite in the
// window's data folder, with the archive's line in the download's note; with
// archiving off no archive is made; a file that is not SQLite, or of a newer
// schema, stays as it is, and one locked by another program is waited for
// and named, the download complete all the same; archive.set keeps 记录仪, the
// names offered, 归档下载的记录 and 只读新记录, and a value that cannot be
// used is named; "改名…" renames the recorder in the archive too; and
// "只读新记录" reads only the bytes stored since the last download (the
// recorder's request log shows which were asked for), off by default. The
// archive is read back with Python's sqlite3.
#include "archivecontrols.h"
#include "archivesession.h"
#include "clitest.h"
#include "recorder.h"
#include "recordspage.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using clitest::Query;
using testsupport::Window;

namespace {

using Span = QPair<int, int>;  // a record-memory read: byte address, registers

QString Two(uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

// The records of a memory from record `first` (from 1) to `last` as [local
// time, raw word]: the BCD bytes spell the digits.
QJsonArray Stored(const std::vector<uint8_t>& m, int first, int last) {
    QJsonArray out;
    for (int n = first; n <= last; ++n) {
        const size_t at = size_t(10 * (n - 1));
        out.append(QJsonArray{QStringLiteral("20%1-%2-%3T%4:%5:%6")
                                  .arg(Two(m[at + 2]), Two(m[at + 3]), Two(m[at + 4]), Two(m[at + 5]), Two(m[at + 6]), Two(m[at + 7])),
                              m[at + 8] * 256 + m[at + 9]});
    }
    return out;
}

// The record-memory reads (function 04) of the request log, in order.
QList<Span> MemoryReads(const sim::Recorder& r) {
    QList<Span> out;
    for (const auto& f : r.requests())
        if (f.size() == 8 && f[1] == 0x04) out << Span{f[2] * 256 + f[3], f[4] * 256 + f[5]};
    return out;
}

// Reads from byte `from` up to `to` in blocks of 200, the last one as long as needed.
QList<Span> Blocks(int from, int to) {
    QList<Span> out;
    for (int a = from; a < to; a += 200) out << Span{a, (std::min(200, to - a) + 1) / 2};
    return out;
}

// Minute records from 2024-05-01 00:00 + `minute0`, words from `raw0` on.
std::vector<uint8_t> Minutes(int minute0, int n, int raw0) {
    auto bcd = [](int v) { return uint8_t((v / 10) * 16 + v % 10); };
    std::vector<uint8_t> m;
    const QDateTime t0(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < n; ++i) {
        const QDateTime t = t0.addSecs(60 * (minute0 + i));
        for (int v : {0x5B, 0x5D, int(bcd(t.date().year() - 2000)), int(bcd(t.date().month())), int(bcd(t.date().day())),
                      int(bcd(t.time().hour())), int(bcd(t.time().minute())), int(bcd(t.time().second())), (raw0 + i) >> 8,
                      (raw0 + i) & 0xFF})
            m.push_back(uint8_t(v));
    }
    return m;
}

}  // namespace

class TestArchiveWindow : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void everyButtonArchives_data();
    void everyButtonArchives();
    void cutShortIsArchived_data();
    void cutShortIsArchived();
    void withoutRecordInformation();
    void archiveOffOpensNothing();
    void damagedArchiveCostsNoDownload_data();
    void damagedArchiveCostsNoDownload();
    void lockedArchive();
    void archiveSetRoundTrip();
    void archiveSetBadFile_data();
    void archiveSetBadFile();
    void unusableValuesAreNamed_data();
    void unusableValuesAreNamed();
    void rename();
    void newOnly_data();
    void newOnly();
    void readerForThePages();

private:
    bool open(int records, bool fast, std::unique_ptr<Window> window = {});
    QString text(const QString& name) const;
    QString status() const { return w_->w->statusBar()->currentMessage(); }
    QString outcome() const { return text(QStringLiteral("lblOutcome")); }
    QString archiveFile() const { return QDir(w_->dir.path()).filePath(QStringLiteral("archive.sqlite")); }
    QString path(const QString& name) const { return QDir(w_->dir.path()).filePath(name); }
    // Clicks `button` and waits until its download has ended.
    void download(const QString& button);
    // Appends records after the pointer, the count and pointer moved on.
    void append(const std::vector<uint8_t>& records);

    std::unique_ptr<sim::Recorder> rec_;
    std::unique_ptr<Window> w_;
};

bool TestArchiveWindow::open(int records, bool fast, std::unique_ptr<Window> window) {
    // A recorder that takes no record of its own while the test runs.
    rec_ = std::make_unique<sim::Recorder>(sim::Options{1, 38400, 1, records, 3600});
    std::string error;
    if (!rec_->start(&error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    w_ = window ? std::move(window) : std::make_unique<Window>(QStringLiteral("4,38400"), QStringLiteral("3,2,1"), true);
    w_->mapPort(4, QString::fromStdString(rec_->devicePath()));
    if (!w_->load() || !w_->messenger.messages.isEmpty()) return false;
    auto* timer3 = w_->ctl<QTimer>(QStringLiteral("Timer3"));
    if (!QTest::qWaitFor([&] { return !timer3->isActive(); }, 1000)) return false;
    w_->ctl<QCheckBox>(QStringLiteral("chkFastLink"))->setChecked(fast);
    w_->click(QStringLiteral("cmdSaveSet"));
    w_->messenger.messages.clear();
    rec_->clearRequests();
    return true;
}

void TestArchiveWindow::cleanup() {
    w_.reset();
    rec_.reset();
}

QString TestArchiveWindow::text(const QString& name) const {
    if (auto* e = w_->ctl<QLineEdit>(name)) return e->text();
    if (auto* l = w_->ctl<QLabel>(name)) return l->text();
    return QStringLiteral("<absent>");
}

void TestArchiveWindow::download(const QString& button) {
    QSignalSpy notes(w_->w->findChild<records::RecordsController*>(), &records::RecordsController::downloadFinished);
    w_->click(button);
    QTRY_VERIFY_WITH_TIMEOUT(notes.count() >= 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!w_->ctl<QTimer>(QStringLiteral("Timer3"))->isActive(), 5000);
}

void TestArchiveWindow::append(const std::vector<uint8_t>& records) {
    const int pointer = rec_->holding(39);
    rec_->setMemory(pointer, records);
    rec_->setHolding(38, uint16_t(rec_->holding(38) + records.size() / 10));
    rec_->setHolding(39, uint16_t(pointer + records.size()));
}

void TestArchiveWindow::everyButtonArchives_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<int>("records");   // the recorder holds
    QTest::addColumn<int>("archived");  // records the download covers: 单页 a page of 10, 单条 one
    const struct {
        const char* name;
        const char* button;
        int records, archived;
    } buttons[] = {{"单页", "Command2", 25, 10},
                   {"按页读取所有记录", "CmdReadByPage", 25, 25},
                   {"单条", "cmdReadOneRec", 25, 1},
                   {"按条读取所有记录", "cmdRedall", 4, 4},
                   {"一键读取所有记录", "cmdReadAllpage", 25, 25}};
    for (const auto& b : buttons)
        for (bool fast : {false, true})
            QTest::addRow("%s, %s", b.name, fast ? "快速通讯" : "fixed waits")
                << QString::fromLatin1(b.button) << fast << b.records << b.archived;
}

// After 读记录信息, each button's download goes into the archive under the
// name made of port and station, the note ending with the archive's line;
// the same download again adds nothing.
void TestArchiveWindow::everyButtonArchives() {
    QFETCH(QString, button);
    QFETCH(bool, fast);
    QFETCH(int, records);
    QFETCH(int, archived);
    QVERIFY(open(records, fast));
    w_->click(QStringLiteral("cmdPoint"));
    QCOMPARE(text(QStringLiteral("txtRecord")), QString::number(records));

    download(button);
    QVERIFY2(status().contains(u"完成"_qs), qPrintable(status()));
    QVERIFY2(status().endsWith(QStringLiteral("；已归档 %1 条，新增 %1 条，冲突 0 条").arg(archived)), qPrintable(status()));
    QVERIFY2(!outcome().contains(u"未归档"_qs), qPrintable(outcome()));
    QCOMPARE(w_->messenger.messages.size(), 0);
    const std::vector<uint8_t> memory = rec_->memory(0, 10 * records);
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT local_time, raw FROM records ORDER BY memory_offset")),
             Stored(memory, 1, archived));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT r.name, d.outcome, d.record_count, d.record_pointer FROM downloads d "
                                                 "JOIN recorders r ON r.id = d.recorder_id")),
             (QJsonArray{QJsonArray{QStringLiteral("COM4-1"), QStringLiteral("完成"), records, 10 * records}}));

    // Once more: the same records, nothing new. (单页 and 单条 read the next
    // page or record: they start again from the first.)
    w_->ctl<QLineEdit>(QStringLiteral("txtRecCount"))->setText(QStringLiteral("1"));
    download(button);
    QVERIFY2(status().endsWith(QStringLiteral("；已归档 %1 条，新增 0 条，冲突 0 条").arg(archived)), qPrintable(status()));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT count(*) FROM records")), (QJsonArray{QJsonArray{archived}}));
}

void TestArchiveWindow::cutShortIsArchived_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("outcome");  // as the archive keeps it
    QTest::newRow("停止") << u"stop"_qs << u"已停止"_qs;
    QTest::newRow("unplugged") << u"unplug"_qs << u"串口断开"_qs;
}

// A page loop stopped, or cut short by an unplugged adapter, after its first
// block of 200 bytes: the 20 records it holds are archived, with the outcome.
void TestArchiveWindow::cutShortIsArchived() {
    QFETCH(QString, how);
    QFETCH(QString, outcome);
    QVERIFY(open(60, false));
    w_->click(QStringLiteral("cmdPoint"));
    bool acted = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (acted || testsupport::ReadFile(w_->dir.path(), QStringLiteral("page.txt")).count('\n') != 1) return;
        acted = true;
        if (how == u"stop") w_->click(QStringLiteral("cmdStopGet"));
        else rec_->addFault({sim::Fault::ClosePty, 4, 1});
    });
    watch.start(5);
    download(QStringLiteral("CmdReadByPage"));
    QVERIFY(acted);
    QVERIFY2(status().contains(outcome) && status().endsWith(u"；已归档 20 条，新增 20 条，冲突 0 条"_qs), qPrintable(status()));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT outcome, blocks_lost, archived FROM downloads")),
             (QJsonArray{QJsonArray{outcome, 0, 20}}));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT local_time, raw FROM records ORDER BY memory_offset")),
             Stored(rec_->memory(0, 200), 1, 20));
}

// Without the record information (条数 and 指针 typed, not read, or read
// before 清指针 or 清条数) nothing is archived, and the note says why; the
// download is as before.
void TestArchiveWindow::withoutRecordInformation() {
    QVERIFY(open(25, true));
    w_->ctl<QLineEdit>(QStringLiteral("txtRecPoint"))->setText(QStringLiteral("250"));
    download(QStringLiteral("CmdReadByPage"));
    QVERIFY2(status().contains(u"完成"_qs) && status().endsWith(u"；未归档：不知道记录仪的条数和指针，请先“读记录信息”"_qs),
             qPrintable(status()));
    QVERIFY(!QFileInfo::exists(archiveFile()));
    QCOMPARE(MemoryReads(*rec_), Blocks(0, 250));

    // Read, then 清指针 and 清条数: what the record information said is gone with them.
    for (const char* clear : {"cmdWriteREC", "cmdClearRecCount"}) {
        w_->click(QStringLiteral("cmdPoint"));
        w_->click(QString::fromLatin1(clear));
        w_->ctl<QLineEdit>(QStringLiteral("txtRecCount"))->setText(QStringLiteral("1"));
        w_->ctl<QLineEdit>(QStringLiteral("txtRecord"))->setText(QStringLiteral("25"));
        download(QStringLiteral("Command2"));
        QVERIFY2(status().endsWith(u"；未归档：不知道记录仪的条数和指针，请先“读记录信息”"_qs), qPrintable(status()));
        QVERIFY(!QFileInfo::exists(archiveFile()));
    }
}

// With 归档下载的记录 off no archive is opened or made, and the note is as it was.
void TestArchiveWindow::archiveOffOpensNothing() {
    QVERIFY(open(25, false));
    auto* box = w_->ctl<QCheckBox>(QStringLiteral("chkArchive"));
    QVERIFY(box && box->isChecked());
    box->setChecked(false);
    w_->click(QStringLiteral("cmdPoint"));
    download(QStringLiteral("CmdReadByPage"));
    QVERIFY2(status().startsWith(u"按页读取所有记录 完成：3 块，600 字节，用时 "_qs), qPrintable(status()));
    QVERIFY2(!status().contains(u"归档"_qs), qPrintable(status()));
    QVERIFY(!QFileInfo::exists(archiveFile()));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("page.txt"))));

    // 只读新记录 needs the archive: nothing is sent.
    w_->ctl<QCheckBox>(QStringLiteral("chkNewOnly"))->setChecked(true);
    rec_->clearRequests();
    for (const char* button : {"CmdReadByPage", "cmdReadAllpage"}) {
        w_->click(QString::fromLatin1(button));
        QVERIFY2(outcome().contains(u"只读新记录"_qs) && outcome().contains(u"归档下载的记录"_qs) && outcome().endsWith(u"未发送"_qs),
                 qPrintable(outcome()));
    }
    QCOMPARE(rec_->requests().size(), size_t(0));
    QVERIFY(!QFileInfo::exists(archiveFile()));
}

void TestArchiveWindow::damagedArchiveCostsNoDownload_data() {
    QTest::addColumn<bool>("newer");  // an archive of a newer schema, or a file that is not SQLite
    QTest::addColumn<QString>("said");
    QTest::newRow("not SQLite") << false << u"不是 SQLite 数据库"_qs;
    QTest::newRow("a newer schema") << true << u"结构版本 99 比本程序的"_qs;
}

// A file at the archive's place that is not SQLite, or an archive of a newer
// schema: the download complete, its page.txt written, the fault named on
// the outcome line, the file as it was.
void TestArchiveWindow::damagedArchiveCostsNoDownload() {
    QFETCH(bool, newer);
    QFETCH(QString, said);
    QVERIFY(open(25, true));
    if (newer) {
        Query(archiveFile(), QStringLiteral("PRAGMA user_version = 99"));
        QVERIFY(QFileInfo(archiveFile()).size() > 0);
    } else {
        QFile f(archiveFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("this is no database\n").repeated(40));
    }
    const QByteArray junk = testsupport::ReadFile(w_->dir.path(), QStringLiteral("archive.sqlite"));
    download(QStringLiteral("cmdReadAllpage"));
    QVERIFY2(outcome().contains(u"完成"_qs) && outcome().contains(u"未归档"_qs) && outcome().contains(said) &&
                 outcome().contains(QStringLiteral("archive.sqlite")),
             qPrintable(outcome()));
    QVERIFY2(status().contains(u"一键读取所有记录 完成"_qs), qPrintable(status()));
    QCOMPARE(w_->messenger.messages.size(), 0);
    QCOMPARE(testsupport::ReadFile(w_->dir.path(), QStringLiteral("archive.sqlite")), junk);
    const QByteArray page = testsupport::ReadFile(w_->dir.path(), QStringLiteral("page.txt"));
    QCOMPARE(page.count('\n'), 2);  // 250 bytes: two verified blocks

    // 只读新记录 cannot ask it which records are new: everything is read, and said.
    w_->ctl<QCheckBox>(QStringLiteral("chkNewOnly"))->setChecked(true);
    rec_->clearRequests();
    download(QStringLiteral("CmdReadByPage"));
    QVERIFY2(outcome().contains(u"档案无法说明哪些记录是新的"_qs) && outcome().contains(said), qPrintable(outcome()));
    QCOMPARE(MemoryReads(*rec_), Blocks(0, 250));
    QCOMPARE(testsupport::ReadFile(w_->dir.path(), QStringLiteral("archive.sqlite")), junk);
}

// An archive that another program holds locked: the write waits its busy
// timeout, then the outcome line says it is locked; the download is kept,
// and is archived once the lock is gone.
void TestArchiveWindow::lockedArchive() {
    QVERIFY(open(25, true));
    w_->click(QStringLiteral("cmdPoint"));
    download(QStringLiteral("Command2"));
    QVERIFY2(status().endsWith(u"；已归档 10 条，新增 10 条，冲突 0 条"_qs), qPrintable(status()));
    QProcess holder;
    holder.start(QString::fromLatin1(openpyxlreader::kPython),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys, time\n"
                                 "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "c.execute('BEGIN EXCLUSIVE')\n"
                                 "print('locked', flush=True)\n"
                                 "time.sleep(30)\n"),
                  archiveFile()});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readAll(), QByteArray("locked\n"));
    download(QStringLiteral("CmdReadByPage"));
    QVERIFY2(outcome().contains(u"完成"_qs) && outcome().contains(u"未归档"_qs) && outcome().contains(u"被另一个程序锁定"_qs),
             qPrintable(outcome()));
    QCOMPARE(w_->messenger.messages.size(), 0);
    holder.kill();
    holder.waitForFinished();
    download(QStringLiteral("CmdReadByPage"));
    QVERIFY2(status().endsWith(u"；已归档 25 条，新增 15 条，冲突 0 条"_qs), qPrintable(status()));
}

// 保存设置 writes archive.set as a step of its own; a window started on
// that file shows it again. comm.set, ModSet.set and link.set keep their lines.
void TestArchiveWindow::archiveSetRoundTrip() {
    QVERIFY(open(0, false));
    auto* box = w_->ctl<QComboBox>(QStringLiteral("cmbRecorder"));
    QVERIFY(box && box->isEditable());
    QCOMPARE(box->currentText(), QString());
    for (const QString& name : {u"北坡 3 号"_qs, u"greenhouse, east"_qs}) {
        box->setEditText(name);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }
    QCOMPARE(box->count(), 2);
    w_->ctl<QCheckBox>(QStringLiteral("chkArchive"))->setChecked(false);
    auto* newOnly = w_->ctl<QCheckBox>(QStringLiteral("chkNewOnly"));
    QVERIFY(newOnly && !newOnly->isChecked());
    newOnly->setChecked(true);
    box->setCurrentIndex(0);
    w_->click(QStringLiteral("cmdSaveSet"));
    QCOMPARE(testsupport::ReadFile(w_->dir.path(), QStringLiteral("archive.set")),
             u"archive=0\r\nnewonly=1\r\nrecorder=北坡 3 号\r\nname=北坡 3 号\r\nname=greenhouse, east\r\n"_qs.toUtf8());
    QCOMPARE(testsupport::ReadFile(w_->dir.path(), QStringLiteral("link.set")), QByteArray("0,1000,2\r\n"));
    QCOMPARE(testsupport::ReadFile(w_->dir.path(), QStringLiteral("ModSet.set")), QByteArray("3,2,1\r\n"));
    QCOMPARE(testsupport::ReadFile(w_->dir.path(), QStringLiteral("comm.set")), QByteArray("4,38400\r\n"));

    auto again = std::make_unique<Window>(QStringLiteral("4,9600"), QStringLiteral("3,2,1"));
    QVERIFY(QFile::copy(path(QStringLiteral("archive.set")), QDir(again->dir.path()).filePath(QStringLiteral("archive.set"))));
    QVERIFY(again->load());
    auto* box2 = again->ctl<QComboBox>(QStringLiteral("cmbRecorder"));
    QCOMPARE(box2->currentText(), u"北坡 3 号"_qs);
    QCOMPARE(box2->count(), 2);
    QCOMPARE(box2->itemText(1), u"greenhouse, east"_qs);
    QVERIFY(!again->ctl<QCheckBox>(QStringLiteral("chkArchive"))->isChecked());
    QVERIFY(again->ctl<QCheckBox>(QStringLiteral("chkNewOnly"))->isChecked());
}

void TestArchiveWindow::archiveSetBadFile_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("named");  // what the note says of it
    QTest::newRow("archive 2") << QByteArray("archive=2\r\n") << u"第 1 行"_qs;
    QTest::newRow("newonly yes") << QByteArray("archive=1\r\nnewonly=yes\r\n") << u"第 2 行"_qs;
    QTest::newRow("a name of 65") << ("archive=1\r\nname=" + QByteArray(65, 'x') + "\r\n") << u"最多 64 个字符"_qs;
    QTest::newRow("a name twice") << QByteArray("name=a\r\nname=a\r\n") << u"重复"_qs;
    QTest::newRow("an unknown key") << QByteArray("archives=1\r\n") << u"archives"_qs;
    QTest::newRow("a NUL") << QByteArray("recorder=a\0b\r\n", 15) << u"控制字符"_qs;
    QTest::newRow("not UTF-8") << QByteArray("recorder=\xff\xfe\r\n") << u"UTF-8"_qs;
}

// A file that cannot be used: the defaults, and the status bar names the file and why.
void TestArchiveWindow::archiveSetBadFile() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, named);
    auto w = std::make_unique<Window>(QStringLiteral("4,9600"), QStringLiteral("3,2,1"));
    {
        QFile f(QDir(w->dir.path()).filePath(QStringLiteral("archive.set")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    QVERIFY(w->load());
    const QString note = w->w->statusBar()->currentMessage();
    QVERIFY2(note.contains(QStringLiteral("archive.set")) && note.contains(named), qPrintable(note));
    QVERIFY(w->ctl<QCheckBox>(QStringLiteral("chkArchive"))->isChecked());
    QVERIFY(!w->ctl<QCheckBox>(QStringLiteral("chkNewOnly"))->isChecked());
    QCOMPARE(w->ctl<QComboBox>(QStringLiteral("cmbRecorder"))->currentText(), QString());
    QCOMPARE(w->messenger.messages.size(), 0);
}

void TestArchiveWindow::unusableValuesAreNamed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("said");
    QTest::newRow("65 characters") << QString(65, u'名') << u"最多 64 个字符"_qs;
    QTest::newRow("only spaces") << u"   "_qs << u"不能为空"_qs;
}

// A recorder name that cannot be used: a download sends nothing and says so;
// 保存设置 names it and leaves archive.set alone; Enter does not offer it.
// archive.set in the place of a directory is named as the file that cannot be written.
void TestArchiveWindow::unusableValuesAreNamed() {
    QFETCH(QString, name);
    QFETCH(QString, said);
    QVERIFY(open(25, true));
    w_->click(QStringLiteral("cmdPoint"));
    rec_->clearRequests();
    auto* box = w_->ctl<QComboBox>(QStringLiteral("cmbRecorder"));
    box->setEditText(name);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(box->count(), 0);
    QVERIFY2(outcome().contains(said), qPrintable(outcome()));
    for (const char* button : {"CmdReadByPage", "cmdReadAllpage", "Command2", "cmdReadOneRec", "cmdRedall"}) {
        w_->click(QString::fromLatin1(button));
        QVERIFY2(outcome().contains(said) && outcome().contains(u"未发送"_qs), qPrintable(outcome()));
    }
    QCOMPARE(rec_->requests().size(), size_t(0));
    QVERIFY(!QFileInfo::exists(archiveFile()));

    const QByteArray before = testsupport::ReadFile(w_->dir.path(), QStringLiteral("archive.set"));
    w_->click(QStringLiteral("cmdSaveSet"));
    QVERIFY2(outcome().contains(QStringLiteral("archive.set")) && outcome().contains(said), qPrintable(outcome()));
    QCOMPARE(testsupport::ReadFile(w_->dir.path(), QStringLiteral("archive.set")), before);

    box->setEditText(QStringLiteral("ok"));
    QFile::remove(path(QStringLiteral("archive.set")));
    QVERIFY(QDir(w_->dir.path()).mkdir(QStringLiteral("archive.set")));
    w_->click(QStringLiteral("cmdSaveSet"));
    QVERIFY2(outcome().contains(u"归档设置未保存到 archive.set"_qs), qPrintable(outcome()));
    QCOMPARE(w_->messenger.messages.size(), 2);  // 设备初始设置保存成功 of each 保存设置, as before
}

// "改名…" renames the recorder in the archive and in the list; a name that
// cannot be used, or one the archive holds already, renames nothing.
void TestArchiveWindow::rename() {
    QVERIFY(open(25, true));
    auto& controls = w_->w->archiveControls();
    QString asked;
    QString answer;
    controls.setNameAsker([&](const QString& current) -> std::optional<QString> {
        asked = current;
        return answer;
    });
    auto* box = w_->ctl<QComboBox>(QStringLiteral("cmbRecorder"));
    box->setEditText(u"甲"_qs);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    download(QStringLiteral("cmdReadAllpage"));
    box->setEditText(u"丙"_qs);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    download(QStringLiteral("cmdReadAllpage"));
    box->setCurrentIndex(box->findText(u"甲"_qs));
    const auto names = [&] { return Query(archiveFile(), QStringLiteral("SELECT name FROM recorders ORDER BY name")); };
    QCOMPARE(names(), (QJsonArray{QJsonArray{u"丙"_qs}, QJsonArray{u"甲"_qs}}));

    for (const auto& [bad, said] : {std::pair{QString(), u"不能为空"_qs}, std::pair{QString(65, u'x'), u"最多 64 个字符"_qs},
                                    std::pair{u"丙"_qs, u"已有记录仪“丙”"_qs}}) {
        answer = bad;
        w_->click(QStringLiteral("cmdRenameRecorder"));
        QCOMPARE(asked, u"甲"_qs);
        QVERIFY2(outcome().contains(u"未改名"_qs) && outcome().contains(said), qPrintable(outcome()));
        QCOMPARE(names(), (QJsonArray{QJsonArray{u"丙"_qs}, QJsonArray{u"甲"_qs}}));
    }
    answer = u"乙"_qs;
    w_->click(QStringLiteral("cmdRenameRecorder"));
    QVERIFY2(outcome().contains(u"已改名为“乙”"_qs), qPrintable(outcome()));
    QCOMPARE(names(), (QJsonArray{QJsonArray{u"丙"_qs}, QJsonArray{u"乙"_qs}}));
    QCOMPARE(box->currentText(), u"乙"_qs);
    QCOMPARE(box->findText(u"甲"_qs), -1);
    QVERIFY(testsupport::ReadFile(w_->dir.path(), QStringLiteral("archive.set")).contains(u"name=乙\r\n"_qs.toUtf8()));
    // The next download goes on under the new name.
    download(QStringLiteral("cmdReadAllpage"));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT r.name, count(*) FROM downloads d JOIN recorders r ON r.id = d.recorder_id "
                                                 "GROUP BY r.name ORDER BY r.name")),
             (QJsonArray{QJsonArray{u"丙"_qs, 1}, QJsonArray{u"乙"_qs, 2}}));
    QCOMPARE(w_->messenger.messages.size(), 0);
}

void TestArchiveWindow::newOnly_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("fast");
    for (const auto& [name, button] : {std::pair{"按页读取所有记录", "CmdReadByPage"}, std::pair{"一键读取所有记录", "cmdReadAllpage"}})
        for (bool fast : {false, true})
            QTest::addRow("%s, %s", name, fast ? "快速通讯" : "fixed waits") << QString::fromLatin1(button) << fast;
}

// A whole download, 6 records more, then 只读新记录: the first record and
// the one before the old pointer are read to compare, then only the bytes
// from the old pointer; the archive holds every record once. With the box
// off the download reads what it read before, byte for byte.
void TestArchiveWindow::newOnly() {
    QFETCH(QString, button);
    QFETCH(bool, fast);
    QVERIFY(open(0, fast));
    append(Minutes(0, 30, 1000));
    w_->click(QStringLiteral("cmdPoint"));
    rec_->clearRequests();
    download(button);
    const QList<Span> whole = MemoryReads(*rec_);
    // The verified exchange reads the pointer's bytes; the page loop a block
    // of 200 for each of its pages, which are the pointer's hundreds plus one (4).
    QCOMPARE(whole, fast ? Blocks(0, 300) : Blocks(0, 800));
    QVERIFY2(status().endsWith(u"；已归档 30 条，新增 30 条，冲突 0 条"_qs), qPrintable(status()));

    // Off (the default): the same reads again.
    w_->click(QStringLiteral("cmdPoint"));
    rec_->clearRequests();
    download(button);
    QCOMPARE(MemoryReads(*rec_), whole);

    append(Minutes(30, 6, 2000));
    w_->ctl<QCheckBox>(QStringLiteral("chkNewOnly"))->setChecked(true);
    rec_->clearRequests();
    download(button);
    QCOMPARE(MemoryReads(*rec_), QList<Span>({{0, 5}, {290, 5}}) + Blocks(300, 360));
    QVERIFY2(status().contains(u"只读新记录：第 300 到 360 字节，之前的 30 条已在档案中"_qs), qPrintable(status()));
    QVERIFY2(status().endsWith(u"；已归档 6 条，新增 6 条，冲突 0 条"_qs), qPrintable(status()));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT local_time, raw FROM records ORDER BY local_time")),
             Stored(rec_->memory(0, 360), 1, 36));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT read_mode, read_from, archived, added FROM downloads ORDER BY id DESC LIMIT 1")),
             (QJsonArray{QJsonArray{QStringLiteral("new"), 300, 6, 6}}));

    // The memory cleared and refilled: everything read, a fresh start.
    rec_->setHolding(38, 0);
    rec_->setHolding(39, 0);
    append(Minutes(1000, 12, 5000));
    rec_->clearRequests();
    download(button);
    QVERIFY2(status().contains(u"全部读取"_qs), qPrintable(status()));
    QVERIFY2(status().endsWith(u"；已归档 12 条，新增 12 条，冲突 0 条"_qs), qPrintable(status()));
    const QList<Span> reads = MemoryReads(*rec_);
    QCOMPARE(reads.mid(reads.size() - (fast ? 1 : 2)), fast ? Blocks(0, 120) : Blocks(0, 400));
}

// The archive as the pages that show it read it: none before anything was
// archived (and no reason), the window's downloads once there are, and
// archived() after each.
void TestArchiveWindow::readerForThePages() {
    QVERIFY(open(25, true));
    records::ArchiveSession& session = w_->w->archiveSession();
    QCOMPARE(session.path(), archiveFile());
    QString why = u"x"_qs;
    QSignalSpy archived(&session, &records::ArchiveSession::archived);
    QVERIFY(!session.reader(&why));
    QCOMPARE(why, QString());
    QVERIFY(!QFileInfo::exists(archiveFile()));
    download(QStringLiteral("cmdReadAllpage"));
    QCOMPARE(archived.count(), 1);
    QCOMPARE(archived.first().first().toString(), u"COM4-1"_qs);
    archive::Archive* a = session.reader(&why);
    QVERIFY2(a, qPrintable(why));
    const auto rows = a->recorders(&why);
    QVERIFY2(rows && rows->size() == 1, qPrintable(why));
    QCOMPARE(rows->first().name, u"COM4-1"_qs);
    QCOMPARE(rows->first().records, 25);
    // The same archive, kept open, at the next call.
    QCOMPARE(session.reader(&why), a);
}

QTEST_MAIN(TestArchiveWindow)
#include "tst_archivewindow.moc"

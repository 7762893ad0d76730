// "设备列表" (软件设置): the recorders of fleet.set with their last download,
// read from the window against simulated recorders on pseudo-terminals of
// the test's own: two stations on one line (the test support's bus), and
// on a second line a healthy recorder and a station nobody answers, that
// line being the window's own open port. The healthy ones are complete in
// the archive, read back with Python's sqlite3; the silent one's outcome is
// named; each progress bar reaches its end. While the run goes on, a page's
// button is refused. A bad fleet file is named with its line, and nothing
// is sent; a missing one says where it is expected. An archive that cannot
// be written costs no download: it is kept in a file of data/ that
// km4706 archive import brings in whole, and the fault and the file are named.
#include "fleetdialog.h"
#include "openpyxlreader.h"
#include "ptybus.h"
#include "recorder.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::Text;
using testsupport::Window;

namespace {

constexpr int kBaud = 38400;

QJsonArray Query(const QString& file, const QString& sql) {
    static const QString script = QStringLiteral(R"(
import json, sqlite3, sys
c = sqlite3.connect(sys.argv[1])
sys.stdout.write(json.dumps([list(r) for r in c.execute(sys.argv[2])], ensure_ascii=False))
)");
    return QJsonDocument::fromJson(openpyxlreader::Run(script, {file, sql})).array();
}

// The raw words of the first `n` records of a recorder's memory, from its bytes.
QJsonArray Words(const sim::Recorder& r, int n) {
    const std::vector<uint8_t> m = r.memory(0, 10 * n);
    QJsonArray out;
    for (int i = 0; i < n; ++i) out.append(QJsonArray{m[size_t(10 * i + 8)] * 256 + m[size_t(10 * i + 9)]});
    return out;
}

std::unique_ptr<sim::Recorder> Start(int station, int records) {
    auto r = std::make_unique<sim::Recorder>(sim::Options{station, kBaud, 1, records, 3600});
    std::string error;
    if (!r->start(&error)) {
        qWarning("%s", error.c_str());
        return nullptr;
    }
    return r;
}

QString Cell(QTableWidget* t, int row, int column) {
    const QTableWidgetItem* i = t->item(row, column);
    return i ? i->text() : QString();
}

// Runs SQL statements on an SQLite file and commits them: a fault planted.
bool Exec(const QString& file, const QString& sql) {
    static const QString script = QStringLiteral(R"(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.executescript(sys.argv[2])
c.commit()
print("done")
)");
    return openpyxlreader::Run(script, {file, sql}).trimmed() == "done";
}

// The page.txt line of a recorder's first `n` records, from its memory's
// bytes: the data text (" XX" a byte) between double quotes, then CR LF.
QByteArray PageLine(const sim::Recorder& r, int n) {
    QByteArray line = "\"";
    for (const uint8_t b : r.memory(0, 10 * n)) line += ' ' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
    return line + "\"\r\n";
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TstFleetDialog : public QObject {
    Q_OBJECT
private slots:
    void readAll();
    void readSelected();
    void refusedDuringRun();
    void stopKeepsWhatWasRead();
    void closingDuringRun();
    void badFile_data();
    void badFile();
    void archiveFault_data();
    void archiveFault();
    void missingFile();

private:
    // A window on COM4 = `own`'s line at 38400 baud, fast link settings of
    // 300 ms and one retry, and `fleet` as its fleet.set.
    std::unique_ptr<Window> window(const QString& ownDevice, const QString& fleet);
    fleetpage::FleetDialog* open(Window& w);
};

std::unique_ptr<Window> TstFleetDialog::window(const QString& ownDevice, const QString& fleet) {
    auto w = std::make_unique<Window>(QStringLiteral("4,38400"), QStringLiteral("3,2,1"), true);
    testsupport::WriteFile(w->dir.path(), QStringLiteral("link.set"), QStringLiteral("1,300,1"));
    if (!fleet.isNull()) testsupport::WriteFile(w->dir.path(), QStringLiteral("fleet.set"), fleet);
    w->mapPort(4, ownDevice);
    if (!w->load()) return nullptr;
    return w;
}

fleetpage::FleetDialog* TstFleetDialog::open(Window& w) {
    w.click(QStringLiteral("cmdFleet"));
    return w.w->findChild<fleetpage::FleetDialog*>(QStringLiteral("frmFleet"));
}

void TstFleetDialog::readAll() {
    auto north = Start(1, 60), south = Start(2, 45), own = Start(1, 30);
    QVERIFY(north && south && own);
    testsupport::PtyBus bus({north.get(), south.get()});
    QVERIFY(bus.ok());
    const QString ownDevice = QString::fromStdString(own->devicePath());
    auto w = window(ownDevice, QStringLiteral("# name,port,station,baud\n"
                                              "north,%1,1,38400\n"
                                              "south,%1,2,38400\n"
                                              "\n"
                                              "own,COM4,1,38400\n"
                                              "silent,COM4,7,38400\n")
                                   .arg(bus.path()));
    QVERIFY(w);
    QVERIFY(w->port->isOpen());
    fleetpage::FleetDialog* d = open(*w);
    QVERIFY(d);
    auto* table = d->findChild<QTableWidget*>(QStringLiteral("tblFleet"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 4);
    const QList<QStringList> rows{{"north", bus.path(), "1", "38400"},
                                  {"south", bus.path(), "2", "38400"},
                                  {"own", "COM4", "1", "38400"},
                                  {"silent", "COM4", "7", "38400"}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) QCOMPARE(Cell(table, r, c), rows[r][c]);
        QCOMPARE(Cell(table, r, 4), QStringLiteral("无"));  // no download in the archive yet
    }

    w->click(QStringLiteral("cmdFleetReadAll"));
    QVERIFY(d->running());
    QTRY_VERIFY_WITH_TIMEOUT(!d->running(), 30000);

    const QString a = QDir(w->dir.path()).filePath(QStringLiteral("archive.sqlite"));
    const std::map<QString, std::pair<const sim::Recorder*, int>> healthy{
        {"north", {north.get(), 60}}, {"south", {south.get(), 45}}, {"own", {own.get(), 30}}};
    for (int r = 0; r < 4; ++r) {
        const QString name = rows[r][0];
        auto* bar = d->findChild<QProgressBar*>(QStringLiteral("barFleet(%1)").arg(r));
        QVERIFY(bar);
        if (name == QLatin1String("silent")) {
            QCOMPARE(Cell(table, r, 6), QStringLiteral("无应答"));
            QCOMPARE(Cell(table, r, 4), QStringLiteral("无"));
            continue;
        }
        const auto [recorder, records] = healthy.at(name);
        QVERIFY2(Cell(table, r, 6).startsWith(QStringLiteral("完成：读取 %1 条，新增 %1 条").arg(records)),
                 qPrintable(name + u' ' + Cell(table, r, 6)));
        QVERIFY2(Cell(table, r, 4).endsWith(QStringLiteral(" 完成")), qPrintable(Cell(table, r, 4)));
        // Its blocks of 100 registers (200 bytes, 20 records): the bar at its end.
        QCOMPARE(bar->maximum(), (records * 10 + 199) / 200);
        QCOMPARE(bar->value(), bar->maximum());
        // Every record in the archive under its name, word for word as the memory holds it.
        QCOMPARE(Query(a, QStringLiteral("SELECT r.raw FROM records r JOIN recorders n ON n.id = r.recorder_id "
                                         "WHERE n.name = '%1' ORDER BY r.memory_offset").arg(name)),
                 Words(*recorder, records));
        // What the link learned of its reply times is kept with it, for the next run.
        const QJsonArray learned = Query(a, QStringLiteral("SELECT turnaround FROM recorders WHERE name = '%1'").arg(name));
        QVERIFY2(learned.size() == 1 && learned[0].toArray()[0].toString().startsWith(QStringLiteral("v1 k")),
                 qPrintable(name + u' ' + QString::fromUtf8(QJsonDocument(learned).toJson(QJsonDocument::Compact))));
    }
    QCOMPARE(Query(a, QStringLiteral("SELECT count(*) FROM downloads d JOIN recorders n ON n.id = d.recorder_id "
                                     "WHERE n.name = 'silent'")),
             (QJsonArray{QJsonArray{0}}));
    // The window's port was closed for the run and is open again, and the
    // outcome line says so.
    QVERIFY(w->port->isOpen());
    const QString line = Text(*w, QStringLiteral("lblOutcome"));
    QVERIFY2(line.contains(QStringLiteral("设备列表")) && line.contains(QStringLiteral("4 台中 3 台读取成功")) &&
                 line.contains(QStringLiteral("已重新打开")),
             qPrintable(line));
}

void TstFleetDialog::readSelected() {
    auto first = Start(1, 40), second = Start(3, 20), own = Start(1, 10);
    QVERIFY(first && second && own);
    auto dev = [](const std::unique_ptr<sim::Recorder>& r) { return QString::fromStdString(r->devicePath()); };
    auto w = window(dev(own), QStringLiteral("first,%1,1,38400\nsecond,%2,3,38400\n").arg(dev(first), dev(second)));
    QVERIFY(w);
    fleetpage::FleetDialog* d = open(*w);
    QVERIFY(d);
    auto* table = d->findChild<QTableWidget*>(QStringLiteral("tblFleet"));
    // Nothing chosen: nothing read.
    w->click(QStringLiteral("cmdFleetReadSelected"));
    QVERIFY(!d->running());
    QVERIFY(Text(*w, QStringLiteral("lblFleetStatus")).contains(QStringLiteral("请先")));
    table->selectRow(1);
    w->click(QStringLiteral("cmdFleetReadSelected"));
    QTRY_VERIFY_WITH_TIMEOUT(!d->running(), 30000);
    QVERIFY2(Cell(table, 1, 6).startsWith(QStringLiteral("完成：读取 20 条")), qPrintable(Cell(table, 1, 6)));
    QCOMPARE(Cell(table, 0, 6), QString());
    QCOMPARE(Cell(table, 0, 4), QStringLiteral("无"));
    QVERIFY(first->requests().empty());
    const QString a = QDir(w->dir.path()).filePath(QStringLiteral("archive.sqlite"));
    QCOMPARE(Query(a, QStringLiteral("SELECT n.name, count(*) FROM records r JOIN recorders n ON n.id = r.recorder_id GROUP BY n.name")),
             (QJsonArray{QJsonArray{QStringLiteral("second"), 20}}));
    // The window's port was not the list's: it stayed open, and the line says nothing of it.
    QVERIFY(w->port->isOpen());
    QVERIFY(!Text(*w, QStringLiteral("lblOutcome")).contains(QStringLiteral("重新打开")));
}

void TstFleetDialog::refusedDuringRun() {
    auto own = Start(1, 30);
    QVERIFY(own);
    const QString ownDevice = QString::fromStdString(own->devicePath());
    // The silent station first: the run lasts its two attempts.
    auto w = window(ownDevice, QStringLiteral("silent,COM4,7,38400\nown,COM4,1,38400\n"));
    QVERIFY(w);
    fleetpage::FleetDialog* d = open(*w);
    QVERIFY(d);
    QSignalSpy refused(&w->w->link(), &modbus::ModbusLink::refused);
    w->click(QStringLiteral("cmdFleetReadAll"));
    QVERIFY(d->running());
    // A page's button: refused, as during any other exchange, and nothing of it goes out.
    w->click(QStringLiteral("cmdTimeRead"));
    QCOMPARE(refused.count(), 1);
    QVERIFY(!w->w->statusBar()->currentMessage().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!d->running(), 30000);
    // Afterwards the window's own operations run again.
    refused.clear();
    w->click(QStringLiteral("cmdTimeRead"));
    QCOMPARE(refused.count(), 0);
}

void TstFleetDialog::stopKeepsWhatWasRead() {
    // A line paced at 38400 baud: 600 records are 30 blocks, each on the line for a while.
    sim::Options o{1, kBaud, 1, 600, 3600};
    o.pace = true;
    auto paced = std::make_unique<sim::Recorder>(o);
    auto other = Start(1, 30);
    QVERIFY(paced->start() && other);
    auto w = window(QString::fromStdString(other->devicePath()),
                    QStringLiteral("paced,%1,1,38400\n").arg(QString::fromStdString(paced->devicePath())));
    QVERIFY(w);
    fleetpage::FleetDialog* d = open(*w);
    QVERIFY(d);
    auto* bar = d->findChild<QProgressBar*>(QStringLiteral("barFleet(0)"));
    QVERIFY(bar);
    w->click(QStringLiteral("cmdFleetReadAll"));
    // A few blocks in, "停止".
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() == 30 && bar->value() >= 3, 30000);
    w->click(QStringLiteral("cmdFleetStop"));
    QTRY_VERIFY_WITH_TIMEOUT(!d->running(), 30000);
    auto* table = d->findChild<QTableWidget*>(QStringLiteral("tblFleet"));
    const QString outcome = Cell(table, 0, 6);
    QVERIFY2(outcome.startsWith(QStringLiteral("已停止（读取 ")), qPrintable(outcome));
    const int read = outcome.section(u' ', 1, 1).toInt();
    QVERIFY2(read >= 60 && read < 600, qPrintable(outcome));
    // What was read is in the archive, under its name, as stopped.
    const QString a = QDir(w->dir.path()).filePath(QStringLiteral("archive.sqlite"));
    QCOMPARE(Query(a, QStringLiteral("SELECT r.raw FROM records r JOIN recorders n ON n.id = r.recorder_id "
                                     "WHERE n.name = 'paced' ORDER BY r.memory_offset")),
             Words(*paced, read));
    QCOMPARE(Query(a, QStringLiteral("SELECT outcome FROM downloads")), (QJsonArray{QJsonArray{QStringLiteral("已停止")}}));
    QVERIFY(Text(*w, QStringLiteral("lblOutcome")).contains(QStringLiteral("已停止")));
}

void TstFleetDialog::closingDuringRun() {
    sim::Options o{1, kBaud, 1, 600, 3600};
    o.pace = true;
    auto paced = std::make_unique<sim::Recorder>(o);
    auto other = Start(1, 30);
    QVERIFY(paced->start() && other);
    auto w = window(QString::fromStdString(other->devicePath()),
                    QStringLiteral("paced,%1,1,38400\n").arg(QString::fromStdString(paced->devicePath())));
    QVERIFY(w);
    fleetpage::FleetDialog* d = open(*w);
    QVERIFY(d);
    auto* bar = d->findChild<QProgressBar*>(QStringLiteral("barFleet(0)"));
    w->click(QStringLiteral("cmdFleetReadAll"));
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 2, 30000);
    // Closing the list stops the run; it stays open until every recorder has ended.
    QVERIFY(!d->close());
    QVERIFY(d->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!d->running(), 30000);
    QVERIFY(Cell(d->findChild<QTableWidget*>(QStringLiteral("tblFleet")), 0, 6).startsWith(QStringLiteral("已停止")));
    QVERIFY(d->close());
    // The window closing in the middle of a run ends it, sending nothing more.
    QCOMPARE(open(*w), d);
    bar = d->findChild<QProgressBar*>(QStringLiteral("barFleet(0)"));
    QVERIFY(bar);
    w->click(QStringLiteral("cmdFleetReadAll"));
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 2, 30000);
    w.reset();
    const size_t sent = paced->requests().size();
    QTest::qWait(200);
    QCOMPARE(paced->requests().size(), sent);
}

void TstFleetDialog::badFile_data() {
    QTest::addColumn<QString>("fleet");
    QTest::addColumn<int>("line");
    QTest::newRow("station out of range") << "# site\nnorth,%1,1,38400\nsouth,%1,0,38400\n" << 3;
    QTest::newRow("two baud rates on one port") << "north,%1,1,38400\n\nsouth,%1,2,9600\n" << 3;
    QTest::newRow("a field missing") << "north,%1,1\n" << 1;
    QTest::newRow("a name used twice") << "north,%1,1,38400\nnorth,%1,2,38400\n" << 2;
}

void TstFleetDialog::badFile() {
    QFETCH(QString, fleet);
    QFETCH(int, line);
    auto own = Start(1, 30);
    QVERIFY(own);
    const QString ownDevice = QString::fromStdString(own->devicePath());
    auto w = window(ownDevice, fleet.arg(QStringLiteral("COM4")));
    QVERIFY(w);
    own->clearRequests();
    fleetpage::FleetDialog* d = open(*w);
    QVERIFY(d);
    const QString status = Text(*w, QStringLiteral("lblFleetStatus"));
    QVERIFY2(status.contains(QStringLiteral("fleet.set")) && status.contains(QStringLiteral("第 %1 行").arg(line)) &&
                 status.contains(QStringLiteral("未发送")),
             qPrintable(status));
    QCOMPARE(d->findChild<QTableWidget*>(QStringLiteral("tblFleet"))->rowCount(), 0);
    for (const char* b : {"cmdFleetReadAll", "cmdFleetReadSelected"})
        QVERIFY(!d->findChild<QAbstractButton*>(QLatin1String(b))->isEnabled());
    w->click(QStringLiteral("cmdFleetReadAll"));
    QTest::qWait(100);
    QVERIFY(!d->running());
    QVERIFY(own->requests().empty());
    QVERIFY(w->port->isOpen());
}

void TstFleetDialog::archiveFault_data() {
    QTest::addColumn<QString>("name");   // the recorder's name in the fleet file
    QTest::addColumn<QString>("safe");   // the name its file is given
    QTest::addColumn<QString>("fault");  // "junk", "read-only"
    QTest::addColumn<bool>("noFolder");  // data/ is a file: nothing can be kept either
    QTest::addColumn<QString>("named");  // a part of the archive's fault
    // As root the permission bits stop no write: a schema newer than the program's is refused instead.
    const bool root = ::geteuid() == 0;
    QTest::newRow("not SQLite, a name unsafe in a file name") << "北区:1|2" << "北区_1_2" << "junk" << false << "不是 SQLite 数据库";
    QTest::newRow(root ? "newer schema" : "read-only") << "ro" << "ro" << "read-only" << false << (root ? "比本程序的" : "只读");
    QTest::newRow("not SQLite, and no folder to keep it in") << "lost" << "lost" << "junk" << true << "不是 SQLite 数据库";
}

// A fault of the archive costs no download: what was read is kept in a file
// of its own in data/, in page.txt's line form; the outcome column says
// 未归档, the outcome line and the list's status name the fault and the
// file; km4706 archive import of that file gives every record. When even
// that file cannot be written, both faults are named.
void TstFleetDialog::archiveFault() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QFETCH(QString, fault);
    QFETCH(bool, noFolder);
    QFETCH(QString, named);
    constexpr int kRecords = 30;
    auto rec = Start(1, kRecords), own = Start(1, 10);
    QVERIFY(rec && own);
    auto w = window(QString::fromStdString(own->devicePath()),
                    QStringLiteral("%1,%2,1,38400\n").arg(name, QString::fromStdString(rec->devicePath())));
    QVERIFY(w);
    const QDir dir(w->dir.path());
    const QString data = dir.filePath(QStringLiteral("data"));
    if (noFolder) {
        QFile blocker(data);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    const QString a = dir.filePath(QStringLiteral("archive.sqlite"));
    if (fault == u"junk") {
        QFile j(a);
        QVERIFY(j.open(QIODevice::WriteOnly));
        j.write(QByteArray("\x01\x02junk, not a database\xff\xfe").repeated(64));
    } else if (::geteuid() == 0) {
        QVERIFY(Exec(a, QStringLiteral("PRAGMA user_version = 99")));
    } else {
        QVERIFY(Exec(a, QStringLiteral("CREATE TABLE planted (x); DROP TABLE planted")));
        QVERIFY(dir.mkdir(QStringLiteral("data")));  // the exports' folder stays writable
        QVERIFY(::chmod(QFile::encodeName(a).constData(), 0444) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
    }
    const QByteArray archiveBefore = FileBytes(a);
    fleetpage::FleetDialog* d = open(*w);
    QVERIFY(d);
    w->click(QStringLiteral("cmdFleetReadAll"));
    QTRY_VERIFY_WITH_TIMEOUT(!d->running(), 30000);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(a).constData(), 0644);
    QCOMPARE(FileBytes(a), archiveBefore);  // the archive left as it was
    auto* table = d->findChild<QTableWidget*>(QStringLiteral("tblFleet"));
    QCOMPARE(Cell(table, 0, 6), QStringLiteral("未归档（读取 %1 条）").arg(kRecords));
    const QString line = Text(*w, QStringLiteral("lblOutcome"));
    const QString status = Text(*w, QStringLiteral("lblFleetStatus"));
    for (const QString& said : {line, status})
        QVERIFY2(said.contains(QStringLiteral("1 台中 0 台读取成功；%1 未归档：").arg(name)) && said.contains(named), qPrintable(said));

    if (noFolder) {
        // Both faults named; nothing kept.
        for (const QString& said : {line, status})
            QVERIFY2(said.contains(QStringLiteral("；也无法存入 %1").arg(QDir(data).absoluteFilePath(safe))), qPrintable(said));
        QVERIFY(QFileInfo(data).isFile());
        return;
    }
    // The file: <name>-<yyyyMMdd-HHmmss>.txt in data/, named on the outcome line.
    const QStringList files = QDir(data).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^%1-\\d{8}-\\d{6}\\.txt$").arg(QRegularExpression::escape(safe))).match(files[0]).hasMatch(),
             qPrintable(files[0]));
    const QString kept = QDir(data).absoluteFilePath(files[0]);
    for (const QString& said : {line, status})
        QVERIFY2(said.contains(QStringLiteral("；已存入 %1").arg(kept)), qPrintable(said));
    // Its bytes: the page.txt line of every record the recorder holds.
    QCOMPARE(FileBytes(kept), PageLine(*rec, kRecords));
    // Brought into a fresh archive by km4706 archive import: every record.
    const QString fresh = dir.filePath(QStringLiteral("fresh.sqlite"));
    QProcess p;
    p.start(QStringLiteral(KM4706_PROGRAM), {QStringLiteral("archive"), QStringLiteral("import"), kept, QStringLiteral("--recorder"),
                                             name, QStringLiteral("--archive"), fresh, QStringLiteral("--dir"), dir.path()});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
    QCOMPARE(Query(fresh, QStringLiteral("SELECT r.raw FROM records r JOIN recorders n ON n.id = r.recorder_id "
                                         "WHERE n.name = '%1' ORDER BY r.local_time").arg(name)),
             Words(*rec, kRecords));
}

void TstFleetDialog::missingFile() {
    auto own = Start(1, 30);
    QVERIFY(own);
    auto w = window(QString::fromStdString(own->devicePath()), QString());
    QVERIFY(w);
    QVERIFY(open(*w));
    const QString status = Text(*w, QStringLiteral("lblFleetStatus"));
    QVERIFY2(status.contains(QStringLiteral("未找到")) && status.contains(QDir(w->dir.path()).filePath(QStringLiteral("fleet.set"))),
             qPrintable(status));
}

QTEST_MAIN(TstFleetDialog)
#include "tst_fleetdialog.moc"

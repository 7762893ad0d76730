// The page "归档" in the window, on an archive made for the test in the
// window's data folder: the recorders, a recorder's downloads, gaps and
// conflicts; "绘制曲线" puts the range's records into the chart of 记录操作;
// "导出CSV" and "导出EXCEL" write files of them; an empty range, a missing and a damaged
// archive are said on the page or on the outcome line, never in a box.
#include "testsupport.h"
#include "archive.h"
#include "archivepage.h"
#include "processingcontroller.h"
#include "workbook.h"

#include <QAbstractItemModel>
#include <QDateTimeEdit>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

namespace {

const QTimeZone kZone("Asia/Shanghai");  // +08:00 all year
constexpr int kOffset = 8 * 3600;
const QString kRecorder = QStringLiteral("北坡 3 号");
const QString kOther = QStringLiteral("COM5-2");

int Bcd(int v) { return (v / 10) * 16 + v % 10; }

struct Rec {
    QDateTime wall;  // the recorder's local time
    int raw;
};

QByteArray Memory(const QList<Rec>& recs) {
    QByteArray m;
    for (const Rec& r : recs) {
        const QDate d = r.wall.date();
        const QTime t = r.wall.time();
        for (int v : {0x5B, 0x5D, Bcd(d.year() - 2000), Bcd(d.month()), Bcd(d.day()), Bcd(t.hour()), Bcd(t.minute()),
                      Bcd(t.second()), r.raw >> 8, r.raw & 0xFF})
            m.append(char(v));
    }
    return m;
}

// A download that read every record of `recs`, in blocks of 200 bytes.
archive::DownloadFacts Facts(const QList<Rec>& recs, const QDateTime& startedUtc) {
    const QByteArray memory = Memory(recs);
    archive::DownloadFacts f;
    for (qint64 a = 0; a < memory.size(); a += 200) {
        ops::BlockRead b;
        b.span = {a, int(std::min<qint64>(200, memory.size() - a) / 2)};
        b.sent = true;
        b.data = memory.mid(a, 200);
        f.result.plan << b.span;
        f.result.blocks << b;
    }
    f.count = int(recs.size());
    f.pointer = memory.size();
    f.started = startedUtc;
    f.ended = startedUtc.addSecs(5);
    f.programVersion = QStringLiteral("test");
    f.outcome = QStringLiteral("完成");
    return f;
}

archive::RecorderInfo Info(const QString& name, int station) {
    archive::RecorderInfo r;
    r.name = name;
    r.station = station;
    r.pointTypes = {3};
    r.port = QStringLiteral("COM4");
    return r;
}

// The fixture: minute records of 北坡 3 号 from 2024-05-01 10:00, value
// raw 1000 + minute (raw / 100 as the workbook writes it), with the minutes
// listed in `missing` never stored.
const QDateTime kFirst(QDate(2024, 5, 1), QTime(10, 0));
const QList<int> kMissingMinutes{10, 11, 12};
constexpr int kMinutes = 20;  // 10:00 .. 10:19

QList<Rec> Stored() {
    QList<Rec> recs;
    for (int m = 0; m < kMinutes; ++m)
        if (!kMissingMinutes.contains(m)) recs << Rec{kFirst.addSecs(60 * m), 1000 + m};
    return recs;
}

bool MakeArchive(const QString& path, QString* why) {
    archive::Archive a;
    if (!a.open(path, why)) return false;
    const QDateTime day1(QDate(2024, 5, 1), QTime(3, 0), Qt::UTC), day2(QDate(2024, 5, 2), QTime(4, 0), Qt::UTC);
    if (!a.write(Info(kRecorder, 1), Facts(Stored(), day1), why, kZone)) return false;
    // The first record read again with another value: a conflict.
    if (!a.write(Info(kRecorder, 1), Facts({Rec{kFirst, 999}}, day2), why, kZone)) return false;
    // Another recorder, a few records of its own.
    QList<Rec> other;
    for (int m = 0; m < 3; ++m) other << Rec{QDateTime(QDate(2024, 4, 1), QTime(8, m)), 2000 + m};
    return bool(a.write(Info(kOther, 2), Facts(other, day1), why, kZone));
}

QStringList Row(const QAbstractItemModel* m, int row) {
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c) out << m->index(row, c).data().toString();
    return out;
}
int Column(const QAbstractItemModel* m, const QString& title) {
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == title) return c;
    return -1;
}

QString Shown(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

}  // namespace

class TestArchivePage : public QObject {
    Q_OBJECT
private slots:
    void init() {
        w_ = std::make_unique<testsupport::Window>();
        w_->clock = [] { return QDateTime(QDate(2024, 6, 1), QTime(12, 34, 56)); };
    }
    void cleanup() { w_.reset(); }

    void listsTheArchive();
    void gapsAgainstTheInterval();
    void drawsTheRangeInTheChart();
    void exportsTheRangeAsCsv();
    void exportsTheRangeAsWorkbook();
    void emptyRangeSaysSo();
    void noArchiveYet();
    void damagedArchiveOnTheOutcomeLine();

private:
    // The window with the fixture archive, on the page 归档 with 北坡 3 号 chosen.
    bool openOnFixture() {
        QString why;
        if (!MakeArchive(QDir(w_->dir.path()).filePath(QStringLiteral("archive.sqlite")), &why)) {
            qWarning() << why;
            return false;
        }
        return showPage();
    }
    bool showPage() {
        if (!w_->load()) return false;
        w_->w->show();
        if (!QTest::qWaitForWindowExposed(w_->w.get())) return false;
        page_ = w_->ctl<archivepage::ArchivePage>(QStringLiteral("pageArchive"));
        auto* tabs = w_->ctl<QTabWidget>(QStringLiteral("SSTab1"));
        if (!page_ || !tabs) return false;
        tabs->setCurrentWidget(page_);
        return tabs->tabText(tabs->currentIndex()) == QStringLiteral("归档");
    }
    QAbstractItemModel* model(const QString& view) const { return w_->ctl<QTableView>(view)->model(); }
    QString outcome() const { return testsupport::Text(*w_, QStringLiteral("lblOutcome")); }

    std::unique_ptr<testsupport::Window> w_;
    archivepage::ArchivePage* page_ = nullptr;
};

void TestArchivePage::listsTheArchive() {
    QVERIFY(openOnFixture());
    const auto* recorders = model(QStringLiteral("tblArchiveRecorders"));
    QCOMPARE(recorders->rowCount(), 2);
    // In order of name: COM5-2 before 北坡 3 号.
    QCOMPARE(Row(recorders, 0).mid(0, 3), (QStringList{kOther, "2", "1"}));
    QCOMPARE(Row(recorders, 1).mid(0, 3), (QStringList{kRecorder, "1", "1"}));
    // Its last download ended 2024-05-02 04:00:05 UTC, 12:00:05 in China.
    QCOMPARE(Row(recorders, 1).value(Column(recorders, QStringLiteral("最后下载"))), QStringLiteral("2024-05-02 12:00:05"));

    QVERIFY(page_->chooseRecorder(kRecorder));
    QCOMPARE(page_->recorder(), kRecorder);
    const auto* downloads = model(QStringLiteral("tblArchiveDownloads"));
    QCOMPARE(downloads->rowCount(), 2);
    // The newest first: the conflicting one, one record.
    QCOMPARE(Row(downloads, 0), (QStringList{"2024-05-02 12:00:00", "2024-05-02 12:00:05", "2024-05-02 04:00:00",
                                             "2024-05-02 04:00:05", "1", "完成", "全部"}));
    QCOMPARE(Row(downloads, 1).mid(0, 5), (QStringList{"2024-05-01 11:00:00", "2024-05-01 11:00:05", "2024-05-01 03:00:00",
                                                       "2024-05-01 03:00:05", QString::number(Stored().size())}));
    const auto* conflicts = model(QStringLiteral("tblArchiveConflicts"));
    QCOMPARE(conflicts->rowCount(), 1);
    QCOMPARE(Row(conflicts, 0).mid(0, 4), (QStringList{"1", Shown(kFirst), "10.00", "09.99"}));
    // The range: the recorder's whole span.
    QCOMPARE(w_->ctl<QDateTimeEdit>(QStringLiteral("dtArchiveFrom"))->dateTime(), kFirst);
    QCOMPARE(w_->ctl<QDateTimeEdit>(QStringLiteral("dtArchiveTo"))->dateTime(), kFirst.addSecs(60 * (kMinutes - 1)));
    QVERIFY(w_->messenger.messages.isEmpty());
}

// The minutes never stored, worked out from the fixture: one gap from the
// first to the last of them.
void TestArchivePage::gapsAgainstTheInterval() {
    QVERIFY(openOnFixture());
    QVERIFY(page_->chooseRecorder(kRecorder));
    const auto* gaps = model(QStringLiteral("tblArchiveGaps"));
    QCOMPARE(gaps->rowCount(), 1);
    const QStringList row = Row(gaps, 0);
    QCOMPARE(row.value(Column(gaps, QStringLiteral("从"))), Shown(kFirst.addSecs(60 * kMissingMinutes.first())));
    QCOMPARE(row.value(Column(gaps, QStringLiteral("到"))), Shown(kFirst.addSecs(60 * kMissingMinutes.last())));
    QCOMPARE(row.value(Column(gaps, QStringLiteral("缺少条数"))), QString::number(kMissingMinutes.size()));
    QCOMPARE(row.value(Column(gaps, QStringLiteral("间隔 (秒)"))), QStringLiteral("60"));
    // The other recorder has none.
    QVERIFY(page_->chooseRecorder(kOther));
    QCOMPARE(gaps->rowCount(), 0);
}

// 10:05 to 10:15: the records of those minutes that were stored, each at
// its instant (+08:00) with raw / 100.
void TestArchivePage::drawsTheRangeInTheChart() {
    QVERIFY(openOnFixture());
    QVERIFY(page_->chooseRecorder(kRecorder));
    const QDateTime from = kFirst.addSecs(5 * 60), to = kFirst.addSecs(15 * 60);
    page_->setRange(from, to);
    w_->click(QStringLiteral("cmdArchiveChart"));

    QList<QPointF> expected;
    for (int m = 5; m <= 15; ++m)
        if (!kMissingMinutes.contains(m))
            expected << QPointF(double(QDateTime(kFirst.date(), kFirst.time().addSecs(60 * m), Qt::OffsetFromUTC, kOffset)
                                           .toMSecsSinceEpoch()),
                                (1000 + m) / 100.0);
    auto* processing = w_->w->findChild<processing::ProcessingController*>();
    QVERIFY(processing);
    const processing::ChartData& data = processing->chartModel()->data();
    QCOMPARE(data.lines.size(), size_t(1));
    QList<QPointF> drawn;
    for (const auto& run : data.lines[0].runs)
        for (const QPointF& p : run) drawn << p;
    QCOMPARE(drawn.size(), expected.size());
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        QCOMPARE(drawn[i].x(), expected[i].x());
        QVERIFY2(qAbs(drawn[i].y() - expected[i].y()) < 1e-6, qPrintable(QString::number(drawn[i].y())));
    }
    // Point type 3: 土壤水分.
    QVERIFY2(data.lines[0].name.contains(QStringLiteral("土壤水分")), qPrintable(data.lines[0].name));
    // 记录操作 / 曲线 in front.
    auto* tabs = w_->ctl<QTabWidget>(QStringLiteral("SSTab1"));
    auto* lower = w_->ctl<QTabWidget>(QStringLiteral("SSTab2"));
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("记录操作"));
    QCOMPARE(lower->tabText(lower->currentIndex()), QStringLiteral("曲线"));
    QVERIFY(!processing->chartPending());
    QVERIFY(w_->messenger.messages.isEmpty());
}

// The CSV file of the range in data/, named after the minute, one line a
// record: its time with +08:00 and its value.
void TestArchivePage::exportsTheRangeAsCsv() {
    QVERIFY(openOnFixture());
    QVERIFY(page_->chooseRecorder(kRecorder));
    page_->setRange(kFirst.addSecs(8 * 60), kFirst.addSecs(14 * 60));
    w_->click(QStringLiteral("cmdArchiveCsv"));
    QTRY_VERIFY(!page_->exporting());
    const QString path = QDir(w_->dir.path()).filePath(QStringLiteral("data/6-1-12-34.csv"));
    QFile f(path);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
    QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.takeLast(), QString());
    QVERIFY(lines.takeFirst().startsWith(QStringLiteral("时间,")));
    QStringList expected;
    for (int m = 8; m <= 14; ++m)
        if (!kMissingMinutes.contains(m))
            expected << kFirst.addSecs(60 * m).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+08:00,") +
                            QString::number((1000 + m) / 100.0, 'f', 2);
    QCOMPARE(lines, expected);
    QVERIFY2(outcome().contains(QDir::toNativeSeparators(path)), qPrintable(outcome()));
    QVERIFY(w_->messenger.messages.isEmpty());
}

// The workbook of the range in data/, named after the minute: the records
// from row 3 on, each with its stamp and its value as a number.
void TestArchivePage::exportsTheRangeAsWorkbook() {
    QVERIFY(openOnFixture());
    QVERIFY(page_->chooseRecorder(kRecorder));
    page_->setRange(kFirst.addSecs(8 * 60), kFirst.addSecs(14 * 60));
    w_->click(QStringLiteral("cmdArchiveExcel"));
    QTRY_VERIFY(!page_->exporting());
    const QString path = QDir(w_->dir.path()).filePath(QStringLiteral("data/6-1-12-34.xls"));
    QString why;
    const auto book = processing::ReadWorkbook(path, &why);
    QVERIFY2(book, qPrintable(why));
    const processing::Sheet& sheet = book->sheets.front();
    int row = 3;
    for (int m = 8; m <= 14; ++m) {
        if (kMissingMinutes.contains(m)) continue;
        const QDateTime t = kFirst.addSecs(60 * m);
        QCOMPARE(sheet.text(row, 1), t.toString(QStringLiteral("yyyy年MM月dd日HH时mm分ss秒 ")));
        const processing::Cell* value = sheet.cell(row, 2);
        QVERIFY(value && value->kind == processing::Cell::Kind::Number);
        QCOMPARE(value->number, (1000 + m) / 100.0);
        ++row;
    }
    QVERIFY(!sheet.cell(row, 1));
    // A second export in the same minute leaves the first file as it is.
    const QByteArray first = testsupport::ReadFile(QDir(w_->dir.path()).filePath(QStringLiteral("data")), QStringLiteral("6-1-12-34.xls"));
    page_->setRange(kFirst, kFirst);
    w_->click(QStringLiteral("cmdArchiveExcel"));
    QTRY_VERIFY(!page_->exporting());
    QVERIFY(QFileInfo::exists(QDir(w_->dir.path()).filePath(QStringLiteral("data/6-1-12-34-2.xls"))));
    QCOMPARE(testsupport::ReadFile(QDir(w_->dir.path()).filePath(QStringLiteral("data")), QStringLiteral("6-1-12-34.xls")), first);
    QVERIFY(w_->messenger.messages.isEmpty());
}

void TestArchivePage::emptyRangeSaysSo() {
    QVERIFY(openOnFixture());
    QVERIFY(page_->chooseRecorder(kRecorder));
    // Between two minutes: no record.
    page_->setRange(kFirst.addSecs(10 * 60 + 1), kFirst.addSecs(12 * 60 + 59));
    w_->click(QStringLiteral("cmdArchiveCsv"));
    QVERIFY2(outcome().contains(QStringLiteral("没有记录")), qPrintable(outcome()));
    QVERIFY(!page_->exporting());
    QVERIFY(!QFileInfo::exists(QDir(w_->dir.path()).filePath(QStringLiteral("data/6-1-12-34.csv"))));
    w_->click(QStringLiteral("cmdArchiveChart"));
    QVERIFY2(outcome().contains(QStringLiteral("没有记录")), qPrintable(outcome()));
    auto* tabs = w_->ctl<QTabWidget>(QStringLiteral("SSTab1"));
    QCOMPARE(tabs->currentWidget(), page_);
    QVERIFY(w_->messenger.messages.isEmpty());
}

void TestArchivePage::noArchiveYet() {
    QVERIFY(showPage());
    QCOMPARE(model(QStringLiteral("tblArchiveRecorders"))->rowCount(), 0);
    QVERIFY(testsupport::Text(*w_, QStringLiteral("lblArchiveNote")).contains(QStringLiteral("还没有记录档案")));
    // Nothing to draw: said on the outcome line.
    w_->click(QStringLiteral("cmdArchiveChart"));
    QVERIFY2(outcome().contains(QStringLiteral("请先选择一台记录仪")), qPrintable(outcome()));
    // Looking made no file.
    QVERIFY(!QFileInfo::exists(QDir(w_->dir.path()).filePath(QStringLiteral("archive.sqlite"))));
    QVERIFY(w_->messenger.messages.isEmpty());
    // Once there is one, the page lists it when it is shown again, and on "刷新".
    QString why;
    QVERIFY2(MakeArchive(QDir(w_->dir.path()).filePath(QStringLiteral("archive.sqlite")), &why), qPrintable(why));
    auto* tabs = w_->ctl<QTabWidget>(QStringLiteral("SSTab1"));
    tabs->setCurrentIndex(0);
    tabs->setCurrentWidget(page_);
    QCOMPARE(model(QStringLiteral("tblArchiveRecorders"))->rowCount(), 2);
    QVERIFY(QFile::remove(QDir(w_->dir.path()).filePath(QStringLiteral("archive.sqlite"))));
    w_->click(QStringLiteral("cmdArchiveRefresh"));
    QCOMPARE(model(QStringLiteral("tblArchiveRecorders"))->rowCount(), 0);
    QVERIFY(testsupport::Text(*w_, QStringLiteral("lblArchiveNote")).contains(QStringLiteral("还没有记录档案")));
}

void TestArchivePage::damagedArchiveOnTheOutcomeLine() {
    testsupport::WriteFile(w_->dir.path(), QStringLiteral("archive.sqlite"), QStringLiteral("this is no database, only text"));
    const QByteArray before = testsupport::ReadFile(w_->dir.path(), QStringLiteral("archive.sqlite"));
    QVERIFY(showPage());
    QCOMPARE(model(QStringLiteral("tblArchiveRecorders"))->rowCount(), 0);
    QVERIFY2(outcome().contains(QStringLiteral("不是 SQLite 数据库")), qPrintable(outcome()));
    QVERIFY(w_->messenger.messages.isEmpty());
    // Left as it was.
    QCOMPARE(testsupport::ReadFile(w_->dir.path(), QStringLiteral("archive.sqlite")), before);
}

QTEST_MAIN(TestArchivePage)
#include "tst_archivepage.moc"

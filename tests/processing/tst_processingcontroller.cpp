// "处理数据", "清空数据" and "处理并导出EXCEL" on the record page's controls,
// found by object name; the workbook read back with openpyxl.
#include "bigtextbox.h"
#include "link.h"
#include "openpyxlreader.h"
#include "processingcontroller.h"
#include "recordspage.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

using namespace processing;

namespace {

// The leading space separates a record from the one before, so the texts can be joined with +.
QString Rec(const char* bytes) { return QStringLiteral(" 5B 5D ") + QString::fromLatin1(bytes); }

const QString kTitle = QStringLiteral("系统提示");
const QString kEmpty = QStringLiteral("数据源为空，请先读取记录仪数据!");
// Only the beginning of the message; the file's path in native form follows it.
const QString kDone = QStringLiteral("EXCEL数据表已成功生成，文件所在位置为");

// Five records of one channel, 14:05:00 .. 14:05:04, values 23.45, 00.01 .. 00.04.
const QString kFive = QStringLiteral("5B 5D 19 03 07 14 05 00 09 29") + Rec("19 03 07 14 05 01 00 01") +
                      Rec("19 03 07 14 05 02 00 02") + Rec("19 03 07 14 05 03 00 03") + Rec("19 03 07 14 05 04 00 04");

// One line of the rows box. n is the record's number in the source, not the count of rows written:
// when record 2 is cut short, the line after @1 is @3.
QString Row(int second, const char* value, int n) {
    return QStringLiteral("2019年03月07日14时05分%1秒 %2 @%3\r\n")
        .arg(second, 2, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(value))
        .arg(n);
}

// The record page on its own, with the processing and no download.
struct Page {
    // Builds the page in a window that is never shown, then the link, then the context, and the
    // controller last, once everything it is given exists. Since the window stays unshown, the
    // tests ask the panel isHidden(), which follows its own show and hide; isVisible() would be
    // false throughout.
    Page() {
        auto* v = new QVBoxLayout(&window);
        recordsPage = new records::RecordsPage;
        v->addWidget(recordsPage);
        receive = recordsPage->dataSource();
        haveDone = recordsPage->rows();
        record = recordsPage->recordCountBox();
        panel = qobject_cast<QFrame*>(recordsPage->progressPanel());
        panel->hide();
        record->setText(QStringLiteral("0"));  // no limit

        // The link runs on a fake port, so no device is needed. What it reports for the outcome
        // line is collected in order, and the tests check both the number of entries and their
        // text.
        link = std::make_unique<modbus::ModbusLink>(port);
        QObject::connect(link.get(), &modbus::ModbusLink::outcomeReported,
                         [this](const modbus::Outcome& o) { outcomes << o; });
        settings::Context ctx;
        ctx.window = &window;
        ctx.link = link.get();
        ctx.messenger = &messenger;
        ctx.state = &state;
        // The program directory is the temporary one: exports go to its data folder, and the
        // excel.bz marker is looked for beside that.
        ctx.programDir = dir.path();
        // Reads the member at the time of the call, so a test can move the clock between two
        // clicks by assigning now.
        ctx.now = [this] { return now; };
        controller = new ProcessingController(ctx, *recordsPage, &window);
    }
    // click() runs the connected slots before it returns, so the run is over when the next line
    // checks its results. Only the chart may still be pending then. The name must exist, because
    // findChild returns null otherwise.
    void click(const char* name) { window.findChild<QPushButton*>(QString::fromLatin1(name))->click(); }
    QString label(const char* name) const { return window.findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    // The name fits the initial value of now and does not follow it: a test that moves the clock
    // to another minute has to spell out the new file name itself.
    QString exportPath() const { return QDir(dir.path()).absoluteFilePath(QStringLiteral("data/3-7-14-5.xls")); }
    QString csvPath() const { return QDir(dir.path()).absoluteFilePath(QStringLiteral("data/3-7-14-5.csv")); }

    // Declared first and therefore destroyed last, so the folder is removed only after the window
    // and the controller inside it are gone.
    QTemporaryDir dir;
    QWidget window;
    testsupport::RecordingMessenger messenger;
    testsupport::FakeSerialIO port;
    // Declared after the port it is built on, so it is destroyed before it.
    std::unique_ptr<modbus::ModbusLink> link;
    QList<modbus::Outcome> outcomes;  // what the outcome line was told
    settings::WindowState state;
    QDateTime now{QDate(2019, 3, 7), QTime(14, 5, 30)};
    records::RecordsPage* recordsPage = nullptr;
    records::BigTextBox* receive = nullptr;
    records::BigTextBox* haveDone = nullptr;
    QLineEdit* record = nullptr;
    QFrame* panel = nullptr;
    ProcessingController* controller = nullptr;
};

// toString() gives an empty string for a number cell and for one that is absent, so a comparison
// with text also proves that the cell is stored as text.
QString Cell(const QJsonObject& cells, const char* ref) { return cells[QLatin1String(ref)].toString(); }
// A number cell's value; NaN for anything else.
double Number(const QJsonObject& cells, const char* ref) {
    // NaN equals no expected number. A value stored as text or a missing cell therefore fails the
    // comparison and cannot pass as 0.
    const QJsonValue v = cells[QLatin1String(ref)];
    return v.isDouble() ? v.toDouble() : qQNaN();
}

}  // namespace

// Each test builds its own Page, puts text into the source box and a limit into 条数, clicks a
// button by its object name and looks at what came of it: the rows, the labels, the messages, the
// outcome line and the files. Command3 decodes, Command4 empties the source, cmdDoWithData decodes
// and writes the workbook, cmdExportCsv writes only the CSV. Tests that need to act in the middle
// of a run hook in through a zero timer or the messenger's onShow.
class TestProcessingController : public QObject {
    Q_OBJECT
private slots:
    void processData_data();
    void processData();
    void emptySourceKeepsTheTable();
    void fileSource_data();
    void fileSource();
    void clearData();
    void runStartedDuringARunIsRefused();
    void exportData();
    void exportRefusals_data();
    void exportRefusals();
    void exportEmptySource();
    void unusableRecordCount_data();
    void unusableRecordCount();
    void sameMinuteExportKeepsEarlierRows();
    void sameMinuteExportOverTextValues();
    void unreadableFileIsLeftAlone();
    void exportCsv();
    void exportCsvRefusals_data();
    void exportCsvRefusals();
    void exportRefusedWhileOneRuns_data();
    void exportRefusedWhileOneRuns();
    void limitEditedDuringARun();
    void chartFollowsTheRuns();
    void exportPathsNotReplaced_data();
    void exportPathsNotReplaced();
    void exportThroughALinkKeepsTheMode();
    void mainWindow();
};

// total is the number of records found in the source whatever the limit, while counter is the
// number of the record at which the run ended.
void TestProcessingController::processData_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("note");  // on the outcome line after "处理数据："; empty: none

    const QString three = Row(0, "23.45", 1) + Row(1, "00.01", 2) + Row(2, "00.02", 3);
    const QString all = three + Row(3, "00.03", 4) + Row(4, "00.04", 5);
    // The limit is reached with the last record, so the run ends at 1 and there is no further
    // record to stop at.
    QTest::newRow("one record") << QStringLiteral("5B 5D 19 03 07 14 05 00 09 29") << QStringLiteral("1")
                                << Row(0, "23.45", 1) << QStringLiteral("共1条") << QStringLiteral("1") << QStringList{}
                                << QStringLiteral("1 条");
    // Records 1 to 3 are written and the run stops on meeting record 4, which is why the counter
    // shows 4 beside three rows.
    QTest::newRow("limit 3") << kFive << QStringLiteral("3") << three << QStringLiteral("共5条") << QStringLiteral("4")
                             << QStringList{} << QStringLiteral("3 条");
    // The fraction is not rounded up: record 4 is already over 3.9, so the result is that of limit
    // 3.
    QTest::newRow("limit 3.9") << kFive << QStringLiteral("3.9") << three << QStringLiteral("共5条")
                               << QStringLiteral("4") << QStringList{} << QStringLiteral("3 条");
    // Zero means no limit. The run ends with the last record, so the counter is 5 and not one
    // more.
    QTest::newRow("limit 0") << kFive << QStringLiteral("0") << all << QStringLiteral("共5条") << QStringLiteral("5")
                             << QStringList{} << QStringLiteral("5 条");
    // A negative limit acts as zero does.
    QTest::newRow("limit -2") << kFive << QStringLiteral("-2") << all << QStringLiteral("共5条") << QStringLiteral("5")
                              << QStringList{} << QStringLiteral("5 条");
    // Record 2 is cut short: no row for it, and it is not counted.
    QTest::newRow("a record cut short") << QStringLiteral("5B 5D 19 03 07 14 05 00 09 29") + Rec("19 03 07 14 05 01") +
                                               Rec("19 03 07 14 05 02 00 02")
                                        << QStringLiteral("0") << Row(0, "23.45", 1) + Row(2, "00.02", 3)
                                        << QStringLiteral("共3条") << QStringLiteral("3") << QStringList{}
                                        << QStringLiteral("2 条");
    // Without a mark no record is found. This is still an ordinary run with a note of 0 records,
    // unlike the empty source below, which shows a message and leaves no note.
    QTest::newRow("no mark") << QStringLiteral(" 19 03 07 14 05 00 09 29") << QStringLiteral("25") << QString()
                             << QStringLiteral("共0条") << QStringLiteral("1") << QStringList{} << QStringLiteral("0 条");
    QTest::newRow("empty source") << QString() << QStringLiteral("25") << QString() << QStringLiteral("共0条")
                                  << QStringLiteral("1") << QStringList{kEmpty} << QString();
}

void TestProcessingController::processData() {
    QFETCH(QString, text);
    QFETCH(QString, limit);
    QFETCH(QString, rows);
    QFETCH(QString, total);
    QFETCH(QString, counter);
    QFETCH(QStringList, messages);
    QFETCH(QString, note);

    Page page;
    page.receive->setText(text);
    page.record->setText(limit);
    // Rows from before, to show that a run replaces the box's text even when it writes nothing.
    page.haveDone->setText(QStringLiteral("earlier rows\r\n"));
    bool panelDuringMessage = false;
    // Called while the message is up, the only moment at which the panel can be seen still
    // showing; by the time click() returns it is hidden again.
    page.messenger.onShow = [&](const testsupport::Message&) { panelDuringMessage = !page.panel->isHidden(); };
    page.click("Command3");

    QCOMPARE(page.haveDone->text(), rows);
    QCOMPARE(page.label("Label4(3)"), total);
    QCOMPARE(page.label("lblCountIC"), counter);
    QCOMPARE(page.label("Label5(0)"), QStringLiteral("正在处理"));
    QVERIFY(page.panel->isHidden());
    QCOMPARE(page.messenger.texts(), messages);
    if (!messages.isEmpty()) {
        QCOMPARE(page.messenger.messages[0].title, kTitle);
        QVERIFY(panelDuringMessage);  // hidden once the message is dismissed
    }
    QCOMPARE(page.receive->text(), text);
    // A run reports either by message or by one note on the outcome line, so the empty source must
    // add nothing here.
    QCOMPARE(page.outcomes.size(), note.isEmpty() ? 0 : 1);
    if (!note.isEmpty()) {
        QCOMPARE(page.outcomes.first().operation, QStringLiteral("处理数据"));
        QCOMPARE(page.outcomes.first().text, note);
        QVERIFY(page.outcomes.first().ok);
    }
}

// A run on an empty source clears the rows box but leaves the decoded table of the run before, so
// the two no longer agree afterwards. The checks read the old table from both ends, its first and
// its fifth record.
void TestProcessingController::emptySourceKeepsTheTable() {
    Page page;
    page.receive->setText(kFive);
    page.click("Command3");
    QCOMPARE(page.controller->decodedTable().foundRecordCount(), 5);
    page.receive->setText(QString());
    page.click("Command3");
    QVERIFY(page.haveDone->text().isEmpty());
    const DecodedTable& t = page.controller->decodedTable();
    QCOMPARE(t.foundRecordCount(), 5);
    // Records are numbered from 1 and channels from 0. Values are floats, hence the f on the
    // literal.
    QCOMPARE(t.recordValue(1, 0), 23.45f);
    QCOMPARE(t.recordDate(5), QStringLiteral("2019年03月07日14时05分04秒"));
}

// A saved page.txt decoded as the processing's source, without the box.
void TestProcessingController::fileSource_data() {
    QTest::addColumn<QByteArray>("bytes");  // empty: no file there
    // The label texts of the two rows differ only in kind: a note of success with the count, or
    // the reason why nothing was loaded.
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("outcome");  // the note on the outcome line; empty: none
    // Each block is a quoted line of its own. The quotes and line ends must not disturb the
    // decoding, and the numbering runs on across blocks, from @1 to @2.
    QTest::newRow("page.txt of two blocks")
        << QByteArray("\" 5B 5D 19 03 07 14 05 00 09 29\"\r\n\" 5B 5D 19 03 07 14 05 01 00 01\"\r\n")
        << Row(0, "23.45", 1) + Row(1, "00.01", 2) << QStringLiteral("2 条");
    QTest::newRow("no such file") << QByteArray() << QString() << QStringLiteral("无法载入文件");
}

void TestProcessingController::fileSource() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QFETCH(QString, outcome);
    Page page;
    // Five records in the box against two in the file: if the run read the box, the rows would
    // show it.
    page.receive->setText(kFive);  // not what is decoded
    const QString path = QDir(page.dir.path()).absoluteFilePath(QStringLiteral("saved.txt"));
    // Empty bytes stand for a missing file, so none is created.
    if (!bytes.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    page.controller->process(records::RecordSource::ofFile(path), QStringLiteral("0"));
    QCOMPARE(page.haveDone->text(), rows);
    if (outcome.isEmpty()) {
        QVERIFY(page.outcomes.isEmpty());
    } else {
        QCOMPARE(page.outcomes.size(), 1);
        // Only the beginning is compared, which leaves room for further detail after it.
        QVERIFY2(page.outcomes[0].text.startsWith(outcome), qPrintable(page.outcomes[0].text));
    }
}

// Clearing empties the source alone. The rows and the decoded table of the last run stay, so they
// can still be used without their source.
void TestProcessingController::clearData() {
    Page page;
    page.receive->setText(kFive);
    page.click("Command3");
    const QString rows = page.haveDone->text();
    page.click("Command4");
    QVERIFY(page.receive->text().isEmpty());
    QCOMPARE(page.haveDone->text(), rows);
    QCOMPARE(page.controller->decodedTable().foundRecordCount(), 5);
}

void TestProcessingController::runStartedDuringARunIsRefused() {
    Page page;
    page.receive->setText(kFive);
    // While the run lets events through: another text, both runs clicked
    // again, and the source emptied.
    bool wasRunning = false;
    // A zero timer fires only when events are processed. Nothing processes them between here and
    // the click, so it goes off inside the run, and wasRunning proves that it did.
    QTimer::singleShot(0, &page.window, [&] {
        wasRunning = page.controller->running();
        page.receive->setText(Rec("19 03 07 14 05 00 00 00"));
        page.click("Command3");
        page.click("cmdDoWithData");
        page.click("Command4");
    });
    page.click("Command3");
    QVERIFY(wasRunning);
    QVERIFY(!page.controller->running());
    // The five rows come from the text as it was when the run began; the text set by the timer is
    // not mixed in.
    QCOMPARE(page.haveDone->text(), Row(0, "23.45", 1) + Row(1, "00.01", 2) + Row(2, "00.02", 3) +
                                        Row(3, "00.03", 4) + Row(4, "00.04", 5));
    QCOMPARE(page.controller->decodedTable().foundRecordCount(), 5);
    // Clearing is not refused during a run, unlike the two buttons that start one. Their refusal
    // is silent: no message and no workbook.
    QVERIFY(page.receive->text().isEmpty());
    QVERIFY(!QFileInfo::exists(page.exportPath()));
    QVERIFY(page.messenger.messages.isEmpty());
}

// Record n goes to sheet row n + 2, below the title and the header. A skipped record keeps its
// row, so record 3 stands in row 5 and row 4 is left empty.
void TestProcessingController::exportData() {
    Page page;
    // Record 2 cut short (skipped, its row stays empty); record 3 is the last
    // of a block, with the bytes beyond it.
    page.receive->setText(QStringLiteral("5B 5D 19 03 07 14 05 00 09 29") + Rec("19 03 07 14 05 01") +
                          Rec("19 03 07 14 05 02 FF 38 FF FF FF FF"));
    page.record->setText(QStringLiteral("3"));
    page.click("cmdDoWithData");

    const QString path = page.exportPath();
    QCOMPARE(page.messenger.texts(), QStringList{kDone + QDir::toNativeSeparators(path)});
    QCOMPARE(page.messenger.messages[0].title, kTitle);
    QVERIFY(page.panel->isHidden());
    QCOMPARE(page.label("Label4(3)"), QStringLiteral("共3条"));
    QCOMPARE(page.haveDone->text(), Row(0, "23.45", 1) + QStringLiteral("2019年03月07日14时05分02秒 -02.00 -00.01 @3\r\n"));
    QCOMPARE(page.controller->decodedTable().recordValue(3, 1), -0.01f);

    const QJsonObject c = openpyxlreader::FirstSheetCells(path);
    QCOMPARE(Cell(c, "A1"), QStringLiteral("KM4702记录数据表"));
    QCOMPARE(Cell(c, "A2"), QStringLiteral("日期"));
    QCOMPARE(Cell(c, "B2"), QStringLiteral("1#土壤温度"));
    // The stamp in the sheet ends in a space, which the comparison includes.
    QCOMPARE(Cell(c, "A3"), QStringLiteral("2019年03月07日14时05分00秒 "));
    QCOMPARE(Number(c, "B3"), 23.45);
    QCOMPARE(Cell(c, "A5"), QStringLiteral("2019年03月07日14时05分02秒 "));
    QCOMPARE(Number(c, "B5"), -2.0);
    QCOMPARE(Number(c, "C5"), -0.01);
    // The eight are A1, A2, B2, A3, B3, A5, B5 and C5. The second value of record 3 gets a cell in
    // column C although that column has no header.
    QCOMPARE(c.size(), 8);  // row 4 empty, nothing else
    // Titles, headers and stamps are text; the values numbers a spreadsheet
    // can sum, with no number format of their own.
    const QJsonObject types = openpyxlreader::FirstSheetCellTypes(path);
    // The reader gives the cell type and its number format: s for text, n for a number.
    for (const char* ref : {"A1", "A2", "B2", "A3", "A5"}) QCOMPARE(types[QLatin1String(ref)].toString(), QStringLiteral("s General"));
    for (const char* ref : {"B3", "B5", "C5"}) QCOMPARE(types[QLatin1String(ref)].toString(), QStringLiteral("n General"));
}

void TestProcessingController::exportRefusals_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("excel.bz present") << true << QStringLiteral("5") << QStringList{QStringLiteral("EXCEL已打开")};
}

// The marker is honoured before anything is decoded, so the rows box stays empty. The data folder
// is created all the same, and the marker is left in place, since this run did not make it.
void TestProcessingController::exportRefusals() {
    QFETCH(bool, busy);
    QFETCH(QString, limit);
    QFETCH(QStringList, messages);
    Page page;
    if (busy) testsupport::WriteFile(page.dir.path(), QStringLiteral("excel.bz"), QString());
    page.receive->setText(kFive);
    page.record->setText(limit);
    page.click("cmdDoWithData");
    QCOMPARE(page.messenger.texts(), messages);
    QVERIFY(page.panel->isHidden());
    QVERIFY(QFileInfo(page.dir.filePath(QStringLiteral("data"))).isDir());
    QVERIFY(!QFileInfo::exists(page.exportPath()));
    QVERIFY(page.haveDone->text().isEmpty());
    if (busy) QVERIFY(QFileInfo::exists(page.dir.filePath(QStringLiteral("excel.bz"))));
}

// A data source to decode and no number in 条数: the run empties the rows,
// writes none, hides the panel and shows no box; the outcome line says why
// and how to go on. An export then writes no workbook.
void TestProcessingController::unusableRecordCount_data() {
    // The expected note is put together from the reason, which quotes what was typed unless it is
    // blank, and the advice for the button that was clicked.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("note");
    const QString process = QStringLiteral("未处理任何记录。请先“读记录信息”，或在“条数”中填 0 以处理全部记录。");
    const QString exporting =
        QStringLiteral("未导出任何记录，EXCEL数据表未生成。请先“读记录信息”，或在“条数”中填 0 以导出全部记录。");
    QTest::newRow("处理数据, 条数 empty") << "Command3" << "" << "处理数据" << u"条数为空，"_qs + process;
    // Spaces count as empty, so the note says so and does not quote them.
    QTest::newRow("处理数据, 条数 spaces") << "Command3" << "  " << "处理数据" << u"条数为空，"_qs + process;
    QTest::newRow("处理数据, 条数 letters") << "Command3" << "abc" << "处理数据" << u"条数“abc”不是数字，"_qs + process;
    QTest::newRow("导出, 条数 empty") << "cmdDoWithData" << "" << "处理并导出EXCEL" << u"条数为空，"_qs + exporting;
    QTest::newRow("导出, 条数 letters") << "cmdDoWithData" << "abc" << "处理并导出EXCEL"
                                   << u"条数“abc”不是数字，"_qs + exporting;
}

void TestProcessingController::unusableRecordCount() {
    QFETCH(QString, button);
    QFETCH(QString, limit);
    QFETCH(QString, operation);
    QFETCH(QString, note);
    Page page;
    page.receive->setText(kFive);
    page.record->setText(limit);
    page.haveDone->setText(QStringLiteral("earlier rows\r\n"));
    page.click(qPrintable(button));
    QCOMPARE(page.messenger.texts(), QStringList{});
    QCOMPARE(page.haveDone->text(), QString());
    // The records are counted before the limit stops the run, so the total is right even though no
    // row was written.
    QCOMPARE(page.label("Label4(3)"), QStringLiteral("共5条"));
    QVERIFY(page.panel->isHidden());
    QVERIFY(!QFileInfo::exists(page.exportPath()));
    QCOMPARE(page.receive->text(), kFive);
    QCOMPARE(page.outcomes.size(), 1);
    QCOMPARE(page.outcomes.first().operation, operation);
    QCOMPARE(page.outcomes.first().text, note);
    QVERIFY(!page.outcomes.first().ok);
    // With 0 the same click decodes every record; "处理数据" then notes
    // the rows it wrote, the export says nothing more on the outcome line.
    page.record->setText(QStringLiteral("0"));
    page.click(qPrintable(button));
    // Each row holds one @, so counting them counts the rows.
    QCOMPARE(page.haveDone->text().count(u'@'), 5);
    if (button == u"Command3") {
        QCOMPARE(page.outcomes.size(), 2);
        QCOMPARE(page.outcomes.last().operation, QStringLiteral("处理数据"));
        QCOMPARE(page.outcomes.last().text, QStringLiteral("5 条"));
    } else {
        QCOMPARE(page.outcomes.size(), 1);
    }
}

// An empty source still produces a workbook, with the title and the two headers only, and the file
// is already there when the message comes up.
void TestProcessingController::exportEmptySource() {
    Page page;
    bool fileDuringMessage = false;
    page.messenger.onShow = [&](const testsupport::Message&) { fileDuringMessage = QFileInfo::exists(page.exportPath()); };
    page.click("cmdDoWithData");
    QCOMPARE(page.messenger.texts(), QStringList{kEmpty});
    QVERIFY(fileDuringMessage);
    QVERIFY(page.panel->isHidden());
    const QJsonObject c = openpyxlreader::FirstSheetCells(page.exportPath());
    QCOMPARE(c.keys(), (QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("B2")}));
}

// Exports in the same minute share a file name, and the second writes into the first's workbook.
// Its two records take rows 3 and 4; rows 5 to 7 keep the records of the first, and a cell added
// by hand stays as well. The script opens the files itself because openpyxl refuses to load a path
// ending in .xls, whatever its content.
void TestProcessingController::sameMinuteExportKeepsEarlierRows() {
    Page page;
    page.receive->setText(kFive);
    page.click("cmdDoWithData");
    // Record 5 of the first export, in row 7; it is checked again after the second.
    QCOMPARE(Number(openpyxlreader::FirstSheetCells(page.exportPath()), "B7"), 0.04);
    // The operator adds a note to the first file.
    QCOMPARE(openpyxlreader::Run(QStringLiteral("import sys, openpyxl\nwb = openpyxl.load_workbook(open(sys.argv[1], 'rb'))\n"
                                                "wb.worksheets[0]['D1'] = '备注'\nwb.save(open(sys.argv[1], 'wb'))\nprint('ok')"),
                                 {page.exportPath()})
                 .trimmed(),
             QByteArray("ok"));

    page.now = page.now.addSecs(20);  // 14:05:50, the same minute
    page.receive->setText(Rec("19 03 07 15 00 00 00 10") + Rec("19 03 07 15 00 01 00 20"));
    page.click("cmdDoWithData");
    const QJsonObject c = openpyxlreader::FirstSheetCells(page.exportPath());
    QCOMPARE(Cell(c, "A3"), QStringLiteral("2019年03月07日15时00分00秒 "));
    // 00 20 is hexadecimal, so 32 hundredths.
    QCOMPARE(Number(c, "B4"), 0.32);
    QCOMPARE(Cell(c, "A5"), QStringLiteral("2019年03月07日14时05分02秒 "));  // the first export's
    QCOMPARE(Number(c, "B7"), 0.04);
    QCOMPARE(Cell(c, "D1"), QStringLiteral("备注"));
    QCOMPARE(page.messenger.messages.size(), 2);

    // 14:06:50 now, so the name ends in 6 and nothing is merged.
    page.now = page.now.addSecs(60);  // the next minute: a file of its own
    page.click("cmdDoWithData");
    QVERIFY(QFileInfo::exists(page.dir.filePath(QStringLiteral("data/3-7-14-6.xls"))));
}

// A workbook of an earlier version holds its values as text cells; a
// second export in the same minute reads them and keeps the rows it does
// not write again, as they were.
void TestProcessingController::sameMinuteExportOverTextValues() {
    // Three records are laid out by hand as text, with the values 05.00 to 05.02 in rows 3 to 5.
    // The export brings two, so rows 3 and 4 turn into numbers and row 5 must remain text.
    Page page;
    QVERIFY(QDir(page.dir.path()).mkdir(QStringLiteral("data")));
    QCOMPARE(openpyxlreader::Run(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                                "ws['A1'] = 'KM4702记录数据表'\nws['A2'] = '日期'\nws['B2'] = '1#土壤温度'\n"
                                                "for r in range(3, 6):\n"
                                                "    ws.cell(r, 1, '2019年03月07日14时05分%02d秒 ' % (r - 3))\n"
                                                "    ws.cell(r, 2, '05.%02d' % (r - 3))\n"
                                                "wb.save(open(sys.argv[1], 'wb'))\nprint('ok')"),
                                 {page.exportPath()})
                 .trimmed(),
             QByteArray("ok"));
    // 02 12 is 0x0212 = 530, which gives the 5.3 expected in B4.
    page.receive->setText(Rec("19 03 07 15 00 00 09 29") + Rec("19 03 07 15 00 01 02 12"));
    page.click("cmdDoWithData");
    QCOMPARE(page.messenger.texts(), QStringList{kDone + QDir::toNativeSeparators(page.exportPath())});
    const QJsonObject c = openpyxlreader::FirstSheetCells(page.exportPath());
    QCOMPARE(Number(c, "B3"), 23.45);
    QCOMPARE(Number(c, "B4"), 5.3);
    QCOMPARE(Cell(c, "A5"), QStringLiteral("2019年03月07日14时05分02秒 "));
    // A value converted to a number would come back as an empty string here.
    QCOMPARE(Cell(c, "B5"), QStringLiteral("05.02"));
    // Three title and header cells and two for each of the three rows.
    QCOMPARE(c.size(), 9);
}

// What stands under the export's name is no workbook, so there is nothing to merge with. The
// export must give up, name the file in its message and leave the bytes as they are.
void TestProcessingController::unreadableFileIsLeftAlone() {
    Page page;
    QVERIFY(QDir(page.dir.path()).mkdir(QStringLiteral("data")));
    const QByteArray bytes("3-7-14-5 kept by the operator");
    {
        // The block ends the file's life, so the bytes are flushed to disk before the export looks
        // at them.
        QFile f(page.exportPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    page.receive->setText(kFive);
    page.click("cmdDoWithData");
    QCOMPARE(page.messenger.messages.size(), 1);
    QVERIFY(page.messenger.messages[0].text.contains(QDir::toNativeSeparators(page.exportPath())));
    QVERIFY(!page.messenger.messages[0].text.startsWith(kDone));
    QVERIFY(page.panel->isHidden());
    QFile f(page.exportPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
}

void TestProcessingController::exportCsv() {
    Page page;
    // The point type of channel 1 decides the column's title, here 土壤水分 (%).
    page.state.profile.pointTypes[0] = 3;
    page.receive->setText(kFive);
    page.record->setText(QStringLiteral("3"));
    page.haveDone->setText(QStringLiteral("rows of the last run\r\n"));
    page.click("cmdExportCsv");
    QCOMPARE(page.messenger.texts(),
             QStringList{QStringLiteral("CSV文件已成功生成，文件所在位置为") + QDir::toNativeSeparators(page.csvPath())});
    QCOMPARE(page.messenger.messages[0].title, kTitle);
    QFile f(page.csvPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Values are written as plain numbers, 0.01 where the rows box has 00.01. The offset is that
    // of the local time zone, so the test needs a process running at +08:00.
    QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF"
                                     "时间,土壤水分 (%)\r\n"
                                     "2019-03-07T14:05:00+08:00,23.45\r\n"
                                     "2019-03-07T14:05:01+08:00,0.01\r\n"
                                     "2019-03-07T14:05:02+08:00,0.02\r\n"));
    // The CSV leaves the rows, the table and the workbook alone.
    QCOMPARE(page.haveDone->text(), QStringLiteral("rows of the last run\r\n"));
    QVERIFY(!QFileInfo::exists(page.exportPath()));
    QVERIFY(!page.controller->running());
}

// Two cases differ from the workbook export: an empty source writes no file at all, and an
// unusable 条数 is told in a message, not on the outcome line.
void TestProcessingController::exportCsvRefusals_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("message");
    QTest::newRow("excel.bz present") << true << kFive << QStringLiteral("0") << QStringLiteral("EXCEL已打开");
    QTest::newRow("empty source") << false << QString() << QStringLiteral("0") << kEmpty;
    QTest::newRow("txtRecord not a number") << false << kFive << QStringLiteral("x")
                                            << QStringLiteral("条数“x”不是数字，CSV文件未生成。");
}

void TestProcessingController::exportCsvRefusals() {
    QFETCH(bool, busy);
    QFETCH(QString, text);
    QFETCH(QString, limit);
    QFETCH(QString, message);
    Page page;
    if (busy) testsupport::WriteFile(page.dir.path(), QStringLiteral("excel.bz"), QString());
    page.receive->setText(text);
    page.record->setText(limit);
    page.click("cmdExportCsv");
    QCOMPARE(page.messenger.texts(), QStringList{message});
    QVERIFY(!QFileInfo::exists(page.csvPath()));
    // Hidden files are listed too, so a temporary file left behind would be noticed.
    QVERIFY(QDir(page.dir.filePath(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    if (busy) QVERIFY(QFileInfo::exists(page.dir.filePath(QStringLiteral("excel.bz"))));
}

// While an export runs, both exports and "处理数据" are refused, whether the
// records are being decoded or the finished export is being reported.
void TestProcessingController::exportRefusedWhileOneRuns_data() {
    // first is the object name of the button whose run is to be disturbed. whileReporting picks
    // the moment: while its message is up, or while it decodes.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("whileReporting");
    QTest::newRow("workbook, decoding") << QByteArray("cmdDoWithData") << false;
    QTest::newRow("workbook, reporting") << QByteArray("cmdDoWithData") << true;
    QTest::newRow("CSV, reporting") << QByteArray("cmdExportCsv") << true;
}

void TestProcessingController::exportRefusedWhileOneRuns() {
    QFETCH(QByteArray, first);
    QFETCH(bool, whileReporting);
    Page page;
    page.receive->setText(kFive);
    bool wasRunning = false;
    int clicks = 0;
    auto again = [&] {
        // onShow is called for each message, so a click that wrongly got through would call this
        // again and again. The guard lets it act once and leaves the surplus message for the check
        // below.
        if (clicks++) return;
        wasRunning = page.controller->running();
        page.receive->setText(Rec("19 03 07 15 00 00 00 10"));
        page.click("cmdDoWithData");
        page.click("cmdExportCsv");
        page.click("Command3");
    };
    // The messenger hook acts when the file is finished and is being reported; the timer acts as
    // soon as the decoding lets events through.
    if (whileReporting) page.messenger.onShow = [&](const testsupport::Message&) { again(); };
    else QTimer::singleShot(0, &page.window, again);
    page.click(first.constData());

    QVERIFY(wasRunning);
    QVERIFY(!page.controller->running());
    const bool workbook = first == "cmdDoWithData";
    const QString path = workbook ? page.exportPath() : page.csvPath();
    // One message in all: the three refused clicks say nothing.
    QCOMPARE(page.messenger.texts(),
             QStringList{(workbook ? kDone : QStringLiteral("CSV文件已成功生成，文件所在位置为")) +
                         QDir::toNativeSeparators(path)});
    // Only the file of the first click exists, so the other export did not run later either.
    QCOMPARE(QFileInfo::exists(page.exportPath()), workbook);
    QCOMPARE(QFileInfo::exists(page.csvPath()), !workbook);
    if (workbook) {
        // The first export's records, not the text put in meanwhile.
        QCOMPARE(page.controller->decodedTable().foundRecordCount(), 5);
        // Row 7 is the fifth record. The text put in meanwhile has only one, so it could not have
        // filled this row.
        QCOMPARE(Number(openpyxlreader::FirstSheetCells(path), "B7"), 0.04);
    }
}

// 条数 is read once for the run; an edit while the run lets the window's
// events through holds for the records after it.
void TestProcessingController::limitEditedDuringARun() {
    Page page;
    QString text;
    // Sixty records, one for each second of the minute, far more than the new limit, so that an
    // early end can only come from the edit.
    for (int s = 0; s < 60; ++s)
        text += Rec(qPrintable(QStringLiteral("19 03 07 14 05 %1 00 01").arg(s, 2, 10, QLatin1Char('0'))));
    page.receive->setText(text);
    page.record->setText(QStringLiteral("0"));
    // Goes off inside the run started below, since events are not processed before it.
    QTimer::singleShot(0, &page.window, [&] { page.record->setText(QStringLiteral("2")); });
    page.click("Command3");
    // The events came after the first record: it was decoded under the old
    // limit, and the run ended at record 3 under the new one.
    QCOMPARE(page.haveDone->text().count(u'@'), 2);
    QCOMPARE(page.label("lblCountIC"), QStringLiteral("3"));
}

// The chart is built after the run has returned, so it has to be waited for. Seven records with
// one lacking a value make 6 points in two runs, of five and of one.
void TestProcessingController::chartFollowsTheRuns() {
    Page page;
    page.state.profile.pointTypes[0] = 3;
    page.receive->setText(kFive + Rec("19 03 07 14 05 05 0D0D 00") + Rec("19 03 07 14 05 06 00 07"));
    page.click("Command3");
    // Keeps the event loop turning until the chart is ready, or fails when the time is up.
    QTRY_VERIFY(!page.controller->chartPending());
    const ChartData& d = page.controller->chartModel()->data();
    QCOMPARE(d.lines.size(), size_t(1));
    QCOMPARE(d.lines[0].name, QStringLiteral("土壤水分 (%)"));
    QCOMPARE(d.lines[0].runs.size(), size_t(2));  // broken at the record without a value
    QCOMPARE(d.lines[0].pointCount(), 6);

    page.record->setText(QStringLiteral("2"));
    page.click("cmdDoWithData");
    QTRY_VERIFY(!page.controller->chartPending());
    // The export redraws the chart as well, and its limit of 2 holds for the points too.
    QCOMPARE(page.controller->chartModel()->data().lines[0].pointCount(), 2);

    // An emptied source leaves nothing to draw, as it leaves no rows.
    page.receive->setText(QString());
    page.click("Command3");
    // Checked without waiting: an empty source clears the chart at once and starts no new one.
    QVERIFY(!page.controller->chartPending());
    QVERIFY(page.controller->chartModel()->data().empty());
}

// What stands at the export path and must stay as it is.
void TestProcessingController::exportPathsNotReplaced_data() {
    // kind selects what is put at the path, and said is a word that the refusal must contain, so
    // that each case is refused for its own reason.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("read-only workbook") << "readonly" << "只读";
    QTest::newRow("directory") << "dir" << "目录";
    QTest::newRow("FIFO") << "fifo" << "FIFO";
    QTest::newRow("link to a device") << "device" << "设备";
    QTest::newRow("zip bomb") << "bomb" << "太大";
}

// The target is recorded before the export and compared after it. A replacement by renaming would
// change the inode, a write in place the modification time, and either could change the mode.
void TestProcessingController::exportPathsNotReplaced() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    Page page;
    const QString path = page.exportPath();
    const QByteArray native = QFile::encodeName(path);
    // This case needs a real workbook that could otherwise be merged into, so an export makes it.
    // Its message is removed to leave exactly one to check later.
    if (kind == u"readonly") {
        page.receive->setText(kFive);
        page.click("cmdDoWithData");  // an earlier export in this minute
        QCOMPARE(page.messenger.messages.size(), 1);
        page.messenger.messages.clear();
        QCOMPARE(::chmod(native.constData(), 0444), 0);
    } else {
        QVERIFY(QDir(page.dir.path()).mkdir(QStringLiteral("data")));
        if (kind == u"dir") QVERIFY(QDir().mkdir(path));
        if (kind == u"fifo") QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        if (kind == u"device") QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        if (kind == u"bomb") QVERIFY(QFile::copy(QStringLiteral(KM4706_FIXTURES "/bomb.xlsx"), path));
    }
    struct stat before {};
    // lstat looks at the link itself, where stat would follow it to the device.
    QCOMPARE(::lstat(native.constData(), &before), 0);
    QFile file(path);
    // Only a regular file is read. Opening a FIFO for reading waits for a writer, and none comes
    // here; for the FIFO, the directory and the device the content stays empty and its comparison
    // is skipped.
    const QByteArray bytes = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();

    page.receive->setText(Rec("19 03 07 15 00 00 00 10"));
    page.click("cmdDoWithData");
    QCOMPARE(page.messenger.messages.size(), 1);
    const QString text = page.messenger.messages[0].text;
    QVERIFY2(text.contains(said) && !text.startsWith(kDone), qPrintable(text));
    QVERIFY(page.panel->isHidden());
    struct stat after {};
    QCOMPARE(::lstat(native.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    if (!bytes.isEmpty()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
    // The System filter is needed for the FIFO to be listed at all, and Hidden shows temporary
    // files. The object put there must be the only entry.
    QCOMPARE(QDir(page.dir.filePath(QStringLiteral("data"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(path).fileName()});
}

// A link at the export path: its target gets the rows, keeps its mode, and
// the link stays a link.
void TestProcessingController::exportThroughALinkKeepsTheMode() {
    // The first export makes the workbook, which is then moved away and linked to from its old
    // place. The second export must write through that link.
    Page page;
    QVERIFY(QDir(page.dir.path()).mkpath(QStringLiteral("data")));
    QVERIFY(QDir(page.dir.path()).mkpath(QStringLiteral("shared")));
    const QString target = page.dir.filePath(QStringLiteral("shared/soil.xlsx"));
    page.receive->setText(kFive);
    page.click("cmdDoWithData");
    QVERIFY(QFile::rename(page.exportPath(), target));
    // Unlike the 0644 that a new file gets under the usual umask of 022, so a target created
    // afresh would show.
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    // A relative link is resolved from the folder it lies in, which is data.
    QVERIFY(QFile::link(QStringLiteral("../shared/soil.xlsx"), page.exportPath()));
    page.messenger.messages.clear();

    page.receive->setText(Rec("19 03 07 15 00 00 00 10"));
    page.click("cmdDoWithData");
    QCOMPARE(page.messenger.texts(), QStringList{kDone + QDir::toNativeSeparators(page.exportPath())});
    QVERIFY(QFileInfo(page.exportPath()).isSymLink());
    // The target is read directly: the new record in row 3, the first export's fifth in row 7.
    const QJsonObject c = openpyxlreader::FirstSheetCells(target);
    QCOMPARE(Cell(c, "A3"), QStringLiteral("2019年03月07日15时00分00秒 "));
    QCOMPARE(Cell(c, "A7"), QStringLiteral("2019年03月07日14时05分04秒 "));  // the first export's
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask removes the file type bits and leaves the permissions.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

// The same buttons in the complete window, which shows that the processing is connected there and
// uses the window's clock and folder.
void TestProcessingController::mainWindow() {
    testsupport::Window w;
    // A missing control is reported by name here, before the lines below use it.
    QVERIFY2(w.ctl<QWidget>(QStringLiteral("Command3")), "no button Command3 (处理数据) in the window");
    QVERIFY2(w.ctl<QWidget>(QStringLiteral("PicCounter")), "no progress panel PicCounter in the window");
    w.ctl<records::BigTextBox>(QStringLiteral("txtReceive"))->setText(kFive);
    w.ctl<QLineEdit>(QStringLiteral("txtRecord"))->setText(QStringLiteral("2"));
    w.click(QStringLiteral("Command3"));
    QCOMPARE(w.ctl<records::BigTextBox>(QStringLiteral("txtHaveDone"))->text(), Row(0, "23.45", 1) + Row(1, "00.01", 2));
    QCOMPARE(w.ctl<QLabel>(QStringLiteral("Label4(3)"))->text(), QStringLiteral("共5条"));

    // The export names its file from the window's clock.
    w.clock = [] { return QDateTime(QDate(2019, 3, 7), QTime(14, 5, 31)); };
    w.click(QStringLiteral("cmdDoWithData"));
    const QString file = QDir(w.dir.path()).filePath(QStringLiteral("data/3-7-14-5.xls"));
    QVERIFY(QFileInfo::exists(file));
    // Only the last message is compared, so earlier ones from the window do not matter.
    QCOMPARE(w.messenger.texts().last(),
             QStringLiteral("EXCEL数据表已成功生成，文件所在位置为") + QDir::toNativeSeparators(file));

    w.click(QStringLiteral("Command4"));
    QVERIFY(w.ctl<records::BigTextBox>(QStringLiteral("txtReceive"))->text().isEmpty());
}

QTEST_MAIN(TestProcessingController)
#include "tst_processingcontroller.moc"

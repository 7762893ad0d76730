// The window "通讯记录" opened from the frame "命令状态": the entries of a
// clock read, the filter, and the saved text and CSV files read back.
// Frames are written out with CRCs computed by an independent implementation.
#include "trafficlogwindow.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

using testsupport::Hex;
using testsupport::Window;

namespace {

const QByteArray kClockRead = Hex("01 03 00 1C 00 04 85 CF");
const QByteArray kClockReply = Hex("01 03 08 05 07 02 09 03 03 20 25 D6 94");

QStringList Row(const QAbstractItemModel* m, int r) {
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c) out << m->index(r, c).data().toString();
    return out;
}

// The rows as they stand, without the time column.
QList<QStringList> RowsWithoutTime(const QAbstractItemModel* m) {
    QList<QStringList> out;
    for (int r = 0; r < m->rowCount(); ++r) out << Row(m, r).mid(1);
    return out;
}

// The records of a CSV file as Python's csv module reads them (the byte
// order mark taken off, as a spreadsheet program does); nothing when Python
// fails.
QList<QStringList> ReadCsvWithPython(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv, json, sys\n"
                            "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                            "    sys.stdout.write(json.dumps(list(csv.reader(f, strict=True))))\n"),
             path});
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "python failed:" << p.readAllStandardError();
        return {};
    }
    QList<QStringList> records;
    for (const QJsonValue& record : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : record.toArray()) fields << field.toString();
        records << fields;
    }
    return records;
}

}  // namespace

class TstTrafficLog : public QObject {
    Q_OBJECT
private slots:
    void clockReadEntriesAndSavedFiles() {
        Window w;
        QVERIFY(w.load());
        w.fake->replies << kClockReply << QByteArray();
        w.click(QStringLiteral("cmdTimeRead"));
        w.click(QStringLiteral("cmdTimeRead"));  // the second one gets no reply
        w.click(QStringLiteral("cmdTrafficLog"));
        auto* win = w.w->findChild<app::TrafficLogWindow*>(QStringLiteral("frmTrafficLog"));
        QVERIFY(win);
        QVERIFY(win->isVisible());
        QCOMPARE(win->windowTitle(), QStringLiteral("通讯记录"));
        const QAbstractItemModel* shown = win->findChild<QTableView*>(QStringLiteral("tblLog"))->model();
        QCOMPARE(shown->rowCount(), 4);
        const QList<QStringList> expected{
            {"发送", "01 03 00 1C 00 04 85 CF", "读保持寄存器 28–31（时钟）", "正确", "", "成功"},
            {"接收", "01 03 08 05 07 02 09 03 03 20 25 D6 94", "读保持寄存器 28–31 → 时钟 2025-03-02 09:05:07", "正确", "0", "成功"},
            {"发送", "01 03 00 1C 00 04 85 CF", "读保持寄存器 28–31（时钟）", "正确", "", "无应答"},
            {"接收", "", "读保持寄存器 28–31（时钟） → 无应答", "", "", "无应答"}};
        QCOMPARE(RowsWithoutTime(shown), expected);
        const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
        for (int r = 0; r < 4; ++r) QVERIFY2(stamp.match(shown->index(r, 0).data().toString()).hasMatch(), qPrintable(Row(shown, r)[0]));

        // The filter by outcome.
        auto* filter = win->findChild<QComboBox*>(QStringLiteral("cboLogFilter"));
        filter->setCurrentIndex(filter->findText(QStringLiteral("全部失败")));
        QCOMPARE(RowsWithoutTime(shown), expected.mid(2));

        // Saved as CSV and as text, then read back: the CSV by Python's csv
        // module, the text split at its tabs.
        const QString csvPath = w.dir.filePath(QStringLiteral("log.csv")), textPath = w.dir.filePath(QStringLiteral("log.txt"));
        filter->setCurrentIndex(filter->findText(QStringLiteral("全部")));
        win->chooseFile = [&](app::TrafficLogWindow::Format* f) {
            *f = app::TrafficLogWindow::Format::Csv;
            return csvPath;
        };
        win->findChild<QPushButton*>(QStringLiteral("cmdSaveLog"))->click();
        QByteArray csv = testsupport::ReadFile(w.dir.path(), QStringLiteral("log.csv"));
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 6);  // header, four frames, nothing after the last line end
        QCOMPARE(lines[0], QStringLiteral("时间,方向,数据,含义,CRC,往返(ms),结果"));
        QCOMPARE(lines[5], QString());
        const QStringList header{"时间", "方向", "数据", "含义", "CRC", "往返(ms)", "结果"};
        const QList<QStringList> records = ReadCsvWithPython(csvPath);
        QCOMPARE(records.size(), 5);
        QCOMPARE(records[0], header);
        for (int r = 0; r < 4; ++r) {
            QVERIFY2(stamp.match(records[r + 1].value(0)).hasMatch(), qPrintable(records[r + 1].join(u'|')));
            QCOMPARE(records[r + 1].mid(1), expected[r]);
        }

        win->chooseFile = [&](app::TrafficLogWindow::Format* f) {
            *f = app::TrafficLogWindow::Format::Text;
            return textPath;
        };
        win->findChild<QPushButton*>(QStringLiteral("cmdSaveLog"))->click();
        const QStringList text = QString::fromUtf8(testsupport::ReadFile(w.dir.path(), QStringLiteral("log.txt"))).split(QStringLiteral("\r\n"));
        QCOMPARE(text.size(), 6);
        QCOMPARE(text[0].split(QLatin1Char('\t')), header);
        for (int r = 0; r < 4; ++r) {
            const QStringList fields = text[r + 1].split(QLatin1Char('\t'));
            QVERIFY2(stamp.match(fields[0]).hasMatch(), qPrintable(text[r + 1]));
            QCOMPARE(fields.mid(1), expected[r]);
        }
        QCOMPARE(text[5], QString());
        QCOMPARE(w.messenger.texts(), QStringList());
    }

    // With "全部失败" chosen before any traffic, each failed request shows up
    // with its reply as the reply comes in; the answered ones never do.
    void failedFilterWhileFramesArrive() {
        Window w;
        QVERIFY(w.load());
        app::TrafficLogWindow* win = w.w->showTrafficLog();
        auto* filter = win->findChild<QComboBox*>(QStringLiteral("cboLogFilter"));
        filter->setCurrentIndex(filter->findText(QStringLiteral("全部失败")));
        const QAbstractItemModel* shown = win->findChild<QTableView*>(QStringLiteral("tblLog"))->model();
        QCOMPARE(shown->rowCount(), 0);

        const QByteArray badCrc = Hex("01 03 08 05 07 02 09 03 03 20 25 D6 95");
        const QByteArray exception = testsupport::WithCrc("01 83 02");
        const QByteArray cut = Hex("01 03 08 05");
        w.fake->replies << kClockReply << QByteArray() << kClockReply << badCrc << exception << kClockReply << cut;
        const QString request = QStringLiteral("01 03 00 1C 00 04 85 CF");
        // Direction, frame and result of each row shown, after each exchange.
        const QList<QStringList> failed{
            {"发送", request, "无应答"},
            {"接收", "", "无应答"},
            {"发送", request, "CRC 错误"},
            {"接收", "01 03 08 05 07 02 09 03 03 20 25 D6 95", "CRC 错误"},
            {"发送", request, "设备返回异常 02（非法数据地址）"},
            {"接收", QString::fromLatin1(exception.toHex(' ').toUpper()), "设备返回异常 02（非法数据地址）"},
            {"发送", request, "应答不完整（收到 4 字节，应为 13 字节）"},
            {"接收", "01 03 08 05", "应答不完整（收到 4 字节，应为 13 字节）"}};
        const QList<int> shownAfter{0, 2, 2, 4, 6, 6, 8};  // rows shown after each exchange
        for (int i = 0; i < int(shownAfter.size()); ++i) {
            w.click(QStringLiteral("cmdTimeRead"));
            QList<QStringList> rows;
            for (int r = 0; r < shown->rowCount(); ++r) {
                const QStringList row = Row(shown, r);
                rows << QStringList{row[1], row[2], row[6]};
            }
            QCOMPARE(rows, failed.mid(0, shownAfter[i]));
        }
        QCOMPARE(w.w->trafficLog().rowCount(), 14);

        // "保存…" writes the rows shown.
        const QString csvPath = w.dir.filePath(QStringLiteral("failed.csv"));
        win->chooseFile = [&](app::TrafficLogWindow::Format* f) {
            *f = app::TrafficLogWindow::Format::Csv;
            return csvPath;
        };
        win->findChild<QPushButton*>(QStringLiteral("cmdSaveLog"))->click();
        QList<QStringList> saved;
        for (const QStringList& record : ReadCsvWithPython(csvPath).mid(1)) saved << QStringList{record.value(1), record.value(2), record.value(6)};
        QCOMPARE(saved, failed);
    }

    // A file that cannot be written is said so, and nothing else changes.
    void saveFailureIsSaid() {
        Window w;
        QVERIFY(w.load());
        app::TrafficLogWindow* win = w.w->showTrafficLog();
        win->chooseFile = [&](app::TrafficLogWindow::Format* f) {
            *f = app::TrafficLogWindow::Format::Text;
            return w.dir.filePath(QStringLiteral("no such folder/log.txt"));
        };
        win->findChild<QPushButton*>(QStringLiteral("cmdSaveLog"))->click();
        QCOMPARE(w.messenger.texts().size(), 1);
        QVERIFY(w.messenger.texts().first().startsWith(QStringLiteral("无法保存通讯记录到 ")));
    }

    // With "快速通讯" each attempt is in the log, and the outcome line says how
    // many requests had to be repeated.
    void fastLinkAttemptsAndRetries() {
        Window w;
        QVERIFY(w.load());
        w.ctl<QCheckBox>(QStringLiteral("chkFastLink"))->setChecked(true);
        w.ctl<QLineEdit>(QStringLiteral("txtLinkTimeout"))->setText(QStringLiteral("50"));
        w.ctl<QLineEdit>(QStringLiteral("txtLinkRetries"))->setText(QStringLiteral("2"));
        w.click(QStringLiteral("cmdSaveSet"));
        w.messenger.messages.clear();
        w.fake->replies = {Hex("01 03 02 00 19 79 8E"), Hex("01 03 04 00 FA 00 00 DA 03"), Hex("01 03 04 00 FA 00 00 DA 02")};
        w.click(QStringLiteral("cmdPoint"));
        QCOMPARE(testsupport::Text(w, QStringLiteral("txtRecPoint")), QStringLiteral("250"));
        QCOMPARE(testsupport::Text(w, QStringLiteral("lblOutcome")).mid(10), QStringLiteral("读记录信息：成功（重试 1 次）"));
        const modbus::TrafficLog& log = w.w->trafficLog();
        QCOMPARE(log.rowCount(), 6);
        QStringList results;
        for (int r = 0; r < log.rowCount(); ++r) results << log.rowTexts(r).last();
        QCOMPARE(results, (QStringList{"成功", "成功", "CRC 错误", "CRC 错误", "成功", "成功"}));
        QCOMPARE(log.rowTexts(5)[3], QStringLiteral("读保持寄存器 39–40 → 指针 250"));
    }

    // The log records while its window is closed, and the outcome line is in
    // the frame "命令状态", under the reply box.
    void outcomeLineInTheCommandFrame() {
        Window w;
        QVERIFY(w.load());
        auto* line = w.ctl<QLabel>(QStringLiteral("lblOutcome"));
        QVERIFY(line);
        QCOMPARE(line->parentWidget()->objectName(), QStringLiteral("Frame1"));
        QVERIFY(w.ctl<QPushButton>(QStringLiteral("cmdTrafficLog")));
        w.fake->replies << kClockReply;
        w.click(QStringLiteral("cmdTimeRead"));
        QCOMPARE(w.w->trafficLog().rowCount(), 2);
        QVERIFY2(line->text().contains(QStringLiteral("读时钟：成功")), qPrintable(line->text()));
        QCOMPARE(line->accessibleName(), line->text());
    }

    // The log opens at its newest frame and follows new frames while the
    // view is at the bottom; scrolled up, it stays where it was.
    void opensAtTheNewestAndFollows() {
        Window w;
        QVERIFY(w.load());
        modbus::TrafficLog& log = w.w->trafficLog();
        int serial = 0;
        auto add = [&](int n) {
            for (int i = 0; i < n; ++i) {
                modbus::FrameEvent f;
                f.time = QDateTime::currentDateTime();
                f.bytes = QByteArray::number(serial++);  // tells the rows apart
                log.append(f);
            }
        };
        add(300);
        app::TrafficLogWindow* win = w.w->showTrafficLog();
        QVERIFY(QTest::qWaitForWindowExposed(win));
        auto* view = win->findChild<QTableView*>(QStringLiteral("tblLog"));
        // The rows whose top and bottom edge lie inside the viewport.
        auto shownRows = [&] {
            QCoreApplication::processEvents();
            QList<int> rows;
            const QRect port = view->viewport()->rect();
            for (int r = 0; r < view->model()->rowCount(); ++r)
                if (port.contains(view->visualRect(view->model()->index(r, 0)))) rows << r;
            return rows;
        };
        QList<int> rows = shownRows();
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.last(), 299);
        QVERIFY(!rows.contains(0));

        add(40);
        QCOMPARE(shownRows().last(), 339);
        add(1);
        QCOMPARE(shownRows().last(), 340);

        // Scrolled to the top, new frames leave the view there.
        view->verticalScrollBar()->setValue(0);
        add(25);
        rows = shownRows();
        QCOMPARE(rows.first(), 0);
        QVERIFY(!rows.contains(365));
        // Back at the bottom it follows again.
        view->scrollToBottom();
        add(5);
        QCOMPARE(shownRows().last(), 370);

        // Closed while scrolled up, and opened again: at the newest.
        view->verticalScrollBar()->setValue(0);
        win->close();
        add(3);
        win = w.w->showTrafficLog();
        QVERIFY(QTest::qWaitForWindowExposed(win));
        QCOMPARE(shownRows().last(), 373);
    }
};

QTEST_MAIN(TstTrafficLog)
#include "tst_trafficlog.moc"

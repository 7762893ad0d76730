// Where the exports go: "打开数据文件夹" beside "导出CSV" opens the data
// folder on the desktop (through the window's seam, so that no program is
// started here), and the box that names an exported file shows its path
// whole, with its text unchanged.
#include "boxmessenger.h"
#include "processingcontroller.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextLayout>

using testsupport::Window;

namespace {

QString Outcome(const Window& w) { return testsupport::Text(w, QStringLiteral("lblOutcome")).mid(10); }

// The lines `text` is laid out in at `width` pixels in `font`, word-wrapped
// as a label does it: each as its first character and its length.
QList<QPair<int, int>> Lines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QList<QPair<int, int>> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << qMakePair(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

}  // namespace

class TstDataFolder : public QObject {
    Q_OBJECT
private slots:
    void openDataFolder_data() {
        QTest::addColumn<bool>("opens");  // what the desktop answers
        QTest::addColumn<QString>("note");  // on the outcome line; %1 the folder
        QTest::newRow("opened") << true << QStringLiteral("打开数据文件夹：已打开 %1");
        QTest::newRow("no file manager") << false << QStringLiteral("打开数据文件夹：无法打开 %1（没有可用的文件管理器）");
    }
    void openDataFolder() {
        QFETCH(bool, opens);
        QFETCH(QString, note);
        Window w;
        QVERIFY(w.load());
        auto* button = w.ctl<QPushButton>(QStringLiteral("cmdOpenDataDir"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("打开数据文件夹"));
        // Beside "导出CSV", in the same row.
        auto* csv = w.ctl<QPushButton>(QStringLiteral("cmdExportCsv"));
        QVERIFY(csv->parentWidget() == button->parentWidget());
        auto* row = qobject_cast<QHBoxLayout*>(
            [&]() -> QLayout* {
                for (QLayout* l : button->parentWidget()->findChildren<QLayout*>())
                    if (l->indexOf(button) >= 0) return l;
                return nullptr;
            }());
        QVERIFY(row);
        QCOMPARE(row->indexOf(button), row->indexOf(csv) + 1);

        auto* controller = w.w->findChild<processing::ProcessingController*>();
        QVERIFY(controller);
        QList<QUrl> asked;
        controller->openUrl = [&](const QUrl& url) {
            asked << url;
            return opens;
        };
        const QString folder = QDir(w.dir.path()).absoluteFilePath(QStringLiteral("data"));
        QDir(folder).removeRecursively();  // made when missing
        button->click();
        QCOMPARE(asked, QList<QUrl>{QUrl::fromLocalFile(folder)});
        QCOMPARE(asked.first().toString(), QStringLiteral("file://") + folder);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(w.messenger.messages.size(), 0);  // never a box
        QCOMPARE(Outcome(w), note.arg(folder));
    }

    // The box keeps its text exactly, and lays the line with the path out
    // whole: the path never breaks at its hyphen.
    void exportBoxKeepsThePathWhole_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("path");
        const QString installed = QStringLiteral("/home/technician/.local/share/km4706-soil/data/");
        QTest::newRow("CSV, installed") << QStringLiteral("CSV文件已成功生成，文件所在位置为") << installed + u"12-31-14-5.csv"_qs;
        QTest::newRow("workbook, installed") << QStringLiteral("EXCEL数据表已成功生成，文件所在位置为")
                                             << installed + u"12-31-14-5.xls"_qs;
        QTest::newRow("picture, installed") << QStringLiteral("图片已保存，文件所在位置为") << installed + u"12-31-14-5.png"_qs;
        QTest::newRow("data folder elsewhere") << QStringLiteral("CSV文件已成功生成，文件所在位置为")
                                               << QStringLiteral("/media/field-laptop/usb-stick/soil-data/km4706-soil/data/"
                                                                 "12-31-14-5.csv");
    }
    void exportBoxKeepsThePathWhole() {
        QFETCH(QString, prefix);
        QFETCH(QString, path);
        const QString text = prefix + path;
        QWidget parent;
        parent.resize(710, 750);
        parent.show();
        const auto box = app::BoxMessenger::Build(&parent, modbus::Messenger::Icon::Information,
                                                  QStringLiteral("系统提示"), text);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(box->text(), text);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        const auto lines = Lines(text, label->font(), label->contentsRect().width());
        const int start = int(prefix.size()), end = int(text.size());
        bool whole = false;
        for (const auto& [first, length] : lines) whole = whole || (first <= start && end <= first + length);
        QStringList shown;
        for (const auto& [first, length] : lines) shown << text.mid(first, length);
        QVERIFY2(whole, qPrintable(shown.join(QStringLiteral(" | "))));
        // And the box stays on the screen.
        QVERIFY(box->width() <= box->screen()->availableGeometry().width());
        box->close();
    }
};

QTEST_MAIN(TstDataFolder)
#include "tst_datafolder.moc"

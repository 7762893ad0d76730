// What assistive technology sees of the window: the accessibility tree of
// every page (and of the traffic log) walked from the application down, as
// an AT-SPI bridge walks it, and the keyboard shortcuts of the main
// operations.
#include "testsupport.h"
#include "bigtextbox.h"
#include "trafficlogwindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {

QString ObjectName(QAccessibleInterface* i) {
    QObject* o = i->object();
    return o ? (o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName())
             : QStringLiteral("<no object>");
}

// One node of the tree, as a screen reader gets it.
struct Node {
    QAccessibleInterface* iface;
    QString path;  // object names from the window down
};

// The nodes a user can meet: every node below `root` that is not invisible.
void Walk(QAccessibleInterface* root, const QString& path, QList<Node>& out, int depth = 0) {
    if (!root || !root->isValid() || depth > 60) return;
    if (root->state().invisible) return;
    const QString here = path + u'/' + ObjectName(root);
    out << Node{root, here};
    for (int k = 0; k < root->childCount(); ++k) Walk(root->child(k), here, out, depth + 1);
}

// Every node of the application: the main window and every other window.
QList<Node> WalkApplication() {
    QList<Node> nodes;
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    for (int k = 0; k < app->childCount(); ++k) Walk(app->child(k), QString(), nodes);
    return nodes;
}

QString RoleOf(QAccessibleInterface* i) { return QString::number(int(i->role()), 16); }

// The faults of one page as it stands, each as a line.
QStringList FaultsOf(const QList<Node>& nodes) {
    QStringList faults;
    QHash<QString, QString> buttonNames;  // name -> path of the first button so named
    QHash<QString, int> captions;         // caption -> buttons showing it
    for (const Node& n : nodes)
        if (auto* b = qobject_cast<QAbstractButton*>(n.iface->object()); b && n.iface->role() == QAccessible::Button)
            ++captions[b->text()];
    int focused = 0;
    QStringList focusedPaths;
    for (const Node& n : nodes) {
        QAccessibleInterface* i = n.iface;
        auto* widget = qobject_cast<QWidget*>(i->object());
        const QString name = i->text(QAccessible::Name);
        // The current cell of a table with the keyboard is the table's active
        // descendant: it and its table are one focus, as AT-SPI has it.
        const bool item = i->role() == QAccessible::Cell || i->role() == QAccessible::ListItem ||
                          i->role() == QAccessible::TreeItem;
        if (i->state().focused && !(item && i->parent() && i->parent()->state().focused)) {
            ++focused;
            focusedPaths << n.path;
        }
        // A Tab stop (or anything else that says it can take the keyboard)
        // must say what it is.
        const bool tabStop = widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled();
        // (A cell is named by its text, which may be blank.)
        if ((tabStop || (i->state().focusable && !i->state().disabled && !item)) && name.trimmed().isEmpty())
            faults << QStringLiteral("unnamed Tab stop %1 (role %2)").arg(n.path, RoleOf(i));
        // A combo box is named by what it is, never by the entry it shows.
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (name.trimmed().isEmpty() || name == combo->currentText() || name == combo->placeholderText())
                faults << QStringLiteral("combo box %1 named by its value \"%2\"").arg(n.path, name);
            if (i->text(QAccessible::Value) != combo->currentText())
                faults << QStringLiteral("combo box %1 tells \"%2\" as its value, shows \"%3\"")
                              .arg(n.path, i->text(QAccessible::Value), combo->currentText());
        }
        // Buttons: what is heard holds what is seen, and tells them apart.
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && i->role() == QAccessible::Button) {
            if (!name.contains(button->text()))
                faults << QStringLiteral("button %1 is heard as \"%2\", not as its caption \"%3\"")
                              .arg(n.path, name, button->text());
            if (captions.value(button->text()) > 1 && name == button->text())
                faults << QStringLiteral("button %1 is heard as its caption \"%2\" alone, which another button shows too")
                              .arg(n.path, name);
            if (buttonNames.contains(name))
                faults << QStringLiteral("buttons %1 and %2 share the name \"%3\"").arg(buttonNames[name], n.path, name);
            else buttonNames.insert(name, n.path);
        }
        // A window is a frame or a dialog, not a filler.
        if (widget && widget->isWindow() && i->role() != QAccessible::Window && i->role() != QAccessible::Dialog)
            faults << QStringLiteral("window %1 has role %2").arg(n.path, RoleOf(i));
        // The lamp and the counters carry names, not only their state or count.
        if (widget && (widget->objectName() == QLatin1String("LampStatus") ||
                       (qobject_cast<QStackedWidget*>(widget->parentWidget()) &&
                        widget->parentWidget()->objectName() == QLatin1String("LampStatus")))) {
            if (name.trimmed().isEmpty()) faults << QStringLiteral("lamp %1 has no name").arg(n.path);
        }
        if (auto* label = qobject_cast<QLabel*>(widget);
            label && (label->objectName() == QLatin1String("lblCounter") || label->objectName() == QLatin1String("lblCicle"))) {
            if (name.trimmed().isEmpty() || name.trimmed() == label->text())
                faults << QStringLiteral("counter %1 has no name but its count \"%2\"").arg(n.path, name);
            else if (!name.contains(label->text()) && i->text(QAccessible::Value) != label->text())
                faults << QStringLiteral("counter %1 (\"%2\") does not tell its count %3").arg(n.path, name, label->text());
        }
        // The chart is a picture that describes itself.
        if (widget && widget->objectName() == QLatin1String("chartRecords")) {
            if (i->role() != QAccessible::Graphic)
                faults << QStringLiteral("chart %1 has role %2, not an image").arg(n.path, RoleOf(i));
            if (i->text(QAccessible::Description).trimmed().isEmpty())
                faults << QStringLiteral("chart %1 has no description").arg(n.path);
        }
    }
    if (focused > 1) faults << QStringLiteral("%1 nodes report focus: %2").arg(focused).arg(focusedPaths.join(QStringLiteral(", ")));
    if (QWidget* f = QApplication::focusWidget(); f && focused == 0)
        faults << QStringLiteral("no node reports focus, the keyboard is on %1").arg(f->objectName());
    return faults;
}

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyPage_data();
    void everyPage();
    void chartDescribesItsLines();
    void archivePageByKeyboard();
    void shortcuts_data();
    void shortcuts();
    void shortcutsDistinct();

private:
    std::unique_ptr<testsupport::Window> w_;
};

void TestAccessibility::initTestCase() {
    QAccessible::setActive(true);
    w_ = std::make_unique<testsupport::Window>();
    QVERIFY(w_->load());
    w_->w->show();
    QApplication::setActiveWindow(w_->w.get());
    QVERIFY(QTest::qWaitForWindowActive(w_->w.get()));
}

// Each page (记录操作 with each of its tabs), and the traffic log; the
// keyboard where the window puts it, or on a box or a button of the page.
void TestAccessibility::everyPage_data() {
    QTest::addColumn<int>("page");     // of SSTab1; -1: the traffic log
    QTest::addColumn<int>("subpage");  // of SSTab2, on 记录操作
    QTest::addColumn<QString>("focus");  // object name, or empty: the page tabs
    QTest::newRow("实时采集") << 0 << 1 << QString();
    QTest::newRow("实时采集, on 设备地址") << 0 << 1 << QStringLiteral("txtStationID");
    QTest::newRow("仪器设置") << 1 << 1 << QString();
    QTest::newRow("仪器设置, on 串口号") << 1 << 1 << QStringLiteral("Combo1");
    QTest::newRow("仪器设置, on 写参数") << 1 << 1 << QStringLiteral("CmdWrite(0)");
    QTest::newRow("记录操作 数据显示") << 2 << 0 << QString();
    QTest::newRow("记录操作 数据源") << 2 << 1 << QString();
    QTest::newRow("记录操作 数据源, on the text") << 2 << 1 << QStringLiteral("txtReceive");
    QTest::newRow("记录操作 曲线") << 2 << 2 << QString();
    QTest::newRow("记录操作 曲线, on the chart") << 2 << 2 << QStringLiteral("chartRecords");
    QTest::newRow("归档") << 3 << 1 << QString();
    QTest::newRow("归档, on the recorders") << 3 << 1 << QStringLiteral("tblArchiveRecorders");
    QTest::newRow("归档, on the downloads") << 3 << 1 << QStringLiteral("tblArchiveDownloads");
    QTest::newRow("归档, on 刷新") << 3 << 1 << QStringLiteral("cmdArchiveRefresh");
    QTest::newRow("归档, on 档案位置") << 3 << 1 << QStringLiteral("txtArchiveLocation");
    QTest::newRow("归档, on 应用") << 3 << 1 << QStringLiteral("cmdArchiveLocation");
    QTest::newRow("通讯记录") << -1 << 1 << QStringLiteral("cboLogFilter");
    QTest::newRow("通讯记录, on the frames") << -1 << 1 << QStringLiteral("tblLog");
    QTest::newRow("命令状态, on 接收命令") << 0 << 1 << QStringLiteral("txtState");
}

void TestAccessibility::everyPage() {
    QFETCH(int, page);
    QFETCH(int, subpage);
    QFETCH(QString, focus);
    app::frmMain* w = w_->w.get();
    auto* tabs = w->findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    auto* lower = w->findChild<QTabWidget*>(QStringLiteral("SSTab2"));
    QWidget* window = w;
    if (page < 0) {
        // A frame in the log, so that the table has a row and a current cell.
        if (w->trafficLog().rowCount() == 0) {
            modbus::FrameEvent sent;
            sent.time = QDateTime::currentDateTime();
            sent.bytes = QByteArray::fromHex("01031C000001");
            w->trafficLog().append(sent);
        }
        window = w->showTrafficLog();
    } else {
        if (auto* log = w->findChild<app::TrafficLogWindow*>()) log->hide();
        tabs->setCurrentIndex(page);
        lower->setCurrentIndex(subpage);
    }
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget* target = focus.isEmpty() ? tabs->tabBar() : window->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus(Qt::TabFocusReason);
    if (auto* table = qobject_cast<QAbstractItemView*>(target); table && table->model()->rowCount() > 0)
        table->setCurrentIndex(table->model()->index(0, 0));
    QTRY_COMPARE(QApplication::focusWidget(), target);
    const QStringList faults = FaultsOf(WalkApplication());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// From the page tabs, on 记录操作 as the window starts: the arrow key
// brings 归档, and Tab goes on into its list of recorders.
void TestAccessibility::archivePageByKeyboard() {
    app::frmMain* w = w_->w.get();
    if (auto* log = w->findChild<app::TrafficLogWindow*>()) log->hide();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto* tabs = w->findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    tabs->setCurrentIndex(2);
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), tabs->tabBar());
    QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("归档"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* f = QApplication::focusWidget();
    QVERIFY(f);
    QCOMPARE(f->objectName(), QStringLiteral("tblArchiveRecorders"));
    tabs->setCurrentIndex(2);
}

// Five records of one channel, 2019-03-07 14:05:00 to 14:05:04, values
// 23.45 (0x0929 hundredths), then 0.01 to 0.04: the chart's description
// names its line's points, lowest and highest value, and the time span.
void TestAccessibility::chartDescribesItsLines() {
    app::frmMain* w = w_->w.get();
    if (auto* log = w->findChild<app::TrafficLogWindow*>()) log->hide();
    QString text = QStringLiteral("5B 5D 19 03 07 14 05 00 09 29");
    for (int s = 1; s <= 4; ++s) text += QStringLiteral(" 5B 5D 19 03 07 14 05 %1 00 %1").arg(s, 2, 10, QLatin1Char('0'));
    testsupport::SetText(*w_, QStringLiteral("txtRecord"), QStringLiteral("0"));
    w->findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(2);
    w->findChild<QTabWidget*>(QStringLiteral("SSTab2"))->setCurrentIndex(1);
    w->findChild<records::BigTextBox*>(QStringLiteral("txtReceive"))->setText(text);
    w_->click(QStringLiteral("Command3"));
    w->findChild<QTabWidget*>(QStringLiteral("SSTab2"))->setCurrentIndex(2);
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(w->findChild<QWidget*>(QStringLiteral("chartRecords")));
    QVERIFY(chart);
    // The chart's data is worked out on a worker thread.
    QTRY_VERIFY_WITH_TIMEOUT(chart->text(QAccessible::Description).contains(QStringLiteral("个点")), 20000);
    const QString d = chart->text(QAccessible::Description);
    for (const char* part : {"5 个点", "0.01", "23.45", "2019-03-07 14:05:00", "2019-03-07 14:05:04"})
        QVERIFY2(d.contains(QString::fromUtf8(part)), qPrintable(d));
    auto* image = static_cast<QAccessibleImageInterface*>(chart->interface_cast(QAccessible::ImageInterface));
    QVERIFY(image);
    QCOMPARE(image->imageDescription(), d);
}

// The keys of the main operations, as the operator's guide lists them: the
// button (by object name), its page and tab, its key, and the tooltip it
// had before (kept in front of the key).
void TestAccessibility::shortcuts_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("subpage");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("tipBefore");
    const QString none;
    QTest::newRow("单次") << "comDoOnce" << 0 << 1 << "F5" << none;
    QTest::newRow("循环") << "cmdOneM" << 0 << 1 << "F6" << none;
    QTest::newRow("停止 (loop)") << "cmdStopOnce" << 0 << 1 << "F7" << none;
    QTest::newRow("一键读取所有记录") << "cmdReadAllpage" << 0 << 1 << "F9" << none;
    QTest::newRow("读参数 (interval)") << "cmdReadInterv" << 1 << 1 << "Shift+F2" << none;
    QTest::newRow("写参数 (interval)") << "cmdSetRecInt" << 1 << 1 << "Shift+F3" << none;
    QTest::newRow("读时钟") << "cmdTimeRead" << 1 << 1 << "Shift+F4" << none;
    QTest::newRow("写时钟") << "cmdTimeWrite" << 1 << 1 << "Shift+F5" << none;
    QTest::newRow("同步时钟") << "cmdTimeSync" << 1 << 1 << "Shift+F6"
                          << "按电脑时间写时钟，写入的一秒恰在写入生效时开始，然后读回并报告剩余误差";
    QTest::newRow("读参数 (calibration)") << "cmdRead(0)" << 1 << 1 << "Shift+F7" << none;
    QTest::newRow("写参数 (calibration)") << "CmdWrite(0)" << 1 << 1 << "Shift+F8" << none;
    QTest::newRow("读记录信息") << "cmdPoint" << 2 << 1 << "F2" << none;
    QTest::newRow("按页读取所有记录") << "CmdReadByPage" << 2 << 1 << "F3" << none;
    QTest::newRow("按条读取所有记录") << "cmdRedall" << 2 << 1 << "F4" << none;
    QTest::newRow("停止 (downloads)") << "cmdStopGet" << 2 << 1 << "F8" << none;
    QTest::newRow("处理数据") << "Command3" << 2 << 1 << "Ctrl+Shift+D" << none;
    QTest::newRow("处理并导出EXCEL") << "cmdDoWithData" << 2 << 0 << "Ctrl+Shift+E" << none;
    QTest::newRow("导出CSV") << "cmdExportCsv" << 2 << 0 << "Ctrl+Shift+C" << none;
    QTest::newRow("通讯记录…") << "cmdTrafficLog" << 2 << 1 << "F12" << "逐帧列出收发的数据，可保存为文本或 CSV 文件";
}

void TestAccessibility::shortcuts() {
    QFETCH(QString, button);
    QFETCH(int, page);
    QFETCH(int, subpage);
    QFETCH(QString, keys);
    QFETCH(QString, tipBefore);
    app::frmMain* w = w_->w.get();
    // With the port closed every operation ends at once, sending nothing.
    w_->fake->openNow = false;
    if (auto* log = w->findChild<app::TrafficLogWindow*>()) log->hide();
    w->findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(page);
    w->findChild<QTabWidget*>(QStringLiteral("SSTab2"))->setCurrentIndex(subpage);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto* b = w->findChild<QAbstractButton*>(button);
    QVERIFY(b);
    const QKeySequence seq(keys, QKeySequence::PortableText);
    const QString caption = b->text();
    QSignalSpy clicked(b, &QAbstractButton::clicked);
    QTest::keySequence(w, seq);
    QVERIFY2(clicked.count() == 1 || clicked.wait(), qPrintable(keys + QStringLiteral(" did not press ") + button));
    QCOMPARE(b->text(), caption);  // no mnemonic came into the caption
    const QString tip = b->toolTip();
    QVERIFY2(tip.contains(seq.toString(QKeySequence::NativeText)), qPrintable(tip));
    if (!tipBefore.isEmpty()) QVERIFY2(tip.startsWith(tipBefore), qPrintable(tip));
    if (auto* stop = w->findChild<QAbstractButton*>(QStringLiteral("cmdStopOnce"))) stop->click();
}

// No key is given twice, nor one that a text box uses for editing.
void TestAccessibility::shortcutsDistinct() {
    QHash<QKeySequence, QString> owner;
    QStringList clashes;
    for (auto* b : w_->w->findChildren<QAbstractButton*>()) {
        if (b->shortcut().isEmpty()) continue;
        if (owner.contains(b->shortcut())) clashes << owner[b->shortcut()] + QStringLiteral(" and ") + b->objectName();
        owner.insert(b->shortcut(), b->objectName());
    }
    QVERIFY2(!owner.isEmpty(), "no button has a key");
    for (auto key : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo,
                     QKeySequence::SelectAll, QKeySequence::DeleteEndOfLine, QKeySequence::MoveToEndOfLine,
                     QKeySequence::MoveToStartOfLine, QKeySequence::HelpContents})
        for (const QKeySequence& k : QKeySequence::keyBindings(key))
            if (owner.contains(k)) clashes << owner[k] + QStringLiteral(" and the text boxes' ") + k.toString();
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(u'\n')));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

// The frame "软件设置": "保存设置" and the point types applied at start-up
// and after a save.
#include "testsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using testsupport::Window;

namespace {

// Drives a whole window through start-up and saving, then checks the labels, the divisors, the
// messages and the bytes of ModSet.set. Each test builds its own Window, which brings a directory
// for the settings files, a messenger that records messages and a fake port that records what is
// written. load() has to succeed before controls are looked up. From then on Save() types into the
// three boxes and clicks the button, and the results are read straight afterwards. Only the
// calibration test saves several times in one window, so there the order of the saves matters.
const QString kTypeWarning = QStringLiteral("测点类型数最大为11， 请检查后再保存");
const QString kAddressWarning = QStringLiteral("设备地址最小值为1，最大为250，请检查后再保存");
const QString kSaved = QStringLiteral("设备初始设置保存成功");

// A label that is not found gives a marker text, so the comparison fails with a readable
// difference instead of a null pointer being followed.
QString LabelText(const Window& w, const QString& name) {
    auto* l = w.ctl<QLabel>(name);
    return l ? l->text() : QStringLiteral("<absent>");
}

// Enters the values as raw text, so that spaces, letters and fractions reach the window's own
// checks. The boxes are used without a null check; call this only after load().
void Save(Window& w, const QString& type1, const QString& type2, const QString& address) {
    w.ctl<QLineEdit>(QStringLiteral("txtSensor1type"))->setText(type1);
    w.ctl<QLineEdit>(QStringLiteral("txtSensor2type"))->setText(type2);
    w.ctl<QLineEdit>(QStringLiteral("txtDoADDress"))->setText(address);
    w.click(QStringLiteral("cmdSaveSet"));
}

// Collects the six labels name(0) to name(5) in index order, so a whole column can be compared
// with one list.
QStringList Labels(const Window& w, const QString& name) {
    QStringList out;
    for (int i = 0; i < 6; ++i) out << LabelText(w, QStringLiteral("%1(%2)").arg(name).arg(i));
    return out;
}

}  // namespace

class TestDefaults : public QObject {
    Q_OBJECT
private slots:
    void frame();
    void startUp_data();
    void startUp();
    void save_data();
    void save();
    void calibrationLabelsFollowChannel1();
};

void TestDefaults::frame() {
    Window w;
    QVERIFY(w.load());
    QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtDoADDress"))->text(), QStringLiteral("1"));
    QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtSensor1type"))->text(), QStringLiteral("3"));
    auto* sensor2 = w.ctl<QLineEdit>(QStringLiteral("txtSensor2type"));
    QCOMPARE(sensor2->text(), QStringLiteral("2"));
    // isHidden() reads the box's own flag. isVisible() would also be false for a box that is
    // merely in a window not yet shown.
    QVERIFY(sensor2->isHidden());
    // The box is hidden but still takes part in a save: the refusal for an empty second type names
    // it with these same words.
    QCOMPARE(sensor2->accessibleName(), QStringLiteral("通道2类型"));
    QCOMPARE(w.ctl<QLabel>(QStringLiteral("Label10"))->text(),
             QStringLiteral("测点类型： 0-土壤温度 1-环境温度 2-环境湿度 3-土壤水分 4-光照度 5-二氧化碳 6-电压 7-电流 "
                            "8-酸碱度 9-氨气 10-硫化氢 11-氧气 12-pm2.5 13-土壤温度PT100"));
}

// ModSet.set decides the display and the station box, not the frame's boxes.
void TestDefaults::startUp_data() {
    QTest::addColumn<QString>("modSet");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QStringList>("row0");  // name, unit
    QTest::addColumn<QStringList>("row1");
    QTest::addColumn<QList<int>>("divisors");
    // The three numbers are the type of channel 1, the type of channel 2 and the station. Type 5
    // fills row 0 with divisor 1000, type 2 fills row 1 with 100, and the third divisor stays 0.
    QTest::newRow("5,2,7") << "5,2,7" << "7" << QStringList{"电 压 值", "V"} << QStringList{"环境湿度", "%RH"}
                           << QList<int>{1000, 100, 0};
    QTest::newRow("4,11,1") << "4,11,1" << "1" << QStringList{"光 照 度", "LUX"} << QStringList{"PM2.5 值", "ug/m3"}
                            << QList<int>{1, 1, 0};
    // Neither 12 nor -1 sets a name, unit or divisor, so the labels keep their initial text and
    // the divisors stay 0. The station 3 is taken all the same.
    QTest::newRow("codes outside the table change nothing")
        << "12,-1,3" << "3" << QStringList{"环境温度", "℃"} << QStringList{"环境温度", "℃"} << QList<int>{0, 0, 0};
}

void TestDefaults::startUp() {
    QFETCH(QString, modSet);
    QFETCH(QString, station);
    QFETCH(QStringList, row0);
    QFETCH(QStringList, row1);
    QFETCH(QList<int>, divisors);
    Window w(QStringLiteral("4,9600"), modSet);
    QVERIFY(w.load());
    QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtStationID"))->text(), station);
    QCOMPARE((QStringList{LabelText(w, "lblValue(0)"), LabelText(w, "lblUnit(0)")}), row0);
    QCOMPARE((QStringList{LabelText(w, "lblValue(1)"), LabelText(w, "lblUnit(1)")}), row1);
    const auto& d = w.w->state().valueDivisor;
    QCOMPARE((QList<int>{d[0], d[1], d[2]}), divisors);
    // The boxes of the frame show 1 and 3 in all rows, even where the file says station 7 and type
    // 5.
    QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtDoADDress"))->text(), QStringLiteral("1"));
    QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtSensor1type"))->text(), QStringLiteral("3"));
}

// Two outcomes are told apart. A number out of range only brings a warning: it is still stored,
// and 保存成功 follows. Text that gives no usable number stops the save with a single message and
// changes neither file, station nor display.
void TestDefaults::save_data() {
    QTest::addColumn<QStringList>("boxes");      // 通道1类型, 通道2类型, 默认操作设备地址
    QTest::addColumn<QStringList>("messages");   // in order
    QTest::addColumn<QString>("file");           // ModSet.set afterwards
    QTest::addColumn<QString>("station");        // txtStationID afterwards
    QTest::addColumn<QString>("name");           // lblValue(0) afterwards
    QTest::addColumn<int>("divisor0");

    // The window starts from ModSet.set 1,2,7: 环境温度, station 7.
    QTest::newRow("defaults as shown") << QStringList{"3", "2", "1"} << QStringList{kSaved} << "3,2,1\r\n" << "1"
                                       << "土壤水分" << 100;
    // The divisor 100 comes from type 1, applied at start-up. Type 12 goes into the file but
    // leaves that name and divisor in place.
    QTest::newRow("type 12: warned, stored, display unchanged")
        << QStringList{"12", "2", "1"} << QStringList{kTypeWarning, kSaved} << "12,2,1\r\n" << "1" << "环境温度" << 100;
    QTest::newRow("types 13 and 2, address 251")
        << QStringList{"13", "2", "251"} << QStringList{kTypeWarning, kAddressWarning, kSaved} << "13,2,251\r\n"
        << "251" << "环境温度" << 100;
    // Each type box is checked by itself, so the same warning comes twice, before the one for the
    // address and the final success message.
    QTest::newRow("both types above 11, address 0")
        << QStringList{"20", "12", "0"} << QStringList{kTypeWarning, kTypeWarning, kAddressWarning, kSaved}
        << "20,12,0\r\n" << "0" << "环境温度" << 100;
    // The range check sees 11.5, which is above 11, before the fraction is dropped. The file and
    // the display then get 11, a valid type with divisor 1.
    QTest::newRow("11.5 is above 11, applied as 11")
        << QStringList{"11.5", "2", "1"} << QStringList{kTypeWarning, kSaved} << "11,2,1\r\n" << "1" << "PM2.5 值" << 1;
    // Spaces around a number are accepted, and fractions are cut off, not rounded: 3.7 becomes 3
    // and 12.9 becomes 12.
    QTest::newRow("3.7 and 12.9: whole parts") << QStringList{" 3.7 ", "2", "12.9"} << QStringList{kSaved} << "3,2,12\r\n"
                                               << "12" << "土壤水分" << 100;
    QTest::newRow("type 5, address 250") << QStringList{"5", "2", "250"} << QStringList{kSaved} << "5,2,250\r\n" << "250"
                                         << "电 压 值" << 1000;
    // 0.5 is below 1 and is warned about, then cut to 0 for the file and the station box.
    QTest::newRow("address 0.5 goes to station 0: warned")
        << QStringList{"3", "2", "0.5"} << QStringList{kAddressWarning, kSaved} << "3,2,0\r\n" << "0" << "土壤水分" << 100;

    const QString unchanged = QStringLiteral("1,2,7\r\n");
    QTest::newRow("letters in 通道1类型")
        << QStringList{"abc", "2", "1"}
        << QStringList{"“通道1类型”必须是一个数字（测点类型代码 0 到 11），请检查后再保存"} << unchanged << "7"
        << "环境温度" << 100;
    // The first type is valid here, yet it is not applied either: one bad box holds back the whole
    // save.
    QTest::newRow("empty 通道2类型")
        << QStringList{"3", "", "1"} << QStringList{"“通道2类型”必须是一个数字（测点类型代码 0 到 11），请检查后再保存"}
        << unchanged << "7" << "环境温度" << 100;
    // The whole text has to be a number; a leading 1 is not picked out of "1a".
    QTest::newRow("letters after the address")
        << QStringList{"3", "2", "1a"}
        << QStringList{"“默认操作设备地址”必须是一个数字（设备地址 1 到 250），请检查后再保存"} << unchanged << "7"
        << "环境温度" << 100;
    // Unlike 251, which is warned about and stored, 70000 is refused outright, with the message
    // used for text that is no number.
    QTest::newRow("address too large for ModSet.set")
        << QStringList{"3", "2", "70000"}
        << QStringList{"“默认操作设备地址”必须是一个数字（设备地址 1 到 250），请检查后再保存"} << unchanged << "7"
        << "环境温度" << 100;
}

void TestDefaults::save() {
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, messages);
    QFETCH(QString, file);
    QFETCH(QString, station);
    QFETCH(QString, name);
    QFETCH(int, divisor0);
    Window w(QStringLiteral("4,9600"), QStringLiteral("1,2,7"));
    QVERIFY(w.load());
    Save(w, boxes[0], boxes[1], boxes[2]);

    // Compares the full list, so a missing, extra or misplaced message fails the row.
    QCOMPARE(w.messenger.texts(), messages);
    for (const auto& m : w.messenger.messages)
        QCOMPARE(m.title, m.text == kSaved ? QStringLiteral("系统提示") : w.w->windowTitle());
    // Compared with its line end, so the format of the file is pinned as well as the three
    // numbers.
    QCOMPARE(QString::fromLatin1(testsupport::ReadFile(w.dir.path(), QStringLiteral("ModSet.set"))), file);
    QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtStationID"))->text(), station);
    QCOMPARE(LabelText(w, "lblValue(0)"), name);
    QCOMPARE(int(w.w->state().valueDivisor[0]), divisor0);
    QVERIFY(w.fake->written.isEmpty());  // saving defaults talks to no one
}

void TestDefaults::calibrationLabelsFollowChannel1() {
    Window w(QStringLiteral("4,9600"), QStringLiteral("3,2,1"));
    QVERIFY(w.load());
    // Checked first so that a missing frame is reported by name and not as a list of absent
    // labels.
    QVERIFY2(w.ctl<QLabel>(QStringLiteral("lblTitle(0)")), "no label lblTitle(0): the calibration frame 温度校准 is missing");
    auto* catalute = w.ctl<QWidget>(QStringLiteral("cmdCatalute"));
    QVERIFY(catalute);
    QVERIFY(catalute->isHidden());

    // The two title lists differ only in the last two entries, resistance values against display
    // values. The hints differ in all six.
    const QStringList resistanceTitles{"校正系数", "偏移量", "电压最小值", "电压最大值", "低温电阻值", "高温电阻值"};
    const QStringList displayTitles{"校正系数", "偏移量", "电压最小值", "电压最大值", "显示最小值", "显示最大值"};
    const QStringList resistanceHints{"两个参数由计算得出，不要手工输入", "放置0度时，读电压", "放置60度时，读电压",
                                      "比如0度时，此值为100", "比如60度时，此值为123.24", "温度时，类型代码为13"};
    const QStringList displayHints{"1000-65000   0-2000", "放置低值环境时读", "放置高值环境时读", "显示低值", "显示高值", ""};
    QCOMPARE(Labels(w, "lblTitle"), displayTitles);  // type 3 at start-up
    QCOMPARE(Labels(w, "lblShow"), displayHints);

    // Type 0 switches titles and hints to the resistance wording and brings up cmdCatalute, which
    // was hidden after starting with type 3.
    Save(w, "0", "2", "1");
    QCOMPARE(LabelText(w, "lblValue(0)"), QStringLiteral("土壤温度"));
    QCOMPARE(LabelText(w, "lblUnit(0)"), QStringLiteral("℃"));
    QCOMPARE(Labels(w, "lblTitle"), resistanceTitles);
    QCOMPARE(Labels(w, "lblShow"), resistanceHints);
    QVERIFY(!catalute->isHidden());

    // 4 to 11 change the titles only; the hints stay as type 0 left them.
    Save(w, "4", "2", "1");
    QCOMPARE(Labels(w, "lblTitle"), displayTitles);
    // The accessible name of this box has to follow the title at index 4, or a screen reader would
    // still announce the resistance wording.
    QCOMPARE(w.ctl<QWidget>(QStringLiteral("txtDisplayH(0)"))->accessibleName(), QStringLiteral("显示最小值"));
    QCOMPARE(Labels(w, "lblShow"), resistanceHints);
    QVERIFY(!catalute->isHidden());

    Save(w, "3", "2", "1");
    QCOMPARE(Labels(w, "lblShow"), displayHints);
    QVERIFY(!catalute->isHidden());  // once shown, stays shown

    // Outside the table nothing changes.
    Save(w, "0", "2", "1");
    Save(w, "12", "2", "1");
    QCOMPARE(Labels(w, "lblTitle"), resistanceTitles);
    QCOMPARE(Labels(w, "lblShow"), resistanceHints);
    QCOMPARE(LabelText(w, "lblValue(0)"), QStringLiteral("土壤温度"));
}

// The tests create widgets, so the main() made here has to set up a QApplication before the first
// Window is built.
QTEST_MAIN(TestDefaults)
#include "tst_defaults.moc"

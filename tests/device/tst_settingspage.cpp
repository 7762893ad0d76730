// The page "仪器设置" as its controllers see it: each accessor gives the
// control of its object name, and each button is heard as its own signal
// (with the channel for the buttons of a channel's column), and as no other.
#include "defaults.h"
#include "settingspage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

using device::SettingsPage;

namespace {

// One row of the accessor test: row becomes the QTest data tag, get is called on a fresh page, and
// objectName is what the returned control must be called. The two strings are literals, so holding
// bare pointers is enough.
struct Accessor {
    const char* row;
    // Returning QWidget* lets accessors of different control types share one table. The const page
    // means that only const accessors can be listed.
    std::function<QWidget*(const SettingsPage&)> get;
    const char* objectName;
};

// Both accessors_data() and accessors() go through this one table, built on the first call. The
// data rows carry only an index into it, a plain int that QFETCH can fetch, while the callable
// stays here.
const std::vector<Accessor>& Accessors() {
    using P = const SettingsPage&;
    // paramBox takes the register offset first and the channel, from 0, second. Go by the offset
    // and not by the object name: offset 2 is the voltage minimum, yet its box is txtVoltageH(0).
    static const std::vector<Accessor> table{
        {"intervalBox", [](P p) { return p.intervalBox(); }, "txtRecInt"},
        // The clock boxes by the index of the registers: 0 second .. 6 year.
        {"clockBox(0)", [](P p) { return p.clockBox(0); }, "txtTime(0)"},
        {"clockBox(1)", [](P p) { return p.clockBox(1); }, "txtTime(1)"},
        {"clockBox(2)", [](P p) { return p.clockBox(2); }, "txtTime(2)"},
        {"clockBox(3)", [](P p) { return p.clockBox(3); }, "txtTime(3)"},
        {"clockBox(4)", [](P p) { return p.clockBox(4); }, "txtTime(4)"},
        {"clockBox(5)", [](P p) { return p.clockBox(5); }, "txtTime(5)"},
        {"clockBox(6)", [](P p) { return p.clockBox(6); }, "txtTime(6)"},
        // Channel 1's parameter block, register +0 .. +6.
        {"paramBox(0, 0) coefficient", [](P p) { return p.paramBox(0, 0); }, "txtVoltageA(0)"},
        {"paramBox(1, 0) offset", [](P p) { return p.paramBox(1, 0); }, "txtVoltageB(0)"},
        {"paramBox(2, 0) voltage minimum", [](P p) { return p.paramBox(2, 0); }, "txtVoltageH(0)"},
        {"paramBox(3, 0) voltage maximum", [](P p) { return p.paramBox(3, 0); }, "txtVoltageL(0)"},
        {"paramBox(4, 0) low point", [](P p) { return p.paramBox(4, 0); }, "txtDisplayH(0)"},
        {"paramBox(5, 0) high point", [](P p) { return p.paramBox(5, 0); }, "txtDisplayL(0)"},
        {"paramBox(6, 0) point type", [](P p) { return p.paramBox(6, 0); }, "txtUnit(0)"},
        {"paramTitle(0)", [](P p) { return p.paramTitle(0); }, "lblTitle(0)"},
        {"paramTitle(3)", [](P p) { return p.paramTitle(3); }, "lblTitle(3)"},
        {"paramTitle(6)", [](P p) { return p.paramTitle(6); }, "lblTitle(6)"},
        {"defaultsFrame", [](P p) { return p.defaultsFrame(); }, "FrameDefaults"},
        {"defaults stationBox", [](P p) { return p.defaultsFrame()->stationBox(); }, "txtDoADDress"},
        {"defaults sensor1TypeBox", [](P p) { return p.defaultsFrame()->sensor1TypeBox(); }, "txtSensor1type"},
        {"defaults sensor2TypeBox", [](P p) { return p.defaultsFrame()->sensor2TypeBox(); }, "txtSensor2type"},
        {"defaults fastLinkBox", [](P p) { return p.defaultsFrame()->fastLinkBox(); }, "chkFastLink"},
        {"defaults linkTimeoutBox", [](P p) { return p.defaultsFrame()->linkTimeoutBox(); }, "txtLinkTimeout"},
        {"defaults linkRetriesBox", [](P p) { return p.defaultsFrame()->linkRetriesBox(); }, "txtLinkRetries"},
    };
    return table;
}

// Every signal the page declares, spied on.
std::vector<std::unique_ptr<QSignalSpy>> SpyOnAll(const QObject& o) {
    // Held by pointer because a QSignalSpy is a QObject and can be neither copied nor moved into
    // the vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject* m = o.metaObject();
    // Starting at methodOffset() leaves out the signals inherited from the base classes, which a
    // click may well emit. Method indexes count from the root class, so methodCount() is the right
    // end.
    for (int i = m->methodOffset(); i < m->methodCount(); ++i)
        if (m->method(i).methodType() == QMetaMethod::Signal) spies.push_back(std::make_unique<QSignalSpy>(&o, m->method(i)));
    return spies;
}

}  // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT
private slots:
    void accessors_data();
    void accessors();
    void serialFrameAtItsPlace();
    void buttons_data();
    void buttons();
};

void TestSettingsPage::accessors_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("objectName");
    for (int i = 0; i < int(Accessors().size()); ++i)
        QTest::newRow(Accessors()[size_t(i)].row) << i << QString::fromLatin1(Accessors()[size_t(i)].objectName);
}

void TestSettingsPage::accessors() {
    QFETCH(int, index);
    QFETCH(QString, objectName);
    // The new QWidget stands in for the serial frame. The page becomes its parent, as
    // serialFrameAtItsPlace() checks, and so deletes it.
    SettingsPage page(new QWidget);
    QWidget* w = Accessors()[size_t(index)].get(page);
    // QVERIFY returns from the test on failure, so a null accessor result is not dereferenced
    // below.
    QVERIFY(w);
    QCOMPARE(w->objectName(), objectName);
    // The one control of that name on the page.
    const auto named = page.findChildren<QWidget*>(objectName);
    // The size comes first because first() needs a non-empty list. It also catches two controls
    // sharing a name, which the name comparison above would let through.
    QCOMPARE(named.size(), 1);
    QCOMPARE(named.first(), w);
}

void TestSettingsPage::serialFrameAtItsPlace() {
    auto* serial = new QWidget;
    SettingsPage page(serial);
    QCOMPARE(serial->parentWidget(), &page);
}

void TestSettingsPage::buttons_data() {
    QTest::addColumn<QString>("button");
    // Written as Qt's normalized signature, argument types only and no spaces, since buttons()
    // compares it as text with what the spy reports.
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QVariantList>("arguments");
    const QVariantList none;
    // Channels count from 0 in the signals: a button in channel 1's column must send the single
    // int 0.
    const QVariantList channel1{0};
    QTest::newRow("读参数 (interval)") << "cmdReadInterv" << "readIntervalClicked()" << none;
    QTest::newRow("写参数 (interval)") << "cmdSetRecInt" << "writeIntervalClicked()" << none;
    QTest::newRow("读时钟") << "cmdTimeRead" << "readClockClicked()" << none;
    QTest::newRow("当前时间") << "cmdCurrent" << "currentTimeClicked()" << none;
    QTest::newRow("写时钟") << "cmdTimeWrite" << "writeClockClicked()" << none;
    QTest::newRow("同步时钟") << "cmdTimeSync" << "syncClockClicked()" << none;
    QTest::newRow("读参数 (calibration)") << "cmdRead(0)" << "readParamsClicked(int)" << channel1;
    QTest::newRow("写参数 (calibration)") << "CmdWrite(0)" << "writeParamsClicked(int)" << channel1;
    QTest::newRow("读 电压最小值") << "cmdReadV(0)" << "readVoltageMinClicked(int)" << channel1;
    QTest::newRow("读 电压最大值") << "cmdReadV2(0)" << "readVoltageMaxClicked(int)" << channel1;
    QTest::newRow("参数复位") << "cmdReset(0)" << "resetParamsClicked(int)" << channel1;
    QTest::newRow("计数参数") << "cmdCatalute" << "calculateClicked()" << none;
}

void TestSettingsPage::buttons() {
    QFETCH(QString, button);
    QFETCH(QString, signal);
    QFETCH(QVariantList, arguments);
    SettingsPage page(new QWidget);
    const auto spies = SpyOnAll(page);
    // The rows below name 12 different signals. Without this check an empty spy list would skip
    // the loop and the test would pass having compared nothing.
    QVERIFY(spies.size() >= 12);
    auto* b = page.findChild<QPushButton*>(button);
    QVERIFY(b);
    // click() emits before it returns, so the spies can be read at once without an event loop.
    b->click();
    for (const auto& spy : spies) {
        const QString name = QString::fromLatin1(spy->signal());
        if (name == signal) {
            // The count is checked before first(), which needs a recorded emission; it also fails
            // a button connected twice.
            QCOMPARE(spy->count(), 1);
            QCOMPARE(spy->first(), arguments);
        } else {
            QVERIFY2(spy->isEmpty(), qPrintable(name + QStringLiteral(" heard too")));
        }
    }
}

// QTEST_MAIN supplies the application object that must exist before any widget is created.
QTEST_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"

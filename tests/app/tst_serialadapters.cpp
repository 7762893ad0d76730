// The serial adapters in the frame "串口设置": the list read afresh each time
// it opens, a choice stored under the selected COM number in ports.set, and
// the tooltips of COM numbers without a device.
#include "adapters.h"
#include "frmmain.h"
#include "portresolver.h"
#include "testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using modbus::SerialAdapter;
using testsupport::FakeSerialIO;
using testsupport::RecordingMessenger;

Q_DECLARE_METATYPE(QList<SerialAdapter>)

namespace {

const QList<SerialAdapter> kTwoAdapters{
    {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"), QStringLiteral("A10K3X")},
    {QStringLiteral("/dev/ttyACM0"), QStringLiteral("CDC RS485"), QString(), QString()},
};

// A window in a folder of its own, with the adapters the test names.
struct AdapterWindow {
    explicit AdapterWindow(const QString& commSet = QStringLiteral("4,9600")) {
        testsupport::WriteFile(dir.path(), QStringLiteral("comm.set"), commSet);
        testsupport::WriteFile(dir.path(), QStringLiteral("ModSet.set"), QStringLiteral("3,2,1"));
        app::Deps deps;
        deps.programDir = dir.path();
        deps.port = &fake;
        deps.messenger = &messenger;
        deps.adapters = [this] { return present; };
        w = std::make_unique<app::frmMain>(deps);
    }
    QComboBox* ports() const { return w->findChild<QComboBox*>(QStringLiteral("Combo1")); }
    QComboBox* adapters() const { return w->findChild<QComboBox*>(QStringLiteral("ComboAdapter")); }
    // Opens and closes the adapter list, as the operator does before a choice.
    void openAdapterList() {
        adapters()->showPopup();
        adapters()->hidePopup();
    }
    void openPortList() {
        ports()->showPopup();
        ports()->hidePopup();
    }
    // The lines of ports.set, whatever their line ends.
    QStringList portsSet() const {
        QFile f(QDir(dir.path()).filePath(QStringLiteral("ports.set")));
        if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<absent>")};
        return QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    FakeSerialIO fake;
    RecordingMessenger messenger;
    QList<SerialAdapter> present;
    std::unique_ptr<app::frmMain> w;
};

}  // namespace

class TestSerialAdapters : public QObject {
    Q_OBJECT
private slots:
    void adapterText_data() {
        QTest::addColumn<SerialAdapter>("adapter");
        QTest::addColumn<QString>("text");
        QTest::newRow("all told") << kTwoAdapters[0] << "/dev/ttyUSB0  FT232R USB UART  SN A10K3X";
        QTest::newRow("no serial number") << kTwoAdapters[1] << "/dev/ttyACM0  CDC RS485";
        QTest::newRow("device only") << SerialAdapter{QStringLiteral("/dev/ttyS0"), QStringLiteral("  "), {}, {}}
                                     << "/dev/ttyS0";
    }
    void adapterText() {
        QFETCH(SerialAdapter, adapter);
        QFETCH(QString, text);
        QCOMPARE(modbus::AdapterText(adapter), text);
    }

    // The choice goes under the selected COM number; other lines stay, an
    // earlier line of the same number is replaced. The port opens on the
    // chosen device at once; comm.set and the COM list are not touched.
    void choice_data() {
        QTest::addColumn<QStringList>("before");  // lines of ports.set; empty: no file
        QTest::addColumn<int>("entry");           // Combo1 entry, 0 = COM1
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("first line") << QStringList() << 3 << 0 << QStringList{"4,/dev/ttyUSB0"};
        QTest::newRow("other lines kept") << QStringList{"2,/dev/ttyS9"} << 3 << 1
                                          << QStringList{"2,/dev/ttyS9", "4,/dev/ttyACM0"};
        QTest::newRow("same COM replaced") << QStringList{"4,/dev/ttyUSB7", "2,/dev/ttyS9"} << 3 << 1
                                           << QStringList{"2,/dev/ttyS9", "4,/dev/ttyACM0"};
        QTest::newRow("COM25") << QStringList{"4,/dev/ttyUSB7"} << 24 << 0
                               << QStringList{"4,/dev/ttyUSB7", "25,/dev/ttyUSB0"};
        QTest::newRow("COM1") << QStringList() << 0 << 1 << QStringList{"1,/dev/ttyACM0"};
    }
    void choice() {
        QFETCH(QStringList, before);
        QFETCH(int, entry);
        QFETCH(int, choice);
        QFETCH(QStringList, after);
        AdapterWindow w;
        if (!before.isEmpty()) testsupport::WriteFile(w.dir.path(), QStringLiteral("ports.set"), before.join(QStringLiteral("\r\n")));
        w.present = kTwoAdapters;
        QVERIFY(w.w->Load());
        w.ports()->setCurrentIndex(entry);
        w.w->selectPort(entry);
        const int opens = w.fake.opens;
        w.openAdapterList();
        QCOMPARE(w.adapters()->count(), 2);
        emit w.adapters()->activated(choice);
        QCOMPARE(w.portsSet(), after);
        QCOMPARE(w.fake.portName(), kTwoAdapters[choice].device);
        QVERIFY(w.fake.isOpen());
        QCOMPARE(w.fake.opens, opens + 1);
        QCOMPARE(w.ports()->currentIndex(), entry);
        QCOMPARE(w.ports()->count(), 25);
        QCOMPARE(testsupport::ReadFile(w.dir.path(), QStringLiteral("comm.set")), QByteArray("4,9600\r\n"));
        QVERIFY(w.messenger.messages.isEmpty());
        QVERIFY2(w.ports()->toolTip().contains(kTwoAdapters[choice].device), qPrintable(w.ports()->toolTip()));
    }

    // With no COM number selected (comm.set held one outside the list) a
    // choice has nowhere to go: it is refused and nothing is written.
    void choiceWithoutACom() {
        AdapterWindow w(QStringLiteral("30,9600"));
        w.present = kTwoAdapters;
        QVERIFY(w.w->Load());
        w.openAdapterList();
        emit w.adapters()->activated(0);
        QCOMPARE(w.messenger.messages.size(), 1);
        QVERIFY(w.messenger.messages[0].text.contains(QStringLiteral("串口号")));
        QCOMPARE(w.portsSet(), QStringList{QStringLiteral("<absent>")});
        QVERIFY(!w.fake.isOpen());
    }

    // Plugged in or pulled out while the window runs: the list shows what is
    // there each time it opens; the COM's current device is preselected.
    void listReadEachTimeItOpens() {
        AdapterWindow w;
        QVERIFY(w.w->Load());
        w.openAdapterList();
        QCOMPARE(w.adapters()->count(), 1);
        QCOMPARE(w.adapters()->itemText(0), QStringLiteral("没有找到串口设备"));
        auto* model = qobject_cast<QStandardItemModel*>(w.adapters()->model());
        QVERIFY(model && !model->item(0)->isEnabled());

        w.present = kTwoAdapters;
        QVERIFY(modbus::RegisterComPort(w.dir.path(), 4, QStringLiteral("/dev/ttyACM0")));
        w.openAdapterList();
        QCOMPARE(w.adapters()->count(), 2);
        QCOMPARE(w.adapters()->itemText(0), modbus::AdapterText(kTwoAdapters[0]));
        QCOMPARE(w.adapters()->currentIndex(), 1);
        QVERIFY(w.adapters()->itemData(0, Qt::ToolTipRole).toString().contains(QStringLiteral("FTDI")));

        w.present = {kTwoAdapters[0]};
        w.openAdapterList();
        QCOMPARE(w.adapters()->count(), 1);
        QCOMPARE(w.adapters()->currentIndex(), -1);
        QCOMPARE(w.adapters()->placeholderText(), QStringLiteral("/dev/ttyACM0"));
    }

    // A wheel that scrolls the pages over a list leaves it alone until the
    // list has the focus.
    void wheelOverTheLists_data() {
        QTest::addColumn<QString>("list");
        QTest::newRow("Combo1") << "Combo1";
        QTest::newRow("ComboAdapter") << "ComboAdapter";
    }
    void wheelOverTheLists() {
        QFETCH(QString, list);
        AdapterWindow w;
        w.present = kTwoAdapters;
        QVERIFY(w.w->Load());
        w.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.w.get()));
        w.openAdapterList();
        auto* combo = w.w->findChild<QComboBox*>(list);
        const int index = combo->currentIndex();
        const int opens = w.fake.opens;
        const QPointF at = combo->rect().center();
        QWheelEvent down(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &down);
        QCOMPARE(combo->currentIndex(), index);
        QCOMPARE(w.fake.opens, opens);
        QCOMPARE(w.portsSet(), QStringList{QStringLiteral("<absent>")});

        combo->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return combo->hasFocus(); }, 2000));
        QWheelEvent again(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &again);
        QVERIFY(combo->currentIndex() != index);
    }

    // A COM number whose device is not there says so in its tooltip.
    void comTooltips_data() {
        QTest::addColumn<QString>("device");  // stored for COM6
        QTest::addColumn<bool>("listed");     // among the adapters
        QTest::addColumn<bool>("missing");
        QTest::newRow("no such device") << "/dev/km4706-no-such-device" << false << true;
        QTest::newRow("device file") << "<file>" << false << false;
        QTest::newRow("listed adapter") << "/dev/km4706-listed-only" << true << false;
        QTest::newRow("UART node, no UART") << "/dev/ttyS0" << false << true;
        QTest::newRow("UART node, real UART") << "/dev/ttyS0" << true << false;
    }
    void comTooltips() {
        QFETCH(QString, device);
        QFETCH(bool, listed);
        QFETCH(bool, missing);
        AdapterWindow w;
        QTemporaryDir devices;
        if (device == QLatin1String("<file>")) {
            device = QDir(devices.path()).filePath(QStringLiteral("ttyFAKE0"));
            testsupport::WriteFile(devices.path(), QStringLiteral("ttyFAKE0"), QString());
        }
        if (listed) w.present = {SerialAdapter{device, QStringLiteral("listed"), {}, {}}};
        QVERIFY(w.w->Load());
        // Stored after start-up: the list's tooltips are read again when it opens.
        QVERIFY(modbus::RegisterComPort(w.dir.path(), 6, device));
        w.openPortList();
        const QString tip = w.ports()->itemData(5, Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(QStringLiteral("COM6 = ") + device), qPrintable(tip));
        QCOMPARE(tip.contains(QStringLiteral("没有这个设备")), missing);
        w.ports()->setCurrentIndex(5);
        QCOMPARE(w.ports()->toolTip(), tip);
    }
};

QTEST_MAIN(TestSerialAdapters)
#include "tst_serialadapters.moc"

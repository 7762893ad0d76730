// A control looked up by name within its page: found when it is there; a
// name that is not there (misspelt, of another type, on another page) ends
// the program at once, naming the control, whatever the build. Each lookup
// that must end the program runs in a program of its own: this one, started
// again with --lookup.
#include "formwidgets.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

namespace {

// Two pages of a window: 条数 and the count on one, the station on the other.
int LookUp(const QString& name, const QString& type) {
    QWidget window;
    auto* records = new QWidget(&window);
    auto* realtime = new QWidget(&window);
    (new QLineEdit(records))->setObjectName(QStringLiteral("txtRecord"));
    (new QLabel(records))->setObjectName(QStringLiteral("lblCountIC"));
    (new QLineEdit(realtime))->setObjectName(QStringLiteral("txtStationID"));
    QObject* found = type == u"QLabel" ? static_cast<QObject*>(settings::form::Child<QLabel>(records, name))
                                       : settings::form::Child<QLineEdit>(records, name);
    return found && found->objectName() == name ? 0 : 3;
}

}  // namespace

class TestFormWidgets : public QObject {
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
};

void TestFormWidgets::lookup_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("found");
    QTest::newRow("a box of the page") << "txtRecord" << "QLineEdit" << true;
    QTest::newRow("a label of the page") << "lblCountIC" << "QLabel" << true;
    QTest::newRow("a misspelt name") << "txtRecrod" << "QLineEdit" << false;
    QTest::newRow("a control of another type") << "lblCountIC" << "QLineEdit" << false;
    QTest::newRow("a control of another page") << "txtStationID" << "QLineEdit" << false;
}

void TestFormWidgets::lookup() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(bool, found);
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--lookup"), name, type});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    if (found) {
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    } else {
        // Not a null pointer used later: the program ends at the lookup.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QVERIFY2(err.contains(QStringLiteral("no control %1").arg(name)), qPrintable(err));
    }
}

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--lookup") == 0) {
        QApplication app(argc, argv);
        return LookUp(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QApplication app(argc, argv);
    TestFormWidgets t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_formwidgets.moc"

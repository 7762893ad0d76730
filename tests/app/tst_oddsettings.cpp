// Settings files with odd contents: a NUL in comm.set or ModSet.set is
// written out in the message (an accessibility bridge ends a text at a NUL),
// a very long or broken line of ports.set is quoted short as junk of the
// other files is, and a ports.set that is no readable file is named in the
// status bar instead of being passed over.
#include "boxmessenger.h"
#include "portresolver.h"
#include "testsupport.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>

#include <sys/stat.h>

using testsupport::Window;

namespace {

void WriteBytes(const QString& dir, const QString& name, const QByteArray& bytes) {
    QFile f(QDir(dir).filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The characters of `text` that end or split a text for a screen reader.
QString ControlsIn(const QString& text) {
    QString found;
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != u'\n') || c.unicode() == 0x7F) found += QStringLiteral("U+%1 ").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return found;
}

}  // namespace

class TstOddSettings : public QObject {
    Q_OBJECT
private slots:
    void nulInASettingsFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("expected");  // %1: the file's path
        const QString comm = QStringLiteral("无法读取串口设置文件 %1：%2。\n\n这个文件应有一行：串口号,波特率，例如 4,9600");
        const QString mod =
            QStringLiteral("无法读取设备设置文件 %1：%2。\n\n这个文件应有一行：通道1类型,通道2类型,设备地址，例如 3,2,1");
        QTest::newRow("comm.set, in the port") << "comm.set" << QByteArray("4\0,9600\r\n", 9)
                                               << comm.arg(u"%1"_qs, u"“4\\x00”不是数字"_qs);
        QTest::newRow("comm.set, after the baud rate") << "comm.set" << QByteArray("4,9600\0tail\r\n", 13)
                                                       << comm.arg(u"%1"_qs, u"“9600\\x00tail”不是数字"_qs);
        QTest::newRow("comm.set, NUL first") << "comm.set" << QByteArray("\0" "4,9600", 7)
                                             << comm.arg(u"%1"_qs, u"“\\x004”不是数字"_qs);
        QTest::newRow("ModSet.set, in the station") << "ModSet.set" << QByteArray("3,2,1\0\0\r\n", 9)
                                                    << mod.arg(u"%1"_qs, u"“1\\x00\\x00”不是数字"_qs);
        QTest::newRow("ModSet.set, a bell and a NUL") << "ModSet.set" << QByteArray("3,\a2\0,1", 8)
                                                      << mod.arg(u"%1"_qs, u"“\\x072\\x00”不是数字"_qs);
        // Quoted to 24 characters first, then written out.
        QTest::newRow("comm.set, long junk with NULs")
            << "comm.set" << QByteArray(30, '\0')
            << comm.arg(u"%1"_qs, u"“"_qs + u"\\x00"_qs.repeated(24) + u"…”不是数字"_qs);
    }
    void nulInASettingsFile() {
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        Window w(file == u"comm.set" ? QString() : QStringLiteral("4,9600"), file == u"ModSet.set" ? QString() : QStringLiteral("3,2,1"));
        WriteBytes(w.dir.path(), file, contents);
        QVERIFY(!w.load());
        QCOMPARE(w.messenger.messages.size(), 1);
        const QString text = w.messenger.messages[0].text;
        QCOMPARE(text, expected.arg(QDir::toNativeSeparators(QDir(w.dir.path()).filePath(file))));
        // The box's text and its accessible name hold the whole message.
        const auto box = app::BoxMessenger::Build(nullptr, modbus::Messenger::Icon::Critical, QStringLiteral("t"), text);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
        QVERIFY(a);
        const QString name = a->text(QAccessible::Name);
        QVERIFY2(ControlsIn(name).isEmpty(), qPrintable(ControlsIn(name)));
        QVERIFY2(name.endsWith(file == u"comm.set" ? u"例如 4,9600"_qs : u"例如 3,2,1"_qs), qPrintable(name));
    }

    // A line of ports.set that no device path can be is quoted to its first
    // 24 characters in the port's message and in the tooltip of the list.
    void junkInPortsSetIsQuotedShort_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("quoted");  // as the message shows the device
        QTest::addColumn<QString>("whole");   // what must not be shown (empty: nothing)
        QTest::newRow("10 MB path") << QByteArray("4,/dev/") + QByteArray(10 * 1024 * 1024, 'A')
                                    << u"/dev/"_qs + QString(19, u'A') + u"…"_qs << u"/dev/"_qs + QString(20, u'A');
        QTest::newRow("10 MB name") << QByteArray("4,") + QByteArray(10 * 1024 * 1024, 'B')
                                    << u"/dev/"_qs + QString(24, u'B') + u"…"_qs << QString(25, u'B');
        QTest::newRow("a NUL in the path") << QByteArray("4,/dev/tty\0USB9", 15) << u"/dev/tty\\x00USB9"_qs << QString();
        QTest::newRow("a long by-id path stays whole")
            << QByteArray("4,/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")
            << u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"_qs << QString();
    }
    void junkInPortsSetIsQuotedShort() {
        QFETCH(QByteArray, line);
        QFETCH(QString, quoted);
        QFETCH(QString, whole);
        Window w(QStringLiteral("4,9600"), QStringLiteral("3,2,1"), /*realPort=*/true);
        WriteBytes(w.dir.path(), QStringLiteral("ports.set"), line + "\r\n");
        QVERIFY(w.load());
        QCOMPARE(w.messenger.messages.size(), 1);  // the port cannot be opened
        const testsupport::Message m = w.messenger.messages[0];
        QCOMPARE(m.text, QStringLiteral("Selected serial port has been used by other devices!"));
        QVERIFY2(m.detail.contains(quoted), qPrintable(m.detail.left(300)));
        if (!whole.isEmpty()) QVERIFY(!m.detail.contains(whole));
        QVERIFY2(m.detail.size() < 300, qPrintable(QString::number(m.detail.size())));
        QVERIFY2(ControlsIn(m.detail).isEmpty(), qPrintable(ControlsIn(m.detail)));
        const QString tip = w.ctl<QComboBox>(QStringLiteral("Combo1"))->toolTip();
        QVERIFY2(tip.size() < 200 && ControlsIn(tip).isEmpty(), qPrintable(tip.left(300)));
    }

    // A ports.set that stands there but cannot be read is named in the
    // status bar; the COM numbers go by their usual names.
    void unreadablePortsSetIsNamed_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");  // after "ports.set（PATH）"; empty: no note
        QTest::newRow("directory") << "dir" << "：它是目录，不是普通文件";
        QTest::newRow("link to itself") << "loop" << "是成环的符号链接";
        QTest::newRow("two links in a ring") << "ring" << "是成环的符号链接";
        QTest::newRow("FIFO") << "fifo" << "：它是命名管道(FIFO)，不是普通文件";
        QTest::newRow("a regular file") << "file" << "";
        QTest::newRow("missing") << "none" << "";
        QTest::newRow("link to a file not made yet") << "dangling" << "";
    }
    void unreadablePortsSetIsNamed() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        Window w;
        const QString path = QDir(w.dir.path()).filePath(QStringLiteral("ports.set"));
        if (kind == u"dir") QVERIFY(QDir(w.dir.path()).mkdir(QStringLiteral("ports.set")));
        if (kind == u"loop") QVERIFY(QFile::link(QStringLiteral("ports.set"), path));
        if (kind == u"ring") {
            QVERIFY(QFile::link(QStringLiteral("other.set"), path));
            QVERIFY(QFile::link(QStringLiteral("ports.set"), QDir(w.dir.path()).filePath(QStringLiteral("other.set"))));
        }
        if (kind == u"fifo") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        if (kind == u"file") WriteBytes(w.dir.path(), QStringLiteral("ports.set"), "5,/dev/ttyUSB0\r\n");
        if (kind == u"dangling") QVERIFY(QFile::link(QStringLiteral("not-yet.set"), path));
        QVERIFY(w.load());
        QVERIFY(w.messenger.messages.isEmpty());
        QCOMPARE(w.fake->portName(), QStringLiteral("/dev/ttyS3"));
        const QString status = w.w->statusBar()->currentMessage();
        if (said.isEmpty()) {
            QCOMPARE(status, QString());
        } else {
            QVERIFY2(status.startsWith(QStringLiteral("ports.set（%1）%2").arg(path, said)), qPrintable(status));
            QVERIFY2(status.endsWith(u"，未使用；各串口号按 /dev/ttyS(n-1) 使用"_qs), qPrintable(status));
        }
    }
};

QTEST_MAIN(TstOddSettings)
#include "tst_oddsettings.moc"

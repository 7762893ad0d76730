// archive.set as text: what each line means, the lines refused (named by
// their number), and the file written being read back as it was.
#include "archivesettings.h"

#include <QTemporaryDir>
#include <QTest>

using archive::ArchiveSettings;

class TestArchiveSettings : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void roundTrip_data();
    void roundTrip();
    void missingFile();
};

void TestArchiveSettings::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<ArchiveSettings>("expected");  // when ok
    QTest::addColumn<QString>("why");               // when not: a part of the reason
    const ArchiveSettings defaults;
    QTest::newRow("empty") << QString() << true << defaults << QString();
    QTest::newRow("LF ends, any order")
        << u"name=b\nrecorder=a\nnewonly=1\narchive=0\nname=a\n"_qs << true
        << ArchiveSettings{false, true, u"a"_qs, {u"b"_qs, u"a"_qs}} << QString();
    QTest::newRow("CR LF, a blank line, a name with a comma and an equals sign")
        << u"archive=1\r\n\r\nrecorder=\r\nname=x,y=z\r\n"_qs << true << ArchiveSettings{true, false, QString(), {u"x,y=z"_qs}}
        << QString();
    QTest::newRow("64 characters") << (u"name="_qs + QString(64, u'名')) << true
                                   << ArchiveSettings{true, false, QString(), {QString(64, u'名')}} << QString();
    QTest::newRow("65 characters") << (u"archive=1\nname="_qs + QString(65, u'名')) << false << defaults << u"第 2 行"_qs;
    QTest::newRow("archive=2") << u"archive=2"_qs << false << defaults << u"第 1 行"_qs;
    QTest::newRow("archive twice") << u"archive=1\narchive=1"_qs << false << defaults << u"两次"_qs;
    QTest::newRow("newonly= 1") << u"newonly= 1"_qs << false << defaults << u"0 或 1"_qs;
    QTest::newRow("recorder of spaces") << u"recorder=  "_qs << false << defaults << u"不能为空"_qs;
    QTest::newRow("a name of spaces") << u"name= "_qs << false << defaults << u"不能为空"_qs;
    QTest::newRow("a name twice") << u"name=a\nname=a"_qs << false << defaults << u"重复"_qs;
    QTest::newRow("a tab in a name") << u"name=a\tb"_qs << false << defaults << u"控制字符"_qs;
    QTest::newRow("no equals sign") << u"archive"_qs << false << defaults << u"名称=值"_qs;
    QTest::newRow("an unknown key") << u"Archive=1"_qs << false << defaults << u"Archive"_qs;
}

void TestArchiveSettings::parse() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(ArchiveSettings, expected);
    QFETCH(QString, why);
    QString said;
    const auto s = archive::ParseArchiveSettings(text, &said);
    QCOMPARE(s.has_value(), ok);
    if (ok) QVERIFY(*s == expected);
    else QVERIFY2(said.contains(why), qPrintable(said));
}

void TestArchiveSettings::roundTrip_data() {
    QTest::addColumn<ArchiveSettings>("settings");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("defaults") << ArchiveSettings{} << QByteArray("archive=1\r\nnewonly=0\r\nrecorder=\r\n");
    QTest::newRow("names") << ArchiveSettings{false, true, u"北坡 3 号"_qs, {u"北坡 3 号"_qs, u"COM4-1"_qs}}
                           << u"archive=0\r\nnewonly=1\r\nrecorder=北坡 3 号\r\nname=北坡 3 号\r\nname=COM4-1\r\n"_qs.toUtf8();
}

// Written through the checked write, read back the same.
void TestArchiveSettings::roundTrip() {
    QFETCH(ArchiveSettings, settings);
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    QString why;
    QVERIFY2(archive::WriteArchiveSet(dir.path(), settings, &why), qPrintable(why));
    QFile f(dir.filePath(QStringLiteral("archive.set")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file);
    QString note;
    QVERIFY(archive::ReadArchiveSet(dir.path(), &note) == settings);
    QCOMPARE(note, QString());
    // Settings that cannot be kept are not written.
    ArchiveSettings bad = settings;
    bad.names << QString(65, u'x');
    QVERIFY(!archive::WriteArchiveSet(dir.path(), bad, &why));
    QVERIFY2(why.contains(u"64"_qs), qPrintable(why));
    f.seek(0);
    QCOMPARE(f.readAll(), file);
}

void TestArchiveSettings::missingFile() {
    QTemporaryDir dir;
    QString note;
    QVERIFY(archive::ReadArchiveSet(dir.path(), &note) == ArchiveSettings{});
    QCOMPARE(note, QString());
}

QTEST_MAIN(TestArchiveSettings)
#include "tst_archivesettings.moc"

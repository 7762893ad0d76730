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
    void location_data();
    void location();
    void locationNeverWrittenWithPassword();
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
    QTest::newRow("location twice") << u"location=\nlocation=/a.sqlite"_qs << false << defaults << u"location 出现了两次"_qs;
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
    QTest::newRow("a server") << ArchiveSettings{true, false, QString(), {}, u"postgresql://soil@db.example.org/soil"_qs}
                              << QByteArray("archive=1\r\nnewonly=0\r\nrecorder=\r\nlocation=postgresql://soil@db.example.org/soil\r\n");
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

// location=: the archive's file (a full path) or a server's URL; absent or
// empty, the data folder's. One that cannot be used is left out and named,
// with its line, and the rest of the file holds; a password never shows.
void TestArchiveSettings::location_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // the location taken
    QTest::addColumn<QString>("note");      // a part of the note; empty: none
    const QString head = QStringLiteral("archive=1\nnewonly=0\nrecorder=\nname=a\n");
    QTest::newRow("absent") << head << QString() << QString();
    QTest::newRow("empty") << head + u"location=\n"_qs << QString() << QString();
    QTest::newRow("a path") << head + u"location=/srv/soil/北坡.sqlite\n"_qs << u"/srv/soil/北坡.sqlite"_qs << QString();
    QTest::newRow("a URL") << head + u"location=postgresql://soil@db.example.org:5433/soil\n"_qs
                           << u"postgresql://soil@db.example.org:5433/soil"_qs << QString();
    QTest::newRow("a socket folder") << u"location=postgresql:///soil?host=/run/postgresql"_qs
                                     << u"postgresql:///soil?host=/run/postgresql"_qs << QString();
    QTest::newRow("a URL with a password") << head + u"location=postgresql://soil:s3cret@db.example.org/soil\n"_qs << QString()
                                           << u"第 5 行的档案位置无法使用（服务器地址中不能写密码"_qs;
    QTest::newRow("a password parameter") << u"location=postgres://soil@db/soil?password=s3cret"_qs << QString()
                                          << u"第 1 行的档案位置无法使用（服务器地址中不能写密码"_qs;
    QTest::newRow("no database") << u"location=postgresql://db.example.org"_qs << QString() << u"数据库名"_qs;
    QTest::newRow("a relative path") << u"location=archive2.sqlite"_qs << QString() << u"完整路径"_qs;
    QTest::newRow("a folder") << u"location=/tmp/"_qs << QString() << u"文件夹"_qs;
    QTest::newRow("spaces around") << u"location= /srv/a.sqlite"_qs << QString() << u"空格"_qs;
}

void TestArchiveSettings::location() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, note);
    QString why, said;
    const auto s = archive::ParseArchiveSettings(text, &why, &said);
    QVERIFY2(s, qPrintable(why));
    QCOMPARE(s->location, expected);
    if (text.contains(u"name=a"_qs)) QCOMPARE(s->names, QStringList{u"a"_qs});
    if (note.isEmpty()) QCOMPARE(said, QString());
    else QVERIFY2(said.contains(note), qPrintable(said));
    QVERIFY2(!said.contains(u"s3cret"_qs), qPrintable(said));
    // archive.set read from a folder says the same.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("archive.set")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    QString statusNote, locationNote;
    QCOMPARE(archive::ReadArchiveSet(dir.path(), &statusNote, &locationNote).location, expected);
    QCOMPARE(statusNote, QString());
    QCOMPARE(locationNote, said);
    // What is kept is written back as it was read; the default writes no line.
    QString written = archive::FormatArchiveSettings(*s);
    QCOMPARE(written.contains(u"location="_qs), !expected.isEmpty());
    if (!expected.isEmpty()) QVERIFY(written.endsWith(u"location="_qs + expected + u"\r\n"_qs));
}

// A location that cannot be used is never written: neither a password nor
// a relative path reaches the file, which stays as it was.
void TestArchiveSettings::locationNeverWrittenWithPassword() {
    QTemporaryDir dir;
    QString why;
    QVERIFY2(archive::WriteArchiveSet(dir.path(), ArchiveSettings{}, &why), qPrintable(why));
    for (const QString& bad : {u"postgresql://soil:s3cret@db/soil"_qs, u"postgresql://soil@db/soil?password=s3cret"_qs,
                               u"relative.sqlite"_qs}) {
        ArchiveSettings s;
        s.location = bad;
        QVERIFY(!archive::WriteArchiveSet(dir.path(), s, &why));
        QVERIFY2(!why.contains(u"s3cret"_qs), qPrintable(why));
        QFile f(dir.filePath(QStringLiteral("archive.set")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("archive=1\r\nnewonly=0\r\nrecorder=\r\n"));
    }
}

QTEST_MAIN(TestArchiveSettings)
#include "tst_archivesettings.moc"

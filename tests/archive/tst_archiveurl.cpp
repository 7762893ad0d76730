// A PostgreSQL server's archive named by a URL, as libpq writes them
// (postgresql://[user@][host][:port]/dbname[?param=value]): each part taken
// apart; a password (in the user part or as a parameter) and what is no
// such URL refused, the reason never repeating the URL; the server named in
// messages without a password.
#include "archive.h"

#include <QTest>

// Checks how archive::ParseServerUrl takes a server URL apart and how it turns one down. Qt Test
// pairs each slot with the _data slot of the same name and runs it once per row, so a new case is
// a new row. Rows of taken_data go through IsServerUrl, the parser and display(). Rows of
// refused_data must give no result and a reason holding the expected fragment. initTestCase runs
// once before them all, so both tables see the same cleared environment.
class TestArchiveUrl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void taken_data();
    void taken();
    void refused_data();
    void refused();
};

// libpq takes these variables as defaults for what a URL leaves out. Cleared, they cannot change
// what the rows without user, host or port expect.
void TestArchiveUrl::initTestCase() {
    for (const char* v : {"PGHOST", "PGPORT", "PGUSER"}) qunsetenv(v);
}

void TestArchiveUrl::taken_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    // 0 stands for a URL that names no port; the shown text of such rows has 5432 instead.
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("shown");
    QTest::newRow("host and database") << "postgresql://db.example.org/soil" << "" << "db.example.org" << 0 << "soil"
                                       << "db.example.org:5432/soil";
    QTest::newRow("user, host, port") << "postgresql://tech@10.0.0.5:5433/soil" << "tech" << "10.0.0.5" << 5433 << "soil"
                                      << "tech@10.0.0.5:5433/soil";
    QTest::newRow("postgres://") << "postgres://tech@db/soil" << "tech" << "db" << 0 << "soil" << "tech@db:5432/soil";
    QTest::newRow("IPv6") << "postgresql://[::1]:6000/soil" << "" << "::1" << 6000 << "soil" << "[::1]:6000/soil";
    QTest::newRow("socket folder as parameter") << "postgresql:///soil?host=/tmp/x" << "" << "/tmp/x" << 0 << "soil"
                                                << "/tmp/x:5432/soil";
    // Written plainly, the slash would end the host and begin the database name; as %2F it stays
    // in the host until decoded.
    QTest::newRow("socket folder percent-encoded") << "postgresql://%2Frun%2Fpostgresql/soil" << "" << "/run/postgresql" << 0
                                                   << "soil" << "/run/postgresql:5432/soil";
    QTest::newRow("no host: libpq's socket") << "postgresql:///soil" << "" << "" << 0 << "soil" << "/var/run/postgresql:5432/soil";
    QTest::newRow("parameters") << "postgresql://db/soil?port=5434&user=tech&sslmode=require&connect_timeout=3" << "tech"
                                << "db" << 5434 << "soil" << "tech@db:5434/soil";
    QTest::newRow("percent-encoded names") << "postgresql://t%C3%A9ch@db/%E5%9C%9F%E5%A3%A4" << "téch" << "db" << 0 << "土壤"
                                           << "téch@db:5432/土壤";
}

void TestArchiveUrl::taken() {
    QFETCH(QString, url);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, shown);
    QVERIFY(archive::IsServerUrl(url));
    QString why;
    const auto a = archive::ParseServerUrl(url, &why);
    // Stops the row here when there is no result, before a-> is used below.
    QVERIFY2(a, qPrintable(why));
    QCOMPARE(a->user, user);
    QCOMPARE(a->host, host);
    QCOMPARE(a->port, port);
    QCOMPARE(a->database, database);
    QCOMPARE(a->display(), shown);
}

void TestArchiveUrl::refused_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("said");
    QTest::newRow("user:password") << "postgresql://tech:Geheim99@db/soil" << "不能写密码";
    // The colon alone counts as a password, even with nothing after it.
    QTest::newRow("empty password") << "postgresql://tech:@db/soil" << "不能写密码";
    QTest::newRow("password parameter") << "postgresql://db/soil?password=Geheim99" << "不能写密码";
    QTest::newRow("no database") << "postgresql://db" << "没有写数据库名";
    QTest::newRow("empty database") << "postgresql://db/" << "没有写数据库名";
    QTest::newRow("port not a number") << "postgresql://db:54x/soil" << "不是 1–65535 的数";
    // With the next row, the two values just outside the range: 0 and 65536.
    QTest::newRow("port 0") << "postgresql://db:0/soil" << "不是 1–65535 的数";
    QTest::newRow("port too large") << "postgresql://db:65536/soil" << "不是 1–65535 的数";
    QTest::newRow("colon without port") << "postgresql://db:/soil" << "没有端口";
    QTest::newRow("two hosts") << "postgresql://a,b/soil" << "只能写一台服务器";
    // libpq itself knows "options", so being a libpq parameter is not enough to be taken.
    QTest::newRow("unknown parameter") << "postgresql://db/soil?options=-c%20x" << "不认识";
    QTest::newRow("bad sslmode") << "postgresql://db/soil?sslmode=always" << "sslmode";
    QTest::newRow("IPv6 unclosed") << "postgresql://[::1/soil" << "没有配对";
}

void TestArchiveUrl::refused() {
    QFETCH(QString, url);
    QFETCH(QString, said);
    QString why;
    QVERIFY(!archive::ParseServerUrl(url, &why));
    QVERIFY2(why.contains(said), qPrintable(why));
    // Both checks are needed: a reason could quote the password alone, without the whole URL
    // around it.
    QVERIFY2(!why.contains(QLatin1String("Geheim99")) && !why.contains(url), qPrintable(why));
}

QTEST_GUILESS_MAIN(TestArchiveUrl)
#include "tst_archiveurl.moc"

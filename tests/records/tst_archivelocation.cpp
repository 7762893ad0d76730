// "档案位置" of 归档 against the simulated recorder on a pseudo-terminal of
// the test's own: a file in another folder, or a PostgreSQL server the test
// starts itself, becomes the archive of the window's downloads, of the page
// 归档 and of 设备列表 once "应用" is clicked, kept in archive.set as
// location=; a value that cannot be used (a password among them) is named
// on the outcome line and changes nothing; an archive.set that names a
// location is followed at start-up. The server's archive is read back with
// psql.
#include "archive.h"
#include "archivesession.h"
#include "fleetarchive.h"
#include "pgserver.h"
#include "recordspage.h"
#include "recorder.h"
#include "testsupport.h"
#include "windowfleethost.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using testsupport::Window;

class TestArchiveLocation : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void toAFile();
    void refused_data();
    void refused();
    void fromArchiveSet_data();
    void fromArchiveSet();
    void toAServer();

private:
    bool open(const QByteArray& archiveSet = {});
    QString outcome() const { return testsupport::Text(*w_, QStringLiteral("lblOutcome")); }
    QString dataFile(const QString& name) const { return QDir(w_->dir.path()).filePath(name); }
    QByteArray archiveSet() const;
    void apply(const QString& location);
    void download();
    // The page's list of recorders after 刷新: "name|records" a row.
    QStringList pageRecorders();

    std::unique_ptr<sim::Recorder> rec_;
    std::unique_ptr<Window> w_;
};

bool TestArchiveLocation::open(const QByteArray& archiveSetText) {
    rec_ = std::make_unique<sim::Recorder>(sim::Options{1, 38400, 1, 25, 3600});
    std::string error;
    if (!rec_->start(&error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    w_ = std::make_unique<Window>(QStringLiteral("4,38400"), QStringLiteral("3,2,1"), true);
    w_->mapPort(4, QString::fromStdString(rec_->devicePath()));
    if (!archiveSetText.isEmpty()) {
        QFile f(dataFile(QStringLiteral("archive.set")));
        if (!f.open(QIODevice::WriteOnly) || f.write(archiveSetText) != archiveSetText.size()) return false;
    }
    if (!w_->load() || !w_->messenger.messages.isEmpty()) return false;
    auto* timer3 = w_->ctl<QTimer>(QStringLiteral("Timer3"));
    if (!QTest::qWaitFor([&] { return !timer3->isActive(); }, 1000)) return false;
    w_->ctl<QCheckBox>(QStringLiteral("chkFastLink"))->setChecked(true);
    return true;
}

void TestArchiveLocation::cleanup() {
    w_.reset();
    rec_.reset();
}

QByteArray TestArchiveLocation::archiveSet() const {
    QFile f(dataFile(QStringLiteral("archive.set")));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<absent>");
    return f.readAll();
}

void TestArchiveLocation::apply(const QString& location) {
    testsupport::SetText(*w_, QStringLiteral("txtArchiveLocation"), location);
    w_->click(QStringLiteral("cmdArchiveLocation"));
}

void TestArchiveLocation::download() {
    QSignalSpy notes(w_->w->findChild<records::RecordsController*>(), &records::RecordsController::downloadFinished);
    w_->click(QStringLiteral("cmdReadAllpage"));
    QTRY_VERIFY_WITH_TIMEOUT(notes.count() >= 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!w_->ctl<QTimer>(QStringLiteral("Timer3"))->isActive(), 5000);
}

QStringList TestArchiveLocation::pageRecorders() {
    w_->click(QStringLiteral("cmdArchiveRefresh"));
    QAbstractItemModel* m = w_->ctl<QTableView>(QStringLiteral("tblArchiveRecorders"))->model();
    int records = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == u"记录"_qs) records = c;
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data().toString() + u'|' + (records >= 0 ? m->index(r, records).data().toString() : QString());
    return out;
}

// A file in a folder of its own: the placeholder shows the default, the
// file is kept in archive.set, the download goes there (none into the data
// folder), 归档 lists it, and 设备列表 writes into the same file. Empty
// again, the data folder's archive is back.
void TestArchiveLocation::toAFile() {
    QVERIFY(open());
    auto* box = w_->ctl<QLineEdit>(QStringLiteral("txtArchiveLocation"));
    QVERIFY(box);
    QCOMPARE(box->text(), QString());
    QCOMPARE(box->placeholderText(), QDir::toNativeSeparators(dataFile(QStringLiteral("archive.sqlite"))));
    QTemporaryDir elsewhere;
    const QString file = QDir(elsewhere.path()).filePath(QStringLiteral("北坡.sqlite"));
    apply(file);
    QVERIFY2(outcome().contains(file), qPrintable(outcome()));
    QVERIFY2(archiveSet().endsWith((u"location="_qs + file + u"\r\n"_qs).toUtf8()), archiveSet().constData());
    QCOMPARE(w_->w->archiveSession().path(), file);
    download();
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(dataFile(QStringLiteral("archive.sqlite"))));
    QCOMPARE(pageRecorders(), QStringList{u"COM4-1|25"_qs});
    QString why;
    archive::Archive* fleet = w_->w->findChild<app::WindowFleetHost*>()->archive().archive(&why);
    QVERIFY2(fleet, qPrintable(why));
    QCOMPARE(fleet->path(), file);

    apply(QString());
    QCOMPARE(w_->w->archiveSession().path(), dataFile(QStringLiteral("archive.sqlite")));
    QVERIFY(!archiveSet().contains("location="));
    QCOMPARE(pageRecorders(), QStringList{});
    fleet = w_->w->findChild<app::WindowFleetHost*>()->archive().archive(&why);
    QVERIFY2(fleet, qPrintable(why));
    QCOMPARE(fleet->path(), dataFile(QStringLiteral("archive.sqlite")));
}

// A value that cannot be used is named on the outcome line (never with its
// password), and nothing changes: no archive.set, the archive in use, no box.
void TestArchiveLocation::refused_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("said");
    QTest::newRow("a password") << u"postgresql://soil:s3cret@db.example.org/soil"_qs << u"不能写密码"_qs;
    QTest::newRow("a password parameter") << u"postgresql://soil@db.example.org/soil?password=s3cret"_qs << u"不能写密码"_qs;
    QTest::newRow("a relative path") << u"other.sqlite"_qs << u"完整路径"_qs;
    QTest::newRow("a folder") << QDir::tempPath() << u"文件夹"_qs;
    QTest::newRow("a missing folder") << (QDir::tempPath() + u"/km4706-no-such-folder/a.sqlite"_qs) << u"不存在"_qs;
}

void TestArchiveLocation::refused() {
    QFETCH(QString, location);
    QFETCH(QString, said);
    QVERIFY(open());
    apply(location);
    QVERIFY2(outcome().contains(u"档案位置未更改"_qs) && outcome().contains(said), qPrintable(outcome()));
    QVERIFY2(!outcome().contains(u"s3cret"_qs), qPrintable(outcome()));
    QCOMPARE(archiveSet(), QByteArray("<absent>"));
    QCOMPARE(w_->w->archiveSession().path(), dataFile(QStringLiteral("archive.sqlite")));
    QVERIFY(w_->messenger.messages.isEmpty());
}

// At start-up: the location archive.set names is the archive in use and
// shows in the box; one that cannot be used is named on the outcome line
// (never its password), the data folder's archive used, the rest of the
// file kept.
void TestArchiveLocation::fromArchiveSet_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("said");
    QTest::newRow("a file") << (QDir::tempPath() + u"/km4706-location-test.sqlite"_qs) << true << QString();
    QTest::newRow("a password") << u"postgresql://soil:s3cret@db.example.org/soil"_qs << false << u"第 4 行的档案位置无法使用"_qs;
    QTest::newRow("a relative path") << u"other.sqlite"_qs << false << u"完整路径"_qs;
}

void TestArchiveLocation::fromArchiveSet() {
    QFETCH(QString, location);
    QFETCH(bool, used);
    QFETCH(QString, said);
    QVERIFY(open((u"archive=1\r\nnewonly=0\r\nrecorder=北坡 3 号\r\nlocation="_qs + location + u"\r\n"_qs).toUtf8()));
    records::ArchiveSession& session = w_->w->archiveSession();
    QCOMPARE(session.path(), used ? location : dataFile(QStringLiteral("archive.sqlite")));
    QCOMPARE(w_->ctl<QLineEdit>(QStringLiteral("txtArchiveLocation"))->text(), used ? location : QString());
    QCOMPARE(session.settings().recorder, u"北坡 3 号"_qs);
    if (said.isEmpty()) {
        QVERIFY2(!outcome().contains(u"档案位置"_qs), qPrintable(outcome()));
    } else {
        QVERIFY2(outcome().contains(said), qPrintable(outcome()));
        QVERIFY2(!outcome().contains(u"s3cret"_qs), qPrintable(outcome()));
    }
    QVERIFY(w_->messenger.messages.isEmpty());
}

// A PostgreSQL server of the test's own: with its URL applied, a download
// of the window is in the server (psql says so), nothing in the data
// folder, and 归档 lists it, asked of the server.
void TestArchiveLocation::toAServer() {
    testsupport::PgServer server;
    QString why;
    QVERIFY2(server.start(&why), qPrintable(QStringLiteral("no PostgreSQL server for the test: ") + why));
    QVERIFY2(server.createDatabase(QStringLiteral("soil"), &why), qPrintable(why));
    // The window's libpq takes the password from the server's .pgpass, as an operator's would from ~/.pgpass.
    const QProcessEnvironment env = server.clientEnvironment();
    for (const char* v : {"PGPASSWORD", "PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGSERVICE"}) qunsetenv(v);
    qputenv("PGPASSFILE", env.value(QStringLiteral("PGPASSFILE")).toLocal8Bit());
    QVERIFY(open());
    const QString url = server.url(QStringLiteral("soil"));
    QVERIFY(!url.contains(server.password()));
    apply(url);
    QVERIFY2(outcome().contains(url), qPrintable(outcome()));
    // No archive yet is not said of a server: it is asked, and has none.
    QCOMPARE(pageRecorders(), QStringList{});
    QCOMPARE(testsupport::Text(*w_, QStringLiteral("lblArchiveNote")), u"还没有记录档案：下载的记录归档以后，在这里列出。"_qs);
    download();
    const QString note = w_->w->statusBar()->currentMessage();
    QVERIFY2(note.contains(u"已归档 25 条，新增 25 条，冲突 0 条"_qs), qPrintable(note + u" / "_qs + outcome()));
    QVERIFY(!QFileInfo::exists(dataFile(QStringLiteral("archive.sqlite"))));
    // A server has no folder to make: none is made of its URL.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("postgresql:"))));
    const auto rows = server.query(QStringLiteral("soil"),
                                   QStringLiteral("SELECT r.name, count(*) FROM records x JOIN recorders r ON r.id = x.recorder_id "
                                                  "GROUP BY r.name"),
                                   &why);
    QVERIFY2(rows, qPrintable(why));
    QCOMPARE(*rows, QStringList{u"COM4-1|25"_qs});
    QCOMPARE(pageRecorders(), QStringList{u"COM4-1|25"_qs});
    archive::Archive* fleet = w_->w->findChild<app::WindowFleetHost*>()->archive().archive(&why);
    QVERIFY2(fleet, qPrintable(why));
    QCOMPARE(fleet->path(), url);
    w_.reset();  // the window's connections end before the server does
}

QTEST_MAIN(TestArchiveLocation)
#include "tst_archivelocation.moc"

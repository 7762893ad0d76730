// Where the files live: the layout chosen from the program's folder, the
// per-user folders of the installed layout, and its first start.
#include "filelocations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using settings::FileLocations;

namespace {

// QVERIFY works by returning from the function it stands in, so this helper has to return void. A
// failed open marks the test as failed but leaves only Write; the calling test goes on with its
// next statement. The bytes reach the disk when f goes out of scope and closes.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as the marker "<absent>", so a comparison can tell a missing
// file from one that exists and is empty.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

}  // namespace

// Qt Test calls init and cleanup around each data row, so every row starts in an empty temporary
// home and no file passes from one row to the next. Tests that need the installed layout without
// the choice call InstalledLocations directly; only layoutFromTheProgramFolder goes through
// ChooseFileLocations.
class TestFileLocations : public QObject {
    Q_OBJECT
private slots:
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        // Both variables must be set before a test asks for locations, because the per-user
        // folders are expected below them. Neither folder is created here, so one that exists
        // later was made by the test or by the code under test.
        qputenv("XDG_CONFIG_HOME", QDir(home_->path()).filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", QDir(home_->path()).filePath(QStringLiteral("share")).toLocal8Bit());
    }
    // Destroying the QTemporaryDir removes the folder with everything in it. The two environment
    // variables keep the old path until the next init overwrites them.
    void cleanup() { home_.reset(); }

    // Each row names a state of the disk and the layout it must lead to. Being writable is not
    // enough for the portable layout: the "install" row is writable too, and the marker file
    // beside it decides.
    void layoutFromTheProgramFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("installed");
        QTest::newRow("writable folder") << "folder" << false;
        QTest::newRow("missing folder") << "missing" << true;
        QTest::newRow("a file, not a folder") << "file" << true;
        // bin/ of an install, with share/km4706-soil/installed beside it,
        // and writable as for root.
        QTest::newRow("writable folder of an install") << "install" << true;
        // The marker counts only as a regular file. A folder of the same name leaves the program
        // folder portable.
        QTest::newRow("marker that is a folder") << "marker folder" << false;
    }
    void layoutFromTheProgramFolder() {
        QFETCH(QString, kind);
        QFETCH(bool, installed);
        QString program = QDir(home_->path()).filePath(QStringLiteral("usr/bin"));
        // For "missing" and "file" the program path must not exist as a folder, so only the other
        // kinds create it.
        if (kind != QLatin1String("missing") && kind != QLatin1String("file")) QVERIFY(QDir().mkpath(program));
        // The parent, usr, is made for every kind. Without it the "file" row could not write its
        // plain file at usr/bin.
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        if (kind == QLatin1String("file")) Write(program, "not a folder");
        const QString share = QDir(home_->path()).filePath(QStringLiteral("usr/share/km4706-soil"));
        // The share folder has to exist before the marker is written, since opening a file for
        // writing does not create its folders. Seen from usr/bin it lies at ../share/km4706-soil.
        if (kind.startsWith(QLatin1String("install")) || kind == QLatin1String("marker folder")) QVERIFY(QDir().mkpath(share));
        if (kind == QLatin1String("install")) Write(share + QStringLiteral("/installed"), "an install\n");
        if (kind == QLatin1String("marker folder")) QVERIFY(QDir().mkpath(share + QStringLiteral("/installed")));
        const FileLocations f = settings::ChooseFileLocations(program);
        QCOMPARE(f.installed(), installed);
        QCOMPARE(f.programDir, program);
        // The installed layout splits settings and data over the two XDG homes, each with a
        // km4706-soil folder; the portable layout uses the program folder for both.
        const QString config = installed ? home_->path() + QStringLiteral("/config/km4706-soil") : program;
        const QString data = installed ? home_->path() + QStringLiteral("/share/km4706-soil") : program;
        QCOMPARE(f.settingsDir, config);
        QCOMPARE(f.dataDir, data);
        // Choosing leaves nothing behind: the write probe is gone again.
        if (QFileInfo(program).isDir()) QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // First start of the installed layout: folders made, missing files
    // written with the defaults, files that are there left exactly as they
    // are (a malformed one is reported when it is read, not replaced).
    void firstStart_data() {
        QTest::addColumn<QByteArray>("commBefore");  // empty: absent
        QTest::addColumn<QByteArray>("modBefore");
        QTest::addColumn<QByteArray>("commAfter");
        QTest::addColumn<QByteArray>("modAfter");
        QTest::newRow("nothing there") << QByteArray() << QByteArray() << QByteArray("4,9600\r\n") << QByteArray("3,2,1\r\n");
        QTest::newRow("own comm.set") << QByteArray("3,19200\r\n") << QByteArray() << QByteArray("3,19200\r\n")
                                      << QByteArray("3,2,1\r\n");
        QTest::newRow("own ModSet.set") << QByteArray() << QByteArray("5,2,7\r\n") << QByteArray("4,9600\r\n")
                                        << QByteArray("5,2,7\r\n");
        // Neither text has a line end or the right fields, so any repair or rewriting would change
        // the bytes and fail the row.
        QTest::newRow("malformed kept") << QByteArray("COM4") << QByteArray("3,2") << QByteArray("COM4") << QByteArray("3,2");
    }
    void firstStart() {
        QFETCH(QByteArray, commBefore);
        QFETCH(QByteArray, modBefore);
        QFETCH(QByteArray, commAfter);
        QFETCH(QByteArray, modAfter);
        // The expected defaults count on /usr/bin holding neither comm.set nor ModSet.set: a file
        // there would be used instead, and no default would be written, as programFolderSettings
        // checks.
        const FileLocations f = settings::InstalledLocations(QStringLiteral("/usr/bin"));
        // The folder is made only when a file must be placed in it. In the "nothing there" row it
        // stays absent, so PrepareFileLocations has to create it.
        if (!commBefore.isEmpty() || !modBefore.isEmpty()) QVERIFY(QDir().mkpath(f.settingsDir));
        if (!commBefore.isEmpty()) Write(f.settingsDir + QStringLiteral("/comm.set"), commBefore);
        if (!modBefore.isEmpty()) Write(f.settingsDir + QStringLiteral("/ModSet.set"), modBefore);
        QString error;
        QVERIFY2(settings::PrepareFileLocations(f, &error), qPrintable(error));
        QCOMPARE(Read(f.settingsDir + QStringLiteral("/comm.set")), commAfter);
        QCOMPARE(Read(f.settingsDir + QStringLiteral("/ModSet.set")), modAfter);
        QVERIFY(QFileInfo(f.dataDir).isDir());
    }

    // A read-only program folder with settings of its own: each file is
    // read from there until a per-user copy exists, and no default is
    // written over it.
    void programFolderSettings_data() {
        QTest::addColumn<QString>("inProgram");  // files the program folder holds
        QTest::addColumn<QString>("perUser");    // files the per-user folder holds
        QTest::addColumn<QString>("commFrom");   // "program" or "user"
        QTest::addColumn<QString>("modFrom");
        QTest::newRow("both in the program folder") << "comm.set ModSet.set" << "" << "program" << "program";
        QTest::newRow("per-user comm.set saved") << "comm.set ModSet.set" << "comm.set" << "user" << "program";
        QTest::newRow("per-user ModSet.set saved") << "comm.set ModSet.set" << "ModSet.set" << "program" << "user";
        // The two files are decided separately: comm.set comes from the program folder, while
        // ModSet.set, found nowhere, gets its default in the per-user folder and is read from
        // there.
        QTest::newRow("only comm.set in the program folder") << "comm.set" << "" << "program" << "user";
        // Splitting the empty string gives a list with one empty item, which matches neither file
        // name, so nothing is written for this row.
        QTest::newRow("nothing in the program folder") << "" << "" << "user" << "user";
    }
    void programFolderSettings() {
        QFETCH(QString, inProgram);
        QFETCH(QString, perUser);
        QFETCH(QString, commFrom);
        QFETCH(QString, modFrom);
        const QString program = QDir(home_->path()).filePath(QStringLiteral("opt"));
        QVERIFY(QDir().mkpath(program));
        // The folder is writable here, and ChooseFileLocations would take it as portable, so the
        // installed layout is asked for directly.
        const FileLocations f = settings::InstalledLocations(program);
        QVERIFY(QDir().mkpath(f.settingsDir));
        // Program, per-user and default lines all differ for each file, so the content alone shows
        // which source it came from. Index 0 is comm.set and index 1 ModSet.set in every array of
        // this test; they must keep the same order.
        const QByteArray programLine[] = {"4,19200\r\n", "5,2,7\r\n"};
        const QByteArray userLine[] = {"3,38400\r\n", "1,2,9\r\n"};
        const QString names[] = {QStringLiteral("comm.set"), QStringLiteral("ModSet.set")};
        for (int i = 0; i < 2; ++i) {
            if (inProgram.split(u' ').contains(names[i])) Write(QDir(program).filePath(names[i]), programLine[i]);
            if (perUser.split(u' ').contains(names[i])) Write(QDir(f.settingsDir).filePath(names[i]), userLine[i]);
        }
        QString error;
        QVERIFY2(settings::PrepareFileLocations(f, &error), qPrintable(error));
        const QString from[] = {commFrom, modFrom};
        const QByteArray defaults[] = {"4,9600\r\n", "3,2,1\r\n"};
        const QString text = settings::DescribeFileLocations(f);
        for (int i = 0; i < 2; ++i) {
            const bool fromProgram = from[i] == u"program";
            const QString dir = settings::SettingsFileDir(f, names[i]);
            QCOMPARE(dir, fromProgram ? program : f.settingsDir);
            // The program folder's file is never touched; the per-user copy
            // is the saved one, or the defaults when nothing else is there.
            if (inProgram.split(u' ').contains(names[i])) QCOMPARE(Read(QDir(program).filePath(names[i])), programLine[i]);
            const QByteArray user = Read(QDir(f.settingsDir).filePath(names[i]));
            // Where the program folder's file is in use, the per-user one must still be absent, as
            // a default written there would take its place. With "comm.set" saved per user, i = 0
            // expects 3,38400 and i = 1 expects "<absent>".
            QCOMPARE(user, fromProgram ? QByteArray("<absent>")
                                       : perUser.split(u' ').contains(names[i]) ? userLine[i] : defaults[i]);
            // The description names the file in use.
            QVERIFY2(text.contains(QDir(dir).filePath(names[i])), qPrintable(text));
        }
    }

    void portableLayoutIsLeftAlone() {
        const QString program = QDir(home_->path()).filePath(QStringLiteral("portable"));
        QVERIFY(QDir().mkpath(program));
        // Success is expected with no error string passed, and with nothing written: the portable
        // folder gets no default files, and no configuration home appears.
        QVERIFY(settings::PrepareFileLocations(settings::PortableLocations(program)));
        QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!QFileInfo::exists(home_->path() + QStringLiteral("/config")));
    }

    void folderThatCannotBeMade() {
        // The configuration home is a file: no folder can be made below it.
        Write(home_->path() + QStringLiteral("/config"), "a file");
        const FileLocations f = settings::InstalledLocations(QStringLiteral("/usr/bin"));
        QString error;
        QVERIFY(!settings::PrepareFileLocations(f, &error));
        // The message shows the path with the separators of the platform, so the expected path is
        // converted in the same way before the search.
        QVERIFY2(error.contains(QDir::toNativeSeparators(f.settingsDir)), qPrintable(error));
    }

    void descriptionNamesTheFolders_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("portable") << false;
        QTest::newRow("installed") << true;
    }
    // Nothing is created on disk for these rows; the description has to come from the paths alone.
    void descriptionNamesTheFolders() {
        QFETCH(bool, installed);
        const FileLocations f = installed ? settings::InstalledLocations(QStringLiteral("/usr/bin"))
                                          : settings::PortableLocations(QStringLiteral("/opt/km4706"));
        const QString text = settings::DescribeFileLocations(f);
        QVERIFY2(text.contains(f.settingsDir), qPrintable(text));
        QVERIFY2(text.contains(f.dataDir), qPrintable(text));
        for (const char* name : {"comm.set", "ports.set", "page.txt", "data"}) QVERIFY(text.contains(QLatin1String(name)));
    }

private:
    // Empty outside a running row: init fills it and cleanup clears it.
    std::unique_ptr<QTemporaryDir> home_;
};

QTEST_GUILESS_MAIN(TestFileLocations)
#include "tst_filelocations.moc"

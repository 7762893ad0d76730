/*
 * Runs a private PostgreSQL server by calling the installed command-line programs as child
 * processes. start() has to come first: it sets the folders, the password file and the user that
 * the other methods rely on. Programs that act on the server's data go through runAsServer(),
 * which gives up root where needed, while query() runs psql as the caller and logs in with the
 * password file. running_ ties start() to stop(), and the folder itself lives as long as dir_.
 */
#include "pgserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {
namespace {

// The path is fixed when the tests are configured; the name and the package serve only the message
// for a missing program.
struct Program {
    const char* path;
    const char* name;
    const char* package;
};
// Found by tests/cmake/programs.cmake.
const Program kInitdb{KM4706_INITDB, "initdb", KM4706_INITDB_PACKAGE};
const Program kPgCtl{KM4706_PG_CTL, "pg_ctl", KM4706_PG_CTL_PACKAGE};
const Program kPsql{KM4706_PSQL, "psql", KM4706_PSQL_PACKAGE};
const Program kSetpriv{KM4706_SETPRIV, "setpriv", KM4706_SETPRIV_PACKAGE};

// CMake leaves a value ending in -NOTFOUND when its search fails. The file is also checked at run
// time, since a program can be removed after the build. `why` may be null.
bool Found(const Program& p, QString* why) {
    const QString path = QString::fromLocal8Bit(p.path);
    if (!path.isEmpty() && !path.endsWith(QLatin1String("-NOTFOUND")) && QFileInfo(path).isExecutable()) return true;
    if (why) *why = QStringLiteral("%1 is missing: install the Debian package %2").arg(QLatin1String(p.name), QLatin1String(p.package));
    return false;
}

// A file already there is emptied first. True only if write() took all the bytes and the mode
// could be set.
bool Write(const QString& path, const QByteArray& bytes, QFile::Permissions mode) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return false;
    f.close();
    return f.setPermissions(mode);
}

}  // namespace

PgServer::PgServer() = default;

// The destructor's body runs before the members go, so the server is stopped before dir_ removes
// the folder under it.
PgServer::~PgServer() { stop(); }

// libpq takes a host that begins with a slash as the folder of a Unix socket.
QString PgServer::url(const QString& database) const {
    return QStringLiteral("postgresql://%1@/%2?host=%3").arg(user(), database, run_);
}

QProcessEnvironment PgServer::clientEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Variables such as PGHOST or PGPORT of the caller would send a client to another server.
    // keys() returns a list of its own, so removing while looping is fine.
    for (const QString& v : env.keys())
        if (v.startsWith(QLatin1String("PG"))) env.remove(v);
    // Has to follow the loop, which would remove this variable too.
    env.insert(QStringLiteral("PGPASSFILE"), passFile_);
    return env;
}

// Runs one program to its end, with the first entry of `command` as the program. Output and errors
// are merged, so a failure's `why` holds all that it printed. A program that outlasts `timeoutMs`
// is killed and waited for, leaving no child behind.
bool PgServer::runAsServer(const QStringList& command, QString* why, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The caller's own folder may be closed to the user nobody; run_ is not.
    p.setWorkingDirectory(run_);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& v : env.keys())
        if (v.startsWith(QLatin1String("PG"))) env.remove(v);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    QStringList args = command;
    QString program = args.takeFirst();
    // The command becomes an argument of setpriv: "pg_ctl stop" turns into "setpriv --reuid=…
    // --regid=… --clear-groups -- pg_ctl stop". The "--" keeps setpriv from reading the command's
    // options as its own.
    if (dropPrivileges_) {
        args.prepend(program);
        args = QStringList{QStringLiteral("--reuid=%1").arg(uid_), QStringLiteral("--regid=%1").arg(gid_),
                           QStringLiteral("--clear-groups"), QStringLiteral("--")} + args;
        program = QString::fromLocal8Bit(kSetpriv.path);
    }
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        if (why) *why = QStringLiteral("%1 did not end within %2 s").arg(command.first()).arg(timeoutMs / 1000);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (why) *why = QStringLiteral("%1 failed: %2").arg(command.first(), QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

// Returns true at once if the server is running. A start after stop() makes everything anew:
// folder, password and data; giving dir_ a new value removes the earlier folder.
bool PgServer::start(QString* why) {
    if (running_) return true;
    if (!Found(kInitdb, why) || !Found(kPgCtl, why) || !Found(kPsql, why)) return false;
    // The server will not run as root: as root, it runs as nobody.
    dropPrivileges_ = ::geteuid() == 0;
    if (dropPrivileges_) {
        if (!Found(kSetpriv, why)) return false;
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            if (why) *why = QStringLiteral("the server cannot run as root, and there is no user nobody to run it as");
            return false;
        }
        // getpwnam() returns storage that a later call may overwrite, so the ids are copied right
        // away.
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
    }
    // The socket's path must stay short (108 bytes): under /tmp when the
    // temporary folder's is long.
    QString base = QDir::tempPath();
    // A base of 40 characters gives 40 + 17 for the folder + 4 for /run + 14 for the socket's name
    // = 75, well inside the limit.
    if (base.size() > 40) base = QStringLiteral("/tmp");
    dir_ = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("km4706-pg-XXXXXX")));
    if (!dir_->isValid()) {
        if (why) *why = QStringLiteral("cannot make a temporary folder under %1: %2").arg(base, dir_->errorString());
        return false;
    }
    // Only this inner folder is handed to the server's user; the clients' password file stays
    // outside it, in the caller's hands.
    run_ = QDir(dir_->path()).filePath(QStringLiteral("run"));
    data_ = QDir(run_).filePath(QStringLiteral("data"));
    if (!QDir().mkpath(run_)) {
        if (why) *why = QStringLiteral("cannot make %1").arg(run_);
        return false;
    }
    // The password is "pw-" and hexadecimal digits, so it holds no colon or backslash, which
    // .pgpass would need escaped.
    password_ = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    // Lies in run_ because initdb reads it, possibly as nobody.
    const QString pwFile = QDir(run_).filePath(QStringLiteral("pw"));
    passFile_ = QDir(dir_->path()).filePath(QStringLiteral("pgpass"));
    // .pgpass: host:port:database:user:password, the socket folder as host.
    if (!Write(pwFile, password_.toUtf8() + '\n', QFile::ReadOwner | QFile::WriteOwner) ||
        !Write(passFile_, QStringLiteral("%1:*:*:%2:%3\n").arg(run_, user(), password_).toUtf8(), QFile::ReadOwner | QFile::WriteOwner)) {
        if (why) *why = QStringLiteral("cannot write the password files in %1").arg(dir_->path());
        return false;
    }
    // A QTemporaryDir is open to its owner only, so nobody could not reach run_ inside it. Files
    // in it keep their own mode, 0600 for the password file.
    if (dropPrivileges_) {
        ::chmod(QFile::encodeName(dir_->path()).constData(), 0755);
        if (::chown(QFile::encodeName(run_).constData(), uid_, gid_) != 0 ||
            ::chown(QFile::encodeName(pwFile).constData(), uid_, gid_) != 0) {
            if (why) *why = QStringLiteral("cannot give %1 to the user nobody").arg(run_);
            return false;
        }
    }
    // initdb makes the superuser with the password from the file and demands that password on
    // local connections too.
    if (!runAsServer({QString::fromLocal8Bit(kInitdb.path), QStringLiteral("-D"), data_, QStringLiteral("-U"), user(),
                      QStringLiteral("--pwfile=%1").arg(pwFile), QStringLiteral("--auth=scram-sha-256"), QStringLiteral("-E"),
                      QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync"),
                      QStringLiteral("--no-instructions")},
                     why))
        return false;
    // Only initdb needs this copy of the password; clients use passFile_.
    QFile::remove(pwFile);
    // Only the Unix socket in the folder; nothing synced to disk (a test's data).
    const QString options = QStringLiteral("-c listen_addresses='' -k %1 -c fsync=off -c synchronous_commit=off "
                                           "-c full_page_writes=off -c max_connections=40")
                                .arg(run_);
    // With -w pg_ctl returns once the server takes connections, so queries can follow start()
    // directly.
    if (!runAsServer({QString::fromLocal8Bit(kPgCtl.path), QStringLiteral("-D"), data_, QStringLiteral("-l"),
                      QDir(run_).filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                      QStringLiteral("-o"), options, QStringLiteral("start")},
                     why)) {
        // pg_ctl says little about why a server did not come up, so the last 2000 bytes of the
        // server's log are added to its words.
        QFile log(QDir(run_).filePath(QStringLiteral("log")));
        if (why && log.open(QIODevice::ReadOnly)) *why += QStringLiteral("\n") + QString::fromLocal8Bit(log.readAll().right(2000));
        return false;
    }
    running_ = true;
    // Should this process end without stopping the server (a crash, a
    // kill), a watcher of its own stops it and removes the folder.
    const QString watch = QStringLiteral("while [ -d /proc/%1 ]; do sleep 1; done; dir=$1; shift; \"$@\" >/dev/null 2>&1; rm -rf \"$dir\"")
                              .arg(::getpid());
    // "immediate" does not wait for clients or write the data out, which is enough for a folder
    // about to be deleted.
    QStringList stopCommand{QString::fromLocal8Bit(kPgCtl.path), QStringLiteral("-D"), data_, QStringLiteral("-m"),
                            QStringLiteral("immediate"), QStringLiteral("stop")};
    // pg_ctl refuses to run as root as well, so the watcher's command needs the same change of
    // user.
    if (dropPrivileges_)
        stopCommand = QStringList{QString::fromLocal8Bit(kSetpriv.path), QStringLiteral("--reuid=%1").arg(uid_),
                                  QStringLiteral("--regid=%1").arg(gid_), QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                      stopCommand;
    // After -c and the script, the shell takes "watch" as $0 and the folder as $1; after the
    // shift, "$@" is the stop command. Passed as arguments, paths with spaces need no quoting.
    const QStringList args = QStringList{QStringLiteral("-c"), watch, QStringLiteral("watch"), dir_->path()} + stopCommand;
    const QString program = QStringLiteral("/bin/sh");
    QProcess watcher;
    watcher.setProgram(program);
    watcher.setArguments(args);
    // A watcher holding the test's own output open could keep whoever reads that output waiting
    // after the test has ended.
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.setStandardOutputFile(QProcess::nullDevice());
    watcher.setStandardErrorFile(QProcess::nullDevice());
    // Detached, so that it outlives this process; an ordinary QProcess child would be killed with
    // its object.
    watcher.startDetached();
    return true;
}

// running_ is cleared first, so the destructor does nothing after an explicit stop(). "fast"
// disconnects the clients and shuts down in order; "immediate" is tried only if that fails.
void PgServer::stop() {
    if (!running_) return;
    running_ = false;
    QString why;
    if (!runAsServer({QString::fromLocal8Bit(kPgCtl.path), QStringLiteral("-D"), data_, QStringLiteral("-m"), QStringLiteral("fast"),
                      QStringLiteral("-w"), QStringLiteral("stop")},
                     &why))
        runAsServer({QString::fromLocal8Bit(kPgCtl.path), QStringLiteral("-D"), data_, QStringLiteral("-m"), QStringLiteral("immediate"),
                     QStringLiteral("-w"), QStringLiteral("stop")},
                    &why);
}

bool PgServer::createDatabase(const QString& name, QString* why) {
    QString quoted = name;
    // Doubling the quotes keeps the name one identifier: a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return query(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(quoted), why).has_value();
}

// No value means that psql failed; an empty list means that it ran and returned no rows, as CREATE
// DATABASE does.
std::optional<QStringList> PgServer::query(const QString& database, const QString& sql, QString* why) const {
    QProcess p;
    p.setProcessEnvironment(clientEnvironment());
    // -X skips the caller's psqlrc, which could change the output, and -A -t leave bare rows
    // without padding or headings.
    p.start(QString::fromLocal8Bit(kPsql.path), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                                                 QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), run_,
                                                 QStringLiteral("-U"), user(), QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        if (why) *why = QStringLiteral("psql did not end");
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (why) *why = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return std::nullopt;
    }
    // The output "1|a\n2|b\n" splits into three parts, the last one empty, which the loop takes
    // off. Rows at the end that are themselves empty, such as a single NULL column, go with it.
    QStringList rows = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    while (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
    return rows;
}

}  // namespace testsupport

#pragma once
// A PostgreSQL server of a test's (or a benchmark's) own: initdb in a
// temporary folder, pg_ctl start listening only on a Unix socket in that
// folder (no TCP port, so parallel tests never meet), and pg_ctl stop when
// the object goes (a failed test included); should the process end without
// that (a crash), a watcher started beside the server stops it within a
// second and removes the folder. The server refuses to run as
// root: when the test runs as root it runs as the user nobody (setpriv).
// Its superuser km4706 logs in with a password (scram-sha-256), which the
// clients take from a .pgpass file of the folder's own (PGPASSFILE), as
// PostgreSQL's clients do; a wrong or missing password is refused.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace testsupport {

class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Starts it. False with the reason (a program missing names its Debian
    // package) in `why`.
    bool start(QString* why);
    void stop();
    bool running() const { return running_; }

    QString socketDir() const { return run_; }
    static QString user() { return QStringLiteral("km4706"); }
    QString password() const { return password_; }
    // postgresql://km4706@/DB?host=<socket folder>: no password in it.
    QString url(const QString& database) const;
    // A .pgpass holding the password (mode 0600).
    QString passFile() const { return passFile_; }
    // The environment of a client: PGPASSFILE set, PGPASSWORD and the other
    // libpq variables of the caller's left out.
    QProcessEnvironment clientEnvironment() const;

    // A new, empty database.
    bool createDatabase(const QString& name, QString* why);
    // The rows of a query through psql (an independent client), each row's
    // fields joined by '|'; nothing, with psql's words in `why`, on a fault.
    std::optional<QStringList> query(const QString& database, const QString& sql, QString* why = nullptr) const;

private:
    bool runAsServer(const QStringList& command, QString* why, int timeoutMs = 60000);

    std::unique_ptr<QTemporaryDir> dir_;
    QString run_, data_, passFile_, password_;
    bool running_ = false;
    bool dropPrivileges_ = false;
    unsigned uid_ = 0, gid_ = 0;
};

}  // namespace testsupport

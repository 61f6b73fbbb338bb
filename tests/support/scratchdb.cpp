/*
 * Gives each database test an empty database of its own, on SQLite or PostgreSQL, with helpers to
 * run SQL in this process or through an external shell. Environment variables choose the engine
 * and the server. The ScratchDatabase constructor settles the connection settings, and opening,
 * the connection file and the cleanup all work from them, so a test reads them from the object
 * rather than from the environment. The folder guard works on its own: it takes write access away
 * from a folder while it lives and gives it back afterwards.
 */
#include "scratchdb.h"

#include "db/query.h"
#include "db/schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <unistd.h>

namespace velmora::test {

namespace {

// The server of VELMORA_TEST_PG ("host=... port=... user=... dbname=...").
db::ConnectionSettings serverSettings() {
    // The "postgres" database is the fallback because a connection must name an existing database
    // before it can create another one.
    db::ConnectionSettings s;
    s.engine = db::Engine::PostgreSQL;
    s.database = QStringLiteral("postgres");
    const QString conninfo = qEnvironmentVariable("VELMORA_TEST_PG");
    // Pairs are split at spaces, so a value cannot contain one. Keys not listed below are ignored.
    for (const QString& pair : conninfo.split(u' ', Qt::SkipEmptyParts)) {
        const QString key = pair.section(u'=', 0, 0);
        // Takes all after the first "=", so a value may contain further ones: "user=a=b" gives
        // "a=b".
        const QString value = pair.section(u'=', 1);
        if (key == u"host")
            s.host = value;
        else if (key == u"port")
            s.port = value.toInt();
        else if (key == u"user")
            s.user = value;
        else if (key == u"dbname")
            s.database = value;
    }
    return s;
}

} // namespace

db::Engine engine() {
    // Unset or any other value means SQLite.
    return qEnvironmentVariable("VELMORA_TEST_ENGINE") == u"postgres" ? db::Engine::PostgreSQL
                                                                      : db::Engine::SQLite;
}

bool engineAvailable() {
    return engine() == db::Engine::SQLite || !qEnvironmentVariableIsEmpty("VELMORA_TEST_PG");
}

ScratchDatabase::ScratchDatabase() {
    if (engine() == db::Engine::SQLite) {
        // Only names the file; it comes into being when open() is first called.
        settings_ = db::ConnectionSettings::sqlite(dir_.filePath(QStringLiteral("DB1.sqlite")));
        return;
    }
    static std::atomic<int> counter{0};
    settings_ = serverSettings();
    // The process id separates test programs running side by side, the counter the databases
    // within one: the second of process 4711 is velmora_t4711_2.
    const QString name =
        QStringLiteral("velmora_t%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    db::Db admin = db::Db::open(settings_);
    // Process ids come round again, so a killed earlier run may have left this name behind.
    admin.execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    admin.execute(QStringLiteral("CREATE DATABASE %1").arg(name));
    settings_.database = name;
}

ScratchDatabase::~ScratchDatabase() {
    if (settings_.engine != db::Engine::PostgreSQL)
        return;
    // Connects to the server's own database, since PostgreSQL refuses to drop the one a connection
    // is using. FORCE ends sessions still open on the scratch database.
    db::ConnectionSettings server = serverSettings();
    try {
        db::Db admin = db::Db::open(server);
        admin.execute(
            QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(settings_.database));
    } catch (const Error& e) {
        // An exception leaving a destructor would end the program, so the Error is only logged.
        qWarning().noquote() << e.message();
    }
}

QString ScratchDatabase::writeConnectionFile() const {
    const QString path = dir_.filePath(QStringLiteral("kavshiri.udl"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The text is flushed and the file closed when f goes out of scope, before the caller can use
    // the path.
    f.write(db::connectionFileText(settings_, dir_.path()));
    return path;
}

db::Db ScratchDatabase::open() const {
    // The constructor has already created the PostgreSQL database, but not the SQLite file.
    return db::Db::open(settings_, settings_.engine == db::Engine::SQLite ? db::OpenMode::Create
                                                                          : db::OpenMode::Existing);
}

db::Db ScratchDatabase::openWithSchema() const {
    db::Db d = open();
    db::createSchema(d);
    return d;
}

void exec(db::Db& d, const QString& sql) {
    db::Query(d, sql).exec();
}

double scalar(db::Db& d, const QString& sql) {
    db::Query q(d, sql);
    q.exec();
    return q.number(0);
}

int count(db::Db& d, const QString& sql) {
    return int(scalar(d, sql));
}

ReadOnlyFolder::ReadOnlyFolder(QString folder) : folder_(std::move(folder)) {
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::ExeOwner);
    // Root may write despite the permission bits, so the immutable flag is tried only when they
    // did not suffice.
    if (!ok())
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder_});
}

ReadOnlyFolder::~ReadOnlyFolder() {
    // The flag must go first: the permissions of an immutable folder cannot be changed.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder_});
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool ReadOnlyFolder::ok() const {
    return ::access(QFile::encodeName(folder_).constData(), W_OK) != 0;
}

int runTool(const QString& program, const QStringList& args, QString* output,
            const QByteArray& input) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.write(input);
    // Signals end of input; a tool reading its standard input to the end would otherwise wait
    // until the time limit.
    p.closeWriteChannel();
    // Also false when the program could not be started, so a missing tool aborts the test here.
    if (!p.waitForFinished(120000))
        qFatal("%s did not finish", qPrintable(program));
    if (output)
        *output = QString::fromUtf8(p.readAll());
    // A crashed tool has no meaningful exit code and gives -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int shell(const db::ConnectionSettings& s, const QString& sql, QString* output) {
    // -bail here and ON_ERROR_STOP below stop at the first failing statement; -X keeps a personal
    // psqlrc from changing the result.
    if (s.engine == db::Engine::SQLite)
        return runTool(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), s.sqlitePath, sql},
                       output);
    QString target = QStringLiteral("dbname=%1").arg(s.database);
    if (!s.host.isEmpty())
        target += QStringLiteral(" host=%1").arg(s.host);
    target += QStringLiteral(" port=%1").arg(s.port);
    if (!s.user.isEmpty())
        target += QStringLiteral(" user=%1").arg(s.user);
    return runTool(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                    QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), target,
                    QStringLiteral("-c"), sql},
                   output);
}

} // namespace velmora::test

#include "db/database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora::db {

namespace {

QString newConnectionName() {
    static std::atomic<quint64> counter{0};
    return QStringLiteral("velmora-%1").arg(++counter);
}

QString initHint(const ConnectionSettings& s) {
    const QString target =
        s.sourceFile.isEmpty() ? QDir::toNativeSeparators(s.sqlitePath) : s.sourceFile;
    return QStringLiteral("velmora-db init %1").arg(target);
}

QString origin(const ConnectionSettings& s) {
    return s.sourceFile.isEmpty() ? QString() : QStringLiteral(" (named in %1)").arg(s.sourceFile);
}

} // namespace

Db::Db(QString name, ConnectionSettings settings)
    : name_(std::move(name)), settings_(std::move(settings)), dialect_(settings_.engine) {}

Db::Db(Db&& other) noexcept
    : name_(std::exchange(other.name_, QString())), settings_(std::move(other.settings_)),
      dialect_(other.dialect_) {}

Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        release();
        name_ = std::exchange(other.name_, QString());
        settings_ = std::move(other.settings_);
        dialect_ = other.dialect_;
    }
    return *this;
}

Db::~Db() {
    release();
}

void Db::release() {
    if (name_.isEmpty())
        return;
    {
        QSqlDatabase d = QSqlDatabase::database(name_, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(name_);
    name_.clear();
}

QSqlDatabase Db::handle() const {
    return QSqlDatabase::database(name_, false);
}

void Db::execute(const QString& sql) {
    QSqlQuery q(handle());
    if (!q.exec(sql))
        throw DbError(
            QStringLiteral("%1: %2\nSQL: %3").arg(settings_.describe(), q.lastError().text(), sql));
}

Db Db::open(const ConnectionSettings& s, OpenMode mode) {
    const bool sqlite = s.engine == Engine::SQLite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DbError(QStringLiteral("Qt's %1 driver is not installed (Debian package %2).")
                          .arg(driver, sqlite ? QStringLiteral("libqt6sql6-sqlite")
                                              : QStringLiteral("libqt6sql6-psql")));

    if (sqlite) {
        const QFileInfo file(s.sqlitePath);
        if (mode == OpenMode::Existing && !file.exists())
            throw DbError(
                QStringLiteral("The database file %1%2 does not exist. Create it with: %3")
                    .arg(QDir::toNativeSeparators(s.sqlitePath), origin(s), initHint(s)));
        if (mode == OpenMode::Create && !file.absoluteDir().exists() &&
            !QDir().mkpath(file.absolutePath()))
            throw DbError(QStringLiteral("Cannot create the folder %1.")
                              .arg(QDir::toNativeSeparators(file.absolutePath())));
    }

    Db db(newConnectionName(), s);
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(driver, db.name_);
        if (sqlite) {
            d.setDatabaseName(s.sqlitePath);
            d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        } else {
            if (!s.host.isEmpty())
                d.setHostName(s.host);
            d.setPort(s.port);
            d.setDatabaseName(s.database);
            d.setUserName(s.user);
            // No password here: libpq takes it from its password file.
            d.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=velmora"));
        }
        if (!d.open())
            throw DbError(QStringLiteral("Cannot open the %1%2: %3")
                              .arg(s.describe(), origin(s), d.lastError().text()));
    }
    if (sqlite) {
        db.execute(QStringLiteral("PRAGMA busy_timeout = 5000"));
        db.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        db.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    return db;
}

namespace {

std::mutex defaultMutex;
std::optional<ConnectionSettings> defaultSettings;
QString noDefaultReason;
// Raised whenever the default changes, so that threads drop connections to the old one.
std::atomic<quint64> defaultGeneration{0};

struct ThreadConnection {
    std::unique_ptr<Db> db;
    quint64 generation = 0;
};
thread_local ThreadConnection threadConnection;

}  // namespace

void setDefaultDatabase(const ConnectionSettings& settings) {
    std::lock_guard lock(defaultMutex);
    defaultSettings = settings;
    noDefaultReason.clear();
    ++defaultGeneration;
}

void setNoDefaultDatabase(const QString& why) {
    std::lock_guard lock(defaultMutex);
    defaultSettings.reset();
    noDefaultReason = why;
    ++defaultGeneration;
}

ConnectionSettings defaultDatabase() {
    std::lock_guard lock(defaultMutex);
    if (!defaultSettings && !noDefaultReason.isEmpty())
        throw ConnectionFileError(noDefaultReason);
    if (!defaultSettings)
        throw DbError(QStringLiteral("No database has been configured."));
    return *defaultSettings;
}

Db& threadDb() {
    const quint64 generation = defaultGeneration.load();
    if (!threadConnection.db || threadConnection.generation != generation) {
        threadConnection.db.reset();
        threadConnection.db = std::make_unique<Db>(Db::open(defaultDatabase()));
        threadConnection.generation = generation;
    }
    return *threadConnection.db;
}

void closeThreadDb() {
    threadConnection.db.reset();
}

} // namespace velmora::db

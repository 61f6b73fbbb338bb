#pragma once

#include "db/database.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

namespace velmora::test {

// The engine this run of a database test covers (VELMORA_TEST_ENGINE: sqlite or postgres).
db::Engine engine();
// False when the run is for PostgreSQL and VELMORA_TEST_PG names no server.
bool engineAvailable();

// A new, empty database on the engine under test, dropped again at the end: a SQLite file
// in a temporary folder, or a PostgreSQL database on the server of VELMORA_TEST_PG.
class ScratchDatabase {
public:
    ScratchDatabase();
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const db::ConnectionSettings& settings() const { return settings_; }
    // Writes a kavshiri.udl naming the database into the scratch folder; returns its path.
    QString writeConnectionFile() const;
    // A folder that lives as long as the database, for files of the test.
    QString folder() const { return dir_.path(); }

    db::Db open() const;
    // Opens the database and creates the schema in it.
    db::Db openWithSchema() const;

private:
    QTemporaryDir dir_;
    db::ConnectionSettings settings_;
};

// Makes a folder read-only while it lives, for root too (chattr +i where the permission bits
// do not stop it). ok() is false when this environment cannot make it read-only.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool ok() const;

private:
    QString folder_;
};

// The message of the velmora::Error that `f` throws, or a null text when it throws none.
template <typename F> QString errorOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return QString();
}

// Runs a statement of a test's own (setting up rows, reading a count).
void exec(db::Db& d, const QString& sql);
// The first column of the first row, as a number or an integer (0 for none).
double scalar(db::Db& d, const QString& sql);
int count(db::Db& d, const QString& sql);

// Runs a command-line tool with `input` on its standard input; returns its exit code, with
// stdout and stderr joined in `output`.
int runTool(const QString& program, const QStringList& args, QString* output = nullptr,
            const QByteArray& input = {});

// Runs SQL in another process, as a person with an SQL shell would: the sqlite3 shell or psql.
// Returns the exit code, with what the shell printed in `output`.
int shell(const db::ConnectionSettings& s, const QString& sql, QString* output = nullptr);

} // namespace velmora::test

// main() of a database test: exits with 77 (CTest's "skipped") when the engine under test is
// not available. Widget tests pass QApplication as `App`.
#define VELMORA_DB_TEST_MAIN_APP(TestClass, App)                                                   \
    int main(int argc, char** argv) {                                                              \
        App app(argc, argv);                                                                       \
        if (!velmora::test::engineAvailable()) {                                                   \
            qInfo("VELMORA_TEST_PG is not set: PostgreSQL tests skipped");                         \
            return 77;                                                                             \
        }                                                                                          \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
#define VELMORA_DB_TEST_MAIN(TestClass) VELMORA_DB_TEST_MAIN_APP(TestClass, QCoreApplication)

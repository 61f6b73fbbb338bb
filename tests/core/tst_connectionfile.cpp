// Reading kavshiri.udl: encodings, relative paths, both providers and every refusal.
#include "db/connectionfile.h"
#include "scratchdb.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using db::Engine;

namespace {

// The values pass through the test table as int, and sqlite() casts them back.
enum class Encoding { Utf16WithBom, Utf8, Utf8WithBom };

// Turns the text into the bytes a file would hold. Neither converter used here writes a byte order
// mark by itself, so the two marked forms prepend theirs by hand.
QByteArray encode(const QString& text, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf16WithBom:
        return QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringEncoder::Utf16LE)(text);
    case Encoding::Utf8WithBom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Utf8:
        break;
    }
    // The plain case leaves the switch and returns here, so the function ends in a return. The
    // switch has no default, which lets the compiler warn when an enumerator is added but not
    // handled.
    return text.toUtf8();
}

// Wraps an initstring in the section line, the comment line and the CRLF ends of a udl file.
// Nothing is quoted or escaped here: a value holding a semicolon must arrive already quoted.
QString udl(const QString& initString) {
    return QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n") +
           initString + QStringLiteral("\r\n");
}

} // namespace

// The tests share one temporary folder, removed with the object. They stay apart by writing under
// different names, while the rows of sqlite() overwrite the same file one after another.
class ConnectionFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The name may contain folders, which are created first because opening a QFile does not
    // create them. An existing file is truncated, and the bytes are on disk when the function
    // returns, since f closes as it goes out of scope.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // QVERIFY expands to a plain return and cannot be used in a function that returns a value,
        // so a failure here ends the whole run.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }

private Q_SLOTS:
    void sqlite_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("initString");
        QTest::addColumn<QString>("expectedRelative"); // to the file's folder
        QTest::newRow("utf-16 with mark")
            << int(Encoding::Utf16WithBom) << "Provider=SQLite;Data Source=DB1.sqlite"
            << "DB1.sqlite";
        QTest::newRow("utf-8") << int(Encoding::Utf8)
                               << "Provider=SQLite;Data Source=data/DB1.sqlite"
                               << "data/DB1.sqlite";
        // The semicolon inside the quotes belongs to the folder name and must not end the value.
        // Lower-case keys, spaces after the separators and the extra security pair must be
        // accepted too.
        QTest::newRow("utf-8 with mark, Georgian folder, quoted, any case")
            << int(Encoding::Utf8WithBom)
            << "provider=sqlite; data source=\"ბაზა;1/DB1.sqlite\"; Persist Security Info=False"
            << "ბაზა;1/DB1.sqlite";
        // The expected path is cleaned, so conf/../DB1.sqlite becomes DB1.sqlite directly in the
        // temporary folder.
        QTest::newRow("parent folder")
            << int(Encoding::Utf8) << "Provider=SQLite;Data Source=../DB1.sqlite"
            << "../DB1.sqlite";
    }
    void sqlite() {
        QFETCH(int, encoding);
        QFETCH(QString, initString);
        QFETCH(QString, expectedRelative);
        // The file lies one level down, in conf, so a relative source resolved against the working
        // directory or the temporary folder itself gives a different path and fails. No database
        // file exists at the expected path; reading the settings does not need one.
        const QString file =
            write(QStringLiteral("conf/kavshiri.udl"), encode(udl(initString), Encoding(encoding)));
        const db::ConnectionSettings s = db::readConnectionFile(file);
        QCOMPARE(s.engine, Engine::SQLite);
        QCOMPARE(s.sqlitePath,
                 QDir::cleanPath(dir.filePath(QStringLiteral("conf/") + expectedRelative)));
        QCOMPARE(s.sourceFile, QFileInfo(file).absoluteFilePath());
    }

    // An absolute source is taken as it stands and not joined to the file's folder.
    void absoluteSqlitePath() {
        const QString file =
            write(QStringLiteral("abs.udl"),
                  udl(QStringLiteral("Provider=SQLite;Data Source=/srv/x/DB1.sqlite")).toUtf8());
        QCOMPARE(db::readConnectionFile(file).sqlitePath, QStringLiteral("/srv/x/DB1.sqlite"));
    }

    void postgres() {
        const QString file =
            write(QStringLiteral("pg.udl"),
                  encode(udl(QStringLiteral("Provider=PostgreSQL;Host=db.local;Port=5433;"
                                            "Database=velmora;User ID=kasa")),
                         Encoding::Utf16WithBom));
        const db::ConnectionSettings s = db::readConnectionFile(file);
        QCOMPARE(s.engine, Engine::PostgreSQL);
        QCOMPARE(s.host, QStringLiteral("db.local"));
        // 5433 is not PostgreSQL's usual 5432, so a port that was ignored and replaced by the
        // default would be noticed.
        QCOMPARE(s.port, 5433);
        QCOMPARE(s.database, QStringLiteral("velmora"));
        QCOMPARE(s.user, QStringLiteral("kasa"));
    }

    // What velmora-db writes reads back as the same settings.
    void writtenFileReadsBack() {
        db::ConnectionSettings pg;
        pg.engine = Engine::PostgreSQL;
        pg.host = QStringLiteral("127.0.0.1");
        pg.port = 6543;
        // The semicolon forces the writer to quote the name; written bare, it would read back as
        // "v".
        pg.database = QStringLiteral("v;1");
        pg.user = QStringLiteral("u");
        const QString sqlitePath = dir.filePath(QStringLiteral("rb/DB1.sqlite"));
        for (const db::ConnectionSettings& s : {db::ConnectionSettings::sqlite(sqlitePath), pg}) {
            // The text is made for the same folder the file is then written to, so a source stored
            // relative to that folder resolves to the original path.
            const QString file =
                write(QStringLiteral("rb/kavshiri.udl"),
                      db::connectionFileText(s, dir.filePath(QStringLiteral("rb"))));
            const db::ConnectionSettings back = db::readConnectionFile(file);
            QCOMPARE(back.describe(), s.describe());
        }
    }

    void refusals_data() {
        QTest::addColumn<QString>("content"); // empty: no file at all
        QTest::addColumn<QString>("expected");
        // A null QString, unlike an empty one, tells refusals() to write no file.
        QTest::newRow("missing file") << QString() << "not found";
        QTest::newRow("Access provider") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=DB1.mdb"
                                         << "Microsoft Access";
        QTest::newRow("ACE provider") << "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=x.accdb"
                                      << "Microsoft Access";
        // The provider is one that is accepted, so it is the source's extension that causes the
        // refusal, in upper case as well.
        QTest::newRow("mdb source") << "Provider=SQLite;Data Source=DB1.MDB"
                                    << "Microsoft Access";
        QTest::newRow("no provider") << "Data Source=DB1.sqlite"
                                     << "no Provider";
        QTest::newRow("empty") << "; nothing here"
                               << "no Provider";
        QTest::newRow("no data source") << "Provider=SQLite"
                                        << "no Data Source";
        QTest::newRow("no database") << "Provider=PostgreSQL;Host=h;User ID=u"
                                     << "no Database";
        QTest::newRow("bad port") << "Provider=PostgreSQL;Port=x;Database=d"
                                  << "not a port number";
        QTest::newRow("unknown provider") << "Provider=MySQL;Data Source=x"
                                          << "does not know";
        QTest::newRow("password") << "Provider=PostgreSQL;Database=d;Password=Tbilisi42"
                                  << "password file";
    }
    void refusals() {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        // The row's tag becomes the file name, so no row can find a file left by another, and the
        // missing file is really missing.
        const QString name = QStringLiteral("refused/%1.udl").arg(QTest::currentDataTag());
        const QString file =
            content.isNull() ? dir.filePath(name) : write(name, udl(content).toUtf8());
        const QString error = test::errorOf([&] { db::readConnectionFile(file); });
        QVERIFY2(error.contains(expected), qPrintable(error));
        QVERIFY2(error.contains(QFileInfo(file).absoluteFilePath()), qPrintable(error));
        // Checked for each row, though it matters for the password row: the message may speak of
        // the password but must not repeat it.
        QVERIFY2(!error.contains(QStringLiteral("Tbilisi42")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(ConnectionFileTest)
#include "tst_connectionfile.moc"

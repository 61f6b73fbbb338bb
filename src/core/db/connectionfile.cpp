/*
 * Turns a connection file, a Key=Value line or a bare path into ConnectionSettings, and writes
 * settings back out as such a file. readConnectionFile decodes the bytes and passes the text to
 * parseConnectionString, which cuts each line into pairs, gathers the known keys and only then
 * judges them by provider. settingsForTarget chooses between that route and a plain SQLite file by
 * the ending of its argument. Nothing here opens a database or keeps state between calls; input
 * that cannot be used ends in a ConnectionFileError.
 */
#include "db/connectionfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace velmora::db {

namespace {

// Picks the encoding from the first bytes, marks before guesswork. The unmarked test looks at one
// character: "[" saved as UTF-16LE is the bytes 5B 00, which no ordinary UTF-8 text starts with.
QString decodeFileText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // UTF-16LE without a mark still shows itself by its zero high bytes.
    if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0)
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes);
    return QString::fromUtf8(bytes);
}

struct Pair {
    QString key;   // lower case
    QString value; // unquoted, trimmed
};

// Splits "A=1;B='x;y';C" at semicolons outside quotes.
QList<Pair> splitPairs(const QString& line, const QString& file) {
    QList<Pair> pairs;
    QString segment;
    QChar quote;
    auto flush = [&] {
        const QString s = segment.trimmed();
        segment.clear();
        if (s.isEmpty())
            return;
        // The first equals sign divides the entry, so a value may contain more of them; one at
        // position 0 means an empty key and is refused.
        const qsizetype eq = s.indexOf(u'=');
        if (eq <= 0)
            throw ConnectionFileError(
                QStringLiteral("%1: \"%2\" is not a Key=Value entry.").arg(file, s.left(40)));
        QString value = s.mid(eq + 1).trimmed();
        // Only a matching outer pair is taken off, and the length test keeps a lone quote from
        // counting as both ends. Spaces inside the quotes survive, as trimming came before.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        pairs.append({s.left(eq).trimmed().toLower(), value});
    };
    for (QChar c : line) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            flush();
            continue;
        }
        // Quotes go into the segment too, since flush() needs them to recognise a quoted value:
        // B='x;y' arrives there whole and yields b with x;y.
        segment.append(c);
    }
    flush();
    return pairs;
}

bool isAccessSource(const QString& source) {
    const QString s = source.trimmed().toLower();
    return s.endsWith(u".mdb") || s.endsWith(u".accdb");
}

// Quotes a value that splitPairs() would otherwise cut or strip: a;b becomes "a;b", and if such a
// value holds a double quote it gets single ones.
QString quoteIfNeeded(const QString& value) {
    if (!value.contains(u';') && !value.startsWith(u'"') && !value.startsWith(u'\''))
        return value;
    return value.contains(u'"') ? u'\'' + value + u'\'' : u'"' + value + u'"';
}

} // namespace

QString ConnectionSettings::describe() const {
    if (engine == Engine::SQLite)
        return QStringLiteral("SQLite database %1").arg(QDir::toNativeSeparators(sqlitePath));
    return QStringLiteral("PostgreSQL database \"%1\" on %2:%3 as \"%4\"")
        .arg(database, host.isEmpty() ? QStringLiteral("(local socket)") : host)
        .arg(port)
        .arg(user);
}

// sourceFile stays empty, which is how messages tell a plain path from one named in a file. The
// path is made absolute, so a later change of working directory does not move it.
ConnectionSettings ConnectionSettings::sqlite(const QString& path) {
    ConnectionSettings s;
    s.engine = Engine::SQLite;
    s.sqlitePath = QFileInfo(path).absoluteFilePath();
    return s;
}

ConnectionSettings parseConnectionString(const QString& text, const QString& file,
                                         const QString& baseDir) {
    // Collected over all lines before the provider is judged, so the order of keys does not matter
    // and a repeated key takes its last value.
    QString provider, source, host, port, database, user;
    bool hasProvider = false;
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'['))
            continue;
        for (const Pair& p : splitPairs(line, file)) {
            if (p.key == u"provider") {
                provider = p.value;
                hasProvider = true;
            } else if (p.key == u"data source") {
                source = p.value;
            } else if (p.key == u"host" || p.key == u"server") {
                host = p.value;
            } else if (p.key == u"port") {
                port = p.value;
            } else if (p.key == u"database" || p.key == u"initial catalog") {
                database = p.value;
            } else if (p.key == u"user id" || p.key == u"user" || p.key == u"uid") {
                user = p.value;
            } else if (p.key == u"password" || p.key == u"pwd") {
                throw ConnectionFileError(
                    QStringLiteral("%1 contains a password. Velmora does not read passwords from "
                                   "the connection file: remove the entry and put the password "
                                   "in the PostgreSQL password file (~/.pgpass).")
                        .arg(file));
            }
            // Other OLE DB keys (Persist Security Info, Mode, ...) mean nothing here.
        }
    }

    // This comes before the missing-provider check so that a line with just Data Source=DB1.mdb is
    // told about Access rather than about a Provider entry.
    const QString lowerProvider = provider.toLower();
    if (lowerProvider.startsWith(u"microsoft.jet") || lowerProvider.startsWith(u"microsoft.ace") ||
        isAccessSource(source))
        throw ConnectionFileError(
            QStringLiteral("%1 names a Microsoft Access database (%2), which Velmora cannot open. "
                           "Name a SQLite file or a PostgreSQL server instead, for example "
                           "\"Provider=SQLite;Data Source=DB1.sqlite\".")
                .arg(file, isAccessSource(source) ? QStringLiteral("Data Source=") + source
                                                  : QStringLiteral("Provider=") + provider));
    if (!hasProvider || provider.isEmpty())
        throw ConnectionFileError(
            QStringLiteral("%1 has no Provider entry; write Provider=SQLite or "
                           "Provider=PostgreSQL.")
                .arg(file));

    ConnectionSettings s;
    s.sourceFile = file;
    if (lowerProvider == u"sqlite") {
        if (source.isEmpty())
            throw ConnectionFileError(
                QStringLiteral("%1 has no Data Source entry naming the SQLite database file.")
                    .arg(file));
        s.engine = Engine::SQLite;
        // A relative source counts from baseDir: ../data/DB1.sqlite with /srv/app gives
        // /srv/data/DB1.sqlite. An absolute one ignores baseDir.
        s.sqlitePath = QDir::cleanPath(QDir(baseDir).absoluteFilePath(source));
        return s;
    }
    if (lowerProvider == u"postgresql") {
        if (database.isEmpty())
            throw ConnectionFileError(
                QStringLiteral("%1 has no Database entry naming the PostgreSQL database.")
                    .arg(file));
        s.engine = Engine::PostgreSQL;
        s.host = host;
        s.database = database;
        s.user = user;
        // Without a Port entry the default of 5432 from ConnectionSettings stands. Text that is no
        // number fails through ok, and 0 or 70000 through the range.
        if (!port.isEmpty()) {
            bool ok = false;
            s.port = port.toInt(&ok);
            if (!ok || s.port <= 0 || s.port > 65535)
                throw ConnectionFileError(
                    QStringLiteral("%1: Port \"%2\" is not a port number.").arg(file, port));
        }
        return s;
    }
    throw ConnectionFileError(
        QStringLiteral("%1 names the provider \"%2\", which Velmora does not know; write "
                       "Provider=SQLite or Provider=PostgreSQL.")
            .arg(file, provider));
}

ConnectionSettings readConnectionFile(const QString& path) {
    const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    QFile f(path);
    if (!f.exists())
        throw ConnectionFileError(QStringLiteral("Connection file %1 not found.").arg(file));
    if (!f.open(QIODevice::ReadOnly))
        throw ConnectionFileError(
            QStringLiteral("Connection file %1 cannot be read: %2.").arg(file, f.errorString()));
    // Relative paths count from the connection file's own folder, not from the working directory
    // of the program.
    return parseConnectionString(decodeFileText(f.readAll()), file, QFileInfo(path).absolutePath());
}

QByteArray connectionFileText(const ConnectionSettings& s, const QString& baseDir) {
    QString line;
    if (s.engine == Engine::SQLite) {
        QString source = QDir(baseDir).relativeFilePath(s.sqlitePath);
        // A file below baseDir is written relative, so folder and file can move together:
        // /srv/app/db/a.sqlite from /srv/app becomes db/a.sqlite. One outside would start with ../
        // and is written with its full path.
        if (source.startsWith(QStringLiteral("../")))
            source = s.sqlitePath;
        line = QStringLiteral("Provider=SQLite;Data Source=") + quoteIfNeeded(source);
    } else {
        line = QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                   .arg(quoteIfNeeded(s.host))
                   .arg(s.port)
                   .arg(quoteIfNeeded(s.database), quoteIfNeeded(s.user));
    }
    return QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n%1"
                          "\r\n")
        .arg(line)
        .toUtf8();
}

// The ending alone decides, and a plain path is not checked for existence here; Db::open does
// that.
ConnectionSettings settingsForTarget(const QString& target) {
    if (target.endsWith(QStringLiteral(".udl"), Qt::CaseInsensitive))
        return readConnectionFile(target);
    if (isAccessSource(target))
        throw ConnectionFileError(
            QStringLiteral("%1 is a Microsoft Access database, which Velmora cannot open.")
                .arg(target));
    return ConnectionSettings::sqlite(target);
}

} // namespace velmora::db

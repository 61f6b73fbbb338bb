/*
 * Turns a failed statement or connection attempt, as Qt reports it, into one of a few outcomes the
 * program can react to, and supplies the Georgian texts that tell of them. Classification tries
 * the engine's own error code first and falls back on the wording where the code does not settle
 * the matter. A helper trims the database's message, which the text for a failed statement then
 * embeds. Nothing here keeps state between calls.
 */
#include "db/failure.h"

namespace velmora::db {

namespace {

// libpq's words when the server is gone or cannot be reached; the SQLSTATE is not always
// there (a closed socket has none).
bool soundsLikeLostConnection(const QString& text) {
    // Written in lower case because the text is lowered before the search; a phrase with a capital
    // letter would never match.
    static const char* const phrases[] = {
        "server closed the connection",
        "no connection to the server",
        "terminating connection",
        "could not connect",
        "connection refused",
        "could not send data",
        "could not receive data",
        "lost synchronization",
        "ssl connection has been closed",
        "timeout expired",
        "is the server running",
        "the database system is shutting down",
        "the database system is starting up",
        "connection to server",
    };
    const QString lower = text.toLower();
    for (const char* phrase : phrases)
        if (lower.contains(QLatin1String(phrase)))
            return true;
    return false;
}

} // namespace

Failure classify(Engine engine, const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    const QString text = error.databaseText() + u' ' + error.driverText();
    if (engine == Engine::SQLite) {
        // The primary result code sits in the low byte of an extended one.
        switch (code.toInt() & 0xff) {
        // Extended codes arrive here too: 517 is 2 * 256 + 5, so the mask leaves 5.
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            return Failure::LockTimeout;
        case 8: // SQLITE_READONLY
            return Failure::ReadOnly;
        default:
            break;
        }
        // A missing or non-numeric code becomes 0 in toInt() and matches no case above, so the
        // wording decides.
        if (text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive))
            return Failure::LockTimeout;
        if (text.contains(QLatin1String("readonly database"), Qt::CaseInsensitive))
            return Failure::ReadOnly;
        return Failure::Other;
    }
    // SQLSTATE class 08 (connection exception), 57P01..57P03 (the server shut down or
    // terminated the session, or cannot take connections yet).
    if (code.startsWith(QLatin1String("08")) || code == u"57P01" || code == u"57P02" ||
        code == u"57P03")
        return Failure::ConnectionLost;
    if (code == u"55P03" || code == u"40P01") // lock_not_available, deadlock_detected
        return Failure::LockTimeout;
    if (code == u"25006") // read_only_sql_transaction
        return Failure::ReadOnly;
    // An SQLSTATE on a statement error outranks the wording: a constraint failure that quotes a
    // value like "connection refused" stays Other.
    if (error.type() == QSqlError::ConnectionError || code.isEmpty())
        if (soundsLikeLostConnection(text))
            return Failure::ConnectionLost;
    return Failure::Other;
}

QString databaseWords(const QSqlError& error) {
    QString words = error.databaseText().section(u'\n', 0, 0).trimmed();
    for (const char* prefix : {"ERROR:", "FATAL:", "PANIC:"})
        if (words.startsWith(QLatin1String(prefix)))
            words = words.mid(qsizetype(qstrlen(prefix))).trimmed();
    // Errors raised by the driver itself may come without any database text.
    if (words.isEmpty())
        words = error.driverText().trimmed();
    return words;
}

namespace messages {

QString connectionLost() {
    return QStringLiteral("მონაცემთა ბაზის სერვერთან კავშირი არ არის. სცადეთ ცოტა ხანში.");
}
QString commitUncertain() {
    return QStringLiteral(
        "მონაცემთა ბაზასთან კავშირი შენახვისას გაწყდა: შეამოწმეთ, შეინახა თუ არა ცვლილება.");
}
QString lockTimeout() {
    return QStringLiteral("მონაცემთა ბაზა დაკავებულია. სცადეთ ხელახლა ცოტა ხანში.");
}
QString readOnly() {
    return QStringLiteral(
        "მონაცემთა ბაზა მხოლოდ წასაკითხადაა ხელმისაწვდომი: ცვლილება არ შეინახება.");
}
QString fileGone() {
    return QStringLiteral("მონაცემთა ბაზის ფაილი აღარ არსებობს: ცვლილება არ შეინახება.");
}
QString failed(const QSqlError& error) {
    return QStringLiteral("მონაცემთა ბაზის შეცდომა: %1").arg(databaseWords(error));
}

} // namespace messages

} // namespace velmora::db

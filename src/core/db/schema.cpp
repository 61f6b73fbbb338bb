/*
 * Keeps the restaurant's tables and indexes as data and checks, creates or upgrades a database
 * against them. The checks compare tables() and indexes() with the engine's own catalogue, and
 * createSchema() builds its statements from the same two lists, so a change there reaches them
 * all. createSchema() accepts only a database with none of the tables, upgradeSchema() only one
 * whose tables and columns are all present, and requireSchema() changes nothing and throws. Both
 * writers work in one transaction and call recheckChangeCounter() after its commit. The text sizes
 * in tables() also serve as the limits for input.
 */
#include "db/schema.h"

#include "db/changes.h"
#include "db/query.h"
#include "db/requestkeys.h"
#include "db/transaction.h"
#include "devices.h"

namespace velmora::db {

namespace {

Column autoId() {
    return {QStringLiteral("ID"), ColumnType::AutoNumber};
}
Column lng(const char* name) {
    return {QString::fromLatin1(name), ColumnType::Long};
}
Column dbl(const char* name) {
    return {QString::fromLatin1(name), ColumnType::Double};
}
Column money(const char* name) {
    return {QString::fromLatin1(name), ColumnType::Currency};
}
Column text(const char* name, int size) {
    return {QString::fromLatin1(name), ColumnType::Text, size};
}
Column when(const char* name) {
    return {QString::fromLatin1(name), ColumnType::DateTime};
}

// How the engine spells an unquoted identifier in its catalogue.
QString catalogName(const Db& db, const QString& name) {
    // Table names are created unquoted, so PostgreSQL lists "Shekvetebi" as "shekvetebi", while
    // SQLite lists it as it was written.
    return db.engine() == Engine::PostgreSQL ? name.toLower() : name;
}

// On PostgreSQL the name is already folded, and one that differs in case belongs to another,
// quoted identifier. SQLite treats names that differ only in case as the same, so its list is
// searched without case.
Qt::CaseSensitivity catalogCase(const Db& db) {
    return db.engine() == Engine::PostgreSQL ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

QStringList catalogTables(Db& db) {
    Query q(db, db.engine() == Engine::PostgreSQL
                    ? QStringLiteral("SELECT table_name FROM information_schema.tables "
                                     "WHERE table_schema = current_schema()")
                    : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    QStringList names;
    // exec() already stands on the first row, so the name is read before next() is called; an
    // empty result ends the loop at once.
    for (q.exec(); q.hasRow(); q.next())
        names << q.text(0);
    return names;
}

QStringList catalogColumns(Db& db, const QString& table) {
    Query q(db, db.engine() == Engine::PostgreSQL
                    ? QStringLiteral("SELECT column_name FROM information_schema.columns "
                                     "WHERE table_schema = current_schema() AND table_name = :t")
                    : QStringLiteral("SELECT name FROM pragma_table_info(:t)"));
    q.bindText(QStringLiteral("t"), catalogName(db, table));
    QStringList names;
    for (q.exec(); q.hasRow(); q.next())
        names << q.text(0);
    return names;
}

// The name is the only link between an entry of indexes() and the database: "Tarigi, USERNUM" on
// Shekvetebi becomes "tarigi,usernum" and then ix_shekvetebi_tarigi_usernum. PostgreSQL cuts
// identifiers at 63 bytes, and a cut name would be reported absent at every check; the longest one
// now has 55.
QString indexName(const Index& i) {
    QString columns = i.columns.toLower();
    columns.remove(u' ').replace(u',', u'_');
    return QStringLiteral("ix_%1_%2").arg(i.table.toLower(), columns);
}

// Lowered to match indexName(), which gives lower case only. Indexes the engine made for itself
// are listed too and do no harm, as only names from indexes() are looked up.
QStringList catalogIndexes(Db& db) {
    Query q(db, db.engine() == Engine::PostgreSQL
                    ? QStringLiteral("SELECT indexname FROM pg_indexes "
                                     "WHERE schemaname = current_schema()")
                    : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    QStringList names;
    for (q.exec(); q.hasRow(); q.next())
        names << q.text(0).toLower();
    return names;
}

// The indexes of indexes() that the database lacks.
std::vector<Index> absentIndexes(Db& db) {
    // The catalogue is read once for the whole list. Only names are compared: an index on the same
    // columns under another name still counts as absent.
    const QStringList present = catalogIndexes(db);
    std::vector<Index> absent;
    for (const Index& i : indexes())
        if (!present.contains(indexName(i)))
            absent.push_back(i);
    return absent;
}

// An index as missingIndexes() names it: "Shekvetebi(Tarigi, USERNUM)".
QString described(const Index& i) {
    return QStringLiteral("%1(%2)").arg(i.table, i.columns);
}

// The columns go into the statement as they stand in the entry. IF NOT EXISTS matters to
// upgradeSchema(), which lists the absent indexes before its transaction begins: one made by
// another process meanwhile is not an error.
void createIndex(Db& db, const Index& i) {
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                   .arg(indexName(i), i.table, i.columns));
}

} // namespace

// The order here is the order of creation and of reports. A column added to this list is missing
// from every database made before, and upgradeSchema() refuses such a database instead of adding
// the column.
const std::vector<Table>& tables() {
    static const std::vector<Table> all = {
        {QStringLiteral("Shekvetebi"),
         {autoId(), lng("Kerdzi_N"), text("Kerdzi_DAS", 50), dbl("AFASI"), dbl("GFASI"),
          dbl("Raodenoba"), text("OFFICIANT", 50), when("Tarigi"), lng("STATUSI"),
          when("Starttime"), when("endtime"), lng("povari"), lng("TableNum"), dbl("momsaxureoba"),
          lng("USERNUM")}},
        {QStringLiteral("busytable"),
         {autoId(), lng("Busy"), text("OFICIANT", 50), lng("TableNum"), lng("USERNUM"),
          money("GadaxdiliTanxa")}},
        {QStringLiteral("Parametres"),
         {autoId(), lng("Tables"), lng("inctb"), dbl("momsaxureoba"), text("dawesebuleba", 50),
          text("COMMAND", 255), text("ANSWER", 255)}},
        {QStringLiteral("kerdzebi"),
         {autoId(), text("Dasaxeleba", 50), dbl("asagebi"), dbl("gasayidi"), text("tipi", 50),
          text("Field1", 50), dbl("raodenoba"), text("momwodebeli", 50), lng("prioriteti")}},
        {QStringLiteral("OFICIANTI"), {autoId(), text("Oficianti", 255), text("mdgomareoba", 50)}},
        {QStringLiteral("migeba"),
         {autoId(), lng("ID_DAS"), text("Dasaxeleba", 50), dbl("asagebi"), dbl("gasayidi"),
          dbl("raodenoba"), text("tipi", 50), text("momwSN", 50), text("momwFN", 50),
          text("sab_n", 50), when("tarigi")}},
        {QStringLiteral("nisiebi"),
         {autoId(), text("SN", 20), text("FN", 255), text("whois", 20), dbl("nisia"),
          dbl("shettanxa"), when("tarigi"), text("USERNUM", 20)}},
        {QStringLiteral("DELS"),
         {autoId(), lng("KERid"), dbl("RAODENOBA"), lng("MAGIDA"), lng("SHEKVETISN"),
          when("TARIGI"), text("RAQNA", 255), text("das", 255)}},
        {QStringLiteral("uplebebi"), {autoId(), text("ganyofileba", 100), text("povari", 100)}},
    };
    return all;
}

// Gives 0 both for a column that is not text and for a name that tables() does not have;
// overLength() takes 0 as no limit.
int textSize(const QString& table, const QString& column) {
    for (const Table& t : tables())
        if (t.name.compare(table, Qt::CaseInsensitive) == 0)
            for (const Column& c : t.columns)
                if (c.name.compare(column, Qt::CaseInsensitive) == 0)
                    return c.type == ColumnType::Text ? c.size : 0;
    return 0;
}

std::optional<QString> overLength(const QString& table, const QString& column, const QString& value,
                                  const QString& field) {
    const int limit = textSize(table, column);
    // Counted in code points, not in QString's UTF-16 units: twenty characters above U+FFFF have a
    // size() of 40 and still fit nisiebi.SN, whose limit is 20.
    if (limit <= 0 || value.toUcs4().size() <= limit)
        return std::nullopt;
    return QStringLiteral("%1 %2 სიმბოლოზე გრძელი ვერ იქნება.").arg(field).arg(limit);
}

void requireFits(const QString& table, const QString& column, const QString& value,
                 const QString& field) {
    if (const std::optional<QString> message = overLength(table, column, value, field))
        throw Error(*message);
}

// Changing an entry's columns changes its index name, so an upgrade creates the new index and
// leaves the old one in place.
const std::vector<Index>& indexes() {
    static const std::vector<Index> all = {
        {QStringLiteral("Shekvetebi"), QStringLiteral("USERNUM")},
        {QStringLiteral("Shekvetebi"), QStringLiteral("TableNum")},
        // The date with the order number: a period's order numbers from the index alone.
        {QStringLiteral("Shekvetebi"), QStringLiteral("Tarigi, USERNUM")},
        {QStringLiteral("Shekvetebi"), QStringLiteral("STATUSI")},
        // The kitchen's lines of a state: the cooks' and the waiters' lists walk only them.
        {QStringLiteral("Shekvetebi"), QStringLiteral("STATUSI, povari")},
        {QStringLiteral("Shekvetebi"), QStringLiteral("Kerdzi_N")},
        // The values a sales total groups by, with the date: a long period is summed from
        // the index alone, in the order of its groups.
        {QStringLiteral("Shekvetebi"),
         QStringLiteral("Raodenoba, AFASI, GFASI, momsaxureoba, Tarigi")},
        {QStringLiteral("busytable"), QStringLiteral("TableNum")},
        {QStringLiteral("kerdzebi"), QStringLiteral("tipi")},
        {QStringLiteral("kerdzebi"), QStringLiteral("Dasaxeleba")},
        {QStringLiteral("migeba"), QStringLiteral("tarigi")},
        {QStringLiteral("nisiebi"), QStringLiteral("USERNUM")},
        {QStringLiteral("nisiebi"), QStringLiteral("whois, tarigi")},
        // The ledger of one kind newest first, and its totals from the index alone.
        {QStringLiteral("nisiebi"), QStringLiteral("whois, ID")},
        {QStringLiteral("nisiebi"), QStringLiteral("whois, nisia, shettanxa")},
        {QStringLiteral("DELS"), QStringLiteral("TARIGI")},
        {QStringLiteral("uplebebi"), QStringLiteral("ganyofileba")},
        {QStringLiteral("uplebebi"), QStringLiteral("povari")},
    };
    return all;
}

// Names come back as tables() spells them, not as the catalogue does.
QStringList existingTables(Db& db) {
    const QStringList present = catalogTables(db);
    QStringList found;
    for (const Table& t : tables())
        if (present.contains(catalogName(db, t.name), catalogCase(db)))
            found << t.name;
    return found;
}

// Works for tables outside tables() too, such as those of the request keys. The catalogue is read
// again at each call, so loops over many tables take the list once instead.
bool tableExists(Db& db, const QString& name) {
    return catalogTables(db).contains(catalogName(db, name), catalogCase(db));
}

// Also false when the table itself is missing, since its column list is then empty.
bool columnExists(Db& db, const QString& table, const QString& column) {
    return catalogColumns(db, table).contains(catalogName(db, column), catalogCase(db));
}

// Entries read "table" or "table.column". Only names are compared: a column of another type or
// size passes, and extra tables and columns are ignored.
QStringList missingSchemaParts(Db& db) {
    const QStringList present = catalogTables(db);
    QStringList missing;
    for (const Table& t : tables()) {
        if (!present.contains(catalogName(db, t.name), catalogCase(db))) {
            missing << t.name;
            // A missing table is one entry; its columns are not listed as well.
            continue;
        }
        const QStringList columns = catalogColumns(db, t.name);
        for (const Column& c : t.columns)
            if (!columns.contains(catalogName(db, c.name), catalogCase(db)))
                missing << t.name + u'.' + c.name;
    }
    return missing;
}

void createSchema(Db& db) {
    // Begun before the catalogue is read, so the check and the creation share one transaction.
    // Both engines take CREATE TABLE back on a rollback.
    Transaction tx(db);
    const QStringList existing = existingTables(db);
    // A single table of the list is enough to refuse, so a half-made database is not completed
    // here.
    if (!existing.isEmpty())
        throw DbError(QStringLiteral("The %1 already has the table(s) %2; nothing was changed.")
                          .arg(db.settings().describe(), existing.join(QStringLiteral(", "))));
    for (const Table& t : tables()) {
        QStringList defs;
        for (const Column& c : t.columns)
            defs << db.dialect().columnDefinition(c);
        db.execute(
            QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, defs.join(QStringLiteral(", "))));
    }
    for (const Index& i : indexes())
        createIndex(db, i);
    // Parametres starts with one row of zeros and empty texts, as an UPDATE would find nothing to
    // change in an empty table. The engine numbers the ID.
    Query(db, QStringLiteral("INSERT INTO Parametres (Tables, inctb, momsaxureoba, dawesebuleba, "
                             "COMMAND, ANSWER) VALUES (0, 0, 0, '', '', '')"))
        .exec();
    // These tables are not in tables(), so missingSchemaParts() does not report them; they are
    // created in the same transaction as the rest.
    ensureChangeCounter(db);
    ensureRequestKeys(db);
    devices::ensureTables(db);
    tx.commit();
    // Only after the commit, since until then the counter could still be rolled back.
    db.recheckChangeCounter();
}

// Kept apart from missingSchemaParts(), so that requireSchema() does not turn away a database that
// only lacks an index.
QStringList missingIndexes(Db& db) {
    QStringList missing;
    for (const Index& i : absentIndexes(db))
        missing << described(i);
    return missing;
}

// Returns what was added, in the order it was made; the list is empty when nothing was absent.
// Missing tables or columns are refused before the transaction begins.
QStringList upgradeSchema(Db& db) {
    const QStringList parts = missingSchemaParts(db);
    if (!parts.isEmpty())
        throw DbError(QStringLiteral("The %1 is not a complete Velmora database; missing: %2. "
                                     "Nothing was changed.")
                          .arg(db.settings().describe(), parts.join(QStringLiteral(", "))));
    const std::vector<Index> absent = absentIndexes(db);
    QStringList added;
    Transaction tx(db);
    for (const Index& i : absent) {
        createIndex(db, i);
        added << described(i);
    }
    // The ensure functions do not say whether they changed anything, so each part is looked for
    // first and named only when it was lacking.
    if (!hasChangeCounter(db)) {
        ensureChangeCounter(db);
        added << changeCounterName;
    }
    // Also true for an earlier version's velmora_requests without the column client or answer,
    // which then gets it here.
    if (!hasRequestKeys(db)) {
        ensureRequestKeys(db);
        added << requestKeysName;
    }
    if (!devices::hasTables(db)) {
        devices::ensureTables(db);
        added << devices::tablesName;
    }
    tx.commit();
    db.recheckChangeCounter();
    return added;
}

void requireSchema(Db& db) {
    const QStringList missing = missingSchemaParts(db);
    if (missing.isEmpty())
        return;
    const ConnectionSettings& s = db.settings();
    // The file named in the suggested command: sourceFile when it is set, sqlitePath otherwise.
    const QString target = s.sourceFile.isEmpty() ? s.sqlitePath : s.sourceFile;
    if (missing.size() == static_cast<qsizetype>(tables().size()))
        throw DbError(QStringLiteral("The %1 is empty: it has none of Velmora's tables. Create "
                                     "them with: velmora-db init %2")
                          .arg(s.describe(), target));
    throw DbError(QStringLiteral("The %1 is not a complete Velmora database; missing: %2. "
                                 "Check it with: velmora-db check %3")
                      .arg(s.describe(), missing.join(QStringLiteral(", ")), target));
}

} // namespace velmora::db

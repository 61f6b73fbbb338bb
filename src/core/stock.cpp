/*
 * Reads and changes the items of kerdzebi. The reads that return dishes build on selectDishes()
 * and turn rows into Dish values with readDish(). addDish() and updateDish() check the typed texts
 * first, then open a transaction, call lockNames(), test the name and write, in that order, so
 * that the name test still holds at the commit. adjust() instead works in the caller's
 * transaction, on a row held by lock().
 */
#include "stock.h"

#include "db/query.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "numbers.h"
#include "where.h"

namespace velmora::stock {

// The order of the columns is a contract with readDish(), which reads them by position: a column
// added or moved here must change there too. The text ends after the table name so that callers
// can append their own WHERE and ORDER BY.
QString selectDishes() {
    return QStringLiteral("SELECT ID, Dasaxeleba, asagebi, gasayidi, tipi, Field1, raodenoba, "
                          "momwodebeli, prioriteti FROM kerdzebi");
}

Dish readDish(const db::Query& q) {
    Dish d;
    d.id = q.integer(0);
    d.dasaxeleba = q.text(1);
    d.asagebi = q.number(2);
    d.gasayidi = q.number(3);
    d.tipi = q.text(4);
    d.field1 = q.text(5);
    d.raodenoba = q.number(6);
    d.momwodebeli = q.text(7);
    d.prioriteti = q.integer(8);
    return d;
}

// The same query as find() with the dialect's locking clause at its end. A value computed from the
// returned dish can be written back in the same transaction without losing another writer's
// change.
std::optional<Dish> lock(db::Transaction& tx, int id) {
    db::Query q(tx.db(),
                selectDishes() + QStringLiteral(" WHERE ID = :ID") + tx.db().dialect().forUpdate());
    q.bind(QStringLiteral("ID"), id).exec();
    if (!q.hasRow())
        return std::nullopt;
    return readDish(q);
}

std::vector<Dish> allByType(db::Db& db) {
    db::Query q(db, selectDishes() + QStringLiteral(" ORDER BY tipi, ID"));
    std::vector<Dish> rows;
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back(readDish(q));
    return rows;
}

std::optional<Dish> find(db::Db& db, int id) {
    db::Query q(db, selectDishes() + QStringLiteral(" WHERE ID = :ID"));
    q.bind(QStringLiteral("ID"), id).exec();
    if (!q.hasRow())
        return std::nullopt;
    return readDish(q);
}

std::vector<Dish> filter(db::Db& db, const QString& name, const QString& type, reports::Page page) {
    const db::Dialect& d = db.dialect();
    // The three parts go into one arg() call, which fills the markers in a single pass, so a
    // percent sign inside an inserted part is not taken for a marker. A page of after 40 and limit
    // 20 gives the first 20 matches with ID above 40.
    db::Query q(db, selectDishes() +
                        QStringLiteral(" WHERE %1 AND %2%3 ORDER BY ID")
                            .arg(d.textLike(QStringLiteral("Dasaxeleba"), QStringLiteral(":das")),
                                 d.textLike(QStringLiteral("tipi"), QStringLiteral(":tp")),
                                 page.after > 0 ? QStringLiteral(" AND ID > :after") : QString()) +
                        reports::limitSql(page));
    q.bindText(QStringLiteral("das"), name).bindText(QStringLiteral("tp"), type);
    // The placeholder is in the SQL only under this same condition, so the two tests must stay
    // alike.
    if (page.after > 0)
        q.bind(QStringLiteral("after"), page.after);
    std::vector<Dish> rows;
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back(readDish(q));
    return rows;
}

// Types have no table of their own here: one exists as long as some item carries it, and
// disappears from this list with its last item.
QStringList types(db::Db& db) {
    db::Query q(db, QStringLiteral("SELECT tipi FROM kerdzebi GROUP BY tipi ORDER BY tipi"));
    QStringList found;
    for (q.exec(); q.hasRow(); q.next())
        found << q.text(0);
    return found;
}

// An edited item passes its own key so that it does not collide with itself; a new one has no key
// yet and leaves `exceptId` at 0. The answer lasts only as long as other writers are kept out,
// hence lockNames() before the call when a write follows.
bool nameInUse(db::Db& db, const QString& name, int exceptId) {
    db::Query q(db, QStringLiteral("SELECT ID FROM kerdzebi WHERE LOWER(Dasaxeleba) = LOWER(:das) "
                                   "AND ID <> :ID"));
    q.bindText(QStringLiteral("das"), name).bind(QStringLiteral("ID"), exceptId).exec();
    return q.hasRow();
}

namespace {

// Turns the message for a text too long for its kerdzebi column into a refusal; `what` is the
// field's name as the user knows it.
void checkLength(const QString& column, const QString& value, const QString& what) {
    if (const std::optional<QString> message =
            db::overLength(QStringLiteral("kerdzebi"), column, value, what))
        throw Refused(*message);
}

// Two stations naming items at the same moment take turns, so that the name check holds until
// the write commits (SQLite's BEGIN IMMEDIATE already does this).
void lockNames(db::Db& db) {
    // A name not yet stored has no row of its own to lock, so the first row of Parametres stands
    // in for all names. PostgreSQL holds the lock until the transaction ends, so this must run
    // inside one. Saving the settings updates the same row and therefore waits for it too.
    if (db.engine() == db::Engine::PostgreSQL)
        db::Query(db, QStringLiteral("SELECT ID FROM Parametres ORDER BY ID LIMIT 1 FOR UPDATE"))
            .exec();
}

void checkNameAndType(const Dish& d) {
    checkLength(QStringLiteral("Dasaxeleba"), d.dasaxeleba, QStringLiteral("დასახელება"));
    checkLength(QStringLiteral("tipi"), d.tipi, QStringLiteral("ტიპი"));
}

} // namespace

int addDish(db::Db& db, const QString& name, const QString& type, const QString& price) {
    // Trimming only decides whether a field is blank; the name and type are stored as typed.
    if (name.trimmed().isEmpty() || type.trimmed().isEmpty() || price.trimmed().isEmpty())
        throw Refused(checkAllFields);
    Dish d;
    d.dasaxeleba = name;
    d.tipi = type;
    checkNameAndType(d);
    bool ok = false;
    // Parsed before the transaction opens, so a mistyped price is refused without making other
    // stations wait.
    d.gasayidi = numbers::parseTyped(price, &ok);
    if (!ok)
        throw Refused(QStringLiteral("'%1' არ არის რიცხვი.").arg(price));
    db::Transaction tx(db);
    lockNames(db);
    if (nameInUse(db, name))
        throw Refused(nameTaken);
    db::Query q(db, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, tipi, gasayidi, momwodebeli) "
                                   "VALUES (:N, :T, :P, :M) RETURNING ID"));
    q.bindText(QStringLiteral("N"), d.dasaxeleba)
        .bindText(QStringLiteral("T"), d.tipi)
        .bind(QStringLiteral("P"), d.gasayidi)
        .bindText(QStringLiteral("M"), withoutSupplier)
        .exec();
    // The key comes from the INSERT's RETURNING row, so it is read before finish() ends the query,
    // and the query is ended before the commit.
    const int id = q.integer(0);
    q.finish();
    tx.commit();
    return id;
}

void updateDish(db::Db& db, const Dish& dish) {
    if (dish.dasaxeleba.trimmed().isEmpty())
        throw Refused(checkAllFields);
    checkNameAndType(dish);
    db::Transaction tx(db);
    lockNames(db);
    // Leaves out the item's own row; otherwise saving an edit that keeps the name would be refused
    // as a duplicate.
    if (nameInUse(db, dish.dasaxeleba, dish.id))
        throw Refused(nameTaken);
    db::Query(db, QStringLiteral("UPDATE kerdzebi SET Dasaxeleba = :N, tipi = :T, gasayidi = :P, "
                                 "prioriteti = :R WHERE ID = :ID"))
        .bindText(QStringLiteral("N"), dish.dasaxeleba)
        .bindText(QStringLiteral("T"), dish.tipi)
        .bind(QStringLiteral("P"), dish.gasayidi)
        .bind(QStringLiteral("R"), dish.prioriteti)
        .bind(QStringLiteral("ID"), dish.id)
        .exec();
    tx.commit();
}

// Reads the stock under the row lock and writes the sum back, so two adjustments of one dish
// follow each other and neither is lost. The commit is the caller's. With 0.1 in stock and a delta
// of 0.2 the decimal sum is 0.3, where adding doubles would give 0.30000000000000004.
bool adjust(db::Transaction& tx, int id, double delta) {
    const std::optional<Dish> dish = lock(tx, id);
    if (!dish)
        return false;
    // The new stock is the exact decimal sum, not a sum of doubles in SQL.
    db::Query(tx.db(), QStringLiteral("UPDATE kerdzebi SET raodenoba = :R WHERE ID = :ID"))
        .bind(QStringLiteral("R"), numbers::plus(dish->raodenoba, delta))
        .bind(QStringLiteral("ID"), id)
        .exec();
    return true;
}

} // namespace velmora::stock

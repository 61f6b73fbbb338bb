/*
 * Marks dishes for the kitchen, lists the order lines that cooks and waiters see, and moves those
 * lines between the states of STATUSI. One LIKE rule serves both ends: it decides whether a dish
 * type goes to the kitchen at all, and it joins a line to the departments whose cook should see
 * it. State changes pass through one guarded UPDATE that names the states it may start from.
 * Nothing is held in memory between calls, so a station learns of another's change by reading
 * again.
 */
#include "kitchen.h"

#include "db/query.h"
#include "db/transaction.h"

namespace velmora::kitchen {

QString routes(const db::Dialect& dialect, const QString& department, const QString& type) {
    // The type stands in the pattern position: a type "BAR%" is taken by a department named "bar
    // 2", while a "%" inside a department's name is plain text.
    return dialect.textLike(department, type);
}

int gagzavnapovartan(db::Db& db, const QString& tipi) {
    db::Query q(db,
                QStringLiteral("SELECT COUNT(*) FROM uplebebi WHERE ") +
                    routes(db.dialect(), QStringLiteral("ganyofileba"), QStringLiteral(":GAN")));
    q.bindText(QStringLiteral("GAN"), tipi).exec();
    // COUNT(*) gives a row even when nothing matches, so column 0 is read without asking hasRow.
    // Three matching departments still give 1.
    return q.integer(0) > 0 ? 1 : 0;
}

std::vector<orders::OrderLine> takenLinesOfWaiter(db::Db& db, const QString& waiter) {
    // The waiter is compared with "=", so "%" in a name is no wildcard here, unlike in
    // waiterLines. ID settles the order of equal end times.
    db::Query q(db, orders::selectLines() +
                        QStringLiteral(" WHERE STATUSI = 2 AND OFFICIANT = :OF AND povari = 1 "
                                       "ORDER BY endtime, ID"));
    q.bindText(QStringLiteral("OF"), waiter);
    return orders::readLines(q);
}

QStringList cooks(db::Db& db) {
    db::Query q(db, QStringLiteral("SELECT povari FROM uplebebi GROUP BY povari ORDER BY povari"));
    QStringList names;
    // After exec the query already stands on its first row, so the body reads before next is
    // called; an empty result skips it.
    for (q.exec(); q.hasRow(); q.next())
        names << q.text(0);
    return names;
}

QStringList departments(db::Db& db, const QString& cook) {
    // Nothing is grouped here: a department named in two matching rows is returned twice.
    db::Query q(db, QStringLiteral("SELECT ganyofileba FROM uplebebi WHERE ") +
                        db.dialect().textLike(QStringLiteral("povari"), QStringLiteral(":POV")) +
                        QStringLiteral(" ORDER BY ID"));
    q.bindText(QStringLiteral("POV"), cook);
    QStringList found;
    for (q.exec(); q.hasRow(); q.next())
        found << q.text(0);
    return found;
}

namespace {

std::vector<KitchenLine> kitchenLines(db::Db& db, const QString& statusCondition,
                                      const QString& cook, const QString& type) {
    const db::Dialect& d = db.dialect();
    // Columns are read by position, counted from 0: UPOVARI is 15 and tipi 16, so a column added
    // before them shifts both indexes below. `statusCondition` becomes SQL as it stands and must
    // come from the code, while the cook and the type are bound.
    db::Query q(
        db, QStringLiteral("SELECT s.ID, s.Kerdzi_N, s.Kerdzi_DAS, s.AFASI, s.GFASI, s.Raodenoba, "
                           "s.OFFICIANT, s.Tarigi, s.STATUSI, s.Starttime, s.endtime, s.povari, "
                           "s.TableNum, s.momsaxureoba, s.USERNUM, u.povari AS UPOVARI, k.tipi "
                           "FROM (Shekvetebi s LEFT JOIN kerdzebi k ON s.Kerdzi_N = k.ID) "
                           "LEFT JOIN uplebebi u ON %4 "
                           "WHERE %1 AND s.povari > 0 AND %2 AND %3 ORDER BY s.ID, u.ID")
                .arg(statusCondition, d.textLike(QStringLiteral("u.povari"), QStringLiteral(":UP")),
                     d.textLike(QStringLiteral("k.tipi"), QStringLiteral(":TP")),
                     routes(d, QStringLiteral("u.ganyofileba"), QStringLiteral("k.tipi"))));
    q.bindText(QStringLiteral("UP"), cook).bindText(QStringLiteral("TP"), type);
    std::vector<KitchenLine> rows;
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back({orders::readLine(q), q.text(15), q.text(16)});
    return rows;
}

// Moves a line to `status` when it stands in one of the states `from`, in one guarded
// statement, so that two stations acting on the same line cannot both move it. Whether
// it moved.
bool setStatus(db::Db& db, int lineId, std::initializer_list<int> from, int status,
               const char* timeColumn = nullptr) {
    // `from` must name at least one state, because an empty list would leave "IN ()", which
    // standard SQL does not allow.
    QStringList states;
    for (const int s : from)
        states << QString::number(s);
    QString assignments = QStringLiteral("STATUSI = :S");
    if (timeColumn)
        assignments += QStringLiteral(", %1 = :T").arg(QString::fromLatin1(timeColumn));
    return db::transact(db, [&](db::Transaction& tx) {
        db::Query q(tx.db(), QStringLiteral("UPDATE Shekvetebi SET %1 WHERE ID = :ID AND "
                                            "STATUSI IN (%2)")
                                 .arg(assignments, states.join(u',')));
        q.bind(QStringLiteral("S"), status).bind(QStringLiteral("ID"), lineId);
        // :T is in the statement only when a time column was given, so it is bound under the same
        // condition. The time is this computer's clock.
        if (timeColumn)
            q.bindDateTime(QStringLiteral("T"), QDateTime::currentDateTime());
        q.exec();
        return q.numRowsAffected() > 0;
    });
}

} // namespace

std::vector<KitchenLine> queue(db::Db& db, const QString& cook, const QString& type) {
    return kitchenLines(db, QStringLiteral("s.STATUSI = 1"), cook, type);
}

std::vector<KitchenLine> workList(db::Db& db, const QString& cook, const QString& type) {
    // The brackets matter: the condition is followed by AND, which binds tighter than OR, so
    // without them lines in state 2 would escape the other filters.
    return kitchenLines(db, QStringLiteral("(s.STATUSI = 2 OR s.STATUSI = 3)"), cook, type);
}

bool take(db::Db& db, int lineId) {
    return setStatus(db, lineId, {queued}, taken, "Starttime");
}
bool start(db::Db& db, int lineId) {
    // `started` is also a source state, so starting a line twice is accepted. No time is written.
    return setStatus(db, lineId, {taken, started}, started);
}
bool finish(db::Db& db, int lineId) {
    // A taken line may be finished without having been started.
    return setStatus(db, lineId, {taken, started}, finished, "endtime");
}
bool markByWaiter(db::Db& db, int lineId) {
    // A started line can no longer be marked. Once marked, the line is out of reach of take, start
    // and finish, since none of them accepts -5.
    return setStatus(db, lineId, {queued, taken, markedByWaiter}, markedByWaiter);
}

std::vector<orders::OrderLine> waiterLines(db::Db& db, const QString& waiter,
                                           const QString& table) {
    const db::Dialect& d = db.dialect();
    // A started line (3) is not listed. The descending order puts 2 before 1 before -5, and the
    // table number is matched as text, so "%" stands for any table.
    db::Query q(db, orders::selectLines() +
                        QStringLiteral(" WHERE ((STATUSI >= 1 AND STATUSI <= 2) OR STATUSI = -5) "
                                       "AND %1 AND %2 AND povari > 0 ORDER BY STATUSI DESC, ID")
                            .arg(d.textLike(QStringLiteral("OFFICIANT"), QStringLiteral(":OP")),
                                 d.intLike(QStringLiteral("TableNum"), QStringLiteral(":TB"))));
    q.bindText(QStringLiteral("OP"), waiter).bindText(QStringLiteral("TB"), table);
    return orders::readLines(q);
}

} // namespace velmora::kitchen

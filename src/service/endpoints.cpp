#include "endpoints.h"

#include "db/transaction.h"
#include "desk.h"
#include "idempotency.h"
#include "kitchen.h"
#include "orders.h"
#include "requestmembers.h"
#include "settings.h"
#include "stock.h"
#include "waiters.h"

namespace velmora::service::endpoints {

namespace {

// Elements of one POST "/shekveta": a room's devices place a few lines at a time; a larger
// body is refused before anything is written.
constexpr std::size_t maxLinesPerRequest = 200;

// The waiters as an HTML table (at most 20 rows), the body of "/ofi" when it gives no JSON.
QByteArray waiterTable(const std::vector<waiters::Waiter>& all) {
    QByteArray html =
        "<table border=\"1\"><tr><th>ID</th><th>Oficianti</th><th>mdgomareoba</th></tr>";
    const std::size_t shown = std::min<std::size_t>(all.size(), 20);
    for (std::size_t i = 0; i < shown; ++i)
        html += "<tr><td>" + QByteArray::number(all[i].id) + "</td><td>" +
                htmlEscape(all[i].oficianti) + "</td><td>" + htmlEscape(all[i].mdgomareoba) +
                "</td></tr>";
    return html + "</table>";
}

// An order line as the order listings write it.
void addLine(json::Rows& rows, const orders::OrderLine& l) {
    rows.row()
        .text("ID", QString::number(l.id))
        .integer("User", l.usernum)
        .integer("Table", l.tableNum)
        .integer("Kerdzi_N", l.kerdziN)
        .text("Kerdzi_DAS", l.kerdziDas)
        .number("AFASI", l.afasi)
        .number("GFASI", l.gfasi)
        .number("Raodenoba", l.raodenoba)
        .text("OFFICIANT", l.officiant)
        .date("Tarigi", l.tarigi)
        .integer("STATUSI", l.statusi)
        .date("Starttime", l.starttime)
        .date("endtime", l.endtime)
        .integer("povari", l.povari)
        .number("momsaxureoba", l.momsaxureoba);
}

void sendOrder(Exchange& x, db::Db& db, int usernum) {
    const std::vector<orders::OrderLine> lines = orders::orderLines(db, usernum);
    json::Rows rows(qsizetype(lines.size()) * 2);
    for (const orders::OrderLine& line : lines)
        addLine(rows, line);
    x.sendJson(rows);
}

// What a table-state change came to.
struct TableChange {
    bool located = false;
    std::optional<QString> status;
    int number = 0; // the order number answered as "USER"
};

// The table-state change of a PUT "/busytable" in `tx`. A paired phone opens tables only in
// its waiter's name and frees only tables it may serve (Refused otherwise, nothing written).
TableChange changeTable(db::Transaction& tx, const Client& client, const json::Value& request,
                        std::optional<int> table) {
    TableChange c;
    requireWaiter(client);
    const std::optional<orders::TableState> row =
        table ? orders::lockTable(tx, *table) : std::nullopt;
    if (!row)
        return c;
    c.located = true;
    const int busy = members::integer(request, "busy");
    if (busy == 1)
        mayOpenTableAs(client, members::text(request, "oficiant"));
    else
        mayServeTable(tx.db(), client, row->oficiant);
    c.number = -1;
    // A number is used up even when the table already has the state asked for, or when
    // writing the table row fails: the counter commits either way.
    if (busy == 1)
        c.number = orders::allocateOrderNumber(tx);
    if (busy == row->busy) {
        c.status = QStringLiteral("ERROR");
        return c;
    }
    db::Savepoint part(tx);
    try {
        orders::setTableState(tx, row->id, busy, c.number, members::text(request, "oficiant"));
        part.release();
        c.status = QStringLiteral("OK");
    } catch (const db::Unavailable&) {
        throw; // the database's trouble, not the table row's
    } catch (const Error& e) {
        part.rollback();
        c.status = e.message();
    }
    return c;
}

void sendTableChange(Exchange& x, const json::Value& request, const TableChange& change) {
    json::Rows rows;
    rows.row().members(request);
    if (change.status)
        rows.text("status", *change.status);
    rows.boolean("locate", change.located);
    rows.integer("USER", change.number);
    x.sendJson(rows);
}

void changeTableState(Exchange& x) {
    std::optional<QString> key;
    if (!idempotency::readKey(x, key))
        return;
    const json::Value request = members::parse(x.request.body);
    if (!request.is_object())
        throw Error(QStringLiteral("მოთხოვნის შიგთავსი JSON ობიექტი არ არის."));

    // Only an integer names a table.
    const std::optional<int> table = members::toInteger(members::text(request, "table"));
    if (key)
        return idempotency::once(x, *key, [&](db::Transaction& tx) {
            sendTableChange(x, request, changeTable(tx, x.client, request, table));
        });
    const TableChange change = x.writing([&](db::Db& db) {
        return db::transact(db,
                            [&](db::Transaction& tx) {
                                return changeTable(tx, x.client, request, table);
                            });
    });
    sendTableChange(x, request, change);
}

// One element of a POST "/shekveta", its members read as placing the line needs them.
class SentLine : public desk::DeviceLine {
public:
    explicit SentLine(const json::Value& element) : element_(element) {}
    int dish() const override { return members::integer(element_, "kerdzi_n"); }
    int resent() const override {
        return members::has(element_, "ID") ? members::integer(element_, "ID") : 0;
    }
    double quantity() const override { return members::decimal(element_, "raodenoba"); }

private:
    const json::Value& element_;
};

// Refuses a paired phone's line on an occupied table it may not serve.
void mayPlaceOn(db::Db& db, const Client& client, int table) {
    if (!client.paired())
        return;
    const orders::TableState row = orders::findTable(db, table);
    if (orders::occupied(row.busy))
        mayServeTable(db, client, row.oficiant);
}

// Places one element of a POST "/shekveta" in `tx`; returns the order number when the element
// reached an occupied table and an existing dish.
std::optional<int> placeLineIn(db::Transaction& tx, const Client& client,
                               const json::Value& element, int table) {
    mayPlaceOn(tx.db(), client, table);
    return desk::addDeviceLine(tx, table, SentLine(element));
}

// The table an element names: only an integer does.
std::optional<int> tableOf(const json::Value& element) {
    return members::toInteger(members::text(element, "table"));
}

// Places one element in a transaction of its own.
std::optional<int> placeLine(db::Db& db, const Client& client, const json::Value& element) {
    const std::optional<int> table = tableOf(element);
    if (!table)
        return std::nullopt;
    return db::transact(db, [&](db::Transaction& tx) {
        return placeLineIn(tx, client, element, *table);
    });
}

void placeLines(Exchange& x) {
    std::optional<QString> key;
    if (!idempotency::readKey(x, key))
        return;
    const json::Value request = members::parse(x.request.body);
    if (request.is_discarded() || (request.is_array() && request.empty()))
        return x.sendJson(json::Rows());
    if (!request.is_array())
        throw Error(QStringLiteral("მოთხოვნის შიგთავსი JSON მასივი არ არის."));
    if (request.size() > maxLinesPerRequest)
        return x.sendStatusPage(413, QStringLiteral("ერთ მოთხოვნაში %1-ზე მეტი ხაზის გაგზავნა "
                                                    "არ შეიძლება.")
                                         .arg(maxLinesPerRequest));
    requireWaiter(x.client);
    // With a key, the lines and the answer are one transaction: all of them or none.
    if (key)
        return idempotency::once(x, *key, [&](db::Transaction& tx) {
            std::optional<int> order;
            for (const json::Value& element : request)
                if (const std::optional<int> table = tableOf(element))
                    if (const std::optional<int> placed =
                            placeLineIn(tx, x.client, element, *table))
                        order = placed;
            if (!order)
                return x.sendJson(json::Rows());
            sendOrder(x, tx.db(), *order);
        });
    // The lines are committed one by one, and wait for the other writers once. A paired
    // phone's request is looked over first, so that a refused one writes no line at all.
    if (x.client.paired())
        for (const json::Value& element : request)
            if (const std::optional<int> table = tableOf(element))
                mayPlaceOn(x.db(), x.client, *table);
    const std::optional<int> order = x.writing([&](db::Db& db) {
        std::optional<int> placedOrder;
        const db::WriteTurn turn(db);
        for (const json::Value& element : request)
            if (const std::optional<int> placed = placeLine(db, x.client, element))
                placedOrder = placed;
        return placedOrder;
    });
    if (!order)
        return x.sendJson(json::Rows());
    sendOrder(x, x.db(), *order);
}

} // namespace

void ofi(Exchange& x) {
    const std::vector<waiters::Waiter> all = waiters::all(x.db());
    if (x.method != Method::Get)
        return x.sendBadRequest(waiterTable(all));
    if (all.empty())
        return x.sendHtml(waiterTable(all));
    json::Rows rows;
    for (const waiters::Waiter& w : all)
        rows.row()
            .integer("ID", w.id)
            .text("Oficianti", w.oficianti)
            .text("mdgomareoba", w.mdgomareoba);
    x.sendJson(rows);
}

void param(Exchange& x) {
    json::Rows rows;
    for (const settings::Settings& s : settings::readAll(x.db()))
        rows.row()
            .integer("ID", s.id)
            .integer("Tables", s.tables)
            .integer("inctb", s.inctb)
            .number("momsaxureoba", s.momsaxureoba)
            .text("dawesebuleba", s.dawesebuleba);
    x.sendJson(rows);
}

namespace {

// The occupied tables; with `holders`, also each one's order number and waiter.
void sendOccupied(Exchange& x, bool holders) {
    json::Rows rows;
    for (const orders::TableState& t : orders::occupiedTables(x.db())) {
        rows.row().integer("Table", t.tableNum).integer("Busy", t.busy);
        if (holders)
            rows.integer("USER", t.usernum).text("OFICIANT", t.oficiant);
    }
    x.sendJson(rows);
}

} // namespace

void busytable(Exchange& x) {
    if (x.method == Method::Put)
        return changeTableState(x);
    if (x.method != Method::Get)
        return x.sendBadRequest();
    sendOccupied(x, false);
}

void floorTables(Exchange& x) {
    if (x.method != Method::Get)
        return x.sendBadRequest();
    sendOccupied(x, true);
}

void kerdzebi(Exchange& x) {
    const std::vector<stock::Dish> dishes = stock::allByType(x.db());
    json::Rows rows(qsizetype(dishes.size()));
    for (const stock::Dish& d : dishes)
        rows.row()
            .text("ID", QString::number(d.id))
            .text("Dasaxeleba", d.dasaxeleba)
            .number("asagebi", d.asagebi)
            .number("gasayidi", d.gasayidi)
            .text("tipi", d.tipi)
            .text("Field1", d.field1)
            .number("raodenoba", d.raodenoba)
            .text("momwodebeli", d.momwodebeli);
    x.sendJson(rows);
}

void samza(Exchange& x) {
    if (x.method == Method::Put)
        return x.sendJson(json::Rows());
    if (x.method != Method::Get)
        return x.sendBadRequest();
    json::Rows rows;
    for (const orders::OrderLine& l : kitchen::takenLinesOfWaiter(x.db(), x.queryField("ofi")))
        rows.row()
            .text("ID", QString::number(l.id))
            .integer("Table", l.tableNum)
            .text("Kerdzi_DAS", l.kerdziDas)
            .number("Raodenoba", l.raodenoba);
    x.sendJson(rows);
}

void shekveta(Exchange& x) {
    if (x.method == Method::Post)
        return placeLines(x);
    if (x.method != Method::Get)
        return x.sendBadRequest();
    const QString tableText = x.queryField("table");
    // No table, or a table without a row, lists the lines of order 0, which no order has.
    sendOrder(x, x.db(),
              tableText.isEmpty() ? 0
                                  : orders::findTable(x.db(), members::integer(tableText)).usernum);
}

} // namespace velmora::service::endpoints

#pragma once

#include "db/database.h"
#include "db/query.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

// The back office's reports: sales lines with their footer totals, receipts of a period and
// the deletion log. Filters are LIKE patterns as the filter boxes give them (ifisstring():
// "%" for a blank box); a "%" filter adds no condition, so it matches every row, rows with
// an empty (NULL) field included, and leaves the indexes usable.
namespace velmora::reports {

// A part of a report's rows, for a grid that reads rows as they are scrolled to: the rows
// that follow the row with key (ID) `after` in the report's order (0: from the first one),
// at most `limit` of them (0: all).
struct Page {
    int after = 0;
    int limit = 0;
};

// The sales filter: order number, waiter, table and dish name patterns and the first and
// last day (both included).
struct SalesFilter {
    QString usernum = QStringLiteral("%");
    QString waiter = QStringLiteral("%");
    QString table = QStringLiteral("%");
    QString dish = QStringLiteral("%");
    QDate first;
    QDate last;

    // From the boxes as typed: a blank box matches anything, anything else is used as typed.
    static SalesFilter fromBoxes(const QString& usernum, const QString& waiter,
                                 const QString& table, const QString& dish, const QDate& first,
                                 const QDate& last);
};

// One order line of the sales report, whatever its status.
struct SalesLine {
    int id = 0;
    int usernum = 0;
    QString kerdziDas;
    QString officiant;
    int tableNum = 0;
    double nashti = 0;    // the dish's present stock (0 when the dish is gone)
    double raodenoba = 0;
    double afasi = 0;
    double gfasi = 0;
    double momsaxureoba = 0; // the line's own service percent
    double assulfasi = 0;    // cost value: AFASI × Raodenoba
    double sulfasi = 0;      // price with the line's own service
    QDateTime tarigi;
    int statusi = 0;
};

// The matching lines in key order.
std::vector<SalesLine> salesLines(db::Db& db, const SalesFilter& filter, Page page = {});

// The footer of the sales report, every amount rounded to four decimals.
struct SalesTotals {
    double sulraodenoba = 0; // quantities
    double sulafasi = 0;     // cost
    double sulgfasi = 0;     // sales with each line's service
    double sulgf = 0;        // sales without service
    int tables = 0;          // distinct order numbers: one order is one table visit
    double consignment = 0;  // client debts of the matching orders
    double service() const;  // sulgfasi − sulgf
    double cash() const;     // sulgfasi − consignment
};

// The totals over the filter's lines, from aggregate queries. The consignment total takes,
// for each matching order number, the first client debt ("კლიენტი") of that number dated
// within the range or on the day after its last day (orders cleared after midnight); debts
// to suppliers never count.
SalesTotals salesTotals(db::Db& db, const SalesFilter& filter);

// The receipts filter: supplier number, supplier name and document number, each trimmed
// ("%" when blank), and the first and last day (both included).
struct ReceiptsFilter {
    QString sn = QStringLiteral("%");
    QString fn = QStringLiteral("%");
    QString sab = QStringLiteral("%");
    QDate first;
    QDate last;

    static ReceiptsFilter fromBoxes(const QString& sn, const QString& fn, const QString& sab,
                                    const QDate& first, const QDate& last);
};

struct ReceiptLine {
    int id = 0;
    QString dasaxeleba;
    double raodenoba = 0;
    double asagebi = 0;
    double gasayidi = 0;
    double sasa = 0;  // asagebi × raodenoba
    double sgasa = 0; // gasayidi × raodenoba
    QString momwSN;
    QString momwFN;
    QString sabN;
    QDate tarigi;
};

// The receipts of the filter, newest first.
std::vector<ReceiptLine> receipts(db::Db& db, const ReceiptsFilter& filter, Page page = {});

struct ReceiptTotals {
    double sulasagebi = 0;  // purchase value
    double sulgasayidi = 0; // sale value
};
ReceiptTotals receiptTotals(db::Db& db, const ReceiptsFilter& filter);

// One row of the deletion log.
struct Deletion {
    int id = 0;
    int kerId = 0;
    QString das;
    double raodenoba = 0;
    QString raqna; // the operation
    int magida = 0;
    int shekvetisN = 0;
    QDateTime tarigi;
};

// The log rows of a table and order number pattern logged from the first day's midnight up
// to (not including) the midnight after the last day, in key order.
std::vector<Deletion> deletions(db::Db& db, const QString& table, const QString& usernum,
                                const QDate& first, const QDate& last, Page page = {});

} // namespace velmora::reports

#pragma once

#include "db/database.h"
#include "db/error.h"
#include "reports.h"

#include <QDate>
#include <QString>
#include <vector>

// The consignment ledger (nisiebi): what the establishment owes its suppliers and what
// clients owe it, listed one kind at a time, with the amounts paid in typed over them.
namespace velmora::debts {

// Which debts are listed: the kind (receiving::supplierDebtor or billing::clientDebtor), a
// LIKE pattern on the name and one on the number. A pattern of "%" signs only adds no
// condition, so it matches every row, rows without a name or number included.
struct Filter {
    QString kind;
    QString name = QStringLiteral("%");
    QString number = QStringLiteral("%");

    // From the tab's boxes: the supplier or the client kind; the name as a prefix (the text
    // as typed followed by "%", "%%" for a blank box); the number exactly as typed ("%" for a
    // blank box).
    static Filter fromBoxes(bool supplier, const QString& name, const QString& number);
};

struct Debt {
    int id = 0;
    QString fn;           // the supplier's or client's name
    QString whois;        // the kind
    double nisia = 0;     // the debt
    double shettanxa = 0; // the amount paid in
    QString usernum;      // the document number (supplier) or order number (client)
    QDate tarigi;
};

// The debts of the filter, newest first (the rows after key `page.after` in that order).
std::vector<Debt> list(db::Db& db, const Filter& f, reports::Page page = {});

struct Totals {
    double debt = 0;
    double paid = 0;
};
// The total debt and total paid over the filter's debts, summed exactly on four decimals.
Totals totals(db::Db& db, const Filter& f);

// Deletes a debt; false when it was already gone.
bool remove(db::Db& db, int id);

// A paid amount refused; nothing was stored. The message is told to the user as it is.
class Refused : public Error {
public:
    using Error::Error;
};
inline const QString paidNotANumber = QStringLiteral("გადახდილი თანხა უნდა იყოს რიცხვი.");
inline const QString debtGone = QStringLiteral("ეს ვალი უკვე წაშლილია.");

// Stores the paid amount of a debt as typed (the system number format, either decimal
// mark), rounded to four decimals, in place of the amount paid so far. Returns the amount
// stored. Refused: a text that is no number (paidNotANumber), a debt that is gone (debtGone).
double setPaid(db::Db& db, int id, const QString& typed);

} // namespace velmora::debts

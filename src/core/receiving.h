#pragma once

#include "db/database.h"
#include "stock.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

// Goods receiving: deliveries raise the stock, replace an item's prices and supplier, and a
// delivery taken on consignment becomes a debt to the supplier.
namespace velmora::receiving {

// What a receipt stores when the supplier boxes were left empty.
inline const QString noSupplierNumber = QStringLiteral("12345678");
inline const QString noSupplier = QStringLiteral("მომწოდებლის გარეშე");
inline const QString noDocument = QStringLiteral("0");
// whois of a debt to a supplier.
inline const QString supplierDebtor = QStringLiteral("მომწოდებელი");

// Messages of the receiving page.
inline const QString checkAllFields = QStringLiteral("შეამოწმეთ ყველა ველი!!!");
inline const QString consignmentNeedsSupplier =
    QStringLiteral("შეიყვანეთ მომწოდებელი და საბუთის № თუ ღებულობთ კონსიგნაციით, ან გამორთეთ "
                   "კონსიგნაცია");
inline const QString itemGone = QStringLiteral("საქონელი აღარ არსებობს.");

// The stock list: items whose name, type and supplier match the LIKE patterns ("%" for any;
// the name is a prefix pattern such as "ხა%"), in key order. An item without a supplier
// matches "%".
std::vector<stock::Dish> stockList(db::Db& db, const QString& name, const QString& type,
                                   const QString& supplier);

// The distinct suppliers standing on stock items, in order.
QStringList suppliers(db::Db& db);

// One row of migeba.
struct Receipt {
    int id = 0;
    int idDas = 0; // the item received
    QString dasaxeleba;
    double asagebi = 0;   // unit purchase price
    double gasayidi = 0;  // unit selling price
    double raodenoba = 0; // quantity received
    QString tipi;
    QString momwSN; // supplier's identification number
    QString momwFN; // supplier's name
    QString sabN;   // delivery document number
    QDate tarigi;
};

// Which receipts of a day are shown: LIKE patterns on the supplier's number and name and on
// the document number ("%" for any; a typed value selects equal values only).
struct DayFilter {
    QDate day;
    QString sn = QStringLiteral("%");
    QString fn = QStringLiteral("%");
    QString sab = QStringLiteral("%");

    // From the boxes as typed: an empty box matches anything.
    static DayFilter fromBoxes(const QDate& day, const QString& sn, const QString& fn,
                               const QString& sab);
};

// The receipts of the filter, newest first.
std::vector<Receipt> dayReceipts(db::Db& db, const DayFilter& filter);

// Totals of the filter's receipts: purchase value (asagebi × raodenoba) and sale value.
struct Totals {
    double purchase = 0;
    double sale = 0;
};
Totals dayTotals(db::Db& db, const DayFilter& filter);

// One line of a delivery as it was typed on the receiving page.
// How the delivery's boxes are named in a message about them.
inline const QString supplierNumberField = QStringLiteral("მომწოდებლის ს.ნ");
inline const QString supplierField = QStringLiteral("მომწოდებელი");
inline const QString documentField = QStringLiteral("საბ.№");

struct Entry {
    int itemId = 0;
    QString quantity; // the boxes' texts, parsed in the system number format
    QString purchasePrice;
    QString salePrice;
    QString supplierNumber; // as typed; empty for none
    QString supplier;
    QString document;
    bool consignment = false;
    QDate day;
};

enum class Saved {
    Saved,
    MissingField,              // quantity or a price left empty: nothing written
    ConsignmentWithoutSupplier // consignment without a real supplier and document
};

// Saves a receipt in one transaction: the receipt row (empty supplier boxes stored as the
// defaults above), the item's stock raised by the quantity, its prices and supplier replaced,
// and for a consignment delivery the supplier's debt for the document on that day set to the
// purchase value of the day's receipts of that supplier and document (created when there is
// none). Quantities and prices are rounded to four decimals. A text that is no number throws
// velmora::Error naming it, an item that is gone throws itemGone, a text longer than a column
// it goes to throws the message of db::requireFits naming its box; nothing is written then.
Saved save(db::Db& db, const Entry& entry);

struct Deleted {
    bool found = false; // false: the receipt was already gone, nothing changed
    int debtRows = 0;   // the supplier debts of its document on its day
    QString momwFN;
    QString sabN;
};

// Deletes a receipt in one transaction: its quantity goes back out of stock (which may go
// below zero; prices stay), the row goes, and when exactly one supplier debt stands for its
// supplier, document and day, that debt becomes the purchase value of the receipts of the
// document that remain (0 when none does).
Deleted remove(db::Db& db, int receiptId);

// The information text after a deletion: "<debt rows> - <supplier> - <document>".
QString deletedMessage(const Deleted& deleted);

} // namespace velmora::receiving

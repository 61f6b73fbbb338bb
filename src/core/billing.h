#pragma once

#include "db/database.h"
#include "fiscal.h"
#include "orders.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The end of an order: the printed bill with its fiscal sale, and clearing the table.
namespace velmora::billing {

// What the bill needs of a spreadsheet: the first sheet of a new workbook made from the bill
// template. Cells are named like "A2", ranges like "C11:J13".
class Sheet {
public:
    virtual ~Sheet() = default;
    // The text of a cell.
    virtual QString text(const QString& cell) = 0;
    // Typed input, a block of rows from the top-left cell: a number in the system's format
    // becomes a number, a text starting with "=" a formula, anything else a text.
    virtual void input(const QString& topLeft, const QList<QStringList>& rows) = 0;
    virtual void bold(const QString& range) = 0;
    // One printed copy of the sheet.
    virtual void print() = 0;
};

// The bill template's file name, looked for beside the program.
inline const QString templateName = QStringLiteral("P_fiscal_printer.xls");

// The bill of an order: its lines and amounts.
struct Bill {
    std::vector<orders::OrderLine> lines; // the lines the bill shows, in the order shown
    std::vector<int> lineIds;             // their IDs: the lines that clearing closes
    int usernum = 0;                      // the order number (that of the last line)
    double total = 0;                     // the lines' values summed exactly, unrounded
    double service = 0;                   // total / 100 × percent with the service charge, else 0
    double grandTotal = 0; // total + service, unrounded: the amount of the fiscal sale
    int totalsRow = 0;     // the row of "ფასი:", two rows below the last line
};

Bill makeBill(const std::vector<orders::OrderLine>& lines, double percent, bool withService);

// The bill of a table's open order as the database holds it now, read without a transaction
// (nothing waits on the office or the printer holding one): every line of the order the table
// row names, including lines other stations added since a window last read them. A free table
// gives a bill without lines.
Bill readBill(db::Db& db, int tableNum, double percent, bool withService);

// The formula of column J of a line row: the price divided by the divisor `a2` when column H
// of the row is positive, else the price; an empty text when that is not above 0. `a2` is
// inserted as it stands.
QString divisorFormula(int row, const QString& a2);

// Writes the bill into the sheet (the lines from row 6, the waiter at D3, the
// totals two rows below the lines), hands the grand total to the fiscal printer through
// `fiscalSale` before any paper, then prints two copies; returns the fiscal printer's answer.
// Numbers are written in the shortest general form with `decimalPoint`, the three amounts
// rounded to four decimals first. An error of the sheet is thrown as it comes: the fiscal sale
// is made only when everything before it was written.
fiscal::Result printBill(Sheet& sheet, const Bill& bill, const QString& waiter, double percent,
                         bool withService,
                         const std::function<fiscal::Result(double amount)>& fiscalSale,
                         QChar decimalPoint);

// What the cashier is told of a fiscal sale that was not registered; an empty text when it was.
QString fiscalProblem(const fiscal::Result& sale);

// A client's debt taken on clearing a table.
struct Debt {
    QString name;  // the client, as typed (may be empty)
    double amount; // the order total, with or without the service charge
};

// The debt's kind of debtor in nisiebi.
inline const QString clientDebtor = QStringLiteral("კლიენტი");

enum class Cleared {
    Freed,        // the billed lines are closed and the table is free
    NewLinesStay, // the billed lines are closed; lines added since stay open as the table's
                  // next order (a new order number), the table stays busy
    NoOrder,      // the order number was not above 0: the table and the lines are unchanged
};

// What the cashier is told when lines were added to the order after the bill was made.
inline const QString newLinesStay =
    QStringLiteral("შეკვეთას დაემატა ახალი ხაზები; ისინი მაგიდაზე რჩება.");

// Clears a table after its bill, in one transaction: the debt row (when there is a debt),
// then, for an order number above 0, the billed lines (chosen by ID) closed with STATUSI 100
// and the service percentage applied, and the table row freed (Busy 0, USERNUM -1,
// GadaxdiliTanxa 0) unless lines of the order were added since the bill: those stay open,
// under a new order number that the still busy table now holds. A table past the number of
// tables of the settings loses its row instead of being freed. `usernum` is the order number
// read from the table row before the bill.
Cleared clearTable(db::Db& db, int tableNum, int usernum, const std::vector<int>& billedLines,
                   double percent, const std::optional<Debt>& debt);

// The order taken on credit when the table is cleared: the client as typed, and whether the
// debt includes the service charge.
struct Consignment {
    QString name;
    bool withService = true;
};

// Clears a table after its bill (clearTable). `billed` is the bill read for the sheet; without
// one (no template, no office) the order is read here. The bill's order, its lines and its
// amount are what clearing closes and what the client owes, even when a device added lines while
// the consignment dialog was open; `usernum` and `total`, read before the bill, stand for a bill
// without lines. The service percentage is applied only `withService`.
Cleared clearBilled(db::Db& db, int tableNum, int usernum, double total, std::optional<Bill> billed,
                    double percent, bool withService,
                    const std::optional<Consignment>& consignment);

} // namespace velmora::billing

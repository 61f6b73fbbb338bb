#pragma once

#include "db/database.h"
#include "db/transaction.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace velmora::orders {

// Raises the order-number counter (inctb of Parametres) by one in a single statement inside
// the caller's transaction and returns the new number. Two stations, threads or programs
// never get the same number; a rollback of the caller's transaction gives the number back.
int allocateOrderNumber(db::Transaction& tx);

// A row of busytable: one restaurant table.
struct TableState {
    int id = 0;
    int busy = 0;     // 1 occupied, 0 free
    QString oficiant; // waiter serving the table
    int tableNum = 0;
    int usernum = 0;           // the current or last order number
    double gadaxdiliTanxa = 0; // amount already paid on the current order
};

// The row of one table; a table without a row reads as all zeros.
TableState findTable(db::Db& db, int tableNum);
// Every row, in table-number order.
std::vector<TableState> allTables(db::Db& db);

// A line of Shekvetebi.
struct OrderLine {
    int id = 0;
    int kerdziN = 0;      // the dish's ID in kerdzebi
    QString kerdziDas;    // dish name
    double afasi = 0;     // unit cost price
    double gfasi = 0;     // unit selling price
    double raodenoba = 0; // quantity
    QString officiant;
    QDateTime tarigi; // day of the order
    int statusi = 0;
    QDateTime starttime;
    QDateTime endtime;
    int povari = 0;
    int tableNum = 0;
    double momsaxureoba = 0;
    int usernum = 0;

    double sulfasi() const; // the line's value without service charge
};

// The lines of one order, in the order they were placed.
std::vector<OrderLine> orderLines(db::Db& db, int usernum);

// Sum of quantity × price over the order's lines; 0 for an order without lines.
double orderSum(db::Db& db, int usernum);

} // namespace velmora::orders

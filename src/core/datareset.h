#pragma once

#include "db/database.h"

// The fresh start of the back office: clearing accumulated stock, receipts and sales.
namespace velmora::datareset {

struct Choice {
    bool zeroStock = false;        // every item's stock quantity becomes 0
    bool deleteReceipts = false;   // every goods receipt is deleted
    bool deleteOrderLines = false; // every order line is deleted, open orders' lines too
};

// How much the operations would touch now, for the question asked before them.
struct Extent {
    int stockedItems = 0; // items whose stock quantity is not 0
    int receipts = 0;     // goods receipts
    int orderLines = 0;   // order lines of every status
    int openOrders = 0;   // orders still open (their lines are not closed with status 100)
};
Extent extent(db::Db& db);

// Runs the chosen operations in this order in one transaction: all of them happen or, when
// one fails, none. Debts, the change log, the tables, the waiters, the catalogue's other
// columns and the settings stay. Nothing chosen writes nothing.
void run(db::Db& db, const Choice& choice);

} // namespace velmora::datareset

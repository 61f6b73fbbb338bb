// The bill of a table at the desk and the clearing after it, with the waits for the office and
// the fiscal printer.
#pragma once

#include "billing.h"
#include "db/database.h"
#include "fiscal.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QStatusBar;
class QWidget;

namespace velmora::desktop {

// Keeps the windows painted for `milliseconds` while the fiscal printer is awaited; input is
// dropped meanwhile (the flow's waits). The fiscal printer's wait at the desk.
void waitForFiscalPrinter(int milliseconds);

// The table's bill as the order window stands when it is asked for.
struct BillOrder {
    int table = 0;
    double percent = 0;      // the service charge of the settings
    bool withService = true; // the service box
    QString waiter;          // the waiter box
    bool hasLines = false;   // the grid shows lines
};

// The order window's dealings with the office and the fiscal printer: the printed bill with its
// fiscal sale, the fiscal hand-off of a deletion, and clearing the table after the bill. While
// the office or the printer is awaited, the status bar says so, the cursor waits, the windows
// keep painting and what the user does is dropped.
class BillFlow {
public:
    using SheetOpener = std::function<std::unique_ptr<billing::Sheet>(const QString& templatePath)>;

    // Message boxes go over `window`, the waits show in `status`. The printer's timing, the
    // sheet opener and the template folder are the window's settings, read at each use.
    BillFlow(QWidget* window, QStatusBar* status, const fiscal::Options& fiscalOptions,
             const SheetOpener& openBillSheet, const QString& templateFolder);

    // The printer or the office is being awaited.
    bool waiting() const { return waiting_ > 0; }
    // The status of the last fiscal hand-off.
    const QString& fiscalStatus() const { return fiscalStatus_; }

    // The fiscal printer gets the table's prepaid amount before a line is deleted; its answer
    // does not decide anything.
    void handPrepaidToPrinter(db::Db& db, int table);

    // The printed bill of the table's order as it stands when the bill is made (lines other
    // stations added since the window last looked included), with its fiscal sale; what went
    // wrong, in words for the cashier, or an empty text. `billed` gets the bill that was read
    // for the sheet, even when the sheet failed afterwards; it stays empty when nothing was
    // read (no template, no office).
    QString printBill(const BillOrder& order, std::optional<billing::Bill>& billed);

    // Prints the bill and clears the table (billing::clearBilled): whatever became of the bill,
    // the table is cleared; the cashier hears of the bill afterwards. `usernum` and `total`
    // are the order's as read before the bill. A clearing that failed is shown and gives
    // NoOrder.
    billing::Cleared printAndClear(const BillOrder& order, int usernum, double total,
                                   const std::optional<billing::Consignment>& consignment);

private:
    QWidget* window_;
    QStatusBar* status_;
    const fiscal::Options& fiscalOptions_;
    const SheetOpener& openBillSheet_;
    const QString& templateFolder_;
    QString fiscalStatus_;
    int waiting_ = 0; // waits for the printer or the office under way
};

} // namespace velmora::desktop

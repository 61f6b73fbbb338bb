#pragma once

#include "billflow.h"
#include "billing.h"
#include "db/changes.h"
#include "fiscal.h"
#include "orders.h"
#include "stock.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLayout;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabBar;
class QTableView;
class QTableWidget;

namespace velmora::desktop {

class ChangeTableDialog;
class ConsignmentDialog;
class EditQuantityDialog;
class PrepaidDialog;
class QuantityDialog;
class ReportModel;

// A label that reports double-clicks (the table number of the order window).
class DoubleClickLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

Q_SIGNALS:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// "შეკვეთა": one table's order. The menu on the left, the order's lines, totals and prepaid
// amount on the right.
class OrderWindow : public QDialog {
    Q_OBJECT

public:
    explicit OrderWindow(QWidget* parent = nullptr);

    // The dish types and the active waiters offered, filled at start-up.
    void setLists(const QStringList& types, const QStringList& activeWaiters);

    // Prepares the window for a table and shows it modally; when the table cannot be read
    // the error is shown and the window stays closed.
    void openTable(int table);
    // Prepares the window for a table without showing it; false (after the error box) when
    // the table cannot be read.
    bool prepare(int table);

    // Follows the database through the main window's watch.
    void setChangeWatch(db::ChangeWatch& watch) { changes_.emplace(watch); }
    // Shows the order again, quietly, when the database changed since the window last looked:
    // lines (the selected one stays selected, the grid keeps its scroll position), prepaid
    // amount, sum and total (with or without the charge, as shown), and the waiter box when
    // the table's order came or went. While the cashier is in the middle of something (a
    // dialog or message box over the window, a wait for the printer or the office, a mouse
    // button held) the news wait unread; the boxes being typed in are never touched.
    void followChanges();

    // The fiscal printer's timing; tests shorten it.
    fiscal::Options fiscalOptions;
    // The status of the last fiscal hand-off.
    const QString& fiscalStatus() const { return bill_->fiscalStatus(); }

    // Opens the bill template as a new sheet. The program sets it to the office's spreadsheet;
    // left empty, a bill cannot be printed (and the cashier is told so).
    BillFlow::SheetOpener openBillSheet;
    // The folder where the bill template is looked for: the program's own.
    QString templateFolder = QCoreApplication::applicationDirPath();

Q_SIGNALS:
    // A table may have changed its state: the map is to be refreshed.
    void tablesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's widgets, from top to bottom.
    void buildUi();
    DoubleClickLabel* buildTableLabel();
    QTabBar* buildTypeTabs();
    // The dish browser, on the left of the splitter.
    QWidget* buildMenuPanel();
    // The order's lines with the service and consignment boxes and the print button, on the
    // right of the splitter.
    void buildOrderPanel();
    // The totals, the prepaid amount and the buttons under the splitter.
    QLayout* buildBottomBar();
    QStatusBar* buildStatusBar();

    void setColumnWidths();
    void filterDishes();
    void addDish();
    void lineClicked(int row, int column);
    void deleteLine(const orders::OrderLine& line);
    void moveOrder();
    void payment();
    // The table's bill as the window stands now (BillFlow).
    BillOrder billOrder() const;
    void printBillClicked();
    void clearTable();
    void serviceChargeClicked();
    // Shows the order's lines, the prepaid amount and, for a busy table, the sum; the total
    // label shows the charge, as after every change of the lines.
    void reloadOrder(const orders::TableState& row);
    void showPrepaid();
    void readSum(int usernum);
    // The order's lines; the selected line stays selected wherever its row went.
    void reloadLines();
    // The waiter box by the table's state: an open order shows its waiter, which cannot be
    // changed; a free table offers the first active waiter.
    void showWaiter(const orders::TableState& row);
    void showChanges();
    // Re-reads the sum and sets the total label by the service box.
    void showTotalByServiceBox();
    void setTotalLabel(bool withCharge);

    DoubleClickLabel* tableLabel_;
    QTabBar* types_;
    QWidget* menuPanel_;
    QComboBox* waiter_;
    QLineEdit* name_;
    ReportModel* dishModel_;
    QTableView* dishes_;
    QSplitter* splitter_;
    QCheckBox* serviceCharge_;
    QCheckBox* consignment_;
    QTableWidget* lines_;
    QLabel* sum_;
    QLabel* total_;
    QLabel* prepaid_;
    QPushButton* payment_;
    QPushButton* printButton_;
    QPushButton* clearButton_;
    QStatusBar* status_;

    QuantityDialog* quantityDialog_;
    EditQuantityDialog* editQuantityDialog_;
    ChangeTableDialog* changeTableDialog_;
    PrepaidDialog* prepaidDialog_;
    ConsignmentDialog* consignmentDialog_;
    std::unique_ptr<BillFlow> bill_;

    int table_ = 0;
    int usernum_ = -1;     // the order whose lines are shown; -1 for none
    bool sumOpen_ = false; // a busy table's sum is shown
    double orderSum_ = 0;
    double percent_ = 0;                // the service charge of the settings
    std::vector<stock::Dish> dishRows_; // the dish browser's rows read so far
    std::vector<orders::OrderLine> lineRows_;
    bool withCharge_ = true; // the total label shows the charge
    std::optional<db::ChangeWatch::Reader> changes_;
};

} // namespace velmora::desktop

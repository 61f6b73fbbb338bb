#pragma once

#include "receiving.h"
#include "stock.h"

#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabBar;
class QTableView;
class QTableWidget;

namespace velmora::desktop {

class DayBox;

// "მიღება": deliveries of goods. The entry group names the supplier, the document and the
// day; the stock list on the left picks the item; quantity and prices are saved as a receipt;
// the day's receipts on the right, with their totals, can be deleted again.
class StockModel;

class ReceivingPage : public QWidget {
    Q_OBJECT

public:
    explicit ReceivingPage(QWidget* parent = nullptr);

    // The page became current: boxes emptied, supplier list and type tabs read again, the
    // stock list unfiltered, the receipts of today.
    void prepare();

    // The stock list for the name box, the type tab and the supplier filter.
    void filterStock();
    // The receipts of the chosen day for the supplier and document boxes, with their totals.
    void filterDay();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The design's column widths, fitted to the grids' widths.
    void setColumnWidths();
    void supplierChanged();
    void pickItem();
    void save();
    void receiptClicked(int row, int column);
    // The question asked before a receipt is deleted: the item, quantity, supplier, document.
    static QString deleteQuestion(const receiving::Receipt& receipt);
    // Fills the stock list again with the patterns it holds, keeping the current item.
    void reloadStock();
    void showStock(std::vector<stock::Dish> rows, int currentId);
    void showCurrentItem();
    const stock::Dish* currentItem() const;

    QGroupBox* entry_;
    QLineEdit* supplierNumber_;
    QComboBox* supplier_;
    QLineEdit* document_;
    QCheckBox* consignment_;
    DayBox* day_;
    QSplitter* splitter_;
    QWidget* stockPanel_;
    QLineEdit* name_;
    QCheckBox* supplierFilter_;
    QTableView* stock_;
    StockModel* stockModel_;
    QTabBar* types_;
    QLabel* itemName_;
    QGroupBox* line_;
    QLineEdit* quantity_;
    QLabel* lineItemName_;
    QLineEdit* purchase_;
    QLineEdit* sale_;
    QPushButton* saveButton_;
    QPushButton* prepareButton_;
    QTableWidget* receipts_;
    QLabel* purchaseTotal_;
    QLabel* saleTotal_;

    // The patterns of the last stock filter.
    QString namePattern_ = QStringLiteral("%");
    QString typePattern_ = QStringLiteral("%");
    QString supplierPattern_ = QStringLiteral("%");
    std::vector<receiving::Receipt> receiptRows_;
};

} // namespace velmora::desktop

#pragma once

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace velmora::desktop {

class ReportModel;

// "მიღება" of the reports: the receipts of a period, filtered by supplier number, supplier
// and document, newest first, with their purchase and sale values.
class ReceiptsTab : public QWidget {
    Q_OBJECT

public:
    explicit ReceiptsTab(QWidget* parent = nullptr);

    // The tab became current: boxes emptied, supplier list read again, both days today. No
    // search.
    void prepare();
    // "ძებნა": the receipts of the boxes (trimmed; blank matches anything) and their totals.
    void search();
    // The grid in a new spreadsheet.
    void exportGrid();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setColumnWidths();

    QLineEdit* supplierNumber_;
    QComboBox* supplier_;
    QLineEdit* document_;
    QDateEdit* first_;
    QDateEdit* last_;
    QPushButton* searchButton_;
    QPushButton* prepareButton_;
    QToolButton* export_;
    ReportModel* model_;
    QTableView* grid_;
    QLabel* purchaseTotal_;
    QLabel* saleTotal_;
};

} // namespace velmora::desktop

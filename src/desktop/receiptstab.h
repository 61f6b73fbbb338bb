#pragma once

#include "reporttab.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace velmora::desktop {

class DayBox;

// "მიღება" of the reports: the receipts of a period, filtered by supplier number, supplier
// and document, newest first, with their purchase and sale values.
class ReceiptsTab : public ReportTab {
    Q_OBJECT

public:
    explicit ReceiptsTab(QWidget* parent = nullptr);

    // The tab became current: boxes emptied, supplier list read again, both days today. No
    // search.
    void prepare() override;
    // "ძებნა": the receipts of the boxes (trimmed; blank matches anything) and their totals.
    void search() override;

private:
    QLineEdit* supplierNumber_;
    QComboBox* supplier_;
    QLineEdit* document_;
    DayBox* first_;
    DayBox* last_;
    QLabel* purchaseTotal_;
    QLabel* saleTotal_;
};

} // namespace velmora::desktop

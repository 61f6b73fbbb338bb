#pragma once

#include "reportgrid.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velmora::desktop {

// "საწყობი" of the reports: the stock items with their values, searched again at each change
// of the name, supplier or type box.
class WarehouseTab : public ReportTab {
    Q_OBJECT

public:
    explicit WarehouseTab(QWidget* parent = nullptr);

    // The tab became current: boxes emptied, type and supplier lists read again, the whole
    // stock listed.
    void prepare();
    // The items whose name starts with the name box and whose type and supplier are the
    // boxes' texts as typed (a blank box matches anything).
    void search();

private:
    QLineEdit* name_;
    QComboBox* supplier_;
    QComboBox* type_;
    QPushButton* searchButton_;
    QPushButton* prepareButton_;
    QToolButton* export_;
};

} // namespace velmora::desktop

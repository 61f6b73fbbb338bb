#pragma once

#include "reporttab.h"

class QComboBox;
class QLineEdit;

namespace velmora::desktop {

// "საწყობი" of the reports: the stock items with their values, searched again at each change
// of the name, supplier or type box.
class WarehouseTab : public ReportTab {
    Q_OBJECT

public:
    explicit WarehouseTab(QWidget* parent = nullptr);

    // The tab became current: boxes emptied, type and supplier lists read again, the whole
    // stock listed.
    void prepare() override;
    // The items whose name starts with the name box and whose type and supplier are the
    // boxes' texts as typed (a blank box matches anything).
    void search() override;

private:
    QLineEdit* name_;
    QComboBox* supplier_;
    QComboBox* type_;
};

} // namespace velmora::desktop

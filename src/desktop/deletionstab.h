#pragma once

#include "reporttab.h"

class QComboBox;
class QLineEdit;

namespace velmora::desktop {

class DayBox;

// "წაშლები" of the reports: the log of deleted and changed order lines, by order, table and
// days.
class DeletionsTab : public ReportTab {
    Q_OBJECT

public:
    explicit DeletionsTab(QWidget* parent = nullptr);

    // The tab was shown: boxes emptied, table list read again, yesterday to tomorrow. No
    // search.
    void prepare() override;
    // "ძებნა": the log rows of the order and table boxes (blank matches anything) from the
    // first day to the last, both included.
    void search() override;

private:
    QLineEdit* order_;
    QComboBox* table_;
    DayBox* first_;
    DayBox* last_;
};

} // namespace velmora::desktop

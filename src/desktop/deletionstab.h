#pragma once

#include "reportgrid.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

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
    void prepare();
    // "ძებნა": the log rows of the order and table boxes (blank matches anything) from the
    // first day to the last, both included.
    void search();

private:
    QLineEdit* order_;
    QComboBox* table_;
    DayBox* first_;
    DayBox* last_;
    QPushButton* searchButton_;
    QPushButton* prepareButton_;
    QToolButton* export_;
};

} // namespace velmora::desktop

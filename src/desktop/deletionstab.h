#pragma once

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace velmora::desktop {

class ReportModel;

// "წაშლები" of the reports: the log of deleted and changed order lines, by order, table and
// days.
class DeletionsTab : public QWidget {
    Q_OBJECT

public:
    explicit DeletionsTab(QWidget* parent = nullptr);

    // The tab was shown: boxes emptied, table list read again, yesterday to tomorrow. No
    // search.
    void prepare();
    // "ძებნა": the log rows of the order and table boxes (blank matches anything) from the
    // first day to the last, both included.
    void search();
    // The grid in a new spreadsheet.
    void exportGrid();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setColumnWidths();

    QLineEdit* order_;
    QComboBox* table_;
    QDateEdit* first_;
    QDateEdit* last_;
    QPushButton* searchButton_;
    QPushButton* prepareButton_;
    QToolButton* export_;
    ReportModel* model_;
    QTableView* grid_;
};

} // namespace velmora::desktop

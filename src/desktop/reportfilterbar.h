// ReportFilterBar: a report tab's filter, its boxes in a row, "ძებნა" and the export button.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velmora::desktop {

class DayBox;

// The filter of a report tab: its boxes from the left, each in a column of its own under its
// caption, "ძებნა" in the boxes' row, the hidden button that prepares the tab, and the narrow
// export button at the right end over both rows, the space between them left free. A tab adds
// the pieces from the left, the export button last.
class ReportFilterBar : public QGroupBox {
public:
    ReportFilterBar(const char* name, const QString& title, QWidget* parent);

    // A box under its caption in the next column (a labelled edit; a combo box with free
    // text whose typed texts are not added to its list).
    QLineEdit* addEdit(const char* name, const QString& caption);
    QComboBox* addCombo(const char* name, const QString& caption);
    // A day box in the boxes' row of the next column.
    DayBox* addDay(const char* name);
    // Two widgets one above the other in the next column.
    void addPair(QWidget* top, QWidget* bottom);
    // "ძებნა" in the boxes' row of the next column.
    QPushButton* addSearch(const char* name);
    // The tab's hidden button that prepares it (outside the rows).
    QPushButton* addPrepare(const char* name);
    // The free space, then the narrow flat export button with the spreadsheet picture.
    QToolButton* addExport(const char* name);

    QPushButton* searchButton() const { return search_; }
    // Null when the tab has none.
    QPushButton* prepareButton() const { return prepare_; }
    QToolButton* exportButton() const { return export_; }

private:
    QGridLayout* boxes_;
    int column_ = 0;
    QPushButton* search_ = nullptr;
    QPushButton* prepare_ = nullptr;
    QToolButton* export_ = nullptr;
};

// Replaces a filter box's list with `items`, its text left empty.
void setList(QComboBox* box, const QStringList& items);

} // namespace velmora::desktop

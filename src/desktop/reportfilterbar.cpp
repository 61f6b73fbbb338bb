// ReportFilterBar: the boxes, buttons and layout of a report tab's filter.
#include "reportfilterbar.h"

#include "daybox.h"
#include "gui.h"
#include "pictures.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace velmora::desktop {

// Passing `this` to the grid layout installs it on the group box, so widgets added to it are laid
// out inside the frame.
ReportFilterBar::ReportFilterBar(const char* name, const QString& title, QWidget* parent)
    : QGroupBox(title, parent), boxes_(new QGridLayout(this)) {
    setObjectName(QString::fromLatin1(name));
}

QLineEdit* ReportFilterBar::addEdit(const char* name, const QString& caption) {
    // The box takes the current column and `column_` then moves on, so the order of the add calls
    // is the order on screen.
    return labelledEdit(name, caption, this, boxes_, column_++);
}

QComboBox* ReportFilterBar::addCombo(const char* name, const QString& caption) {
    return labelledCombo(name, caption, this, boxes_, column_++);
}

DayBox* ReportFilterBar::addDay(const char* name) {
    auto* day = new DayBox(name, this);
    boxes_->addWidget(day, 1, column_++);
    return day;
}

void ReportFilterBar::addPair(QWidget* top, QWidget* bottom) {
    // Both widgets share one column, so only the second call advances `column_`.
    boxes_->addWidget(top, 0, column_);
    boxes_->addWidget(bottom, 1, column_++);
}

QPushButton* ReportFilterBar::addSearch(const char* name) {
    search_ = new QPushButton(QStringLiteral("ძებნა"), this);
    search_->setObjectName(QString::fromLatin1(name));
    boxes_->addWidget(search_, 1, column_++);
    return search_;
}

QPushButton* ReportFilterBar::addPrepare(const char* name) {
    // The button is a child of the bar but is in no layout and takes no column, so adding it
    // leaves the positions of the other pieces unchanged.
    prepare_ = new QPushButton(QString::fromLatin1(name), this);
    prepare_->setObjectName(QString::fromLatin1(name));
    prepare_->hide();
    return prepare_;
}

QToolButton* ReportFilterBar::addExport(const char* name) {
    // An empty stretching column takes the spare width: after four pieces in columns 0 to 3,
    // column 4 stretches and the button sits in column 5.
    boxes_->setColumnStretch(column_++, 1);
    export_ = new QToolButton(this);
    export_->setObjectName(QString::fromLatin1(name));
    export_->setAutoRaise(true);
    export_->setIcon(QIcon(pictures::spreadsheet()));
    export_->setIconSize(QSize(22, 22));
    export_->setFixedWidth(30);
    export_->setToolTip(QStringLiteral("ცხრილში გადატანა"));
    boxes_->addWidget(export_, 0, column_++, 2, 1);
    return export_;
}

void setList(QComboBox* box, const QStringList& items) {
    box->clear();
    box->addItems(items);
    // Filling an empty combo box can select its first item, so the selection is removed after the
    // items are added, not before.
    box->setCurrentIndex(-1);
    box->clearEditText();
}

} // namespace velmora::desktop

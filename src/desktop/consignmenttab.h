#pragma once

#include <QWidget>

namespace velmora::desktop {

// "კონსიგნაცია" of the reports: the debts to suppliers and of clients.
class ConsignmentTab : public QWidget {
    Q_OBJECT

public:
    explicit ConsignmentTab(QWidget* parent = nullptr);

    // The tab became current: column widths, then the search.
    void prepare() {}
};

} // namespace velmora::desktop

#pragma once

#include "orders.h"

#include <QWidget>
#include <vector>

class QComboBox;
class QTableWidget;

namespace velmora::desktop {

// "ოფიციანტი": a waiter's lines still in the kitchen, with the minutes since they were
// placed or taken; the END mark marks a line.
class WaiterPage : public QWidget {
    Q_OBJECT

public:
    explicit WaiterPage(QWidget* parent = nullptr);

    // The page became current: the list of active waiters is filled again.
    void enter();
    // "ფილტრი": loads the lines of the waiter and table typed ("%" for an empty box).
    void filter();

private:
    void lineClicked(int row, int column);
    void paintRow(int row);

    QComboBox* waiter_;
    QComboBox* table_;
    QTableWidget* grid_;
    std::vector<orders::OrderLine> rows_;
};

} // namespace velmora::desktop

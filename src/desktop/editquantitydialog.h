#pragma once

#include "orders.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace velmora::desktop {

// "რაოდენობის შეცვლა": changes the quantity of one order line.
class EditQuantityDialog : public QDialog {
    Q_OBJECT

public:
    explicit EditQuantityDialog(QWidget* parent = nullptr);

    // Shows the dialog modally for a line of a table; true when the quantity was changed.
    bool ask(int table, const orders::OrderLine& line);

private:
    void apply();

    QLabel* name_;
    QLineEdit* quantity_;
    int table_ = 0;
    int lineId_ = 0;
};

} // namespace velmora::desktop

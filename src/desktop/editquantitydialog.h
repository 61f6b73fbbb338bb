#pragma once

#include "orders.h"
#include "quantityform.h"

namespace velmora::desktop {

// "რაოდენობის შეცვლა": changes the quantity of one order line.
class EditQuantityDialog : public QuantityForm {
    Q_OBJECT

public:
    explicit EditQuantityDialog(QWidget* parent = nullptr);

    // Shows the dialog modally for a line of a table; true when the quantity was changed.
    bool ask(int table, const orders::OrderLine& line);

private:
    void apply();

    int table_ = 0;
    int lineId_ = 0;
};

} // namespace velmora::desktop

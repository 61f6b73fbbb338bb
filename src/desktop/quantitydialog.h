#pragma once

#include "desk.h"
#include "quantityform.h"
#include "stock.h"

#include <optional>

namespace velmora::desktop {

// "რაოდენობა": asks for the quantity of a dish and adds it to a table's order.
class QuantityDialog : public QuantityForm {
    Q_OBJECT

public:
    explicit QuantityDialog(QWidget* parent = nullptr);

    // Shows the dialog modally; on OK the dish is added. Returns what was added, or nothing
    // when the dialog was closed without adding.
    std::optional<desk::Added> ask(int table, const stock::Dish& dish, const QString& waiter);

private:
    void add();

    int table_ = 0;
    stock::Dish dish_;
    QString waiter_;
    std::optional<desk::Added> added_;
};

} // namespace velmora::desktop

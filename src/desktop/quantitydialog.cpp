/*
 * Asks how much of a dish is wanted, adds it to the table's order and hands back the result. ask
 * puts its arguments into members because add runs from the button while ask is still waiting in
 * askFor; added_ carries the result the other way.
 */
#include "quantitydialog.h"

#include "db/database.h"
#include "gui.h"
#include "numbers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velmora::desktop {

QuantityDialog::QuantityDialog(QWidget* parent) : QuantityForm(QStringLiteral("OK"), parent) {
    setObjectName(QStringLiteral("Raodenoba"));
    setWindowTitle(QStringLiteral("რაოდენობა"));
    setFixedSize(296, 213);
    name_->setFont(sized(name_->font(), 21));
    caption_->setFont(sized(caption_->font(), 24, false));
    quantity_->setObjectName(QStringLiteral("rao"));
    quantity_->setAlignment(Qt::AlignRight);
    quantity_->setFont(sized(quantity_->font(), 40, false));
    button_->setMinimumHeight(50);
    connect(button_, &QPushButton::clicked, this, &QuantityDialog::add);
}

std::optional<desk::Added> QuantityDialog::ask(int table, const stock::Dish& dish,
                                               const QString& waiter) {
    table_ = table;
    dish_ = dish;
    waiter_ = waiter;
    // Emptied before the dialog runs, so that closing it without adding does not return the result
    // of an earlier call.
    added_.reset();
    askFor(dish.dasaxeleba, QStringLiteral("1"));
    return added_;
}

void QuantityDialog::add() {
    // A dish with id 0 closes the dialog as rejected before the quantity is even read.
    if (dish_.id == 0) {
        reject();
        return;
    }
    bool ok = false;
    const double quantity = numbers::parseTyped(quantity_->text(), &ok);
    // Nothing is written for a text that is no number; it is left selected, so the next key
    // replaces it.
    if (!ok) {
        inform(this, QStringLiteral("რაოდენობა უნდა იყოს რიცხვი."));
        quantity_->setFocus();
        quantity_->selectAll();
        return;
    }
    guarded(this, [&] {
        // If addDish throws, neither the assignment nor accept is reached and added_ stays empty.
        added_ = desk::addDish(db::threadDb(), table_, dish_.id, quantity, waiter_);
        accept();
    });
}

} // namespace velmora::desktop

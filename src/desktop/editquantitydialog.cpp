/*
 * Takes an order line's id and its table in ask(), shows the line's name and quantity in the base
 * form, and writes the typed quantity in apply() when the button is clicked.
 */
#include "editquantitydialog.h"

#include "db/database.h"
#include "desk.h"
#include "gui.h"
#include "numbers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velmora::desktop {

EditQuantityDialog::EditQuantityDialog(QWidget* parent)
    : QuantityForm(QStringLiteral("რედაქტირება"), parent) {
    setObjectName(QStringLiteral("EditRaoden"));
    setWindowTitle(QStringLiteral("რაოდენობის შეცვლა"));
    setFixedSize(258, 188);
    name_->setFont(sized(name_->font(), 19));
    caption_->setObjectName(QStringLiteral("Label1"));
    quantity_->setObjectName(QStringLiteral("Edit1"));
    connect(button_, &QPushButton::clicked, this, &EditQuantityDialog::apply);
}

bool EditQuantityDialog::ask(int table, const orders::OrderLine& line) {
    table_ = table;
    lineId_ = line.id;
    return askFor(line.kerdziDas, numbers::general(line.raodenoba)) == QDialog::Accepted;
}

void EditQuantityDialog::apply() {
    if (quantity_->text().isEmpty())
        return;
    // accept() comes after the write, so an error thrown on the way is shown and leaves the dialog
    // open for another try.
    guarded(this, [&] {
        desk::changeQuantity(db::threadDb(), lineId_, numbers::typed(quantity_->text()), table_);
        accept();
    });
}

} // namespace velmora::desktop

#include "editquantitydialog.h"

#include "db/database.h"
#include "decimalkeyfilter.h"
#include "desk.h"
#include "gui.h"
#include "numbers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::desktop {

EditQuantityDialog::EditQuantityDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("EditRaoden"));
    setWindowTitle(QStringLiteral("რაოდენობის შეცვლა"));
    setFixedSize(258, 188);
    auto* layout = new QVBoxLayout(this);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("DBText1"));
    name_->setFont(sized(name_->font(), 19));
    layout->addWidget(name_);
    auto* caption = new QLabel(QStringLiteral("რაოდენობა"), this);
    caption->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(caption);
    quantity_ = new QLineEdit(this);
    quantity_->setObjectName(QStringLiteral("Edit1"));
    DecimalKeyFilter::install(quantity_);
    layout->addWidget(quantity_);
    auto* button = new QPushButton(QStringLiteral("რედაქტირება"), this);
    button->setObjectName(QStringLiteral("Button1"));
    button->setDefault(true);
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, &EditQuantityDialog::apply);
}

bool EditQuantityDialog::ask(int table, const orders::OrderLine& line) {
    table_ = table;
    lineId_ = line.id;
    name_->setText(line.kerdziDas);
    quantity_->setText(numbers::general(line.raodenoba));
    quantity_->selectAll();
    quantity_->setFocus();
    return exec() == QDialog::Accepted;
}

void EditQuantityDialog::apply() {
    if (quantity_->text().isEmpty())
        return;
    guarded(this, [&] {
        desk::changeQuantity(db::threadDb(), lineId_, numbers::typed(quantity_->text()), table_);
        accept();
    });
}

} // namespace velmora::desktop

#include "quantitydialog.h"

#include "db/database.h"
#include "decimalkeyfilter.h"
#include "gui.h"
#include "numbers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::desktop {

QuantityDialog::QuantityDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Raodenoba"));
    setWindowTitle(QStringLiteral("რაოდენობა"));
    setFixedSize(296, 213);
    auto* layout = new QVBoxLayout(this);

    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("DBText1"));
    name_->setFont(sized(name_->font(), 21));
    layout->addWidget(name_);

    auto* caption = new QLabel(QStringLiteral("რაოდენობა"), this);
    caption->setFont(sized(caption->font(), 24, false));
    layout->addWidget(caption);

    quantity_ = new QLineEdit(this);
    quantity_->setObjectName(QStringLiteral("rao"));
    quantity_->setAlignment(Qt::AlignRight);
    quantity_->setFont(sized(quantity_->font(), 40, false));
    DecimalKeyFilter::install(quantity_);
    layout->addWidget(quantity_);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("Button1"));
    ok_->setDefault(true);
    ok_->setMinimumHeight(50);
    layout->addWidget(ok_);
    connect(ok_, &QPushButton::clicked, this, &QuantityDialog::add);
}

std::optional<desk::Added> QuantityDialog::ask(int table, const stock::Dish& dish,
                                               const QString& waiter) {
    table_ = table;
    dish_ = dish;
    waiter_ = waiter;
    added_.reset();
    name_->setText(dish.dasaxeleba);
    quantity_->setText(QStringLiteral("1"));
    quantity_->selectAll();
    quantity_->setFocus();
    exec();
    return added_;
}

void QuantityDialog::add() {
    if (dish_.id == 0) {
        reject();
        return;
    }
    bool ok = false;
    const double quantity = numbers::parseTyped(quantity_->text(), &ok);
    if (!ok) {
        inform(this, QStringLiteral("რაოდენობა უნდა იყოს რიცხვი."));
        quantity_->setFocus();
        quantity_->selectAll();
        return;
    }
    guarded(this, [&] {
        added_ = desk::addDish(db::threadDb(), table_, dish_.id, quantity, waiter_);
        accept();
    });
}

} // namespace velmora::desktop

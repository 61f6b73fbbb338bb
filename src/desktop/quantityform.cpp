// The form the two quantity dialogs share.
#include "quantityform.h"

#include "decimalkeyfilter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::desktop {

// The button is not connected to anything here: the deriving dialog must do it, or a click has no
// effect. The dialog sets the fonts and sizes too, through the protected members. As the default
// button it is also pressed by Enter in the quantity box.
QuantityForm::QuantityForm(const QString& buttonText, QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);

    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("DBText1"));
    layout->addWidget(name_);

    caption_ = new QLabel(QStringLiteral("რაოდენობა"), this);
    layout->addWidget(caption_);

    quantity_ = new QLineEdit(this);
    DecimalKeyFilter::install(quantity_);
    layout->addWidget(quantity_);

    button_ = new QPushButton(buttonText, this);
    button_->setObjectName(QStringLiteral("Button1"));
    button_->setDefault(true);
    layout->addWidget(button_);
}

int QuantityForm::askFor(const QString& name, const QString& quantity) {
    name_->setText(name);
    quantity_->setText(quantity);
    // Selected after the text is set, because setText drops a selection. Typing then replaces the
    // offered quantity.
    quantity_->selectAll();
    quantity_->setFocus();
    return exec();
}

} // namespace velmora::desktop

// The form the two quantity dialogs share: a name, the quantity box and the one button.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::desktop {

// What the quantity dialogs repeat: the name of the dish or line (`DBText1`), the caption
// "რაოდენობა", the quantity box that takes decimals and the default button (`Button1`), one
// under the other. Each dialog sets its own names, sizes and fonts and acts on the button.
class QuantityForm : public QDialog {
    Q_OBJECT

protected:
    QuantityForm(const QString& buttonText, QWidget* parent);

    // Shows `name` and the quantity `quantity` (selected, the box focused) modally; returns
    // what exec() returns.
    int askFor(const QString& name, const QString& quantity);

    QLabel* name_;
    QLabel* caption_;
    QLineEdit* quantity_;
    QPushButton* button_;
};

} // namespace velmora::desktop

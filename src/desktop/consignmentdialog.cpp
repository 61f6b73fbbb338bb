/*
 * Shows an order's number and two amounts, and asks for a name and whether the service charge is
 * included. The constructor builds the widgets once; each ask() refills them, clears the last
 * answer and reads the new one after the dialog closes. The result of exec() is not looked at, so
 * Escape returns an answer just as OK does.
 */
#include "consignmentdialog.h"

#include "gui.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velmora::desktop {

namespace {

QLabel* label(const char* name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

ConsignmentDialog::ConsignmentDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("konsignacia"));
    setWindowTitle(QStringLiteral("კონსიგნაცია"));
    setFixedSize(463, 240);
    setFont(sized(font(), 19, false));
    // Draws the edge that the frameless window lacks. The selector goes by the object name set
    // above, so the two must change together.
    setStyleSheet(QStringLiteral("QDialog#konsignacia { border: 1px solid gray; }"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(label("Label1", QStringLiteral("შეკვეთის №"), this), 0, 0);
    order_ = label("Label5", QString(), this);
    grid->addWidget(order_, 0, 1);
    grid->addWidget(label("Label2", QStringLiteral("თანხა"), this), 1, 0);
    total_ = label("Label6", QString(), this);
    grid->addWidget(total_, 1, 1);
    grid->addWidget(label("Label3", QStringLiteral("მომსახურეობა"), this), 2, 0);
    withServiceTotal_ = label("Label7", QString(), this);
    grid->addWidget(withServiceTotal_, 2, 1);
    withService_ = new QCheckBox(QStringLiteral("შევიდეს მომსახურეობის თანხა"), this);
    withService_->setObjectName(QStringLiteral("CheckBox1"));
    grid->addWidget(withService_, 3, 0, 1, 2);
    grid->addWidget(label("Label4", QStringLiteral("სახელი გვარი"), this), 4, 0);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("Edit1"));
    name_->setMaxLength(255);
    grid->addWidget(name_, 4, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    // Enter in the name field presses this button.
    ok->setDefault(true);
    grid->addWidget(ok, 5, 1, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

ConsignmentDialog::Answer ConsignmentDialog::ask(const QString& order, const QString& total,
                                                 const QString& totalWithService) {
    order_->setText(order);
    total_->setText(total);
    withServiceTotal_->setText(totalWithService);
    withService_->setChecked(true);
    name_->clear();
    // move() sets the top left corner, so half the dialog's size is taken off the owner's centre.
    // With the centre at (800, 450) and a size of 463 by 240, the corner lands at (569, 331).
    if (QWidget* owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    name_->setFocus();
    exec();
    // The name is returned as typed and may be empty.
    return {name_->text(), withService_->isChecked()};
}

} // namespace velmora::desktop

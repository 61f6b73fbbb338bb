/*
 * Builds the modal dialog that moves an order to a free table. ask() stores the table and the
 * order number, fills the list and runs the dialog; apply() answers the OK button from those
 * stored values. The list is only a snapshot, so desk::moveOrder() has the last word on whether
 * the table can be taken.
 */
#include "changetabledialog.h"

#include "db/database.h"
#include "desk.h"
#include "gui.h"
#include "orders.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace velmora::desktop {

ChangeTableDialog::ChangeTableDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("magidisshecvla"));
    setWindowTitle(QStringLiteral("მაგიდის გადაცვლა"));
    setFixedSize(362, 263);
    setFont(sized(font(), 24, false));
    auto* layout = new QGridLayout(this);
    const auto label = [&](const char* name, const QString& text, int row, int column) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        layout->addWidget(l, row, column);
        return l;
    };
    label("Label1", QStringLiteral("არჩ.მაგიდის №"), 0, 0);
    table_ = label("Label4", QString(), 0, 1);
    label("Label2", QStringLiteral("შეკვეთის №"), 1, 0);
    order_ = label("Label5", QString(), 1, 1);
    label("Label3", QStringLiteral("მაგიდა"), 2, 0);
    target_ = new QComboBox(this);
    target_->setObjectName(QStringLiteral("ComboBox1"));
    layout->addWidget(target_, 2, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    layout->addWidget(ok, 3, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &ChangeTableDialog::apply);
}

void ChangeTableDialog::fillFreeTables() {
    target_->clear();
    for (const int table : orders::freeTables(db::threadDb()))
        target_->addItem(QString::number(table));
    // Adding the first item to an empty combo box selects it. Without this reset, OK with nothing
    // chosen would move the order to the first table of the list.
    target_->setCurrentIndex(-1);
}

bool ChangeTableDialog::ask(int table, int usernum) {
    tableNumber_ = table;
    usernum_ = usernum;
    // When the free tables cannot be read, the dialog is not opened, and false keeps the order
    // window open.
    if (!guarded(parentWidget(), [&] { fillFreeTables(); }))
        return false;
    table_->setText(QString::number(table));
    order_->setText(QString::number(usernum));
    return exec() == QDialog::Accepted;
}

void ChangeTableDialog::apply() {
    if (target_->currentIndex() < 0) {
        accept();
        return;
    }
    const int target = target_->currentText().toInt();
    // An error from the move skips accept(), so the dialog stays open.
    guarded(this, [&] {
        if (desk::moveOrder(db::threadDb(), tableNumber_, target, usernum_) == desk::Move::Moved) {
            accept();
            return;
        }
        inform(this,
               QStringLiteral("მაგიდა %1 უკვე დაკავებულია. აირჩიეთ სხვა მაგიდა.").arg(target));
        // The chosen table was taken after the list was filled, so the list is read anew for
        // another choice.
        fillFreeTables();
    });
}

} // namespace velmora::desktop

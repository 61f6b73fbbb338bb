/*
 * Shows the prepaid amount of a table for editing and stores the new one when the button is
 * clicked. ask sets the table that save later works on, reads the stored amount and opens the
 * window only if that read succeeded. Both the read and the write run inside guarded.
 */
#include "prepaiddialog.h"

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

PrepaidDialog::PrepaidDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TANXIS_GADAXDA"));
    setWindowTitle(QStringLiteral("თანხა"));
    setFixedSize(316, 206);
    setFont(sized(font(), 21, false));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("გადახდილი თანხა"), this);
    caption->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(caption);
    amount_ = new QLineEdit(QStringLiteral("0"), this);
    amount_->setObjectName(QStringLiteral("Edit1"));
    amount_->setAlignment(Qt::AlignCenter);
    DecimalKeyFilter::install(amount_);
    layout->addWidget(amount_);
    auto* save = new QPushButton(QStringLiteral("დამახსოვრება"), this);
    save->setObjectName(QStringLiteral("Button1"));
    // Enter does not save.
    save->setAutoDefault(false);
    save->setMinimumHeight(60);
    layout->addWidget(save);
    connect(save, &QPushButton::clicked, this, &PrepaidDialog::save);
}

bool PrepaidDialog::ask(int table) {
    table_ = table;
    // The dialog is not on screen yet, so the parent is the window given to guarded here; save
    // gives the dialog itself.
    if (!guarded(parentWidget(), [&] {
            const desk::Prepaid p = desk::prepaid(db::threadDb(), table);
            // A single row without an amount empties the box instead of showing 0.
            if (p.singleRow)
                amount_->setText(p.hasAmount ? numbers::general(p.amount) : QString());
        }))
        return false;
    amount_->setFocus();
    return exec() == QDialog::Accepted;
}

void PrepaidDialog::save() {
    guarded(this, [&] {
        // Asked again at the click and not remembered from ask, since the table's rows can change
        // while the dialog is open.
        if (!desk::prepaid(db::threadDb(), table_).singleRow)
            return;
        // The dialog is accepted, and ask returns true, only when setPrepaid returns true.
        if (desk::setPrepaid(db::threadDb(), table_, numbers::typed(amount_->text())))
            accept();
    });
}

} // namespace velmora::desktop

/*
 * Takes a new PIN in two masked boxes and hands it to pins::setPin once both texts agree. ask
 * keeps the waiter's id for save, empties what an earlier call left in the boxes and runs the
 * dialog modally, so one dialog can serve several waiters. The Ok button leads to save, which
 * alone decides whether the dialog closes as accepted.
 */
#include "pindialog.h"

#include "db/database.h"
#include "gui.h"
#include "pins.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace velmora::desktop {

const QString PinDialog::mismatch = QStringLiteral("ორი PIN ერთმანეთს არ ემთხვევა.");

namespace {

QLineEdit* pinEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(8);
    e->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // The validator limits the kind of characters and the upper length; a shorter text such as 12
    // passes it and goes on to pins::setPin.
    e->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), e));
    return e;
}

} // namespace

PinDialog::PinDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("pin"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("PIN: 4-დან 8 ციფრამდე"), this));
    auto* form = new QFormLayout;
    first_ = pinEdit("pin1", this);
    second_ = pinEdit("pin2", this);
    form->addRow(QStringLiteral("ახალი PIN"), first_);
    form->addRow(QStringLiteral("გაიმეორეთ"), second_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected to save and not to accept: otherwise Ok would close the dialog before the two
    // texts are compared.
    connect(buttons, &QDialogButtonBox::accepted, this, &PinDialog::save);
}

bool PinDialog::ask(int waiterId, const QString& name) {
    waiterId_ = waiterId;
    setWindowTitle(QStringLiteral("PIN — %1").arg(name));
    first_->clear();
    second_->clear();
    first_->setFocus();
    return exec() == QDialog::Accepted;
}

void PinDialog::save() {
    if (first_->text() != second_->text()) {
        showError(this, mismatch);
        // Just the repetition is emptied; the first entry stays, so that it need not be typed
        // again.
        second_->clear();
        second_->setFocus();
        return;
    }
    // The dialog closes only when guarded returns true; otherwise both boxes keep their text for
    // another try.
    if (guarded(this, [&] { pins::setPin(db::threadDb(), waiterId_, first_->text()); }))
        accept();
}

} // namespace velmora::desktop

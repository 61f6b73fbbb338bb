/*
 * Offers three ways to clear data as check boxes and runs the ticked ones after a question that
 * states their size. go() turns the boxes into a choice, reads the current counts, has question()
 * put both into words, and calls datareset::run() only after a Yes. The counting and the run sit
 * in separate guarded() calls, so a failure in either leaves the window open.
 */
#include "deletewindow.h"

#include "db/database.h"
#include "gui.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::desktop {

DataResetWindow::DataResetWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Del"));
    setWindowTitle(QStringLiteral("წაშლა"));
    setFont(sized(font(), 19, false));
    resize(256, 242);

    auto* layout = new QVBoxLayout(this);
    const auto box = [this, layout](const char* name, const QString& caption) {
        auto* check = new QCheckBox(caption, this);
        check->setObjectName(QString::fromLatin1(name));
        layout->addWidget(check);
        return check;
    };
    zeroStock_ = box("CheckBox1", QStringLiteral("რაოდენობის განულება"));
    deleteReceipts_ = box("CheckBox2", QStringLiteral("მიღებების წაშლა"));
    deleteOrderLines_ = box("CheckBox3", QStringLiteral("რეალიზაციის წაშლა"));
    layout->addStretch();
    auto* goButton = new QPushButton(QStringLiteral("Go"), this);
    goButton->setObjectName(QStringLiteral("Button1"));
    // Without this, Enter in the dialog could press Go, since a push button in a dialog is
    // auto-default.
    goButton->setAutoDefault(false);
    layout->addWidget(goButton);
    connect(goButton, &QPushButton::clicked, this, &DataResetWindow::go);
}

void DataResetWindow::go() {
    const datareset::Choice choice{zeroStock_->isChecked(), deleteReceipts_->isChecked(),
                                   deleteOrderLines_->isChecked()};
    // With nothing ticked there is nothing to ask, and the window closes without touching the
    // database.
    if (!choice.zeroStock && !choice.deleteReceipts && !choice.deleteOrderLines) {
        accept();
        return;
    }
    // Stays false unless the question was reached and answered Yes; asked only tells that counting
    // and asking went through.
    bool sure = false;
    const bool asked = guarded(this, [&] {
        sure = confirm(this, question(choice, datareset::extent(db::threadDb())));
    });
    if (!asked || !sure)
        return;
    if (guarded(this, [&] { datareset::run(db::threadDb(), choice); }))
        accept();
}

QString DataResetWindow::question(const datareset::Choice& choice,
                                  const datareset::Extent& extent) {
    QStringList lines;
    if (choice.zeroStock)
        lines << QStringLiteral(
                     "• ყველა საქონლის ნაშთი გახდება 0 (ახლა ნაშთი აქვს %1 დასახელებას).")
                     .arg(extent.stockedItems);
    if (choice.deleteReceipts)
        lines << QStringLiteral("• წაიშლება ყველა მიღება: %1 ჩანაწერი.").arg(extent.receipts);
    if (choice.deleteOrderLines) {
        QString line =
            QStringLiteral("• წაიშლება ყველა შეკვეთის ჩანაწერი (რეალიზაცია): %1 ჩანაწერი")
                .arg(extent.orderLines);
        // With orderLines 120 and openOrders 5 the line names both numbers; with openOrders 0 it
        // stops at 120.
        if (extent.openOrders > 0)
            line += QStringLiteral(", მათ შორის %1 ღია შეკვეთის").arg(extent.openOrders);
        lines << line + u'.';
    }
    return QStringLiteral("ნამდვილად გსურთ მონაცემების წაშლა?\n\n") + lines.join(u'\n') +
           QStringLiteral("\n\nწაშლილს ვეღარ აღადგენთ.");
}

} // namespace velmora::desktop

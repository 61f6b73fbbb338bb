#include "deletewindow.h"

#include "datareset.h"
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
    goButton->setAutoDefault(false);
    layout->addWidget(goButton);
    connect(goButton, &QPushButton::clicked, this, &DataResetWindow::go);
}

void DataResetWindow::go() {
    const datareset::Choice choice{zeroStock_->isChecked(), deleteReceipts_->isChecked(),
                                   deleteOrderLines_->isChecked()};
    if (guarded(this, [&] { datareset::run(db::threadDb(), choice); }))
        accept();
}

} // namespace velmora::desktop

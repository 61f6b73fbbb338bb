#pragma once

#include <QDialog>

class QLineEdit;

namespace velmora::desktop {

// "თანხა": the amount the guests of a table have paid in advance.
class PrepaidDialog : public QDialog {
    Q_OBJECT

public:
    explicit PrepaidDialog(QWidget* parent = nullptr);

    // Shows the dialog modally for a table; true when an amount was stored.
    bool ask(int table);

private:
    void save();

    QLineEdit* amount_;
    int table_ = 0;
};

} // namespace velmora::desktop

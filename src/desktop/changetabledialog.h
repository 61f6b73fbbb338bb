#pragma once

#include <QDialog>

class QComboBox;
class QLabel;

namespace velmora::desktop {

// "მაგიდის გადაცვლა": moves an order to a free table of the floor (1 to the number of tables).
class ChangeTableDialog : public QDialog {
    Q_OBJECT

public:
    explicit ChangeTableDialog(QWidget* parent = nullptr);

    // Shows the dialog modally for an order; true when the order window is to close (the
    // order moved, or OK without a table).
    bool ask(int table, int usernum);

private:
    void fillFreeTables();
    void apply();

    QLabel* table_;
    QLabel* order_;
    QComboBox* target_;
    int tableNumber_ = 0;
    int usernum_ = 0;
};

} // namespace velmora::desktop

#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace velmora::desktop {

// "კონსიგნაცია": the order taken on credit as a client's debt when the table is cleared.
// It has no title bar and no way to cancel: however it is closed, the debt is taken.
class ConsignmentDialog : public QDialog {
    Q_OBJECT

public:
    explicit ConsignmentDialog(QWidget* parent = nullptr);

    struct Answer {
        QString name;
        bool withService = true;
    };

    // Shows the order number and the two amounts (the texts as they are to be read), centred
    // on the parent window, and waits until the dialog is closed.
    Answer ask(const QString& order, const QString& total, const QString& totalWithService);

private:
    QLabel* order_;
    QLabel* total_;
    QLabel* withServiceTotal_;
    QCheckBox* withService_;
    QLineEdit* name_;
};

} // namespace velmora::desktop

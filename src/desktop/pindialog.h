#pragma once

#include <QDialog>

class QLineEdit;

namespace velmora::desktop {

// "PIN": a waiter's new PIN typed twice, digits only and masked; stored through the core
// (pins::setPin) when both agree. A refusal is shown and the dialog stays open.
class PinDialog : public QDialog {
    Q_OBJECT

public:
    explicit PinDialog(QWidget* parent = nullptr);

    // Shows the dialog modally for a waiter; true when his PIN was stored.
    bool ask(int waiterId, const QString& name);

    // What is said when the two PINs differ.
    static const QString mismatch;

private:
    void save();

    QLineEdit* first_;
    QLineEdit* second_;
    int waiterId_ = 0;
};

} // namespace velmora::desktop

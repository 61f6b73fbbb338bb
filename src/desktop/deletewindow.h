#pragma once

#include <QDialog>

class QCheckBox;

namespace velmora::desktop {

// "წაშლა": the fresh start. Made once and kept, so its boxes stay as they were left between
// openings; "Go" runs the chosen operations in one transaction and closes the window. A
// failure is shown, nothing is changed, and the window stays open.
class DataResetWindow : public QDialog {
    Q_OBJECT

public:
    explicit DataResetWindow(QWidget* parent = nullptr);

private:
    void go();

    QCheckBox* zeroStock_;
    QCheckBox* deleteReceipts_;
    QCheckBox* deleteOrderLines_;
};

} // namespace velmora::desktop

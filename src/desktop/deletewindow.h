#pragma once

#include "datareset.h"

#include <QDialog>

class QCheckBox;

namespace velmora::desktop {

// "წაშლა": the fresh start. Made once and kept, so its boxes stay as they were left between
// openings. "Go" asks first, naming what will go and how much of it; on Yes it runs the chosen
// operations in one transaction and closes the window, on No nothing happens and the window
// stays open. A failure is shown, nothing is changed, and the window stays open.
class DataResetWindow : public QDialog {
    Q_OBJECT

public:
    explicit DataResetWindow(QWidget* parent = nullptr);

    // The question asked before the chosen operations run.
    static QString question(const datareset::Choice& choice, const datareset::Extent& extent);

private:
    void go();

    QCheckBox* zeroStock_;
    QCheckBox* deleteReceipts_;
    QCheckBox* deleteOrderLines_;
};

} // namespace velmora::desktop

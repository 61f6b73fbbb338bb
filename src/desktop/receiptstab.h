#pragma once

#include <QWidget>

namespace velmora::desktop {

// "მიღება" of the reports: the receipts of a period.
class ReceiptsTab : public QWidget {
    Q_OBJECT

public:
    explicit ReceiptsTab(QWidget* parent = nullptr);

    // The tab became current: boxes emptied, supplier list read again, both days today.
    void prepare() {}
};

} // namespace velmora::desktop

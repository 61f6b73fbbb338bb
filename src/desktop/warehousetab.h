#pragma once

#include <QWidget>

namespace velmora::desktop {

// "საწყობი" of the reports: the stock items with their values.
class WarehouseTab : public QWidget {
    Q_OBJECT

public:
    explicit WarehouseTab(QWidget* parent = nullptr);

    // The tab became current: boxes and lists read again, the whole stock listed.
    void prepare() {}
};

} // namespace velmora::desktop

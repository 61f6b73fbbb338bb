#include "warehousetab.h"

namespace velmora::desktop {

WarehouseTab::WarehouseTab(QWidget* parent) : QWidget(parent) {}

} // namespace velmora::desktop

#include "receiptstab.h"

namespace velmora::desktop {

ReceiptsTab::ReceiptsTab(QWidget* parent) : QWidget(parent) {}

} // namespace velmora::desktop
